// The settings the fixed-page layout reads, as one plain record. The
// settings module fills it from the user's settings; the defaults here are
// those of a fresh settings file.
#pragma once

#include <vector>

#include "display/DisplayMode.h"

struct WindowMargin {
    int top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const WindowMargin&) const = default;
};

struct PageSpacing {
    int dx = 0, dy = 0;
    bool operator==(const PageSpacing&) const = default;
};

struct LayoutSettings {
    // FixedPageUI: documents in general.
    WindowMargin windowMargin{2, 4, 2, 4};
    PageSpacing pageSpacing{4, 4};
    // ComicBookUI: documents whose engine is an image collection.
    WindowMargin comicWindowMargin{0, 0, 0, 0};
    PageSpacing comicPageSpacing{4, 4};

    // Ascending percentages, 8.33..6400 (ZoomLevels).
    std::vector<float> zoomLevels{8.33f, 12.5f, 18,   25,   33.33f, 50,   66.67f, 75,
                                  100,   125,   150,  200,  300,    400,  600,    800,
                                  1000,  1200,  1600, 2000, 2400,   3200, 4800,   6400};
    // Above 0: zooming in multiplies by 1 + zoomIncrement/100 and zooming
    // out divides by it, instead of stepping through zoomLevels.
    float zoomIncrement = 0;

    DisplayMode defaultDisplayMode = DisplayMode::Automatic;
    float defaultZoom = kZoomFitPage;
    bool rememberStatePerDocument = true;

    // Extent of the canvas scroll bars in pixels, as the toolkit reports it.
    int vScrollbarWidth = 17;
    int hScrollbarHeight = 17;
};
