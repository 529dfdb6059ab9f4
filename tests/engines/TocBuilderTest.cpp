/*
 * Checks TocTreeBuilder, which links TocItems added in order with a depth into a tree of child and
 * next pointers, numbering ids from 1. It also checks CleanTocTitle. Dump writes the finished tree
 * as text so each case can be one expected string.
 */
#include <gtest/gtest.h>

#include "engines/TocBuilder.h"
#include "utils/StrUtil.h"

namespace {

// The tree as text: "title#id" per item, children in brackets.
std::string Dump(const TocItem* item) {
    // Dump walks siblings in a loop and recurses only into children, so it suits only the shallow
    // trees of the depth table.
    std::string out;
    for (; item; item = item->next.get()) {
        out += str::ToUtf8(item->title) + "#" + std::to_string(item->id);
        if (item->child) {
            out += "[" + Dump(item->child.get()) + "]";
        }
        if (item->next) {
            out += " ";
        }
    }
    return out;
}

}  // namespace

// Titles run a, b, c, … in the order added. A jump of several levels attaches one level below the
// previous item. A negative depth counts as the top level, and a deep first item still starts at
// the top.
TEST(TocTreeBuilder, LinksItemsByDepth) {
    struct Case {
        const char* name;
        std::vector<int> depths;
        const char* expected;
    } cases[] = {
        {"flat", {0, 0, 0}, "a#1 b#2 c#3"},
        {"nested", {0, 1, 2, 1, 0}, "a#1[b#2[c#3] d#4] e#5"},
        {"a jump down hangs one level below", {0, 5, 5, 0}, "a#1[b#2[c#3]] d#4"},
        {"negative depth is the top level", {0, 1, -3}, "a#1[b#2] c#3"},
        {"first item deep", {3, 0}, "a#1 b#2"},
    };
    for (const Case& c : cases) {
        TocTreeBuilder b;
        char title = 'a';
        for (int d : c.depths) {
            b.Add(std::make_unique<TocItem>(std::u16string(1, (char16_t)title++)), d);
        }
        std::unique_ptr<TocItem> root = b.Finish();
        EXPECT_EQ(Dump(root.get()), c.expected) << c.name;
    }
}

// Each item is one level deeper than the last, so the chain is 200000 items long; the test
// requires that Finish and the later reset manage this without deep recursion. For the flat list,
// the root's last pointer must reach the final sibling, whose id is 200000.
TEST(TocTreeBuilder, DeepAndLongTreesNeedNoStack) {
    // A 200,000-level chain and 200,000 siblings build and free iteratively.
    TocTreeBuilder deep;
    for (int i = 0; i < 200000; i++) {
        deep.Add(std::make_unique<TocItem>(u"x"), i);
    }
    std::unique_ptr<TocItem> root = deep.Finish();
    int depth = 0;
    for (TocItem* t = root.get(); t; t = t->child.get()) depth++;
    EXPECT_EQ(depth, 200000);
    root.reset();

    TocTreeBuilder wide;
    for (int i = 0; i < 200000; i++) {
        wide.Add(std::make_unique<TocItem>(u"x"), 0);
    }
    root = wide.Finish();
    EXPECT_EQ(root->last->id, 200000);
}

// C0 control characters other than tab, LF and CR become spaces. DEL and the no-break space are
// kept.
TEST(TocTitle, ControlCharactersBecomeSpaces) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a\tb", u"a\tb"},
        {u"a\u0001b", u"a b"},
        {u"\u0008\u000B\u000C\u000E\u001F", u"     "},
        {u"line\nbreak\r", u"line\nbreak\r"},
        {u"\u007F\u00A0", u"\u007F\u00A0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanTocTitle(c.in), c.out) << str::ToUtf8(c.in);
    }
}
