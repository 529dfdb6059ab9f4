#include "ui/GuiMain.h"

#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <unistd.h>

#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "app/Translations.h"
#include "display/RenderCache.h"
#include "ui/AppShutdown.h"
#include "ui/FrameDdeHost.h"
#include "ui/FrameWindow.h"
#include "ui/StallWatch.h"
#include "ui/StressTest.h"
#include "ui/UiLanguage.h"
#include "ui/UiStartup.h"
#include "utils/Timeline.h"

extern "C" __attribute__((visibility("default"))) int FolvaneRunWindows(int argc, char** argv, StartupOptions& opts,
                                                                      InstanceServer* serverRaw) {
    std::unique_ptr<InstanceServer> server(serverRaw);
    SessionPlan plan = PlanSession(opts, CurrentSettings());
    StallWatchingApplication app(argc, argv);
    TimelineMark("Qt ready");
    QApplication::setApplicationName("FolvanePDF");
    // Qt takes the locale from the environment; numbers we read and write
    // keep the C form.
    setlocale(LC_NUMERIC, "C");
    InstallQtUiPoster();
    InstallQuitSignals();
    ApplyUiLanguageToWindows();
    std::optional<int> startCode = OpenStartupWindows(opts, plan);
    int code = 0;
    if (QuitRequested()) {
        // Asked to end while a start-up dialog was up: an orderly exit.
        FinishQuit();
    } else if (startCode) {
        code = *startCode;
    } else {
        if (opts.stressPath) {
            // The test changes settings for its run; none of that is saved.
            policy::RestrictPermissions(policy::kSavePreferences);
            if (!freopen("/dev/null", "w", stderr)) {
                // Diagnostics then keep going to the terminal.
            }
            StartStressTest(Frames().back(), opts);
        }
        if (server) server->SetHandler(HandleInstanceMessage);
        TimelineMark("main loop");
        code = RunMessageLoop();
    }
    // Every way out passes here: no more commands, then close what is left.
    server.reset();
    ShutdownUi();
    // A page stuck where the engine never looks at its abort (one huge image
    // decode) would hold the render thread, and the exit that joins it, for
    // ever. Everything is saved by now: end without waiting for it.
    if (RenderCache* cache = RenderCache::GlobalIfMade(); cache && !cache->Stop(500)) {
        fprintf(stderr, "A page was still rendering; exiting without waiting for it\n");
        fflush(nullptr);
        _exit(code);
    }
    return code;
}

extern "C" __attribute__((visibility("default"))) void FolvaneShowMessageBox(const char* title, const char* text) {
    static int argc = 1;
    static char name[] = "folvanepdf";
    static char* argv[] = {name, nullptr};
    // Kept for later boxes of the same batch.
    if (!QApplication::instance()) new QApplication(argc, argv);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok);
    if (IsUiRightToLeft()) box.setLayoutDirection(Qt::RightToLeft);
    box.exec();
}
