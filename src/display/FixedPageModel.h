// The controller of every document shown as fixed pages: it places the pages
// on a virtual canvas for the seven display modes, turns a zoom setting into
// a real zoom, keeps the viewport (the visible part of the canvas) and the
// navigation history, and converts between page and viewport coordinates.
//
// Threading: the model is created, used and destroyed on the UI thread.
// The render thread may call IsClosing(), IsNearVisible() and engine() at
// any time until the host's ControllerClosing() returns; for that, the
// visibility ratios and the display mode are read and written atomically,
// and the page records are never reallocated after InitLayout().
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/DocController.h"
#include "display/LayoutSettings.h"
#include "display/PageTextStore.h"
#include "display/TextSearcher.h"
#include "display/TextSelector.h"
#include "engines/DocEngine.h"
#include "utils/Geometry.h"

// One per page, indexed by page number - 1.
struct PageLayoutInfo {
    DRect page;     // media box in page units (a default paper size when the engine has none)
    DRect content;  // content box, empty until first needed
    bool shown = false;  // part of the current layout
    IRect pos;           // on the canvas at the current real zoom
    float visibleRatio = 0;  // visible area / full area; see VisibleRatio()
    IRect pageOnScreen;      // pos relative to the viewport
};

// The paper used for pages whose engine reports no size: Letter where the
// locale measures in inches, A4 elsewhere; in units of 1/dpi inch.
DSize DefaultPageSize(float fileDpi);

// "fit content" never magnifies beyond this factor: a page with a few dots
// of content would otherwise be blown up to unreadable, costly sizes.
constexpr float kMaxFitContentZoom = 8.0f;

class Synchronizer;

class FixedPageModel : public DocController {
  public:
    // `host` may be null (no window, e.g. in benchmarks) and otherwise must
    // outlive the model.
    FixedPageModel(std::unique_ptr<DocEngine> engine, EngineKind kind, ControllerHost* host,
                   const LayoutSettings& settings = {});
    ~FixedPageModel() override;
    FixedPageModel(const FixedPageModel&) = delete;
    FixedPageModel& operator=(const FixedPageModel&) = delete;

    // Builds the page records; call once, before anything else. `mode`
    // Automatic takes the engine's preferred layout.
    void InitLayout(DisplayMode mode, int startPage, int viewportDx, int viewportDy,
                    float screenDpi = 96.0f);
    // New settings (after the options dialog); the margins of the current
    // layout change only when presentation mode is left.
    void SetSettings(const LayoutSettings& settings) { settings_ = settings; }
    void SetRightToLeft(bool rtl) { rightToLeft_ = rtl; }

    // DocController
    const std::string& DocumentPath() const override;
    std::string DefaultExtension() const override;
    int PageCount() const override;
    std::string DocumentProperty(::DocumentProperty prop) override;
    int CurrentPage() const override;
    void ShowPage(int pageNo, bool addToHistory) override;
    bool CanMoveInHistory(int delta) const override;
    void MoveInHistory(int delta) override;
    void ChangeDisplayMode(DisplayMode mode, bool keepContinuous = false) override;
    DisplayMode CurrentDisplayMode() const override { return displayMode_.load(); }
    void SetPresentation(bool enable) override;
    void SetZoom(float zoom, std::optional<IPoint> fixPt = std::nullopt) override;
    float ZoomSetting(bool absolute = false) const override;
    float NextZoomStep(float towards) override;
    void ResizeViewport(int dx, int dy) override;
    bool HasOutline() override;
    TocItem* OutlineRoot() override;
    void ScrollToDestination(PageDestination* dest) override;
    std::unique_ptr<PageDestination> FindNamedDestination(const std::string& name) override;
    void SaveStateTo(ControllerState& state) override;
    void RequestThumbnail(int dx, int dy, ThumbnailCallback done) override;
    bool HasPageLabels() const override;
    std::string LabelForPage(int pageNo) const override;
    int PageForLabel(const std::string& label) const override;
    bool IsValidPage(int pageNo) const override;
    bool NextPage() override;
    bool PreviousPage(bool toBottom = false) override;
    bool FirstPage() override;
    bool LastPage() override;
    FixedPageModel* AsFixedPage() override { return this; }

    // Layout. LayoutPages places the shown pages for a zoom setting and a
    // rotation; it keeps the scroll offsets (scaled with the zoom).
    void LayoutPages(float zoom, int rotation);
    void RotateBy(int degrees);
    // scrollY is relative to the page's top in continuous modes, to the
    // canvas otherwise; scrollX -1 keeps or derives the horizontal offset.
    void ShowPageAt(int pageNo, int scrollY, bool addToHistory, int scrollX = -1);
    // The offset form of PreviousPage: scrollY -1 shows the previous page's
    // bottom (in single-row modes).
    bool PreviousPageAt(int scrollY);

    // Scrolling. ScrollXTo stores the offset unclamped; the others clamp.
    void ScrollXTo(int x);
    void ScrollXBy(int dx);
    // changePage: in non-continuous modes, scrolling past the top or bottom
    // of the row turns to the previous or next row.
    void ScrollYBy(int dy, bool changePage);

    // History.
    ViewPosition CapturePosition() const;
    void RestorePosition(const ViewPosition& pos);
    void RecordHistoryPoint();
    // After a reload: take over another model's history, minus the entries
    // whose page no longer exists.
    void CopyHistoryFrom(const FixedPageModel& other);
    const std::vector<ViewPosition>& History() const { return history_; }
    int HistoryIndex() const { return historyIndex_; }

    // Coordinates: page units of page `pageNo` <-> viewport pixels. An
    // invalid page gives (0, 0) / an empty rectangle.
    IPoint PageToScreen(int pageNo, DPoint pt) const;
    IRect PageToScreen(int pageNo, const DRect& r) const;
    // An invalid page number picks the page nearest to the point.
    DPoint ScreenToPage(IPoint pt, int pageNo) const;
    DRect ScreenToPage(const IRect& r, int pageNo) const;
    // The shown page under a viewport point (edges included), or -1.
    int PageAtPoint(IPoint pt) const;
    // The page under the point, else the one whose centre is nearest.
    int NearestPage(IPoint pt) const;
    std::unique_ptr<PageElement> ElementAtPoint(IPoint pt) const;
    // Over a character of text that is already extracted (never extracts).
    bool IsOverText(IPoint pt) const;
    // The characters at least 30% inside `rect` (page units), lines joined
    // by "\r\n"; extracts the page's text when needed.
    std::u16string TextInRect(int pageNo, const DRect& rect);

    // Visibility.
    bool IsPageShown(int pageNo) const;
    bool IsPageVisible(int pageNo) const { return VisibleRatio(pageNo) > 0; }
    // The page or one of its neighbouring rows is visible; render thread too.
    bool IsNearVisible(int pageNo) const;
    bool IsLastPageRowVisible() const;
    float VisibleRatio(int pageNo) const;
    int FirstVisiblePage() const;

    // Zoom.
    float ZoomForPage(int pageNo);
    // The real zoom that `zoom` gives for page pageNo's row in the current
    // viewport (0 when it cannot be worked out).
    float FitZoomForPage(float zoom, int pageNo);
    bool UsesRenderCache(int pageNo) const;
    // Scrolls search or forward-search hits (page units) into view; false
    // when nothing had to move.
    bool RevealRects(const std::vector<int>& pages, const std::vector<IRect>& rects);
    // The zoom and page-1 rectangle a thumbnail of dx x dy is rendered with;
    // false when page 1 has no size.
    bool ThumbnailGeometry(int dx, int dy, float* zoom, DRect* pageRect);

    // Page text: the store (any thread), the canvas's selection (UI thread)
    // and the searcher (the find thread while a search runs).
    PageTextStore& textStore() const { return *textStore_; }
    // For the render thread, whose request may outlive the model.
    std::shared_ptr<PageTextStore> sharedTextStore() const { return textStore_; }
    TextSelector& textSelection() const { return *textSelection_; }
    TextSearcher& textSearcher() const { return *textSearcher_; }
    // Forward and inverse search for TeX documents; null until attached.
    Synchronizer* synchronizer() const { return synchronizer_.get(); }
    void SetSynchronizer(std::unique_ptr<Synchronizer> sync);

    // Read access for the canvas, render cache and frame.
    DocEngine* engine() const { return engine_.get(); }
    // For a render that may outlive the model (see RenderCache::CancelModel).
    std::shared_ptr<DocEngine> sharedEngine() const { return engine_; }
    EngineKind engineKind() const { return engineKind_; }
    const IRect& viewport() const { return viewport_; }
    ISize canvasSize() const { return canvasSize_; }
    // The whole drawing area, scroll bars included.
    ISize totalViewportSize() const { return totalViewportSize_; }
    const PageLayoutInfo* PageInfo(int pageNo) const;
    int rotation() const { return rotation_; }
    float zoomReal() const { return zoomReal_; }
    float dpiFactor() const { return dpiFactor_; }
    bool presentation() const { return presentation_; }
    bool rightToLeft() const { return rightToLeft_; }
    int startPage() const { return startPage_; }
    const WindowMargin& margin() const { return margin_; }
    const PageSpacing& pageSpacing() const { return pageSpacing_; }
    bool IsClosing() const { return closing_.load(); }
    // Asks the window to repaint (the render cache, after a finished tile).
    void RequestRepaint() { host().RequestRepaint(); }

    // Row arithmetic of two-column modes (one column: both are the page).
    int RowStart(int pageNo) const;
    int RowEnd(int pageNo) const;

  private:
    int Columns() const { return ColumnsFor(displayMode_.load()); }
    bool IsBook() const { return IsBookView(displayMode_.load()); }
    bool IsContinuousMode() const { return IsContinuous(displayMode_.load()); }
    PageLayoutInfo& Info(int pageNo) { return pages_[pageNo - 1]; }
    const PageLayoutInfo& Info(int pageNo) const { return pages_[pageNo - 1]; }
    void SetVisibleRatio(PageLayoutInfo& pi, float ratio);
    float LoadVisibleRatio(const PageLayoutInfo& pi) const;
    void ResetVisibleRatios();
    void ShowRowOf(int pageNo);

    // Layout helpers (FixedPageLayout.cpp).
    const DRect& ContentBox(int pageNo);
    DSize RotatedPageSize(int pageNo, bool contentBox);
    DSize RowSizeForFitContent(int pageNo);
    void ComputeZoom(float zoom);
    bool LayoutPass(float zoom, bool& needVScroll, bool& needHScroll, int colWidth[2],
                    int& canvasWidth, int& canvasHeight, int& newX);
    void PlaceHorizontally(const int colWidth[2], int canvasWidth, int offX);
    void UpdateVisibility();
    void RequestVisibleRenders();
    IPoint ContentOrigin(int pageNo);
    int PixelHeightOf(int pageNo);

    // Notification after the viewport moved (FixedPageNav.cpp).
    void ClampViewport();
    void AfterScroll(int pageBefore, bool requestRenders);
    void RestoreMargins();

    ControllerHost& host() const;

    std::shared_ptr<DocEngine> engine_;
    EngineKind engineKind_;
    ControllerHost* host_;
    LayoutSettings settings_;

    std::vector<PageLayoutInfo> pages_;
    std::atomic<DisplayMode> displayMode_{DisplayMode::Automatic};
    int startPage_ = 1;
    ISize canvasSize_;
    IRect viewport_;  // x, y: scroll offset into the canvas; dx, dy: drawing area without scroll bars
    ISize totalViewportSize_;
    WindowMargin margin_;
    PageSpacing pageSpacing_;
    float zoomReal_ = 0;
    float zoomSetting_ = kZoomInvalid;
    int rotation_ = 0;
    float dpiFactor_ = 1.0f;
    bool rightToLeft_ = false;

    bool presentation_ = false;
    DisplayMode savedDisplayMode_ = DisplayMode::Automatic;
    float savedZoomSetting_ = kZoomInvalid;

    // At most kMaxHistory entries; historyIndex_ is where the next point goes.
    std::vector<ViewPosition> history_;
    int historyIndex_ = 0;

    std::atomic<bool> closing_{false};
    std::unique_ptr<TocItem> tocTree_;  // fetched on first use
    bool tocLoaded_ = false;

    // Freed before the engine, synchronizer first, then the searcher (they
    // refer to the store). The user annotations are still to come.
    std::shared_ptr<PageTextStore> textStore_;
    std::unique_ptr<TextSelector> textSelection_;
    std::unique_ptr<TextSearcher> textSearcher_;
    std::unique_ptr<Synchronizer> synchronizer_;
};
