/*
 * Writes a print job's output file, one sheet per page or per selected page. PrintDocument checks
 * the job, counts its sheets and picks a writer. A SheetOutput hides that choice: VectorOutput
 * gives the vector writer a page-to-points transform, and BitmapOutput renders through PutBitmap
 * and places images. It then walks the selection's pages or the page list, reporting progress
 * before each sheet. It stops at the first failed sheet or on cancel, otherwise returning what the
 * writer's Finish returns. All positions are worked out in sheet pixels and turned into points
 * only when handed to a writer.
 */
#include "app/PrintJob.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engines/ImageSheetWriter.h"
#include "engines/VectorSheetWriter.h"

namespace {

// Sheet pixels to points.
double ToPoints(const PrintJob& job, double px) {
    // For example, at a sheet dpi of 600, 600 pixels give 72 points.
    return px * 72.0 / job.sheet.dpi;
}

// Selection rectangles by page, in page order, pages without area left out.
std::map<int, std::vector<DRect>> SelectionByPage(const PrintJob& job) {
    // The std::map keeps pages in ascending order whatever the selection's order. Rectangles
    // without area are dropped, so a page with only empty rectangles gets no sheet and
    // PrintJobTotal does not count it.
    std::map<int, std::vector<DRect>> pages;
    for (const PrintSelectionRect& r : job.selection) {
        if (r.rect.dx > 0 && r.rect.dy > 0) pages[r.pageNo].push_back(r.rect);
    }
    return pages;
}

// Checks the job's own cookie, which Cancel may set from another thread, and the caller's
// callback, which may be empty.
bool Stopped(PrintJob& job, const PrintAbortFn& aborted) {
    return job.IsCancelled() || (aborted && aborted());
}

// Renders `area` of a page at sheet zoom `zoom` (sheet pixels per page unit)
// and puts it on the sheet with its top-left corner at `origin` (sheet
// pixels). The bitmap is rendered at most at kMaxPrintBitmapDpi and
// kMaxPrintBitmapPixels, and halved again while rendering fails.
void PutBitmap(PrintJob& job, ImageSheetWriter& out, int pageNo, DRect area, double zoom, int rotation,
               DPoint origin, const PrintAbortFn& aborted) {
    DSize pageSize = job.engine->PageMediabox(pageNo).Size();
    // The render zoom is capped at kMaxPrintBitmapDpi. For example, a 1200 dpi sheet at zoom 10
    // renders at zoom 5, and the bitmap is stretched twice as wide when placed.
    double renderZoom = zoom * std::min(job.sheet.dpi, kMaxPrintBitmapDpi) / job.sheet.dpi;
    DRect full = ViewTransform::Make(pageSize, (float)renderZoom, rotation).Apply(area);
    // Starts at the smallest power-of-two reduction that keeps the bitmap under
    // kMaxPrintBitmapPixels. Each failed render doubles k, up to 16384; if every attempt fails,
    // nothing is added and the sheet stays blank.
    for (int k = BitmapReduction(full.dx, full.dy, kMaxPrintBitmapPixels); k <= 16 * 1024; k *= 2) {
        if (Stopped(job, aborted)) return;
        double z = renderZoom / k;
        std::unique_ptr<RenderedBitmap> bmp =
            job.engine->RenderBitmap(pageNo, (float)z, rotation, &area, RenderTarget::Print, &job.cookie);
        // A null bitmap is retried at half the resolution.
        if (!bmp) continue;
        // The bitmap covers the enclosing pixels of the area at zoom z; a
        // pixel there is zoom / z sheet pixels.
        DRect v = ViewTransform::Make(pageSize, (float)z, rotation).Apply(area);
        double scale = zoom / z;
        DRect areaView = ViewTransform::Make(pageSize, (float)zoom, rotation).Apply(area);
        // The bitmap starts at the floored pixel before the area's corner. Scaling that corner up
        // to sheet pixels and subtracting the area's exact corner gives the small negative offset
        // to apply to origin. The +0.001 keeps a value such as 9.9999 from dropping a whole pixel.
        double x = origin.x + std::floor(v.x + 0.001) * scale - areaView.x;
        double y = origin.y + std::floor(v.y + 0.001) * scale - areaView.y;
        DRect place(ToPoints(job, x), ToPoints(job, y), ToPoints(job, bmp->Width() * scale),
                    ToPoints(job, bmp->Height() * scale));
        out.AddImage(*bmp, place);
        return;
    }
}

// The part of the page that lies on the sheet, in page coordinates.
DRect PageAreaOnSheet(const PrintJob& job, DSize pageSize, const SheetPlacement& place) {
    // With Shrink or Fit the placement zoom keeps the whole page on the paper, so the whole page
    // is rendered.
    DRect page(0, 0, pageSize.dx, pageSize.dy);
    if (job.scaling != PrintScaling::None) return page;
    ViewTransform t = ViewTransform::Make(pageSize, (float)place.zoom, place.rotation);
    // The sheet in the placed page's view coordinates: the page's rotated corner sits at origin,
    // so the sheet's corner is at minus origin.
    DRect sheet(-place.origin.x, -place.origin.y, job.sheet.width, job.sheet.height);
    DRect visible = t.Inverted().Apply(sheet).Intersect(page);
    // If no part of the page lands on the sheet, the whole page is rendered anyway.
    return visible.IsEmpty() ? page : visible;
}

SheetPlacement PlacePage(PrintJob& job, int pageNo) {
    DRect box = job.engine->PageMediabox(pageNo);
    DRect content = job.engine->PageContentBox(pageNo, RenderTarget::Print);
    // Makes the content box relative to the mediabox's corner, because PlacePageOnSheet works in
    // page coordinates that start at 0,0.
    content.x -= box.x;
    content.y -= box.y;
    return PlacePageOnSheet(job.sheet, box.Size(), content, job.engine->GetFileDPI(), job.scaling);
}

class SheetOutput {
  public:
    virtual ~SheetOutput() = default;
    // False stops the job.
    virtual bool PrintPage(PrintJob& job, int pageNo, const PrintAbortFn& aborted) = 0;
    virtual bool Finish() = 0;
};

class VectorOutput : public SheetOutput {
  public:
    explicit VectorOutput(std::unique_ptr<VectorSheetWriter> w) : w_(std::move(w)) {}
    // Converting the zoom with ToPoints turns sheet pixels per page unit into points per page
    // unit. The origin, also in points, is then added to the transform's translation.
    bool PrintPage(PrintJob& job, int pageNo, const PrintAbortFn&) override {
        SheetPlacement place = PlacePage(job, pageNo);
        DSize pageSize = job.engine->PageMediabox(pageNo).Size();
        ViewTransform t = ViewTransform::Make(pageSize, (float)ToPoints(job, place.zoom), place.rotation);
        t.e += (float)ToPoints(job, place.origin.x);
        t.f += (float)ToPoints(job, place.origin.y);
        return w_->AddSheet(pageNo, ToPoints(job, job.sheet.width), ToPoints(job, job.sheet.height), t,
                            &job.cookie);
    }
    bool Finish() override { return w_->Finish(); }

  private:
    std::unique_ptr<VectorSheetWriter> w_;
};

class BitmapOutput : public SheetOutput {
  public:
    explicit BitmapOutput(std::unique_ptr<ImageSheetWriter> w) : w_(std::move(w)) {}
    bool PrintPage(PrintJob& job, int pageNo, const PrintAbortFn& aborted) override {
        // Each page gets its own sheet. Only the part of the page that lies on the paper is
        // rendered, and it is placed at the page's origin shifted by that part's offset.
        w_->BeginSheet(ToPoints(job, job.sheet.width), ToPoints(job, job.sheet.height));
        SheetPlacement place = PlacePage(job, pageNo);
        DSize pageSize = job.engine->PageMediabox(pageNo).Size();
        DRect area = PageAreaOnSheet(job, pageSize, place);
        PutBitmap(job, *w_, pageNo, area, place.zoom, place.rotation, Shifted(place, pageSize, area), aborted);
        return w_->EndSheet();
    }
    // Puts all of one page's selection rectangles on a single sheet. The layout uses the
    // rectangles rotated by the view's rotation at zoom 1, and then each rectangle is rendered
    // separately at the shared zoom.
    bool PrintSelection(PrintJob& job, int pageNo, const std::vector<DRect>& rects, const PrintAbortFn& aborted) {
        w_->BeginSheet(ToPoints(job, job.sheet.width), ToPoints(job, job.sheet.height));
        DSize pageSize = job.engine->PageMediabox(pageNo).Size();
        ViewTransform view = ViewTransform::Make(pageSize, 1, job.rotation);
        std::vector<DRect> viewRects;
        for (const DRect& r : rects) viewRects.push_back(view.Apply(r));
        SelectionPlacement place = PlaceSelectionOnSheet(job.sheet, viewRects, job.engine->GetFileDPI(), job.scaling);
        for (size_t i = 0; i < rects.size(); i++) {
            PutBitmap(job, *w_, pageNo, rects[i], place.zoom, job.rotation, place.origins[i], aborted);
        }
        return w_->EndSheet();
    }
    bool Finish() override { return w_->Finish(); }

  private:
    // Where the rendered area's corner goes: the page's corner plus the
    // area's offset within the placed page.
    static DPoint Shifted(const SheetPlacement& place, DSize pageSize, DRect area) {
        DRect v = ViewTransform::Make(pageSize, (float)place.zoom, place.rotation).Apply(area);
        return {place.origin.x + v.x, place.origin.y + v.y};
    }
    std::unique_ptr<ImageSheetWriter> w_;
};

}  // namespace

// Page ranges may overlap or repeat, so each occurrence counts. For example, ranges 1-3 and 2 give
// 4 sheets.
int PrintJobTotal(const PrintJob& job) {
    if (!job.selection.empty()) return (int)SelectionByPage(job).size();
    return (int)PagesToPrint(job.ranges, job.parity).size();
}

bool PrintDocument(PrintJob& job, const PrintProgressFn& progress, const PrintAbortFn& aborted) {
    if (!job.engine || job.outputPath.empty() || job.sheet.width <= 0 || job.sheet.height <= 0) return false;
    int total = PrintJobTotal(job);
    // Zero sheets happens, for example, with range 2-2 and parity Odd, or with a selection made
    // only of empty rectangles.
    if (total == 0) return false;
    // The first sheet is announced before the writer is created, and the loop announces it again
    // with the same numbers.
    if (progress) progress(1, total);

    // Bitmaps are used when asked for, for any selection, or when the engine cannot write vector
    // sheets.
    bool bitmaps = job.asImage || !job.selection.empty() || !CanWriteVectorSheets(job.engine);
    std::unique_ptr<SheetOutput> out;
    // PrintSelection is not part of SheetOutput, so the bitmap writer is also kept here. A
    // non-empty selection always forces bitmaps, so the selection loop never sees this pointer as
    // null.
    BitmapOutput* bitmapOut = nullptr;
    if (bitmaps) {
        std::unique_ptr<ImageSheetWriter> w = ImageSheetWriter::Create(job.outputPath);
        if (!w) return false;
        auto b = std::make_unique<BitmapOutput>(std::move(w));
        bitmapOut = b.get();
        out = std::move(b);
    } else {
        std::unique_ptr<VectorSheetWriter> w = VectorSheetWriter::Create(job.engine, job.outputPath);
        if (!w) return false;
        out = std::make_unique<VectorOutput>(std::move(w));
    }

    int index = 0;
    if (!job.selection.empty()) {
        for (const auto& [pageNo, rects] : SelectionByPage(job)) {
            if (progress) progress(++index, total);
            if (!bitmapOut->PrintSelection(job, pageNo, rects, aborted) || Stopped(job, aborted)) return false;
        }
    } else {
        for (int pageNo : PagesToPrint(job.ranges, job.parity)) {
            if (progress) progress(++index, total);
            // A failed page or a stop ends the job before Finish, leaving a partial file for the
            // caller to delete.
            if (!out->PrintPage(job, pageNo, aborted) || Stopped(job, aborted)) return false;
            ReleasePrintedPageResources(job.engine);
        }
    }
    return out->Finish();
}
