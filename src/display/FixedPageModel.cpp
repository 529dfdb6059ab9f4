// Creation, the engine-backed parts of the controller interface, display
// mode, zoom and rotation, presentation and saving the view state.
#include "display/FixedPageModel.h"

#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Synchronizer.h"
#include "utils/StrUtil.h"

namespace {

// Returns true unless glibc reports US customary units; a null answer, and platforms without the
// measurement category, count as metric.
bool LocaleIsMetric() {
#ifdef _NL_MEASUREMENT_MEASUREMENT
    // glibc: 1 is metric, 2 is US customary.
    const char* m = nl_langinfo(_NL_MEASUREMENT_MEASUREMENT);
    return !m || m[0] != 2;
#else
    return true;
#endif
}

// Automatic display mode from the engine's PreferredLayout flags.
DisplayMode ModeFromPreferredLayout(int layout) {
    // The right-to-left bit is masked off because InitLayout reads it separately; any other
    // combination of flags falls back to Automatic.
    switch (layout & ~Layout::RightToLeft) {
        case 0: return DisplayMode::Continuous;
        case Layout::Facing: return DisplayMode::ContinuousFacing;
        case Layout::BookView: return DisplayMode::ContinuousBookView;
        case Layout::NonContinuous: return DisplayMode::SinglePage;
        case Layout::NonContinuous | Layout::Facing: return DisplayMode::Facing;
        case Layout::NonContinuous | Layout::BookView: return DisplayMode::BookView;
    }
    return DisplayMode::Automatic;
}

}  // namespace

// The A4 factors are 210 x 297 mm in inches; at 96 dpi Letter gives 816 x 1056 units.
DSize DefaultPageSize(float fileDpi) {
    if (LocaleIsMetric()) {
        return {8.26771653543307 * fileDpi, 11.69291338582677 * fileDpi};
    }
    return {8.5 * fileDpi, 11.0 * fileDpi};
}

FixedPageModel::FixedPageModel(std::unique_ptr<DocEngine> engine, EngineKind kind,
                               ControllerHost* host, const LayoutSettings& settings)
    : engine_(std::move(engine)), engineKind_(kind), host_(host), settings_(settings) {
    // Margins and spacing depend on whether the engine is an image collection, so they can only be
    // read once the engine is held.
    RestoreMargins();
    pageSpacing_ = engine_->IsImageCollection() ? settings_.comicPageSpacing : settings_.pageSpacing;
    // The store is sized by the engine's page count and shared by the selector and searcher, which
    // hold pointers to it.
    textStore_ = std::make_shared<PageTextStore>(engine_.get(), engine_->PageCount());
    textSelection_ = std::make_unique<TextSelector>(engine_.get(), textStore_.get());
    textSearcher_ = std::make_unique<TextSearcher>(engine_.get(), textStore_.get());
}

FixedPageModel::~FixedPageModel() {
    // Set first, so the render thread, polling IsClosing(), stops working on this model before the
    // host is told and anything is freed.
    closing_.store(true);
    // The render cache lets go of this model before anything is freed.
    host().ControllerClosing(this);
    synchronizer_.reset();
    textSearcher_.reset();
    textSelection_.reset();
    textStore_.reset();
    tocTree_.reset();
    engine_.reset();
    pages_.clear();
    history_.clear();
}

void FixedPageModel::SetSynchronizer(std::unique_ptr<Synchronizer> sync) {
    synchronizer_ = std::move(sync);
}

ControllerHost& FixedPageModel::host() const {
    // Stands in for a missing host so that the model can run without a window.
    static NullControllerHost nullHost;
    return host_ ? *host_ : nullHost;
}

void FixedPageModel::RestoreMargins() {
    margin_ = engine_->IsImageCollection() ? settings_.comicWindowMargin : settings_.windowMargin;
}

void FixedPageModel::InitLayout(DisplayMode mode, int startPage, int viewportDx, int viewportDy,
                                float screenDpi) {
    totalViewportSize_ = ISize{viewportDx, viewportDy};
    float fileDpi = engine_->GetFileDPI();
    // Maps file units to screen pixels: a 72 dpi file on a 144 dpi screen gives 2.0; a file
    // reporting no DPI keeps 1.0.
    dpiFactor_ = fileDpi > 0 ? screenDpi / fileDpi : 1.0f;
    int count = std::max(engine_->PageCount(), 0);
    // An out-of-range start page leaves startPage_ unchanged (1 on a fresh model).
    if (1 <= startPage && startPage <= count) {
        startPage_ = startPage;
    }
    int preferred = engine_->PreferredLayout();
    if (mode == DisplayMode::Automatic) {
        mode = ModeFromPreferredLayout(preferred);
    }
    displayMode_.store(mode);
    // savedDisplayMode_ starts as the resolved mode, so SetPresentation(false) has a mode to
    // restore even before presentation was entered.
    savedDisplayMode_ = mode;
    rightToLeft_ = (preferred & Layout::RightToLeft) != 0;

    // Every record starts from defaults, so no page is shown and every ratio is 0 until the code
    // below runs.
    pages_.assign(count, PageLayoutInfo{});
    // A file without a DPI is treated as 96 dpi for the fallback paper only; dpiFactor_ above
    // stays 1.
    DSize fallback = DefaultPageSize(fileDpi > 0 ? fileDpi : 96.0f);
    for (int p = 1; p <= count; p++) {
        DRect box = engine_->PageMediabox(p);
        if (!(box.dx > 0 && box.dy > 0)) {  // also NaN
            box = DRect(0, 0, fallback.dx, fallback.dy);
        }
        Info(p).page = box;
    }
    // No layout happens here, so the pos fields stay empty until LayoutPages runs.
    if (IsContinuousMode()) {
        for (PageLayoutInfo& pi : pages_) pi.shown = true;
    } else if (count > 0) {
        ShowRowOf(startPage_);
    }
}

// Non-continuous modes show exactly the row of pageNo.
void FixedPageModel::ShowRowOf(int pageNo) {
    // Every page outside [first, last] is hidden, so exactly one row stays in the layout.
    int first = RowStart(pageNo), last = RowEnd(pageNo);
    for (int p = 1; p <= PageCount(); p++) {
        Info(p).shown = first <= p && p <= last;
    }
}

void FixedPageModel::SetVisibleRatio(PageLayoutInfo& pi, float ratio) {
    // atomic_ref is used because the render thread reads the ratio through IsNearVisible() while
    // the UI thread writes it; each ratio is used on its own, hence relaxed order.
    std::atomic_ref<float>(pi.visibleRatio).store(ratio, std::memory_order_relaxed);
}

float FixedPageModel::LoadVisibleRatio(const PageLayoutInfo& pi) const {
    // The const_cast only lets atomic_ref bind to the field; the value is only loaded.
    return std::atomic_ref<float>(const_cast<float&>(pi.visibleRatio)).load(std::memory_order_relaxed);
}

void FixedPageModel::ResetVisibleRatios() {
    for (PageLayoutInfo& pi : pages_) SetVisibleRatio(pi, 0);
}

float FixedPageModel::VisibleRatio(int pageNo) const {
    // Invalid numbers, including any number on a model without pages, give 0 instead of indexing
    // out of range.
    return IsValidPage(pageNo) ? LoadVisibleRatio(Info(pageNo)) : 0.0f;
}

const PageLayoutInfo* FixedPageModel::PageInfo(int pageNo) const {
    return IsValidPage(pageNo) ? &Info(pageNo) : nullptr;
}

bool FixedPageModel::IsPageShown(int pageNo) const {
    return IsValidPage(pageNo) && Info(pageNo).shown;
}

bool FixedPageModel::IsValidPage(int pageNo) const {
    return 1 <= pageNo && pageNo <= PageCount();
}

int FixedPageModel::PageCount() const {
    return (int)pages_.size();
}

const std::string& FixedPageModel::DocumentPath() const {
    return engine_->FileName();
}

std::string FixedPageModel::DefaultExtension() const {
    const char* ext = engine_->GetDefaultFileExt();
    // A null extension becomes an empty string, since building a std::string from a null pointer
    // is undefined.
    return ext ? ext : "";
}

std::string FixedPageModel::DocumentProperty(::DocumentProperty prop) {
    return engine_->GetProperty(prop);
}

bool FixedPageModel::HasOutline() {
    return engine_->HasTocTree();
}

TocItem* FixedPageModel::OutlineRoot() {
    // The outline is fetched at most once; tocLoaded_ keeps a null tree from being asked for
    // again.
    if (!tocLoaded_) {
        tocLoaded_ = true;
        tocTree_ = engine_->HasTocTree() ? engine_->GetTocTree() : nullptr;
    }
    return tocTree_.get();
}

std::unique_ptr<PageDestination> FixedPageModel::FindNamedDestination(const std::string& name) {
    return engine_->GetNamedDest(name);
}

bool FixedPageModel::HasPageLabels() const {
    return engine_->HasPageLabels();
}

std::string FixedPageModel::LabelForPage(int pageNo) const {
    return engine_->GetPageLabel(pageNo);
}

int FixedPageModel::PageForLabel(const std::string& label) const {
    return engine_->GetPageByLabel(label);
}

int FixedPageModel::CurrentPage() const {
    if (pages_.empty()) {
        return -1;
    }
    if (!IsContinuousMode()) {
        // In single-row modes the current page is startPage_, which ShowPageAt sets to the row
        // start.
        return startPage_;
    }
    // Continuous modes pick the page with the largest visible ratio; on a tie the lower page wins,
    // since only a strictly larger ratio replaces it.
    int best = 0;
    float bestRatio = 0;
    for (int p = 1; p <= PageCount(); p++) {
        float r = VisibleRatio(p);
        if (r > bestRatio) {
            bestRatio = r;
            best = p;
        }
    }
    if (best > 0) {
        return best;
    }
    // Nothing visible: the view is either below the last page or above the first.
    const IRect& first = Info(1).pos;
    // pos is in canvas coordinates, like viewport_.y, so the two compare directly.
    return first.y + first.dy < viewport_.y ? PageCount() : 1;
}

void FixedPageModel::ChangeDisplayMode(DisplayMode mode, bool keepContinuous) {
    DisplayMode current = displayMode_.load();
    // While the view is continuous, a request for a single-row mode becomes its continuous
    // counterpart.
    if (keepContinuous && IsContinuous(current)) {
        switch (mode) {
            case DisplayMode::SinglePage: mode = DisplayMode::Continuous; break;
            case DisplayMode::Facing: mode = DisplayMode::ContinuousFacing; break;
            case DisplayMode::BookView: mode = DisplayMode::ContinuousBookView; break;
            default: break;
        }
    }
    // No pages, or the same mode after mapping: nothing is done, not even a notification.
    if (mode == current || pages_.empty()) {
        return;
    }
    // Read before the mode changes, because CurrentPage() answers by the mode in effect.
    int page = CurrentPage();
    // Book view rows are 2,3; facing rows are 3,4: stay with the right page.
    bool toFacing = mode == DisplayMode::Facing || mode == DisplayMode::ContinuousFacing;
    if (toFacing && IsBookView(current) && page < PageCount()) {
        page++;
    }
    displayMode_.store(mode);
    // Only continuous targets need every page shown, ratios cleared and a layout here; for
    // single-row targets ShowPageAt shows the row and lays it out itself.
    if (IsContinuous(mode)) {
        for (PageLayoutInfo& pi : pages_) {
            pi.shown = true;
            SetVisibleRatio(pi, 0);
        }
        LayoutPages(zoomSetting_, rotation_);
    }
    ShowPageAt(page, 0, false, -1);
}

void FixedPageModel::SetPresentation(bool enable) {
    presentation_ = enable;
    if (enable) {
        // These are what SetPresentation(false) returns to and what SaveStateTo writes while
        // presenting.
        savedDisplayMode_ = displayMode_.load();
        savedZoomSetting_ = zoomSetting_;
        // Margins are zeroed before the mode change so the layout it triggers already fills the
        // screen.
        margin_ = WindowMargin{0, 0, 0, 0};
        ChangeDisplayMode(DisplayMode::SinglePage, false);
        SetZoom(kZoomFitPage);
        return;
    }
    // RestoreMargins rereads the settings, so margin changes made while presenting take effect
    // now.
    RestoreMargins();
    ChangeDisplayMode(savedDisplayMode_, false);
    // An invalid saved zoom, as when presentation was never entered, falls back to the current
    // zoom.
    if (!IsValidZoom(savedZoomSetting_)) {
        savedZoomSetting_ = zoomSetting_;
    }
    SetZoom(savedZoomSetting_);
}

float FixedPageModel::ZoomSetting(bool absolute) const {
    if (absolute) {
        // The real zoom as a percentage at file DPI: zoomReal_ 2.0 with dpiFactor_ 2.0 gives 100.
        return zoomReal_ * 100 / dpiFactor_;
    }
    return zoomSetting_;
}

float FixedPageModel::ZoomForPage(int pageNo) {
    DisplayMode mode = displayMode_.load();
    // Continuous modes lay out every page at one real zoom.
    if (IsContinuous(mode)) {
        return zoomReal_;
    }
    if (zoomSetting_ == kZoomFitContent) {
        // Shown pages are laid out at the capped, steadied zoom; renders must
        // match it, or a page with little content renders at a zoom it is
        // never shown at and never gets an exact bitmap.
        if (IsValidPage(pageNo) && Info(pageNo).shown) {
            return zoomReal_;
        }
        // A page not shown is rendered at its own fit zoom under the same cap.
        return std::min(FitZoomForPage(zoomSetting_, pageNo), kMaxFitContentZoom);
    }
    if (mode == DisplayMode::SinglePage) {
        return FitZoomForPage(zoomSetting_, pageNo);
    }
    // Rows of two, with a cover row only in book view.
    int r = pageNo + (mode == DisplayMode::BookView ? 1 : 0);
    r -= (r - 1) % 2;
    if (mode == DisplayMode::BookView && r > 1) {
        r -= 1;
    }
    // A last row holding one page, and the book cover, fit alone; other rows take the smaller fit
    // of their two pages so that both fit.
    if (r == PageCount() || (r == 1 && mode == DisplayMode::BookView)) {
        return FitZoomForPage(zoomSetting_, r);
    }
    return std::min(FitZoomForPage(zoomSetting_, r), FitZoomForPage(zoomSetting_, r + 1));
}

void FixedPageModel::RotateBy(int degrees) {
    // Degrees are brought into 0..359, so -90 becomes 270; 0 and steps that are not right angles
    // do nothing.
    int d = degrees % 360;
    if (d < 0) {
        d += 360;
    }
    if (d == 0 || d % 90 != 0 || pages_.empty()) {
        return;
    }
    // The current page is read before the relayout and shown again after it, so the view stays on
    // it.
    int page = CurrentPage();
    LayoutPages(zoomSetting_, NormalizeRotation(rotation_ + d));
    ShowPageAt(page, 0, false, -1);
}

void FixedPageModel::ResizeViewport(int dx, int dy) {
    std::optional<ViewPosition> pos;
    // A position is captured only once a layout exists (zoomReal_ set); before that there is
    // nothing to keep.
    if (IsValidPage(startPage_) && zoomReal_ != 0) {
        pos = CapturePosition();
    }
    totalViewportSize_ = ISize{dx, dy};
    LayoutPages(zoomSetting_, rotation_);
    if (!pos) {
        // Without a captured position the viewport is only clamped and the host notified, without
        // moving to a page.
        ClampViewport();
        UpdateVisibility();
        RequestVisibleRenders();
        host().UpdateScrollbars(canvasSize_);
    } else if (zoomSetting_ == kZoomFitContent) {
        // Fit content goes back to the page's content top rather than to the captured offsets.
        ShowPageAt(pos->page, 0, false, -1);
    } else {
        RestorePosition(*pos);
    }
}

bool FixedPageModel::UsesRenderCache(int pageNo) const {
    if (!engine_->IsImageCollection()) {
        return true;
    }
    if (!IsValidPage(pageNo)) {
        return false;
    }
    // Small images are cheaper to draw directly than through tiles.
    const PageLayoutInfo& pi = Info(pageNo);
    constexpr double kBig = 1024.0 * 1024.0;
    // The threshold is 1024 x 1024 pixels for either the image itself or its on-screen size: a
    // 2000 x 600 image (1.2 M pixels) uses the cache, while one of 800 x 600 shown at 800 x 600
    // does not.
    return pi.page.dx * pi.page.dy > kBig || (double)pi.pageOnScreen.dx * pi.pageOnScreen.dy > kBig;
}

bool FixedPageModel::ThumbnailGeometry(int dx, int dy, float* zoom, DRect* pageRect) {
    if (pages_.empty() || dx <= 0 || dy <= 0) {
        return false;
    }
    DRect box = Info(1).page;
    if (box.IsEmpty()) {
        return false;
    }
    // Page 1 at zoom 1 and rotation 0 gives its size in screen units at file DPI.
    DRect view = engine_->TransformRect(box, 1, 1.0, 0);
    if (view.dx <= 0 || view.dy <= 0) {
        return false;
    }
    // The zoom fits the thumbnail's width: a 612-wide page in a 306-wide thumbnail gives 0.5; with
    // dy 300 only 600 of a 792 height fits, so view.dy becomes 600.
    float z = (float)dx / (float)view.dx;
    if (dy / z < view.dy) {
        view.dy = dy / z;  // keep the top of a tall page
    }
    *zoom = z;
    *pageRect = engine_->TransformRect(view, 1, 1.0, 0, true);
    return true;
}

void FixedPageModel::RequestThumbnail(int dx, int dy, ThumbnailCallback done) {
    if (pages_.empty() || Info(1).page.IsEmpty()) {
        // The callback still hears back, with null, when page 1 is missing or empty.
        if (done) done(nullptr);
        return;
    }
    host().RenderThumbnail(this, dx, dy, std::move(done));
}

void FixedPageModel::SaveStateTo(ControllerState& state) {
    const std::string& path = engine_->FileName();
    // A stored path that matches case-insensitively is kept, so the state entry keeps its own
    // spelling.
    if (state.filePath.empty() || !str::EqualsI(state.filePath, path)) {
        state.filePath = path;
    }
    state.useDefaultState = !settings_.rememberStatePerDocument;
    DisplayMode mode = presentation_ ? savedDisplayMode_ : displayMode_.load();
    state.displayMode = DisplayModeName(mode);
    float zoom = presentation_ ? savedZoomSetting_ : zoomSetting_;
    if (!IsValidZoom(zoom)) {
        // Should not happen; leave a trace for whoever debugs the state file.
        fprintf(stderr, "Invalid ds->zoom: %g\n", (double)zoom);
        size_t dot = path.rfind('.');
        // The extension is printed only when the last dot comes after the last slash, so a dot in
        // a directory name is not taken for one.
        if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
            fprintf(stderr, "File type: %s\n", path.c_str() + dot);
        }
        fprintf(stderr, "DisplayMode: %s\n", DisplayModeName(mode));
        fprintf(stderr, "PageNo: %d\n", CurrentPage());
    }
    // The text is rewritten only when it parses to a different value, so equivalent existing text
    // is left as it is.
    if (ParseZoomText(state.zoom, kZoomInvalid) != zoom) {
        state.zoom = ZoomToText(zoom);
    }
    ViewPosition pos = CapturePosition();
    state.pageNo = pos.page;
    if (presentation_) {
        // Presentation saves no scroll offset.
        state.scrollPos = IPoint{0, 0};
    } else {
        // An unspecified -1 rounds to itself.
        state.scrollPos.x = (int)std::floor(pos.x + 0.5);
        state.scrollPos.y = (int)std::floor(pos.y + 0.5);
    }
    state.rotation = rotation_;
    state.displayR2L = rightToLeft_;
    state.decryptionKey = engine_->GetDecryptionKey();
}
