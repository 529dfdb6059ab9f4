/*
 * Drives PageTextBuilder with characters placed on a grid and checks the UTF-16 text it builds,
 * along with the rectangle it keeps for each unit of that text. Build turns a char32_t string into
 * AddChar, EndSpan and EndLine calls, and Chars maps '|' and '$' to the two marker values so cases
 * stay readable. Each test compares Text() and Rects() only after the builder has been fed the
 * whole input.
 */
#include <gtest/gtest.h>

#include "engines/PageText.h"

namespace {

// One character: its code point and the box it is drawn in. `kSpanEnd` and
// `kLineEnd` mark where the library's spans and lines end.
constexpr char32_t kSpanEnd = 0xFFFFFFF0;
// Both markers lie above the largest Unicode code point, so no test character can be mistaken for
// one.
constexpr char32_t kLineEnd = 0xFFFFFFF1;

// Lays characters out 10 units wide on lines 20 units apart.
PageTextBuilder Build(const std::u32string& input, std::u16string_view sep = u"\n") {
    PageTextBuilder b(sep);
    double x = 0, y = 0;
    for (char32_t c : input) {
        if (c == kSpanEnd) {
            b.EndSpan();
        } else if (c == kLineEnd) {
            b.EndLine();
            // A line end starts a new row: x returns to 0 and y moves down by 20.
            x = 0;
            y += 20;
        } else {
            // Each character gets a box 10 wide and 12 high; the third character on a line starts
            // at x 20.
            b.AddChar(c, DRect(x, y, 10, 12));
            x += 10;
        }
    }
    return b;
}

std::u32string Chars(std::u32string s) {
    for (char32_t& c : s) {
        if (c == '|') c = kSpanEnd;
        if (c == '$') c = kLineEnd;
    }
    return s;
}

}  // namespace

TEST(PageText, CharacterRules) {
    struct Case {
        const char* name;
        std::u32string input;  // '|' ends a span, '$' ends a line
        std::u16string sep;
        std::u16string expected;
    } cases[] = {
        {"white space collapses, none leads", Chars(U"  a \t b$"), u"\n", u"a b\n"},
        {"controls become ?", Chars(U"a\x01\x1f" U"b$"), u"\n", u"a??b\n"},
        {"NUL is a control", std::u32string(U"a") + char32_t(0) + Chars(U"$"), u"\n", u"a?\n"},
        {"non-characters become ?", Chars(U"\uFDD0\uFDEF\uFFFE\uFFFF$"), u"\n", u"????\n"},
        {"FDCF and FDF0 are kept", Chars(U"\uFDCF\uFDF0$"), u"\n", u"\uFDCF\uFDF0\n"},
        {"astral characters become pairs", Chars(U"\U0001F600$"), u"\n", u"\U0001F600\n"},
        {"spans are separated", Chars(U"ab|cd|$"), u"\n", u"ab cd\n"},
        {"no second space between spans", Chars(U"ab |cd$"), u"\n", u"ab cd\n"},
        {"empty span adds nothing", Chars(U"ab||cd$"), u"\n", u"ab cd\n"},
        {"no space after the last span", Chars(U"ab|$cd|$"), u"\n", u"ab\ncd\n"},
        {"trailing white space leaves the line", Chars(U"ab $cd$"), u"\n", u"ab\ncd\n"},
        {"empty first line adds no separator", Chars(U"$ab$"), u"\n", u"ab\n"},
        {"leading space after a separator is dropped", Chars(U"ab$ cd$"), u"\n", u"ab\ncd\n"},
        {"two-unit separator", Chars(U"ab$cd$"), u"\r\n", u"ab\r\ncd\r\n"},
        {"no separator", Chars(U"ab$cd$"), u"", u"abcd"},
    };
    for (const Case& c : cases) {
        PageTextBuilder b = Build(c.input, c.sep);
        EXPECT_EQ(b.Text(), c.expected) << c.name;
        // Every UTF-16 unit of the text, inserted spaces and separators included, must have
        // exactly one rectangle.
        EXPECT_EQ(b.Rects().size(), b.Text().size()) << c.name;
    }
}

TEST(PageText, RectanglesFollowTheUnits) {
    PageTextBuilder b(u"\r\n");
    b.AddChar('a', DRect(1.2, 2.5, 3.1, 4));  // encloses to 1,2 .. 5,7
    b.EndSpan();
    b.AddChar(0x1F600, DRect(20, 2, 8, 10));
    b.EndLine();
    ASSERT_EQ(b.Text(), u"a \U0001F600\r\n");
    const std::vector<IRect>& r = b.Rects();
    ASSERT_EQ(r.size(), 6u);
    // IRect holds x, y, width and height, so 1,2 to 5,7 is 4 wide and 5 high.
    EXPECT_EQ(r[0], IRect(1, 2, 4, 5));
    // The space between spans continues the previous character, half as wide.
    EXPECT_EQ(r[1], IRect(5, 2, 2, 5));
    EXPECT_EQ(r[2], IRect(20, 2, 8, 10));
    EXPECT_EQ(r[3], IRect(20, 2, 8, 10));  // both halves of the pair
    // The two units of the separator have no drawn box, so each gets an empty rectangle.
    EXPECT_EQ(r[4], IRect());
    EXPECT_EQ(r[5], IRect());
}

TEST(PageText, TextOnlyKeepsNoRectangles) {
    // false as the second argument makes the builder keep the text and no rectangles.
    PageTextBuilder b(u"\n", false);
    b.AddChar('a', DRect(0, 0, 5, 5));
    b.EndSpan();
    b.AddChar('b', DRect(0, 0, 5, 5));
    b.EndLine();
    EXPECT_EQ(b.Text(), u"a b\n");
    EXPECT_TRUE(b.Rects().empty());
}
