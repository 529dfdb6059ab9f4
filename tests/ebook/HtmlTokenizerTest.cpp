/*
 * Tests HtmlTokenizer, which walks a byte span and returns one HtmlToken per Next call. Each
 * token's s and sLen point into the input rather than copying it. Tag tokens carry a looked-up
 * HtmlTag, a name, and an attribute scan driven by NextAttr and the GetAttrByName lookups.
 * Describe and Tokens flatten a whole stream into one string so each case is one line, and Attrs
 * does the same for one tag's attributes. Problems come back as ErrorToken with a kind; an
 * unclosed construct ends the stream, while an invalid end tag does not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebook/HtmlTokenizer.h"

namespace {

// One line per token: "<p>" start, "</p>" end, "<br/>" empty element (the
// whole span between the brackets), "'text'" text, "!unclosed"/"!endtag" errors.
std::string Describe(const HtmlToken& t) {
    // For tags the span is the text between the brackets without the leading '/' of an end tag or
    // the trailing '/' of an empty element. For example, "<img src='a.png' />" has the span "img
    // src='a.png' ", trailing space included.
    std::string span(t.s, t.sLen);
    switch (t.type) {
        case HtmlTokenType::StartTag: return "<" + span + ">";
        case HtmlTokenType::EndTag: return "</" + span + ">";
        case HtmlTokenType::EmptyElementTag: return "<" + span + "/>";
        case HtmlTokenType::TextToken: return "'" + span + "'";
        case HtmlTokenType::ErrorToken:
            return t.error == HtmlTokenError::UnclosedTag ? "!unclosed" : "!endtag";
    }
    return "?";
}

std::string Tokens(std::string_view in) {
    std::string out;
    HtmlTokenizer tok(in.data(), in.size());
    int guard = 0;
    // guard caps the loop at 1000 tokens so a tokenizer that stops advancing fails as "LOOP"
    // instead of hanging.
    while (HtmlToken* t = tok.Next()) {
        if (!out.empty()) out += " ";
        out += Describe(*t);
        if (++guard > 1000) return "LOOP";
    }
    return out;
}

struct TokenCase {
    const char* name;
    std::string_view in;
    const char* out;
};

}  // namespace

TEST(HtmlTokenizer, TokenStreams) {
    // A '<' followed by white space stays text, but "<2" starts a tag, and in "1 <2 <b>x" that tag
    // runs through the inner "<b" to the first '>'. Comments end only at a complete "-->". CDATA
    // ends at its first '>', so whatever follows that '>' becomes text. Trailing white space after
    // the last tag gives no token, but white space between tags does.
    const TokenCase cases[] = {
        {"plain text", "hello", "'hello'"},
        {"start text end", "<p>hi</p>", "<p> 'hi' </p>"},
        {"empty element", "<br/>", "<br/>"},
        {"empty element with attrs", "<img src='a.png' />", "<img src='a.png' />"},
        {"stray < stays text", "a < b", "'a < b'"},
        {"stray < before tag", "1 < 2 <b>x", "'1 < 2 ' <b> 'x'"},
        {"< then digit starts a tag", "1 <2 <b>x", "'1 ' <2 <b> 'x'"},
        {"< at the end is unclosed", "x<", "'x' !unclosed"},
        {"unclosed tag", "a<p class=x", "'a' !unclosed"},
        {"unclosed quote", "<a title='x>y", "!unclosed"},
        {"comment dropped", "<!-- c -->x", "'x'"},
        {"comment with > inside", "<!-- a > b -->x", "'x'"},
        {"unclosed comment", "<!-- c", "!unclosed"},
        {"comment --> needs all bytes", "<!-- c --", "!unclosed"},
        {"doctype dropped", "<!DOCTYPE html><p>", "<p>"},
        {"processing instruction", "<?xml version=\"1.0\"?><r/>", "<r/>"},
        {"unclosed PI", "<?xml ", "!unclosed"},
        {"CDATA is skipped to the first >", "<![CDATA[a<b]]>c", "'c'"},
        {"CDATA with > inside leaks text", "<![CDATA[a>b]]>", "'b]]>'"},
        {"quoted > inside tag", "<a title='1>2'>", "<a title='1>2'>"},
        {"double-quoted > inside tag", "<a t=\"1>2\">x", "<a t=\"1>2\"> 'x'"},
        {"invalid end tag, continues", "</p/>x", "!endtag 'x'"},
        {"</> dropped", "a</>b", "'a' 'b'"},
        {"<> is text", "a<>b", "'a<>b'"},
        {"trailing white space is no token", "<p>  ", "<p>"},
        {"white space between tags", "<p>  <b>", "<p> '  ' <b>"},
        {"leading white-space text", "  <p>", "'  ' <p>"},
        {"upper-case tag", "<BR>", "<BR>"},
        {"end tag with space", "</p >", "</p >"},
        {"empty input", "", ""},
        {"only white space", " \t\r\n", ""},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(Tokens(c.in), c.out) << c.name;
    }
}

// NUL bytes do not end text, since length comes from the size argument. The final text token is
// the lone NUL after <i>, with sLen 1.
TEST(HtmlTokenizer, NulBytesAreOrdinaryText) {
    std::string in("a\0b<i>\0", 7);
    HtmlTokenizer tok(in.data(), in.size());
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t && t->IsText());
    EXPECT_EQ(t->Span(), std::string_view("a\0b", 3));
    t = tok.Next();
    ASSERT_TRUE(t && t->IsStartTag());
    EXPECT_EQ(t->tag, Tag_I);
    t = tok.Next();
    ASSERT_TRUE(t && t->IsText());
    EXPECT_EQ(t->sLen, 1u);
    EXPECT_EQ(tok.Next(), nullptr);
}

// The name ends at white space, tab included, and keeps its written case, while the tag number
// ignores case. Names not in the table get Tag_NotFound.
TEST(HtmlTokenizer, TagFieldsAndPredicates) {
    struct Case {
        std::string_view in;
        HtmlTokenType type;
        HtmlTag tag;
        std::string_view name;
    } cases[] = {
        {"<br/>", HtmlTokenType::EmptyElementTag, Tag_Br, "br"},
        {"<BR>", HtmlTokenType::StartTag, Tag_Br, "BR"},
        {"</P>", HtmlTokenType::EndTag, Tag_P, "P"},
        {"<svg:image href='x'/>", HtmlTokenType::EmptyElementTag, Tag_SvgImage, "svg:image"},
        {"<svg:rect>", HtmlTokenType::StartTag, Tag_NotFound, "svg:rect"},
        {"<h1x>", HtmlTokenType::StartTag, Tag_NotFound, "h1x"},
        {"<mbp:pagebreak/>", HtmlTokenType::EmptyElementTag, Tag_MbpPagebreak, "mbp:pagebreak"},
        {"<p\tclass=x>", HtmlTokenType::StartTag, Tag_P, "p"},
    };
    for (const Case& c : cases) {
        HtmlTokenizer tok(c.in.data(), c.in.size());
        HtmlToken* t = tok.Next();
        ASSERT_TRUE(t) << c.in;
        EXPECT_EQ(t->type, c.type) << c.in;
        EXPECT_EQ(t->tag, c.tag) << c.in;
        EXPECT_EQ(t->Name(), c.name) << c.in;
        EXPECT_TRUE(t->IsTag());
        EXPECT_FALSE(t->IsText() || t->IsError());
    }
}

// NameIs compares the whole name ignoring case. NameIsNS compares only the part after ':', so
// "rect" matches and the prefix "svg" does not.
TEST(HtmlTokenizer, NameComparisonsIgnoreCaseAndNeedFullLength) {
    std::string in = "<SVG:Rect>";
    HtmlTokenizer tok(in.data(), in.size());
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->NameIs("svg:rect"));
    EXPECT_FALSE(t->NameIs("svg:rec"));
    EXPECT_TRUE(t->NameIsNS("rect"));
    EXPECT_FALSE(t->NameIsNS("svg"));
    EXPECT_FALSE(t->NameIs("rect"));
}

// s points past "<" for start and empty tags and past "</" for end tags, so stepping back 1 or 2
// recovers each token's first byte: 0, 2, 5, 7 and 11 here.
TEST(HtmlTokenizer, OffsetsOfTokenStartsAndReparse) {
    std::string in = "ab<p>cd</p><br/>";
    HtmlTokenizer tok(in.data(), in.size());
    std::vector<size_t> offsets;
    while (HtmlToken* t = tok.Next()) {
        const char* begin = t->s;
        if (t->IsStartTag() || t->IsEmptyElementTag()) begin -= 1;
        if (t->IsEndTag()) begin -= 2;
        offsets.push_back((size_t)(begin - tok.Start()));
    }
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 2, 5, 7, 11}));

    // Resuming at an offset keeps measuring from the buffer start.
    tok.SetPos(7);
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t && t->IsEndTag());
    EXPECT_EQ(t->s - 2 - tok.Start(), 7);
}

// In "xy</a/>z" the '<' is at index 2, so s points at index 3, just past it. The same holds for
// the unclosed comment.
TEST(HtmlTokenizer, ErrorSpansStartAfterTheBracket) {
    std::string in = "xy</a/>z";
    HtmlTokenizer tok(in.data(), in.size());
    tok.Next();
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t && t->IsError());
    EXPECT_EQ(t->error, HtmlTokenError::InvalidEndTag);
    EXPECT_EQ(t->s - in.data(), 3);

    std::string open = "ab<!-- never closed";
    HtmlTokenizer tok2(open.data(), open.size());
    tok2.Next();
    t = tok2.Next();
    ASSERT_TRUE(t && t->IsError());
    EXPECT_EQ(t->error, HtmlTokenError::UnclosedTag);
    EXPECT_EQ(t->s - open.data(), 3);
    EXPECT_EQ(tok2.Next(), nullptr);  // an unclosed tag ends the input
}

namespace {

std::string Attrs(std::string_view tag) {
    HtmlTokenizer tok(tag.data(), tag.size());
    HtmlToken* t = tok.Next();
    if (!t || !t->IsTag()) return "not a tag";
    std::string out;
    int guard = 0;
    // guard stops after 100 attributes so a scan that never ends shows up as "LOOP".
    while (const HtmlAttr* a = t->NextAttr()) {
        if (!out.empty()) out += " ";
        out += std::string(a->Name()) + "=[" + std::string(a->Val()) + "]";
        if (++guard > 100) return "LOOP";
    }
    return out;
}

}  // namespace

// A bare name takes itself as value. An unquoted value runs to white space or '>', quotes included
// ("b'c"), and loses a trailing "/" before '>'. After '=' white space is skipped, so "b= c=\"\""
// makes the raw text c="" the value of b. A quote where a name should start ends the scan with
// nothing found.
TEST(HtmlTokenizer, AttributeScans) {
    const struct {
        const char* name;
        std::string_view in;
        const char* out;
    } cases[] = {
        {"bare, unquoted, quoted", "<input checked a=b c=\"d e\">", "checked=[checked] a=[b] c=[d e]"},
        {"single quotes", "<a href='x y'>", "href=[x y]"},
        {"quotes pair in tag, not in attr", "<x a=b'c d='e>", "a=[b'c]"},
        {"spaces around =", "<a href = \"u\" >", "href=[u]"},
        {"empty values", "<a b= c=\"\">", "b=[c=\"\"]"},
        {"value at end is empty", "<a b=>", "b=[]"},
        {"self-closing", "<img src=a.png/>", "src=[a.png]"},
        {"self-closing quoted", "<img src=\"a.png\"/>", "src=[a.png]"},
        {"no attributes", "<p>", ""},
        {"stray quote ends the scan", "<p \"x\" a=b>", ""},
        {"namespaced names", "<image xlink:href='#i' l:href=x>", "xlink:href=[#i] l:href=[x]"},
        {"raw entities kept", "<a t='&amp;'>", "t=[&amp;]"},
        {"quoted values back to back", "<a x='1'y=\"2\">", "x=[1] y=[2]"},
        {"end tag attributes", "</a b=c>", "b=[c]"},
        {"tabs and newlines", "<a\n\tb=1\r\nc>", "b=[1] c=[c]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Attrs(c.in), c.out) << c.name;
}

// Name lookups ignore case and need the whole name. GetAttrByNameNS compares only the part after
// ':' and returns the first match, here XLINK:HREF. ValIs ignores case and needs the full value.
// Text tokens have no attributes.
TEST(HtmlTokenizer, AttributeLookups) {
    std::string in = "<image XLINK:HREF='a' l:href='b' Class=\"Big\" title=t>";
    HtmlTokenizer tok(in.data(), in.size());
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t);
    const HtmlAttr* a = t->GetAttrByName("class");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ValIs("big"));
    EXPECT_FALSE(a->ValIs("bi"));
    EXPECT_EQ(t->GetAttrByName("href"), nullptr);  // whole names only
    a = t->GetAttrByNameNS("href");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Val(), "a");
    EXPECT_TRUE(a->NameIs("href"));
    a = t->GetAttrByName("l:href");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Val(), "b");
    // A lookup restarts the scan, and NextAttr goes on after the match.
    a = t->GetAttrByName("class");
    a = t->NextAttr();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name(), "title");
    EXPECT_EQ(t->GetAttrByName("missing"), nullptr);

    std::string text = "a=b c='d'";
    HtmlTokenizer textTok(text.data(), text.size());
    t = textTok.Next();
    ASSERT_TRUE(t && t->IsText());
    EXPECT_EQ(t->NextAttr(), nullptr);
}

// 20000 attributes are scanned one by one, and a lookup by name still reaches the last of them.
TEST(HtmlTokenizer, HugeAttributeListsAndLongInputs) {
    std::string in = "<p";
    for (int i = 0; i < 20000; i++) in += " a" + std::to_string(i) + "='v'";
    in += ">text";
    HtmlTokenizer tok(in.data(), in.size());
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t && t->IsStartTag());
    int n = 0;
    while (t->NextAttr()) n++;
    EXPECT_EQ(n, 20000);
    const HtmlAttr* last = t->GetAttrByName("a19999");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Val(), "v");
}

// Bytes that are not valid UTF-8 are copied into text tokens unchanged, including a sequence cut
// off at the end of input.
TEST(HtmlTokenizer, InvalidUtf8PassesThroughAsText) {
    std::string in = "\xff\xfe<b>\xc3(</b>\xe2\x82";
    EXPECT_EQ(Tokens(in), "'\xff\xfe' <b> '\xc3(' </b> '\xe2\x82'");
}
