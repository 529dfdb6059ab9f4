/*
 * Turns an HTML byte buffer into pages of positioned drawing operations, one token at a time.
 * NextPage pulls tokens and sends text to HandleText and tags to HandleHtmlTag until a finished
 * page is waiting in finished_. Tags keep a nesting stack that closes implied elements, and a
 * style stack whose font changes become SetFont ops. Text, spaces, images and link markers collect
 * in line_ with their widths; FlushCurrLine orders the line (with ICU bidi when needed), aligns
 * it, sets a shared baseline and moves it onto currPage_, starting a new page when the line would
 * pass pageDy_. Each page records the HTML offset it starts from, so typesetting can resume there.
 */
#include "ebook/PageTypesetter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "ebook/HtmlEntities.h"
#include "ebook/PoolAllocator.h"
#include "utils/ImageHeader.h"
#include "utils/StrUtil.h"

// A page holding only rules, spaces, fonts, anchors or link markers counts as empty; NextPage can
// drop such pages.
bool TypesetPage::HasContent() const {
    for (const DrawOp& op : ops) {
        if (op.IsText() || op.kind == DrawOpKind::Image) return true;
    }
    return false;
}

namespace {

// Boxes thinner than this add nothing to a link's area.
constexpr float kMinBoxSide = 1.0f / (1 << 23);

// Space plus the control characters 9 to 13 (tab, LF, VT, FF, CR).
bool IsHtmlSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Where a word too wide for a line may be cut: after a character that is
// not a letter or digit. Letters of other scripts count as letters.
bool IsLetterOrDigit(char32_t c) {
    // `c | 0x20` folds ASCII upper case onto lower case: 'A' (0x41) becomes 'a' (0x61), so one
    // range test covers both cases.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // Of U+0080 to U+00BF, only the two ordinal indicators and the micro sign count as letters.
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    // The multiplication and division signs sit among the Latin-1 letters, but they are not
    // letters.
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c >= 0xFF00 && c <= 0xFF0F) return false;
    return true;
}

// Characters that may make a line need the bidi algorithm: right-to-left
// letters and the controls that embed, override or mark direction.
bool MayNeedBidi(char32_t c) {
    // The controls are RLM (U+200F), RLE (U+202B), RLO (U+202E), RLI (U+2067) and FSI (U+2068). A
    // line made only of characters outside these ranges keeps its logical order.
    return (c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
           c == 0x202E || c == 0x2067 || c == 0x2068;
}

// Line-break classes whose text breaks between characters, not at spaces.
bool BreaksBetweenChars(char32_t c) {
    // Characters below U+0E00 are taken never to break between characters, which skips the ICU
    // property lookup for most Western text.
    if (c < 0x0E00) return false;
    switch (u_getIntPropertyValue((UChar32)c, UCHAR_LINE_BREAK)) {
        case U_LB_IDEOGRAPHIC:
        case U_LB_CONDITIONAL_JAPANESE_STARTER:
        case U_LB_H2:
        case U_LB_H3:
        case U_LB_JL:
        case U_LB_JV:
        case U_LB_JT:
        case U_LB_COMPLEX_CONTEXT: return true;
        default: return false;
    }
}

// Ops that take a horizontal place on a line. OrderLine gives each of them a UTF-16 unit and a
// bidi level.
bool IsPositioned(const DrawOp& op) {
    return op.IsVisible() || op.kind == DrawOpKind::ElasticSpace || op.kind == DrawOpKind::FixedSpace;
}

bool IsHeading(HtmlTag t) { return t >= Tag_H1 && t <= Tag_H6; }
// Text inside these elements is not laid out; ignoredTagsOpen_ counts how many of them are open.
bool IsIgnoredContentTag(HtmlTag t) {
    return t == Tag_Head || t == Tag_Script || t == Tag_Style || t == Tag_Title;
}

// Whether a block start tag `next` ends the open element `open`.
bool ImpliesEndOf(HtmlTag next, HtmlTag open) {
    // A body start closes everything, and a div start closes nothing. Any other block start closes
    // an open P and any open inline element, so in <b><p> the b ends where the p begins.
    if (next == Tag_Body) return true;
    if (next == Tag_Div) return false;
    if ((open == Tag_Dd || open == Tag_Dt) && (next == Tag_Dd || next == Tag_Dt)) return true;
    if (IsHeading(open) && IsHeading(next)) return true;
    if ((open == Tag_Lh || open == Tag_Li) && (next == Tag_Lh || next == Tag_Li)) return true;
    if (open == Tag_P) return true;
    if ((open == Tag_Td || open == Tag_Tr) && next == Tag_Tr) return true;
    return IsInlineTag(open);
}

}  // namespace

// ICU's bidi and line-break objects with the buffers that feed them.
struct PageTypesetter::BidiState {
    // Created on first need and reused across lines, so its buffers and ICU objects are not
    // reallocated for each line.
    UBiDi* bidi = nullptr;
    UBreakIterator* breaker = nullptr;
    std::vector<UChar> u16;
    // Per UTF-16 unit of u16 in FindBreaks, the index of its character in chunk_; both halves of a
    // surrogate pair map to the same character.
    std::vector<uint32_t> u16ToChar;
    std::vector<char32_t> chars;
    std::vector<uint32_t> byteOffsets;  // per character of chars: its byte in its op's text
    std::vector<int32_t> charU16;       // per character of chars: its UTF-16 index
    std::vector<int32_t> opStart;       // per op: first character (text) or UTF-16 index (others); -1: none
    std::vector<int32_t> opEnd;
    // For each positioned item of the line: its bidi level. visualMap is the permutation
    // ubidi_reorderVisual makes of the levels, and items maps an item to its index in ops.
    std::vector<UBiDiLevel> itemLevels;
    std::vector<int32_t> visualMap;
    std::vector<int> items;
    std::vector<DrawOp> ops;
    // Scratch space for decoding one text op into code points, with the byte offset of each.
    std::vector<char32_t> decoded;
    std::vector<uint32_t> decodedOffsets;
    // Releases the ICU objects opened lazily in OrderLine and FindBreaks.
    ~BidiState() {
        if (bidi) ubidi_close(bidi);
        if (breaker) ubrk_close(breaker);
    }
};

PageTypesetter::PageTypesetter(const TypesetterArgs& args)
    : pageDx_(args.pageDx),
      pageDy_(args.pageDy),
      startReparseIdx_(0),
      textAllocator_(args.textAllocator),
      defaultFontName_(args.fontName),
      defaultFontSize_(args.fontSize),
      measure_(args.measureMethod),
      html_(args.htmlText ? args.htmlText : ""),
      htmlLen_(args.htmlText ? args.htmlLength : 0),
      tokenizer_(html_, htmlLen_) {
    // Without an allocator from the caller, the typesetter owns a pool, so decoded text lives as
    // long as the typesetter.
    if (!textAllocator_) {
        ownAllocator_ = std::make_unique<PoolAllocator>();
        textAllocator_ = ownAllocator_.get();
    }
    // The negated test also catches NaN, which fails `> 0`. Any size that is not a positive finite
    // number falls back to 12.5.
    if (!(defaultFontSize_ > 0) || !std::isfinite(defaultFontSize_)) defaultFontSize_ = 12.5f;
    // Negative or non-finite page sizes become 0.
    if (!std::isfinite(pageDx_) || pageDx_ < 0) pageDx_ = 0;
    if (!std::isfinite(pageDy_) || pageDy_ < 0) pageDy_ = 0;

    // Only a plain language tag is kept: it reaches fontconfig and ICU.
    if (args.lang.size() < 36 && std::all_of(args.lang.begin(), args.lang.end(), [](char c) {
            return isalnum((unsigned char)c) || c == '-' || c == '_';
        })) {
        lang_ = args.lang;
    }
    TextStyle base{Font(defaultFontName_, FontStyleRegular, defaultFontSize_), AlignAttr::Justify, false};
    styles_.push_back(base);
    currStyle_ = base;
    measure_.SetFont(base.font);
    lineSpacing_ = measure_.GetFontHeight();
    // The space width starts at 2/5 of the font size (5 for 12.5). The measured width of a space,
    // "w a" less "wa", replaces it only when that width is positive and narrower.
    spaceDx_ = defaultFontSize_ / 2.5f;
    float space = measure_.Measure(U"w a").dx - measure_.Measure(U"wa").dx;
    if (space > 0 && space < spaceDx_) spaceDx_ = space;

    // The resume offset is clamped into the buffer and into int range, and the first page records
    // it as its reparseIdx.
    int start = std::clamp(args.reparseIdx, 0, (int)std::min<size_t>(htmlLen_, INT32_MAX));
    startReparseIdx_ = start;
    tokenizer_.SetPos((size_t)start);
    currReparseIdx_ = start;
    currX_ = NewLineX();
    StartPage(start);
}

PageTypesetter::~PageTypesetter() = default;

const CachedFont* PageTypesetter::Font(std::string_view face, int style, float size) const {
    return GetCachedFont(face, style, size, lang_);
}

// Pointers outside the buffer come from entity-decoded copies. They have no offset of their own,
// so they take the offset of the token being handled.
int PageTypesetter::OffsetOf(const char* p) const {
    if (p < html_ || p > html_ + htmlLen_) return currReparseIdx_;  // decoded copies
    return (int)(p - html_);
}

// Makes a NUL-terminated copy in the text allocator and returns an empty view when the allocation
// fails.
std::string_view PageTypesetter::CopyText(std::string_view s) {
    auto* mem = (char*)textAllocator_->Alloc(s.size() + 1);
    if (!mem) return {};
    memcpy(mem, s.data(), s.size());
    mem[s.size()] = 0;
    return {mem, s.size()};
}

// ---- pages ----------------------------------------------------------------

void PageTypesetter::StartPage(int reparseIdx) {
    // Each page opens with a SetFont op for the current font, so drawing a page needs no state
    // from the pages before it.
    currPage_ = std::make_unique<TypesetPage>();
    currPage_->reparseIdx = reparseIdx;
    DrawOp font;
    font.kind = DrawOpKind::SetFont;
    font.ptr = currStyle_.font;
    currPage_->ops.push_back(font);
    currY_ = 0;
}

// Each LinkStart's box becomes the union of the visible boxes up to its LinkEnd, leaving out boxes
// thinner than kMinBoxSide; with none, the box is empty. For example, boxes (10,0,20,12) and
// (35,0,15,12) give (10,0,40,12). Links are closed at every line end, so each line of a wrapped
// link gets its own box.
void PageTypesetter::FinishLinkBoxes(TypesetPage& page) {
    auto& ops = page.ops;
    for (size_t i = 0; i < ops.size(); i++) {
        if (ops[i].kind != DrawOpKind::LinkStart) continue;
        bool any = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (size_t j = i + 1; j < ops.size() && ops[j].kind != DrawOpKind::LinkEnd; j++) {
            const RectF& b = ops[j].box;
            if (!ops[j].IsVisible() || b.dx < kMinBoxSide || b.dy < kMinBoxSide) continue;
            if (!any) {
                x0 = b.x, y0 = b.y, x1 = b.x + b.dx, y1 = b.y + b.dy;
                any = true;
            } else {
                x0 = std::min(x0, b.x), y0 = std::min(y0, b.y);
                x1 = std::max(x1, b.x + b.dx), y1 = std::max(y1, b.y + b.dy);
            }
        }
        ops[i].box = any ? RectF{x0, y0, x1 - x0, y1 - y0} : RectF{};
    }
}

void PageTypesetter::QueueCurrPage() {
    // Leaves currPage_ empty; StartPage must run before any more ops reach a page.
    FinishLinkBoxes(*currPage_);
    currPage_->ops.shrink_to_fit();
    finished_.push_back(std::move(currPage_));
}

std::unique_ptr<TypesetPage> PageTypesetter::NextPage(bool skipEmptyPages) {
    for (;;) {
        // Pages already finished are handed out before any more tokens are read; one token may
        // finish several pages.
        while (!finished_.empty()) {
            std::unique_ptr<TypesetPage> page = std::move(finished_.front());
            finished_.pop_front();
            pagesHandedOut_++;
            // Pages that are skipped are still counted in pagesHandedOut_.
            if ((skipEmptyPages || skipEmptyRest_) && !page->HasContent()) continue;
            return page;
        }
        if (endReached_) return nullptr;
        HtmlToken* t = tokenizer_.Next();
        // The end of input takes the same path as an error. Open tags get their end handling, and
        // the last page is queued even if it is empty; skipEmptyRest_ then drops it when it has no
        // content.
        if (!t || t->IsError()) {
            // A tokenizer error ends the book here; what came before stays.
            AutoCloseTags(tagNesting_.size());
            FlushCurrLine(true);
            QueueCurrPage();
            endReached_ = true;
            skipEmptyRest_ = true;
            continue;
        }
        if (t->IsText()) {
            currReparseIdx_ = OffsetOf(t->s);
            if (!IgnoreText()) HandleText(t->s, t->sLen);
        } else {
            // t->s points at the tag name, so stepping back over '<' or '</' gives the offset of
            // the '<'. For "<p>" at offset 40, s is at 41 and the index is 40.
            currReparseIdx_ = OffsetOf(t->s - (t->IsEndTag() ? 2 : 1));
            HandleHtmlTag(*t);
        }
    }
}

std::vector<std::unique_ptr<TypesetPage>> PageTypesetter::FormatAllPages(bool skipEmptyPages) {
    std::vector<std::unique_ptr<TypesetPage>> pages;
    while (auto page = NextPage(skipEmptyPages)) pages.push_back(std::move(page));
    return pages;
}

// ---- lines ----------------------------------------------------------------

float PageTypesetter::NewLineX() const {
    // Lists indent 15 per level, but always leave at least 20 of the width; pages narrower than 20
    // get no indent. For example, depth 3 on a page 40 wide gives 45, which is capped to 20.
    float x = (float)listDepth_ * 15;
    if (x < pageDx_ - 20) return x;
    return pageDx_ >= 20 ? pageDx_ - 20 : 0;
}

void PageTypesetter::AppendLineOp(DrawOp op) {
    // The first op of a line records where in the HTML the line began; a page that starts with
    // this line takes that offset as its reparseIdx.
    if (line_.empty()) lineReparseIdx_ = currReparseIdx_;
    line_.push_back(op);
}

bool PageTypesetter::LineHasVisibleOps() const {
    return std::any_of(line_.begin(), line_.end(), [](const DrawOp& op) { return op.IsVisible(); });
}

bool PageTypesetter::LineHasImage() const {
    return std::any_of(line_.begin(), line_.end(),
                       [](const DrawOp& op) { return op.kind == DrawOpKind::Image; });
}

void PageTypesetter::RemoveSpacesFromLine() {
    // Non-visible ops such as SetFont and link markers stay in line_ and reach the page with the
    // next line.
    std::erase_if(line_, [](const DrawOp& op) {
        return op.kind == DrawOpKind::ElasticSpace || op.kind == DrawOpKind::FixedSpace;
    });
    if (line_.empty()) lineReparseIdx_ = -1;
}

void PageTypesetter::OrderLine(bool rtl) {
    // Fills lineOrder_ with indices into line_ in visual order, left to right, or sets
    // lineInLogicalOrder_ so that line_ is read as it stands.
    lineOrder_.clear();
    // Left-to-right text only: the logical order is the visual one.
    lineInLogicalOrder_ = !rtl && !lineMayNeedBidi_;
    if (lineInLogicalOrder_) return;
    if (!bidi_) bidi_ = std::make_unique<BidiState>();
    BidiState& b = *bidi_;
    // The line's text as UTF-16: text ops with their characters, a space
    // for each space op and an object character for images and rules.
    b.u16.clear(), b.chars.clear(), b.byteOffsets.clear(), b.charU16.clear();
    b.opStart.assign(line_.size(), -1);
    b.opEnd.assign(line_.size(), -1);
    for (size_t i = 0; i < line_.size(); i++) {
        const DrawOp& op = line_[i];
        if (op.IsText()) {
            b.decoded.resize(op.len + 1);
            b.decodedOffsets.resize(op.len + 2);
            size_t count = 0;
            // Decodes the op's bytes into code points, with the byte offset of each character in
            // the op.
            DecodeTextChunk(op.Text().data(), op.Text().data() + op.len, b.decoded.data(), op.len + 1, count,
                            b.decodedOffsets.data());
            b.opStart[i] = (int32_t)b.chars.size();
            for (size_t k = 0; k < count; k++) {
                char32_t c = b.decoded[k];
                b.chars.push_back(c);
                b.byteOffsets.push_back(b.decodedOffsets[k]);
                b.charU16.push_back((int32_t)b.u16.size());
                if (c > 0xFFFF) {
                    b.u16.push_back(U16_LEAD(c));
                    b.u16.push_back(U16_TRAIL(c));
                } else {
                    b.u16.push_back((UChar)c);
                }
            }
            b.opEnd[i] = (int32_t)b.chars.size();
        } else if (IsPositioned(op)) {
            b.opStart[i] = (int32_t)b.u16.size();
            b.u16.push_back(op.kind == DrawOpKind::ElasticSpace || op.kind == DrawOpKind::FixedSpace ? 0x20 : 0xFFFC);
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    if (!b.bidi) b.bidi = ubidi_open();
    const UBiDiLevel* levels = nullptr;
    if (b.bidi && !b.u16.empty()) {
        // The paragraph level is given (1 for a right-to-left line, 0 otherwise) and is not
        // detected by ICU.
        ubidi_setPara(b.bidi, b.u16.data(), (int32_t)b.u16.size(), rtl ? 1 : 0, nullptr, &err);
        if (U_SUCCESS(err)) levels = ubidi_getLevels(b.bidi, &err);
    }
    // When ICU fails or the line has no text, the line keeps its logical order.
    if (!levels || U_FAILURE(err)) {
        lineInLogicalOrder_ = true;
        return;
    }
    // Text ops split where the level changes; the pieces are measured anew.
    const CachedFont* saved = measure_.GetFont();
    const CachedFont* font = currStyle_.font;
    b.ops.clear();
    b.itemLevels.clear();
    b.items.clear();
    for (size_t i = 0; i < line_.size(); i++) {
        const DrawOp& op = line_[i];
        // Tracks SetFont ops along the line, so each split piece is measured in the font it is
        // drawn with.
        if (op.kind == DrawOpKind::SetFont) font = op.Font();
        if (op.IsText() && b.opEnd[i] > b.opStart[i]) {
            int32_t k0 = b.opStart[i], k1 = b.opEnd[i];
            bool whole = true;
            // When every character shares one level, the op keeps its bytes and box and only its
            // kind changes.
            for (int32_t k = k0 + 1; k < k1 && whole; k++) whole = levels[b.charU16[k]] == levels[b.charU16[k0]];
            for (int32_t ka = k0; ka < k1;) {
                UBiDiLevel level = levels[b.charU16[ka]];
                int32_t kb = ka + 1;
                while (kb < k1 && levels[b.charU16[kb]] == level) kb++;
                DrawOp piece = op;
                piece.kind = level & 1 ? DrawOpKind::RtlString : DrawOpKind::String;
                if (!whole) {
                    // The first piece starts at byte 0 and the last ends at op.len. For example,
                    // levels 0,0,1,1 on characters at bytes 0,1,2,4 of a 6-byte op give pieces
                    // [0,2) and [2,6).
                    uint32_t from = ka == k0 ? 0 : b.byteOffsets[ka];
                    uint32_t to = kb == k1 ? op.len : b.byteOffsets[kb];
                    piece.ptr = (const char*)op.ptr + from;
                    piece.len = to - from;
                    measure_.SetFont(font);
                    TextSize size = measure_.Measure(&b.chars[ka], (size_t)(kb - ka));
                    // The first piece also takes away the width of the whole op, so after all
                    // pieces currX_ has changed by their total width less the op's old width.
                    currX_ += size.dx - (ka == k0 ? op.box.dx : 0);
                    piece.box = {0, size.ascent, size.dx, size.dy};
                }
                b.items.push_back((int)b.ops.size());
                b.itemLevels.push_back(level);
                b.ops.push_back(piece);
                ka = kb;
            }
        } else {
            // Only positioned ops become items. SetFont, anchors and link markers stay in line_ in
            // logical order but are not in lineOrder_.
            if (IsPositioned(op) && b.opStart[i] >= 0) {
                b.items.push_back((int)b.ops.size());
                b.itemLevels.push_back(levels[b.opStart[i]]);
            }
            b.ops.push_back(op);
        }
    }
    measure_.SetFont(saved);
    // After the swap, line_ holds the split ops, and b.ops keeps the old storage for the next
    // line.
    line_.swap(b.ops);
    // Rule L2: the visual order from the levels, left to right; a
    // right-to-left line is laid out from its right end.
    b.visualMap.resize(b.items.size());
    ubidi_reorderVisual(b.itemLevels.data(), (int32_t)b.items.size(), b.visualMap.data());
    for (int32_t v : b.visualMap) lineOrder_.push_back(b.items[(size_t)v]);
    if (rtl) std::reverse(lineOrder_.begin(), lineOrder_.end());
}

template <typename Fn>
void PageTypesetter::ForEachOrdered(Fn&& fn) {
    if (lineInLogicalOrder_) {
        for (DrawOp& op : line_) {
            if (!fn(op)) return;
        }
    } else {
        for (int i : lineOrder_) {
            if (!fn(line_[(size_t)i])) return;
        }
    }
}

void PageTypesetter::LayoutInOrder(float offset) {
    // Fixed spaces advance by their own width and elastic ones by spaceDx_. Rules, fonts and
    // markers take no room, so a rule keeps its x of 0.
    float x = NewLineX() + offset;
    DrawOp* only = nullptr;
    int placed = 0;
    ForEachOrdered([&](DrawOp& op) {
        switch (op.kind) {
            case DrawOpKind::String:
            case DrawOpKind::RtlString:
            case DrawOpKind::Image:
                op.box.x = x;
                x += op.box.dx;
                only = &op;
                placed++;
                break;
            case DrawOpKind::FixedSpace: x += op.box.dx; break;
            case DrawOpKind::ElasticSpace: x += spaceDx_; break;
            default: break;
        }
        return true;
    });
    // A picture alone on its line stands in the middle, whatever the alignment.
    if (placed == 1 && only->kind == DrawOpKind::Image) only->box.x = (pageDx_ - only->box.dx) / 2;
}

void PageTypesetter::JustifyLine() {
    // Justification starts from the left-aligned layout and then shifts ops to the right.
    LayoutInOrder(0);
    // A space after the last word is not stretched.
    DrawOp* last = nullptr;
    // spaces counts only the elastic spaces before the last visible op.
    int spaces = 0, seen = 0;
    ForEachOrdered([&](DrawOp& op) {
        if (op.kind == DrawOpKind::ElasticSpace) seen++;
        else if (op.IsVisible()) last = &op, spaces = seen;
        return true;
    });
    // A line with no inner space, or one that ends in a rule, stays left-aligned.
    if (spaces == 0 || last->kind == DrawOpKind::Line) return;
    // The free width is what the last word leaves, so every gap grows alike.
    float extra = (pageDx_ - (last->box.x + last->box.dx)) / (float)spaces;
    float shift = 0;
    ForEachOrdered([&](DrawOp& op) {
        if (op.kind == DrawOpKind::ElasticSpace) shift += extra;
        else if (op.IsVisible() && op.kind != DrawOpKind::Line) op.box.x += shift;
        // Returning false at the last op stops the walk there, so ops after it are not shifted.
        return &op != last;
    });
    // Puts the last op exactly at the right edge, whatever rounding the summed shifts leave.
    last->box.x = pageDx_ - last->box.dx;
}

void PageTypesetter::AlignLine(AlignAttr align, bool rtl) {
    switch (align) {
        // currX_ is where the line ends when laid out from NewLineX. An offset of pageDx_ - currX_
        // makes it end at pageDx_: a line ending at 180 on a page 300 wide moves right by 120, or
        // by 60 when centred.
        case AlignAttr::Right: LayoutInOrder(pageDx_ - currX_); break;
        case AlignAttr::Center: LayoutInOrder((pageDx_ - currX_) / 2); break;
        case AlignAttr::Justify: JustifyLine(); break;
        default: LayoutInOrder(0); break;
    }
    // Mirroring maps x to pageDx_ - x - dx, so the start of the line lands on the right side.
    if (rtl) {
        for (DrawOp& op : line_) {
            if (op.IsVisible()) op.box.x = pageDx_ - op.box.x - op.box.dx;
        }
    }
}

void PageTypesetter::PlaceLineVertically(float lineAscent) {
    for (DrawOp& op : line_) {
        if (!op.IsVisible()) continue;
        // Text boxes move down by the line's ascent less their own: a run with ascent 10, in a
        // line whose largest ascent is 14, sits 4 lower so that the baselines meet. Images and
        // rules hang from the top of the line.
        float below = op.IsText() ? lineAscent - op.box.y : 0;
        op.box.y = currY_ + currLineTopSpace_ + below;
    }
}

// Returns whether the line went to a new page. A line with nothing visible only drops its spaces;
// its other ops wait for the next line.
bool PageTypesetter::FlushCurrLine(bool isParagraphEnd) {
    if (!LineHasVisibleOps()) {
        currX_ = NewLineX();
        currLineTopSpace_ = 0;
        RemoveSpacesFromLine();
        lineMayNeedBidi_ = false;
        if (isParagraphEnd) paraRtl_ = -1;
        return false;
    }
    // An explicit dir attribute wins. Otherwise the paragraph's first strong character decides,
    // and an undecided paragraph (-1) is laid out left to right.
    bool rtl = dirSet_ ? rtl_ : paraRtl_ == 1;
    AlignAttr align = TopStyle().align;
    // Right-to-left lines are laid out from the right end and then
    // mirrored, so "right" and "left" are swapped first to come out on the
    // side they name (text-align: right is the usual setting of Hebrew and
    // Arabic books). The last line of a paragraph is not stretched: it
    // starts at the start of the line, the right side for right-to-left text.
    if (rtl && align == AlignAttr::Right) align = AlignAttr::Left;
    else if (rtl && align == AlignAttr::Left) align = AlignAttr::Right;
    if (isParagraphEnd && align == AlignAttr::Justify) align = AlignAttr::Left;
    OrderLine(rtl);
    AlignLine(align, rtl);

    // Ops share the line's baseline: each text op's box.y holds its ascent
    // until now.
    float lineAscent = 0, textBelow = 0, lineDy = lineSpacing_;
    for (const DrawOp& op : line_) {
        if (op.IsText()) {
            lineAscent = std::max(lineAscent, op.box.y);
            textBelow = std::max(textBelow, op.box.dy - op.box.y);
        } else if (op.IsVisible()) {
            lineDy = std::max(lineDy, op.box.dy);  // images and rules hang from the top
        }
    }
    lineDy = std::max(lineDy, lineAscent + textBelow) + currLineTopSpace_;
    bool newPage = false;
    // A line taller than a whole page stays on the page it starts: moving
    // it on would only leave an empty page behind.
    if (currY_ + lineDy > pageDy_ && currY_ > 0) {
        QueueCurrPage();
        // The new page starts where the line's first op came from, so reparsing from there
        // rebuilds this line.
        StartPage(lineReparseIdx_ >= 0 ? lineReparseIdx_ : currReparseIdx_);
        newPage = true;
    }
    PlaceLineVertically(lineAscent);
    currY_ += lineDy;
    // The link is closed at every line end so that each line gets its own link box; it is opened
    // again after the line is cleared.
    if (linkOpen_) {
        DrawOp end;
        end.kind = DrawOpKind::LinkEnd;
        line_.push_back(end);
    }
    auto& ops = currPage_->ops;
    ops.insert(ops.end(), line_.begin(), line_.end());
    line_.clear();
    lineReparseIdx_ = -1;
    lineMayNeedBidi_ = false;
    if (isParagraphEnd) paraRtl_ = -1;
    currLineTopSpace_ = 0;
    currX_ = NewLineX();
    if (linkOpen_) {
        // A link that wraps continues on the next line with the same target.
        DrawOp start;
        start.kind = DrawOpKind::LinkStart;
        start.ptr = linkTarget_.data();
        start.len = (uint32_t)linkTarget_.size();
        AppendLineOp(start);
    }
    // The style in force when the line ends becomes currStyle_: the font StartPage puts first on a
    // page, and the one OrderLine assumes at the start of the next line.
    currStyle_ = TopStyle();
    return newPage;
}

void PageTypesetter::ForceNewPage() {
    // When flushing has already begun a new page, no second page is started.
    if (!FlushCurrLine(true)) {
        QueueCurrPage();
        StartPage(currReparseIdx_);
    }
    currX_ = NewLineX();
    currLineTopSpace_ = 0;
}

void PageTypesetter::EmitEmptyLine(float dy) {
    currY_ += dy;
    if (currY_ > pageDy_) {
        // The empty space is not carried over to the next page.
        ForceNewPage();
    } else {
        currX_ = NewLineX();
        RemoveSpacesFromLine();
    }
}

// Wraps once when the indent does not fit after the text already on the line. Returns false when
// the indent is wider than the whole page.
bool PageTypesetter::IndentFits(float indent) {
    if (currX_ + indent > pageDx_) {
        FlushCurrLine(false);
        return indent <= pageDx_;
    }
    return true;
}

void PageTypesetter::EmitParagraph(float indent) {
    FlushCurrLine(true);
    AlignAttr align = TopStyle().align;
    // The indent is a fixed space, used only for justified and left-aligned text; centred and
    // right-aligned paragraphs are not indented.
    if (indent > 0 && (align == AlignAttr::Justify || align == AlignAttr::Left) && IndentFits(indent)) {
        DrawOp space;
        space.kind = DrawOpKind::FixedSpace;
        space.box.dx = indent;
        AppendLineOp(space);
        currX_ += indent;
    }
}

void PageTypesetter::EmitHr() {
    // The rule gets a line of its own, as wide as the page and lineSpacing_ tall.
    FlushCurrLine(true);
    DrawOp rule;
    rule.kind = DrawOpKind::Line;
    rule.box = {0, 0, pageDx_, lineSpacing_};
    AppendLineOp(rule);
    FlushCurrLine(true);
}

bool PageTypesetter::LastVisibleIsLoneImage() const {
    // True when the last visible op on the page is an image with nothing beside it: the visible op
    // before it ends above the image's top.
    const auto& ops = currPage_->ops;
    int last = -1, before = -1;
    for (int i = (int)ops.size() - 1; i >= 0; i--) {
        if (!ops[i].IsVisible()) continue;
        if (last < 0) {
            last = i;
        } else {
            before = i;
            break;
        }
    }
    if (last < 0 || ops[last].kind != DrawOpKind::Image) return false;
    if (before < 0) return true;
    return ops[last].box.y >= ops[before].box.y + ops[before].box.dy;
}

bool PageTypesetter::EmitImage(const uint8_t* data, size_t len) {
    // Image sizes from the header are used directly as page units. A header with no size gives
    // false, and nothing is added.
    ISize size = GetImageSizeFromHeader(data, len);
    if (size.dx <= 0 || size.dy <= 0) return false;
    float w = (float)size.dx, h = (float)size.dy;
    // A line that already holds something wraps first when the image would pass the right edge or
    // the page bottom.
    if (LineHasVisibleOps() && (currX_ + w > pageDx_ || currY_ + h > pageDy_)) FlushCurrLine(false);
    // An indent as wide as the page leaves no room: start a fresh line.
    if (pageDx_ - currX_ < 1) FlushCurrLine(false);
    // The largest factor that fits both the page height and the width left on the line.
    float scale = std::min(pageDy_ / h, (pageDx_ - currX_) / w);
    // Starts a new page instead of shrinking a lot to fit the rest of this one. For example, at
    // currY_ 500 on a page 800 tall, a 600-tall image at scale 1 needs 450 even at 75%, so it goes
    // to a new page.
    if (currY_ > 0 && currY_ + h * std::min(scale, 0.75f) > pageDy_) ForceNewPage();
    if (w > pageDx_ - currX_ || h > pageDy_ - currY_) {
        float s = std::min((pageDy_ - currY_) / h, scale);
        if (s < scale && LastVisibleIsLoneImage()) {
            // Full-page pictures in a row each get a page of their own.
            ForceNewPage();
            s = scale;
        }
        // Images are only ever shrunk, never enlarged, and always stay inside the free space.
        if (s < 1) {
            w = std::min(pageDx_ - currX_, w * s);
            h = std::min(pageDy_ - currY_, h * s);
        }
    }
    DrawOp op;
    op.kind = DrawOpKind::Image;
    op.ptr = data;
    op.len = (uint32_t)std::min<size_t>(len, UINT32_MAX);
    op.box = {currX_, 0, std::max(w, 0.0f), std::max(h, 0.0f)};
    AppendLineOp(op);
    currX_ += op.box.dx;
    return true;
}

// ---- text -----------------------------------------------------------------

void PageTypesetter::EmitElasticSpace() {
    // No space at the start of a line, on an empty line, where it would not fit, or after another
    // space; an anchor at the end of the line is looked past. Runs of HTML white space therefore
    // collapse to one space.
    if (currX_ == NewLineX() || line_.empty()) return;
    if (currX_ > pageDx_ - spaceDx_) return;
    auto it = line_.rbegin();
    if (it->kind == DrawOpKind::Anchor && line_.size() > 1) ++it;
    if (it->kind == DrawOpKind::ElasticSpace || it->kind == DrawOpKind::FixedSpace) return;
    DrawOp space;
    space.kind = DrawOpKind::ElasticSpace;
    AppendLineOp(space);
    currX_ += spaceDx_;
}

size_t PageTypesetter::ConvertChunk(const char* s, const char* end) {
    // Decodes up to kChunkChars characters into chunk_ and returns the bytes consumed. Below,
    // chunkOffsets_[k] is used as the byte length of the first k characters.
    return DecodeTextChunk(s, end, chunk_, kChunkChars, chunkLen_, chunkOffsets_);
}

void PageTypesetter::NoteTextDirection(const char32_t* text, size_t n) {
    chunkBreakable_ = false;
    chunkMayNeedBidi_ = false;
    size_t i = 0;
    if (paraRtl_ < 0 && !dirSet_) {
        // The paragraph's first strong character sets its direction.
        for (; i < n; i++) {
            // No character below 'A' is strong, so these are skipped without an ICU lookup.
            if (text[i] < 0x41) continue;
            UCharDirection d = u_charDirection((UChar32)text[i]);
            if (d == U_LEFT_TO_RIGHT || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) {
                paraRtl_ = d == U_LEFT_TO_RIGHT ? 0 : 1;
                break;
            }
        }
        // The second loop scans the whole chunk again from its start.
        i = 0;
    }
    for (; i < n; i++) {
        char32_t c = text[i];
        // Below U+0590, neither MayNeedBidi nor BreaksBetweenChars can be true.
        if (c < 0x590) continue;
        if (MayNeedBidi(c)) chunkMayNeedBidi_ = true;
        if (!chunkBreakable_ && BreaksBetweenChars(c)) chunkBreakable_ = true;
    }
}

// `len` is in bytes of the source text. lineMayNeedBidi_ collects the flag of every chunk on the
// line until it is flushed.
void PageTypesetter::AppendTextOp(const char* p, size_t len, const TextSize& size) {
    DrawOp op;
    op.kind = DrawOpKind::String;
    op.ptr = p;
    op.len = (uint32_t)len;
    // The ascent waits in box.y until the line is flushed.
    op.box = {currX_, size.ascent, size.dx, size.dy};
    AppendLineOp(op);
    currX_ += size.dx;
    lineMayNeedBidi_ |= chunkMayNeedBidi_;
}

size_t PageTypesetter::ProbeLength(float dx) const {
    // No glyph is narrower than this (zero-width marks aside, which only
    // make the probe fit and the whole chunk be measured after all).
    float narrowest = 0.15f * TopStyle().font->PixelSize();
    if (!(dx > 0)) return 16;  // a full line: anything overflows it
    float n = narrowest > 0 ? dx / narrowest : (float)kChunkChars;
    return n < (float)kChunkChars ? (size_t)n + 16 : kChunkChars;
}

void PageTypesetter::FindBreaks(size_t n) {
    // Break positions come out as counts of characters from the start of chunk_, each a place
    // where a line may end.
    if (!bidi_) bidi_ = std::make_unique<BidiState>();
    BidiState& b = *bidi_;
    b.u16.clear();
    b.u16ToChar.clear();
    for (size_t i = 0; i < n; i++) {
        char32_t c = chunk_[i];
        b.u16ToChar.push_back((uint32_t)i);
        if (c > 0xFFFF) {
            b.u16.push_back(U16_LEAD(c));
            b.u16.push_back(U16_TRAIL(c));
            b.u16ToChar.push_back((uint32_t)i);
        } else {
            b.u16.push_back((UChar)c);
        }
    }
    breaks_.clear();
    UErrorCode err = U_ZERO_ERROR;
    // The line breaker is opened once, for lang_, and reused. When it cannot be opened, breaks_
    // stays empty and no break is found.
    if (!b.breaker) b.breaker = ubrk_open(UBRK_LINE, lang_.c_str(), nullptr, 0, &err);
    if (!b.breaker || U_FAILURE(err)) return;
    ubrk_setText(b.breaker, b.u16.data(), (int32_t)b.u16.size(), &err);
    if (U_FAILURE(err)) return;
    // The end of the text is no opportunity: the run goes on after it.
    ubrk_first(b.breaker);
    for (int32_t pos = ubrk_next(b.breaker); pos != UBRK_DONE && pos < (int32_t)b.u16.size(); pos = ubrk_next(b.breaker)) {
        // u16ToChar of a break position is the index of the character starting there, which is the
        // number of characters before the break.
        breaks_.push_back(b.u16ToChar[(size_t)pos]);
    }
}

size_t PageTypesetter::PlaceBreakableRun(const char* begin, size_t consumed) {
    // Returns the bytes placed, or 0 when the caller should cut the run itself. The second attempt
    // runs after a line that had content has been flushed.
    for (int attempt = 0; attempt < 2; attempt++) {
        float avail = pageDx_ - currX_;
        // Only a prefix that surely overflows the line needs looking at.
        size_t n = chunkLen_;
        size_t probe = ProbeLength(avail);
        if (probe < n && measure_.Measure(chunk_, probe).dx > avail) n = probe;
        if (n == chunkLen_) {
            TextSize whole = measure_.Measure(chunk_, chunkLen_);
            if (whole.dx <= avail) {
                AppendTextOp(begin, consumed, whole);
                return consumed;
            }
        }
        // The last break opportunity that fits (UAX #14): widths grow with
        // the length.
        FindBreaks(n);
        // A binary search works because a longer prefix is never narrower. best is the longest
        // break that still fits in avail.
        size_t lo = 0, hi = breaks_.size(), best = 0;
        TextSize bestSize;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            TextSize size = measure_.Measure(chunk_, breaks_[mid]);
            if (size.dx <= avail) {
                best = breaks_[mid];
                bestSize = size;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        // Places the run up to the break, ends the line, and returns the bytes used; the caller
        // continues with the rest of the run.
        if (best > 0) {
            AppendTextOp(begin, chunkOffsets_[best], bestSize);
            FlushCurrLine(false);
            return chunkOffsets_[best];
        }
        // Not even the first piece fits beside what the line holds.
        if (!LineHasVisibleOps()) return 0;
        FlushCurrLine(false);
    }
    return 0;
}

void PageTypesetter::EmitTextRun(const char* begin, const char* end) {
    // The offset is taken before entity decoding, because decoded text lies outside the buffer and
    // has no offset of its own.
    currReparseIdx_ = OffsetOf(begin);
    const char* decoded = ResolveEntities(begin, end, textAllocator_);
    if (!decoded) return;
    if (decoded != begin) {
        begin = decoded;
        end = decoded + strlen(decoded);
    }
    while (begin < end) {
        size_t consumed = ConvertChunk(begin, end);
        // A chunk that decodes to no characters still advances past its bytes.
        if (chunkLen_ == 0) {
            begin += consumed;
            continue;
        }
        NoteTextDirection(chunk_, chunkLen_);
        measure_.SetFont(TopStyle().font);
        if (chunkBreakable_) {
            // Chinese, Japanese, Thai...: the line fills up to its last
            // break opportunity; only a piece wider than a line is cut below.
            if (size_t placed = PlaceBreakableRun(begin, consumed)) {
                begin += placed;
                continue;
            }
        }
        // A run wider than a whole line is cut below; a prefix that already
        // is spares measuring (and shaping) all of a long chunk per line.
        float lineDx = pageDx_ - NewLineX();
        size_t count = chunkLen_;
        size_t probe = ProbeLength(lineDx);
        TextSize size;
        if (probe < count) {
            size = measure_.Measure(chunk_, probe);
            if (size.dx > lineDx) count = probe;
        }
        if (count == chunkLen_) size = measure_.Measure(chunk_, chunkLen_);
        // Wraps when the chunk, or its probe prefix, does not fit beside what the line holds.
        if (currX_ + size.dx > pageDx_) FlushCurrLine(false);
        if (count == chunkLen_ && size.dx <= pageDx_ - currX_) {
            AppendTextOp(begin, consumed, size);
            begin += consumed;
            continue;
        }
        // Wider than a whole line: cut after the last character that is not
        // a letter or digit ("very-long-" + "word"), or inside the word.
        size_t n = FitChars(measure_, chunk_, count, lineDx);
        if (n < chunkLen_ && IsLetterOrDigit(chunk_[n])) {
            size_t k = n;
            while (k > 0 && IsLetterOrDigit(chunk_[k - 1])) k--;
            // A word made only of letters and digits (k reaches 0) is cut where FitChars ended.
            if (k > 0) n = k;
        }
        if (n == 0) n = 1;  // progress: at least one character per line
        size = measure_.Measure(chunk_, n);
        AppendTextOp(begin, chunkOffsets_[n], size);
        begin += chunkOffsets_[n];
    }
}

void PageTypesetter::EmitTab(const char* tab) {
    // Stops every 8 space widths from the start of the line.
    measure_.SetFont(TopStyle().font);
    TextSize space = measure_.Measure(U" ");
    float stop = space.dx > 0 ? 8 * space.dx : 8 * spaceDx_;
    if (!(stop > 0)) stop = 1;
    float rel = currX_ - NewLineX();
    // Advances to the next stop: with stops of 40 and rel 50, floor(1.25) + 1 = 2 gives 80 - 50 =
    // 30. The small nudge keeps a position that lies on a stop, but has rounded just below it,
    // from moving by almost nothing.
    float dx = (std::floor(rel / stop + 1e-4f) + 1) * stop - rel;
    if (currX_ + dx > pageDx_ && LineHasVisibleOps()) {
        FlushCurrLine(false);
        dx = stop;
    }
    chunkMayNeedBidi_ = false;
    // The tab becomes a one-byte text op covering the '\t' with the width of the gap.
    AppendTextOp(tab, 1, {dx, space.dy, space.ascent});
}

void PageTypesetter::HandleText(const char* s, size_t len) {
    const char* end = s + len;
    // Preformatted text keeps its lines: a CR before an LF is dropped, tabs go to EmitTab, and
    // each newline ends the line, or adds an empty line when nothing is on it.
    if (preformatted_) {
        const char* p = s;
        while (p < end) {
            auto* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
            const char* lineEnd = nl ? nl : end;
            const char* runEnd = lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
            currReparseIdx_ = OffsetOf(p);
            for (const char* q = p; q < runEnd;) {
                auto* tab = (const char*)memchr(q, '\t', (size_t)(runEnd - q));
                if ((tab ? tab : runEnd) > q) EmitTextRun(q, tab ? tab : runEnd);
                if (!tab) break;
                EmitTab(tab);
                q = tab + 1;
            }
            if (!nl) break;
            if (LineHasVisibleOps()) FlushCurrLine(true);
            else EmitEmptyLine(lineSpacing_);
            p = nl + 1;
        }
        return;
    }
    const char* p = s;
    // Outside pre, each run of white space becomes at most one elastic space, and each word goes
    // to EmitTextRun.
    while (p < end) {
        const char* q = p;
        if (IsHtmlSpace(*p)) {
            while (q < end && IsHtmlSpace(*q)) q++;
            currReparseIdx_ = OffsetOf(p);
            EmitElasticSpace();
        } else {
            while (q < end && !IsHtmlSpace(*q)) q++;
            EmitTextRun(p, q);
        }
        p = q;
    }
}

bool PageTypesetter::IgnoreText() { return ignoredTagsOpen_ > 0; }

// ---- styles ---------------------------------------------------------------

void PageTypesetter::PushStyle(const TextStyle& style) {
    // A SetFont op is added only when the font changes, so nesting b inside strong adds no extra
    // op.
    if (style.font != TopStyle().font) {
        DrawOp op;
        op.kind = DrawOpKind::SetFont;
        op.ptr = style.font;
        AppendLineOp(op);
    }
    styles_.push_back(style);
}

void PageTypesetter::PopStyle() {
    // The base style at the bottom of the stack is never popped.
    if (styles_.size() <= 1) return;
    const CachedFont* popped = styles_.back().font;
    styles_.pop_back();
    if (popped != TopStyle().font) {
        DrawOp op;
        op.kind = DrawOpKind::SetFont;
        op.ptr = TopStyle().font;
        AppendLineOp(op);
    }
    // Direction comes back from the new top style, so a dir attribute ends with the element that
    // set it.
    rtl_ = TopStyle().rtl;
    dirSet_ = TopStyle().dirSet;
}

void PageTypesetter::ChangeFontStyle(int bit, bool isStart) {
    // The end tag pops the top style, whichever tag pushed it.
    if (!isStart) {
        PopStyle();
        return;
    }
    TextStyle s = TopStyle();
    s.font = Font(s.font->FaceName(), s.font->Style() | bit, s.font->Size());
    PushStyle(s);
}

void PageTypesetter::PushFontFace(std::string_view face) {
    TextStyle s = TopStyle();
    s.font = Font(face, s.font->Style(), s.font->Size());
    PushStyle(s);
}

void PageTypesetter::HandleTagFont(HtmlToken& t) {
    if (t.IsEndTag()) {
        PopStyle();
        return;
    }
    const TextStyle& top = TopStyle();
    std::string face = top.font->FaceName();
    if (const HtmlAttr* a = t.GetAttrByName("face")) {
        std::string_view v = a->Val();
        // Only the first face of a comma-separated list is used, without the white space around
        // it.
        v = v.substr(0, v.find(','));
        while (!v.empty() && IsHtmlSpace(v.front())) v.remove_prefix(1);
        while (!v.empty() && IsHtmlSpace(v.back())) v.remove_suffix(1);
        if (!v.empty()) face = std::string(v);
    }
    float size = top.font->Size();
    if (const HtmlAttr* a = t.GetAttrByName("size")) {
        std::string_view v = a->Val();
        char* endp = nullptr;
        std::string text(v);
        long n = strtol(text.c_str(), &endp, 10);
        // Sizes follow HTML's 1 to 7, with 3 as the default, and each step scales by 1.2. "+2"
        // gives 5, so 1.44 times the default size; "7" gives about 2.07 times; a value that is not
        // a number gives 3, the default size.
        if (endp == text.c_str()) n = 3;
        else if (!v.empty() && (v[0] == '+' || v[0] == '-')) n += 3;
        n = std::clamp(n, 1L, 7L);
        size = (float)std::pow(1.2, (double)(n - 3)) * defaultFontSize_;
    }
    TextStyle s = top;
    s.font = Font(face, top.font->Style(), size);
    PushStyle(s);
}

// ---- blocks ---------------------------------------------------------------

void PageTypesetter::HandleTagParagraph(HtmlToken& t, bool isDiv) {
    // The line is flushed before the style is popped, so the paragraph's last line keeps the
    // paragraph's alignment.
    if (t.IsEndTag()) {
        FlushCurrLine(true);
        PopStyle();
        return;
    }
    StyleRule rule = styleRules_.ComputeElementStyle(t);
    AlignAttr align = rule.textAlign;
    // CSS text-align wins. Otherwise the alignment is inherited, and for P (not div) a valid align
    // attribute replaces it.
    if (align == AlignAttr::NotFound) {
        align = TopStyle().align;
        if (!isDiv) {
            if (const HtmlAttr* a = t.GetAttrByName("align")) {
                AlignAttr attr = LookupAlign(a->Val());
                if (attr != AlignAttr::NotFound) align = attr;
            }
        }
    }
    float indent = 0;
    if (rule.textIndentUnit != LengthUnit::NotSet && rule.textIndent > 0) {
        // An em indent is multiplied by the current font size; other units are taken as plain
        // numbers.
        indent = rule.textIndentUnit == LengthUnit::Em ? rule.textIndent * TopStyle().font->Size()
                                                       : rule.textIndent;
    }
    TextStyle s = TopStyle();
    s.align = align;
    PushStyle(s);
    EmitParagraph(indent);
}

void PageTypesetter::HandleTagHeading(HtmlToken& t) {
    if (t.IsEndTag()) {
        FlushCurrLine(true);
        // Leaves half the heading's own font size below it, using the heading style before it is
        // popped.
        currY_ += TopStyle().font->Size() / 2;
        PopStyle();
        return;
    }
    if (!t.IsStartTag()) return;
    EmitParagraph(0);
    int n = t.nameLen >= 2 && t.s[1] >= '0' && t.s[1] <= '9' ? t.s[1] - '0' : 1;
    if (t.tag >= Tag_H1 && t.tag <= Tag_H6) n = t.tag - Tag_H1 + 1;
    // Each level is 1.1 times the size of the next: h1 is about 1.46 times the default size, h5
    // the default size, and h6 about 0.91 times. A heading at the top of a page gets no space
    // above it.
    float size = (float)std::pow(1.1, 5 - n) * defaultFontSize_;
    if (currY_ > 0) currY_ += size / 2;
    TextStyle s = TopStyle();
    s.font = Font(s.font->FaceName(), FontStyleBold, size);
    AlignAttr align = styleRules_.ComputeElementStyle(t).textAlign;
    if (align == AlignAttr::NotFound) {
        if (const HtmlAttr* a = t.GetAttrByName("align")) align = LookupAlign(a->Val());
    }
    // Headings do not inherit alignment: without CSS or an align attribute, they are left-aligned.
    s.align = align == AlignAttr::NotFound ? AlignAttr::Left : align;
    PushStyle(s);
}

void PageTypesetter::HandleTagList(HtmlToken& t) {
    FlushCurrLine(true);
    // blockquote, dd, ol, ul and table each indent one level deeper (15 wide in NewLineX).
    if (t.IsStartTag()) listDepth_++;
    else if (t.IsEndTag() && listDepth_ > 0) listDepth_--;
    currX_ = NewLineX();
}

void PageTypesetter::HandleTagPre(HtmlToken& t) {
    FlushCurrLine(true);
    if (t.IsStartTag()) {
        TextStyle s = TopStyle();
        s.font = Font("Courier New", s.font->Style(), s.font->Size());
        s.align = AlignAttr::Left;
        PushStyle(s);
        preformatted_ = true;
    } else if (t.IsEndTag()) {
        PopStyle();
        preformatted_ = false;
    }
}

void PageTypesetter::ReadStyleElement(HtmlToken& start, std::string_view endName) {
    // The CSS is the raw bytes between the start tag's '>' and the "</" of the matching end tag.
    // Tokens read here are never handled as tags or text.
    if (const HtmlAttr* type = start.GetAttrByName("type")) {
        if (!type->ValIs("text/css")) return;
    }
    const char* css = start.s + start.sLen + 1;  // after the start tag's ">"
    while (HtmlToken* next = tokenizer_.Next()) {
        if (next->IsError()) return;  // abandons the element
        if (next->IsEndTag() && next->NameIs(endName)) {
            const char* cssEnd = next->s - 2;
            if (cssEnd > css) AddStyleSheet(css, (size_t)(cssEnd - css));
            // The real end token was consumed here, so a made-up end tag pops style from the
            // nesting stack. On error or end of input, the element stays open and its text stays
            // ignored.
            HtmlToken end;
            end.type = HtmlTokenType::EndTag;
            end.tag = Tag_Style;
            end.s = "style";
            end.sLen = end.nameLen = 5;
            UpdateTagNesting(end);
            return;
        }
    }
}

bool PageTypesetter::IsTagOpen(HtmlTag tag) const {
    return std::find(tagNesting_.begin(), tagNesting_.end(), tag) != tagNesting_.end();
}

float PageTypesetter::LastImageHeight() const {
    // The height of the last image on the current line, or 0 when there is none.
    for (auto it = line_.rbegin(); it != line_.rend(); ++it) {
        if (it->kind == DrawOpKind::Image) return it->box.dy;
    }
    return 0;
}

void PageTypesetter::HandleTagA(HtmlToken& t, std::string_view attrName, bool anyPrefix) {
    // Links do not nest: a start while one is open is ignored. A start without the target
    // attribute opens no link, and its end tag then closes nothing.
    if (t.IsStartTag() && !linkOpen_) {
        const HtmlAttr* a = anyPrefix ? t.GetAttrByNameNS(attrName) : t.GetAttrByName(attrName);
        if (!a) return;
        linkTarget_ = a->Val();
        DrawOp op;
        op.kind = DrawOpKind::LinkStart;
        op.ptr = linkTarget_.data();
        op.len = (uint32_t)linkTarget_.size();
        AppendLineOp(op);
        linkOpen_ = true;
    } else if (t.IsEndTag() && linkOpen_) {
        DrawOp op;
        op.kind = DrawOpKind::LinkEnd;
        AppendLineOp(op);
        linkOpen_ = false;
    }
}

void PageTypesetter::AppendAnchor(std::string_view name) {
    DrawOp op;
    op.kind = DrawOpKind::Anchor;
    op.ptr = name.data();
    op.len = (uint32_t)name.size();
    // The anchor goes straight onto the page, not into line_, at the top of the line in progress,
    // spanning the full width.
    op.box = {0, currY_, pageDx_, 0};
    currPage_->ops.push_back(op);
}

void PageTypesetter::HandleAnchorAttr(HtmlToken& t, bool allowName) {
    // Uses the id attribute, or name only when the caller allows it (for <a>).
    if (!t.IsStartTag() && !t.IsEmptyElementTag()) return;
    const HtmlAttr* a = t.GetAttrByName("id");
    if (!a && allowName) a = t.GetAttrByName("name");
    if (a) AppendAnchor(a->Val());
}

void PageTypesetter::HandleDirAttr(HtmlToken& t) {
    // Inline elements cannot change direction. The direction is stored in the top style, so when
    // the element's handler pushed a style, the direction ends with that style's pop.
    if (!t.IsStartTag() || IsInlineTag(t.tag)) return;
    if (const HtmlAttr* dir = t.GetAttrByName("dir")) {
        // "auto" leaves the paragraph to its first strong character.
        if (dir->ValIs("auto")) return;
        rtl_ = dir->ValIs("RTL");
        dirSet_ = true;
        styles_.back().rtl = rtl_;
        styles_.back().dirSet = true;
    }
}

float PageTypesetter::MobiLength(std::string_view value) const {
    CssLength len = ParseLength(value);
    // Em lengths scale by the current font size; units other than em, pt and px give 0.
    switch (len.unit) {
        case LengthUnit::Em: return len.value * TopStyle().font->Size();
        case LengthUnit::Pt:  // inches come back as points: 72 per inch
        case LengthUnit::Px: return len.value;
        default: return 0;
    }
}

// ---- tag nesting ----------------------------------------------------------

void PageTypesetter::AutoCloseTags(size_t n) {
    // Pops up to n open tags and runs each one's end handling with an empty-named end token.
    // autoClosing_ stops UpdateTagNesting from changing the stack again during these calls,
    // including nested ones, and the old value is restored for re-entry.
    bool was = autoClosing_;
    autoClosing_ = true;
    for (size_t i = 0; i < n && !tagNesting_.empty(); i++) {
        HtmlTag tag = tagNesting_.back();
        tagNesting_.pop_back();
        if (IsIgnoredContentTag(tag)) ignoredTagsOpen_--;
        HtmlToken end;
        end.type = HtmlTokenType::EndTag;
        end.tag = tag;
        end.s = "";
        HandleHtmlTag(end);
    }
    autoClosing_ = was;
}

void PageTypesetter::UpdateTagNesting(HtmlToken& t) {
    if (autoClosing_ || t.tag == Tag_NotFound || t.IsEmptyElementTag() || IsSelfClosingTag(t.tag)) return;
    if (t.IsEndTag()) {
        bool inlineTag = IsInlineTag(t.tag);
        for (size_t i = tagNesting_.size(); i-- > 0;) {
            HtmlTag open = tagNesting_[i];
            if (open == t.tag) {
                AutoCloseTags(tagNesting_.size() - 1 - i);
                tagNesting_.pop_back();
                if (IsIgnoredContentTag(open)) ignoredTagsOpen_--;
                return;
            }
            // An inline end tag does not reach past a block.
            if (inlineTag && !IsInlineTag(open)) return;
        }
        return;
    }
    if (!t.IsStartTag()) return;
    if (!IsInlineTag(t.tag)) {
        size_t close = 0;
        // Counts open elements from the top that the new block tag ends. With [Body, P, B] and a
        // new P, B and P close, and Body stops the count.
        for (size_t i = tagNesting_.size(); i-- > 0 && ImpliesEndOf(t.tag, tagNesting_[i]);) close++;
        AutoCloseTags(close);
    }
    tagNesting_.push_back(t.tag);
    if (IsIgnoredContentTag(t.tag)) ignoredTagsOpen_++;
}

// ---- the default tag handling ---------------------------------------------

void PageTypesetter::HandleHtmlTag(HtmlToken& t) {
    // Nesting comes first, so the end handling of implied ends runs before this tag's own
    // handling.
    UpdateTagNesting(t);
    bool start = t.IsStartTag();
    switch (t.tag) {
        case Tag_A: HandleTagA(t); break;
        case Tag_B:
        case Tag_Strong: ChangeFontStyle(FontStyleBold, start); break;
        case Tag_I:
        case Tag_Em: ChangeFontStyle(FontStyleItalic, start); break;
        case Tag_U:
            // Inside a link, <u> changes no style, because the link is drawn as it is.
            if (!linkOpen_) ChangeFontStyle(FontStyleUnderline, start);
            break;
        case Tag_Strike: ChangeFontStyle(FontStyleStrikeout, start); break;
        case Tag_Code:
        case Tag_Tt:
            if (start) PushFontFace("Courier New");
            else PopStyle();
            break;
        case Tag_Font: HandleTagFont(t); break;
        case Tag_P: HandleTagParagraph(t, false); break;
        case Tag_Div: HandleTagParagraph(t, true); break;
        case Tag_Center:
            HandleTagParagraph(t, true);
            // center is laid out like a div, with its pushed style then forced to centred.
            if (!t.IsEndTag()) styles_.back().align = AlignAttr::Center;
            break;
        case Tag_H1:
        case Tag_H2:
        case Tag_H3:
        case Tag_H4:
        case Tag_H5:
        case Tag_H6: HandleTagHeading(t); break;
        case Tag_Blockquote:
        case Tag_Dd:
        case Tag_Ol:
        case Tag_Ul:
        case Tag_Table: HandleTagList(t); break;
        // A list item only ends the line, with no new style or indent of its own.
        case Tag_Li: FlushCurrLine(true); break;
        case Tag_Dt:
            FlushCurrLine(true);
            ChangeFontStyle(FontStyleBold, start);
            if (start) styles_.back().align = AlignAttr::Left;
            break;
        case Tag_Tr:
            FlushCurrLine(true);
            if (start) {
                TextStyle s = TopStyle();
                s.align = AlignAttr::Left;
                PushStyle(s);
            } else if (t.IsEndTag()) {
                PopStyle();
            }
            break;
        case Tag_Br:
            // On an empty line, br adds a blank line. Otherwise it ends the line as a paragraph
            // end, so the line is not stretched.
            if (!LineHasVisibleOps()) EmitEmptyLine(lineSpacing_);
            else FlushCurrLine(true);
            break;
        case Tag_Hr: EmitHr(); break;
        case Tag_Pre: HandleTagPre(t); break;
        case Tag_Style:
            if (start) ReadStyleElement(t, "style");
            break;
        case Tag_Img: HandleTagImg(t); break;
        case Tag_Link: HandleTagLink(t); break;
        case Tag_Pagebreak: HandleTagPagebreak(t); break;
        default: break;
    }
    // id anchors and direction apply to every tag, after its own handling.
    HandleAnchorAttr(t, t.tag == Tag_A);
    HandleDirAttr(t);
}
