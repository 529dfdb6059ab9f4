// What a print job prints and how its pages sit on the sheets: the
// settings text of the command line, paper names, the order of the pages
// and the placement of a page on a sheet. Plain values only, so every rule
// here is tested without a printer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/Geometry.h"

enum class PrintParity { All = 0, Even = 1, Odd = 2 };
enum class PrintScaling { None = 0, Shrink = 1, Fit = 2 };
enum class PrintDuplex { Simplex, LongEdge, ShortEdge };

// A range of 1-based pages; first > last prints it backwards.
struct PrintRange {
    int first = 1, last = 1;
    bool operator==(const PrintRange&) const = default;
};

// One rectangle of a text selection, in page coordinates.
struct PrintSelectionRect {
    int pageNo = 0;
    DRect rect;
};

// Paper codes of the sizes we know by name; 0 leaves the paper to the printer.
enum PaperCode {
    kPaperNone = 0,
    kPaperLetter = 1,
    kPaperTabloid = 3,
    kPaperLegal = 5,
    kPaperStatement = 6,
    kPaperA3 = 8,
    kPaperA4 = 9,
    kPaperA5 = 11,
};

// The code of the named paper whose band holds a page of this size (inches,
// either orientation), or kPaperNone.
int PaperSizeForPage(double widthInches, double heightInches);
// The self-describing media name of a paper code ("iso_a4_210x297mm"); null
// for kPaperNone and unknown codes.
const char* PaperMediaName(int paperCode);

// A settings text read into a job's choices. Unset optionals leave the
// printer's own choice.
struct PrintSettings {
    std::vector<PrintRange> ranges;  // never empty after parsing
    PrintParity parity = PrintParity::All;
    PrintScaling scaling = PrintScaling::Shrink;
    std::optional<int> copies;
    std::optional<PrintDuplex> duplex;
    std::optional<bool> monochrome;
    std::optional<std::string> bin;    // a tray's name or number
    std::optional<int> paperCode;      // kPaperNone: the printer's paper
    std::vector<std::string> ignored;  // words nobody understood
};

// `text` has no spaces and uses "," between words (the command line made it
// so). Ranges are clamped to 1..pageCount; without any the whole document
// is printed.
PrintSettings ParsePrintSettings(std::string_view text, int pageCount);

// The pages of the ranges in print order, keeping only the parity's pages.
std::vector<int> PagesToPrint(const std::vector<PrintRange>& ranges, PrintParity parity);

// A sheet in device pixels: the whole paper and its printable area.
struct SheetGeometry {
    double dpi = 600;           // device pixels per inch
    double width = 0, height = 0;  // the paper
    DRect printable;            // the area the printer can reach
    // When the job states an orientation it overrides width < height.
    std::optional<bool> landscape;
    bool IsLandscape() const { return landscape ? *landscape : !(width < height); }
};

// Where a page goes on a sheet: page coordinates (at zoom 1, rotation 0)
// map to sheet pixels by scaling by `zoom`, rotating clockwise by
// `rotation` and moving the rotated page's top-left corner to `origin`.
struct SheetPlacement {
    double zoom = 1;
    int rotation = 0;
    DPoint origin;
};

// Places a page of `pageSize` whose content box is `contentBox` (page
// coordinates; empty: the whole page). `fileDpi` is the document's page units
// per inch: at zoom dpi / fileDpi the page prints at its real size.
SheetPlacement PlacePageOnSheet(const SheetGeometry& sheet, DSize pageSize, DRect contentBox,
                                double fileDpi, PrintScaling scaling);

// The selection's rectangles of one page, in view coordinates (rotated by the
// view's rotation at zoom 1), placed on the sheet: each rectangle's sheet
// position at `zoom`.
struct SelectionPlacement {
    double zoom = 1;
    std::vector<DPoint> origins;  // one per rectangle, in sheet pixels
};
SelectionPlacement PlaceSelectionOnSheet(const SheetGeometry& sheet, const std::vector<DRect>& viewRects,
                                         double fileDpi, PrintScaling scaling);

// The power of two k (1, 2, 4, ...) that keeps a w x h bitmap, divided by k
// on both sides, at or under `maxPixels`.
int BitmapReduction(double w, double h, double maxPixels);
