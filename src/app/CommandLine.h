// The command line turned into one record before any window exists.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PageRange {
    int first = 1;
    int last = INT_MAX;  // INT_MAX: to the end
    bool operator==(const PageRange&) const = default;
};
using PageRangeList = std::vector<PageRange>;

struct BenchJob {
    std::string path;
    std::optional<std::string> pageSpec;
    bool operator==(const BenchJob&) const = default;
};

// Strings are UTF-8; an empty optional means the option was not given.
struct StartupOptions {
    std::vector<std::string> filesToOpen;
    std::vector<BenchJob> benchJobs;
    bool registerAsDefaultReader = false;
    bool exitWhenDone = false;
    bool showPrintDialog = false;
    std::optional<std::string> printerName;
    std::optional<std::string> printSettings;
    std::optional<std::string> forwardSearchSource;
    int forwardSearchLine = 0;
    bool reuseInstance = false;
    std::optional<std::string> namedDestination;
    int startPage = -1;
    bool restrictedMode = false;
    bool startInPresentation = false;
    bool startInFullScreen = false;
    int startDisplayMode = 0;
    float startZoom = -99.0f;
    int startScrollX = -1, startScrollY = -1;
    bool openConsole = false;
    int64_t pluginParentWindow = 0;
    std::optional<std::string> pluginUrl;
    bool exitImmediately = false;
    bool silent = false;
    std::optional<std::string> appDataDir;
    std::optional<std::string> inverseSearchCommand;
    bool invertColors = false;
    std::optional<std::string> stressPath;
    std::optional<std::string> stressFilter;
    std::optional<std::string> stressPageRanges;
    int stressCycles = 1;
    int stressWindowCount = 1;
    bool stressShuffle = false;
    bool crashOnOpen = false;
    // Outlines links, comments and (at "fit content") content boxes on the
    // pages, for debugging.
    bool debugShowLinks = false;
    std::optional<std::string> uiLanguageCode;
    // Option words and values of the options that change settings, verbatim
    // and in order; applied once the settings are loaded.
    std::vector<std::string> settingsOverrides;
};

// Splits a command line into words with the quote and backslash rules:
// quotes toggle quoting and are dropped; 2n backslashes before a quote give
// n backslashes, 2n+1 give n and a literal quote; other backslashes are
// literal. Every word is returned, the program path included.
std::vector<std::string> SplitCommandLine(const std::string& cmdLine);

// Never fails: what is not an option becomes a file name.
StartupOptions ParseCommandLine(const std::string& cmdLine);
// The same for words already split (the first word, the program, is skipped).
StartupOptions ParseCommandLineArgs(const std::vector<std::string>& words);

// "RRGGBB" with an optional "0x" or "#" prefix; the result has red in the
// low byte, then green, then blue.
std::optional<uint32_t> ParseColor(std::string_view text);
std::optional<PageRangeList> ParsePageRanges(std::string_view text);
bool IsBenchPageSpec(std::string_view text);

// "-view" names: white space and case ignored; unknown names give 0.
int DisplayModeFromCmdLineName(std::string_view name);
// "-zoom" texts: "fit page" -1, "fit width" -2, "fit content" -3, else a
// percentage.
float ZoomFromCmdLineText(std::string_view text);

// Where the system's default printer comes from; none means there is no
// default printer. Printing support installs the real query.
extern std::function<std::optional<std::string>()> gDefaultPrinterQuery;
