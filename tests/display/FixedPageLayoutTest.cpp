// Where pages land for every display mode, the fitted zooms, rotation and
// the scroll bar decisions. Margins 2/4/2/4 (top, right, bottom, left) and
// page spacing 4 x 4 are the defaults; zoom factor 1 maps one page unit to
// one pixel unless a case says otherwise.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelFixture.h"

namespace {

// A page number with the position PageInfo is expected to report as pos.
struct Placed {
    int page;
    IRect pos;
};

struct LayoutCase {
    const char* name;
    std::vector<DSize> sizes;
    DisplayMode mode;
    // The first page to show; in the paged modes it selects the row that is displayed.
    int startPage;
    // When true, the engine's preferred layout is set to Layout::RightToLeft, and the test asserts
    // that rightToLeft follows.
    bool rightToLeft;
    std::vector<Placed> expected;  // every shown page
};

// Five portrait pages of 100 x 200, which are 100 x 200 pixels at 100%.
const std::vector<DSize> kFive = SamePages(5, {100, 200});
// A 300 x 150 page between two portrait ones, for columns and rows of mixed size.
const std::vector<DSize> kLandscapeAmong = {{100, 200}, {300, 150}, {100, 200}};
constexpr int kW = 100, kH = 200;

// 600 x 1200 viewport at 100%: nothing needs a scroll bar, so every canvas is
// centred horizontally and vertically (plus one more top margin).
const LayoutCase kLayoutCases[] = {
    {"single", kFive, DisplayMode::SinglePage, 1, false, {{1, {250, 502, kW, kH}}}},
    {"single p4", kFive, DisplayMode::SinglePage, 4, false, {{4, {250, 502, kW, kH}}}},
    {"facing", kFive, DisplayMode::Facing, 1, false, {{1, {198, 502, kW, kH}}, {2, {302, 502, kW, kH}}}},
    {"facing p4 shows row 3-4", kFive, DisplayMode::Facing, 4, false,
     {{3, {198, 502, kW, kH}}, {4, {302, 502, kW, kH}}}},
    // The last row of an odd count keeps its page in the left column.
    {"facing last alone", kFive, DisplayMode::Facing, 5, false, {{5, {248, 502, kW, kH}}}},
    {"facing rtl", kFive, DisplayMode::Facing, 1, true, {{1, {302, 502, kW, kH}}, {2, {198, 502, kW, kH}}}},
    {"book cover centred", kFive, DisplayMode::BookView, 1, false, {{1, {250, 502, kW, kH}}}},
    {"book row 2-3", kFive, DisplayMode::BookView, 3, false,
     {{2, {198, 502, kW, kH}}, {3, {302, 502, kW, kH}}}},
    {"continuous", kFive, DisplayMode::Continuous, 1, false,
     {{1, {250, 94, kW, kH}},
      {2, {250, 298, kW, kH}},
      {3, {250, 502, kW, kH}},
      {4, {250, 706, kW, kH}},
      {5, {250, 910, kW, kH}}}},
    {"continuous rtl is not mirrored", kFive, DisplayMode::Continuous, 1, true,
     {{1, {250, 94, kW, kH}},
      {2, {250, 298, kW, kH}},
      {3, {250, 502, kW, kH}},
      {4, {250, 706, kW, kH}},
      {5, {250, 910, kW, kH}}}},
    {"continuous facing", kFive, DisplayMode::ContinuousFacing, 1, false,
     {{1, {198, 298, kW, kH}},
      {2, {302, 298, kW, kH}},
      {3, {198, 502, kW, kH}},
      {4, {302, 502, kW, kH}},
      {5, {198, 706, kW, kH}}}},
    {"continuous book", kFive, DisplayMode::ContinuousBookView, 1, false,
     {{1, {302, 298, kW, kH}},
      {2, {198, 502, kW, kH}},
      {3, {302, 502, kW, kH}},
      {4, {198, 706, kW, kH}},
      {5, {302, 706, kW, kH}}}},
    {"continuous book, even count", SamePages(4, {100, 200}), DisplayMode::ContinuousBookView, 1, false,
     {{1, {302, 298, kW, kH}}, {2, {198, 502, kW, kH}}, {3, {302, 502, kW, kH}}, {4, {198, 706, kW, kH}}}},
    {"continuous book rtl", kFive, DisplayMode::ContinuousBookView, 1, true,
     {{1, {198, 298, kW, kH}},
      {2, {302, 502, kW, kH}},
      {3, {198, 502, kW, kH}},
      {4, {302, 706, kW, kH}},
      {5, {198, 706, kW, kH}}}},
    // Columns are as wide as their widest page; pages meet at the gutter.
    {"facing landscape", kLandscapeAmong, DisplayMode::Facing, 1, false,
     {{1, {98, 502, 100, 200}}, {2, {202, 502, 300, 150}}}},
    {"single landscape", kLandscapeAmong, DisplayMode::SinglePage, 2, false, {{2, {150, 527, 300, 150}}}},
    {"book landscape row", kLandscapeAmong, DisplayMode::BookView, 3, false,
     {{2, {98, 502, 300, 150}}, {3, {402, 502, 100, 200}}}},
    {"continuous book landscape", kLandscapeAmong, DisplayMode::ContinuousBookView, 1, false,
     {{1, {402, 400, 100, 200}}, {2, {98, 604, 300, 150}}, {3, {402, 604, 100, 200}}}},
    {"book, even count: last page alone", SamePages(4, {100, 200}), DisplayMode::BookView, 4, false,
     {{4, {248, 502, kW, kH}}}},
    {"book, odd count: last row full", kFive, DisplayMode::BookView, 5, false,
     {{4, {198, 502, kW, kH}}, {5, {302, 502, kW, kH}}}},
    {"continuous landscape", kLandscapeAmong, DisplayMode::Continuous, 1, false,
     {{1, {250, 323, 100, 200}}, {2, {150, 527, 300, 150}}, {3, {250, 681, 100, 200}}}},
    {"continuous facing landscape", kLandscapeAmong, DisplayMode::ContinuousFacing, 1, false,
     {{1, {98, 400, 100, 200}}, {2, {202, 400, 300, 150}}, {3, {98, 604, 100, 200}}}},
    {"one page facing: left of two equal columns", SamePages(1, {100, 200}), DisplayMode::Facing, 1, false,
     {{1, {198, 502, kW, kH}}}},
    {"one page book: centred", SamePages(1, {100, 200}), DisplayMode::BookView, 1, false,
     {{1, {250, 502, kW, kH}}}},
};

}  // namespace

// Single page: (600 - 100) / 2 = 250 across and (1200 - 200) / 2 + 2 = 502 down. Facing: a 100 + 4
// + 100 row gives (600 - 204) / 2 = 198, then 198 + 104 = 302. Continuous: five pages and four
// gaps stack to 1016, so page 1 starts at (1200 - 1016) / 2 + 2 = 94 and each next page 204 lower.
TEST(FixedPageLayout, EveryModePlacesPages) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        ModelSetup s;
        s.sizes = c.sizes;
        s.mode = c.mode;
        s.startPage = c.startPage;
        s.preferredLayout = c.rightToLeft ? Layout::RightToLeft : 0;
        auto m = OpenModel(s);
        ASSERT_EQ((*m)->rightToLeft(), c.rightToLeft);
        ExpectInvariants(**m);
        // The pages fit inside the view, so the canvas keeps the viewport's size rather than
        // shrinking to the pages.
        EXPECT_EQ((*m)->canvasSize(), (ISize{600, 1200}));
        EXPECT_EQ((*m)->viewport(), IRect(0, 0, 600, 1200));
        int shown = 0;
        // Counting shown pages makes a mode that shows an extra page fail, even when every
        // expected page is placed right.
        for (int p = 1; p <= (*m)->PageCount(); p++) shown += (*m)->IsPageShown(p) ? 1 : 0;
        EXPECT_EQ(shown, (int)c.expected.size());
        // A lone last row in facing or book view lands at 248, which is (600 - 104) / 2. A
        // one-page document in facing view keeps the two-column 198 instead.
        for (const Placed& e : c.expected) {
            // A failed ASSERT returns from the whole test, so cases after it go unchecked.
            ASSERT_TRUE((*m)->IsPageShown(e.page)) << "page " << e.page;
            // Mixed widths: facing columns of 100 and 300 make a 404-pixel row, so (600 - 404) / 2
            // = 98 and the right column is at 98 + 100 + 4 = 202; the 150-tall page shares the row
            // top at 502. Continuous landscape stacks 200 + 4 + 150 + 4 + 200 = 558, giving (1200
            // - 558) / 2 + 2 = 323, then 527 and 681, with each page centred across on its own.
            EXPECT_EQ((*m)->PageInfo(e.page)->pos, e.pos) << "page " << e.page;
            // Every case fits the 600 x 1200 view, so each shown page is expected to be wholly
            // visible.
            EXPECT_FLOAT_EQ((*m)->VisibleRatio(e.page), 1.0f) << "page " << e.page;
        }
    }
}

TEST(FixedPageLayout, FittedZooms) {
    // 400 x 300 viewport: 392 x 296 inside the margins; 375 wide once the
    // vertical scroll bar (17) is needed.
    struct Case {
        const char* name;
        DisplayMode mode;
        float zoom;
        float expected;
        // The viewport width expected after layout: 400 without a vertical scroll bar, 383 with
        // one.
        int viewportDx;
    } cases[] = {
        {"single fit page", DisplayMode::SinglePage, kZoomFitPage, 296.0f / 200, 400},
        {"single fit width, then scroll bar", DisplayMode::SinglePage, kZoomFitWidth, 375.0f / 100, 383},
        {"facing fit page", DisplayMode::Facing, kZoomFitPage, 296.0f / 200, 400},
        {"facing fit width: two pages and a gap", DisplayMode::Facing, kZoomFitWidth, 375.0f / 204, 383},
        {"continuous fit page", DisplayMode::Continuous, kZoomFitPage, 296.0f / 200, 383},
        {"continuous fit width", DisplayMode::Continuous, kZoomFitWidth, 375.0f / 100, 383},
        {"continuous facing fit width", DisplayMode::ContinuousFacing, kZoomFitWidth, 375.0f / 204, 383},
        // Page 1's content is 80 x 160; pages 1 and 2 side by side unite
        // to 144 x 180 (page 2's 50 x 100 content starts 104 further right).
        {"single fit content", DisplayMode::SinglePage, kZoomFitContent, 296.0f / 160, 383},
        {"facing fit content", DisplayMode::Facing, kZoomFitContent, 296.0f / 180, 383},
        {"percentage", DisplayMode::Continuous, 50, 0.5f, 383},
    };
    // Single fit width: 392 / 100 = 3.92 would make the page 784 tall, more than 300, so the
    // vertical bar is added and the zoom becomes 375 / 100. Fit page stays at 296 / 200 = 1.48
    // because a 296-tall page fits. In continuous mode the other pages still overflow, hence 383.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSetup s;
        s.mode = c.mode;
        s.viewport = {400, 300};
        s.zoom = c.zoom;
        // Only pages 1 and 2 carry a content box smaller than the page; the fit-content cases
        // measure those two.
        s.contentBoxes = {{10, 20, 80, 160}, {0, 0, 50, 100}, {0, 0, 100, 200}, {0, 0, 100, 200}, {0, 0, 100, 200}};
        auto m = OpenModel(s);
        // zoomReal is the factor actually applied, while ZoomSetting keeps the requested kind,
        // such as kZoomFitWidth.
        EXPECT_NEAR((*m)->zoomReal(), c.expected, 1e-5);
        EXPECT_EQ((*m)->viewport().dx, c.viewportDx);
        EXPECT_EQ((*m)->ZoomSetting(), c.zoom);
        ExpectInvariants(**m);
    }
}

// Content of 80 x 160 at offset (10, 20) fits at 296 / 160 = 1.85, so its 160 units fill the whole
// 296-pixel inner height.
TEST(FixedPageLayout, FitContentScrollsToTheContent) {
    ModelSetup s;
    s.viewport = {400, 300};
    s.zoom = kZoomFitContent;
    s.contentBoxes = std::vector<DRect>(5, DRect(10, 20, 80, 160));
    auto m = OpenModel(s);
    float z = 296.0f / 160;
    // The page is scrolled so that its content starts at the top of the view.
    EXPECT_EQ((*m)->viewport().y, 37);  // 20 x 1.85, rounded
    IPoint origin = (*m)->PageToScreen(1, DPoint{10, 20});
    // The content's top reaches screen y of about 2, the top margin, because the view has scrolled
    // past the 37 pixels above it.
    EXPECT_NEAR(origin.y, 2, 1);
    // Across, the content starts 10 x 1.85 = 18.5 pixels into the page on screen.
    EXPECT_NEAR(origin.x - (*m)->PageInfo(1)->pageOnScreen.x, 10 * z, 1.5);
}

// A 96 DPI screen turns 100% into the factor 96 / 72 = 4/3, so a 100-unit page is 133 pixels wide.
TEST(FixedPageLayout, ScreenDpiScalesPercentages) {
    ModelSetup s;
    s.screenDpi = 96;  // 96 / 72
    s.zoom = 100;
    auto m = OpenModel(s);
    EXPECT_FLOAT_EQ((*m)->dpiFactor(), 96.0f / 72);
    EXPECT_NEAR((*m)->zoomReal(), 4.0 / 3, 1e-6);
    EXPECT_NEAR((*m)->ZoomSetting(true), 100, 1e-4);
    EXPECT_EQ((*m)->PageInfo(1)->pos.dx, 133);
    (*m)->SetZoom(kZoomFitPage);
    // Fitting works in pixels; the absolute percentage accounts for the DPI.
    EXPECT_NEAR((*m)->zoomReal(), 592.0f / 100, 1e-5);
    // In the default 600 x 1200 view, (600 - 8) / 100 = 5.92 limits the fit before (1200 - 4) /
    // 200 = 5.98 does, and 5.92 / (4/3) x 100 = 444 percent.
    EXPECT_NEAR((*m)->ZoomSetting(true), 444, 1e-3);
}

// At 400% the page needs 408 x 804 including margins. Since 804 > 300 a vertical bar is added,
// leaving 383; since 408 > 383 the horizontal bar follows, leaving 283.
TEST(FixedPageLayout, ScrollBarsShrinkTheViewport) {
    ModelSetup s;
    s.viewport = {400, 300};
    s.zoom = 400;  // the page is 400 x 800 pixels
    auto m = OpenModel(s);
    EXPECT_EQ((*m)->viewport().dx, 383);
    EXPECT_EQ((*m)->viewport().dy, 283);
    EXPECT_EQ((*m)->canvasSize(), (ISize{408, 804}));
    ExpectInvariants(**m);

    s.zoom = 100;  // fits: no scroll bars, full size
    auto small = OpenModel(s);
    EXPECT_EQ((*small)->viewport(), IRect(0, 0, 400, 300));
}

// RotateBy adds to the current rotation: 90, 180, 90, then -90 wraps to 270. Turning by 45 leaves
// 270 as it is, 360 and 0 keep it, and 270 + 450 = 720 wraps to 0.
TEST(FixedPageLayout, RotationTurnsPagesAndKeepsThePage) {
    ModelSetup s;
    s.mode = DisplayMode::Continuous;
    s.sizes = kLandscapeAmong;
    s.viewport = {600, 300};
    auto m = OpenModel(s);
    (*m)->ShowPage(2, false);
    ASSERT_EQ((*m)->CurrentPage(), 2);
    struct Case {
        int by, rotation;
    } cases[] = {{90, 90}, {90, 180}, {-90, 90}, {-180, 270}, {45, 270}, {360, 270}, {0, 270}, {450, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        (*m)->RotateBy(c.by);
        EXPECT_EQ((*m)->rotation(), c.rotation);
        // At 90 or 270 each page's two extents swap, so the 300 x 150 page is laid out as 150 x
        // 300.
        bool sideways = c.rotation % 180 != 0;
        for (int p = 1; p <= 3; p++) {
            const IRect& pos = (*m)->PageInfo(p)->pos;
            DSize size = kLandscapeAmong[p - 1];
            EXPECT_EQ(pos.dx, sideways ? size.dy : size.dx);
            EXPECT_EQ(pos.dy, sideways ? size.dx : size.dy);
        }
        EXPECT_EQ((*m)->CurrentPage(), 2);
        ExpectInvariants(**m);
    }
}

TEST(FixedPageLayout, RotatedFacingRow) {
    ModelSetup s;
    s.mode = DisplayMode::Facing;
    // Turned 90 degrees, the default pages are 200 x 100. The row starts at (600 - 404) / 2 = 98,
    // the second page is at 98 + 204 = 302, and both are (1200 - 100) / 2 + 2 = 552 down.
    auto m = OpenModel(s);
    (*m)->RotateBy(90);
    // Two 200 x 100 pages: canvas row 4 + 200 + 4 + 200 + 4 = 412 wide.
    EXPECT_EQ((*m)->PageInfo(1)->pos, IRect(98, 552, 200, 100));
    EXPECT_EQ((*m)->PageInfo(2)->pos, IRect(302, 552, 200, 100));
}

// Pages with a zero, negative or NaN extent all get DefaultPageSize at 72 DPI, while page 1 keeps
// its own size.
TEST(FixedPageLayout, ZeroSizedPagesGetADefaultPaper) {
    ModelSetup s;
    s.sizes = {{100, 200}, {0, 0}, {50, 0}, {std::nan(""), 100}, {-10, 100}};
    s.mode = DisplayMode::Continuous;
    auto m = OpenModel(s);
    DSize paper = DefaultPageSize(72);
    for (int p : {2, 3, 4, 5}) {
        EXPECT_EQ((*m)->PageInfo(p)->page, DRect(0, 0, paper.dx, paper.dy)) << p;
    }
    // Either A4 (595.28 x 841.89 points) or Letter (612 x 792 points) passes as the default paper.
    bool a4 = std::abs(paper.dx - 595.27559) < 1e-3 && std::abs(paper.dy - 841.88976) < 1e-3;
    bool letter = paper.dx == 612 && paper.dy == 792;
    EXPECT_TRUE(a4 || letter);
    ExpectInvariants(**m);
}

// Under DisplayMode::Automatic the engine's PreferredLayout flags choose the mode. NonContinuous
// picks a paged variant, Facing or BookView a two-column one, and RightToLeft sets rightToLeft.
TEST(FixedPageLayout, AutomaticModeFollowsTheEngine) {
    struct Case {
        int layout;
        DisplayMode mode;
        bool rtl;
    } cases[] = {
        {0, DisplayMode::Continuous, false},
        {Layout::Facing, DisplayMode::ContinuousFacing, false},
        {Layout::BookView | Layout::RightToLeft, DisplayMode::ContinuousBookView, true},
        {Layout::NonContinuous, DisplayMode::SinglePage, false},
        {Layout::NonContinuous | Layout::Facing | Layout::RightToLeft, DisplayMode::Facing, true},
        {Layout::NonContinuous | Layout::BookView, DisplayMode::BookView, false},
        {0x07, DisplayMode::Automatic, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ModelSetup s;
        s.mode = DisplayMode::Automatic;
        s.preferredLayout = c.layout;
        auto m = OpenModel(s);
        EXPECT_EQ((*m)->CurrentDisplayMode(), c.mode);
        EXPECT_EQ((*m)->rightToLeft(), c.rtl);
        ExpectInvariants(**m);
    }
}

// Image collections drop the window margin to zero but keep the 4 x 4 page spacing.
TEST(FixedPageLayout, ImageCollectionsUseComicMargins) {
    ModelSetup s;
    s.imageCollection = true;
    auto m = OpenModel(s);
    EXPECT_EQ((*m)->margin(), (WindowMargin{0, 0, 0, 0}));
    EXPECT_EQ((*m)->pageSpacing(), (PageSpacing{4, 4}));
    // Small pictures are drawn directly; big ones go through the tile cache.
    EXPECT_FALSE((*m)->UsesRenderCache(1));
    (*m)->SetZoom(1600);  // 1600 x 3200 pixels on screen
    // At 1600% the 100 x 200 page is 1600 x 3200 pixels and is expected to go through the render
    // cache. An ordinary document uses the cache even at 100%.
    EXPECT_TRUE((*m)->UsesRenderCache(1));

    ModelSetup doc;
    auto d = OpenModel(doc);
    EXPECT_EQ((*d)->margin(), (WindowMargin{2, 4, 2, 4}));
    EXPECT_TRUE((*d)->UsesRenderCache(1));
}

// An empty document reports page -1 and refuses every navigation; the remaining calls only have to
// return.
TEST(FixedPageLayout, DegenerateDocumentsAndViewports) {
    ModelSetup empty;
    empty.sizes = {};
    auto e = OpenModel(empty);
    EXPECT_EQ((*e)->PageCount(), 0);
    EXPECT_EQ((*e)->CurrentPage(), -1);
    EXPECT_FALSE((*e)->NextPage());
    EXPECT_FALSE((*e)->LastPage());
    EXPECT_FALSE((*e)->FirstPage());
    EXPECT_FALSE((*e)->PreviousPage());
    (*e)->ScrollYBy(100, true);
    (*e)->RotateBy(90);
    (*e)->ChangeDisplayMode(DisplayMode::Facing);
    (*e)->ResizeViewport(10, 10);
    EXPECT_EQ((*e)->PageAtPoint({1, 1}), -1);
    ControllerState st;
    (*e)->SaveStateTo(st);

    // Absurd page sizes from a damaged document do not overflow the layout.
    ModelSetup huge;
    huge.sizes = {{1e12, 1e12}, {1e-9, 1e9}, {100, 200}};
    huge.mode = DisplayMode::ContinuousFacing;
    // Each zoom reopens the model, so every pass starts from a fresh layout of the same extreme
    // sizes.
    for (float zoom : {kZoomFitWidth, 6400.0f, kZoomFitPage}) {
        huge.zoom = zoom;
        auto h = OpenModel(huge);
        for (int p = 1; p <= 3; p++) {
            EXPECT_GE((*h)->PageInfo(p)->pos.dx, 0);
            EXPECT_GE((*h)->PageInfo(p)->pos.dy, 0);
        }
        (*h)->NextPage();
        ExpectInvariants(**h);
    }

    // A viewport smaller than the margins leaves nothing to fit into.
    for (ISize v : {ISize{0, 0}, ISize{5, 3}, ISize{-20, -20}}) {
        ModelSetup s;
        s.viewport = v;
        s.zoom = kZoomFitPage;
        s.mode = DisplayMode::ContinuousFacing;
        auto m = OpenModel(s);
        // With no room inside the margins the fitted zoom is 0. No point hits a page, yet
        // NearestPage still answers page 1.
        EXPECT_EQ((*m)->zoomReal(), 0);
        EXPECT_EQ((*m)->PageAtPoint({0, 0}), -1);
        EXPECT_EQ((*m)->NearestPage({0, 0}), 1);
        (*m)->NextPage();
        (*m)->ScrollYBy(50, true);
        ExpectInvariants(**m);
    }
}

// Pages render at the zoom they are shown at: with "fit content" a page with
// a speck of content is capped and held steady, and ZoomForPage must agree,
// or its tiles render at a zoom no layout uses (and never become exact).
TEST(FixedPageLayout, ZoomForPageIsTheZoomPagesAreShownAt) {
    for (DisplayMode mode : {DisplayMode::SinglePage, DisplayMode::Facing, DisplayMode::BookView}) {
        SCOPED_TRACE(DisplayModeName(mode));
        ModelSetup s;
        s.mode = mode;
        s.viewport = {1600, 1200};
        s.zoom = kZoomFitContent;
        // In a 1600 x 1200 view a 2 x 2 content box would fit at hundreds of times its size; the
        // check below holds zoomReal at or under kMaxFitContentZoom.
        s.contentBoxes = std::vector<DRect>(5, DRect(40, 40, 2, 2));
        auto m = OpenModel(s);
        EXPECT_LE((*m)->zoomReal(), kMaxFitContentZoom);
        for (int p = 1; p <= 5; p++) {
            const PageLayoutInfo* info = (*m)->PageInfo(p);
            if (!info->shown) continue;
            // Unshown pages are skipped. Each shown page must report exactly the zoom the layout
            // used, and its height must be 200 times that zoom, rounded.
            EXPECT_FLOAT_EQ((*m)->ZoomForPage(p), (*m)->zoomReal()) << "page " << p;
            // The rendered height equals the height on screen.
            EXPECT_EQ((*m)->PageInfo(p)->pos.dy, (int)std::lround(200 * (*m)->ZoomForPage(p))) << "page " << p;
        }
    }
}
