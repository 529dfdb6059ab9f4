/*
 * Tests the font cache and the text measurer. GetCachedFont maps a face, style and size to a
 * shared CachedFont whose file is chosen from installed fonts. TextMeasure measures text with that
 * font by one of three methods: shaping, glyph advances or cached advances. The tests compare the
 * methods with each other, check FitChars' prefix search, run measurers on several threads at
 * once, and check how SplitSegments divides text among fonts.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ebook/TextMeasure.h"

// Faces that are unknown, empty or not installed all resolve to the same serif family as the
// fallback.
TEST(TextMeasure, FacesFallBackToInstalledFonts) {
    const struct {
        const char* face;
        const char* family;  // expected family of the font file
    } cases[] = {
        {"Times New Roman", "Liberation Serif"},  // metric-compatible stand-in
        {"Courier New", "Liberation Mono"},
        {"Georgia", "Liberation Serif"},  // no stand-in installed: a serif
        {"No Such Font Anywhere", "Liberation Serif"},
        {"", "Liberation Serif"},
    };
    for (const auto& c : cases) {
        const CachedFont* font = GetCachedFont(c.face, FontStyleRegular, 12);
        ASSERT_TRUE(font) << c.face;
        ASSERT_TRUE(font->File()) << c.face;
        EXPECT_EQ(font->File()->familyName, c.family) << c.face;
        EXPECT_EQ(font->FaceName(), c.face) << "the requested name is kept for the font list";
    }
}

// Equal face, style and size return the same cached pointer, and a different size gives a new one.
// A bold request finds a real bold file, so no synthetic bolding is applied. An italic request,
// even with underline added, takes its own italic file.
TEST(TextMeasure, FontsAreSharedAndStylesPickTheirFiles) {
    const CachedFont* a = GetCachedFont("Georgia", FontStyleBold, 12);
    EXPECT_EQ(a, GetCachedFont("Georgia", FontStyleBold, 12));
    EXPECT_NE(a, GetCachedFont("Georgia", FontStyleBold, 13));
    EXPECT_TRUE(a->File()->bold);
    EXPECT_FALSE(a->SyntheticBold());
    const CachedFont* italic = GetCachedFont("Georgia", FontStyleItalic | FontStyleUnderline, 12);
    EXPECT_TRUE(italic->File()->italic);
    EXPECT_NE(italic->File(), a->File());
}

// Glyph advances and cached advances must give equal widths for every text, including the empty
// string and a repeated lookup. Shaping may only narrow text through kerning, and by no more than
// 15 %.
TEST(TextMeasure, MethodsAgreeOnWidthsAndHeights) {
    const CachedFont* font = GetCachedFont("Times New Roman", 0, 12);
    const std::u32string texts[] = {U"Hello", U"AVAWAY To", U"\u00e9t\u00e9", U"\u05e9\u05dc\u05d5\u05dd", U""};
    TextMeasure shaped(MeasureMethod::Shaped), glyphs(MeasureMethod::GlyphAdvances),
        cached(MeasureMethod::CachedAdvances);
    for (TextMeasure* m : {&shaped, &glyphs, &cached}) m->SetFont(font);
    for (const auto& text : texts) {
        float g = glyphs.Measure(text).dx;
        EXPECT_FLOAT_EQ(cached.Measure(text).dx, g);
        EXPECT_FLOAT_EQ(cached.Measure(text).dx, g) << "the second look-up comes from the table";
        // Shaping adds kerning, which only tightens these.
        float s = shaped.Measure(text).dx;
        EXPECT_LE(s, g + 0.01f);
        EXPECT_GE(s, g * 0.85f);
    }
    // 12 points are 16 pixels per em; "M" is a bit less than an em wide.
    float m = glyphs.Measure(U"M").dx;
    EXPECT_GT(m, 12);
    EXPECT_LT(m, 16);
    // Line height is expected near 16 × 1.15 = 18.4 pixels, within one pixel, and the dy of any
    // measure equals it.
    EXPECT_NEAR(glyphs.GetFontHeight(), 16 * 1.15f, 1);
    EXPECT_FLOAT_EQ(glyphs.Measure(U"x").dy, glyphs.GetFontHeight());
    EXPECT_GT(glyphs.Measure(U"ab").dx, glyphs.Measure(U"a").dx);
    EXPECT_LT(shaped.Measure(U"AV").dx, glyphs.Measure(U"AV").dx) << "kerned";
}

// For each n, the width of the first n letters plus 0.01 must fit exactly n characters. FitChars
// is thus expected to return the longest prefix whose width does not exceed the limit. A limit of
// zero fits nothing, and a huge limit fits the whole text.
TEST(TextMeasure, FitCharsFindsTheLongestPrefixThatFits) {
    TextMeasure m(MeasureMethod::GlyphAdvances);
    m.SetFont(GetCachedFont("Times New Roman", 0, 12));
    std::u32string text = U"abcdefghijklmnopqrstuvwxyz";
    for (size_t n = 1; n <= text.size(); n++) {
        float w = m.Measure(text.data(), n).dx;
        EXPECT_EQ(FitChars(m, text.data(), text.size(), w + 0.01f), n) << n;
    }
    EXPECT_EQ(FitChars(m, text.data(), text.size(), 0), 0u);
    EXPECT_EQ(FitChars(m, text.data(), text.size(), 1e6f), text.size());
}

// Four threads fill and read the shared font cache at once. Thread i uses method i % 3, so threads
// 0 and 3 share a method. Each thread sums 200 measures over two faces, four styles and sizes 10
// to 14. Threads 1 and 2 must agree within 0.01, and thread 0 within 2 % of thread 1.
TEST(TextMeasure, MeasurersOnSeveralThreadsAgree) {
    // Fonts are created on first use from whichever thread asks first.
    std::vector<float> widths(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++) {
        threads.emplace_back([i, &widths] {
            TextMeasure m((MeasureMethod)(i % 3));
            float sum = 0;
            for (int k = 0; k < 200; k++) {
                m.SetFont(GetCachedFont(k % 2 ? "Courier New" : "Threaded Serif", k % 4, 10 + (float)(k % 5)));
                sum += m.Measure(U"The quick brown fox").dx;
            }
            widths[i] = sum;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_NEAR(widths[1], widths[2], 0.01);
    EXPECT_NEAR(widths[0], widths[1], widths[1] * 0.02f);
}

// How text is cut into font segments: what the font lacks goes to a
// fallback font, and marks, joiners and neutral characters stay with the
// segment they follow when its font has them (a comma or a mark between
// Arabic letters must not break their joining).
TEST(TextMeasure, SegmentsKeepMarksAndNeutralsWithTheirScript) {
    // The font carries an "ar" language hint. Its own file is kept as latin, to tell whether a
    // segment stayed in the requested font.
    TextMeasure m(MeasureMethod::GlyphAdvances);
    m.SetFont(GetCachedFont("Times New Roman", 0, 12, "ar"));
    const FontFile* latin = m.GetFont()->File();
    const struct {
        const char* name;
        std::u32string text;
        size_t segments;
        bool firstIsLatin;
    } cases[] = {
        {"Latin only", U"plain text", 1, true},
        {"an Arabic word", U"\u0645\u0631\u062d\u0628\u0627", 1, false},
        {"Arabic with a comma, marks and a joiner", U"\u0645\u064e\u0631\u060c\u200d\u062d\u0628\u0627", 1, false},
        {"Latin, then Arabic", U"ab \u0645\u0631", 2, true},
        {"a character no font has, twice", U"a\U0010FFFD\U0010FFFDb", 3, true},
    };
    std::vector<TextMeasure::TextSegment> segs;
    for (const auto& c : cases) {
        // The same vector is reused for every case, so each call must replace its contents.
        // Segments must follow one another without gaps and end at the text's length.
        m.SplitSegments(c.text.data(), c.text.size(), segs);
        EXPECT_EQ(segs.size(), c.segments) << c.name;
        if (segs.empty()) continue;
        EXPECT_EQ(segs[0].file == latin, c.firstIsLatin) << c.name;
        EXPECT_EQ(segs.back().end, c.text.size()) << c.name;
        for (size_t i = 1; i < segs.size(); i++) EXPECT_EQ(segs[i].start, segs[i - 1].end) << c.name;
    }
    // "a", the two unknown characters and "b" make three segments. Both unknown characters share
    // one segment that has no font file.
    m.SplitSegments(U"a\U0010FFFD\U0010FFFDb", 4, segs);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[1].file, nullptr) << "drawn as boxes";
    EXPECT_EQ(segs[1].end - segs[1].start, 2u);
}
