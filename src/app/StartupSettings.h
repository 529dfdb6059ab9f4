// Where the command line and the loaded settings meet at start-up, and the
// settings handed to parts that take plain values.
//
// Threading: UI thread, before any window exists.
#pragma once

#include "app/Benchmark.h"
#include "app/CommandLine.h"
#include "app/Settings.h"

// Lets the command line override settings for this run only: the changes are
// made in memory and reach the file only if it is saved for another reason.
void ApplySettingsOverrides(const StartupOptions& opts, AppSettings& settings);

// The settings the benchmark reads.
BenchSettings BenchSettingsFromAppSettings(const AppSettings& settings);

// The font the ebook engines lay out with: EbookUI's font at 0.8 times its
// size.
struct EbookDefaultFont {
    std::string name;
    float size = 0;
};
EbookDefaultFont EbookDefaultFontFromSettings(const AppSettings& settings);
