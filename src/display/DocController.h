// The per-tab controller interface every document view implements, and the
// callbacks a frame window offers its controllers.
//
// The order of the virtual operations below is fixed: the three controllers
// (fixed pages, CHM, reflowed ebooks) and the frame are written against it.
//
// Threading: controllers and hosts live on the UI thread; every operation
// here is called there only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayMode.h"
#include "engines/DocEngine.h"
#include "utils/Geometry.h"
#include "utils/RenderedBitmap.h"

class DocController;
class FixedPageModel;
class ChmController;
class ReflowController;

// A place in a document: page (1-based) and a point in page units; -1 for a
// coordinate means "the page's edge".
struct ViewPosition {
    int page = 0;
    double x = -1, y = -1;
    bool operator==(const ViewPosition&) const = default;
};

// The view state a controller writes when its tab closes or the session is
// saved; the remembered-document record of the settings holds the same
// fields under the same names.
struct ControllerState {
    std::string filePath;
    bool useDefaultState = false;
    std::string displayMode = "automatic";
    IPoint scrollPos;
    int pageNo = 1;
    std::string zoom = "fit page";
    int rotation = 0;
    bool displayR2L = false;
    std::string decryptionKey;
    int reparseIdx = 0;  // written by the reflowing reader only
};

// Receives a rendered thumbnail, or null when none could be made.
using ThumbnailCallback = std::function<void(std::unique_ptr<RenderedBitmap>)>;

// What a background layout of a reflowed book hands to the UI thread; the
// reflowing reader defines the concrete kind.
class FormattingResult {
  public:
    virtual ~FormattingResult() = default;
};

// Implemented once per frame window and shared by its controllers.
class ControllerHost {
  public:
    virtual ~ControllerHost() = default;
    virtual void PageChanged(DocController* ctrl, int pageNo) = 0;
    virtual void FollowLink(PageDestination* dest) = 0;
    virtual void RequestRepaint() = 0;
    virtual void UpdateScrollbars(ISize canvas) = 0;
    virtual void RequestPageRender(int pageNo) = 0;
    // Must drop all pending work for `ctrl` before returning: the controller
    // is freed right after.
    virtual void ControllerClosing(DocController* ctrl) = 0;
    virtual void RenderThumbnail(DocController* ctrl, int dx, int dy, ThumbnailCallback done) = 0;
    virtual void FocusFrame(bool always) = 0;
    virtual void SaveDownload(const std::string& url, const std::vector<uint8_t>& data) = 0;
    virtual void PagesFormatted(DocController* ctrl, std::unique_ptr<FormattingResult> result) = 0;
    virtual void ScheduleRelayout(int delayMs) = 0;
};

// A host that does nothing: for a model without a window (benchmarks, tests),
// which override only what they watch.
class NullControllerHost : public ControllerHost {
  public:
    void PageChanged(DocController*, int) override {}
    void FollowLink(PageDestination*) override {}
    void RequestRepaint() override {}
    void UpdateScrollbars(ISize) override {}
    void RequestPageRender(int) override {}
    void ControllerClosing(DocController*) override {}
    void RenderThumbnail(DocController*, int, int, ThumbnailCallback done) override {
        if (done) done(nullptr);
    }
    void FocusFrame(bool) override {}
    void SaveDownload(const std::string&, const std::vector<uint8_t>&) override {}
    void PagesFormatted(DocController*, std::unique_ptr<FormattingResult>) override {}
    void ScheduleRelayout(int) override {}
};

class DocController {
  public:
    virtual ~DocController() = default;

    // UTF-8 path of the open document.
    virtual const std::string& DocumentPath() const = 0;
    // With the dot, e.g. ".pdf".
    virtual std::string DefaultExtension() const = 0;
    virtual int PageCount() const = 0;
    // Empty when the document has no such property.
    virtual std::string DocumentProperty(::DocumentProperty prop) = 0;
    virtual int CurrentPage() const = 0;
    virtual void ShowPage(int pageNo, bool addToHistory) = 0;
    // delta < 0 goes back.
    virtual bool CanMoveInHistory(int delta) const = 0;
    virtual void MoveInHistory(int delta) = 0;
    // keepContinuous turns single page, facing and book view into their
    // continuous forms while the current mode is continuous.
    virtual void ChangeDisplayMode(DisplayMode mode, bool keepContinuous = false) = 0;
    virtual DisplayMode CurrentDisplayMode() const = 0;
    virtual void SetPresentation(bool enable) = 0;
    // fixPt (viewport pixels) stays over the same document point.
    virtual void SetZoom(float zoom, std::optional<IPoint> fixPt = std::nullopt) = 0;
    // With absolute, the effective percentage even for virtual zooms.
    virtual float ZoomSetting(bool absolute = false) const = 0;
    // The next zoom setting on the way to the percentage `towards`.
    virtual float NextZoomStep(float towards) = 0;
    virtual void ResizeViewport(int dx, int dy) = 0;
    virtual bool HasOutline() = 0;
    // Owned by the controller.
    virtual TocItem* OutlineRoot() = 0;
    // Records a history point first.
    virtual void ScrollToDestination(PageDestination* dest) = 0;
    virtual std::unique_ptr<PageDestination> FindNamedDestination(const std::string& name) = 0;
    virtual void SaveStateTo(ControllerState& state) = 0;
    // Renders page 1 at the given size, asynchronously.
    virtual void RequestThumbnail(int dx, int dy, ThumbnailCallback done) = 0;

    virtual bool HasPageLabels() const { return false; }
    virtual std::string LabelForPage(int pageNo) const;
    virtual int PageForLabel(const std::string& label) const;
    virtual bool IsValidPage(int pageNo) const { return 1 <= pageNo && pageNo <= PageCount(); }
    virtual bool NextPage();
    virtual bool PreviousPage(bool toBottom = false);
    virtual bool FirstPage();
    virtual bool LastPage();
    virtual FixedPageModel* AsFixedPage() { return nullptr; }
    virtual ChmController* AsChm() { return nullptr; }
    virtual ReflowController* AsReflow() { return nullptr; }
};
