/*
 * Checks the DRect and IRect helpers, built from x, y, dx and dy. Round must enclose the rectangle
 * but snap edges that lie within a tiny tolerance of an integer. FromXY must order its corners.
 * Intersect must return an all-zero rect when no area is left, Contains must count edges, and
 * Union must ignore empty operands.
 */
#include <gtest/gtest.h>

#include "utils/Geometry.h"

TEST(Geometry, EnclosingRoundingDoesNotGrowNearIntegerEdges) {
    struct Case {
        DRect in;
        IRect out;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}},
        {{0.5, 0.5, 1, 1}, {0, 0, 2, 2}},
        {{1e-8, -1e-8, 5, 5}, {0, 0, 5, 5}},  // within 2^-23 of integers
        {{0.1, 0.2, 9.8, 9.7}, {0, 0, 10, 10}},
        {{-1.5, -2.5, 1, 1}, {-2, -3, 2, 2}},
        {{3, 4, 0, 0}, {3, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.in.Round(), c.out) << c.in.x << "," << c.in.y << " " << c.in.dx << "x" << c.in.dy;
    }
}

TEST(Geometry, FromCornersNormalises) {
    EXPECT_EQ(DRect::FromXY(10, 20, 0, 5), DRect(0, 5, 10, 15));
    // Corners (3,3) and (1,7) span x 1..3 and y 3..7, so the size is 2 by 4.
    EXPECT_EQ(IRect::FromXY(3, 3, 1, 7), IRect(1, 3, 2, 4));
}

TEST(Geometry, IntersectionWithoutAreaIsAllZero) {
    DRect a(0, 0, 10, 10);
    EXPECT_EQ(a.Intersect({5, 5, 10, 10}), DRect(5, 5, 5, 5));
    // The shared edge at x = 10 leaves no width, so the result is DRect() rather than (10,0,0,5).
    EXPECT_EQ(a.Intersect({10, 0, 5, 5}), DRect());  // touching edges only
    EXPECT_EQ(a.Intersect({20, 20, 5, 5}), DRect());
}

TEST(Geometry, ContainsIncludesEdges) {
    DRect r(1, 1, 2, 2);
    EXPECT_TRUE(r.Contains({1, 1}));
    EXPECT_TRUE(r.Contains({3, 3}));
    EXPECT_FALSE(r.Contains({3.01, 2}));
}

TEST(Geometry, UnionSkipsEmptyOperands) {
    IRect empty;
    IRect r(1, 2, 3, 4);
    EXPECT_EQ(empty.Union(r), r);
    EXPECT_EQ(r.Union(empty), r);
    // (1,2)-(4,6) joined with (10,10)-(11,11) spans x 1..11 and y 2..11, which is 10 by 9.
    EXPECT_EQ(r.Union({10, 10, 1, 1}), IRect(1, 2, 10, 9));
}
