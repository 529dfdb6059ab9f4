/*
 * Owns the list of frame windows and the life cycle of the documents in their tabs. OpenDocument
 * picks or creates a frame, builds a controller (a fixed-page model over an engine, or a reflowing
 * ebook controller) and makes or reuses a tab. It then hands everything to ShowDocument, which
 * applies the remembered or default view, lays out the panes, and places and shows the window.
 * Each DocTab owns its controller, and the frame's ctrl points at the current tab's one.
 * CloseDocument detaches or destroys that controller and SwitchToTab attaches another; CloseTab
 * and CloseFrame save each tab's view to the file history before it goes. Full screen,
 * presentation, window titles and the open dialog are handled here too.
 */
#include "ui/FrameWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/DocumentColors.h"
#include "ui/ForwardSearch.h"
#include "app/FileHistory.h"
#include "app/Translations.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "app/StartupPreload.h"
#include "app/StartupSettings.h"
#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "ebook/EbookEngine.h"
#include "ebook/ReflowController.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"
#include "utils/Timeline.h"
#include "ui/AppShutdown.h"
#include "ui/AfterFirstPaint.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/PrintUi.h"
#include "ui/FramePanes.h"
#include "ui/LinkFollower.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/PasswordPrompt.h"
#include "ui/ReflowView.h"
#include "ui/TabBar.h"
#include "ui/TocPane.h"
#include "ui/UiText.h"
#include "ui/WindowPlacement.h"

namespace {

// Every live frame in creation order: CreateFrame appends, while CloseFrame and the destructor
// remove. back() is therefore the newest frame.
std::vector<FrameWindow*> gFrames;

constexpr const char* kAppName = "FolvanePDF";
constexpr int kNotFoundMessageMs = 3000;

// An empty path stays empty. Otherwise the path is made absolute and lexically normalised, so
// "docs/../a.pdf" in /home/u becomes "/home/u/a.pdf". If making it absolute fails, the given path
// is normalised as it is.
std::string NormalizePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    std::filesystem::path p(path);
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    return (ec ? p : abs).lexically_normal().string();
}

// The file part of a path that may name an embedded object ("a.pdf:12:0").
bool PathExists(const std::string& path) {
    if (file::Exists(path) || file::DirExists(path)) {
        return true;
    }
    // A whole path that is neither a file nor a folder still counts when the part before the
    // embedded suffixes differs from it and exists.
    std::string filePart = SplitEmbeddedSuffixes(path).first;
    return filePart != path && file::Exists(filePart);
}

// Missing optional values become empty strings, the "automatic" display mode or the "fit page"
// zoom.
ControllerState StateFromDocState(const DocState& ds) {
    ControllerState s;
    s.filePath = ds.FilePath.value_or("");
    s.useDefaultState = ds.UseDefaultState;
    s.displayMode = ds.DisplayMode.value_or("automatic");
    s.scrollPos = IPoint{ds.ScrollPos.X, ds.ScrollPos.Y};
    s.pageNo = ds.PageNo;
    s.zoom = ds.Zoom.value_or("fit page");
    s.rotation = ds.Rotation;
    s.displayR2L = ds.DisplayR2L;
    s.decryptionKey = ds.DecryptionKey.value_or("");
    s.reparseIdx = ds.ReparseIdx;
    return s;
}

void WriteTabView(DocTab* tab, DocState* ds) {
    // Starts from the stored state, so fields the controller does not set keep their remembered
    // values.
    ControllerState state = StateFromDocState(*ds);
    tab->ctrl->SaveStateTo(state);
    StoreControllerState(state, *ds);
    ds->ShowToc = tab->showToc;
    ds->TocState = tab->tocState;
}

// Writes the tab's view into the file history (when files are remembered).
void SaveTabState(DocTab* tab) {
    if (!tab || !tab->ctrl) {
        return;
    }
    AppSettings& s = CurrentSettings();
    if (!s.RememberOpenedFiles) {
        return;
    }
    DocState* ds = FileHistory::Find(s, tab->ctrl->DocumentPath());
    // A document missing from the history is added before its view is written.
    if (!ds) {
        ds = FileHistory::MarkOpened(s, tab->ctrl->DocumentPath());
    }
    WriteTabView(tab, ds);
}

void RecordWindowState(const FrameWindow* frame, AppSettings& s) {
    int state = FrameWindowState(frame);
    // A minimized frame (state 4) records nothing.
    if (state == 4) {
        return;
    }
    s.WindowState = state;
    // The sidebar width is stored only while the pane shows.
    if (frame->tocPane && frame->tocPane->isVisible()) {
        s.SidebarDx = frame->tocPane->width();
    }
    // The position is stored only for a normal window outside presentation. FrameWindowState
    // reports a presentation begun from a normal window as 1, and that window's geometry is the
    // full-screen one.
    if (state == 1 && !frame->presentation) {
        QRect g = frame->geometry();
        s.WindowPos = WindowRect{g.x(), g.y(), g.width(), g.height()};
    }
}

// A notification in the frame; timeoutMs 0 keeps it until it is closed.
void ShowMessage(FrameWindow* frame, const QString& text, int timeoutMs,
                 NotificationGroup group = NotificationGroup::GroupActionResponse) {
    // Without a frame or a notification list, the text goes to stderr.
    if (!frame || !frame->notifications) {
        fprintf(stderr, "%s\n", text.toUtf8().constData());
        return;
    }
    // A positive timeout passes 0 to ShowNotification and then restarts the box's dismiss timer
    // with timeoutMs, unless it equals kNotifDefaultTimeoutMs. A timeout of 0 passes
    // kNotifPersistent.
    NotificationWnd* box = ShowNotification(*frame->notifications, text,
                                            timeoutMs > 0 ? 0 : kNotifPersistent, group);
    if (box && timeoutMs > 0 && timeoutMs != kNotifDefaultTimeoutMs) {
        box->DismissTimer().start(timeoutMs);
    }
}

float ScreenDpi(FrameWindow* frame) {
    const AppSettings& s = CurrentSettings();
    // A custom DPI of 1 or more overrides the screen; no screen at all gives 96.
    if (s.CustomScreenDPI >= 1) {
        return (float)s.CustomScreenDPI;
    }
    QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
    return screen ? (float)screen->logicalDotsPerInchX() : 96.0f;
}

std::unique_ptr<DocController> CreateController(FrameWindow* frame, const std::string& path,
                                                FramePasswordUI* prompt) {
    const AppSettings& s = CurrentSettings();
    EngineKind kind = EngineKind::None;
    // Books shown as fixed pages are typeset at load in the ebook font.
    SetEbookFontSettings({s.EbookUI.FontName.value_or(""), s.EbookUI.FontSize, ScreenDpi(frame)});
    // The first document of a start may have been opened already.
    std::unique_ptr<DocEngine> engine = TakePreloadedEngine(path, &kind);
    if (!engine) {
        // The factory gets the two settings that decide whether CHM files and ebooks open as fixed
        // pages.
        engine = EngineFactory::CreateEngine(path, prompt, &kind, s.ChmUI.UseFixedPageUI,
                                             s.EbookUI.UseFixedPageUI);
    }
    if (!engine) {
        // Books read in the reflowing view.
        if (!s.EbookUI.UseFixedPageUI && ReflowController::IsEbookFile(path)) {
            ReflowSettings rs{s.EbookUI.FontName.value_or(""), s.EbookUI.FontSize,
                              (DisplayMode)s.DefaultDisplayModeValue, s.RememberStatePerDocument};
            return ReflowController::CreateFromFile(path, frame, rs);
        }
        // Anything else gives null, and ShowDocument then shows a load error in the tab.
        return nullptr;
    }
    LayoutSettings layout = LayoutSettingsFromAppSettings(s);
    // The model reserves room for scrollbars as wide as the style draws them.
    int extent = frame->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    layout.vScrollbarWidth = extent;
    layout.hScrollbarHeight = extent;
    return std::make_unique<FixedPageModel>(std::move(engine), kind, frame, layout);
}

IRect WorkAreaFor(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024×768 area at the origin is assumed.
    QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return IRect(r.x(), r.y(), r.width(), r.height());
}

// The frame the window manager draws around frame windows: as a decorated
// frame window has it, else an estimate from the style's caption height (a
// window is decorated only once it shows).
static FrameMargins FrameMarginsFor(QWidget* w) {
    for (FrameWindow* f : gFrames) {
        QWindow* handle = f->isVisible() ? f->windowHandle() : nullptr;
        QMargins q = handle ? handle->frameMargins() : QMargins();
        if (q.top() > 0) {
            return {q.left(), q.top(), q.right(), q.bottom()};
        }
    }
    // With no visible decorated frame, the estimate is 4 px on the sides and bottom and the
    // caption height plus 4 on top.
    int caption = w->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {4, caption + 4, 4, 4};
}

FrameWindow* TargetFrame(OpenRequest& r, bool* isNew) {
    const AppSettings& s = CurrentSettings();
    // A frame made for this document and never shown is placed and shown
    // like any new one (a command that asks for a new window).
    *isNew = r.window && r.window->tabs.empty() && !r.window->isVisible();
    if (*isNew) {
        return r.window;
    }
    // With tabs on and no tab reuse, the document goes into the requested frame, or else into the
    // newest one.
    if (s.UseTabs && !r.reuseTab) {
        if (r.window) {
            return r.window;
        }
        if (!gFrames.empty()) {
            return gFrames.back();
        }
    }
    // Otherwise the requested frame is used when a tab is reused or when the frame is empty.
    if (r.window && (r.reuseTab || !r.window->currentTab)) {
        return r.window;
    }
    // With no frame requested, a lone empty frame is reused, such as the last frame left open by
    // CloseFrame. In every other case a new frame is made and reported as new.
    if (!r.window && gFrames.size() == 1 && !gFrames[0]->currentTab) {
        return gFrames[0];
    }
    *isNew = true;
    return CreateFrame();
}

}  // namespace

UiContext& Ui() {
    // Built on the first call and kept for the rest of the program.
    static UiContext context;
    return context;
}

const std::vector<FrameWindow*>& Frames() {
    return gFrames;
}

// ---- FrameWindow ----

FrameWindow::FrameWindow() {
    setObjectName("FOLVANE_PDF_FRAME");
    // Qt must not delete the frame on close; CloseFrame deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(kAppName);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabBar = new DocTabBar(this, central);
    // The canvas is reparented into the central widget, and the notifications are laid over it.
    canvas = new Canvas(this);
    canvas->setParent(central);
    notifications = std::make_unique<NotificationList>(canvas);
    layout->addWidget(tabBar);
    CreateFramePanes(this, layout);
    setCentralWidget(central);
    // Menus, accelerators, and Ctrl+Tab between tabs.
    InitFrameCommands(this);
    // Drops are accepted only with disk access; dropEvent checks again.
    setAcceptDrops(policy::HasPermission(policy::kDiskAccess));
    connect(tabBar, &QTabBar::currentChanged, this, &FrameWindow::OnTabChanged);
    connect(tabBar, &QTabBar::tabCloseRequested, this, &FrameWindow::OnTabCloseRequested);
    UpdateTabBarVisibility(this);
}

FrameWindow::~FrameWindow() {
    // Notifications go before the controllers. ctrl and currentTab are nulled before any
    // controller is destroyed, so the controllers' callbacks find no current document.
    notifications.reset();
    // Controllers call back into the frame while they close.
    ctrl = nullptr;
    currentTab = nullptr;
    for (auto& tab : tabs) {
        tab->ctrl.reset();
    }
    tabs.clear();
    // The erase finds nothing when CloseFrame has already removed the frame.
    gFrames.erase(std::remove(gFrames.begin(), gFrames.end(), this), gFrames.end());
}

// A linear search by pointer; -1 when the tab is not in this frame.
int FrameWindow::TabIndex(const DocTab* tab) const {
    for (size_t i = 0; i < tabs.size(); i++) {
        if (tabs[i].get() == tab) {
            return (int)i;
        }
    }
    return -1;
}

void FrameWindow::CanvasResized() {
    ISize size{canvas->width(), canvas->height()};
    // An unchanged size returns early, so repeated resize events don't relayout.
    if (size == canvasRect) {
        return;
    }
    canvasRect = size;
    if (notifications) {
        notifications->Relayout();
    }
    if (ctrl) {
        ctrl->ResizeViewport(size.dx, size.dy);
        if (currentTab) {
            // The tab remembers the size its model was laid out for, and SwitchToTab compares
            // against it.
            currentTab->canvasRect = size;
        }
    }
}

void FrameWindow::PageChanged(DocController* c, int pageNo) {
    // Page changes from background tabs' controllers don't touch the panes.
    if (c == ctrl) {
        PanesPageChanged(this, pageNo);
    }
}

void FrameWindow::FollowLink(PageDestination* dest) {
    FollowLinkInFrame(this, dest);
}

void FrameWindow::RequestRepaint() {
    canvas->RepaintCanvas(0);
}

void FrameWindow::UpdateScrollbars(ISize) {
    if (FixedPageModel* model = ctrl ? ctrl->AsFixedPage() : nullptr) {
        canvas->UpdateScrollbars(model);
    }
}

void FrameWindow::RequestPageRender(int pageNo) {
    if (FixedPageModel* model = ctrl ? ctrl->AsFixedPage() : nullptr) {
        RenderCache::Global().RequestPage(model, pageNo);
    }
}

void FrameWindow::ControllerClosing(DocController* closing) {
    // A search in the document stops at its next page before the document goes.
    FindControllerClosing(this, closing);
    PrintControllerClosing(this, closing);
    // Only fixed-page models have canvas state and cached bitmaps to drop.
    if (FixedPageModel* model = closing->AsFixedPage()) {
        canvas->ControllerClosing(model);
        RenderCache::Global().ForgetModel(model);
    }
}

void FrameWindow::RenderThumbnail(DocController* c, int dx, int dy, ThumbnailCallback done) {
    FixedPageModel* model = c->AsFixedPage();
    // A controller that is not fixed-page gets the callback at once, with null.
    if (!model) {
        done(nullptr);
        return;
    }
    RenderCache::Global().RenderThumbnail(model, dx, dy, std::move(done));
}

void FrameWindow::FocusFrame(bool always) {
    // Without `always`, an already active frame is left as it is.
    if (always || !isActiveWindow()) {
        activateWindow();
        raise();
    }
}

void FrameWindow::SaveDownload(const std::string&, const std::vector<uint8_t>&) {}

void FrameWindow::PagesFormatted(DocController*, std::unique_ptr<FormattingResult> result) {
    DeliverFormattedBatch(std::move(result));
}

void FrameWindow::ScheduleRelayout(int delayMs) {
    ReflowViewOf(this)->ScheduleRelayout(delayMs);
}

void FrameWindow::OnTabChanged(int index) {
    // syncingTabs_ is set while AddTabToBar adds and selects a tab, so those signals start no
    // switch. Out-of-range indexes are ignored.
    if (syncingTabs_ || index < 0 || index >= (int)tabs.size()) {
        return;
    }
    // Selecting the current tab again does nothing.
    if (tabs[(size_t)index].get() != currentTab) {
        SwitchToTab(this, tabs[(size_t)index].get());
    }
}

void FrameWindow::OnTabCloseRequested(int index) {
    if (index >= 0 && index < (int)tabs.size()) {
        CloseTabFromBar(this, tabs[(size_t)index].get());
    }
}

void FrameWindow::closeEvent(QCloseEvent* e) {
    // The event is ignored so Qt does not close the window itself. CloseFrame decides, and it may
    // keep the last frame open as an empty window.
    e->ignore();
    // Deleting the frame inside its own event handler is not safe.
    QMetaObject::invokeMethod(
        this, [this] { CloseFrame(this, Ui().quitWhenLastFrameCloses, false); },
        Qt::QueuedConnection);
}

void FrameWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
    }
}

void FrameWindow::dropEvent(QDropEvent* e) {
    // Permission is checked again, since the constructor decided acceptance once.
    if (!policy::HasPermission(policy::kDiskAccess)) {
        return;
    }
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            // Each local file opens in this frame; other URLs are skipped.
            OpenDocument({.path = url.toLocalFile().toStdString(), .window = this});
        }
    }
    e->acceptProposedAction();
}

void AddTabToBar(FrameWindow* frame, DocTab* tab) {
    // The flag keeps OnTabChanged from reacting while the bar catches up with frame->tabs.
    frame->syncingTabs_ = true;
    int index = frame->tabBar->addTab(TabLabel(tab));
    frame->tabBar->setTabToolTip(index, QString::fromStdString(tab->filePath));
    frame->tabBar->setCurrentIndex(index);
    frame->syncingTabs_ = false;
}

// ---- frames and documents ----

int FrameWindowState(const FrameWindow* frame) {
    // The codes are 1 normal, 2 maximized, 3 full screen and 4 minimized. Presentation reports the
    // state it was started from, so presentation itself is never stored.
    if (frame->presentation) {
        return frame->wasMaximized ? 2 : 1;
    }
    if (frame->fullScreen) {
        return 3;
    }
    if (frame->isMaximized()) {
        return 2;
    }
    return frame->isMinimized() ? 4 : 1;
}

QRect FrameNormalRect(const FrameWindow* frame) {
    // Entering full screen or presentation from a normal window saved its rectangle; that
    // rectangle is returned.
    if ((frame->fullScreen || frame->presentation) && !frame->wasMaximized) {
        return frame->savedRect;
    }
    QRect normal = frame->normalGeometry();
    // normalGeometry is used only while maximized and only when it is valid.
    return frame->isMaximized() && normal.isValid() ? normal : frame->geometry();
}

void RecordFramesInSettings(AppSettings& s) {
    // Every frame writes into the same settings, so the last non-minimized frame in the list
    // decides the stored window state.
    for (FrameWindow* frame : gFrames) {
        RecordWindowState(frame, s);
    }
    if (!s.RememberOpenedFiles) {
        return;
    }
    for (FrameWindow* frame : gFrames) {
        for (auto& tab : frame->tabs) {
            // Only tabs with a controller and an existing history entry are written; no new
            // entries are made here.
            DocState* ds = tab->ctrl ? FileHistory::Find(s, tab->filePath) : nullptr;
            if (!ds) {
                continue;
            }
            WriteTabView(tab.get(), ds);
            // Each entry gets the window state, position and sidebar width just recorded in the
            // settings, which come from the deciding frame rather than necessarily its own.
            ds->WindowState = s.WindowState;
            ds->WindowPos = s.WindowPos;
            ds->SidebarDx = s.SidebarDx;
        }
    }
}

void UpdateDocumentColors() {
    QPalette pal = QApplication::palette();
    // rgb() carries alpha in the top byte; the mask keeps only the 24-bit colour.
    DocumentColors system{pal.color(QPalette::WindowText).rgb() & 0xFFFFFF, pal.color(QPalette::Window).rgb() & 0xFFFFFF};
    DocumentColors colors = WorkOutDocumentColors(CurrentSettings(), system);
    RenderCache& cache = RenderCache::Global();
    // Nothing happens when the computed colours equal the cache's.
    if (colors == DocumentColors{cache.DocumentTextColor(), cache.DocumentBackgroundColor()}) {
        return;
    }
    cache.SetDocumentColors(colors.text, colors.background);
    // Bitmaps in the old colours stay as placeholders until new ones come.
    for (FrameWindow* frame : gFrames) {
        for (auto& tab : frame->tabs) {
            if (FixedPageModel* model = tab->ctrl ? tab->ctrl->AsFixedPage() : nullptr) {
                // Each model's queued work is cancelled, and its existing bitmaps are adopted as
                // its own placeholders.
                cache.CancelModel(model);
                cache.AdoptForModel(model, model);
            }
        }
        frame->canvas->RepaintCanvas(0);
    }
}

FrameWindow* CreateAndShowFrame(const SessionWindow* state) {
    FrameWindow* frame = CreateFrame();
    const WindowRect* r = state ? &state->WindowPos : nullptr;
    if (r && r->Dx > 0 && r->Dy > 0) {
        // The screen is chosen by the centre of the saved rectangle. When that centre is on no
        // screen, the frame's own work area is used instead.
        QScreen* screen = QGuiApplication::screenAt(QPoint(r->X + r->Dx / 2, r->Y + r->Dy / 2));
        QRect area = screen ? screen->availableGeometry() : QRect();
        IRect work = area.isValid() ? IRect(area.x(), area.y(), area.width(), area.height())
                                    : WorkAreaFor(frame);
        IRect pos = ShiftRectIntoWorkArea(IRect(r->X, r->Y, r->Dx, r->Dy), work, FrameMarginsFor(frame));
        frame->setGeometry(pos.x, pos.y, pos.dx, pos.dy);
    }
    int windowState = state ? state->WindowState : 1;
    // States 2 and 3 show the window maximized. State 3 then enters full screen, which needs a
    // visible window.
    if (windowState == 2 || windowState == 3) {
        frame->showMaximized();
    } else {
        frame->show();
    }
    if (windowState == 3) {
        EnterFullScreen(frame, false);
    }
    return frame;
}

FrameWindow* CreateFrame() {
    auto* frame = new FrameWindow();
    // Where frames start before a remembered position moves them.
    const WindowRect& saved = CurrentSettings().WindowPos;
    IRect pos = saved.Dx > 0 && saved.Dy > 0 ? IRect(saved.X, saved.Y, saved.Dx, saved.Dy)
                                             : DefaultWindowRect(WorkAreaFor(frame), FrameMarginsFor(frame));
    // Either rectangle is kept on the current work area. The frame joins the list but is not
    // shown.
    pos = KeepRectOnWorkArea(pos, WorkAreaFor(frame), FrameMarginsFor(frame));
    frame->setGeometry(pos.x, pos.y, pos.dx, pos.dy);
    gFrames.push_back(frame);
    return frame;
}

static void ShowDocument(OpenRequest& r, FrameWindow* frame, std::unique_ptr<DocController> newCtrl,
                         const DocState* ds);

FrameWindow* OpenDocument(OpenRequest r) {
    std::string path = NormalizePath(r.path);
    AppSettings& s = CurrentSettings();
    // A reuseTab request skips the existence check.
    if (!r.reuseTab && !PathExists(path)) {
        // The message goes to the requested frame or the newest one; with no frames it is printed
        // to stderr.
        FrameWindow* where = r.window ? r.window : (gFrames.empty() ? nullptr : gFrames.back());
        QString text = TrFormat("File %s not found", {path});
        ShowMessage(where, text, kNotFoundMessageMs);
        // The history entry is flagged missing rather than removed.
        if (DocState* ds = FileHistory::Find(s, path)) {
            ds->IsMissing = true;
        }
        return nullptr;
    }

    bool isNew = false;
    FrameWindow* frame = TargetFrame(r, &isNew);
    r.isNewWindow = isNew;
    bool inTab = s.UseTabs && !r.reuseTab;

    // The password prompt runs an event loop, in which the frame may go
    // (a quit, a command from another process).
    QPointer<FrameWindow> guard(frame);
    FramePasswordUI prompt(frame, path);
    std::unique_ptr<DocController> newCtrl = CreateController(frame, path, &prompt);
    TimelineMark("document loaded");
    // A .smx path that does not load is retried as the document it names: "a.pdf.smx" becomes
    // "a.pdf" when that file exists.
    if (!newCtrl && guard && str::EndsWithI(path, ".smx")) {
        // Opening an annotation file opens its document.
        std::string doc = path.substr(0, path.size() - 4);
        if (file::Exists(doc)) {
            path = doc;
            newCtrl = CreateController(frame, path, &prompt);
        }
    }
    // The frame went away during a prompt, so nothing else is touched.
    if (!guard) {
        return nullptr;
    }
    // A failure that is not a cancel carries on, and the tab shows a load error.
    if (!newCtrl && prompt.Cancelled()) {
        // The user said no: nothing changes, and no empty tab is left behind.
        if (isNew) {
            CloseFrame(frame, false, true);
        }
        return nullptr;
    }

    // The current document gives way. Its view is saved first in tab mode. With reuseTab its
    // controller is deleted and the tab stays current; otherwise the frame detaches from the tab,
    // which stays in the list.
    if (frame->currentTab) {
        if (inTab) {
            SaveTabState(frame->currentTab);
        }
        CloseDocument(frame, true, r.reuseTab);
    } else {
        // A frame without a current tab has nothing to reuse.
        r.reuseTab = false;
    }
    if (r.reuseTab && frame->currentTab) {
        frame->currentTab->filePath = path;
    } else {
        auto tab = std::make_unique<DocTab>();
        tab->filePath = path;
        frame->tabs.push_back(std::move(tab));
        frame->currentTab = frame->tabs.back().get();
        AddTabToBar(frame, frame->currentTab);
    }
    // Without tabs, ShowDocument may move the window to where the document was last read.
    r.placeWindow = !s.UseTabs;
    r.path = path;
    // Captured before the controller moves into ShowDocument.
    bool loaded = newCtrl != nullptr;
    ShowDocument(r, frame, std::move(newCtrl), r.state);

    if (loaded && s.RememberOpenedFiles) {
        DocState* ds = FileHistory::MarkOpened(s, path);
        // A non-empty decryption key from a fixed-page engine is stored in the document's history
        // entry.
        std::string key = frame->ctrl && frame->ctrl->AsFixedPage()
                              ? frame->ctrl->AsFixedPage()->engine()->GetDecryptionKey()
                              : std::string();
        if (!key.empty()) {
            ds->DecryptionKey = key;
        }
        // Writing the file can wait until the first page is on screen.
        RunAfterFirstPaint([] {
            SaveSettings();
            TimelineMark("settings saved");
        });
    }
    return frame;
}

namespace {

// What a document starts in: the settings' defaults, replaced by the
// remembered state where there is one.
struct InitialView {
    DisplayMode mode = DisplayMode::Automatic;
    float zoom = kZoomFitPage;
    int startPage = 1;
    int rotation = 0;
    // These stay -1 until FitViewToDocument takes the remembered positions.
    int scrollX = -1, scrollY = -1;
    // Uses the same codes as FrameWindowState.
    int windowState = 1;
};

// The state to show r.path in: the given one, else the remembered one, none
// when the user asked for defaults.
const DocState* StateToShow(const OpenRequest& r, const DocState* ds) {
    AppSettings& s = CurrentSettings();
    // A given state wins. The history is consulted only with RememberStatePerDocument, and an
    // entry marked UseDefaultState yields null.
    if (!ds && s.RememberStatePerDocument) {
        ds = FileHistory::Find(s, r.path);
    }
    return ds && ds->UseDefaultState ? nullptr : ds;
}

InitialView ViewFromState(const DocState* ds) {
    const AppSettings& s = CurrentSettings();
    InitialView v;
    v.mode = (DisplayMode)s.DefaultDisplayModeValue;
    v.zoom = s.DefaultZoomValue;
    v.windowState = s.WindowState;
    if (ds) {
        v.startPage = ds->PageNo;
        // A missing mode name keeps the default mode, while a missing zoom parses as fit page
        // rather than as the default zoom.
        if (ds->DisplayMode) v.mode = DisplayModeFromName(*ds->DisplayMode);
        v.zoom = settings::ParseZoomText(ds->Zoom.value_or(""), kZoomFitPage);
        v.rotation = ds->Rotation;
        v.windowState = ds->WindowState;
    }
    return v;
}

// Puts the new controller into the frame's current tab; returns the one it
// replaces, still alive so a reload can take over its bitmaps.
std::unique_ptr<DocController> InstallController(FrameWindow* frame, std::unique_ptr<DocController> ctrl) {
    DocTab* tab = frame->currentTab;
    // The tree shows the outline of the controller that goes.
    ClearTocTree(frame);
    std::unique_ptr<DocController> previous = std::move(tab->ctrl);
    tab->ctrl = std::move(ctrl);
    // The old controller's outline tree is dropped with it.
    tab->tocRoot.reset();
    frame->ctrl = tab->ctrl.get();
    return previous;
}

void InitModelLayout(FrameWindow* frame, FixedPageModel* model, const InitialView& v, const DocState* ds,
                     DocController* previous) {
    QSize size = frame->canvas->size();
    // A start page below 1 is laid out from page 1.
    model->InitLayout(v.mode, std::max(v.startPage, 1), size.width(), size.height(), ScreenDpi(frame));
    EngineKind kind = model->engineKind();
    if (kind == EngineKind::ComicBook || kind == EngineKind::ImageDir) {
        // Comic books and image folders read right to left according to the remembered state, or
        // else the manga setting.
        model->SetRightToLeft(ds ? ds->DisplayR2L : CurrentSettings().ComicBookUI.CbxMangaMode);
    }
    FixedPageModel* old = previous ? previous->AsFixedPage() : nullptr;
    // The same path means a reload.
    if (old && old->DocumentPath() == model->DocumentPath()) {
        // A reload: keep the old bitmaps as placeholders and the history.
        RenderCache::Global().AdoptForModel(old, model);
        model->CopyHistoryFrom(*old);
    }
    // Both the frame and the tab record the size the layout was done at.
    frame->canvasRect = ISize{size.width(), size.height()};
    frame->currentTab->canvasRect = frame->canvasRect;
}

// The remembered page only counts when the document still has it; its
// scroll position only means something then, and not at fit content.
void FitViewToDocument(InitialView& v, const DocState* ds, DocController* ctrl) {
    if (!ds || !ctrl) {
        return;
    }
    if (ctrl->IsValidPage(v.startPage)) {
        if (v.zoom != kZoomFitContent) {
            v.scrollX = ds->ScrollPos.X;
            v.scrollY = ds->ScrollPos.Y;
        }
    } else {
        // An invalid page is clamped, and the scroll position stays -1. For example, page 40 in a
        // 25-page document gives 25.
        v.startPage = std::clamp(v.startPage, 1, std::max(1, ctrl->PageCount()));
    }
}

// A new frame goes where the document was last read, and is shown.
void PlaceFrame(const OpenRequest& r, FrameWindow* frame, const DocState* ds, const InitialView& v) {
    // Only new windows, or windows placed from the document's state when tabs are off, are
    // touched.
    if (!r.isNewWindow && !(r.placeWindow && ds)) {
        return;
    }
    // Only a new window takes the remembered rectangle, kept on its work area.
    if (r.isNewWindow && ds && ds->WindowPos.Dx > 0 && ds->WindowPos.Dy > 0) {
        IRect pos(ds->WindowPos.X, ds->WindowPos.Y, ds->WindowPos.Dx, ds->WindowPos.Dy);
        pos = KeepRectOnWorkArea(pos, WorkAreaFor(frame), FrameMarginsFor(frame));
        frame->setGeometry(pos.x, pos.y, pos.dx, pos.dy);
    }
    // Without showWindow, the frame's visibility is left as it is.
    if (r.showWindow) {
        if (v.windowState == 2 || v.windowState == 3) {
            frame->showMaximized();
        } else {
            frame->show();
        }
    }
}

// Gives a window not shown yet the geometry of its children (the panes
// measure themselves by it).
void ActivateLayouts(QWidget* w) {
    // Activating each layout computes child geometry even before the window shows.
    if (QLayout* layout = w->layout()) {
        layout->activate();
    }
    for (QObject* child : w->children()) {
        // Child windows keep their own layouts.
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
            ActivateLayouts(widget);
        }
    }
}

void WarnAboutUnsupportedFeatures(FrameWindow* frame) {
    std::string unsupported = frame->ctrl->DocumentProperty(DocumentProperty::UnsupportedFeatures);
    if (!unsupported.empty()) {
        // The warning persists (timeout 0) in its own notification group.
        ShowMessage(frame,
                    TrFormat("This document uses unsupported features (%s) and might not render properly",
                             {unsupported}),
                    0, NotificationGroup::GroupPersistentWarning);
    }
}

}  // namespace

static void ShowDocument(OpenRequest& r, FrameWindow* frame, std::unique_ptr<DocController> newCtrl,
                         const DocState* ds) {
    // Without a current tab there is nowhere to put the controller, and newCtrl is destroyed on
    // return.
    if (!frame->currentTab) {
        return;
    }
    ds = StateToShow(r, ds);
    InitialView view = ViewFromState(ds);
    DocTab* tab = frame->currentTab;
    std::unique_ptr<DocController> previous = InstallController(frame, std::move(newCtrl));
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (model) {
        InitModelLayout(frame, model, view, ds, previous.get());
    }
    ReflowController* reflow = frame->ctrl ? frame->ctrl->AsReflow() : nullptr;
    // A reflowing reload keeps the navigation history of the controller it replaces.
    if (reflow && previous && previous->AsReflow() && previous->DocumentPath() == reflow->DocumentPath()) {
        reflow->CopyNavHistory(*previous->AsReflow());
    }
    // The old controller lives only until its bitmaps and history have been taken over.
    previous.reset();

    FitViewToDocument(view, ds, frame->ctrl);
    // The sidebar setting comes from the settings, then the remembered state, then, in
    // presentation, the tab's presentation flag.
    bool showToc = CurrentSettings().ShowToc;
    if (ds) {
        tab->tocState = ds->TocState;
        showToc = ds->ShowToc;
    }
    if (frame->presentation) {
        showToc = tab->showTocInPresentation;
    }
    // Fixed-page models lay out with zoom and rotation; other controllers get only the zoom.
    if (model) {
        model->LayoutPages(view.zoom, view.rotation);
    } else if (frame->ctrl) {
        frame->ctrl->SetZoom(view.zoom);
    }

    UpdateTitle(tab, false);
    UpdateMenusForDocument(frame);
    // AttachSynchronizer returns at once for a null model.
    AttachSynchronizer(model);
    // A null controller shows the load error, and a loaded one clears any earlier error.
    frame->canvas->SetLoadError(frame->ctrl ? QString() : TrFormat("Error loading %s", {r.path}));
    // The panes first: a new window then shows with its canvas at its final
    // size, so the first page renders once, at the zoom it is shown at.
    if (!frame->isVisible()) {
        ActivateLayouts(frame);
    }
    PanesDocumentShown(frame, showToc);
    PlaceFrame(r, frame, ds, view);
    TimelineMark("window shown");
    // The position is restored when the window is to be shown or when the start page is not 1.
    if (model && (r.showWindow || view.startPage != 1)) {
        model->RestorePosition(ViewPosition{view.startPage, (double)view.scrollX, (double)view.scrollY});
    }
    frame->canvas->RepaintCanvas(0);
    // Keys go to the document, not to the tab bar.
    frame->canvas->setFocus();
    SyncReflowView(frame);
    if (reflow) {
        // Reflow layout starts after the view is synced, from the remembered parse index or from
        // 0.
        reflow->StartLayout(ds ? ds->ReparseIdx : 0, view.mode);
    }
    if (frame->ctrl) {
        WarnAboutUnsupportedFeatures(frame);
    }
    // State 3 enters full screen only for new or placed windows. Otherwise a running presentation
    // carries over to the new controller.
    if ((r.isNewWindow || r.placeWindow) && view.windowState == 3) {
        EnterFullScreen(frame, false);
    } else if (!r.isNewWindow && frame->presentation && frame->ctrl) {
        frame->ctrl->SetPresentation(true);
    }
}

void ReloadDocument(FrameWindow* frame, bool automatic) {
    DocTab* tab = frame->currentTab;
    if (!tab) {
        return;
    }
    // With no controller, a manual reload opens the file again in the same tab, and an automatic
    // one does nothing.
    if (!frame->ctrl) {
        if (!automatic) {
            OpenDocument({.path = tab->filePath, .window = frame, .reuseTab = true});
        }
        return;
    }
    FramePasswordUI prompt(frame, tab->filePath);
    std::unique_ptr<DocController> newCtrl = CreateController(frame, tab->filePath, &prompt);
    // On failure the old document stays, and an automatic reload marks the title as changes
    // detected.
    if (!newCtrl) {
        if (automatic) {
            UpdateTitle(tab, true);
        }
        return;
    }
    // The view is taken from the live controller, not from the history. UseDefaultState is cleared
    // so StateToShow uses this state.
    std::unique_ptr<DocState> ds = NewDocState(tab->filePath);
    ControllerState state = StateFromDocState(*ds);
    frame->ctrl->SaveStateTo(state);
    StoreControllerState(state, *ds);
    ds->TocState = CollectTocState(frame);
    ds->ShowToc = tab->showToc;
    // Uses the same codes as FrameWindowState, except that presentation is never 3 here.
    ds->WindowState = frame->fullScreen ? 3 : frame->isMaximized() ? 2 : frame->isMinimized() ? 4 : 1;
    ds->UseDefaultState = false;
    // placeWindow false leaves the frame where it is.
    OpenRequest r{.path = tab->filePath, .window = frame, .placeWindow = false};
    ShowDocument(r, frame, std::move(newCtrl), ds.get());
    // A pending reload on focus is settled by this reload.
    tab->reloadOnFocus = false;
    AppSettings& s = CurrentSettings();
    if (FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr) {
        DocState* remembered = FileHistory::Find(s, tab->filePath);
        std::string key = model->engine()->GetDecryptionKey();
        // Only an existing history entry is updated, and only when the key changed.
        if (remembered && !key.empty() && remembered->DecryptionKey != key) {
            remembered->DecryptionKey = key;
        }
    }
}

void SwitchToTab(FrameWindow* frame, DocTab* tab) {
    // Tabs of other frames are rejected.
    if (!tab || frame->TabIndex(tab) < 0) {
        return;
    }
    // The outgoing tab keeps its controller; only the frame lets go of it.
    CloseDocument(frame, true, false);
    frame->currentTab = tab;
    frame->ctrl = tab->ctrl.get();
    int index = frame->TabIndex(tab);
    if (frame->tabBar->currentIndex() != index) {
        // Signals are blocked so the change in the bar does not re-enter OnTabChanged.
        QSignalBlocker block(frame->tabBar);
        frame->tabBar->setCurrentIndex(index);
    }
    PanesTabSwitched(frame, tab);
    if (FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr) {
        ISize size{frame->canvas->width(), frame->canvas->height()};
        // The model is resized only if the canvas has changed since the tab was last laid out.
        if (tab->canvasRect != size) {
            model->ResizeViewport(size.dx, size.dy);
        }
        // The model's own captured position is restored, so it is applied again after any resize.
        model->RestorePosition(model->CapturePosition());
        // The model follows the frame's presentation state, which may have changed while the tab
        // was in the background.
        if (model->presentation() != (frame->presentation != 0)) {
            model->SetPresentation(frame->presentation != 0);
        }
        frame->canvas->UpdateScrollbars(model);
    }
    // The contents entry and the page box follow the place as restored at
    // this window's size, not as it was before the resize.
    if (frame->ctrl) {
        PanesPageChanged(frame, frame->ctrl->CurrentPage());
    }
    tab->canvasRect = ISize{frame->canvas->width(), frame->canvas->height()};
    SyncReflowView(frame);
    frame->setWindowTitle(tab->title);
    UpdateMenusForDocument(frame);
    frame->canvas->SetLoadError(
        frame->ctrl ? QString() : TrFormat("Error loading %s", {tab->filePath}));
    frame->canvas->RepaintCanvas(0);
    // A tab flagged reloadOnFocus is reloaded automatically once the switch is complete.
    if (tab->reloadOnFocus) {
        tab->reloadOnFocus = false;
        ReloadDocument(frame, true);
    }
}

void CloseDocument(FrameWindow* frame, bool keepUi, bool deleteController) {
    DocTab* tab = frame->currentTab;
    PanesDocumentClosing(frame, tab, keepUi, deleteController);
    frame->ctrl = nullptr;
    SyncReflowView(frame);
    // Every message was about the document that goes.
    frame->notifications->RemoveAll();
    // With deleteController the tab stays current but loses its controller and outline. Without
    // it, the controller survives and the frame detaches from the tab.
    if (deleteController && tab) {
        tab->tocRoot.reset();
        tab->ctrl.reset();
    } else if (!deleteController) {
        frame->currentTab = nullptr;
    }
    // keepUi false resets the canvas error, title and menus to those of the empty frame.
    if (!keepUi) {
        frame->canvas->SetLoadError(QString());
        frame->setWindowTitle(kAppName);
        UpdateMenusForDocument(frame);
        frame->canvas->RepaintCanvas(0);
    }
}

void CloseTab(FrameWindow* frame, DocTab* tab) {
    int index = frame->TabIndex(tab);
    if (index < 0) {
        return;
    }
    // The view is saved before anything is closed.
    SaveTabState(tab);
    bool wasCurrent = tab == frame->currentTab;
    if (wasCurrent) {
        CloseDocument(frame, true, false);
    }
    // The tab to return to is chosen before the closing tab is erased.
    DocTab* previous = PanesTabClosing(frame, tab, wasCurrent);
    std::unique_ptr<DocTab> owned = std::move(frame->tabs[(size_t)index]);
    frame->tabs.erase(frame->tabs.begin() + index);
    {
        // Blocked signals keep the bar from starting a switch of its own when the entry goes; the
        // code below chooses the next tab.
        QSignalBlocker block(frame->tabBar);
        frame->tabBar->removeTab(index);
    }
    owned.reset();
    SaveSettings();
    UpdateTabBarVisibility(frame);
    if (!wasCurrent) {
        return;
    }
    if (!frame->tabs.empty()) {
        // Back to the tab used before the closed one.
        SwitchToTab(frame, previous ? previous : frame->tabs[(size_t)std::min(index, (int)frame->tabs.size() - 1)].get());
    } else {
        // With no tabs left, the frame becomes empty.
        CloseDocument(frame, false, false);
    }
}

void CloseFrame(FrameWindow* frame, bool quitIfLast, bool forceClose) {
    // A frame that is already closed is ignored, for example when a second queued close event
    // arrives.
    if (std::find(gFrames.begin(), gFrames.end(), frame) == gFrames.end()) {
        return;
    }
    // A running print may veto the close unless the close is forced.
    if (!forceClose && !ConfirmAbortPrint(frame, true)) {
        return;
    }
    if (frame->fullScreen || frame->presentation) {
        // Leaving full screen first means the window state recorded below is the normal one.
        ExitFullScreen(frame);
    }
    for (auto& tab : frame->tabs) {
        SaveTabState(tab.get());
    }
    bool last = gFrames.size() == 1;
    // The last frame, closed without quitting or forcing, stays open as an empty frame.
    if (!last || quitIfLast || forceClose) {
        frame->hide();
    }
    if (last) {
        AppSettings& s = CurrentSettings();
        // Quitting with several tabs open: they come back at the next start.
        if (quitIfLast && s.RememberOpenedFiles && s.SessionData.empty() && frame->tabs.size() >= 2) {
            CaptureSession(s);
        }
        // Only the last frame's state is recorded in the settings here.
        RecordWindowState(frame, s);
    }
    SaveSettings();
    // Documents and bar entries go before deletion, with the bar's signals blocked so removing
    // entries starts no switches.
    CloseDocument(frame, false, false);
    {
        QSignalBlocker block(frame->tabBar);
        while (frame->tabBar->count() > 0) {
            frame->tabBar->removeTab(0);
        }
    }
    frame->tabs.clear();
    if (!last || quitIfLast || forceClose) {
        gFrames.erase(std::remove(gFrames.begin(), gFrames.end(), frame), gFrames.end());
        delete frame;
        // The application quits only after the last frame is deleted.
        if (last && quitIfLast) {
            QApplication::quit();
        }
    }
}

void UpdateTitle(DocTab* tab, bool changesDetected) {
    const AppSettings& s = CurrentSettings();
    std::string name = s.FullPathInTitle ? tab->filePath : std::string(file::BaseName(tab->filePath));
    std::string docTitle = tab->ctrl ? tab->ctrl->DocumentProperty(DocumentProperty::Title) : "";
    while (!docTitle.empty() && isspace((unsigned char)docTitle.back())) docTitle.pop_back();
    while (!docTitle.empty() && isspace((unsigned char)docTitle.front())) docTitle.erase(0, 1);
    // For example, file "a.pdf" with the title " Intro " gives "a.pdf - [Intro] - " followed by
    // the application name. Right-to-left interfaces put the application name first.
    QString part = docTitle.empty() ? QString() : QString("- [%1] ").arg(QString::fromStdString(docTitle));
    QString qname = QString::fromStdString(name);
    QString title;
    if (IsUiRightToLeft()) {
        title = QString("%1 %2- %3").arg(kAppName, part, qname);
    } else {
        title = QString("%1 %2- %3").arg(qname, part, kAppName);
    }
    // The changes-detected prefix is added only when the tab has a controller.
    if (changesDetected && tab->ctrl) {
        title = TrFormat("[Changes detected; refreshing] %s", {title.toStdString()});
    }
    tab->title = title;
    // Sets the window title of any frame showing the tab, and the tab's label in any bar that has
    // it.
    for (FrameWindow* frame : gFrames) {
        if (frame->currentTab == tab) {
            frame->setWindowTitle(title);
        }
        int index = frame->TabIndex(tab);
        if (index >= 0) {
            frame->tabBar->setTabText(index, TabLabel(tab));
        }
    }
}

void EnterFullScreen(FrameWindow* frame, bool presentation) {
    // Nothing happens without permission, on a hidden window, or when the window is already in the
    // requested mode.
    if (!policy::HasPermission(policy::kFullscreenAccess) || !frame->isVisible() || (presentation ? frame->presentation != 0 : frame->fullScreen)) {
        return;
    }
    if (presentation && !frame->ctrl) {
        return;
    }
    // Geometry is saved only when coming from the normal view, so switching between full screen
    // and presentation keeps the original rectangle.
    if (!frame->fullScreen && !frame->presentation) {
        frame->savedRect = frame->geometry();
        frame->savedStates = frame->windowState();
        frame->wasMaximized = frame->isMaximized();
    }
    if (presentation) {
        // The two modes exclude each other.
        frame->presentation = 1;
        frame->fullScreen = false;
        frame->ctrl->SetPresentation(true);
    } else {
        frame->fullScreen = true;
    }
    PanesFullScreenChanged(frame);
    UpdateMenuBarVisibility(frame);
    frame->showFullScreen();
    frame->activateWindow();
}

void ExitFullScreen(FrameWindow* frame) {
    if (!frame->fullScreen && !frame->presentation) {
        return;
    }
    if (frame->presentation) {
        frame->presentation = 0;
        if (frame->ctrl) {
            frame->ctrl->SetPresentation(false);
        }
        // Every tab's presentation sidebar flag resets when presentation ends.
        for (auto& tab : frame->tabs) {
            tab->showTocInPresentation = false;
        }
    }
    frame->fullScreen = false;
    PanesFullScreenChanged(frame);
    UpdateMenuBarVisibility(frame);
    // Every window gets its saved state back, and a window that was not maximized also gets its
    // saved rectangle.
    frame->setWindowState(frame->savedStates);
    if (!frame->wasMaximized) {
        frame->setGeometry(frame->savedRect);
    }
}

QStringList OpenDialogFilters() {
    struct Row {
        const char* label;
        const char* patterns;
        bool enabled;
    };
    const AppSettings& s = CurrentSettings();
    const Row rows[] = {
        {"PDF documents", "*.pdf", true},
        {"XPS documents", "*.xps;*.oxps", true},
        {"DjVu documents", "*.djvu", true},
        {"Postscript documents", "*.ps;*.eps", IsGhostscriptAvailable()},
        {"Comic books", "*.cbz;*.cbr;*.cb7;*.cbt", true},
        {"CHM documents", "*.chm", true},
        {"EPUB ebooks", "*.epub", true},
        {"Mobi documents", "*.mobi", true},
        {"FictionBook documents", "*.fb2;*.fb2z;*.fbz;*.zfb2;*.fb2.zip", true},
        {"PalmDoc documents", "*.pdb;*.prc", true},
        {nullptr, "*.tif;*.tiff", true},
        {"Text documents", "*.txt;*.log;*.nfo;rfc*.txt;file_id.diz;read.me;*.tcr", s.EbookUI.UseFixedPageUI},
    };
    QStringList all;
    QStringList filters;
    for (const Row& row : rows) {
        // Disabled rows are left out of every filter, including All supported documents.
        if (!row.enabled) continue;
        // The dialog's patterns are separated by spaces.
        QString patterns = QString(row.patterns).replace(';', ' ');
        all << patterns;
        // A row without a label adds its patterns only to All supported documents.
        if (row.label) {
            filters << QString("%1 (%2)").arg(Tr(row.label), patterns);
        }
    }
    // All supported documents comes first and All files last.
    filters.prepend(QString("%1 (%2)").arg(Tr("All supported documents"), all.join(' ')));
    filters << QString("%1 (*)").arg(Tr("All files"));
    return filters;
}

void ShowOpenDialog(FrameWindow* frame) {
    if (!policy::HasPermission(policy::kDiskAccess)) {
        return;
    }
    QPointer<FrameWindow> guard(frame);
    QStringList files = QFileDialog::getOpenFileNames(frame, QString(), QString(),
                                                      OpenDialogFilters().join(";;"));
    for (const QString& f : files) {
        // The dialog's loop may have seen the frame close or a quit begin.
        if (!guard || QuitRequested()) {
            return;
        }
        // Each chosen file opens in the dialog's frame, one after another.
        OpenDocument({.path = f.toStdString(), .window = guard});
    }
}
