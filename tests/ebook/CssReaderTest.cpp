/*
 * Checks the CSS reader and the style table built on it by turning their output into short strings
 * and comparing them with expected text. Read walks a style sheet rule by rule and drains each
 * rule's selectors before its properties. Table flattens the records a StyleRuleTable keeps after
 * AddStyleSheet. StyleOf tokenizes one start tag and asks the table for that element's computed
 * style. Inline declaration lists are read by calling NextProperty without calling NextRule first.
 */
#include <gtest/gtest.h>

#include <string>

#include "ebook/CssReader.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/StyleRules.h"

namespace {

// "sel1,sel2{prop=value;prop=value}" per rule, selectors as "text#tag.class".
std::string Read(std::string_view css) {
    CssReader r(css.data(), css.size());
    std::string out;
    int guard = 0;
    while (r.NextRule()) {
        // Stops after 100 rules, so a reader that never advances makes the test fail with "LOOP"
        // instead of hanging.
        if (++guard > 100) return "LOOP";
        std::string sels;
        while (const CssSelector* s = r.NextSelector()) {
            if (!sels.empty()) sels += ",";
            // Each selector prints its full text, then # and its tag number, then . and its class
            // when it has one; for example "h2.x" prints as "h2.x#22.x".
            sels += std::string(s->Text()) + "#" + std::to_string(s->tag);
            if (s->clazzLen) sels += "." + std::string(s->Class());
        }
        std::string props;
        while (const CssProperty* p = r.NextProperty()) {
            if (!props.empty()) props += ";";
            props += std::to_string(p->prop) + "=" + std::string(p->Value());
        }
        out += sels + "{" + props + "}";
    }
    return out;
}

}  // namespace

TEST(CssReader, RulesSelectorsAndDeclarations) {
    const struct {
        const char* name;
        const char* css;
        const char* out;
    } cases[] = {
        {"simple", "p { text-align: center }", "p#42{22=center}"},
        {"class only", ".note { text-indent: 2em }", ".note#-1.note{24=2em}"},
        {"list", "h1, h2.x {text-align:right}", "h1#21,h2.x#22.x{22=right}"},
        {"star", "* { color: red } *.c {}", "*#-1{0=red}*.c#-1.c{}"},
        {"unknown tag", "foo { color: red }", "foo#68{0=red}"},
        {"descendant", "div p { text-align: right }", "div p#68{22=right}"},
        {"id", "#id { x: y }", "#id#68{28=y}"},
        {"two classes", "p.a.b {}", "p.a.b#68.b{}"},
        {"pseudo class", "a:hover {}", "a:hover#68{}"},
        {"value spacing", "p { color : red ; }", "p#42{0=red}"},
        {"no spaces", "p{text-align:justify}", "p#42{22=justify}"},
        {"several", "p { color: red; text-align: justify; }", "p#42{0=red;22=justify}"},
        {"comments", "/* a */ p /* b */ { /* c */ color: /* d */ red /* e */ ; }",
         "p#42{0=red}"},
        {"quoted value with ;", "p { font-family: \"a;b\" , 'c}' ; color: blue }",
         "p#42{3=\"a;b\" , 'c}';0=blue}"},
        {"@import statement", "@import url(x.css); p { text-align: center }", "p#42{22=center}"},
        {"@charset", "@charset \"utf-8\"; p {}", "p#42{}"},
        {"@media block", "@media print { p { text-align: right } } q {}",
         "@media print#68{}q#68{}"},
        {"html comment wrapper", "<!-- p { text-align: center } -->", "p#42{22=center}"},
        {"stray word", "p { bogus; color: red }", "p#42{0=red}"},
        {"nested block in value", "p { x: a{b;c}d; color: red }", "p#42{28=a{b;c}d;0=red}"},
        {"unclosed block", "p { color: red", "p#42{0=red}"},
        {"unclosed string", "p { color: 'red }", "p#42{}"},
        {"unclosed comment", "p { color: red } /* q {}", "p#42{0=red}"},
        {"selector without block", "p", ""},
        {"escape in selector", "p\\,q {}", "p\\,q#68{}"},
        {"empty", "", ""},
        {"empty selector in list", ", p {}", "#68,p#42{}"},
        {"upper case", "P { TEXT-ALIGN: Left }", "P#42{22=Left}"},
    };
    // The case name is streamed into the failure message so a mismatch names its input. The
    // expectations show several rules. Compound, id, pseudo-class and unknown-tag selectors all
    // carry tag number 68, and class-only and * selectors carry -1. Two classes keep only the last
    // (p.a.b gives .b). An @media block comes out as a rule with no properties, while @import and
    // @charset statements vanish. An HTML comment wrapper is skipped, and an unterminated string
    // drops the rest of the block.
    for (const auto& c : cases) EXPECT_EQ(Read(c.css), c.out) << c.name;
}

TEST(CssReader, InlineStyle) {
    std::string css = "text-align: right; text-indent: 3pt";
    CssReader r(css.data(), css.size());
    const CssProperty* p = r.NextProperty();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prop, Css_TextAlign);
    EXPECT_EQ(p->Value(), "right");
    p = r.NextProperty();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prop, Css_TextIndent);
    EXPECT_EQ(p->Value(), "3pt");
    EXPECT_EQ(r.NextProperty(), nullptr);
    // Once the declarations run out, the reader also reports no rule.
    EXPECT_FALSE(r.NextRule());
}

TEST(CssReader, InlineModeNeverFindsRules) {
    std::string css = "p { color: red }";
    CssReader r(css.data(), css.size());
    EXPECT_EQ(r.NextProperty(), nullptr);  // "p" is a stray word, then a block, then "}"
    // Starting with NextProperty reads the whole text as one declaration list, so afterwards there
    // are no rules or selectors to find.
    EXPECT_FALSE(r.NextRule());
    EXPECT_EQ(r.NextSelector(), nullptr);
}

TEST(CssReader, DeepNestingDoesNotRecurse) {
    // The 200000 opening braces test that the block skipper does not recurse. The first Read must
    // still reach the later declaration. The second input's braces never close, and it must end
    // the rule with no properties.
    std::string css = "p { x: " + std::string(200000, '{') + std::string(200000, '}') + "; color: red }";
    std::string read = Read(css);
    EXPECT_TRUE(read.ends_with("}}};0=red}")) << read.substr(read.size() - 20);
    std::string open = "p { x: " + std::string(200000, '{');
    EXPECT_EQ(Read(open), "p#42{}");
}

TEST(CssReader, ParseLengthCases) {
    const struct {
        const char* in;
        float value;
        LengthUnit unit;
    } cases[] = {
        {"2em", 2, LengthUnit::Em},      {"1.5em", 1.5f, LengthUnit::Em},
        {"0.5in", 36, LengthUnit::Pt},   {"12pt", 12, LengthUnit::Pt},
        {"10px", 10, LengthUnit::Px},    {"-3px", -3, LengthUnit::Px},
        {"+4pt", 4, LengthUnit::Pt},     {".5em", 0.5f, LengthUnit::Em},
        {"1e1px", 10, LengthUnit::Px},   {"2emx", 2, LengthUnit::Em},
        {"  3px", 3, LengthUnit::Px},    {"1.5 em", 0, LengthUnit::NotSet},
        {"10", 0, LengthUnit::NotSet},   {"10%", 0, LengthUnit::NotSet},
        {"em", 0, LengthUnit::NotSet},   {"", 0, LengthUnit::NotSet},
        {"5EM", 0, LengthUnit::NotSet},  {"1e", 0, LengthUnit::NotSet},
    };
    for (const auto& c : cases) {
        CssLength len = ParseLength(c.in);
        EXPECT_EQ(len.unit, c.unit) << c.in;
        // The value is checked only for parsed lengths, since a NotSet result carries no number.
        // The table shows units are case-sensitive ("5EM" fails) and text after the unit is
        // ignored ("2emx"). Leading spaces are skipped, but a space before the unit is not. Inches
        // come back as points (0.5in gives 36pt).
        if (c.unit != LengthUnit::NotSet) {
            EXPECT_FLOAT_EQ(len.value, c.value) << c.in;
        }
    }
    // With length 1 only "2" is parsed, a number with no unit, so the result is NotSet; nothing
    // past the given length is read.
    EXPECT_EQ(ParseLength("2e", 1).unit, LengthUnit::NotSet);  // only the given length
}

namespace {

std::string Table(std::string_view css) {
    StyleRuleTable table;
    table.AddStyleSheet(css);
    std::string out;
    for (const StyleRule& r : table.Rules()) {
        if (!out.empty()) out += " ";
        // Each record prints as (tag, h if it has a class hash else 0, indent and unit number or -
        // when unset, alignment number).
        out += "(" + std::to_string(r.tag) + "," + (r.classHash ? "h" : "0") + ",";
        if (r.textIndentUnit == LengthUnit::NotSet) out += "-";
        else out += std::to_string((int)r.textIndent) + "u" + std::to_string((int)r.textIndentUnit);
        out += "," + std::to_string((int)r.textAlign) + ")";
    }
    return out;
}

}  // namespace

TEST(StyleRuleTable, StyleSheetsToRecords) {
    const struct {
        const char* css;
        const char* records;
    } cases[] = {
        {"p { text-align: center } .note { text-indent: 2em }", "(42,0,-,0) (-1,h,2u2,4)"},
        {"h1, h2.x { text-align: right }", "(21,0,-,3) (22,h,-,3)"},
        {"div p { text-align: right } #id { text-align: left }", ""},
        {"p { text-align: left } p { text-indent: 10px }", "(42,0,10u0,2)"},
        {"p { text-align: left } p { text-align: bogus }", "(42,0,-,2)"},
        {"@media print { p { text-align: right } }", ""},
        {"@import url(x.css); p { text-align: center }", "(42,0,-,0)"},
        {"<!-- p { text-align: center } -->", "(42,0,-,0)"},
        {"p { text-indent: 0.5in }", "(42,0,36u1,4)"},
        {"p { text-indent: 1.5 em }", "(42,0,-,4)"},
        {"p { color: red; text-align: justify; }", "(42,0,-,1)"},
        {"p{text-align:justify}", "(42,0,-,1)"},
        {"p { text-align: middle }", "(42,0,-,4)"},
        {"p { text-align: right; text-align: middle }", "(42,0,-,4)"},
        {"* { text-indent: 1pt } body { text-align: justify }", "(-1,0,1u1,4) (9,0,-,1)"},
        {"foo { text-align: right }", ""},
    };
    // The expectations show that two rules with the same selector merge into one record; p left
    // then p 10px gives one p record holding both values. Descendant, id, @media and unknown-tag
    // rules make no record. Alignment 4 is what a record shows when no usable text-align reached
    // it. A later unrecognised text-align in the same block clears an earlier one, while a later
    // rule with bogus leaves the earlier left.
    for (const auto& c : cases) EXPECT_EQ(Table(c.css), c.records) << c.css;
}

TEST(StyleRuleTable, ClassHashIsStable) {
    EXPECT_EQ(CssClassHash("note"), CssClassHash("note"));
    EXPECT_NE(CssClassHash("note"), CssClassHash("Note"));
    EXPECT_NE(CssClassHash("a"), CssClassHash("b"));
    EXPECT_NE(CssClassHash("abcd"), CssClassHash("abcde"));
    StyleRuleTable table;
    table.AddStyleSheet(".note { text-align: right }");
    EXPECT_TRUE(table.FindRule(TagAny, CssClassHash("note")));
    // A class-only rule is found only under TagAny; FindRule does not fall back from a given tag
    // to TagAny.
    EXPECT_FALSE(table.FindRule(Tag_P, CssClassHash("note")));
    table.Clear();
    EXPECT_TRUE(table.Rules().empty());
}

namespace {

StyleRule StyleOf(const StyleRuleTable& table, std::string_view tag) {
    HtmlTokenizer tok(tag.data(), tag.size());
    HtmlToken* t = tok.Next();
    // A string that yields no token gives a default StyleRule.
    return t ? table.ComputeElementStyle(*t) : StyleRule{};
}

}  // namespace

TEST(StyleRuleTable, CascadeForOneElement) {
    StyleRuleTable table;
    table.AddStyleSheet("body { text-align: center } p { text-align: right } .note { text-align: justify }"
                        "p.note { text-indent: 2em } * { text-indent: 1pt }");
    const struct {
        const char* tag;
        AlignAttr align;
        float indent;
        LengthUnit unit;
    } cases[] = {
        {"<p class=\"note\" style='text-align:left'>", AlignAttr::Left, 2, LengthUnit::Em},
        {"<p class=\"note\">", AlignAttr::Justify, 2, LengthUnit::Em},
        {"<p class='note x'>", AlignAttr::Right, 1, LengthUnit::Pt},
        {"<div>", AlignAttr::Center, 1, LengthUnit::Pt},
        {"<div class=note>", AlignAttr::Justify, 1, LengthUnit::Pt},
        {"<p style='text-indent: 3px; text-align: bogus'>", AlignAttr::Right, 3, LengthUnit::Px},
        {"<p style='text-indent: 3 px'>", AlignAttr::Right, 1, LengthUnit::Pt},
        {"<h1 style='color: red'>", AlignAttr::Center, 1, LengthUnit::Pt},
    };
    for (const auto& c : cases) {
        // These cases show that inline style beats every sheet rule, and .note beats p for
        // alignment. The p.note indent beats the * indent. A class attribute of "note x" matches
        // no .note rule. The body rule's center reaches div and h1, which have no alignment rule
        // of their own. Inline values that fail to parse (bogus, 3 px) leave the sheet's values in
        // place.
        StyleRule s = StyleOf(table, c.tag);
        EXPECT_EQ(s.textAlign, c.align) << c.tag;
        EXPECT_EQ(s.textIndentUnit, c.unit) << c.tag;
        EXPECT_FLOAT_EQ(s.textIndent, c.indent) << c.tag;
    }

    StyleRuleTable empty;
    // With no rules nothing is set: alignment stays NotFound and the unit NotSet.
    StyleRule s = StyleOf(empty, "<p>");
    EXPECT_EQ(s.textAlign, AlignAttr::NotFound);
    EXPECT_EQ(s.textIndentUnit, LengthUnit::NotSet);
}
