/*
 * Checks how settings become document colours. WorkOutDocumentColors takes the system colours when
 * UseSysColors is set, or else the text and background range, and swaps text and background when
 * ColorsInverted is set. CanvasBackgroundColor and the command-line overrides applied by
 * ApplySettingsOverrides are checked on the same settings.
 */
#include <gtest/gtest.h>

#include "app/DocumentColors.h"
#include "app/Settings.h"
#include "app/StartupSettings.h"

TEST(DocumentColors, FromSettingsSystemAndInversion) {
    const DocumentColors system{0x101010, 0xEEEEEE};
    struct Case {
        const char* what;
        bool useSys, inverted;
        const char *text, *background;
        DocumentColors want;
    } cases[] = {
        {"defaults", false, false, "#000000", "#ffffff", {0x000000, 0xFFFFFF}},
        {"a colour range", false, false, "#102030", "#f0e0d0", {0x102030, 0xF0E0D0}},
        {"inverted", false, true, "#000000", "#ffffff", {0xFFFFFF, 0x000000}},
        {"system colours win over the range", true, false, "#102030", "#f0e0d0", system},
        {"system colours inverted", true, true, "#102030", "#f0e0d0", {0xEEEEEE, 0x101010}},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.UseSysColors = c.useSys;
        s.FixedPageUI.ColorsInverted = c.inverted;
        s.FixedPageUI.TextColor = ParseColorValue(c.text);
        s.FixedPageUI.BackgroundColor = ParseColorValue(c.background);
        // E.g. system colours inverted: text 0x101010 and background 0xEEEEEE swap to text
        // 0xEEEEEE and background 0x101010.
        DocumentColors got = WorkOutDocumentColors(s, system);
        EXPECT_EQ(got.text, c.want.text) << c.what;
        EXPECT_EQ(got.background, c.want.background) << c.what;
    }
}

TEST(DocumentColors, CanvasBackgroundFromTheCommandLine) {
    AppSettings s;
    s.MainWindowBackground = ParseColorValue("#80fff200");
    // With this stored value the fallback passed in, 0x999999, is returned.
    EXPECT_EQ(CanvasBackgroundColor(s, 0x999999), 0x999999u) << "the default stands for the built-in grey";
    StartupOptions opts;
    opts.settingsOverrides = {"-bgcolor", "#ff0000"};
    // -bgcolor replaces the canvas colour; -set-color-range sets text first and background second.
    ApplySettingsOverrides(opts, s);
    EXPECT_EQ(CanvasBackgroundColor(s, 0x999999), 0xFF0000u);
    opts.settingsOverrides = {"-set-color-range", "#112233", "#445566"};
    ApplySettingsOverrides(opts, s);
    EXPECT_EQ(WorkOutDocumentColors(s, {}).text, 0x112233u);
    EXPECT_EQ(WorkOutDocumentColors(s, {}).background, 0x445566u);
}
