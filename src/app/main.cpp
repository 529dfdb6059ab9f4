// Process entry. Batch modes run first, before any Qt object, so they need
// no display; so does handing the files to a running instance. Only then the
// windows and the event loop, from a module loaded for them: batch modes do
// not pay for loading Qt's libraries.
#include "app/Benchmark.h"
#include "app/CommandLine.h"
#include "app/DefaultReader.h"
#include "app/InstanceChannel.h"
#include "app/InstanceReuse.h"
#include "app/Policy.h"
#include "app/Printing.h"
#include "app/SettingsStore.h"
#include "app/Startup.h"
#include "app/StartupPreload.h"
#include "app/StartupSettings.h"
#include "app/Translations.h"
#include "engines/SystemFonts.h"
#include "ui/GuiMain.h"
#include "utils/FileUtil.h"
#include "utils/Timeline.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <termios.h>
#include <thread>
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

// The windows live in libfolvane_gui.so beside the program (build tree) or
// in the private library folder (installed).
void* LoadGuiModule() {
    std::string dir = std::filesystem::path(file::ExecutablePath()).parent_path().string();
    std::string tried;
    for (const char* rel : {"/libfolvane_gui.so", "/../lib/folvanepdf/libfolvane_gui.so"}) {
        std::string path = dir + rel;
        if (!file::Exists(path)) continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            fprintf(stderr, "Cannot load the user interface: %s\n", dlerror());
            return nullptr;
        }
        // Kept loaded until the process ends.
        return module;
    }
    fprintf(stderr, "Cannot find the user interface module libfolvane_gui.so beside %s\n", dir.c_str());
    return nullptr;
}

GuiEntry LoadGui() {
    void* module = LoadGuiModule();
    return module ? reinterpret_cast<GuiEntry>(dlsym(module, kGuiEntryName)) : nullptr;
}

// Batch printing's errors also go to a message box when there is a display
// to show one on.
void ShowPrintErrorsInBoxes(const StartupOptions& opts) {
    if (opts.silent || (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))) return;
    gShowPrintError = [](const char* english) {
        void* module = LoadGuiModule();
        auto show = module ? reinterpret_cast<GuiMessageBoxEntry>(dlsym(module, kGuiMessageBoxName)) : nullptr;
        if (show) show(Translate(kPrintProblemTitle), Translate(english));
    };
}

// False when the command line alone says this start ends without windows.
bool MayShowWindows(const StartupOptions& opts) {
    return !opts.exitImmediately && opts.benchJobs.empty() && opts.pluginParentWindow == 0 && !opts.printerName;
}

}  // namespace

int main(int argc, char** argv) {
    TimelineMark("main");
    setlocale(LC_ALL, "C");
    srand((unsigned)time(nullptr));
    std::vector<std::string> words(argv, argv + argc);
    gDefaultPrinterQuery = CupsDefaultPrinterName;
    StartupOptions opts = ParseCommandLineArgs(words);
    // fontconfig reads its configuration and caches on a worker, in time for
    // the window's first text.
    if (MayShowWindows(opts)) std::thread(WarmUpSystemFonts).detach();
    policy::ReadRestrictions(opts.restrictedMode);
    LoadSettingsFor(opts);
    TimelineMark("settings loaded");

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
        if (!policy::HasPermission(policy::kPrinterAccess)) {
            fprintf(stderr, "Printing is not allowed here (PrinterAccess)\n");
            return (int)opts.filesToOpen.size();
        }
        ShowPrintErrorsInBoxes(opts);
        return PrintFilesFromCommandLine(opts.filesToOpen, opts.printerName, true, opts.printSettings);
    }

    std::unique_ptr<InstanceServer> server;
    if (HandOverToRunningInstance(opts, &server)) return kExitForwarded;
    TimelineMark("instance decided");
    // The first document opens on a worker while the windows' libraries
    // load and Qt starts.
    if (std::optional<PreloadRequest> preload = PlanPreload(opts, CurrentSettings())) {
        StartPreload(std::move(*preload));
    }
    GuiEntry runWindows = LoadGui();
    if (!runWindows) return 1;
    TimelineMark("gui loaded");
    return runWindows(argc, argv, opts, server.release());
}
