/*
 * Pins the values that LookupTag, LookupCssProp and LookupAlign return, and which tags
 * IsSelfClosingTag and IsInlineTag accept. Each lookup ignores ASCII case, needs the whole name or
 * the given length, and otherwise yields its NotFound value: 68 for tags, 28 for CSS properties.
 */
#include <gtest/gtest.h>

#include <string>

#include "ebook/HtmlTags.h"

// These numbers are relied on elsewhere; the DOM parser tests print known tags as '#' plus them. A
// trailing space or a prefix not in the table ("svg:rect") gives 68.
TEST(HtmlTags, TagNumbersAreFixed) {
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"a", 0},        {"abbr", 1},      {"audio", 4},     {"blockquote", 8}, {"body", 9},
        {"br", 10},      {"dd", 14},       {"div", 15},      {"font", 19},      {"h1", 21},
        {"h6", 26},      {"html", 29},     {"image", 31},    {"img", 32},       {"lh", 34},
        {"li", 35},      {"mbp:pagebreak", 37}, {"nav", 39}, {"p", 42},         {"pagebreak", 43},
        {"pre", 45},     {"section", 48},  {"span", 50},     {"style", 53},     {"subtitle", 55},
        {"svg", 57},     {"svg:image", 58}, {"table", 59},   {"tt", 64},        {"ul", 66},
        {"video", 67},
        // Case of ASCII letters is ignored.
        {"BR", 10},      {"Svg:Image", 58}, {"BlockQuote", 8},
        // Full length only; anything else is 68.
        {"h1x", 68},     {"h", 68},        {"", 68},         {"svg:rect", 68},  {"xyz", 68},
        {"b ", 68},      {"1", 68},        {"\xc3\xa9", 68},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupTag(c.name), c.id) << c.name;
}

// The length overloads read only the first n characters and ignore the rest: "h1x" at length 2 is
// h1, and "colors" at 5 is color.
TEST(HtmlTags, LookupsReadOnlyTheGivenLength) {
    const char buf[] = "h1x";
    EXPECT_EQ(LookupTag(buf, 2), Tag_H1);
    EXPECT_EQ(LookupTag(buf, 3), Tag_NotFound);
    EXPECT_EQ(LookupCssProp("colors", 5), Css_Color);
    EXPECT_EQ(LookupAlign("leftover", 4), AlignAttr::Left);
}

// CSS names follow the tag rules. "TEXT-INDENT" matches regardless of case, while a trailing
// space, another spelling or a vendor prefix gives 28.
TEST(HtmlTags, CssPropertyNumbers) {
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"color", 0},          {"display", 1},     {"font-family", 3},   {"list-style", 7},
        {"margin", 8},         {"margin-top", 12}, {"max-width", 13},    {"padding-top", 19},
        {"page-break-after", 20}, {"text-align", 22}, {"TEXT-INDENT", 24}, {"word-wrap", 27},
        {"text-align ", 28},   {"colour", 28},     {"", 28},             {"-webkit-x", 28},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupCssProp(c.name), c.id) << c.name;
}

// Only the four keywords are known; "middle", "centre" and the empty string give NotFound.
TEST(HtmlTags, AlignKeywords) {
    const struct {
        const char* name;
        AlignAttr align;
    } cases[] = {
        {"center", AlignAttr::Center}, {"justify", AlignAttr::Justify}, {"left", AlignAttr::Left},
        {"RIGHT", AlignAttr::Right},   {"middle", AlignAttr::NotFound}, {"", AlignAttr::NotFound},
        {"centre", AlignAttr::NotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupAlign(c.name), c.align) << c.name;
}

// Every value from 0 through Tag_NotFound is counted, so adding a tag to either class without
// adding it to these lists breaks the count check.
TEST(HtmlTags, TagClasses) {
    const HtmlTag selfClosing[] = {Tag_Area, Tag_Base, Tag_Basefont, Tag_Br, Tag_Col, Tag_Frame, Tag_Hr,
                                   Tag_Img, Tag_Input, Tag_Link, Tag_MbpPagebreak, Tag_Meta,
                                   Tag_Pagebreak, Tag_Param};
    const HtmlTag inlineTags[] = {Tag_A, Tag_Abbr, Tag_Acronym, Tag_Audio, Tag_B, Tag_Code, Tag_Em,
                                  Tag_Font, Tag_I, Tag_S, Tag_Small, Tag_Span, Tag_Strike,
                                  Tag_Strong, Tag_Sub, Tag_Sup, Tag_Tt, Tag_U, Tag_Video};
    int nSelf = 0, nInline = 0;
    for (int t = 0; t <= Tag_NotFound; t++) {
        nSelf += IsSelfClosingTag((HtmlTag)t);
        nInline += IsInlineTag((HtmlTag)t);
    }
    EXPECT_EQ(nSelf, (int)std::size(selfClosing));
    EXPECT_EQ(nInline, (int)std::size(inlineTags));
    for (HtmlTag t : selfClosing) EXPECT_TRUE(IsSelfClosingTag(t)) << t;
    for (HtmlTag t : inlineTags) EXPECT_TRUE(IsInlineTag(t)) << t;
    EXPECT_FALSE(IsInlineTag(Tag_P));
    EXPECT_FALSE(IsSelfClosingTag(Tag_NotFound));
}
