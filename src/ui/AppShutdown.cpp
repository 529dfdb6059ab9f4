#include "ui/AppShutdown.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "app/FileHistory.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "ui/FrameWindow.h"

namespace {

std::unique_ptr<SessionWindow> CaptureWindow(FrameWindow* frame) {
    auto sw = NewSessionWindow();
    for (auto& tab : frame->tabs) {
        auto ds = NewDocState(tab->filePath);
        if (tab->ctrl) {
            ControllerState state;
            state.filePath = tab->filePath;
            tab->ctrl->SaveStateTo(state);
            StoreControllerState(state, *ds);
        }
        ds->ShowToc = tab->showToc;
        ds->TocState = tab->tocState;
        sw->TabStates.push_back(TabStateFromDocState(*ds));
    }
    sw->TabIndex = frame->TabIndex(frame->currentTab) + 1;
    sw->WindowState = FrameWindowState(frame);
    QRect g = FrameNormalRect(frame);
    sw->WindowPos = WindowRect{g.x(), g.y(), g.width(), g.height()};
    return sw;
}

int gSignalPipe[2] = {-1, -1};
bool gQuitRequested = false;
bool gQuitPending = false;
bool gMainLoopRunning = false;

// Closes whatever modal dialog is up (password prompt, open dialog, message
// box). Their exec() returns once control is back in their loop.
void RejectModalDialogs() {
    for (int guard = 0; guard < 16; guard++) {
        QPointer<QWidget> w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* dlg = qobject_cast<QDialog*>(w.data())) {
            dlg->reject();
        } else {
            w->close();
        }
        if (w && QApplication::activeModalWidget() == w) return;
    }
}

// Loops started by dialogs run on top of the main loop (or, during start-up,
// on top of nothing yet).
bool InsideNestedLoop() {
    int base = gMainLoopRunning ? 1 : 0;
    return QThread::currentThread()->loopLevel() > base;
}

void FinishQuitWhenUnwound() {
    if (!gQuitPending) return;
    if (InsideNestedLoop() || QApplication::activeModalWidget()) {
        RejectModalDialogs();
        QTimer::singleShot(10, qApp, FinishQuitWhenUnwound);
        return;
    }
    // Before the main loop starts, start-up finishes the quit itself.
    if (!gMainLoopRunning) return;
    FinishQuit();
}

void OnQuitSignal(int) {
    char b = 1;
    (void)!write(gSignalPipe[1], &b, 1);
}

}  // namespace

void CaptureSession(AppSettings& s) {
    s.SessionData.clear();
    for (FrameWindow* frame : Frames()) {
        if (!frame->tabs.empty()) s.SessionData.push_back(CaptureWindow(frame));
    }
}

void QuitApplication() {
    gQuitRequested = true;
    RejectModalDialogs();
    if (InsideNestedLoop() || QApplication::activeModalWidget()) {
        // The code that opened the dialog still uses its frame: closing the
        // frames now would free it under that code.
        if (!gQuitPending) {
            gQuitPending = true;
            QTimer::singleShot(0, qApp, FinishQuitWhenUnwound);
        }
        return;
    }
    FinishQuit();
}

bool QuitRequested() {
    return gQuitRequested;
}

void ClearQuitRequest() {
    gQuitRequested = false;
    gQuitPending = false;
}

void FinishQuit() {
    gQuitPending = false;
    AppSettings& s = CurrentSettings();
    if (s.RememberOpenedFiles && !Frames().empty()) CaptureSession(s);
    std::vector<FrameWindow*> frames = Frames();
    for (FrameWindow* frame : frames) CloseFrame(frame, true, true);
    // Closing a frame saves; with none open there was nothing to close.
    if (frames.empty()) SaveSettings();
    QApplication::quit();
}

int RunMainEventLoop() {
    gMainLoopRunning = true;
    int code = QApplication::exec();
    gMainLoopRunning = false;
    return code;
}

void InstallQuitSignals() {
    if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        while (read(gSignalPipe[0], buf, sizeof(buf)) > 0) {
        }
        QuitApplication();
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
