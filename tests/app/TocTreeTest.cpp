// The contents pane's model with plain trees: titles as shown, the reading
// direction, levels and open states, the remembered state, and the entry
// that follows the reading position.
#include <gtest/gtest.h>

#include "app/TocTree.h"

namespace {

struct Entry {
    std::u16string title;
    int page = 0;
    bool open = false;
    std::vector<Entry> kids;
};

// Builds the sibling chain of `entries`, numbering ids in pre-order.
std::unique_ptr<TocItem> Build(const std::vector<Entry>& entries, int& nextId) {
    std::unique_ptr<TocItem> first;
    TocItem* prev = nullptr;
    for (const Entry& e : entries) {
        auto item = std::make_unique<TocItem>(e.title, e.page);
        item->open = e.open;
        item->id = nextId++;
        item->child = Build(e.kids, nextId);
        TocItem* raw = item.get();
        if (prev) prev->next = std::move(item);
        else first = std::move(item);
        prev = raw;
    }
    return first;
}

std::unique_ptr<TocItem> Build(const std::vector<Entry>& entries) {
    int id = 1;
    return Build(entries, id);
}

// ids: 1 A(open) [2 A1, 3 A2(open) [4 A2a]], 5 B [6 B1], 7 C
std::vector<Entry> Sample() {
    return {
        {u"A", 1, true, {{u"A1", 2}, {u"A2", 3, true, {{u"A2a", 4}}}}},
        {u"B", 5, false, {{u"B1", 6}}},
        {u"C", 8},
    };
}

std::vector<std::u16string> Titles(const TocTree& t) {
    std::vector<std::u16string> out;
    for (int i = 0; i < t.Count(); i++) out.push_back(t.Title(i));
    return out;
}

}  // namespace

TEST(TocTreeTest, TitlesShowAsSingleSpacedSingleLines) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Chapter\t1\r\n  Intro", u"Chapter 1 Intro"},
        {u"  padded  ", u"padded"},
        {u"a  b", u"a b"},
        {u"", u""},
        {u"\x01\x1f", u""},  // control characters only: an empty title
        {u"x\u0001y", u"x y"},
        {u"no\u00a0\u2003break", u"no break"},
        {u"\u05e9\u05dc\u05d5\u05dd", u"\u05e9\u05dc\u05d5\u05dd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeTocTitle(c.in), c.out);
    }
}

TEST(TocTreeTest, MirroredWhenRightToLeftLettersWin) {
    struct Case {
        std::vector<Entry> toc;
        bool rtl;
    } cases[] = {
        // Arabic with a few Latin words.
        {{{u"\u0627\u0644\u0641\u0635\u0644 PDF"}, {u"\u0645\u0642\u062f\u0645\u0629 \u0643\u062a\u0627\u0628"}}, true},
        // English with a few Hebrew words.
        {{{u"Introduction \u05e9\u05dc\u05d5\u05dd"}, {u"Chapter"}}, false},
        // Nested titles count too; ligatures count as Latin.
        {{{u"\u05d0", 0, false, {{u"\u05d1\u05d2\u05d3"}}}, {u"\ufb01\ufb02"}}, true},
        {{{u"123 456"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        auto root = Build(c.toc);
        EXPECT_EQ(IsTocRightToLeft(root.get()), c.rtl);
        TocTree t;
        t.Reset(root.get(), {});
        EXPECT_EQ(t.RightToLeft(), c.rtl);
    }
}

TEST(TocTreeTest, NodesKeepOrderLevelsAndOpenStates) {
    auto root = Build(Sample());
    TocTree t;
    t.Reset(root.get(), {});
    ASSERT_EQ(t.Count(), 7);
    EXPECT_EQ(Titles(t), (std::vector<std::u16string>{u"A", u"A1", u"A2", u"A2a", u"B", u"B1", u"C"}));
    std::vector<int> levels, expanded;
    for (int i = 0; i < t.Count(); i++) {
        levels.push_back(t.Level(i));
        expanded.push_back(t.Expanded(i));
        EXPECT_EQ(t.Item(i)->id, i + 1);
        EXPECT_EQ(t.Child(t.Parent(i), t.Row(i)), i);
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 1, 2, 0, 1, 0}));
    EXPECT_EQ(expanded, (std::vector<int>{1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(t.ChildCount(-1), 3);
    EXPECT_EQ(t.ChildCount(0), 2);
    EXPECT_EQ(t.Child(-1, 2), 6);
    EXPECT_EQ(t.Child(-1, 3), -1);
}

TEST(TocTreeTest, RememberedStateFlipsTheOpenFlagAndIsCollectedBack) {
    auto root = Build(Sample());
    TocTree t;
    // A (open) listed: collapsed; B (closed) listed: expanded; a leaf (2)
    // listed stays a leaf; an unknown id is ignored.
    t.Reset(root.get(), {1, 5, 2, 99});
    EXPECT_FALSE(t.Expanded(0));
    EXPECT_TRUE(t.Expanded(4));
    EXPECT_FALSE(t.Expanded(1));
    EXPECT_EQ(t.CollectState(), (std::vector<int>{1, 5}));

    // Collapsing an entry open by default adds it; re-expanding removes it.
    t.Reset(root.get(), {});
    t.SetExpanded(2, false);
    EXPECT_EQ(t.CollectState(), (std::vector<int>{3}));
    t.SetExpanded(2, true);
    EXPECT_TRUE(t.CollectState().empty());
    t.SetExpanded(1, true);  // a leaf never counts as expanded
    EXPECT_FALSE(t.Expanded(1));
}

TEST(TocTreeTest, SubtreesAndTheWholeTreeExpandAndCollapse) {
    auto root = Build(Sample());
    TocTree t;
    t.Reset(root.get(), {});
    t.SetSubtreeExpanded(0, false);
    EXPECT_FALSE(t.Expanded(0));
    EXPECT_FALSE(t.Expanded(2));
    EXPECT_FALSE(t.Expanded(4));  // another subtree is left alone
    t.SetAllExpanded(true);
    EXPECT_EQ(t.CollectState(), (std::vector<int>{5}));
}

TEST(TocTreeTest, EntryForPageWalksTheVisibleEntries) {
    struct Case {
        const char* name;
        std::vector<int> state;
        int page;
        std::u16string selected;
    } cases[] = {
        {"exact page", {}, 3, u"A2"},
        {"between entries", {}, 7, u"B"},  // B1 (6) is hidden under collapsed B
        {"hidden child when open", {5}, 7, u"B1"},
        {"before the first entry", {}, 0, u"A"},
        {"after the last", {}, 100, u"C"},
        {"deep entry visible", {}, 4, u"A2a"},
        {"deep entry hidden", {3}, 4, u"A2"},
    };
    auto root = Build(Sample());
    TocTree t;
    for (const Case& c : cases) {
        t.Reset(root.get(), c.state);
        int node = t.NodeForPage(c.page);
        ASSERT_GE(node, 0) << c.name;
        EXPECT_EQ(t.Title(node), c.selected) << c.name;
    }
    TocTree empty;
    EXPECT_EQ(empty.NodeForPage(1), -1);
}

TEST(TocTreeTest, TwoEntriesOnTheCurrentPageSelectTheLaterOne) {
    auto root = Build({{u"one", 2}, {u"two", 2}, {u"three", 3}});
    TocTree t;
    t.Reset(root.get(), {});
    EXPECT_EQ(t.Title(t.NodeForPage(2)), u"two");
}

TEST(TocTreeTest, LongAndDeepOutlinesBuildWithoutRecursion) {
    // 100,000 siblings, and a chain 100,000 levels deep.
    std::unique_ptr<TocItem> flat;
    TocItem* last = nullptr;
    std::unique_ptr<TocItem> deep;
    TocItem* bottom = nullptr;
    for (int i = 1; i <= 100000; i++) {
        auto item = std::make_unique<TocItem>(u"entry", i);
        item->id = i;
        TocItem* raw = item.get();
        if (last) last->next = std::move(item);
        else flat = std::move(item);
        last = raw;
        auto level = std::make_unique<TocItem>(u"level", i);
        level->id = i;
        level->open = true;
        raw = level.get();
        if (bottom) bottom->child = std::move(level);
        else deep = std::move(level);
        bottom = raw;
    }
    TocTree t;
    t.Reset(flat.get(), {});
    EXPECT_EQ(t.ChildCount(-1), 100000);
    EXPECT_EQ(t.Row(t.Child(-1, 99999)), 99999);
    EXPECT_EQ(t.Title(t.NodeForPage(77777)), u"entry");
    EXPECT_EQ(t.Item(t.NodeForPage(77777))->pageNo, 77777);
    t.Reset(deep.get(), {});
    EXPECT_EQ(t.Count(), 100000);
    EXPECT_EQ(t.Item(t.NodeForPage(100000))->pageNo, 100000);
    EXPECT_EQ(t.CollectState().size(), 0u);
    // Freeing the deep chain must not recurse either (TocItem's destructor).
    deep.reset();
}
