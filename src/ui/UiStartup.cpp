#include "ui/UiStartup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include "app/InstanceReuse.h"
#include "app/SettingsStore.h"
#include "display/DisplayMode.h"
#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "ui/AppShutdown.h"
#include "ui/ForwardSearch.h"
#include "ui/FrameDdeHost.h"
#include "ui/FrameWindow.h"
#include "ui/PrintUi.h"
#include "app/StartupPreload.h"
#include "utils/UiThread.h"

void InstallQtUiPoster() {
    QCoreApplication* app = QCoreApplication::instance();
    SetUiPoster([app](UiTask task) {
        QMetaObject::invokeMethod(app, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    });
}

void InitRenderCache() {
    RenderCacheConfig config;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize size = screen->size() * screen->devicePixelRatio();
        if (size.width() > 0 && size.height() > 0) {
            config.maxTileSize = ISize{size.width(), size.height()};
        }
    }
    RenderCache::Global(config);
}

void ShutdownUi() {
    while (!Frames().empty()) {
        CloseFrame(Frames().back(), false, true);
    }
    // The render thread may still finish a tile; its repaint must not reach
    // a Qt loop that is gone.
    SetUiPoster({});
}

namespace {

void ScrollModelTo(FixedPageModel* model, int x, int y) {
    ViewPosition pos = model->CapturePosition();
    pos.x = x;
    pos.y = y;
    model->RestorePosition(pos);
}

// The command line's navigation for the first file, in this order: the
// place (named destination, else the page), full screen, display mode, zoom,
// scroll position, forward search.
void ApplyStartNavigation(FrameWindow* frame, const StartupOptions& opts) {
    DocController* ctrl = frame ? frame->ctrl : nullptr;
    if (!ctrl) return;
    if (opts.namedDestination) {
        GoToNamedDestination(frame, *opts.namedDestination);
    } else if (opts.startPage > 0 && ctrl->IsValidPage(opts.startPage)) {
        ctrl->ShowPage(opts.startPage, true);
    }
    if (opts.startInPresentation || opts.startInFullScreen) {
        EnterFullScreen(frame, opts.startInPresentation);
    }
    if (opts.startDisplayMode != 0) ctrl->ChangeDisplayMode((DisplayMode)opts.startDisplayMode);
    if (opts.startZoom != kZoomInvalid && IsValidZoom(opts.startZoom)) ctrl->SetZoom(opts.startZoom);
    FixedPageModel* model = ctrl->AsFixedPage();
    if (model && (opts.startScrollX != -1 || opts.startScrollY != -1)) {
        ScrollModelTo(model, opts.startScrollX, opts.startScrollY);
    }
    if (opts.forwardSearchSource && opts.forwardSearchLine != 0) {
        ForwardSearchInFrame(frame, FullPathOf(*opts.forwardSearchSource), opts.forwardSearchLine, 0);
    }
}

void RestoreWindow(const SessionWindow& sw) {
    FrameWindow* frame = CreateAndShowFrame(&sw);
    QPointer<FrameWindow> guard(frame);
    for (const auto& ts : sw.TabStates) {
        if (!ts->FilePath || QuitRequested()) continue;
        // Each tab comes back as the session left it, whether or not every
        // document's state is remembered.
        std::unique_ptr<DocState> state = DocStateFromTabState(*ts);
        state->WindowState = sw.WindowState;
        state->WindowPos = sw.WindowPos;
        OpenDocument({.path = *ts->FilePath, .window = frame, .state = state.get()});
        if (!guard) return;
    }
    if (frame->tabs.empty()) {
        CloseFrame(frame, false, true);
        return;
    }
    int index = std::clamp(sw.TabIndex - 1, 0, (int)frame->tabs.size() - 1);
    SwitchToTab(frame, frame->tabs[(size_t)index].get());
}

}  // namespace

void RestoreSession(AppSettings& s) {
    for (const auto& sw : s.SessionData) RestoreWindow(*sw);
    s.SessionData.clear();
}

int OpenStartupFiles(const StartupOptions& opts, bool sessionRestored, int* failures) {
    int opened = 0;
    bool first = true;
    for (const std::string& path : opts.filesToOpen) {
        if (QuitRequested()) break;
        FrameWindow* frame = sessionRestored ? FindFrameForFile(path, true) : nullptr;
        if (!frame) {
            OpenRequest r;
            r.path = path;
            frame = OpenDocument(r);
        }
        if (frame) {
            opened++;
            if (first) ApplyStartNavigation(frame, opts);
        } else {
            (*failures)++;
        }
        first = false;
    }
    return opened;
}

std::optional<int> OpenStartupWindows(const StartupOptions& opts, const SessionPlan& plan) {
    InitRenderCache();
    GlobalSettingsStore().beforeSave = RecordFramesInSettings;
    UpdateDocumentColors();
    AppSettings& s = CurrentSettings();
    if (plan.restore) {
        RestoreSession(s);
        // Saved now, so that a second instance does not restore it again.
        if (!s.ReuseInstance && !s.UseTabs) SaveSettings();
    }
    int failures = 1;
    int opened = OpenStartupFiles(opts, plan.restore, &failures);
    // Nothing took the early-opened document (the file was not opened).
    DiscardPreload();
    if (!opts.filesToOpen.empty() && opened == 0) return failures;
    // Every opened document gets the print dialog; with -exit-when-done its
    // job runs before the program ends.
    for (const std::string& path : opts.showPrintDialog ? opts.filesToOpen : std::vector<std::string>()) {
        if (FrameWindow* frame = FindFrameForFile(path, true)) ShowPrintDialog(frame, opts.exitWhenDone);
    }
    if (opts.showPrintDialog && opts.exitWhenDone) return failures;
    if (Frames().empty()) {
        FrameWindow* frame = CreateFrame();
        if (!frame) return failures;
        frame->show();
    }
    return std::nullopt;
}

int RunMessageLoop() {
    // Accelerators and window messages are Qt's: shortcuts belong to the
    // frame whose widgets have the focus.
    return RunMainEventLoop();
}
