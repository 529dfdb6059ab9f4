/*
 * Out-of-line intersection, union and rounding for integer and floating rectangles; no overlap
 * collapses to the all-zero rectangle.
 */
#include "utils/Geometry.h"

IRect IRect::Intersect(const IRect& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(Right(), o.Right()), y1 = std::min(Bottom(), o.Bottom());
    // Touching edges count as no overlap: x 0..10 and 10..20 give the empty rectangle.
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

IRect IRect::Union(const IRect& o) const {
    // Empty needs no extent in either direction, so a 0×5 line still widens the union.
    if (IsEmpty()) {
        return o;
    }
    if (o.IsEmpty()) {
        return *this;
    }
    int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    int x1 = std::max(Right(), o.Right()), y1 = std::max(Bottom(), o.Bottom());
    return {x0, y0, x1 - x0, y1 - y0};
}

DRect DRect::Intersect(const DRect& o) const {
    double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    double x1 = std::min(Right(), o.Right()), y1 = std::min(Bottom(), o.Bottom());
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

DRect DRect::Union(const DRect& o) const {
    if (dx <= 0 && dy <= 0) {
        return o;
    }
    if (o.dx <= 0 && o.dy <= 0) {
        return *this;
    }
    double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    double x1 = std::max(Right(), o.Right()), y1 = std::max(Bottom(), o.Bottom());
    return {x0, y0, x1 - x0, y1 - y0};
}

IRect DRect::Round() const {
    // e is 2^-23: x = 3.0000001 with dx = 2 floors to 3 and ceils 5.0000001 to 5, giving width 2,
    // not 3.
    constexpr double e = 1.0 / (1 << 23);
    int left = (int)std::floor(x + e);
    int top = (int)std::floor(y + e);
    int right = (int)std::ceil(x + dx - e);
    int bottom = (int)std::ceil(y + dy - e);
    return IRect::FromXY(left, top, right, bottom);
}
