#include <gtest/gtest.h>

#include "ui/WindowPlacement.h"

// Client rectangles; the frame adds 4 on three sides and a 30-pixel caption.
const FrameMargins kFrame{4, 30, 4, 4};

TEST(WindowPlacement, KeepsWindowsReachable) {
    const IRect work(0, 0, 1920, 1040);
    struct Case {
        const char* what;
        IRect in, out;
    } cases[] = {
        {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"too narrow gets letter width", {100, 100, 20, 600}, {100, 100, 795, 600}},
        {"too wide gets letter width", {4, 30, 4000, 600}, {4, 30, 795, 600}},
        {"too tall gets the work height", {10, 40, 800, 2000}, {10, 40, 800, 1006}},
        {"caption above the screen moves to the corner", {300, -500, 800, 600}, {4, 30, 800, 600}},
        // At the top of the work area, the caption would be above it.
        {"client at the top edge moves down", {300, 0, 800, 600}, {4, 30, 800, 600}},
        {"caption half on the screen stays", {300, 16, 800, 600}, {300, 16, 800, 600}},
        {"off to the right moves to the corner", {5000, 100, 800, 600}, {4, 30, 800, 600}},
        {"partly off but caption visible stays", {1500, 100, 800, 600}, {1500, 100, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepRectOnWorkArea(c.in, work, kFrame), c.out) << c.what;
    }
    // Without a frame (none known) the rectangle is the whole window.
    EXPECT_EQ(KeepRectOnWorkArea({300, -500, 800, 600}, work, {}), IRect(0, 0, 800, 600));
}

TEST(WindowPlacement, DefaultIsCentredLetterShapeWithItsFrameOnTheWorkArea) {
    // The whole window: 803 x 1040 at x 558, y 0.
    EXPECT_EQ(DefaultWindowRect(IRect(0, 0, 1920, 1040), kFrame), IRect(562, 30, 795, 1006));
    // A narrow screen limits the width.
    EXPECT_EQ(DefaultWindowRect(IRect(0, 0, 600, 1040), kFrame), IRect(4, 30, 592, 1006));
    EXPECT_EQ(DefaultWindowRect(IRect(0, 24, 1920, 1016), {}), IRect(567, 24, 785, 1016));
}

TEST(WindowPlacement, SessionWindowsShiftOntoTheWorkArea) {
    const IRect work(0, 30, 1920, 1010);
    struct Case {
        const char* what;
        IRect in, out;
    } cases[] = {
        {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"caption above the work area moves down", {100, 40, 800, 600}, {100, 60, 800, 600}},
        {"left of the screen moves right", {-300, 100, 800, 600}, {4, 100, 800, 600}},
        {"on a monitor that is gone comes back whole", {2500, 1200, 800, 600}, {1116, 436, 800, 600}},
        {"larger than the work area keeps its size", {-50, -50, 2500, 1500}, {4, 60, 2500, 1500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShiftRectIntoWorkArea(c.in, work, kFrame), c.out) << c.what;
    }
}
