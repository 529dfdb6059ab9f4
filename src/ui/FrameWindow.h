// Top-level windows: a frame shows one of its tabs at a time in its canvas;
// every open document lives in a tab. Opening, reloading, switching and
// closing documents, the title, full screen and presentation.
//
// Threading: UI thread only. File-change notices and repaint requests from
// other threads arrive through PostToUiThread.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "display/DocController.h"

class Canvas;
class FrameMenus;
class NotificationList;
class QSplitter;
class QTabBar;
class FrameToolbar;
class TocPane;
struct AppSettings;
struct DocState;
struct SessionWindow;
class FrameWindow;

struct DocTab {
    std::string filePath;
    std::unique_ptr<DocController> ctrl;  // none when the document failed to load
    std::unique_ptr<TocItem> tocRoot;
    std::vector<int> tocState;
    bool showToc = false;
    bool showTocInPresentation = false;
    ISize canvasRect;  // the canvas size the controller was last laid out for
    bool reloadOnFocus = false;
    QString title;
    // The view the toolbar's view toggles go back to.
    SavedView savedView;
};

struct OpenRequest {
    std::string path;
    FrameWindow* window = nullptr;
    bool showWindow = true;
    bool reuseTab = false;
    bool isNewWindow = false;
    bool placeWindow = true;
    // The view to show the document in instead of the remembered one (a
    // restored session's tab); borrowed for the call.
    const DocState* state = nullptr;
};

class FrameWindow : public QMainWindow, public ControllerHost {
    Q_OBJECT
  public:
    FrameWindow();
    ~FrameWindow() override;

    Canvas* canvas = nullptr;
    QTabBar* tabBar = nullptr;  // a DocTabBar
    TocPane* tocPane = nullptr;
    FrameToolbar* toolbar = nullptr;
    QSplitter* sidebarSplitter = nullptr;  // the sidebar and the canvas
    std::unique_ptr<NotificationList> notifications;  // boxes on the canvas
    FrameMenus* menus = nullptr;  // menu bar and accelerators (a child object)
    DocController* ctrl = nullptr;  // the active tab's controller
    DocTab* currentTab = nullptr;
    std::vector<std::unique_ptr<DocTab>> tabs;  // in tab-bar order
    bool fullScreen = false;
    int presentation = 0;  // 0 off
    bool wasMaximized = false;
    QRect savedRect;
    Qt::WindowStates savedStates;
    ISize canvasRect;

    int TabIndex(const DocTab* tab) const;
    void CanvasResized();

    // ControllerHost
    void PageChanged(DocController* ctrl, int pageNo) override;
    void FollowLink(PageDestination* dest) override;
    void RequestRepaint() override;
    void UpdateScrollbars(ISize canvas) override;
    void RequestPageRender(int pageNo) override;
    void ControllerClosing(DocController* ctrl) override;
    void RenderThumbnail(DocController* ctrl, int dx, int dy, ThumbnailCallback done) override;
    void FocusFrame(bool always) override;
    void SaveDownload(const std::string& url, const std::vector<uint8_t>& data) override;
    void PagesFormatted(DocController* ctrl, std::unique_ptr<FormattingResult> result) override;
    void ScheduleRelayout(int delayMs) override;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void OnTabChanged(int index);
    void OnTabCloseRequested(int index);
    bool syncingTabs_ = false;
    friend void AddTabToBar(FrameWindow*, DocTab*);
};

// What the frames share: the settings and the hooks tests replace.
struct PasswordAnswer {
    std::string password;
    bool remember = false;
};
struct UiContext {
    // Asks for a document's password; none when the user cancels.
    std::function<std::optional<PasswordAnswer>(QWidget* parent, const QString& fileName,
                                                bool rememberEnabled)>
        askPassword;
    // Frames closed by the user; quitting when the last one goes.
    bool quitWhenLastFrameCloses = true;
};
UiContext& Ui();

// All frames, in creation order.
const std::vector<FrameWindow*>& Frames();

FrameWindow* CreateFrame();
// A frame for a remembered session window (or none): placed on the work area,
// shown maximized for states 2 and 3, then full screen for 3.
FrameWindow* CreateAndShowFrame(const SessionWindow* state);
// 1 normal, 2 maximized, 3 full screen, 4 minimized; presentation counts as
// the state it was entered from.
int FrameWindowState(const FrameWindow* frame);
// The rectangle the frame has when neither maximized nor full screen.
QRect FrameNormalRect(const FrameWindow* frame);
// Works out the document colours from the settings and the system palette;
// when they changed, every fixed-page document renders again in them.
void UpdateDocumentColors();
// Records every frame's state and every open tab's view in the settings, as
// each save does first: WindowState, WindowPos while a window is normal, and
// the remembered state of each open document.
void RecordFramesInSettings(AppSettings& s);
FrameWindow* OpenDocument(OpenRequest r);
void ReloadDocument(FrameWindow* frame, bool automatic);
void SwitchToTab(FrameWindow* frame, DocTab* tab);
void CloseDocument(FrameWindow* frame, bool keepUi, bool deleteController);
// Closes one tab of a frame (the tab close command).
void CloseTab(FrameWindow* frame, DocTab* tab);
void CloseFrame(FrameWindow* frame, bool quitIfLast, bool forceClose);
void UpdateTitle(DocTab* tab, bool changesDetected);
void EnterFullScreen(FrameWindow* frame, bool presentation);
void ExitFullScreen(FrameWindow* frame);
void ShowOpenDialog(FrameWindow* frame);
// The open dialog's filter list, in its order ("label (patterns)").
QStringList OpenDialogFilters();
