// Process entry: batch modes first (they need no display), then the window.
#include <QApplication>

#include "app/Benchmark.h"
#include "app/CommandLine.h"
#include "app/SettingsStore.h"
#include "app/StartupSettings.h"
#include "app/Translations.h"
#include "ui/UiStartup.h"

#include <filesystem>

int main(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    StartupOptions opts = ParseCommandLineArgs(words);
    if (opts.appDataDir) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(*opts.appDataDir, ec);
        SetCommandLineDataFolder(ec ? *opts.appDataDir : dir.string());
    }
    GlobalSettingsStore().detectUiLanguage = DetectUiLanguage;
    LoadSettings();
    ApplySettingsOverrides(opts, CurrentSettings());
    ApplyUiLanguage(opts, CurrentSettings());

    if (!opts.benchJobs.empty()) {
        RunBenchmarks(opts.benchJobs, BenchSettingsFromAppSettings(CurrentSettings()));
        return 0;
    }
    if (opts.exitImmediately) {
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("FolvanePDF");
    InstallQtUiPoster();
    OpenStartupWindows(opts);
    return app.exec();
}
