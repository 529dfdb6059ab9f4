/*
 * Checks how start-up turns parsed command-line options into settings. ParseCommandLine splits a
 * command line, and ApplySettingsOverrides writes its override flags onto a fresh AppSettings from
 * NewAppSettings. A table pairs each command line with a check of the result. Further tests derive
 * benchmark, e-book font and layout settings from an AppSettings; for the layout test, the
 * settings come from bracket-format text read through ReadRecord and kAppSettingsSchema.
 */
#include "app/StartupSettings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The first word is the program name, as in a real command line. Each call starts from new
// defaults, so no case sees another case's overrides.
std::unique_ptr<AppSettings> WithOverrides(const std::string& cmdLine) {
    auto s = NewAppSettings();
    ApplySettingsOverrides(ParseCommandLine("folvanepdf.exe " + cmdLine), *s);
    return s;
}

TEST(StartupSettingsTest, OverridesTable) {
    // The value the forward-search highlight keeps when its color argument does not parse, as in
    // the "nope" case below.
    const ColorValue defaultFwdColor = ParseColorValue("#6581ff");
    struct Case {
        const char* cmdLine;
        std::function<void(const AppSettings&)> check;
    } cases[] = {
        {"-esc-to-exit", [](const AppSettings& s) { EXPECT_TRUE(s.EscToExit); }},
        {"-ESC-TO-EXIT", [](const AppSettings& s) { EXPECT_TRUE(s.EscToExit); }},
        {"-bgcolor #ff0000", [](const AppSettings& s) { EXPECT_EQ(s.MainWindowBackground, 0xffu); }},
        {"-bg-color 0x00ff00", [](const AppSettings& s) { EXPECT_EQ(s.MainWindowBackground, 0xff00u); }},
        {"-bgcolor red",
         [](const AppSettings& s) { EXPECT_EQ(s.MainWindowBackground, ParseColorValue("#80fff200")); }},
        {"-set-color-range #112233 #445566",
         [](const AppSettings& s) {
             // Colors are stored with red in the low byte: #112233 becomes 0x332211 and #445566
             // becomes 0x665544.
             EXPECT_EQ(s.FixedPageUI.TextColor, 0x332211u);
             EXPECT_EQ(s.FixedPageUI.BackgroundColor, 0x665544u);
         }},
        {"-set-color-range bad #445566",
         [](const AppSettings& s) {
             // An unparsable first color skips only that color; the second one still applies. The
             // default text color of fresh settings is 0.
             EXPECT_EQ(s.FixedPageUI.TextColor, 0u);  // left as it was
             EXPECT_EQ(s.FixedPageUI.BackgroundColor, 0x665544u);
         }},
        {"-fwdsearch-offset 12x",
         [](const AppSettings& s) {
             // Only the leading digits of "12x" count. Setting a forward-search value also
             // switches on EnableTeXEnhancements.
             EXPECT_EQ(s.ForwardSearch.HighlightOffset, 12);
             EXPECT_TRUE(s.EnableTeXEnhancements);
         }},
        {"-fwdsearch-width 3",
         [](const AppSettings& s) {
             EXPECT_EQ(s.ForwardSearch.HighlightWidth, 3);
             EXPECT_TRUE(s.EnableTeXEnhancements);
         }},
        {"-fwdsearch-color #0000ff",
         [](const AppSettings& s) {
             // #0000ff ends up as 0xff0000, with blue in the high byte.
             EXPECT_EQ(s.ForwardSearch.HighlightColor, 0xff0000u);
             EXPECT_TRUE(s.EnableTeXEnhancements);
         }},
        {"-fwdsearch-color nope",
         [&](const AppSettings& s) {
             EXPECT_EQ(s.ForwardSearch.HighlightColor, defaultFwdColor);
             EXPECT_TRUE(s.EnableTeXEnhancements);
         }},
        {"-fwdsearch-permanent 1",
         [](const AppSettings& s) {
             EXPECT_TRUE(s.ForwardSearch.HighlightPermanent);
             EXPECT_TRUE(s.EnableTeXEnhancements);
         }},
        {"-fwdsearch-permanent 0", [](const AppSettings& s) { EXPECT_FALSE(s.ForwardSearch.HighlightPermanent); }},
        {"-manga-mode TRUE", [](const AppSettings& s) { EXPECT_TRUE(s.ComicBookUI.CbxMangaMode); }},
        {"-manga-mode 1", [](const AppSettings& s) { EXPECT_TRUE(s.ComicBookUI.CbxMangaMode); }},
        {"-manga-mode yes", [](const AppSettings& s) { EXPECT_FALSE(s.ComicBookUI.CbxMangaMode); }},
        {"-inverse-search \"editor %f:%l\"",
         [](const AppSettings& s) {
             // The quotes group the editor command into one argument and are not kept in the
             // stored value. Setting an inverse-search command also enables the TeX enhancements.
             EXPECT_EQ(s.InverseSearchCmdLine, "editor %f:%l");
             EXPECT_TRUE(s.EnableTeXEnhancements);
         }},
        {"-invert-colors", [](const AppSettings& s) { EXPECT_TRUE(s.FixedPageUI.ColorsInverted); }},
        {"a.pdf", [](const AppSettings& s) {
             // A plain file name sets no override, so both flags keep their default of false.
             EXPECT_FALSE(s.EnableTeXEnhancements);
             EXPECT_FALSE(s.FixedPageUI.ColorsInverted);
         }},
        {"-bgcolor #010203 a.pdf -bgcolor #040506 -esc-to-exit",
         [](const AppSettings& s) {
             // Overrides may come before or after file names. Both -bgcolor values are applied in
             // order, and the second gives 0x060504.
             EXPECT_EQ(s.MainWindowBackground, 0x060504u);  // the last one wins
             EXPECT_TRUE(s.EscToExit);
         }},
    };
    // SCOPED_TRACE tags any failure inside the check with the command line of its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmdLine);
        c.check(*WithOverrides(c.cmdLine));
    }
}

// Without -invert-colors the flag is still written, from its absence, so a stored true becomes
// false.
TEST(StartupSettingsTest, InvertColorsIsAlwaysOverwritten) {
    auto s = NewAppSettings();
    s->FixedPageUI.ColorsInverted = true;
    ApplySettingsOverrides(ParseCommandLine("folvanepdf.exe"), *s);
    EXPECT_FALSE(s->FixedPageUI.ColorsInverted);
}

TEST(StartupSettingsTest, TruncatedOverrideListIsIgnored) {
    StartupOptions opts;
    // The list is cut short: -set-color-range needs two colors but gets one, so it is skipped,
    // while -esc-to-exit before it still applies.
    opts.settingsOverrides = {"-esc-to-exit", "-set-color-range", "#112233"};
    auto s = NewAppSettings();
    ApplySettingsOverrides(opts, *s);
    EXPECT_TRUE(s->EscToExit);
    EXPECT_EQ(s->FixedPageUI.TextColor, 0u);
}

TEST(StartupSettingsTest, BenchmarkAndEbookFontsFollowTheSettings) {
    auto s = NewAppSettings();
    BenchSettings b = BenchSettingsFromAppSettings(*s);
    EXPECT_FALSE(b.ebookUseFixedPageUI);
    EXPECT_EQ(b.ebookFontName, "Georgia");
    EXPECT_EQ(b.ebookFontSize, 12.5f);

    // Changed settings show up in the next derivation, and the benchmark copies the font size
    // unchanged.
    s->EbookUI.UseFixedPageUI = true;
    s->ChmUI.UseFixedPageUI = true;
    s->EbookUI.FontName = "DejaVu Serif";
    s->EbookUI.FontSize = 20;
    b = BenchSettingsFromAppSettings(*s);
    EXPECT_TRUE(b.ebookUseFixedPageUI);
    EXPECT_TRUE(b.chmUseFixedPageUI);
    EXPECT_EQ(b.ebookFontName, "DejaVu Serif");
    EXPECT_EQ(b.ebookFontSize, 20.f);
    // The e-book default font keeps the name but reports size 16 for the stored 20, unlike the
    // benchmark's 20.
    EbookDefaultFont font = EbookDefaultFontFromSettings(*s);
    EXPECT_EQ(font.name, "DejaVu Serif");
    EXPECT_FLOAT_EQ(font.size, 16.f);
}

}  // namespace

namespace {

TEST(StartupSettingsTest, LayoutSettingsComeFromTheLoadedFile) {
    // Defaults match what the layout assumes without a settings file.
    auto defaults = NewAppSettings();
    // Set so that the zoom derived from the defaults can be compared with LayoutSettings' own
    // default.
    defaults->DefaultZoomValue = settings::kZoomFitPage;
    LayoutSettings fresh;
    LayoutSettings fromDefaults = LayoutSettingsFromAppSettings(*defaults);
    EXPECT_EQ(fromDefaults.windowMargin, fresh.windowMargin);
    EXPECT_EQ(fromDefaults.pageSpacing, fresh.pageSpacing);
    EXPECT_EQ(fromDefaults.comicWindowMargin, fresh.comicWindowMargin);
    EXPECT_EQ(fromDefaults.zoomLevels, fresh.zoomLevels);
    EXPECT_EQ(fromDefaults.defaultZoom, fresh.defaultZoom);

    // Settings text in the bracket format: sections in brackets, one key = value per line, and
    // several numbers per value separated by spaces.
    auto tree = ParseBracketText(
        "\xEF\xBB\xBF"
        "FixedPageUI [\nWindowMargin = 1 2 3 4\nPageSpacing = 5 6\n]\n"
        "ComicBookUI [\nWindowMargin = 7 8 9 10\nPageSpacing = 11 12\n]\n"
        "ZoomLevels = 50 100 200\nZoomIncrement = 10\nRememberStatePerDocument = false\n");
    // Read through the schema. The display mode and zoom, which the text leaves out, are then set
    // by hand.
    auto s = ReadRecord<AppSettings>(kAppSettingsSchema, tree->Root());
    s->DefaultDisplayModeValue = 5;
    s->DefaultZoomValue = 150;
    LayoutSettings l = LayoutSettingsFromAppSettings(*s);
    EXPECT_EQ(l.windowMargin, (WindowMargin{1, 2, 3, 4}));
    EXPECT_EQ(l.pageSpacing, (PageSpacing{5, 6}));
    EXPECT_EQ(l.comicWindowMargin, (WindowMargin{7, 8, 9, 10}));
    EXPECT_EQ(l.comicPageSpacing, (PageSpacing{11, 12}));
    EXPECT_EQ(l.zoomLevels, (std::vector<float>{50, 100, 200}));
    EXPECT_EQ(l.zoomIncrement, 10.f);
    // The stored 5 maps to DisplayMode::ContinuousFacing, and the stored zoom 150 passes through
    // as 150.
    EXPECT_EQ(l.defaultDisplayMode, DisplayMode::ContinuousFacing);
    EXPECT_EQ(l.defaultZoom, 150.f);
    EXPECT_FALSE(l.rememberStatePerDocument);

    // A value outside the known modes falls back to Automatic.
    s->DefaultDisplayModeValue = 42;
    EXPECT_EQ(LayoutSettingsFromAppSettings(*s).defaultDisplayMode, DisplayMode::Automatic);
}

}  // namespace
