/*
 * Tests the command-line front end: splitting a raw line into words, turning words into
 * StartupOptions, and the parsers for colours, page ranges, display modes and zooms. The mode and
 * zoom parsers are shared with the settings reader. Most tests call Parse, which puts a program
 * word in front, because the parser drops the first word.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/Settings.h"
#include "display/DisplayMode.h"

using Words = std::vector<std::string>;

static StartupOptions Parse(Words args) {
    args.insert(args.begin(), "folvanepdf");
    return ParseCommandLineArgs(args);
}

// Backslashes are literal unless a quote follows them. 2n backslashes before a quote give n
// backslashes and the quote toggles quoting; 2n+1 give n backslashes and a literal quote. For
// example, a\\\"b has three, giving one backslash and a quote. An empty line gives no words at
// all.
TEST(SplitCommandLine, QuotesAndBackslashes) {
    struct Case {
        const char* cmdLine;
        Words words;
    } cases[] = {
        {R"(prog a b)", {"prog", "a", "b"}},
        {R"(  prog   "c:\my docs\a.pdf"  x)", {"prog", R"(c:\my docs\a.pdf)", "x"}},
        {R"(prog a\b)", {"prog", R"(a\b)"}},            // lone backslash is literal
        {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},     // 2 backslashes + quote: one backslash, quote ends
        {R"(prog a\"b)", {"prog", R"(a"b)"}},           // 1 backslash + quote: literal quote
        {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},        // 3 backslashes + quote
        {R"(prog a\\\\b)", {"prog", R"(a\\\\b)"}},      // no quote follows: all literal
        {R"(prog "a b"c" d")", {"prog", "a bc d"}},     // quotes toggle inside one word
        {R"(prog "")", {"prog", ""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.cmdLine), c.words) << c.cmdLine;
    }
}

TEST(ParseCommandLine, ProgramWordSkippedAndFilesKeptInOrder) {
    StartupOptions o = ParseCommandLine(R"(prog "my file.pdf" b.pdf)");
    EXPECT_EQ(o.filesToOpen, (Words{"my file.pdf", "b.pdf"}));
}

TEST(ParseCommandLine, OptionsSetTheirFields) {
    StartupOptions o = Parse({"-silent", "-print-to", "Office", "-print-settings", "1-3; odd ,fit",
                              "-inverse-search", "ed %f:%l", "-forward-search", "a.tex", "12x",
                              "-named-dest", "chap1", "-page", "7abc", "-restrict", "-invert-colors",
                              "-presentation", "-fullscreen", "-console", "-appdata", "/tmp/ad",
                              "-reuse-instance", "-lang", "de", "-crash-on-open", "-debug-show-links", "-n", "3", "-rand",
                              "-autoupdate", "whatever", "doc.pdf"});
    EXPECT_TRUE(o.silent);
    EXPECT_EQ(o.printerName, "Office");
    // No option here names this field; it comes with the print request.
    EXPECT_TRUE(o.exitWhenDone);
    EXPECT_EQ(o.printSettings, "1-3,odd,fit");
    EXPECT_EQ(o.inverseSearchCommand, "ed %f:%l");
    EXPECT_EQ(o.forwardSearchSource, "a.tex");
    EXPECT_EQ(o.forwardSearchLine, 12);
    EXPECT_EQ(o.namedDestination, "chap1");
    EXPECT_EQ(o.startPage, 7);
    EXPECT_TRUE(o.restrictedMode && o.invertColors && o.startInPresentation && o.startInFullScreen);
    EXPECT_TRUE(o.openConsole && o.reuseInstance && o.crashOnOpen && o.debugShowLinks && o.stressShuffle);
    EXPECT_EQ(o.appDataDir, "/tmp/ad");
    EXPECT_EQ(o.uiLanguageCode, "de");
    EXPECT_EQ(o.stressWindowCount, 3);
    EXPECT_EQ(o.filesToOpen, Words{"doc.pdf"});
}

TEST(ParseCommandLine, OptionNamesIgnoreCase) {
    // Option names match in any case, while their values stay as written.
    StartupOptions o = Parse({"-PAGE", "3", "-Named-Dest", "x"});
    EXPECT_EQ(o.startPage, 3);
    EXPECT_EQ(o.namedDestination, "x");
}

// An option missing its arguments is not an error: the option word and what follows it become file
// names. -forward-search needs two more words and -set-color-range two colours, so one is too few.
TEST(ParseCommandLine, OptionLackingArgumentsBecomesFileName) {
    struct Case {
        Words args;
        Words files;
    } cases[] = {
        {{"-print-to"}, {"-print-to"}},
        {{"a.pdf", "-page"}, {"a.pdf", "-page"}},
        {{"-forward-search", "a.tex"}, {"-forward-search", "a.tex"}},
        {{"-set-color-range", "#000000"}, {"-set-color-range", "#000000"}},
        {{"-bench"}, {"-bench"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.args).filesToOpen, c.files) << c.args[0];
    }
}

TEST(ParseCommandLine, RegisterForPdfStopsParsing) {
    // -register-for-pdf ends parsing. The later words are neither files nor options, so startPage
    // keeps its default of -1.
    StartupOptions o = Parse({"-register-for-pdf", "a.pdf", "-page", "3"});
    EXPECT_TRUE(o.registerAsDefaultReader);
    EXPECT_TRUE(o.exitImmediately);
    EXPECT_TRUE(o.filesToOpen.empty());
    EXPECT_EQ(o.startPage, -1);
}

TEST(ParseCommandLine, PrintToDefaultWithoutPrinterShowsDialog) {
    // gDefaultPrinterQuery is a process-wide hook shared with other tests, so the saved one is put
    // back at the end. With no default printer, the request falls back to the print dialog but
    // still exits when done.
    auto saved = gDefaultPrinterQuery;
    gDefaultPrinterQuery = [] { return std::optional<std::string>(); };
    StartupOptions o = Parse({"-print-to-default"});
    EXPECT_FALSE(o.printerName);
    EXPECT_TRUE(o.showPrintDialog);
    EXPECT_TRUE(o.exitWhenDone);
    gDefaultPrinterQuery = [] { return std::optional<std::string>("Office"); };
    o = Parse({"-print-to-default"});
    EXPECT_EQ(o.printerName, "Office");
    EXPECT_FALSE(o.showPrintDialog);
    gDefaultPrinterQuery = saved;
}

TEST(ParseCommandLine, BenchJobsAndPageSpecs) {
    // Each -bench takes a file plus a page spec only when the next word is one. "2-4,1" and
    // "loadonly" are specs; "0" is not, so c.pdf has no spec and "0" becomes a file. The -page
    // after d.pdf is an option, not a spec.
    StartupOptions o = Parse({"-bench", "a.pdf", "2-4,1", "-bench", "b.pdf", "loadonly", "-bench",
                              "c.pdf", "0", "-bench", "d.pdf", "-page", "2"});
    ASSERT_EQ(o.benchJobs.size(), 4u);
    EXPECT_EQ(o.benchJobs[0], (BenchJob{"a.pdf", "2-4,1"}));
    EXPECT_EQ(o.benchJobs[1], (BenchJob{"b.pdf", "loadonly"}));
    EXPECT_EQ(o.benchJobs[2], (BenchJob{"c.pdf", std::nullopt}));
    EXPECT_EQ(o.benchJobs[3], (BenchJob{"d.pdf", std::nullopt}));
    EXPECT_EQ(o.filesToOpen, Words{"0"});  // not a page spec, so a file
    EXPECT_EQ(o.startPage, 2);
    EXPECT_TRUE(o.exitImmediately);
}

TEST(ParseCommandLine, ViewAndZoomTexts) {
    // Names give modes 0 to 6 whatever their case and spacing. Unknown text such as "sideways"
    // gives 0, the same as Automatic, and "continuous single page" is another name for continuous
    // (4).
    struct ViewCase {
        const char* text;
        int mode;
    } views[] = {
        {"single page", 1}, {"SinglePage", 1}, {"facing", 2}, {"book view", 3},
        {"continuous", 4}, {"ContinuousFacing", 5}, {"continuous book view", 6},
        {"continuous single page", 4}, {" Automatic ", 0}, {"sideways", 0},
    };
    for (const ViewCase& c : views) {
        EXPECT_EQ(Parse({"-view", c.text}).startDisplayMode, c.mode) << c.text;
    }
    struct ZoomCase {
        const char* text;
        float zoom;
    } zooms[] = {
        {"fit page", -1}, {"FitWidth", -2}, {"fit   WIDTH", -2}, {"fit content", -3},
        {"150", 150}, {"12.5", 12.5f}, {"nonsense", 0},
    };
    for (const ZoomCase& c : zooms) {
        EXPECT_FLOAT_EQ(Parse({"-zoom", c.text}).startZoom, c.zoom) << c.text;
    }
    EXPECT_FLOAT_EQ(Parse({}).startZoom, -99.0f);
}

TEST(ParseCommandLine, ScrollNeedsExactlyTwoIntegers) {
    struct Case {
        const char* text;
        int x, y;
    } cases[] = {{"10,20", 10, 20}, {"10, 20", -1, -1}, {"10,20,30", -1, -1}, {"a,b", -1, -1}, {"5", -1, -1}};
    for (const Case& c : cases) {
        StartupOptions o = Parse({"-scroll", c.text, "f.pdf"});
        EXPECT_EQ(o.startScrollX, c.x) << c.text;
        EXPECT_EQ(o.startScrollY, c.y) << c.text;
        EXPECT_EQ(o.filesToOpen, Words{"f.pdf"}) << "the word is consumed either way";
    }
}

TEST(ParseCommandLine, Plugin) {
    // -plugin takes an optional URL and then the parent window number. A single numeric word means
    // there is no URL.
    StartupOptions o = Parse({"-plugin", "12345"});
    EXPECT_EQ(o.pluginParentWindow, 12345);
    EXPECT_FALSE(o.pluginUrl);
    o = Parse({"-plugin", "http://example.com/a.pdf", "12345", "a.pdf"});
    EXPECT_EQ(o.pluginUrl, "http://example.com/a.pdf");
    EXPECT_EQ(o.pluginParentWindow, 12345);
    EXPECT_EQ(o.filesToOpen, Words{"a.pdf"});
    // A second word starting with "-" means there is no URL.
    o = Parse({"-plugin", "77", "-page", "2"});
    EXPECT_EQ(o.pluginParentWindow, 77);
    EXPECT_EQ(o.startPage, 2);
}

TEST(ParseCommandLine, StressTestExtras) {
    // After the path come a filter, page ranges and a cycle count written as Nx. "0x" is not a
    // valid count, so cycles stay at 1 and "0x" becomes a file name.
    StartupOptions o = Parse({"-stress-test", "dir", "*.pdf", "1-3", "5x", "-rand"});
    EXPECT_EQ(o.stressPath, "dir");
    EXPECT_EQ(o.stressFilter, "*.pdf");
    EXPECT_EQ(o.stressPageRanges, "1-3");
    EXPECT_EQ(o.stressCycles, 5);
    EXPECT_TRUE(o.stressShuffle);
    o = Parse({"-stress-test", "f.pdf", "0x"});
    EXPECT_EQ(o.stressCycles, 1);
    EXPECT_EQ(o.filesToOpen, Words{"0x"});
}

TEST(ParseCommandLine, DeferredOptionsKeptVerbatimInOrder) {
    // Settings options are not applied here. They are collected with their arguments, in
    // command-line order and as typed ("TRUE" keeps its case), for later use.
    StartupOptions o = Parse({"-bgcolor", "#ff0000", "-esc-to-exit", "-set-color-range", "#000000",
                              "#ffffff", "-manga-mode", "TRUE", "-fwdsearch-width", "5", "x.pdf"});
    EXPECT_EQ(o.settingsOverrides, (Words{"-bgcolor", "#ff0000", "-esc-to-exit", "-set-color-range",
                                          "#000000", "#ffffff", "-manga-mode", "TRUE",
                                          "-fwdsearch-width", "5"}));
    EXPECT_EQ(o.filesToOpen, Words{"x.pdf"});
}

TEST(ParseColor, Forms) {
    struct Case {
        const char* text;
        std::optional<uint32_t> color;
    } cases[] = {
        {"#ff0000", 0x0000FFu}, {"0x00ff00", 0x00FF00u}, {"0000ff", 0xFF0000u}, {"#A0B0C0", 0xC0B0A0u},
        {"ff00", std::nullopt}, {"0Xff0000", std::nullopt}, {"#ff00001", std::nullopt},
        {"#gg0000", std::nullopt}, {"", std::nullopt}, {"#ff0000 ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseColor(c.text), c.color) << c.text;
    }
}

TEST(ParsePageRanges, Cases) {
    struct Case {
        const char* text;
        std::optional<PageRangeList> ranges;
    } cases[] = {
        {"1", PageRangeList{{1, 1}}},
        {"2-4,1", PageRangeList{{1, 1}, {2, 4}}},  // pieces in natural order
        {"10,9,1-2", PageRangeList{{1, 2}, {9, 9}, {10, 10}}},
        {"5-", PageRangeList{{5, INT_MAX}}},
        {"3-3", PageRangeList{{3, 3}}},
        {"0", std::nullopt},
        {"4-2", std::nullopt},
        {"1,,2", std::nullopt},
        {"", std::nullopt},
        {"1-2x", std::nullopt},
        {"-3", std::nullopt},
        {" 1", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePageRanges(c.text), c.ranges) << c.text;
    }
    // A bench page spec is a valid range list or the word loadonly in any case.
    EXPECT_TRUE(IsBenchPageSpec("LoadOnly"));
    EXPECT_TRUE(IsBenchPageSpec("1-"));
    EXPECT_FALSE(IsBenchPageSpec("load"));
}

// The command line, the settings file and the SetView command name modes and
// zooms alike, whatever the case and spacing.
TEST(ModeAndZoomNames, EveryReaderAgrees) {
    // Fit names give mode 0 from every mode reader. Mode names and junk give kZoomInvalid from the
    // settings zoom reader when that is its fallback.
    struct Case {
        const char* text;
        int mode;
        float zoom;
    } cases[] = {
        {"Continuous Facing", 5, kZoomInvalid},
        {"ContinuousFacing", 5, kZoomInvalid},
        {"  continuous\tfacing ", 5, kZoomInvalid},
        {"CONTINUOUS BOOK VIEW", 6, kZoomInvalid},
        {"continuous single page", 4, kZoomInvalid},
        {"Fit Width", 0, kZoomFitWidth},
        {"fitwidth", 0, kZoomFitWidth},
        {" FIT  content", 0, kZoomFitContent},
        {"fitpage", 0, kZoomFitPage},
        {"facingx", 0, kZoomInvalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayModeFromCmdLineName(c.text), c.mode) << c.text;
        EXPECT_EQ(settings::DisplayModeFromName(c.text), c.mode) << c.text;
        EXPECT_EQ((int)DisplayModeFromName(c.text), c.mode) << c.text;
        // The command-line zoom reader is checked only on real zoom names, against the same value
        // the settings reader gives.
        if (c.zoom != kZoomInvalid) {
            EXPECT_EQ(ZoomFromCmdLineText(c.text), c.zoom) << c.text;
            EXPECT_EQ(settings::ParseZoomText(c.text, kZoomInvalid), c.zoom) << c.text;
        } else {
            EXPECT_EQ(settings::ParseZoomText(c.text, kZoomInvalid), kZoomInvalid) << c.text;
        }
    }
}
