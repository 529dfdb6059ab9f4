/*
 * Checks the display-mode and zoom helpers: names that turn into modes and back, the column count
 * and kind of each mode, reading and writing zoom text, which zoom values are valid, and folding a
 * rotation into the range 0 to 270. Each test runs a table of cases and streams the input into the
 * failure message, so a failing row can be told apart from the others.
 */
#include <gtest/gtest.h>

#include "display/DisplayMode.h"
#include "engines/DocEngine.h"

TEST(DisplayMode, NamesRoundTrip) {
    // The values 0 to 6 must all survive the round trip, while 7 and -1 get the fallback name.
    for (int v = 0; v <= 6; v++) {
        DisplayMode mode = (DisplayMode)v;
        EXPECT_EQ(DisplayModeFromName(DisplayModeName(mode)), mode) << v;
    }
    EXPECT_STREQ(DisplayModeName(DisplayMode::ContinuousBookView), "continuous book view");
    EXPECT_STREQ(DisplayModeName((DisplayMode)7), "unknown display mode!?");
    EXPECT_STREQ(DisplayModeName((DisplayMode)-1), "unknown display mode!?");
}

TEST(DisplayMode, ReadingIgnoresCaseAndWhiteSpace) {
    struct Case {
        const char* text;
        DisplayMode mode;
    } cases[] = {
        {"Single Page", DisplayMode::SinglePage},
        {"  BOOKVIEW ", DisplayMode::BookView},
        {"continuous\tfacing", DisplayMode::ContinuousFacing},
        {"continuous single page", DisplayMode::Continuous},
        {"c o n t i n u o u s", DisplayMode::Continuous},
        {"facing pages", DisplayMode::Automatic},
        {"", DisplayMode::Automatic},
        {"2", DisplayMode::Automatic},
    };
    // Case and all white space are ignored, even inside a word; an unknown name, an empty one or a
    // digit gives Automatic.
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayModeFromName(c.text), c.mode) << c.text;
    }
}

TEST(DisplayMode, ColumnsAndKinds) {
    struct Case {
        DisplayMode mode;
        int columns;
        bool continuous, book;
    } cases[] = {
        {DisplayMode::Automatic, 2, false, false},   {DisplayMode::SinglePage, 1, false, false},
        {DisplayMode::Facing, 2, false, false},      {DisplayMode::BookView, 2, false, true},
        {DisplayMode::Continuous, 1, true, false},   {DisplayMode::ContinuousFacing, 2, true, false},
        {DisplayMode::ContinuousBookView, 2, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColumnsFor(c.mode), c.columns) << (int)c.mode;
        EXPECT_EQ(IsContinuous(c.mode), c.continuous) << (int)c.mode;
        EXPECT_EQ(IsBookView(c.mode), c.book) << (int)c.mode;
    }
}

TEST(ZoomText, Parsing) {
    struct Case {
        const char* text;
        float expected;
    } cases[] = {
        {"fit page", kZoomFitPage},
        {"Fit Width", kZoomFitWidth},
        {"FITCONTENT", kZoomFitContent},
        {"125", 125},
        {" 66.67", 66.67f},
        {"+200", 200},
        {"150%", 150},        // trailing text ignored, as "%f" does
        {"8.32", 8.32f},      // the slack at the limits
        {"6400.01", 6400.01f},
        {"8.31", -99},
        {"6400.5", -99},
        {"0", -99},
        {"-5", -99},
        {"-2", kZoomFitWidth},  // the virtual values are valid numbers too
        {"fit", -99},
        {"", -99},
        {"abc", -99},
    };
    // Any number from 8.32 to 6400.01 is accepted, while 8.31, 6400.5, 0 and -5 give the caller's
    // default; "-2" parses to kZoomFitWidth.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseZoomText(c.text, -99), c.expected) << c.text;
    }
    EXPECT_EQ(ParseZoomText("3", 100), 100);  // invalid text gives the caller's default
}

TEST(ZoomText, WritingAsPercentGeneral) {
    struct Case {
        float zoom;
        const char* text;
    } cases[] = {
        {kZoomFitPage, "fit page"}, {kZoomFitWidth, "fit width"}, {kZoomFitContent, "fit content"},
        {100, "100"},               {8.33f, "8.33"},              {66.67f, "66.67"},
        {6400, "6400"},             {12.5f, "12.5"},              {1234567, "1.23457e+06"},
        {-99, "-99"},
    };
    // The fit values are written by name and others in general notation with six significant
    // digits, so 1234567 becomes "1.23457e+06"; an invalid -99 is still written as a number.
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomToText(c.zoom), c.text) << c.zoom;
    }
}

TEST(ZoomText, Validity) {
    EXPECT_TRUE(IsValidZoom(kZoomMin));
    EXPECT_TRUE(IsValidZoom(kZoomMax));
    EXPECT_TRUE(IsValidZoom(kZoomFitContent));
    EXPECT_FALSE(IsValidZoom(kZoomInvalid));
    EXPECT_FALSE(IsValidZoom(-4));
    EXPECT_FALSE(IsValidZoom(8.3f));
    EXPECT_FALSE(IsValidZoom(6500));
}

TEST(Rotation, Normalising) {
    struct Case {
        int in, out;
    } cases[] = {{0, 0}, {90, 90}, {-90, 270}, {360, 0}, {450, 90}, {-450, 270},
                 {45, 0}, {135, 0}, {-180, 180}, {720, 0}};
    // Results are always 0, 90, 180 or 270: negatives wrap around (-450 gives 270), and angles
    // that are not multiples of 90, such as 45 and 135, give 0.
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeRotation(c.in), c.out) << c.in;
    }
}
