// The tab bar's decisions as plain values: tab sizes, when the bar shows,
// and the order in which tabs were last used (closing the current tab goes
// back to the one used before it).
//
// Threading: plain values; any thread.
#pragma once

#include <algorithm>
#include <vector>

struct TabSize {
    int dx = 0, dy = 0;
};

// The size of one tab: the TabWidth setting (at least 100) and a height of
// 24, both at 96 DPI and scaled to `dpi`.
TabSize TabSizeFor(int tabWidthSetting, float dpi);
// The width each of `count` tabs gets in a bar `barWidth` wide: the tab
// width, or less when the tabs would not fit.
int TabWidthInBar(int tabWidthSetting, float dpi, int barWidth, int count);
// One tab shows the bar only with UseTabs on (or tabs in the caption); two
// or more always do.
bool TabBarVisible(int count, bool useTabs, bool tabsInCaption);

// The tabs in the order they were left, the most recently left last. `T` is
// a tab handle (a pointer in the frame, an int in tests).
template <typename T>
class TabHistory {
  public:
    // `tab` is being left for another one.
    void Left(T tab) {
        Remove(tab);
        order_.push_back(tab);
    }
    void Remove(T tab) { order_.erase(std::remove(order_.begin(), order_.end(), tab), order_.end()); }
    // The tab used before the current one, taken out of the history; `none`
    // when there is no such tab.
    T TakeMostRecent(T none) {
        if (order_.empty()) return none;
        T tab = order_.back();
        order_.pop_back();
        return tab;
    }
    const std::vector<T>& Order() const { return order_; }

  private:
    std::vector<T> order_;
};
