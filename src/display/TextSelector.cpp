/*
 * Provides the character rules shared with the search (word character, white space, case folding)
 * from lookup tables built once. A selection is a start and an end, each a (page, glyph) pair.
 * StartAt sets the start, and SelectUpTo sets the end and recomputes the result: one rectangle per
 * run of characters with rectangles, clipped to the mediabox. NormalizedRange puts the two ends in
 * reading order for SelectUpTo and ExtractText. Hit testing (NearestChar, ClosestGlyph,
 * IsOverGlyph, SelectWordAt) maps page points to character positions. The free functions
 * TextInRect and NormalizeSpaces extract and tidy text outside a selection.
 */
#include "display/TextSelector.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engines/DocEngine.h"

namespace {

// Per-unit tables for the whole BMP, built once: the search loops ask for
// every character of every page.
struct CharTables {
    char16_t lower[0x10000];
    uint8_t flags[0x10000];  // 1 word, 2 space
    // Surrogate units keep themselves as their lower case and get no flags. A lower-case mapping
    // outside the BMP is ignored as well.
    CharTables() {
        for (uint32_t c = 0; c < 0x10000; c++) {
            lower[c] = (char16_t)c;
            flags[c] = 0;
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            auto l = utf8proc_tolower((utf8proc_int32_t)c);
            if (l >= 0 && l <= 0xFFFF) {
                lower[c] = (char16_t)l;
            }
            auto cat = utf8proc_category((utf8proc_int32_t)c);
            // The letter categories Lu through Lo, nonspacing and spacing marks, decimal digits
            // and '_' count as word characters. Nothing from U+2E80 on gets the word flag.
            bool word = (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
                        cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC ||
                        cat == UTF8PROC_CATEGORY_ND || c == '_';
            if (word && c < 0x2E80) {
                flags[c] |= 1;
            }
            // Tab through carriage return, space separators, NEL and the line and paragraph
            // separators count as space.
            bool space = (c >= 9 && c <= 13) || cat == UTF8PROC_CATEGORY_ZS || c == 0x85 ||
                         c == 0x2028 || c == 0x2029;
            if (space) {
                flags[c] |= 2;
            }
        }
    }
};

const CharTables& Tables() {
    // Built on first use; the function-local static makes that construction happen once even
    // across threads. The two tables take 65536 × 3 = 196608 bytes, hence the heap.
    static const std::unique_ptr<CharTables> tables = std::make_unique<CharTables>();
    return *tables;
}

// The index of the character nearest to (x, y), -1 when the page has no
// character with a rectangle. `over`: the point is inside it.
int NearestChar(const PageTextRef& t, double x, double y, bool* over) {
    int px = (int)std::floor(x + 0.5), py = (int)std::floor(y + 0.5);
    int best = -1;
    bool bestInside = false;
    double bestDist = 0;
    for (int i = 0; i < t.len; i++) {
        const IRect& r = t.rects[i];
        if (IsEmptyTextRect(r)) {
            continue;
        }
        bool inside = r.Contains(IPoint{px, py});
        double cx = r.x + r.dx / 2 - x, cy = r.y + r.dy / 2 - y;
        double dist = cx * cx + cy * cy;
        // A character containing the point beats any that does not. Among equals, the smaller
        // squared distance to the rectangle's centre wins, and ties keep the earlier character.
        if (best < 0 || (inside && !bestInside) || (inside == bestInside && dist < bestDist)) {
            best = i;
            bestInside = inside;
            bestDist = dist;
        }
    }
    if (over) {
        *over = bestInside;
    }
    return best;
}

int ClosestGlyphIn(const PageTextRef& t, double x, double y) {
    int i = NearestChar(t, x, y, nullptr);
    // A page without character rectangles yields position 0.
    if (i < 0) {
        return 0;
    }
    const IRect& r = t.rects[i];
    if (x > r.x + r.dx / 2.0) {
        // After the character; the parts of a ligature share its rectangle
        // and go with it.
        i++;
        while (i < t.len && t.rects[i] == r) {
            i++;
        }
    }
    return i;
}

}  // namespace

bool IsWordChar(char16_t c) {
    return Tables().flags[c] & 1;
}

bool IsTextSpace(char16_t c) {
    return Tables().flags[c] & 2;
}

char16_t FoldCase(char16_t c) {
    return Tables().lower[c];
}

TextSelector::TextSelector(DocEngine* engine, PageTextStore* store) : engine_(engine), store_(store) {}

void TextSelector::Reset() {
    startPage_ = startGlyph_ = endPage_ = endGlyph_ = -1;
    pages_.clear();
    rects_.clear();
}

void TextSelector::CopyFrom(const TextSelector& other) {
    startPage_ = other.startPage_;
    startGlyph_ = other.startGlyph_;
    endPage_ = other.endPage_;
    endGlyph_ = other.endGlyph_;
    pages_ = other.pages_;
    rects_ = other.rects_;
}

// Negative positions count from the end: with a length of 10, -1 gives 10 and -3 gives 8. Anything
// else is clamped to 0 through the length.
int TextSelector::ResolveGlyph(int pageNo, int glyph) {
    int len = TextOf(pageNo).len;
    if (glyph < 0) {
        glyph = len + glyph + 1;
    }
    return std::clamp(glyph, 0, len);
}

void TextSelector::StartAt(int pageNo, int glyph) {
    // An invalid page is ignored and leaves the old selection as it was. A valid one clears the
    // end, so the selection is started but has no result until SelectUpTo.
    if (pageNo < 1 || pageNo > PageCount()) {
        return;
    }
    startPage_ = pageNo;
    startGlyph_ = ResolveGlyph(pageNo, glyph);
    endPage_ = endGlyph_ = -1;
}

TextSelector::Range TextSelector::NormalizedRange() {
    if (startPage_ < endPage_ || (startPage_ == endPage_ && startGlyph_ <= endGlyph_)) {
        return {startPage_, startGlyph_, endPage_, endGlyph_};
    }
    return {endPage_, endGlyph_, startPage_, startGlyph_};
}

void TextSelector::SelectUpTo(int pageNo, int glyph) {
    if (!IsStarted() || pageNo < 1 || pageNo > PageCount()) {
        return;
    }
    endPage_ = pageNo;
    endGlyph_ = ResolveGlyph(pageNo, glyph);
    pages_.clear();
    rects_.clear();
    // Rebuilt from scratch each call, so dragging the end back shrinks the result too.
    Range range = NormalizedRange();
    for (int p = range.firstPage; p <= range.lastPage; p++) {
        PageTextRef t = TextOf(p);
        int from = p == range.firstPage ? range.firstGlyph : 0;
        int to = p == range.lastPage ? range.lastGlyph : t.len;
        if (from >= to) {
            continue;
        }
        IRect mediabox = engine_ ? engine_->PageMediabox(p).Round() : IRect();
        for (int i = from; i < to;) {
            if (IsEmptyTextRect(t.rects[i])) {
                i++;
                continue;
            }
            IRect run = t.rects[i];
            int end = i + 1;
            // A run is the stretch of consecutive characters with non-empty rectangles. A
            // character with an empty rectangle ends it and gets no rectangle of its own.
            while (end < to && !IsEmptyTextRect(t.rects[end])) {
                run = run.Union(t.rects[end]);
                end++;
            }
            // Where the next character starts inside the run (overlapping
            // boxes), the run stops there.
            if (end < t.len && !IsEmptyTextRect(t.rects[end])) {
                int nx = t.rects[end].x;
                if (nx > run.x && nx < run.Right()) {
                    run.dx = nx - run.x;
                }
            }
            if (!IsEmptyTextRect(mediabox)) {
                run = run.Intersect(mediabox);
            }
            if (!IsEmptyTextRect(run)) {
                pages_.push_back(p);
                rects_.push_back(run);
            }
            i = end;
        }
    }
}

int TextSelector::ClosestGlyph(int pageNo, double x, double y) {
    return ClosestGlyphIn(TextOf(pageNo), x, y);
}

bool TextSelector::IsOverGlyph(int pageNo, double x, double y) const {
    // Uses the cached text only, so a page whose text has not been extracted has no characters
    // here.
    PageTextRef t = store_->CachedText(pageNo);
    // The character under the point itself, not the caret place beside it
    // (which is the next character on a character's right half).
    int i = NearestChar(t, x, y, nullptr);
    if (i < 0 || i >= t.len) {
        return false;
    }
    int px = (int)std::floor(x + 0.5), py = (int)std::floor(y + 0.5);
    return t.rects[i].Contains(IPoint{px, py});
}

void TextSelector::SelectWordAt(int pageNo, double x, double y) {
    PageTextRef t = TextOf(pageNo);
    int i = ClosestGlyphIn(t, x, y);
    int start = i;
    // The word extends both ways from the caret position. Between two non-word characters start
    // equals end, and the selection has no rectangles.
    while (start > 0 && IsWordChar(t.text[start - 1])) {
        start--;
    }
    StartAt(pageNo, start);
    int end = i;
    while (end < t.len && IsWordChar(t.text[end])) {
        end++;
    }
    SelectUpTo(pageNo, end);
}

std::u16string TextSelector::ExtractText(std::u16string_view separator) {
    std::u16string out;
    if (!IsStarted() || endPage_ < 1) {
        return out;
    }
    Range range = NormalizedRange();
    bool first = true;
    for (int p = range.firstPage; p <= range.lastPage; p++) {
        PageTextRef t = TextOf(p);
        int from = p == range.firstPage ? range.firstGlyph : 0;
        int to = p == range.lastPage ? range.lastGlyph : t.len;
        // Uses the same runs as SelectUpTo: characters without rectangles are dropped, and each
        // run boundary gets the separator.
        for (int i = from; i < to;) {
            if (IsEmptyTextRect(t.rects[i])) {
                i++;
                continue;
            }
            int end = i + 1;
            while (end < to && !IsEmptyTextRect(t.rects[end])) {
                end++;
            }
            if (!first) {
                out += separator;
            }
            first = false;
            out.append(t.text + i, (size_t)(end - i));
            i = end;
        }
    }
    return out;
}

std::u16string TextInRect(PageTextStore& store, int pageNo, const DRect& rect) {
    PageTextRef t = store.PageText(pageNo);
    IRect sel = rect.Round();
    std::u16string out;
    for (int i = 0; i < t.len; i++) {
        char16_t c = t.text[i];
        if (c == u'\n') {
            // A newline adds "\r\n" only after some text that does not already end a line. Leading
            // and repeated newlines therefore add nothing.
            if (!out.empty() && out.back() != u'\n') {
                out += u"\r\n";
            }
            continue;
        }
        const IRect& r = t.rects[i];
        if (IsEmptyTextRect(r)) {
            continue;
        }
        IRect in = r.Intersect(sel);
        double area = (double)r.dx * r.dy;
        // Example: a 10x10 character (area 100) overlapped by a 5x6 part of the rectangle (area
        // 30) is just included.
        if (!IsEmptyTextRect(in) && (double)in.dx * in.dy >= 0.3 * area) {
            out += c;
        }
    }
    return out;
}

std::u16string NormalizeSpaces(std::u16string_view text) {
    std::u16string out;
    bool space = false;
    for (char16_t c : text) {
        if (IsTextSpace(c)) {
            // A space is remembered only after some output and written only before the next
            // character. Leading and trailing white space therefore disappear.
            space = !out.empty();
            continue;
        }
        if (space) {
            out += u' ';
            space = false;
        }
        out += c;
    }
    return out;
}
