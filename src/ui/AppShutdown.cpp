#include "ui/AppShutdown.h"

#include <QApplication>
#include <QSocketNotifier>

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
    sw->WindowState = frame->isMaximized() ? 2 : 1;
    QRect g = frame->geometry();
    sw->WindowPos = WindowRect{g.x(), g.y(), g.width(), g.height()};
    return sw;
}

int gSignalPipe[2] = {-1, -1};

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
    AppSettings& s = CurrentSettings();
    if (s.RememberOpenedFiles) CaptureSession(s);
    std::vector<FrameWindow*> frames = Frames();
    for (FrameWindow* frame : frames) CloseFrame(frame, true, true);
    QApplication::quit();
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
