// A print job turned into its job file: one sheet per printed page, as a PDF
// that the spooler receives in one piece. Pages that MuPDF draws become
// vector sheets; everything else (DjVu, images, comic books, selections, or
// when asked) becomes one bitmap per sheet.
//
// Threading: PrintDocument runs on one thread (the frame's print thread or
// the caller's). Cancel() may be called from any other thread: it stops the
// rendering under way and the job ends at the latest after that page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/PrintSettings.h"
#include "engines/DocEngine.h"

// Bitmaps are rendered at no more than this resolution and size; a bigger
// page is rendered smaller (a power of two) and stretched.
constexpr double kMaxPrintBitmapDpi = 600;
constexpr double kMaxPrintBitmapPixels = 72e6;

struct PrintJob {
    DocEngine* engine = nullptr;  // borrowed; the job's own copy when printing in the background
    std::vector<PrintRange> ranges;
    // When not empty, the selection is printed instead of the ranges.
    std::vector<PrintSelectionRect> selection;
    PrintParity parity = PrintParity::All;
    PrintScaling scaling = PrintScaling::Shrink;
    int rotation = 0;  // the view's; only a selection uses it
    bool asImage = false;
    SheetGeometry sheet;
    std::string outputPath;  // the job file to write

    void Cancel() { cookie.Abort(); }
    bool IsCancelled() const { return cookie.IsAborted(); }
    AbortCookie cookie;
};

// The number of sheets the job prints.
int PrintJobTotal(const PrintJob& job);

// Progress: (sheet counted from 1, total), before each sheet. Aborted: asked
// between sheets and between attempts; true stops the job.
using PrintProgressFn = std::function<void(int index, int total)>;
using PrintAbortFn = std::function<bool()>;

// Writes the job file. False without an engine, with no sheet to print,
// when the file cannot be written, or when the job was stopped; the caller
// then deletes the file.
bool PrintDocument(PrintJob& job, const PrintProgressFn& progress = {}, const PrintAbortFn& aborted = {});
