/*
 * Turns tab settings into pixel sizes and bar visibility; at 144 DPI a TabWidth of 80 becomes a
 * 150 by 36 tab.
 */
#include "app/TabRules.h"

#include <cmath>

TabSize TabSizeFor(int tabWidthSetting, float dpi) {
    float scale = dpi > 0 ? dpi / 96.0f : 1.0f;
    int width = std::max(tabWidthSetting, 100);
    return TabSize{(int)std::lround(width * scale), (int)std::lround(24 * scale)};
}

int TabWidthInBar(int tabWidthSetting, float dpi, int barWidth, int count) {
    int width = TabSizeFor(tabWidthSetting, dpi).dx;
    if (count <= 0) return width;
    // (barWidth - 3) / count, capped at the tab width and floored at 0.
    return std::max(0, std::min(width, (barWidth - 3) / count));
}

bool TabBarVisible(int count, bool useTabs, bool tabsInCaption) {
    return count >= 2 || (count >= 1 && (useTabs || tabsInCaption));
}
