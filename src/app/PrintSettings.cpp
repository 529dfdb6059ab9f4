/*
 * Turns the command line's comma-separated print settings into a PrintSettings, trying each word
 * against a fixed order of recognisers and keeping words that none accept. Page sizes in inches
 * map to paper codes through tolerance bands, and codes map to media names from the same table.
 * PagesToPrint expands ranges, forward or backward, into a page list filtered by parity.
 * PlacePageOnSheet and PlaceSelectionOnSheet work out zoom, rotation and position in device
 * pixels, while BitmapReduction picks the power-of-two shrink for large renders.
 */
#include "app/PrintSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engines/DocEngine.h"
#include "utils/StrUtil.h"

namespace {

// Inclusive ranges, in inches, for a paper's short and long sides, with the media name written
// into print jobs.
struct PaperBand {
    int code;
    double shortMin, shortMax, longMin, longMax;
    const char* media;
};

// First match wins; the bands include their ends.
constexpr PaperBand kPaperBands[] = {
    {kPaperA4, 8.26, 8.28, 11.68, 11.70, "iso_a4_210x297mm"},
    {kPaperA3, 11.68, 11.70, 16.53, 16.55, "iso_a3_297x420mm"},
    {kPaperA5, 5.82, 5.85, 8.26, 8.28, "iso_a5_148x210mm"},
    {kPaperLetter, 8.49, 8.51, 10.99, 11.01, "na_letter_8.5x11in"},
    {kPaperLegal, 8.49, 8.51, 13.99, 14.01, "na_legal_8.5x14in"},
    {kPaperTabloid, 10.99, 11.01, 16.99, 17.01, "na_ledger_11x17in"},
    {kPaperStatement, 5.49, 5.51, 8.49, 8.51, "na_invoice_5.5x8.5in"},
};

struct PaperWord {
    const char* word;
    int code;
};

// Matched case-insensitively, so "a4" and "Letter" are both accepted.
constexpr PaperWord kPaperWords[] = {
    {"letter", kPaperLetter}, {"legal", kPaperLegal}, {"tabloid", kPaperTabloid},
    {"statement", kPaperStatement}, {"A3", kPaperA3}, {"A4", kPaperA4}, {"A5", kPaperA5},
};

// A run of decimal digits filling `s`; values beyond an int become INT_MAX
// (they are clamped to the page count anyway).
bool ParseNumber(std::string_view s, int* out) {
    // An empty part fails, so "-5" and "3-" are not ranges. Capping the accumulator at INT_MAX+1
    // keeps a long run of digits from overflowing long long; for example, "99999999999" gives
    // INT_MAX.
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = std::min<long long>(v * 10 + (c - '0'), (long long)INT_MAX + 1);
    }
    *out = (int)std::min<long long>(v, INT_MAX);
    return true;
}

int ClampPage(int n, int pageCount) {
    // Page 0 becomes 1. With a page count of 0 the upper bound is 1, so every page becomes 1.
    if (n < 1) return 1;
    return std::min(n, std::max(pageCount, 1));
}

bool ParseRange(std::string_view word, int pageCount, PrintRange* range) {
    // Only the first dash splits, so "1-2-3" fails here, because "2-3" is not a number, and ends
    // up ignored.
    size_t dash = word.find('-');
    int first = 0, last = 0;
    if (dash == std::string_view::npos) {
        if (!ParseNumber(word, &first)) return false;
        last = first;
    } else if (!ParseNumber(word.substr(0, dash), &first) || !ParseNumber(word.substr(dash + 1), &last)) {
        return false;
    }
    *range = {ClampPage(first, pageCount), ClampPage(last, pageCount)};
    return true;
}

bool ParseCopies(std::string_view word, int* copies) {
    // Needs at least one digit before a final x or X. Counts outside 1..999, such as "0x" or
    // "1000x", are not copies and end up ignored.
    if (word.size() < 2 || (word.back() != 'x' && word.back() != 'X')) return false;
    int n = 0;
    if (!ParseNumber(word.substr(0, word.size() - 1), &n) || n < 1 || n > 999) return false;
    *copies = n;
    return true;
}

int PaperFromWord(std::string_view name) {
    for (const PaperWord& p : kPaperWords) {
        if (str::EqualsI(name, p.word)) return p.code;
    }
    return kPaperNone;
}

// One word of the settings text; false when nobody understands it.
bool ApplyWord(std::string_view w, int pageCount, PrintSettings* s) {
    PrintRange range;
    int copies = 0;
    // The order matters: a word of digits is always taken as a range, so "2x" reaches the copies
    // check only because x is not a digit.
    if (ParseRange(w, pageCount, &range)) {
        s->ranges.push_back(range);
    } else if (str::EqualsI(w, "even")) {
        s->parity = PrintParity::Even;
    } else if (str::EqualsI(w, "odd")) {
        s->parity = PrintParity::Odd;
    } else if (str::EqualsI(w, "noscale")) {
        s->scaling = PrintScaling::None;
    } else if (str::EqualsI(w, "shrink")) {
        s->scaling = PrintScaling::Shrink;
    } else if (str::EqualsI(w, "fit")) {
        s->scaling = PrintScaling::Fit;
    } else if (ParseCopies(w, &copies)) {
        s->copies = copies;
    } else if (str::EqualsI(w, "simplex")) {
        s->duplex = PrintDuplex::Simplex;
    } else if (str::EqualsI(w, "duplex") || str::EqualsI(w, "duplexlong")) {
        s->duplex = PrintDuplex::LongEdge;
    } else if (str::EqualsI(w, "duplexshort")) {
        s->duplex = PrintDuplex::ShortEdge;
    } else if (str::EqualsI(w, "color")) {
        s->monochrome = false;
    } else if (str::EqualsI(w, "monochrome")) {
        s->monochrome = true;
    } else if (str::StartsWithI(w, "bin=") && w.size() > 4) {
        s->bin = std::string(w.substr(4));
    } else if (str::StartsWithI(w, "paper=")) {
        // An unknown or empty paper name still sets paperCode, to kPaperNone, which leaves the
        // paper to the printer.
        s->paperCode = PaperFromWord(w.substr(6));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int PaperSizeForPage(double widthInches, double heightInches) {
    // Sorting the sides makes the lookup independent of orientation. For example, 11.69 by 8.27
    // gives short 8.27 and long 11.69, which is A4.
    double s = std::min(widthInches, heightInches), l = std::max(widthInches, heightInches);
    for (const PaperBand& b : kPaperBands) {
        if (b.shortMin <= s && s <= b.shortMax && b.longMin <= l && l <= b.longMax) return b.code;
    }
    return kPaperNone;
}

const char* PaperMediaName(int paperCode) {
    for (const PaperBand& b : kPaperBands) {
        if (b.code == paperCode) return b.media;
    }
    return nullptr;
}

PrintSettings ParsePrintSettings(std::string_view text, int pageCount) {
    PrintSettings s;
    size_t pos = 0;
    // The loop uses <= so the word after the last comma is read even when it is empty. Empty
    // words, from ",," or an empty text, are skipped.
    while (pos <= text.size()) {
        size_t comma = std::min(text.find(',', pos), text.size());
        std::string_view w = text.substr(pos, comma - pos);
        // After the last word pos becomes size+1, which ends the loop.
        pos = comma + 1;
        if (!w.empty() && !ApplyWord(w, pageCount, &s)) s.ignored.emplace_back(w);
    }
    // With 0 pages the default range is {1,1}.
    if (s.ranges.empty()) s.ranges.push_back({1, std::max(pageCount, 1)});
    return s;
}

std::vector<int> PagesToPrint(const std::vector<PrintRange>& ranges, PrintParity parity) {
    std::vector<int> pages;
    for (const PrintRange& r : ranges) {
        // Steps toward last and stops once it is reached, so a backward range ends and first ==
        // last prints one page.
        int step = r.last < r.first ? -1 : 1;
        for (int p = r.first;; p += step) {
            // Odd keeps pages where p % 2 != 0. For example, 1-5 Odd gives 1,3,5 and 5-1 Even
            // gives 4,2.
            bool keep = parity == PrintParity::All || (parity == PrintParity::Even) == (p % 2 == 0);
            if (keep) pages.push_back(p);
            if (p == r.last) break;
        }
    }
    return pages;
}

SheetPlacement PlacePageOnSheet(const SheetGeometry& sheet, DSize pageSize, DRect contentBox,
                                double fileDpi, PrintScaling scaling) {
    SheetPlacement place;
    // The zoom that prints at real size. For example, a 600 dpi sheet and a 72 units-per-inch file
    // give about 8.33.
    double z0 = sheet.dpi / fileDpi;
    double pw = pageSize.dx, ph = pageSize.dy;
    // A landscape page on portrait paper turns by 270 degrees, a portrait
    // page on landscape paper by 90.
    if (pw > ph) {
        std::swap(pw, ph);
        place.rotation = 270;
    }
    if (sheet.IsLandscape()) {
        std::swap(pw, ph);
        place.rotation = (place.rotation + 90) % 360;
    }
    const DRect& pa = sheet.printable;
    // Without scaling the page is printed at real size at the paper's corner, with no centring or
    // printable-area shift.
    if (scaling == PrintScaling::None) {
        place.zoom = z0;
        place.origin = {0, 0};
        return place;
    }
    if (contentBox.IsEmpty()) contentBox = DRect(0, 0, pageSize.dx, pageSize.dy);
    // The content box is rotated at zoom 1 into the same orientation as pw and ph.
    DRect c = ViewTransform::Make(pageSize, 1, place.rotation).Apply(contentBox);
    // The zoom fits the whole page on the paper and the content into the printable area. Shrink
    // also caps it at real size, so only Fit enlarges a small page.
    double zoom = std::min(sheet.height / ph, sheet.width / pw);
    if (c.dy > 0) zoom = std::min(zoom, pa.dy / c.dy);
    if (c.dx > 0) zoom = std::min(zoom, pa.dx / c.dx);
    if (scaling == PrintScaling::Shrink) zoom = std::min(zoom, z0);
    place.zoom = zoom;
    // Centred on the paper in whole pixels, then moved so that the content
    // lies in the printable area.
    double x = (double)((long long)(sheet.width - zoom * pw) / 2);
    double y = (double)((long long)(sheet.height - zoom * ph) / 2);
    double left = x + zoom * c.x, right = x + zoom * c.Right();
    // If the left edge sticks out the content moves right; only otherwise is the right edge
    // checked. The vertical check below works the same way.
    if (left < pa.x) {
        x += pa.x - left;
    } else if (right > pa.Right()) {
        x -= right - pa.Right();
    }
    double top = y + zoom * c.y, bottom = y + zoom * c.Bottom();
    if (top < pa.y) {
        y += pa.y - top;
    } else if (bottom > pa.Bottom()) {
        y -= bottom - pa.Bottom();
    }
    place.origin = {x, y};
    return place;
}

SelectionPlacement PlaceSelectionOnSheet(const SheetGeometry& sheet, const std::vector<DRect>& viewRects,
                                         double fileDpi, PrintScaling scaling) {
    SelectionPlacement place;
    if (viewRects.empty()) return place;
    DRect b = viewRects[0];
    // Starting from the first rectangle keeps the empty default rectangle out of the union.
    for (const DRect& r : viewRects) b = b.Union(r);
    double z0 = sheet.dpi / fileDpi;
    const DRect& pa = sheet.printable;
    double zoom = z0;
    // A bounding box without area, or no scaling, keeps the real-size zoom.
    if (scaling != PrintScaling::None && b.dx > 0 && b.dy > 0) {
        zoom = std::min(pa.dy / b.dy, pa.dx / b.dx);
        if (scaling == PrintScaling::Shrink) zoom = std::min(zoom, z0);
    }
    place.zoom = zoom;
    DPoint shift = {pa.x, pa.y};
    // Without scaling the box sits at the printable area's corner; otherwise it is centred in that
    // area. Each rectangle keeps its offset from the box's corner, scaled by zoom.
    if (scaling != PrintScaling::None) {
        shift.x += (pa.dx - zoom * b.dx) / 2;
        shift.y += (pa.dy - zoom * b.dy) / 2;
    }
    for (const DRect& r : viewRects) {
        place.origins.push_back({shift.x + (r.x - b.x) * zoom, shift.y + (r.y - b.y) * zoom});
    }
    return place;
}

int BitmapReduction(double w, double h, double maxPixels) {
    int k = 1;
    while (k < (1 << 20) && (w / k) * (h / k) > maxPixels) k *= 2;
    return k;
}
