#include <gtest/gtest.h>

#include "ui/WindowPlacement.h"

TEST(WindowPlacement, KeepsWindowsReachable) {
    const IRect work(0, 0, 1920, 1040);
    struct Case {
        const char* what;
        IRect in, out;
    } cases[] = {
        {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"too narrow gets letter width", {100, 100, 20, 600}, {100, 100, 803, 600}},
        {"too wide gets letter width", {0, 0, 4000, 600}, {0, 0, 803, 600}},
        {"too tall gets the work height", {10, 10, 800, 2000}, {10, 10, 800, 1040}},
        {"caption above the screen moves to the corner", {300, -500, 800, 600}, {0, 0, 800, 600}},
        {"off to the right moves to the corner", {5000, 100, 800, 600}, {0, 0, 800, 600}},
        {"partly off but caption visible stays", {1500, 100, 800, 600}, {1500, 100, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepRectOnWorkArea(c.in, work, 30), c.out) << c.what;
    }
}

TEST(WindowPlacement, DefaultIsCentredLetterShape) {
    EXPECT_EQ(DefaultWindowRect(IRect(0, 0, 1920, 1040)), IRect(558, 0, 803, 1040));
    // A narrow screen limits the width.
    EXPECT_EQ(DefaultWindowRect(IRect(0, 0, 600, 1040)), IRect(0, 0, 600, 1040));
}

TEST(WindowPlacement, SessionWindowsShiftOntoTheWorkArea) {
    const IRect work(0, 30, 1920, 1010);
    struct Case {
        const char* what;
        IRect in, out;
    } cases[] = {
        {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"above the work area moves down", {100, 0, 800, 600}, {100, 30, 800, 600}},
        {"left of the screen moves right", {-300, 100, 800, 600}, {0, 100, 800, 600}},
        {"on a monitor that is gone comes back whole", {2500, 1200, 800, 600}, {1120, 440, 800, 600}},
        {"larger than the work area keeps its size", {-50, -50, 2500, 1500}, {0, 30, 2500, 1500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShiftRectIntoWorkArea(c.in, work), c.out) << c.what;
    }
}
