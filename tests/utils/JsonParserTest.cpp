/*
 * Tests json::Parse by turning each visited value into "path=value;" text. Object keys add "/key",
 * array items add "[index]", and a top-level scalar gets an empty path. The cases check that
 * escapes and surrogate pairs decode to UTF-8 and that a lone surrogate becomes U+FFFD. They also
 * check that values seen before a syntax error are still reported while Parse returns false.
 */
#include <gtest/gtest.h>

#include "utils/JsonParser.h"

namespace {

// Its visitor always returns true, so only a parse error ends the walk early. Parse's result is
// stored in *ok when ok is given.
std::string Walk(std::string_view text, bool* ok = nullptr) {
    std::string out;
    bool r = json::Parse(text, [&](const std::string& path, const std::string& value, json::Type) {
        out += path + "=" + value + ";";
        return true;
    });
    if (ok) *ok = r;
    return out;
}

}  // namespace

TEST(JsonParser, PathsAndValues) {
    struct Case {
        const char* json;
        const char* walk;
        bool ok;
    } cases[] = {
        {R"({"a": {"b": [1, "x"]}})", "/a/b[0]=1;/a/b[1]=x;", true},
        {R"({"k/1.0": {"t": true, "f": false, "n": null}})", "/k/1.0/t=true;/k/1.0/f=false;/k/1.0/n=null;", true},
        {R"(["\u00e9\ud83d\ude00", "a\"b\\c\/d\n"])", "[0]=\xC3\xA9\xF0\x9F\x98\x80;[1]=a\"b\\c/d\n;", true},
        {R"("\ud800 lone")", "=\xEF\xBF\xBD lone;", true},
        {R"(-1.5e+3)", "=-1.5e+3;", true},
        {R"({"a": 1,})", "/a=1;", false},
        {R"({"a": [1 2]})", "/a[0]=1;", false},
        {R"({"a": "unterminated)", "", false},
        {R"({} extra)", "", false},
        {"", "", false},
        {"-", "", false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Walk(c.json, &ok), c.walk) << c.json;
        EXPECT_EQ(ok, c.ok) << c.json;
    }
}

// Deep nesting is refused instead of exhausting the stack.
TEST(JsonParser, DeepNestingFails) {
    // With 100000 open brackets and no value, parsing must fail before visiting anything.
    std::string deep(100000, '[');
    bool ok = true;
    EXPECT_EQ(Walk(deep, &ok), "");
    EXPECT_FALSE(ok);
    // Sixty levels of nesting must still parse, so the depth limit lies above 60.
    std::string fine = std::string(60, '[') + "1" + std::string(60, ']');
    EXPECT_NE(Walk(fine, &ok), "");
    EXPECT_TRUE(ok);
}

TEST(JsonParser, VisitorCanStop) {
    int seen = 0;
    bool ok = json::Parse("[1, 2, 3, 4]", [&](const std::string&, const std::string&, json::Type) {
        // This returns true for the first value and false for the second, so seen stops at 2.
        // Parse still returns true when the visitor stops it.
        return ++seen < 2;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, 2);
}
