#include <gtest/gtest.h>

#include <algorithm>

#include "utils/StrUtil.h"

static int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(NaturalCompare, Cases) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"page2", "page10", -1},   // numbers by value
        {"page10", "page2", 1},
        {"Page1", "page1", -1},    // equal when folded, decided by the raw compare
        {"a01", "a1", -1},         // leading zeros skipped, then the raw compare
        {"a001b", "a1c", -1},
        {"  a", "a", -1},          // leading white space skipped, raw compare at the end
        {"a b", "ab", -1},         // white space only skipped when both sides have it
        {"abc", "ab", 1},          // longer string greater
        {"", "", 0},
        {"", "a", -1},
        {"img-2.png", "img-10.png", -1},
        {"x.1", "x1", -1},         // a non-letter sorts before a letter or digit
        {"99999999999999999999", "100000000000000000000", -1},  // runs longer than any int
        {"\xC3\x84pfel", "\xC3\xA4pfel", -1},  // non-ASCII letters fold too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(str::NaturalCompare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(str::NaturalCompare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(NaturalCompare, SortsFileNamesAsPeopleExpect) {
    std::vector<std::string> names = {"p10.jpg", "p2.jpg", "P1.jpg", "p01.jpg", "cover.jpg"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return str::NaturalCompare(a, b) < 0; });
    // Ties in value fall back to the raw comparison: "P" sorts before "p".
    EXPECT_EQ(names, (std::vector<std::string>{"cover.jpg", "P1.jpg", "p01.jpg", "p2.jpg", "p10.jpg"}));
}

TEST(StrUtil, Utf8Utf16RoundTrip) {
    std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji
    std::u16string w = str::ToUtf16(s);
    EXPECT_EQ(w.size(), 5u);  // the emoji takes a surrogate pair
    EXPECT_EQ(str::ToUtf8(w), s);
    // Broken sequences become replacement characters instead of being dropped.
    EXPECT_EQ(str::ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(str::ToUtf16("\xE0\x80\x80"), u"\uFFFD");
}

TEST(StrUtil, ParseLeadingInt) {
    EXPECT_EQ(str::ParseLeadingInt("12abc"), 12);
    EXPECT_EQ(str::ParseLeadingInt("abc"), 0);
    EXPECT_EQ(str::ParseLeadingInt("-7"), -7);
    EXPECT_EQ(str::ParseLeadingInt("99999999999999"), INT_MAX);
}
