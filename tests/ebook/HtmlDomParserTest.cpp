/*
 * Tests HtmlDomParser, which turns a mutable, NUL-terminated char buffer into a tree of
 * HtmlDomNode linked by firstChild and next, then answers name lookups (plain or by local name
 * after a prefix) and attribute reads returned as UTF-16. Shape flattens a tree into one string so
 * each case states its expected structure in a single literal, and Copy supplies the writable
 * buffer that Parse needs. A failed Parse returns null and leaves an error kind and offset on the
 * parser. A later successful Parse on the same parser clears them, so one parser can be reused
 * across inputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ebook/HtmlDomParser.h"

namespace {

// The tree as "name(child child)"; raw names for unknown tags.
std::string Shape(const HtmlDomNode* n) {
    // Known tags carry an empty name and print as '#' plus their number; unknown names print as
    // written. By the table in HtmlTagsTest, li is 35, ul 66, ol 41, p 42, br 10 and img 32.
    std::string out = *n->name ? n->name : "#" + std::to_string(n->tag);
    if (!n->firstChild) return out;
    out += "(";
    for (const HtmlDomNode* c = n->firstChild; c; c = c->next) {
        if (c != n->firstChild) out += " ";
        out += Shape(c);
    }
    return out + ")";
}

// Parse takes a char*, so a string literal cannot be passed directly; each case gets its own copy
// sized strlen plus one for the terminator.
std::unique_ptr<char[]> Copy(const char* s) {
    auto buf = std::make_unique<char[]>(std::strlen(s) + 1);
    std::strcpy(buf.get(), s);
    return buf;
}

}  // namespace

// The cases pin several rules. An li closes an open li. Only the first top-level element survives
// ("<a/><b/>"). Text never becomes a node. br and img need no end tag. The declaration and comment
// are skipped. "</CHILD>" closes "Child" regardless of case. In the last tree, d is lost because
// </a> has already closed the root.
TEST(HtmlDomParser, TreeShapes) {
    const struct {
        const char* in;
        const char* shape;  // nullptr: the parse fails
    } cases[] = {
        {"<ul><li>a<li>b</ul>", "#66(#35 #35)"},
        {"<ol><li><ul><li>x<li>y</ul><li>z</ol>", "#41(#35(#66(#35 #35)) #35)"},
        {"<r><x:item/><y:item/></r>", "r(x:item y:item)"},
        {"<a/><b/>", "#0"},
        {"<p>text<br>more<img src=x></p>", "#42(#10 #32)"},
        {"<?xml version='1.0'?><!-- c --><root><Child></CHILD><c/></root>",
         "root(Child c)"},
        {"<a><b></c></b><d/></a>", "#0(#5 d)"},          // unmatched end tag ignored
        {"<a><b><c></a><d/>", "#0(#5(c))"},                // </a> closes b and c too
        {"text only", nullptr},
        {"<a><b", nullptr},                                 // unclosed tag
        {"<a></a/>", nullptr},                              // invalid end tag
    };
    for (const auto& c : cases) {
        HtmlDomParser parser;
        auto buf = Copy(c.in);
        HtmlDomNode* root = parser.Parse(buf.get());
        if (!c.shape) {
            EXPECT_EQ(root, nullptr) << c.in;
            continue;
        }
        ASSERT_NE(root, nullptr) << c.in;
        EXPECT_EQ(Shape(root), c.shape) << c.in;
    }
}

// For "<a>xx<b" the '<' of "<b" is at index 5, so offset 6 points just past it, at the start of
// the unclosed tag's text.
TEST(HtmlDomParser, ErrorKindsAndPosition) {
    HtmlDomParser parser;
    auto buf = Copy("<a>xx<b");
    EXPECT_EQ(parser.Parse(buf.get()), nullptr);
    EXPECT_EQ(parser.Error(), HtmlDomError::UnclosedTag);
    EXPECT_EQ(parser.ErrorOffset(), 6u);
    buf = Copy("<a></b/>");
    EXPECT_EQ(parser.Parse(buf.get()), nullptr);
    EXPECT_EQ(parser.Error(), HtmlDomError::InvalidEndTag);
    buf = Copy("<a/>");
    EXPECT_NE(parser.Parse(buf.get()), nullptr);
    EXPECT_EQ(parser.Error(), HtmlDomError::None);
}

// With no start node the search begins at the root. With n as the start it looks only after n, and
// no second plain "item" exists. The namespace argument "any" matches all three items, prefixed or
// not. The loop feeds each match back in as the next start.
TEST(HtmlDomParser, FindElementsWithAndWithoutNamespace) {
    HtmlDomParser parser;
    auto buf = Copy("<r><x:item/><y:item/><item/></r>");
    ASSERT_TRUE(parser.Parse(buf.get()));
    HtmlDomNode* n = parser.FindElementByName("item");
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->name, "item");
    EXPECT_EQ(parser.FindElementByName("item", n), nullptr);

    int found = 0;
    for (HtmlDomNode* m = nullptr; (m = parser.FindElementByNameNS("item", "any", m));) found++;
    EXPECT_EQ(found, 3);
    EXPECT_EQ(parser.FindElementByName("r"), parser.Root());
}

// A search from a node continues in document order past it, leaving its subtree into later
// siblings of its ancestors. From the meta inside metadata, the next "item" is therefore the first
// one in manifest. Attribute names match without regard to case ("ID"). NameIsNS compares only the
// part after the prefix, while NameIs needs the whole name.
TEST(HtmlDomParser, FindWalksInDocumentOrder) {
    HtmlDomParser parser;
    auto buf = Copy("<package><metadata><opf:meta n='1'/></metadata><manifest>"
                    "<item id='a'/><item id='b'/></manifest><opf:manifest/></package>");
    ASSERT_TRUE(parser.Parse(buf.get()));
    HtmlDomNode* meta = parser.FindElementByName("meta");
    EXPECT_EQ(meta, nullptr);  // "opf:meta" is a raw name
    meta = parser.FindElementByNameNS("meta", "opf");
    ASSERT_TRUE(meta);
    HtmlDomNode* item = parser.FindElementByName("item", meta);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetAttribute("id"), u"a");
    item = parser.FindElementByName("item", item);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetAttribute("ID"), u"b");
    HtmlDomNode* manifest = parser.FindElementByNameNS("manifest", "opf", item);
    ASSERT_TRUE(manifest);
    EXPECT_STREQ(manifest->name, "opf:manifest");
    EXPECT_TRUE(manifest->NameIsNS("MANIFEST"));
    EXPECT_FALSE(manifest->NameIs("manifest"));
}

// The six counted attributes are full-path, media-type, both a's, t and bare. The value of t has
// its numeric and named references decoded. A bare attribute takes its own name as value.
TEST(HtmlDomParser, AttributesInPlace) {
    HtmlDomParser parser;
    auto buf = Copy("<rootfile full-path=\"OEBPS/content.opf\" media-type=x a='1' a='2' "
                    "t='&lt;&#233;&amp;' bare/>");
    HtmlDomNode* root = parser.Parse(buf.get());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetAttribute("full-path"), u"OEBPS/content.opf");
    EXPECT_EQ(root->GetAttribute("media-type"), u"x");
    EXPECT_EQ(root->GetAttribute("a"), u"2");  // the last occurrence wins
    EXPECT_EQ(root->GetAttribute("t"), u"<\u00e9&");
    EXPECT_EQ(root->GetAttribute("bare"), u"bare");
    EXPECT_FALSE(root->GetAttribute("missing"));
    EXPECT_STREQ(root->attributes->name, "bare");  // reverse document order
    EXPECT_EQ(parser.ElementCount(), 1u);
    EXPECT_EQ(parser.AttributeCount(), 6u);
}

// This overload hands the buffer over in a unique_ptr and takes the code page used to turn
// attribute bytes into UTF-16; under 1252 the byte 0xE9 becomes U+00E9.
TEST(HtmlDomParser, AttributeValuesUseTheCodePage) {
    HtmlDomParser parser;
    auto buf = Copy("<a title='caf\xe9'/>");
    HtmlDomNode* root = parser.Parse(std::move(buf), 1252);  // owned by the parser
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetAttribute("title"), u"caf\u00e9");
}

// The wide case puts 50000 siblings under one root. The deep case nests 50000 unclosed <d>
// elements; they are accepted because reaching the end with open elements is not an error, unlike
// an unterminated tag. The lookup must still visit all of them without deep recursion.
TEST(HtmlDomParser, WideAndDeepTrees) {
    std::string wide = "<r>";
    for (int i = 0; i < 50000; i++) wide += "<i/>";
    wide += "</r>";
    HtmlDomParser parser;
    HtmlDomNode* root = parser.Parse(wide.data());
    ASSERT_TRUE(root);
    EXPECT_EQ(parser.ElementCount(), 50001u);
    int n = 0;
    for (HtmlDomNode* c = root->firstChild; c; c = c->next) n++;
    EXPECT_EQ(n, 50000);

    std::string deep;
    for (int i = 0; i < 50000; i++) deep += "<d>";
    ASSERT_TRUE(parser.Parse(deep.data()));
    EXPECT_EQ(parser.FindElementByName("x"), nullptr);  // the walk is not recursive
}
