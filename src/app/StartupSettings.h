// Where the command line and the loaded settings meet at start-up, and the
// settings handed to parts that take plain values.
//
// Threading: UI thread, before any window exists.
#pragma once

#include "app/Benchmark.h"
#include "app/CommandLine.h"
#include "app/Settings.h"
#include "display/LayoutSettings.h"

// Lets the command line override settings for this run only: the changes are
// made in memory and reach the file only if it is saved for another reason.
void ApplySettingsOverrides(const StartupOptions& opts, AppSettings& settings);

// The "-lang" code replaces UiLanguage; a code that is not a known language,
// like an unknown UiLanguage, gives the language of the locale environment.
// That language is then made current.
void ApplyUiLanguage(const StartupOptions& opts, AppSettings& settings);

// The settings the benchmark reads.
BenchSettings BenchSettingsFromAppSettings(const AppSettings& settings);

// The font the ebook engines lay out with: EbookUI's font at 0.8 times its
// size.
struct EbookDefaultFont {
    std::string name;
    float size = 0;
};
EbookDefaultFont EbookDefaultFontFromSettings(const AppSettings& settings);

// What the fixed-page model takes from the settings: margins and spacing
// (general and comic-book), zoom steps, the default display mode and zoom.
// Read from the runtime values DefaultDisplayModeValue and DefaultZoomValue,
// which loading fills in.
LayoutSettings LayoutSettingsFromAppSettings(const AppSettings& settings);
