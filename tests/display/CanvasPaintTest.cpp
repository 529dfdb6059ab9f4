/*
 * Checks the canvas painting helpers against small fixture models opened by OpenModel: a
 * three-stop gradient built from a colour list, the colour at a fraction along it, and the bands
 * covering the visible part of the whole document. Further cases check the debug outlines of the
 * elements in view, where the out-of-date cue is placed, and the forward-search mark with its side
 * bar and fading alpha. Colours are packed by Rgb, and expected rectangles come from the model's
 * own PageToScreen so that the tests follow its layout.
 */
#include <gtest/gtest.h>

#include "ModelFixture.h"
#include "display/CanvasPaint.h"

namespace {
// Packs red into the low byte, green into the next and blue into the third, so Rgb(10, 20, 30) is
// 10 | 20 << 8 | 30 << 16.
constexpr uint32_t Rgb(int r, int g, int b) {
    return (uint32_t)r | ((uint32_t)g << 8) | ((uint32_t)b << 16);
}
}  // namespace

TEST(CanvasPaintTest, GradientStopsFromTheColourList) {
    GradientStops s;
    // An empty list gives no gradient, and one colour fills all three stops.
    EXPECT_FALSE(GradientFromColors({}, &s));
    ASSERT_TRUE(GradientFromColors({Rgb(10, 20, 30)}, &s));
    EXPECT_EQ(s.top, s.middle);
    EXPECT_EQ(s.middle, s.bottom);
    // Two colours: the middle is their per-channel average, rounded down.
    ASSERT_TRUE(GradientFromColors({Rgb(0, 255, 10), Rgb(255, 0, 11)}, &s));
    // Each channel is halved on its own: (0 + 255) / 2 = 127, and for blue (10 + 11) / 2 = 10.
    EXPECT_EQ(s.middle, Rgb(127, 127, 10));
    ASSERT_TRUE(GradientFromColors({Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)}, &s));
    // With four colours the bottom stop is expected to be the third colour, not the last.
    EXPECT_EQ(s.bottom, Rgb(3, 3, 3));
}

TEST(CanvasPaintTest, ColourAlongTheGradient) {
    GradientStops s{Rgb(0, 0, 0), Rgb(100, 200, 0), Rgb(200, 200, 200)};
    EXPECT_EQ(GradientColorAt(s, 0), s.top);
    // The colour runs linearly from top to middle over 0 to 0.5, so 0.25 is halfway: (0 + 100) / 2
    // = 50 and (0 + 200) / 2 = 100.
    EXPECT_EQ(GradientColorAt(s, 0.25), Rgb(50, 100, 0));
    EXPECT_EQ(GradientColorAt(s, 0.5), s.middle);
    // From 0.5 to 1 it runs from middle to bottom, so 0.75 gives (100 + 200) / 2 = 150 and (0 +
    // 200) / 2 = 100 for blue.
    EXPECT_EQ(GradientColorAt(s, 0.75), Rgb(150, 200, 100));
    EXPECT_EQ(GradientColorAt(s, 1), s.bottom);
}

TEST(CanvasPaintTest, TheGradientSpansTheWholeDocument) {
    GradientStops s{Rgb(0, 0, 0), Rgb(128, 128, 128), Rgb(255, 255, 255)};
    ModelSetup setup;
    setup.sizes = SamePages(4, {100, 200});
    setup.mode = DisplayMode::Continuous;
    setup.viewport = {300, 200};
    auto m = OpenModel(setup);
    // At the top of a long document the view shows the top of the gradient.
    std::vector<GradientBand> top = BackgroundGradient(s, **m);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].from, s.top);
    // One band covers the full viewport height, because the middle of the document lies below the
    // view.
    EXPECT_EQ(top[0].y1, (*m)->viewport().dy);
    // A view across the middle is split so the middle colour is exact.
    int mid = (*m)->canvasSize().dy / 2;
    (*m)->ScrollYBy(mid - 50 - (*m)->viewport().y, false);
    std::vector<GradientBand> across = BackgroundGradient(s, **m);
    ASSERT_EQ(across.size(), 2u);
    EXPECT_EQ(across[0].to, s.middle);
    EXPECT_EQ(across[1].from, s.middle);
    // The view is scrolled so that the document's midpoint sits 50 pixels below its top, so the
    // split falls there, give or take rounding.
    EXPECT_NEAR(across[0].y1, 50, 1);

    // One page at a time: page 3 of 4 shows the third quarter.
    setup.mode = DisplayMode::SinglePage;
    setup.zoom = kZoomFitPage;
    auto single = OpenModel(setup);
    (*single)->ShowPage(3, false);
    std::vector<GradientBand> third = BackgroundGradient(s, **single);
    ASSERT_EQ(third.size(), 1u);
    // Page 3 of 4 covers the fractions 2/4 to 3/4 of the document, so its band runs from the
    // colour at 0.5 to the colour at 0.75.
    EXPECT_EQ(third[0].from, GradientColorAt(s, 0.5));
    EXPECT_EQ(third[0].to, GradientColorAt(s, 0.75));
}

// Debug outlines: links and comments of the pages in view (not images, not
// pages scrolled away), and content boxes only at "fit content".
TEST(CanvasPaintTest, DebugOutlinesOfLinksCommentsAndContentBoxes) {
    ModelSetup setup;
    setup.sizes = SamePages(3, {100, 200});
    setup.mode = DisplayMode::Continuous;
    setup.viewport = {300, 250};
    setup.contentBoxes = {DRect(10, 10, 80, 180), DRect(10, 10, 80, 180), DRect(10, 10, 80, 180)};
    auto m = OpenModel(setup);
    m->engine->elements = {{1, DRect(10, 20, 30, 40), PageElementType::Link},
                           {1, DRect(50, 60, 10, 10), PageElementType::Comment},
                           {1, DRect(0, 0, 100, 100), PageElementType::Image},
                           {3, DRect(10, 20, 30, 40), PageElementType::Link}};
    // Only the link and the comment on page 1 are expected: the image is left out, and page 3 lies
    // below the 250-pixel view.
    std::vector<DebugOutline> outlines = DebugOutlines(**m);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].rect, (*m)->PageToScreen(1, DRect(10, 20, 30, 40)));
    EXPECT_EQ(outlines[0].rgb, 0x00FFFFu);
    EXPECT_EQ(outlines[1].rect, (*m)->PageToScreen(1, DRect(50, 60, 10, 10)));

    (*m)->SetZoom(kZoomFitContent);
    size_t boxes = 0;
    for (const DebugOutline& o : DebugOutlines(**m)) {
        boxes += o.rgb == 0xFF00FFu;
    }
    // At least one outline is expected in the content-box colour, without fixing how many.
    EXPECT_GE(boxes, 1u);
}

TEST(CanvasPaintTest, OutOfDateCueSitsInTheTopRightCorner) {
    struct Case {
        IRect page;
        int dpi;
        IRect expect;
    };
    // At 96 dpi the cue is 16 pixels with an 8-pixel inset, so x = 200 - 16 - 8 = 176; at 192 dpi
    // both double, so y = 20 + 16 = 36.
    const Case cases[] = {
        {{0, 0, 200, 300}, 96, {176, 8, 16, 16}},
        {{10, 20, 200, 300}, 192, {10 + 200 - 32 - 16, 36, 32, 32}},
        // A page narrower than twice the cue: less inset.
        {{0, 0, 20, 20}, 96, {2, 2, 16, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutOfDateCueRect(c.page, c.dpi), c.expect);
    }
}

TEST(CanvasPaintTest, ForwardSearchMarkAndItsBar) {
    // Two screen pixels per page unit.
    ModelSetup setup;
    setup.zoom = 200;
    auto t = OpenModel(setup);
    FixedPageModel* m = t->model.get();
    ASSERT_FLOAT_EQ(m->zoomReal(), 2.0f);
    const IRect pageOnScreen = m->PageInfo(1)->pageOnScreen;
    std::vector<IRect> rects{{10, 20, 30, 5}};
    IRect onScreen = m->PageToScreen(1, DRect{10, 20, 30, 5});
    // With offset 0 only the marked rectangles are returned, moved to screen coordinates.
    EXPECT_EQ(ForwardSearchMarkRects(*m, 1, rects, 0, 0), std::vector<IRect>{onScreen});
    struct Case {
        int offset, width, left, dx;
    } cases[] = {
        {10, 0, 20, 30},   // the default width: 15 units
        {10, 15, 20, 30},
        {10, -3, 20, 30},
        {3, 4, 6, 8},
    };
    // With a non-zero offset a single bar is returned at the page's left edge plus offset times
    // zoom, and a width of 0 or less falls back to 15 units, so 10 and 15 give 20 and 30 pixels.
    for (const Case& c : cases) {
        std::vector<IRect> bar = ForwardSearchMarkRects(*m, 1, rects, c.offset, c.width);
        ASSERT_EQ(bar.size(), 1u);
        // The page's left edge is clamped to 0, and the bar reaches 4 pixels above and below the
        // mark.
        EXPECT_EQ(bar[0], IRect(std::max(pageOnScreen.x, 0) + c.left, onScreen.y - 4, c.dx, onScreen.dy + 8))
            << c.offset << " " << c.width;
    }
    // Nothing for a page out of sight.
    EXPECT_TRUE(ForwardSearchMarkRects(*m, 5, rects, 0, 0).empty());
    EXPECT_TRUE(ForwardSearchMarkRects(*m, 9, rects, 0, 0).empty());
    std::vector<int> alphas;
    for (int step = 0; step <= 4; step++) alphas.push_back(ForwardSearchMarkAlpha(step));
    // The alpha starts at 95 and drops by 19 for each step.
    EXPECT_EQ(alphas, (std::vector<int>{95, 76, 57, 38, 19}));
}
