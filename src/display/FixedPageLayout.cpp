// Placing pages: row arithmetic, real zoom, the layout pass with its scroll
// bar decisions, visibility and coordinate conversion.
#include <cmath>
#include <limits>

#include "display/FixedPageModel.h"

namespace {

// How long the UI thread measures a page's content before taking the
// whole page instead.
constexpr int kContentBoxLimitMs = 500;

int RoundHalfUp(double v) {
    return (int)std::floor(v + 0.5);
}

// Pixel extent of a page-unit length at a real zoom. Absurd page sizes
// (from a damaged document) are capped rather than overflowing an int.
int PixelLength(double units, float zoom) {
    constexpr double kMaxPixels = 1 << 24;
    double v = units * zoom + 0.499;
    if (!(v > 0)) return 0;
    return v < kMaxPixels ? (int)v : (int)kMaxPixels;
}

}  // namespace

int FixedPageModel::RowStart(int pageNo) const {
    int columns = Columns();
    if (columns == 1) {
        return pageNo;
    }
    bool book = IsBook();
    int s = pageNo + (book ? 1 : 0);
    s -= (s - 1) % columns;
    if (book && s > 1) {
        s -= 1;
    }
    return s;
}

int FixedPageModel::RowEnd(int pageNo) const {
    int columns = Columns();
    if (columns == 1) {
        return pageNo;
    }
    int end = RowStart(pageNo) + columns - 1;
    if (IsBook() && pageNo < columns) {
        end -= 1;  // the cover row holds page 1 alone
    }
    return std::min(end, PageCount());
}

const DRect& FixedPageModel::ContentBox(int pageNo) {
    PageLayoutInfo& pi = Info(pageNo);
    if (pi.content.IsEmpty()) {
        // Measured on the UI thread: a page whose content does not end in
        // time counts as filling its box.
        DeadlineCookie limit(kContentBoxLimitMs);
        AbortScope scope(&limit);
        pi.content = engine_->PageContentBox(pageNo, RenderTarget::View);
    }
    return pi.content.IsEmpty() ? pi.page : pi.content;
}

DSize FixedPageModel::RotatedPageSize(int pageNo, bool contentBox) {
    DRect box = contentBox ? ContentBox(pageNo) : Info(pageNo).page;
    return engine_->TransformRect(box, pageNo, 1.0, rotation_).Size();
}

// The united content of a row, each page's content shifted by the widths of
// the pages before it.
DSize FixedPageModel::RowSizeForFitContent(int pageNo) {
    DRect row;
    double offset = 0;
    for (int p = RowStart(pageNo); p <= RowEnd(pageNo); p++) {
        DRect page = engine_->TransformRect(Info(p).page, p, 1.0, rotation_);
        DRect content = engine_->TransformRect(ContentBox(p), p, 1.0, rotation_);
        if (content.IsEmpty()) {
            content = page;
        }
        content.x += offset;
        row = row.Union(content);
        offset += pageSpacing_.dx + page.dx;
    }
    return row.Size();
}

float FixedPageModel::FitZoomForPage(float zoom, int pageNo) {
    if (zoom > 0) {
        return zoom * 0.01f * dpiFactor_;
    }
    if (!IsValidPage(pageNo)) {
        return 0;
    }
    int columns = Columns();
    double rowDx, rowDy;
    if (zoom == kZoomFitContent && columns == 2) {
        DSize row = RowSizeForFitContent(pageNo);
        rowDx = row.dx;
        rowDy = row.dy;
    } else {
        DSize size = RotatedPageSize(pageNo, zoom == kZoomFitContent);
        rowDx = columns * size.dx + (columns - 1) * pageSpacing_.dx;
        rowDy = size.dy;
    }
    if (rowDx == 0 || rowDy == 0) {
        return 0;
    }
    int availDx = viewport_.dx - margin_.left - margin_.right;
    int availDy = viewport_.dy - margin_.top - margin_.bottom;
    if (availDx <= 0 || availDy <= 0) {
        return 0;
    }
    float zx = (float)availDx / (float)rowDx;
    float zy = (float)availDy / (float)rowDy;
    return zoom == kZoomFitWidth ? zx : std::min(zx, zy);
}

void FixedPageModel::ComputeZoom(float zoom) {
    zoomSetting_ = zoom;
    if (zoom == kZoomFitPage || zoom == kZoomFitWidth) {
        float z = std::numeric_limits<float>::infinity();
        for (int p = 1; p <= PageCount(); p++) {
            if (Info(p).shown) {
                z = std::min(z, FitZoomForPage(zoom, p));
            }
        }
        zoomReal_ = z;
    } else if (zoom == kZoomFitContent) {
        int current = CurrentPage();
        float z = std::min(FitZoomForPage(kZoomFitContent, current), kMaxFitContentZoom);
        // Keep the zoom steady while scrolling between pages whose content
        // differs by less than 5%.
        if (zoomReal_ > z || zoomReal_ / z < 0.95f ||
            FitZoomForPage(kZoomFitPage, current) > zoomReal_) {
            zoomReal_ = z;
        }
    } else if (zoom > 0) {
        zoomReal_ = zoom * 0.01f * dpiFactor_;
    } else {
        zoomReal_ = 0;  // no zoom set yet: a negative factor would turn pages inside out
    }
}

// One pass over the shown pages at the zoom the current viewport gives.
// Returns false when a scroll bar turned out to be needed: the viewport has
// shrunk and the pass must be run again.
bool FixedPageModel::LayoutPass(float zoom, bool& needVScroll, bool& needHScroll, int colWidth[2],
                                int& canvasWidth, int& canvasHeight, int& newX) {
    float oldZoom = zoomReal_;
    ComputeZoom(zoom);
    newX = (oldZoom == 0 || oldZoom == kZoomInvalid) ? 0 : (int)(viewport_.x * zoomReal_ / oldZoom);
    viewport_.x = newX;

    int columns = Columns();
    bool book = IsBook();
    int y = margin_.top, rowHeight = 0, col = 0;
    colWidth[0] = colWidth[1] = 0;
    for (int p = 1; p <= PageCount(); p++) {
        PageLayoutInfo& pi = Info(p);
        if (!pi.shown) {
            continue;
        }
        DSize size = engine_->TransformRect(pi.page, p, 1.0, rotation_).Size();
        int w = PixelLength(size.dx, zoomReal_), h = PixelLength(size.dy, zoomReal_);
        rowHeight = std::max(rowHeight, h);
        if (!needVScroll && y + rowHeight > viewport_.dy) {
            needVScroll = true;
            viewport_.dx -= settings_.vScrollbarWidth;
            return false;
        }
        if (book && p == 1 && columns - col > 1) {
            col++;  // the cover goes into the right column
        }
        colWidth[col] = std::max(colWidth[col], w);
        int rowWidth = margin_.left + margin_.right + colWidth[0];
        if (columns == 2) {
            rowWidth += pageSpacing_.dx + colWidth[1];
        }
        if (!needHScroll && rowWidth > viewport_.dx) {
            needHScroll = true;
            viewport_.dy -= settings_.hScrollbarHeight;
            return false;
        }
        pi.pos = IRect(0, y, w, h);
        if (++col == columns) {
            y += pageSpacing_.dy + rowHeight;
            rowHeight = 0;
            col = 0;
        }
    }
    if (col != 0) {
        y += pageSpacing_.dy + rowHeight;
    }
    canvasHeight = y + margin_.bottom - pageSpacing_.dy;
    if (!needVScroll && canvasHeight > viewport_.dy) {
        needVScroll = true;
        viewport_.dx -= settings_.vScrollbarWidth;
        return false;
    }

    int extra = 0;
    if (columns == 2) {
        if (PageCount() == 1) {
            // A lone page still gets two equal columns.
            if (book) {
                colWidth[0] = colWidth[1];
            } else {
                colWidth[1] = colWidth[0];
            }
        }
        extra = pageSpacing_.dx + colWidth[1];
    }
    canvasWidth = margin_.left + margin_.right + colWidth[0] + extra;
    if (!needHScroll && canvasWidth > viewport_.dx) {
        needHScroll = true;
        viewport_.dy -= settings_.hScrollbarHeight;
        return false;
    }
    return true;
}

// Two columns meet at the gutter: the left column's pages are right-aligned,
// the right column's left-aligned; one column is centred.
void FixedPageModel::PlaceHorizontally(const int colWidth[2], int canvasWidth, int offX) {
    int columns = Columns();
    DisplayMode mode = displayMode_.load();
    bool book = IsBook();
    int x = margin_.left + offX, col = 0;
    for (int p = 1; p <= PageCount(); p++) {
        PageLayoutInfo& pi = Info(p);
        if (!pi.shown) {
            continue;
        }
        int w = pi.pos.dx;
        if (book && p == 1) {
            x += colWidth[col] + pageSpacing_.dx;
            col++;
        }
        if (columns == 1) {
            pi.pos.x = x + (colWidth[0] - w) / 2;
        } else {
            pi.pos.x = (col == 0) ? x + colWidth[0] - w : x;
        }
        if (mode == DisplayMode::BookView && p == 1) {
            pi.pos.x = margin_.left + offX + (pageSpacing_.dx + colWidth[0] + colWidth[1] - w) / 2;
        }
        if (rightToLeft_ && columns == 2) {
            pi.pos.x = canvasWidth - w - pi.pos.x;
        }
        x += colWidth[col] + pageSpacing_.dx;
        if (++col == columns) {
            x = margin_.left + offX;
            col = 0;
        }
    }
}

void FixedPageModel::LayoutPages(float zoom, int rotation) {
    if (pages_.empty()) {
        return;
    }
    rotation_ = NormalizeRotation(rotation);
    viewport_.dx = totalViewportSize_.dx;
    viewport_.dy = totalViewportSize_.dy;
    bool needVScroll = false, needHScroll = false;
    int colWidth[2] = {0, 0};
    int canvasWidth = 0, canvasHeight = 0, newX = 0;
    // Each scroll bar can be found needed once, so this runs at most 3 times.
    while (!LayoutPass(zoom, needVScroll, needHScroll, colWidth, canvasWidth, canvasHeight, newX)) {
    }

    int offX = 0;
    if (canvasWidth < viewport_.dx) {
        viewport_.x = 0;
        offX = (viewport_.dx - canvasWidth) / 2;
        canvasWidth = viewport_.dx;
    }
    PlaceHorizontally(colWidth, canvasWidth, offX);
    if (viewport_.dx - canvasWidth + newX > 0) {
        viewport_.x = canvasWidth - viewport_.dx;
    }
    if (canvasHeight < viewport_.dy) {
        // Short canvases are centred, and pushed down by one more top margin.
        int offY = (viewport_.dy - canvasHeight) / 2 + margin_.top;
        for (PageLayoutInfo& pi : pages_) {
            if (pi.shown) {
                pi.pos.y += offY;
            }
        }
    }
    canvasSize_ = ISize{std::max(canvasWidth, viewport_.dx), std::max(canvasHeight, viewport_.dy)};
}

void FixedPageModel::UpdateVisibility() {
    for (PageLayoutInfo& pi : pages_) {
        if (!pi.shown) {
            continue;
        }
        IRect visible = pi.pos.Intersect(viewport_);
        double area = (double)pi.pos.dx * pi.pos.dy;
        double seen = (double)visible.dx * visible.dy;
        SetVisibleRatio(pi, (area > 0 && seen > 0) ? (float)(seen / area) : 0.0f);
        pi.pageOnScreen = IRect(pi.pos.x - viewport_.x, pi.pos.y - viewport_.y, pi.pos.dx, pi.pos.dy);
    }
}

int FixedPageModel::FirstVisiblePage() const {
    for (int p = 1; p <= PageCount(); p++) {
        if (VisibleRatio(p) > 0) {
            return p;
        }
    }
    return -1;
}

// The render cache serves the newest request first, so the order here is
// the reverse of the wanted order: neighbours first, then the visible pages
// from the bottom up, so that the top-most visible page is rendered first.
void FixedPageModel::RequestVisibleRenders() {
    int first = FirstVisiblePage();
    if (first < 0) {
        return;
    }
    int last = first;
    for (int p = PageCount(); p > first; p--) {
        if (VisibleRatio(p) > 0) {
            last = p;
            break;
        }
    }
    ControllerHost& h = host();
    for (int p = first; p <= last; p++) {
        h.RequestPageRender(p);
    }
    if (Columns() == 2) {
        if (first > 2) h.RequestPageRender(first - 2);
        if (last + 1 < PageCount()) h.RequestPageRender(last + 2);
    }
    if (first > 1) h.RequestPageRender(first - 1);
    if (last < PageCount()) h.RequestPageRender(last + 1);
    for (int p = last; p >= first; p--) {
        h.RequestPageRender(p);
    }
}

IPoint FixedPageModel::ContentOrigin(int pageNo) {
    DRect r = engine_->TransformRect(ContentBox(pageNo), pageNo, zoomReal_, rotation_);
    if (r.IsEmpty()) {
        return {};
    }
    return {RoundHalfUp(r.x), RoundHalfUp(r.y)};
}

// The pixel height page pageNo has or will have when its row is shown.
int FixedPageModel::PixelHeightOf(int pageNo) {
    if (Info(pageNo).shown) {
        return Info(pageNo).pos.dy;
    }
    return PixelLength(RotatedPageSize(pageNo, false).dy, ZoomForPage(pageNo));
}

IPoint FixedPageModel::PageToScreen(int pageNo, DPoint pt) const {
    if (!IsValidPage(pageNo)) {
        return {};
    }
    DPoint t = engine_->TransformPoint(pt, pageNo, zoomReal_, rotation_);
    const IRect& ps = Info(pageNo).pageOnScreen;
    return {RoundHalfUp(ps.x + 0.499 + t.x), RoundHalfUp(ps.y + 0.499 + t.y)};
}

IRect FixedPageModel::PageToScreen(int pageNo, const DRect& r) const {
    if (!IsValidPage(pageNo)) {
        return {};
    }
    IPoint a = PageToScreen(pageNo, DPoint{r.x, r.y});
    IPoint b = PageToScreen(pageNo, DPoint{r.x + r.dx, r.y + r.dy});
    return IRect::FromXY(a.x, a.y, b.x, b.y);
}

DPoint FixedPageModel::ScreenToPage(IPoint pt, int pageNo) const {
    if (!IsValidPage(pageNo)) {
        pageNo = NearestPage(pt);
    }
    if (!IsValidPage(pageNo)) {
        return {};
    }
    const IRect& ps = Info(pageNo).pageOnScreen;
    DPoint v{pt.x - 0.499 - ps.x, pt.y - 0.499 - ps.y};
    return engine_->TransformPoint(v, pageNo, zoomReal_, rotation_, true);
}

DRect FixedPageModel::ScreenToPage(const IRect& r, int pageNo) const {
    if (!IsValidPage(pageNo)) {
        pageNo = NearestPage(IPoint{r.x, r.y});
    }
    if (!IsValidPage(pageNo)) {
        return {};
    }
    DPoint a = ScreenToPage(IPoint{r.x, r.y}, pageNo);
    DPoint b = ScreenToPage(IPoint{r.x + r.dx, r.y + r.dy}, pageNo);
    return DRect::FromXY(a.x, a.y, b.x, b.y);
}

int FixedPageModel::PageAtPoint(IPoint pt) const {
    if (zoomReal_ <= 0) {
        return -1;
    }
    for (int p = 1; p <= PageCount(); p++) {
        const PageLayoutInfo& pi = Info(p);
        if (pi.shown && pi.pageOnScreen.Contains(pt)) {
            return p;
        }
    }
    return -1;
}

int FixedPageModel::NearestPage(IPoint pt) const {
    if (zoomReal_ <= 0) {
        return startPage_;
    }
    int containing = PageAtPoint(pt);
    if (containing > 0) {
        return containing;
    }
    int best = startPage_;
    long long bestDist = std::numeric_limits<long long>::max();
    for (int p = 1; p <= PageCount(); p++) {
        const PageLayoutInfo& pi = Info(p);
        if (!pi.shown) {
            continue;
        }
        long long dx = pi.pageOnScreen.x + pi.pageOnScreen.dx / 2 - pt.x;
        long long dy = pi.pageOnScreen.y + pi.pageOnScreen.dy / 2 - pt.y;
        long long dist = dx * dx + dy * dy;
        if (dist < bestDist) {
            bestDist = dist;
            best = p;
        }
    }
    return best;
}
