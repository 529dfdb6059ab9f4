// Moving the viewport: showing pages, scrolling, page navigation per mode,
// the back/forward history, zooming around a point and destinations.
#include <algorithm>
#include <cmath>

#include "display/FixedPageModel.h"

namespace {

// The cap on stored history points; RecordHistoryPoint drops the oldest ones beyond it.
constexpr int kMaxHistory = 50;

int RoundHalfUp(double v) {
    // Halves round upward: 2.5 gives 3, -2.5 gives -2, -0.5 gives 0.
    return (int)std::floor(v + 0.5);
}

int Clamp(int v, int lo, int hi) {
    // When hi is below lo the result is lo.
    return std::max(lo, std::min(v, hi));
}

}  // namespace

void FixedPageModel::ClampViewport() {
    // A canvas smaller than the viewport makes the upper bound negative, and the offset becomes 0.
    viewport_.x = Clamp(viewport_.x, 0, canvasSize_.dx - viewport_.dx);
    viewport_.y = Clamp(viewport_.y, 0, canvasSize_.dy - viewport_.dy);
}

void FixedPageModel::AfterScroll(int pageBefore, bool requestRenders) {
    // Visibility is updated first, because CurrentPage() below reads the new ratios.
    UpdateVisibility();
    if (requestRenders) {
        RequestVisibleRenders();
    }
    host().UpdateScrollbars(canvasSize_);
    int current = CurrentPage();
    // The host hears of a page change only when the current page differs from pageBefore; a
    // repaint is requested after every scroll.
    if (current != pageBefore) {
        host().PageChanged(this, current);
    }
    host().RequestRepaint();
}

void FixedPageModel::ShowPage(int pageNo, bool addToHistory) {
    ShowPageAt(pageNo, 0, addToHistory, -1);
}

void FixedPageModel::ShowPageAt(int pageNo, int scrollY, bool addToHistory, int scrollX) {
    if (!IsValidPage(pageNo)) {
        return;
    }
    if (addToHistory) {
        RecordHistoryPoint();
    }
    bool secondInRow = false;
    // Two-column modes work on the row: pageNo becomes the row start, and secondInRow records that
    // the right-hand page was asked for.
    if (Columns() == 2) {
        int start = RowStart(pageNo);
        secondInRow = start == pageNo - 1;
        pageNo = start;
    }
    bool continuous = IsContinuousMode();
    bool fitContent = zoomSetting_ == kZoomFitContent;
    // Single-row modes make this row the shown one and lay it out, and clear the ratios so the old
    // row counts as invisible.
    if (!continuous) {
        startPage_ = pageNo;
        ShowRowOf(pageNo);
        ResetVisibleRatios();
        LayoutPages(zoomSetting_, rotation_);
    } else if (fitContent) {
        // Make pageNo current for the zoom computation.
        ResetVisibleRatios();
        SetVisibleRatio(Info(pageNo), 1.0f);
        LayoutPages(zoomSetting_, rotation_);
    }

    // Read after any relayout above, so it reflects the new geometry.
    const IRect& pos = Info(pageNo).pos;
    if (fitContent) {
        IPoint origin = ContentOrigin(pageNo);
        scrollY = origin.y;
        if (Columns() == 2) {
            // In two columns the higher of the two content tops is used, so neither page's content
            // starts above the view.
            scrollY = std::min(scrollY, ContentOrigin(RowEnd(pageNo)).y);
        }
        viewport_.x = pos.x - margin_.left + origin.x;
        if (origin.x != -1 && secondInRow) {
            viewport_.x += pos.dx;
        }
    } else if (scrollX != -1) {
        // An explicit scrollX is relative to the row's left page; for the right-hand page, the
        // left page's width is added.
        viewport_.x = scrollX + (secondInRow ? pos.dx : 0);
    } else if (IsBook() && pageNo == 1) {
        viewport_.x = pos.x - margin_.left;
    } else if (viewport_.x >= pos.x + pos.dx) {
        viewport_.x = pos.x;  // the view was right of the page
    }
    viewport_.y = continuous ? pos.y - margin_.top + scrollY : scrollY;
    // Clamping may cut the requested offsets short, for instance near the end of the canvas.
    ClampViewport();

    UpdateVisibility();
    RequestVisibleRenders();
    host().UpdateScrollbars(canvasSize_);
    // Unlike AfterScroll, this notifies the host every time, with the row start, even when the
    // page did not change.
    host().PageChanged(this, pageNo);
    host().RequestRepaint();
}

void FixedPageModel::ScrollXTo(int x) {
    int before = CurrentPage();
    // x is stored as given, without clamping, and no renders are requested.
    viewport_.x = x;
    AfterScroll(before, false);
}

void FixedPageModel::ScrollXBy(int dx) {
    int x = Clamp(viewport_.x + dx, 0, canvasSize_.dx - viewport_.dx);
    if (x == viewport_.x) {
        return;
    }
    int before = CurrentPage();
    viewport_.x = x;
    AfterScroll(before, false);
}

void FixedPageModel::ScrollYBy(int dy, bool changePage) {
    if (dy == 0 || pages_.empty()) {
        return;
    }
    if (changePage && !IsContinuousMode()) {
        // Rows turn only at the very top when scrolling up, or with the row's bottom in view when
        // scrolling down; otherwise the row just scrolls.
        if (dy < 0 && viewport_.y == 0 && startPage_ > 1) {
            // Up from the top of a row: the previous row, at its bottom.
            PreviousPageAt(std::max(0, PixelHeightOf(startPage_ - 1) - viewport_.dy));
            return;
        }
        if (dy > 0 && startPage_ < PageCount() && viewport_.y + viewport_.dy >= canvasSize_.dy) {
            NextPage();
            return;
        }
    }
    int y = Clamp(viewport_.y + dy, 0, canvasSize_.dy - viewport_.dy);
    // A scroll that clamps back to the current offset sends no notifications.
    if (y == viewport_.y) {
        return;
    }
    int before = CurrentPage();
    viewport_.y = y;
    AfterScroll(before, true);
}

bool FixedPageModel::NextPage() {
    int current = CurrentPage();
    if (!IsValidPage(current)) {
        return false;
    }
    int columns = Columns();
    // A row partly scrolled into view is aligned first.
    if (IsValidPage(current - columns) && VisibleRatio(current - columns) > 0 &&
        VisibleRatio(current) < 1.0f) {
        ShowPage(current, false);
        return true;
    }
    // Next row start: in facing, 3 gives 5; in book view, 2 gives 5 and then 4 (row 4-5); a single
    // column just adds 1, because (n - 1) % 1 is 0.
    int n = current + columns + (IsBook() ? 1 : 0);
    n -= (n - 1) % columns;
    if (IsBook() && n > 1) {
        n -= 1;
    }
    if (n > PageCount()) {
        return false;
    }
    ShowPage(n, false);
    return true;
}

bool FixedPageModel::PreviousPage(bool toBottom) {
    // Only rows shown one at a time have a bottom to land on; in continuous
    // modes the bottom of the previous page is simply above the view.
    return PreviousPageAt(toBottom && !IsContinuousMode() ? -1 : 0);
}

bool FixedPageModel::PreviousPageAt(int scrollY) {
    int current = CurrentPage();
    if (!IsValidPage(current)) {
        return false;
    }
    bool fitContent = zoomSetting_ == kZoomFitContent;
    int top = 0;
    // With fit content, scrollY 0 or -1 measures from the first visible page's content top instead
    // of its page top.
    if ((scrollY == 0 || scrollY == -1) && fitContent && IsValidPage(FirstVisiblePage())) {
        current = FirstVisiblePage();
        top = ContentOrigin(current).y;
    }
    // How far the page's top lies above the viewport's top: 120 when the page starts 120 pixels
    // above it.
    int scrolledInto = -Info(current).pageOnScreen.y;
    if (!(fitContent && scrolledInto <= top)) {
        // In continuous modes, a page scrolled past by more than scrollY is first shown at that
        // offset instead of moving on; with fit content this is skipped once the view is at or
        // above the content top.
        if (std::max(scrolledInto, 0) > scrollY && IsContinuousMode()) {
            ShowPageAt(current, scrollY, false, -1);
            return true;
        }
    }
    int columns = Columns();
    // Previous row start: in facing, 3 gives 1; in book view, 4 gives 3 and then 2, and 2 gives 1
    // (the cover).
    int n = current - columns + (IsBook() ? 1 : 0);
    n -= (n - 1) % columns;
    if (IsBook() && n > 1) {
        n -= 1;
    }
    if (n < 1 || current == 1) {
        return false;
    }
    if (scrollY == -1) {
        scrollY = PixelHeightOf(n);  // clamped to the row's bottom
    }
    ShowPageAt(n, scrollY, false, -1);
    return true;
}

bool FixedPageModel::FirstPage() {
    if (pages_.empty()) {
        return false;
    }
    // Already at the start: false, and no history point is recorded.
    bool atTop = IsContinuousMode() ? viewport_.y == 0 : startPage_ == 1;
    if (atTop) {
        return false;
    }
    ShowPageAt(1, 0, true, -1);
    return true;
}

bool FixedPageModel::LastPage() {
    if (pages_.empty()) {
        return false;
    }
    int columns = Columns();
    // Last row start: book view with 5 pages gives 6, then 5, then 4 (row 4-5); facing with 4
    // pages gives 3.
    int n = PageCount() + (IsBook() ? 1 : 0);
    n -= (n - 1) % columns;
    if (IsBook() && n > 1) {
        n -= 1;
    }
    if (CurrentPage() == n) {
        return false;
    }
    ShowPageAt(n, 0, true, -1);
    return true;
}

bool FixedPageModel::IsLastPageRowVisible() const {
    // One-column modes always answer false.
    if (Columns() == 1 || pages_.empty()) {
        return false;
    }
    int last = PageCount();
    if (CurrentPage() == last) {
        return true;
    }
    // Otherwise the last page must be wholly visible and alone in its row, which holds when
    // RowStart(last) is last.
    return VisibleRatio(last) >= 1.0f && RowStart(last) >= last;
}

bool FixedPageModel::IsNearVisible(int pageNo) const {
    if (!IsValidPage(pageNo)) {
        return false;
    }
    int columns = Columns();
    // Scans the previous, own and next rows: with two columns and row start 5, pages 3 to 8, cut
    // to the valid range. It reads only the atomic mode, the ratios and the fixed page records, so
    // the render thread may call it.
    int r = RowStart(pageNo);
    int first = std::max(r - columns, 1), last = std::min(r + 2 * columns - 1, PageCount());
    for (int p = first; p <= last; p++) {
        if (VisibleRatio(p) > 0) {
            return true;
        }
    }
    return false;
}

ViewPosition FixedPageModel::CapturePosition() const {
    ViewPosition pos;
    int page = FirstVisiblePage();
    if (!IsValidPage(page)) {
        page = CurrentPage();
    }
    pos.page = page;
    if (!IsValidPage(page)) {
        return pos;
    }
    const IRect& ps = Info(page).pageOnScreen;
    // With the page's top-left corner strictly inside the view, only the page is recorded, with no
    // offsets.
    if (ps.x > 0 && ps.y > 0) {
        return pos;  // the page's top-left corner is in view
    }
    // Otherwise the top-left of the page's visible part is mapped to page units, and only an axis
    // on which the page is cut off (ps.x or ps.y below 1) gets a coordinate.
    IRect r = ps.Intersect(IRect(0, 0, viewport_.dx, viewport_.dy));
    pos.page = NearestPage(IPoint{r.x, r.y});
    DPoint p = ScreenToPage(IPoint{r.x, r.y}, pos.page);
    if (ps.x < 1) pos.x = p.x;
    if (ps.y < 1) pos.y = p.y;
    return pos;
}

void FixedPageModel::RestorePosition(const ViewPosition& pos) {
    if (!IsValidPage(pos.page)) {
        return;
    }
    // This first show places the page, so PageToScreen below sees the new layout; a negative
    // coordinate means that axis was not recorded.
    ShowPageAt(pos.page, 0, false, -1);
    if (pos.x < 0 && pos.y < 0) {
        return;
    }
    IPoint s = PageToScreen(pos.page, DPoint{std::max(pos.x, 0.0), std::max(pos.y, 0.0)});
    // s.x is in viewport pixels; adding viewport_.x gives the canvas offset that ShowPageAt
    // expects, while an unrecorded x stays -1.
    int scrollX = pos.x < 0 ? -1 : s.x + viewport_.x;
    int scrollY = pos.y < 0 ? 0 : s.y;
    ShowPageAt(pos.page, scrollY, false, scrollX);
}

void FixedPageModel::RecordHistoryPoint() {
    ViewPosition p = CapturePosition();
    // Entries at or past historyIndex_, the forward history, are dropped before recording.
    history_.resize(std::min((size_t)historyIndex_, history_.size()));
    if (historyIndex_ > 0 && history_[historyIndex_ - 1] == p) {
        return;
    }
    // At the cap of 50 the oldest entries are dropped to leave 49, so after the push there are 50
    // again.
    if (historyIndex_ >= kMaxHistory) {
        int drop = historyIndex_ - (kMaxHistory - 1);
        history_.erase(history_.begin(), history_.begin() + drop);
        historyIndex_ = kMaxHistory - 1;
    }
    history_.push_back(p);
    historyIndex_++;
}

bool FixedPageModel::CanMoveInHistory(int delta) const {
    if (delta < 0) {
        // Going back n steps needs n entries before the index; going forward needs an entry at
        // index + delta.
        return historyIndex_ >= -delta;
    }
    return historyIndex_ + delta < (int)history_.size();
}

void FixedPageModel::MoveInHistory(int delta) {
    if (!CanMoveInHistory(delta)) {
        return;
    }
    // Remember where we leave from, so that going the other way returns here.
    ViewPosition here = CapturePosition();
    // History [A, B] at index 2: going back stores the current view C as [A, B, C] and restores B;
    // going forward then overwrites B with the view left and restores C.
    if (historyIndex_ == (int)history_.size()) {
        history_.push_back(here);
    } else {
        history_[historyIndex_] = here;
    }
    historyIndex_ += delta;
    RestorePosition(history_[historyIndex_]);
}

void FixedPageModel::CopyHistoryFrom(const FixedPageModel& other) {
    history_ = other.history_;
    historyIndex_ = other.historyIndex_;
    // Walking backwards keeps the positions of entries not yet checked valid while erasing; each
    // erased entry before the index moves the index down by one.
    for (int i = (int)history_.size() - 1; i >= 0; i--) {
        if (IsValidPage(history_[i].page)) {
            continue;
        }
        history_.erase(history_.begin() + i);
        if (i < historyIndex_) {
            historyIndex_--;
        }
    }
    historyIndex_ = std::min(historyIndex_, (int)history_.size());
}

void FixedPageModel::SetZoom(float zoom, std::optional<IPoint> fixPt) {
    // Only positive percentages are clamped to kZoomMin..kZoomMax; other values reach IsValidZoom
    // unchanged.
    if (zoom > 0) {
        zoom = std::clamp(zoom, kZoomMin, kZoomMax);
    }
    if (!IsValidZoom(zoom) || pages_.empty()) {
        return;
    }
    // Fit page and fit content are worked out again (the window may have
    // changed); the same percentage is a no-op.
    bool refits = zoom == kZoomFitPage || zoom == kZoomFitContent;
    // Repeating the current setting is a no-op for a percentage, and for a fit setting when a
    // fixed point is given; a fit setting alone refits.
    if (zoom == zoomSetting_ && (fixPt || !refits)) {
        return;
    }
    ViewPosition pos = CapturePosition();
    int fixPage = -1;
    DPoint fixPagePt;
    if (fixPt) {
        // The page point under fixPt is remembered so it can be brought back under the same screen
        // point; a point over no page drops fixPt.
        fixPage = PageAtPoint(*fixPt);
        if (IsValidPage(fixPage)) {
            fixPagePt = ScreenToPage(*fixPt, fixPage);
        } else {
            fixPt.reset();
        }
    }
    if (refits) {
        // A refit starts at the current page with both offsets unrecorded, because the old offsets
        // belong to another fit.
        pos = ViewPosition{CurrentPage(), -1, -1};
    }
    LayoutPages(zoom, rotation_);
    RestorePosition(pos);
    if (fixPt) {
        // The remembered point is mapped again after the layout, and the view scrolls by the
        // difference so it stays under fixPt.
        IPoint s = PageToScreen(fixPage, fixPagePt);
        if (s.x != fixPt->x) ScrollXBy(s.x - fixPt->x);
        if (s.y != fixPt->y) ScrollYBy(s.y - fixPt->y, false);
    }
}

float FixedPageModel::NextZoomStep(float towards) {
    // Steps work on the absolute percentage, so fit settings step from their real value.
    float cur = ZoomSetting(true);
    if (towards == cur) {
        return towards;
    }
    bool up = towards > cur;
    if (settings_.zoomIncrement > 0) {
        // A fixed increment multiplies or divides: 25 gives 1.25, so 100 steps up to 125 or down
        // to 80, never past towards.
        float factor = 1 + settings_.zoomIncrement / 100;
        return up ? std::min(cur * factor, towards) : std::max(cur / factor, towards);
    }
    float fitPage = 0, fitWidth = 0;
    bool any = false;
    // The smallest fit-page and fit-width zooms among the shown pages are found, then converted to
    // percentages like cur.
    for (int p = 1; p <= PageCount(); p++) {
        if (!Info(p).shown) continue;
        float zp = FitZoomForPage(kZoomFitPage, p), zw = FitZoomForPage(kZoomFitWidth, p);
        fitPage = any ? std::min(fitPage, zp) : zp;
        fitWidth = any ? std::min(fitWidth, zw) : zw;
        any = true;
    }
    fitPage = fitPage * 100 / dpiFactor_;
    fitWidth = fitWidth * 100 / dpiFactor_;
    const std::vector<float>& levels = settings_.zoomLevels;
    if (up) {
        float next = towards;
        // Going up, the first level more than 0.01 above cur is taken, or towards if there is
        // none; a fit zoom lying strictly between them is offered first, fit page before fit
        // width.
        auto it = std::find_if(levels.begin(), levels.end(), [&](float z) { return z > cur + 0.01f; });
        if (it != levels.end()) next = *it;
        if (cur + 0.01f < fitPage && fitPage < next - 0.01f) return kZoomFitPage;
        if (cur + 0.01f < fitWidth && fitWidth < next - 0.01f) return kZoomFitWidth;
        return next;
    }
    float next = towards;
    auto it = std::find_if(levels.rbegin(), levels.rend(), [&](float z) { return z < cur - 0.01f; });
    if (it != levels.rend()) next = *it;
    // Going down, fit width is checked first and skipped when it equals fit page, so one zoom is
    // not offered under two names.
    if (next + 0.01f < fitWidth && fitWidth < cur - 0.01f && fitWidth != fitPage) return kZoomFitWidth;
    if (next + 0.01f < fitPage && fitPage < cur - 0.01f) return kZoomFitPage;
    return next;
}

void FixedPageModel::ScrollToDestination(PageDestination* dest) {
    if (!dest || !IsValidPage(dest->GetDestPageNo())) {
        return;
    }
    int page = dest->GetDestPageNo();
    DRect r = dest->GetDestRect();
    auto unset = [](double v) { return v == kDestUnset; };
    int scrollX = -1, scrollY = 0;
    // A rectangle with zero width or height is a point.
    if (r.dx == 0 || r.dy == 0) {
        // A point: scroll to its x and/or y.
        DPoint t = engine_->TransformPoint(DPoint{r.x, r.y}, page, zoomReal_, rotation_);
        // An unset y reuses the current page's present vertical offset; an unset x leaves scrollX
        // at -1.
        scrollY = unset(r.y) ? margin_.top - Info(CurrentPage()).pageOnScreen.y : RoundHalfUp(t.y);
        scrollX = unset(r.x) ? -1 : RoundHalfUp(t.x);
    } else if (unset(r.dx) || unset(r.dy)) {
        // With an unset size, only a known y is used, and x stays -1.
        if (!unset(r.y)) {
            DPoint t = engine_->TransformPoint(DPoint{r.x, r.y}, page, zoomReal_, rotation_);
            scrollY = RoundHalfUp(t.y);
        }
    } else {
        DRect t = engine_->TransformRect(r, page, zoomReal_, rotation_);
        scrollX = RoundHalfUp(t.x);
        scrollY = RoundHalfUp(t.y);
    }
    // A negative offset becomes 0, and the jump is recorded in the history.
    ShowPageAt(page, std::max(scrollY, 0), true, scrollX);
}

bool FixedPageModel::RevealRects(const std::vector<int>& pages, const std::vector<IRect>& rects) {
    // Only pairs present in both lists count; empty input moves nothing.
    size_t count = std::min(pages.size(), rects.size());
    if (count == 0) {
        return false;
    }
    IRect e;
    for (size_t i = 0; i < count; i++) {
        e = e.Union(PageToScreen(pages[i], DRect(rects[i])));
    }
    int vdx = viewport_.dx, vdy = viewport_.dy;
    // The union of all hits, in viewport pixels, already lies inside the view, so nothing scrolls.
    if (e.x >= 0 && e.y >= 0 && e.Right() <= vdx && e.Bottom() <= vdy) {
        return false;
    }
    IRect ps = IsValidPage(pages[0]) ? Info(pages[0]).pageOnScreen : IRect();
    // Bring the hits into the middle fifth band vertically; horizontally
    // just into view, without leaving the page.
    int dy = 0;
    // With vdy 1000 the band is 400..600: hits starting at 100 scroll by -300; hits at 800 of
    // height 100 scroll by min(450, 300) = 300.
    if (e.y < 2 * vdy / 5) {
        dy = e.y - 2 * vdy / 5;
    } else if (e.y + e.dy > 3 * vdy / 5) {
        dy = std::min(e.dy / 2 + e.y - 2 * vdy / 5, e.y + e.dy - 3 * vdy / 5);
    }
    int dx = 0;
    if (e.x < 0) {
        // Horizontally the hits are centred, but the scroll stops at the left or right edge of the
        // first hit's page.
        dx = std::max(e.dx / 2 - vdx / 2 + e.x, ps.x);
    } else if (e.x + e.dx >= vdx) {
        dx = std::min(ps.x + ps.dx - vdx, e.dx / 2 - vdx / 2 + e.x);
    }
    if (dx != 0) ScrollXBy(dx);
    if (dy != 0) ScrollYBy(dy, false);
    return dx != 0 || dy != 0;
}

std::unique_ptr<PageElement> FixedPageModel::ElementAtPoint(IPoint pt) const {
    int page = PageAtPoint(pt);
    // A point outside the viewport gives no element, even when it lies over a page.
    if (!IsValidPage(page) || pt.x < 0 || pt.y < 0 || pt.x > viewport_.dx || pt.y > viewport_.dy) {
        return nullptr;
    }
    return engine_->GetElementAtPos(page, ScreenToPage(pt, page));
}

bool FixedPageModel::IsOverText(IPoint pt) const {
    int page = PageAtPoint(pt);
    if (!IsValidPage(page) || pt.x < 0 || pt.y < 0 || pt.x > viewport_.dx || pt.y > viewport_.dy) {
        return false;
    }
    // Only text already extracted is checked; a page without it answers false.
    if (!textStore_->HasText(page)) {
        return false;
    }
    DPoint pp = ScreenToPage(pt, page);
    return textSelection_->IsOverGlyph(page, pp.x, pp.y);
}

std::u16string FixedPageModel::TextInRect(int pageNo, const DRect& rect) {
    // The global TextInRect is named with ::, so the call does not resolve to this member.
    return ::TextInRect(*textStore_, pageNo, rect);
}
