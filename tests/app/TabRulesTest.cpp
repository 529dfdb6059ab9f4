// The tab bar's rules with plain values: tab sizes, when the bar shows, and
// which tab comes back when the current one closes.
#include <gtest/gtest.h>

#include "app/TabRules.h"

TEST(TabRulesTest, TabSizeFollowsTheSettingAndTheScreen) {
    struct Case {
        int setting;
        float dpi;
        int barWidth, count;
        int width, height;
    } cases[] = {
        {300, 96, 2000, 2, 300, 24},   // few tabs: each TabWidth wide
        {300, 192, 4000, 2, 600, 48},  // scaled with the screen
        {50, 96, 2000, 1, 100, 24},    // below 100 counts as 100
        {300, 96, 1003, 10, 100, 24},  // ten tabs share a narrow bar equally
        {300, 96, 0, 3, 0, 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabWidthInBar(c.setting, c.dpi, c.barWidth, c.count), c.width) << c.setting << " " << c.count;
        EXPECT_EQ(TabSizeFor(c.setting, c.dpi).dy, c.height);
    }
}

TEST(TabRulesTest, BarShowsForTwoTabsOrOneWithTabsOn) {
    EXPECT_FALSE(TabBarVisible(0, true, true));
    EXPECT_FALSE(TabBarVisible(1, false, false));
    EXPECT_TRUE(TabBarVisible(1, true, false));
    EXPECT_TRUE(TabBarVisible(1, false, true));
    EXPECT_TRUE(TabBarVisible(2, false, false));
}

TEST(TabRulesTest, ClosingGoesBackToTheTabUsedBefore) {
    TabHistory<int> h;
    // Visiting A (1), B (2), C (3) in that order, now on C.
    h.Left(1);
    h.Left(2);
    // C closes: B comes back and leaves the history.
    h.Remove(3);
    EXPECT_EQ(h.TakeMostRecent(0), 2);
    // Going back to A and on to B again moves A to the end.
    h.Left(2);
    h.Left(1);
    EXPECT_EQ(h.Order(), (std::vector<int>{2, 1}));
    // A closed background tab is forgotten.
    h.Remove(1);
    EXPECT_EQ(h.TakeMostRecent(0), 2);
    EXPECT_EQ(h.TakeMostRecent(0), 0);
}
