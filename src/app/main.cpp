// Process entry: batch modes first (they need no display), then the window.
#include <QApplication>
#include <QLabel>

#include "app/Benchmark.h"
#include "app/CommandLine.h"
#include "app/SettingsStore.h"
#include "app/StartupSettings.h"

#include <filesystem>

int main(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    StartupOptions opts = ParseCommandLineArgs(words);
    if (opts.appDataDir) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(*opts.appDataDir, ec);
        SetCommandLineDataFolder(ec ? *opts.appDataDir : dir.string());
    }
    LoadSettings();
    ApplySettingsOverrides(opts, CurrentSettings());

    if (!opts.benchJobs.empty()) {
        RunBenchmarks(opts.benchJobs, BenchSettingsFromAppSettings(CurrentSettings()));
        return 0;
    }
    if (opts.exitImmediately) {
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("FolvanePDF");
    // The document window comes with the frame window; until then the program
    // only says what it would open.
    QString text = "FolvanePDF";
    for (const std::string& f : opts.filesToOpen) {
        text += "\n" + QString::fromStdString(f);
    }
    QLabel label(text);
    label.setObjectName("FOLVANE_PDF_FRAME");
    label.setMinimumSize(400, 300);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return app.exec();
}
