// Plain geometry values shared by engines, display and user interface.
// Page coordinates: origin top-left, y grows downwards.
#pragma once

#include <algorithm>
#include <cmath>

struct DPoint {
    double x = 0, y = 0;
    bool operator==(const DPoint&) const = default;
};

struct DSize {
    double dx = 0, dy = 0;
    bool operator==(const DSize&) const = default;
};

struct IPoint {
    int x = 0, y = 0;
    bool operator==(const IPoint&) const = default;
};

struct ISize {
    int dx = 0, dy = 0;
    bool operator==(const ISize&) const = default;
};

struct IRect {
    int x = 0, y = 0, dx = 0, dy = 0;

    IRect() = default;
    IRect(int x, int y, int dx, int dy) : x(x), y(y), dx(dx), dy(dy) {}
    static IRect FromXY(int x0, int y0, int x1, int y1) {
        return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
    }

    bool operator==(const IRect&) const = default;
    // Empty for the purpose of Union: no area in either direction.
    bool IsEmpty() const { return dx <= 0 && dy <= 0; }
    int Right() const { return x + dx; }
    int Bottom() const { return y + dy; }
    bool Contains(IPoint p) const { return x <= p.x && p.x <= x + dx && y <= p.y && p.y <= y + dy; }
    IRect Intersect(const IRect& o) const;
    IRect Union(const IRect& o) const;
};

struct DRect {
    double x = 0, y = 0, dx = 0, dy = 0;

    DRect() = default;
    DRect(double x, double y, double dx, double dy) : x(x), y(y), dx(dx), dy(dy) {}
    explicit DRect(const IRect& r) : x(r.x), y(r.y), dx(r.dx), dy(r.dy) {}
    static DRect FromXY(double x0, double y0, double x1, double y1) {
        return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    }

    bool operator==(const DRect&) const = default;
    bool IsEmpty() const { return dx == 0 || dy == 0; }
    double Right() const { return x + dx; }
    double Bottom() const { return y + dy; }
    DSize Size() const { return {dx, dy}; }
    // Edges belong to the rectangle.
    bool Contains(DPoint p) const { return x <= p.x && p.x <= x + dx && y <= p.y && p.y <= y + dy; }
    // The overlap when it has an area, else the all-zero rectangle.
    DRect Intersect(const DRect& o) const;
    DRect Union(const DRect& o) const;
    // The smallest integer rectangle enclosing this one; edges within 2^-23
    // of an integer do not grow the result.
    IRect Round() const;
};
