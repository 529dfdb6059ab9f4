// Process entry. Batch modes run first, before any Qt object, so they need
// no display; so does handing the files to a running instance. Only then the
// windows and the event loop.
#include <QApplication>

#include "app/Benchmark.h"
#include "app/CommandLine.h"
#include "app/DefaultReader.h"
#include "app/InstanceChannel.h"
#include "app/InstanceReuse.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "app/Startup.h"
#include "app/StartupSettings.h"
#include "app/Translations.h"
#include "ui/AppShutdown.h"
#include "ui/FrameDdeHost.h"
#include "ui/FrameWindow.h"
#include "ui/StressTest.h"
#include "ui/UiLanguage.h"
#include "ui/UiStartup.h"
#include "utils/FileUtil.h"
#include "utils/Timeline.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <termios.h>
#include <unistd.h>

namespace {

// Lets someone at a terminal read the results before it scrolls away. A
// script or CI job (a pipe, a file, /dev/null) is never kept waiting.
void PauseForKey() {
    if (!isatty(STDIN_FILENO)) return;
    fputs("Press any key to continue . . .\n", stderr);
    termios saved{};
    bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        termios t = saved;
        t.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    char c;
    (void)!read(STDIN_FILENO, &c, 1);
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void LoadSettingsFor(const StartupOptions& opts) {
    if (opts.appDataDir) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(*opts.appDataDir, ec);
        SetCommandLineDataFolder(ec ? *opts.appDataDir : dir.string());
    }
    // The store is made on first use, in the data folder known by then.
    GlobalSettingsStore().savingAllowed = [] { return policy::HasPermission(policy::kSavePreferences); };
    GlobalSettingsStore().detectUiLanguage = DetectUiLanguage;
    LoadSettings();
    ApplySettingsOverrides(opts, CurrentSettings());
    ApplyUiLanguage(opts, CurrentSettings());
}

// Hands the files to a running instance when there is one (true: this
// process is done). Otherwise `server` may receive this instance's end of
// the channel, for later starts to find.
bool HandOverToRunningInstance(StartupOptions& opts, std::unique_ptr<InstanceServer>* server) {
    InstanceLookup lookup = ChooseInstanceLookup(opts, CurrentSettings());
    if (lookup == InstanceLookup::None) return false;
    std::optional<std::string> dir = InstanceSocketDir();
    if (!dir) return false;
    std::string name = InstanceNameForExe(file::ExecutablePath());
    std::unique_ptr<InstanceConnection> running;
    if (lookup == InstanceLookup::ConnectOnly) {
        running = InstanceConnection::Connect(file::JoinPath(*dir, name));
        if (!running) *server = InstanceServer::Create(*dir, name);
    } else {
        InstanceProbe probe = FindRunningInstance(*dir, name);
        running = std::move(probe.running);
        *server = std::move(probe.server);
    }
    if (!running) return false;
    std::vector<std::string> unsent = ForwardAllToInstance(*running, opts);
    if (unsent.empty()) return true;
    // Files the running instance cannot be told about open in this one.
    opts.filesToOpen = std::move(unsent);
    return false;
}

int RunWindows(int argc, char** argv, StartupOptions& opts, std::unique_ptr<InstanceServer> server) {
    SessionPlan plan = PlanSession(opts, CurrentSettings());
    QApplication app(argc, argv);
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
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    TimelineMark("main");
    setlocale(LC_ALL, "C");
    srand((unsigned)time(nullptr));
    std::vector<std::string> words(argv, argv + argc);
    StartupOptions opts = ParseCommandLineArgs(words);
    policy::ReadRestrictions(opts.restrictedMode);
    LoadSettingsFor(opts);

    if (opts.registerAsDefaultReader) {
        RegisterResult r = RegisterAsDefaultPdfReader(IsPortable());
        // Exits with the 1 of every batch mode either way; a refusal or a
        // failure says why.
        if (r != RegisterResult::Registered) fprintf(stderr, "%s\n", RegisterResultMessage(r).c_str());
    }
    if (!opts.benchJobs.empty()) {
        RunBenchmarks(opts.benchJobs, BenchSettingsFromAppSettings(CurrentSettings()));
        if (opts.openConsole) PauseForKey();
    }
    if (opts.exitImmediately) return kExitImmediately;
    // There is no host window to live in on this platform.
    if (opts.pluginParentWindow != 0) return kExitNoPluginHost;
    if (opts.printerName) {
        fprintf(stderr, "Printing is not available in this build\n");
        return (int)opts.filesToOpen.size();
    }

    std::unique_ptr<InstanceServer> server;
    if (HandOverToRunningInstance(opts, &server)) return kExitForwarded;
    return RunWindows(argc, argv, opts, std::move(server));
}
