/*
 * Tests the bracket-text parser by parsing texts and comparing a compact dump of the resulting
 * tree with the expected string. The cases cover separators, comments, blocks and sections, the
 * nesting limit, decoding by byte-order mark, text ending at a zero, and lookups by key, including
 * repeated keys and removal.
 */
#include "app/BracketTree.h"

#include <gtest/gtest.h>

namespace {

// A compact picture of a tree: "key=value|" for values, "key[...]|" for
// blocks.
std::string Dump(const BracketNode& node) {
    std::string out;
    for (const BracketEntry& e : node.entries) {
        out += e.key;
        // Recursion makes nesting show as nested brackets, as in B[x=1|]|. An anonymous block has
        // an empty key and dumps as a bare [...].
        out += e.IsChild() ? "[" + Dump(*e.child) + "]" : "=" + std::string(e.value);
        out += "|";
    }
    return out;
}

std::string ParseDump(std::string_view text) {
    // Every table case gets a UTF-8 byte-order mark in front, so each is decoded as UTF-8. Other
    // encodings are covered by DecodesByteOrderMarks.
    std::string withBom = "\xEF\xBB\xBF" + std::string(text);
    auto tree = ParseBracketText(withBom);
    return Dump(*tree->Root());
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* dump;
};

// The cases show that only the first separator (=, : or a space) splits a line, and that # and ;
// start a comment only at the start of a line or after an opening bracket. A [Name] line on its
// own starts a top-level section and closes any open blocks. Malformed bracket lines are dropped.
const ParseCase kParseCases[] = {
    {"equals", "Key = value", "Key=value|"},
    {"colon", "Key: value", "Key=value|"},
    {"space", "Key value", "Key=value|"},
    {"lone key", "Key", "Key=|"},
    {"separators inside value", "Key = a=b:c[d]", "Key=a=b:c[d]|"},
    {"trimmed, CR LF", "  Key  =  v w  \r\nNext=1\r\n", "Key=v w|Next=1|"},
    {"empty key", "= v", "=v|"},
    {"comments", "# c\n  ; c\nA = 1 ; kept\nB = #kept", "A=1 ; kept|B=#kept|"},
    {"block", "B [\nx = 1\n]\ny = 2", "B[x=1|]|y=2|"},
    {"block with comment", "B [ ; c\nx=1\n]", "B[x=1|]|"},
    {"block on next line", "B\n[\nx = 1\n]", "B[x=1|]|"},
    {"block on next line after comments", "B\n\n# c\n  [\n x = 1\n]", "B[x=1|]|"},
    {"lone key before a value line", "B\nx = 1", "B=|x=1|"},
    {"anonymous blocks", "L [\n[\na=1\n]\n[\na=2\n]\n]", "L[[a=1|]|[a=2|]|]|"},
    {"blocks side by side", "B [\na=1\n]\n[\na=2\n]\nc=3", "B[a=1|]|B[a=2|]|c=3|"},
    {"sections", "[Policies]\nA=1\n[ Other ]\nB=2", "Policies[A=1|]|Other[B=2|]|"},
    {"section closes open blocks", "[S1]\nX [\na=1\n[S2]\nb=2", "S1[X[a=1|]|]|S2[b=2|]|"},
    {"stray closers at top", "]\nA=1\n]]", "A=1|"},
    {"closer then a line", "B [\na=1\n] C = 2", "B[a=1|]|C=2|"},
    {"unclosed block", "B [\na=1", "B[a=1|]|"},
    {"ignored lines", "Key [ x\nA=1\nK ] y\n[abc\nB=2", "A=1|B=2|"},
    {"section with comment is ignored", "[S] ; c\nA=1", "A=1|"},
    {"empty", "", ""},
    {"only blanks", " \t\r\n\v\f", ""},
};

TEST(BracketTreeTest, ParsesEveryLineForm) {
    for (const ParseCase& c : kParseCases) {
        EXPECT_EQ(ParseDump(c.text), c.dump) << c.name;
    }
}

TEST(BracketTreeTest, NoInputGivesNoTree) {
    // No input at all, as distinct from empty text, still gives a tree object but one without a
    // root. The empty-text case above gives a root with no entries.
    EXPECT_EQ(ParseBracketText(std::nullopt)->Root(), nullptr);
}

TEST(BracketTreeTest, DeepNestingStopsAtTheLimit) {
    std::string text;
    // 100000 nested openers are far past the limit. The walk follows the last entry downwards and
    // must find exactly kMaxBracketDepth levels, with the value line that follows kept in the
    // deepest block.
    for (int i = 0; i < 100000; i++) text += "K [\n";
    text += "A = 1\n";
    auto tree = ParseBracketText("\xEF\xBB\xBF" + text);
    int depth = 0;
    const BracketNode* node = tree->Root();
    while (node && !node->entries.empty() && node->entries.back().IsChild()) {
        node = node->entries.back().child.get();
        depth++;
    }
    EXPECT_EQ(depth, kMaxBracketDepth);
    ASSERT_NE(node->FindValue("A"), nullptr);
}

TEST(BracketTreeTest, DecodesByteOrderMarks) {
    // The same text is tried in three encodings: UTF-8 with its mark, UTF-16 little-endian with FF
    // FE, and bytes with no mark, which are read in a single-byte code page. Each must give the
    // same UTF-8 value, found under a lower-case key.
    std::string utf8 = "\xEF\xBB\xBFName = \xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
    std::string utf16 = "\xFF\xFE";
    for (char16_t u : std::u16string(u"Name = \u00e9t\u00e9 \u20ac")) {
        // Low byte first, to match the FF FE mark.
        utf16.push_back((char)(u & 0xff));
        utf16.push_back((char)(u >> 8));
    }
    std::string ansi = "Name = \xE9t\xE9 \x80";
    for (const std::string& bytes : {utf8, utf16, ansi}) {
        auto tree = ParseBracketText(bytes);
        ASSERT_NE(tree->Root()->FindValue("name"), nullptr);
        EXPECT_EQ(tree->Root()->FindValue("name")->value, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    }
}

TEST(BracketTreeTest, TextEndsAtTheFirstZero) {
    // The explicit length of 9 covers the three mark bytes and "A = 1\n". The zero byte after them
    // ends the text, so B = 2 is never read.
    std::string bytes = std::string("\xEF\xBB\xBF" "A = 1\n", 9) + std::string(1, '\0') + "B = 2";
    EXPECT_EQ(Dump(*ParseBracketText(bytes)->Root()), "A=1|");
    // In UTF-16 only a zero code unit ends the text. The zero high bytes of A, = and 1 must not
    // stop it, while the "\0\0" after 1 does.
    std::string utf16("\xFF\xFE" "A\0=\0" "1\0\0\0B\0", 12);
    EXPECT_EQ(Dump(*ParseBracketText(utf16)->Root()), "A=1|");
}

TEST(BracketTreeTest, FindWalksRepeatedKeysIgnoringCase) {
    auto tree = ParseBracketText("\xEF\xBB\xBFk = 1\nK [\n]\nx = 2\nK = 3");
    const BracketNode& root = *tree->Root();
    size_t next = 0;
    std::vector<std::string> values;
    // The third argument receives where to resume. The loop therefore visits every value entry
    // whose key is k in any case, and skips the K block.
    while (const BracketEntry* e = root.FindValue("k", next, &next)) {
        values.emplace_back(e->value);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1", "3"}));
    ASSERT_NE(root.FindChild("k"), nullptr);
    EXPECT_EQ(root.FindChild("k", 2), nullptr);

    // root refers to the same node, so after entry 0 (k = 1) is removed, the first k value it
    // finds is 3.
    tree->Root()->RemoveAt(0);
    EXPECT_EQ(root.FindValue("k")->value, "3");
}

}  // namespace
