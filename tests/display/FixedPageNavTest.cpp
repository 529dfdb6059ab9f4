// Navigation per mode, scrolling, history, zoom steps, presentation and the
// saved state. Pages are 100 x 200 units, one unit per pixel at 100%, with
// margins 2/4/2/4 and spacing 4 x 4: a page row is 204 pixels apart.
#include <gtest/gtest.h>

#include <functional>

#include "ModelFixture.h"

namespace {

// Defaults: a 600 x 300 view at 100%, so one 100 x 200 page fits across and about one and a half
// rows show.
ModelSetup PagesSetup(DisplayMode mode, int pages, ISize viewport = {600, 300}, float zoom = 100) {
    ModelSetup s;
    s.mode = mode;
    s.sizes = SamePages(pages, {100, 200});
    s.viewport = viewport;
    s.zoom = zoom;
    return s;
}

// Steps until the model refuses. The current page is recorded before the first step and after each
// success, and the loop stops at 21 entries in case the model never refuses.
std::vector<int> Walk(FixedPageModel& m, bool forward) {
    std::vector<int> seen{m.CurrentPage()};
    while (forward ? m.NextPage() : m.PreviousPage()) {
        seen.push_back(m.CurrentPage());
        ExpectInvariants(m);
        if (seen.size() > 20) break;
    }
    return seen;
}

}  // namespace

// With 7 pages, facing rows are 1-2, 3-4, 5-6 and 7, so the steps land on 1, 3, 5, 7. Book view
// puts page 1 alone, then 2-3, 4-5 and 6-7, giving 1, 2, 4, 6. Each continuous variant steps like
// its paged form.
TEST(FixedPageNav, NextAndPreviousPerMode) {
    struct Case {
        DisplayMode mode;
        std::vector<int> forward, backward;
    } cases[] = {
        {DisplayMode::SinglePage, {1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}},
        {DisplayMode::Facing, {1, 3, 5, 7}, {7, 5, 3, 1}},
        {DisplayMode::BookView, {1, 2, 4, 6}, {6, 4, 2, 1}},
        {DisplayMode::Continuous, {1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}},
        {DisplayMode::ContinuousFacing, {1, 3, 5, 7}, {7, 5, 3, 1}},
        {DisplayMode::ContinuousBookView, {1, 2, 4, 6}, {6, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DisplayModeName(c.mode));
        auto m = OpenModel(PagesSetup(c.mode, 7));
        EXPECT_EQ(Walk(**m, true), c.forward);
        EXPECT_FALSE((*m)->LastPage());  // already there
        EXPECT_EQ(Walk(**m, false), c.backward);
        EXPECT_FALSE((*m)->FirstPage());
        EXPECT_TRUE((*m)->LastPage());
        // LastPage from page 1 lands on the first page of the last row, which is the first entry
        // of the backward walk.
        EXPECT_EQ((*m)->CurrentPage(), c.backward.front());
        EXPECT_TRUE((*m)->FirstPage());
        EXPECT_EQ((*m)->CurrentPage(), 1);
        ExpectInvariants(**m);
    }
}

// ShowPage snaps to the first page of the target's row: facing page 4 goes to row 3-4 and book
// page 3 to row 2-3. Pages 0 and 8 of a 7-page document leave the model on page 1.
TEST(FixedPageNav, GoToPageLandsOnItsRow) {
    struct Case {
        DisplayMode mode;
        int pages, target, expected;
    } cases[] = {
        {DisplayMode::SinglePage, 7, 4, 4}, {DisplayMode::Facing, 7, 4, 3},   {DisplayMode::Facing, 7, 7, 7},
        {DisplayMode::BookView, 7, 1, 1},   {DisplayMode::BookView, 7, 3, 2}, {DisplayMode::BookView, 7, 4, 4},
        {DisplayMode::BookView, 6, 6, 6},   {DisplayMode::Facing, 7, 0, 1},   {DisplayMode::Facing, 7, 8, 1},
        {DisplayMode::ContinuousFacing, 7, 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DisplayModeName(c.mode)) + " to " + std::to_string(c.target));
        auto m = OpenModel(PagesSetup(c.mode, c.pages));
        (*m)->ShowPage(c.target, false);
        EXPECT_EQ((*m)->CurrentPage(), c.expected);
        // startPage describes the shown row only in the paged modes, so the continuous case skips
        // it.
        if (!IsContinuous(c.mode)) {
            EXPECT_EQ((*m)->startPage(), c.expected);
        }
        ExpectInvariants(**m);
    }
}

// Six pages in book view: page 1 alone, then rows 2-3 and 4-5, and the even count leaves page 6
// alone in the last row.
TEST(FixedPageNav, BookViewEdges) {
    auto m = OpenModel(PagesSetup(DisplayMode::BookView, 6));
    EXPECT_TRUE((*m)->IsPageShown(1));
    EXPECT_FALSE((*m)->IsPageShown(2));
    ASSERT_TRUE((*m)->NextPage());
    EXPECT_TRUE((*m)->IsPageShown(2));
    EXPECT_TRUE((*m)->IsPageShown(3));
    ASSERT_TRUE((*m)->LastPage());
    EXPECT_EQ((*m)->startPage(), 6);
    EXPECT_TRUE((*m)->IsPageShown(6));
    EXPECT_FALSE((*m)->IsPageShown(5));
}

TEST(FixedPageNav, ScrollingByAScreenTurnsRows) {
    // At 200% a page is 400 pixels tall in a 300-pixel view: 104 pixels of
    // scrolling per page.
    auto m = OpenModel(PagesSetup(DisplayMode::SinglePage, 5, {600, 300}, 200));
    struct Step {
        int page, y;
    };
    // A single-page canvas at 200% is 2 + 400 + 2 = 404 tall, so 104 is the deepest scroll. The
    // first screen down reaches the row's bottom, the next one turns to the next page's top, and
    // at page 5 further steps stay at 104.
    std::vector<Step> expected = {{1, 104}, {2, 0}, {2, 104}, {3, 0}, {3, 104}, {4, 0},
                                  {4, 104}, {5, 0}, {5, 104}, {5, 104}};
    for (const Step& e : expected) {
        (*m)->ScrollYBy((*m)->viewport().dy, true);
        EXPECT_EQ((*m)->CurrentPage(), e.page);
        EXPECT_EQ((*m)->viewport().y, e.y);
        ExpectInvariants(**m);
    }
    (*m)->ScrollYBy(-300, true);
    // Scrolling 300 up from 104 stops at the top of page 5's row instead of turning the page.
    EXPECT_EQ((*m)->viewport().y, 0);
    // Up from the top of a row: the previous page, near its bottom.
    (*m)->ScrollYBy(-300, true);
    EXPECT_EQ((*m)->CurrentPage(), 4);
    // The previous page comes in scrolled to y 100, short of the deepest 104.
    EXPECT_EQ((*m)->viewport().y, 100);
    ExpectInvariants(**m);

    // Without changePage the row stays.
    (*m)->ScrollYBy(-300, false);
    (*m)->ScrollYBy(-300, false);
    // With changePage false, y goes from 100 to 0 and then stays at 0, and page 4 stays current.
    EXPECT_EQ((*m)->CurrentPage(), 4);
    EXPECT_EQ((*m)->viewport().y, 0);
}

// Page k's top sits at 2 + 204 (k - 1). At y 300, page 2 shows 106 pixels and page 3 shows 190, so
// page 3 is current. At y 600, page 4 wins 186 to 10. Then 720 is the deepest scroll and shows
// page 5 whole.
TEST(FixedPageNav, ContinuousScrollingFollowsTheMostVisiblePage) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 5));
    // 5 rows of 204 make a 1020-pixel canvas; the view is 300 tall.
    struct Step {
        int y, page;
    } steps[] = {{300, 3}, {600, 4}, {720, 5}, {720, 5}};
    for (const Step& s : steps) {
        (*m)->ScrollYBy(300, true);
        EXPECT_EQ((*m)->viewport().y, s.y);
        EXPECT_EQ((*m)->CurrentPage(), s.page);
        // The host has been told the same page the model reports as current.
        EXPECT_EQ((*m).host.pageChanges.back(), s.page);
        ExpectInvariants(**m);
    }
    (*m)->ScrollYBy(-10000, true);
    EXPECT_EQ((*m)->viewport().y, 0);
    EXPECT_EQ((*m)->CurrentPage(), 1);

    // A row partly scrolled into view is aligned before moving on.
    (*m)->ScrollYBy(100, false);  // page 1 half gone, page 2 not fully shown
    // In the rows 100..400, page 1 shows 102 pixels and page 2 shows 194, so page 2 is already
    // current.
    EXPECT_EQ((*m)->CurrentPage(), 2);
    ASSERT_TRUE((*m)->NextPage());
    // At 204, page 2's top at canvas y 206 sits just under the 2-pixel margin. NextPage spends its
    // step on this alignment, and the page does not change.
    EXPECT_EQ((*m)->viewport().y, 204);  // page 2 at the top
    EXPECT_EQ((*m)->CurrentPage(), 2);
}

// At 400% in a 300 x 300 view the canvas is 408 wide, so maxX is 408 - 283 = 125. ScrollXBy keeps
// x within 0..maxX.
TEST(FixedPageNav, HorizontalScrolling) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 3, {300, 300}, 400));
    // Pages 400 wide: canvas 408, view 283 (vertical scroll bar).
    ASSERT_EQ((*m)->canvasSize().dx, 408);
    int maxX = 408 - (*m)->viewport().dx;
    (*m)->ScrollXBy(50);
    EXPECT_EQ((*m)->viewport().x, 50);
    (*m)->ScrollXBy(1000);
    EXPECT_EQ((*m)->viewport().x, maxX);
    (*m)->ScrollXBy(-1000);
    EXPECT_EQ((*m)->viewport().x, 0);
    ExpectInvariants(**m);
    (*m)->ScrollXTo(-7);  // stored as given
    EXPECT_EQ((*m)->viewport().x, -7);
}

// Two RecordHistoryPoint calls at one place store a single entry. After the jumps to pages 2..52,
// the 50 kept entries are pages 2..51, and the index ends at 50, one past the last entry.
TEST(FixedPageNav, HistoryKeepsFiftyEntries) {
    auto m = OpenModel(PagesSetup(DisplayMode::SinglePage, 60));
    (*m)->RecordHistoryPoint();
    (*m)->RecordHistoryPoint();
    EXPECT_EQ((*m)->History().size(), 1u);  // the same place once
    for (int p = 2; p <= 52; p++) {
        (*m)->ShowPage(p, true);  // records the page being left
    }
    ASSERT_EQ((*m)->History().size(), 50u);
    EXPECT_EQ((*m)->HistoryIndex(), 50);
    EXPECT_EQ((*m)->History().front().page, 2);  // pages 1 and... the oldest dropped
    EXPECT_EQ((*m)->History().back().page, 51);
    // From index 50, a step of -50 reaches entry 0, -51 would go before it, and +1 has nowhere to
    // go.
    EXPECT_TRUE((*m)->CanMoveInHistory(-50));
    EXPECT_FALSE((*m)->CanMoveInHistory(-51));
    EXPECT_FALSE((*m)->CanMoveInHistory(1));

    (*m)->MoveInHistory(-1);
    EXPECT_EQ((*m)->CurrentPage(), 51);
    EXPECT_TRUE((*m)->CanMoveInHistory(1));  // the page we left is kept
    (*m)->MoveInHistory(-3);
    // Steps of -1, -3, +2 and +2 from page 52 visit 51, 48, 50 and 52.
    EXPECT_EQ((*m)->CurrentPage(), 48);
    (*m)->MoveInHistory(2);
    EXPECT_EQ((*m)->CurrentPage(), 50);
    (*m)->MoveInHistory(2);
    EXPECT_EQ((*m)->CurrentPage(), 52);
    EXPECT_FALSE((*m)->CanMoveInHistory(1));
    (*m)->MoveInHistory(5);  // out of range: nothing
    EXPECT_EQ((*m)->CurrentPage(), 52);

    // A new jump after going back drops the forward entries.
    (*m)->MoveInHistory(-2);
    ASSERT_EQ((*m)->CurrentPage(), 50);
    (*m)->ShowPage(10, true);
    // The jump from 50 to 10 drops the entries for 51 and 52 ahead of the index, so nothing lies
    // forward and -1 returns to 50.
    EXPECT_FALSE((*m)->CanMoveInHistory(1));
    (*m)->MoveInHistory(-1);
    EXPECT_EQ((*m)->CurrentPage(), 50);
    EXPECT_LE((*m)->History().size(), 50u);
}

// At 300% the view is scrolled down and sideways before the jump. MoveInHistory(-1) must restore
// both coordinates within a pixel.
TEST(FixedPageNav, HistoryRestoresTheScrollPosition) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 8, {300, 300}, 300));
    (*m)->ScrollYBy(1000, false);
    (*m)->ScrollXBy(40);
    IRect before = (*m)->viewport();
    (*m)->ShowPage(7, true);
    ASSERT_NE((*m)->viewport(), before);
    (*m)->MoveInHistory(-1);
    EXPECT_NEAR((*m)->viewport().x, before.x, 1);
    EXPECT_NEAR((*m)->viewport().y, before.y, 1);
    // page7 holds the restored view; going forward to page 7 and back again must land on it too.
    IRect page7 = (*m)->viewport();
    (*m)->MoveInHistory(1);
    EXPECT_EQ((*m)->CurrentPage(), 7);
    (*m)->MoveInHistory(-1);
    EXPECT_NEAR((*m)->viewport().y, page7.y, 1);
}

// CopyHistoryFrom is expected to keep only entries whose page exists in the 5-page document,
// moving the index down by the entries it dropped before it.
TEST(FixedPageNav, HistoryCopiedIntoAShorterDocument) {
    auto a = OpenModel(PagesSetup(DisplayMode::SinglePage, 10));
    for (int p = 2; p <= 10; p++) (*a)->ShowPage(p, true);
    (*a)->MoveInHistory(-3);  // entries for pages 1..10, at index 6
    ASSERT_EQ((*a)->History().size(), 10u);
    ASSERT_EQ((*a)->HistoryIndex(), 6);
    auto b = OpenModel(PagesSetup(DisplayMode::SinglePage, 5));
    (*b)->CopyHistoryFrom(**a);
    ASSERT_EQ((*b)->History().size(), 5u);
    EXPECT_EQ((*b)->History().back().page, 5);
    EXPECT_EQ((*b)->HistoryIndex(), 5);  // only page 6 lay before the index
}

// This runs across modes, zooms, rotations and mixed page sizes at 96 DPI. Page to screen to page
// may lose up to one pixel, which is 1 / z page units; screen to page to screen must be exact and
// hit the same page.
TEST(FixedPageNav, CoordinatesRoundTrip) {
    const DisplayMode modes[] = {DisplayMode::SinglePage, DisplayMode::Facing, DisplayMode::ContinuousFacing,
                                 DisplayMode::ContinuousBookView};
    const float zooms[] = {25, 100, 233, 400};
    for (DisplayMode mode : modes) {
        for (float zoom : zooms) {
            for (int rotation : {0, 90, 180, 270}) {
                SCOPED_TRACE(std::string(DisplayModeName(mode)) + " " + std::to_string(zoom) + "% " +
                             std::to_string(rotation));
                ModelSetup s = PagesSetup(mode, 5, {700, 500}, zoom);
                s.sizes = {{100, 200}, {300, 150}, {100, 200}, {612, 792}, {100, 200}};
                s.screenDpi = 96;
                auto m = OpenModel(s);
                (*m)->RotateBy(rotation);
                (*m)->ShowPage(2, false);
                float z = (*m)->zoomReal();
                for (int p = 1; p <= 5; p++) {
                    // Pages outside the view are skipped.
                    if (!(*m)->IsPageVisible(p)) continue;
                    DSize size = s.sizes[p - 1];
                    for (DPoint pt : {DPoint{0, 0}, DPoint{size.dx / 3, size.dy / 4}, DPoint{size.dx, size.dy}}) {
                        DPoint back = (*m)->ScreenToPage((*m)->PageToScreen(p, pt), p);
                        EXPECT_NEAR(back.x, pt.x, 1.0 / z + 1e-3) << "page " << p;
                        EXPECT_NEAR(back.y, pt.y, 1.0 / z + 1e-3) << "page " << p;
                    }
                    // Screen -> page -> screen is exact.
                    const IRect& ps = (*m)->PageInfo(p)->pageOnScreen;
                    for (IPoint sp : {IPoint{ps.x, ps.y}, IPoint{ps.x + ps.dx / 2, ps.y + ps.dy / 3}}) {
                        EXPECT_EQ((*m)->PageToScreen(p, (*m)->ScreenToPage(sp, p)), sp) << "page " << p;
                        EXPECT_EQ((*m)->PageAtPoint(sp), p);
                    }
                    // The page's own box covers its place on the screen.
                    IRect box = (*m)->PageToScreen(p, DRect(0, 0, size.dx, size.dy));
                    EXPECT_NEAR(box.x, ps.x, 1);
                    EXPECT_NEAR(box.y, ps.y, 1);
                    EXPECT_NEAR(box.dx, ps.dx, 1);
                    EXPECT_NEAR(box.dy, ps.dy, 1);
                }
            }
        }
    }
}

// Turned 90 degrees, a 100 x 200 page takes 200 x 100 on screen. Point (0, 100), halfway down the
// left edge, lands halfway along the top edge, and the top-right corner (100, 0) lands at the
// bottom-right corner, 100 pixels down.
TEST(FixedPageNav, RotatedCornersAndPointsBetweenPages) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 3));
    (*m)->RotateBy(90);
    const IRect& ps = (*m)->PageInfo(1)->pageOnScreen;
    ASSERT_EQ(ps.dx, 200);
    // Turned clockwise, the page's top-left corner is at the top right.
    EXPECT_EQ((*m)->PageToScreen(1, DPoint{0, 0}), (IPoint{ps.x + 200, ps.y}));
    EXPECT_EQ((*m)->PageToScreen(1, DPoint{0, 100}), (IPoint{ps.x + 100, ps.y}));
    EXPECT_EQ((*m)->PageToScreen(1, DPoint{100, 0}), (IPoint{ps.x + 200, ps.y + 100}));
    // In the gap between page 1 and page 2 no page is hit; the nearest is found.
    IPoint gap{ps.x + 100, ps.y + ps.dy + 2};
    // Two pixels below page 1 is inside the 4-pixel gap. NearestPage gives each side of the gap to
    // the page on that side.
    EXPECT_EQ((*m)->PageAtPoint(gap), -1);
    EXPECT_EQ((*m)->NearestPage(IPoint{gap.x, gap.y - 1}), 1);
    EXPECT_EQ((*m)->NearestPage(IPoint{gap.x, gap.y + 1}), 2);
    // A page number outside the document converts like page 1, and PageToScreen for page 0 gives
    // (0, 0).
    EXPECT_EQ((*m)->ScreenToPage(IPoint{0, 0}, 99), (*m)->ScreenToPage(IPoint{0, 0}, 1));
    EXPECT_EQ((*m)->PageToScreen(0, DPoint{1, 1}), (IPoint{0, 0}));
}

// Zooming to 800% around (300, 200) must keep the page point under it within a pixel of the same
// screen spot.
TEST(FixedPageNav, ZoomKeepsTheFixedPointInPlace) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 5, {600, 400}));
    IPoint fix{300, 200};
    int page = (*m)->PageAtPoint(fix);
    ASSERT_EQ(page, 1);
    DPoint under = (*m)->ScreenToPage(fix, page);
    (*m)->SetZoom(800, fix);
    IPoint now = (*m)->PageToScreen(page, under);
    EXPECT_NEAR(now.x, fix.x, 1);
    EXPECT_NEAR(now.y, fix.y, 1);
    ExpectInvariants(**m);
}

// Asking again for the current 150%, for a negative zoom or for kZoomInvalid must not repaint.
// Numbers out of range are clamped to kZoomMin and kZoomMax.
TEST(FixedPageNav, SetZoomIgnoresRepeatsButRefitsFitPage) {
    auto m = OpenModel(PagesSetup(DisplayMode::SinglePage, 3, {600, 400}, 150));
    int repaints = (*m).host.repaints;
    (*m)->SetZoom(150);
    EXPECT_EQ((*m).host.repaints, repaints);
    (*m)->SetZoom(-7);  // invalid
    (*m)->SetZoom(kZoomInvalid);
    EXPECT_EQ((*m).host.repaints, repaints);
    (*m)->SetZoom(1e6f);  // clamped to the largest zoom
    EXPECT_EQ((*m)->ZoomSetting(), kZoomMax);
    (*m)->SetZoom(1);  // clamped to the smallest
    EXPECT_EQ((*m)->ZoomSetting(), kZoomMin);

    (*m)->SetZoom(kZoomFitPage);
    float fitted = (*m)->zoomReal();
    repaints = (*m).host.repaints;
    (*m)->SetZoom(kZoomFitPage);
    // Fit page is recomputed even when chosen again, so this call repaints.
    EXPECT_GT((*m).host.repaints, repaints);
    (*m)->ResizeViewport(600, 800);  // fit page follows the window
    EXPECT_GT((*m)->zoomReal(), fitted);
    // In a 600 x 800 view the page fits by height: (800 - 4) / 200 = 3.98 is below (600 - 8) / 100
    // = 5.92.
    EXPECT_NEAR((*m)->zoomReal(), 796.0f / 200, 1e-5);
    ExpectInvariants(**m);
}

TEST(FixedPageNav, NextZoomStepThroughLevelsAndFits) {
    // A 100 x 100 page in 208 x 134: fit width 200%, fit page 130%.
    ModelSetup s = PagesSetup(DisplayMode::SinglePage, 2, {208, 134});
    s.sizes = SamePages(2, {100, 100});
    auto m = OpenModel(s);
    // Fit width is (208 - 8) / 100 = 200% and fit page is (134 - 4) / 100 = 130%. Going up from
    // 100%, 125 is the next level. From 125, fit page at 130 comes before the next level.
    EXPECT_FLOAT_EQ((*m)->NextZoomStep(6400), 125);
    (*m)->SetZoom(125);
    EXPECT_EQ((*m)->NextZoomStep(6400), kZoomFitPage);
    EXPECT_FLOAT_EQ((*m)->NextZoomStep(125), 125);  // already there
    EXPECT_FLOAT_EQ((*m)->NextZoomStep(8.33f), 100);
    // At 200% both scroll bars show: fit width is 183%, fit page 113%.
    (*m)->SetZoom(300);
    // Going down from 300%, 200 is the next level.
    EXPECT_FLOAT_EQ((*m)->NextZoomStep(8.33f), 200);
    (*m)->SetZoom(200);
    // With both bars the inner area is 183 x 113, so fit width at 183% is the first stop below
    // 200.
    EXPECT_EQ((*m)->NextZoomStep(8.33f), kZoomFitWidth);
    (*m)->SetZoom(6400);
    // Above the highest level, and below the lowest at 8.33, the target itself is returned.
    EXPECT_FLOAT_EQ((*m)->NextZoomStep(10000), 10000);  // no level above: the target
    (*m)->SetZoom(8.33f);
    EXPECT_FLOAT_EQ((*m)->NextZoomStep(1), 1);
}

// With a 10% increment the steps multiply or divide by 1.1: up from 100 is 110 and down is 100 /
// 1.1 = 90.91. A target closer than one step, such as 105 or 95, is returned as it is.
TEST(FixedPageNav, NextZoomStepByIncrement) {
    ModelSetup s = PagesSetup(DisplayMode::SinglePage, 2);
    s.settings.zoomIncrement = 10;
    auto m = OpenModel(s);
    EXPECT_NEAR((*m)->NextZoomStep(6400), 110, 1e-3);
    EXPECT_NEAR((*m)->NextZoomStep(105), 105, 1e-3);
    EXPECT_NEAR((*m)->NextZoomStep(8.33f), 100 / 1.1, 1e-3);
    EXPECT_NEAR((*m)->NextZoomStep(95), 95, 1e-3);
}

// Book row 2-3 becomes facing row 3-4, and continuous then keeps page 3 current.
// ChangeDisplayMode(Facing, true) from a continuous mode gives ContinuousFacing, and choosing the
// current mode again does not repaint.
TEST(FixedPageNav, ChangingDisplayModeKeepsThePage) {
    auto m = OpenModel(PagesSetup(DisplayMode::BookView, 5));
    (*m)->ShowPage(2, false);
    (*m)->ChangeDisplayMode(DisplayMode::Facing);
    EXPECT_EQ((*m)->startPage(), 3);  // book row 2-3 becomes facing row 3-4
    EXPECT_TRUE((*m)->IsPageShown(4));
    ExpectInvariants(**m);

    (*m)->ChangeDisplayMode(DisplayMode::Continuous);
    EXPECT_EQ((*m)->CurrentPage(), 3);
    ExpectInvariants(**m);
    (*m)->ChangeDisplayMode(DisplayMode::Facing, true);
    EXPECT_EQ((*m)->CurrentDisplayMode(), DisplayMode::ContinuousFacing);
    int repaints = (*m).host.repaints;
    (*m)->ChangeDisplayMode(DisplayMode::ContinuousFacing);
    EXPECT_EQ((*m).host.repaints, repaints);
    (*m)->ChangeDisplayMode(DisplayMode::SinglePage);
    EXPECT_EQ((*m)->CurrentDisplayMode(), DisplayMode::SinglePage);
    EXPECT_EQ((*m)->CurrentPage(), 3);
    ExpectInvariants(**m);
}

// Presentation switches to single page at fit page with no margins, so the 200-unit page fits a
// 400-tall view at 2.0. The saved state still records facing, 125 and a (0, 0) scroll. Leaving
// presentation restores the mode, zoom, margins and row 3-4.
TEST(FixedPageNav, PresentationRemembersModeAndZoom) {
    auto m = OpenModel(PagesSetup(DisplayMode::Facing, 5, {600, 400}, 125));
    (*m)->ShowPage(3, false);
    (*m)->SetPresentation(true);
    EXPECT_TRUE((*m)->presentation());
    EXPECT_EQ((*m)->CurrentDisplayMode(), DisplayMode::SinglePage);
    EXPECT_EQ((*m)->ZoomSetting(), kZoomFitPage);
    EXPECT_EQ((*m)->margin(), (WindowMargin{0, 0, 0, 0}));
    EXPECT_NEAR((*m)->zoomReal(), 400.0f / 200, 1e-5);
    EXPECT_EQ((*m)->CurrentPage(), 3);

    ControllerState st;
    (*m)->SaveStateTo(st);
    EXPECT_EQ(st.displayMode, "facing");
    EXPECT_EQ(st.zoom, "125");
    EXPECT_EQ(st.scrollPos, (IPoint{0, 0}));
    EXPECT_EQ(st.pageNo, 3);

    (*m)->SetPresentation(false);
    EXPECT_EQ((*m)->CurrentDisplayMode(), DisplayMode::Facing);
    EXPECT_EQ((*m)->ZoomSetting(), 125);
    EXPECT_EQ((*m)->margin(), (WindowMargin{2, 4, 2, 4}));
    EXPECT_EQ((*m)->startPage(), 3);
    ExpectInvariants(**m);
}

// With rememberStatePerDocument false the state is marked to use the defaults. The stored file
// path is kept when it matches the document's path apart from case, and is replaced otherwise. The
// decryption key is taken from the engine.
TEST(FixedPageNav, SavedState) {
    ModelSetup s = PagesSetup(DisplayMode::Continuous, 5);
    s.settings.rememberStatePerDocument = false;
    auto m = OpenModel(s);
    (*m).engine->decryptionKey = std::string(96, 'a');
    (*m)->ShowPageAt(3, 50, false);
    ControllerState st;
    st.filePath = "/DOCS/fake.PDF";  // same file, other case: kept
    st.zoom = "100";
    st.decryptionKey = "old";
    (*m)->SaveStateTo(st);
    EXPECT_EQ(st.filePath, "/DOCS/fake.PDF");
    EXPECT_TRUE(st.useDefaultState);
    EXPECT_EQ(st.displayMode, "continuous");
    EXPECT_EQ(st.zoom, "100");
    // The y saved for ShowPageAt(3, 50) is 48.
    EXPECT_EQ(st.pageNo, 3);
    EXPECT_EQ(st.scrollPos, (IPoint{-1, 48}));  // x: the page's edge is in view
    EXPECT_EQ(st.rotation, 0);
    EXPECT_FALSE(st.displayR2L);
    EXPECT_EQ(st.decryptionKey, std::string(96, 'a'));

    (*m)->SetZoom(kZoomFitWidth);
    (*m)->RotateBy(270);
    (*m)->SetRightToLeft(true);
    st.filePath = "/other.pdf";
    st.zoom = "Fit Width";  // the user's spelling survives when the value is the same
    (*m)->SaveStateTo(st);
    EXPECT_EQ(st.filePath, "/docs/Fake.pdf");
    EXPECT_EQ(st.zoom, "Fit Width");
    EXPECT_EQ(st.rotation, 270);
    EXPECT_TRUE(st.displayR2L);
    st.zoom = "fit page";
    (*m)->SaveStateTo(st);
    // A spelling that names a different zoom is replaced by the model's own lowercase name.
    EXPECT_EQ(st.zoom, "fit width");
}

// CapturePosition before and after a resize must give the same page and the same offset within it,
// to a pixel.
TEST(FixedPageNav, ResizeKeepsThePosition) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 5));
    (*m)->ShowPageAt(3, 50, false);
    ViewPosition before = (*m)->CapturePosition();
    (*m)->ResizeViewport(500, 250);
    ViewPosition after = (*m)->CapturePosition();
    EXPECT_EQ(after.page, before.page);
    EXPECT_NEAR(after.y, before.y, 1);
    ExpectInvariants(**m);
}

// Page k's top lies at canvas y 2 + 204 (k - 1), which is 614 for page 4, 206 for page 2 and 410
// for page 3. The destination's y is put at the top margin, and an all-unset rectangle scrolls to
// the page's top.
TEST(FixedPageNav, ScrollToDestination) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 5));
    FakeDest point(4, DRect(kDestUnset, 100, 0, 0));
    (*m)->ScrollToDestination(&point);
    EXPECT_EQ((*m)->viewport().y, 614 - 2 + 100);
    EXPECT_TRUE((*m)->CanMoveInHistory(-1));

    FakeDest rect(2, DRect(10, 20, 50, 50));
    (*m)->ScrollToDestination(&rect);
    EXPECT_EQ((*m)->viewport().y, 206 - 2 + 20);
    EXPECT_EQ((*m)->viewport().x, 0);  // nothing to scroll sideways

    FakeDest top(3, DRect(kDestUnset, kDestUnset, kDestUnset, kDestUnset));
    (*m)->ScrollToDestination(&top);
    EXPECT_EQ((*m)->viewport().y, 410 - 2);

    // A destination on a page beyond the document and a null destination both leave the view
    // unchanged.
    IRect here = (*m)->viewport();
    FakeDest nowhere(99, DRect(0, 0, 0, 0));
    (*m)->ScrollToDestination(&nowhere);
    (*m)->ScrollToDestination(nullptr);
    EXPECT_EQ((*m)->viewport(), here);

    (*m)->MoveInHistory(-1);
    EXPECT_EQ((*m)->viewport().y, 206 - 2 + 20);
    (*m)->MoveInHistory(-1);
    EXPECT_EQ((*m)->viewport().y, 614 - 2 + 100);
    (*m)->MoveInHistory(-1);
    EXPECT_EQ((*m)->viewport().y, 0);
    ExpectInvariants(**m);
}

// Empty input, or a rectangle already in view, returns false. Page 4's rectangle is brought to
// screen 160..180 with its bottom at 3/5 of the 300-pixel view, and asking again returns false.
TEST(FixedPageNav, RevealRectsBringsHitsToTheMiddle) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 5));
    EXPECT_FALSE((*m)->RevealRects({}, {}));
    EXPECT_FALSE((*m)->RevealRects({1}, {IRect(10, 10, 20, 20)}));  // already in view
    ASSERT_TRUE((*m)->RevealRects({4}, {IRect(10, 10, 20, 20)}));
    IRect hit = (*m)->PageToScreen(4, DRect(10, 10, 20, 20));
    EXPECT_EQ(hit.y, 160);  // bottom at 3/5 of the 300-pixel view
    EXPECT_EQ(hit.y + hit.dy, 180);
    EXPECT_FALSE((*m)->RevealRects({4}, {IRect(10, 10, 20, 20)}));
    ExpectInvariants(**m);
}

// Continuous on page 1: visible pages 1 and 2 are requested, then page 3, then 2 and 1 again.
// Facing on row 3-4: pages 3 and 4, then the neighbours 1, 6, 2 and 5, then 4 and 3 again. In
// both, the visible pages come last.
TEST(FixedPageNav, VisiblePagesAreRequestedLastSoTheyRenderFirst) {
    auto c = OpenModel(PagesSetup(DisplayMode::Continuous, 7));
    (*c).host.renderRequests.clear();
    (*c)->ShowPage(1, false);  // pages 1 and 2 visible
    EXPECT_EQ((*c).host.renderRequests, (std::vector<int>{1, 2, 3, 2, 1}));

    auto f = OpenModel(PagesSetup(DisplayMode::Facing, 7));
    (*f).host.renderRequests.clear();
    (*f)->ShowPage(3, false);
    EXPECT_EQ((*f).host.renderRequests, (std::vector<int>{3, 4, 1, 6, 2, 5, 4, 3}));
}

// At the top of a continuous view, pages 1 and 2 are visible, page 3 counts as near and page 4
// does not; page 0 is never near. In facing view on row 3-4, rows 1-2 and 5-6 are near and page 7
// is not.
TEST(FixedPageNav, NearVisibleAndLastRow) {
    auto c = OpenModel(PagesSetup(DisplayMode::Continuous, 7));
    EXPECT_TRUE((*c)->IsNearVisible(3));
    EXPECT_FALSE((*c)->IsNearVisible(4));
    EXPECT_FALSE((*c)->IsNearVisible(0));
    EXPECT_FALSE((*c)->IsLastPageRowVisible());  // one column

    auto f = OpenModel(PagesSetup(DisplayMode::Facing, 7));
    (*f)->ShowPage(3, false);
    EXPECT_TRUE((*f)->IsNearVisible(1));
    EXPECT_TRUE((*f)->IsNearVisible(6));
    EXPECT_FALSE((*f)->IsNearVisible(7));
    EXPECT_FALSE((*f)->IsLastPageRowVisible());
    (*f)->LastPage();
    EXPECT_TRUE((*f)->IsLastPageRowVisible());

    auto all5 = OpenModel(PagesSetup(DisplayMode::ContinuousFacing, 5, {600, 1200}));
    EXPECT_TRUE((*all5)->IsLastPageRowVisible());  // page 5 alone in its row
    auto all6 = OpenModel(PagesSetup(DisplayMode::ContinuousFacing, 6, {600, 1200}));
    EXPECT_FALSE((*all6)->IsLastPageRowVisible());  // page 6 shares its row
}

// A point 50 and 100 pixels into page 1 at 100% reaches the engine as page point (49.5, 99.5).
// Points left of the page or in the gap below it return no element.
TEST(FixedPageNav, ElementsUnderThePointer) {
    auto m = OpenModel(PagesSetup(DisplayMode::Continuous, 3));
    const IRect& ps = (*m)->PageInfo(1)->pageOnScreen;
    auto el = (*m)->ElementAtPoint(IPoint{ps.x + 50, ps.y + 100});
    ASSERT_TRUE(el);
    auto* fake = static_cast<FakeElement*>(el.get());
    EXPECT_EQ(fake->pageNo, 1);
    EXPECT_NEAR(fake->pt.x, 49.5, 0.01);
    EXPECT_NEAR(fake->pt.y, 99.5, 0.01);
    EXPECT_FALSE((*m)->ElementAtPoint(IPoint{ps.x - 5, ps.y}));
    EXPECT_FALSE((*m)->ElementAtPoint(IPoint{ps.x + 5, ps.y + ps.dy + 2}));
    EXPECT_FALSE((*m)->IsOverText(IPoint{ps.x + 50, ps.y + 100}));
}

// A 50 x 50 thumbnail of a 100 x 200 page is drawn at 0.5 and covers the top 100 x 100. A 50 x 400
// one takes the whole page, and a zero width gives no geometry. With no pages, RequestThumbnail
// calls back with null and never asks the host.
TEST(FixedPageNav, Thumbnails) {
    auto m = OpenModel(PagesSetup(DisplayMode::SinglePage, 2));
    float zoom = 0;
    DRect r;
    ASSERT_TRUE((*m)->ThumbnailGeometry(50, 50, &zoom, &r));
    EXPECT_FLOAT_EQ(zoom, 0.5f);
    EXPECT_EQ(r, DRect(0, 0, 100, 100));  // the top part of a tall page
    ASSERT_TRUE((*m)->ThumbnailGeometry(50, 400, &zoom, &r));
    EXPECT_EQ(r, DRect(0, 0, 100, 200));
    EXPECT_FALSE((*m)->ThumbnailGeometry(0, 50, &zoom, &r));
    (*m)->RequestThumbnail(50, 50, [](std::unique_ptr<RenderedBitmap>) {});
    EXPECT_EQ((*m).host.thumbnailRequests, 1);

    ModelSetup none = PagesSetup(DisplayMode::SinglePage, 0);
    auto e = OpenModel(none);
    bool called = false;
    (*e)->RequestThumbnail(50, 50, [&](std::unique_ptr<RenderedBitmap> bmp) { called = !bmp; });
    EXPECT_TRUE(called);
    EXPECT_EQ((*e).host.thumbnailRequests, 0);
}

// Document queries go to the engine or to the default DocController behaviour. Destroying the
// model reports ControllerClosing to the host with the same pointer.
TEST(FixedPageNav, ForwardsToTheEngineAndClosesCleanly) {
    auto m = OpenModel(PagesSetup(DisplayMode::SinglePage, 4));
    DocController* ctrl = (*m).model.get();
    EXPECT_EQ(ctrl->DocumentPath(), "/docs/Fake.pdf");
    EXPECT_EQ(ctrl->DefaultExtension(), ".pdf");
    EXPECT_EQ(ctrl->PageCount(), 4);
    EXPECT_EQ(ctrl->LabelForPage(3), "3");
    EXPECT_EQ(ctrl->PageForLabel(" 7x"), 7);
    EXPECT_FALSE(ctrl->HasOutline());
    EXPECT_EQ(ctrl->OutlineRoot(), nullptr);
    EXPECT_EQ(ctrl->FindNamedDestination("x"), nullptr);
    EXPECT_EQ(ctrl->DocumentProperty(DocumentProperty::Title), "");
    EXPECT_EQ(ctrl->AsFixedPage(), (*m).model.get());
    EXPECT_EQ(ctrl->AsChm(), nullptr);
    EXPECT_EQ(ctrl->AsReflow(), nullptr);
    EXPECT_TRUE(ctrl->IsValidPage(4));
    EXPECT_FALSE(ctrl->IsValidPage(5));
    EXPECT_FALSE(ctrl->IsValidPage(0));

    (*m).model.reset();
    ASSERT_EQ((*m).host.closing.size(), 1u);
    EXPECT_EQ((*m).host.closing[0], ctrl);
}

// With a null host every call still has to work, and RequestThumbnail still invokes its callback.
TEST(FixedPageNav, NoHostNeeded) {
    auto engine = std::make_unique<FakeEngine>(SamePages(3, {100, 200}));
    FixedPageModel model(std::move(engine), EngineKind::PDF, nullptr);
    model.InitLayout(DisplayMode::Continuous, 2, 400, 300);
    model.SetZoom(kZoomFitWidth);
    model.ShowPage(2, true);
    EXPECT_EQ(model.CurrentPage(), 2);
    bool called = false;
    model.RequestThumbnail(10, 10, [&](std::unique_ptr<RenderedBitmap>) { called = true; });
    EXPECT_TRUE(called);
}

// Runs the same 29 operations from each of six starting modes on mixed sizes, including an empty
// content box on page 2 and a 3 x 3 view. After each one it checks the invariants, a valid current
// page and non-negative pos extents.
TEST(FixedPageNav, InvariantsHoldAfterEveryOperation) {
    struct Op {
        const char* name;
        std::function<void(FixedPageModel&)> run;
    };
    const std::vector<Op> ops = {
        {"next", [](FixedPageModel& m) { m.NextPage(); }},
        {"next", [](FixedPageModel& m) { m.NextPage(); }},
        {"screen down", [](FixedPageModel& m) { m.ScrollYBy(m.viewport().dy, true); }},
        {"right", [](FixedPageModel& m) { m.ScrollXBy(37); }},
        {"zoom 400 at a point", [](FixedPageModel& m) { m.SetZoom(400, IPoint{10, 10}); }},
        {"screen down", [](FixedPageModel& m) { m.ScrollYBy(m.viewport().dy, true); }},
        {"previous to bottom", [](FixedPageModel& m) { m.PreviousPage(true); }},
        {"fit content", [](FixedPageModel& m) { m.SetZoom(kZoomFitContent); }},
        {"next", [](FixedPageModel& m) { m.NextPage(); }},
        {"previous", [](FixedPageModel& m) { m.PreviousPage(false); }},
        {"rotate", [](FixedPageModel& m) { m.RotateBy(90); }},
        {"smaller window", [](FixedPageModel& m) { m.ResizeViewport(300, 250); }},
        {"last", [](FixedPageModel& m) { m.LastPage(); }},
        {"fit width", [](FixedPageModel& m) { m.SetZoom(kZoomFitWidth); }},
        {"screen up", [](FixedPageModel& m) { m.ScrollYBy(-m.viewport().dy, true); }},
        {"back", [](FixedPageModel& m) { m.MoveInHistory(-1); }},
        {"forward", [](FixedPageModel& m) { m.MoveInHistory(1); }},
        {"presentation", [](FixedPageModel& m) { m.SetPresentation(true); }},
        {"next", [](FixedPageModel& m) { m.NextPage(); }},
        {"no presentation", [](FixedPageModel& m) { m.SetPresentation(false); }},
        {"go to 4", [](FixedPageModel& m) { m.ShowPage(4, true); }},
        {"reveal", [](FixedPageModel& m) { m.RevealRects({7}, {IRect(0, 150, 40, 40)}); }},
        {"zoom 33", [](FixedPageModel& m) { m.SetZoom(33); }},
        {"tiny window", [](FixedPageModel& m) { m.ResizeViewport(3, 3); }},
        {"next", [](FixedPageModel& m) { m.NextPage(); }},
        {"big window", [](FixedPageModel& m) { m.ResizeViewport(900, 700); }},
        {"first", [](FixedPageModel& m) { m.FirstPage(); }},
        {"rotate back", [](FixedPageModel& m) { m.RotateBy(-90); }},
        {"fit page", [](FixedPageModel& m) { m.SetZoom(kZoomFitPage); }},
    };
    const DisplayMode modes[] = {DisplayMode::SinglePage,  DisplayMode::Facing,
                                 DisplayMode::BookView,    DisplayMode::Continuous,
                                 DisplayMode::ContinuousFacing, DisplayMode::ContinuousBookView};
    for (DisplayMode start : modes) {
        ModelSetup s = PagesSetup(start, 7, {500, 400});
        s.sizes = {{612, 792}, {792, 612}, {300, 900}, {612, 792}, {612, 792}, {100, 100}, {612, 792}};
        s.contentBoxes = {{50, 50, 500, 600}, {0, 0, 0, 0}, {10, 10, 280, 880}, {100, 0, 400, 792},
                          {50, 50, 500, 600}, {0, 0, 100, 100}, {300, 300, 10, 10}};
        auto m = OpenModel(s);
        for (size_t i = 0; i < ops.size(); i++) {
            // Every mode also meets the operations after a mode switch.
            DisplayMode mode = modes[(i / 6 + (int)start) % 6];
            SCOPED_TRACE(std::string(DisplayModeName(start)) + ": " + ops[i].name + " in " + DisplayModeName(mode));
            // Before operations 5, 11, 17 and 23 the model switches to the mode picked from i / 6
            // and the start mode.
            if (i % 6 == 5) (*m)->ChangeDisplayMode(mode);
            ops[i].run(**m);
            ExpectInvariants(**m);
            EXPECT_TRUE((*m)->IsValidPage((*m)->CurrentPage()));
            for (int p = 1; p <= 7; p++) {
                const IRect& pos = (*m)->PageInfo(p)->pos;
                EXPECT_GE(pos.dx, 0);
                EXPECT_GE(pos.dy, 0);
            }
        }
    }
}

// At 200% in single page, PreviousPage(true) from page 2 shows page 1 scrolled to its bottom, 404
// - 300 = 104.
TEST(FixedPageNav, PreviousPageToTheBottom) {
    auto single = OpenModel(PagesSetup(DisplayMode::SinglePage, 3, {600, 300}, 200));
    (*single)->ShowPage(2, false);
    ASSERT_TRUE((*single)->PreviousPage(true));
    EXPECT_EQ((*single)->CurrentPage(), 1);
    EXPECT_EQ((*single)->viewport().y, (*single)->canvasSize().dy - (*single)->viewport().dy);

    // In continuous modes the previous page is shown from its top.
    auto cont = OpenModel(PagesSetup(DisplayMode::Continuous, 3, {600, 300}, 200));
    (*cont)->ShowPage(2, false);
    ASSERT_TRUE((*cont)->PreviousPage(true));
    EXPECT_EQ((*cont)->CurrentPage(), 1);
    EXPECT_EQ((*cont)->viewport().y, 0);
    // From page 1 there is no previous page.
    ASSERT_FALSE((*cont)->PreviousPage(true));
}

// InitLayout without a zoom leaves the factor at 0, so resizing and rotating lay out zero-sized
// pages. The first SetZoom(100) makes rotated page 1 200 pixels across.
TEST(FixedPageNav, ResizingBeforeAnyZoomLeavesPagesEmpty) {
    auto engine = std::make_unique<FakeEngine>(SamePages(3, {100, 200}));
    RecordingHost host;
    FixedPageModel model(std::move(engine), EngineKind::PDF, &host);
    model.InitLayout(DisplayMode::Continuous, 1, 400, 300, 72);
    model.ResizeViewport(500, 400);  // no zoom yet
    model.RotateBy(90);
    EXPECT_EQ(model.zoomReal(), 0);
    for (int p = 1; p <= 3; p++) {
        EXPECT_EQ(model.PageInfo(p)->pos.dx, 0);
        EXPECT_EQ(model.PageInfo(p)->pos.dy, 0);
    }
    model.SetZoom(100);
    EXPECT_EQ(model.PageInfo(1)->pos.dx, 200);
    ExpectInvariants(model);
}
