#include "ui/WindowPlacement.h"

#include <algorithm>

namespace {

// Letter paper is 8.5 x 11 inches.
int LetterWidthFor(const IRect& work) {
    return std::min(work.dx, (int)(work.dy * 0.7727272727272727));
}

IRect Outer(const IRect& client, const FrameMargins& m) {
    return IRect(client.x - m.left, client.y - m.top, client.dx + m.left + m.right, client.dy + m.top + m.bottom);
}

IRect Inner(const IRect& outer, const FrameMargins& m) {
    return IRect(outer.x + m.left, outer.y + m.top, std::max(1, outer.dx - m.left - m.right),
                 std::max(1, outer.dy - m.top - m.bottom));
}

}  // namespace

IRect KeepRectOnWorkArea(IRect rect, const IRect& work, const FrameMargins& m) {
    IRect outer = Outer(rect, m);
    if (rect.dx < 50 || outer.dx > work.dx) {
        outer.dx = LetterWidthFor(work);
    }
    if (rect.dy < 50 || outer.dy > work.dy) {
        outer.dy = work.dy;
    }
    // The lower half of the caption must be on the work area to be grabbed.
    int caption = std::max(2, m.top);
    IRect strip(outer.x, outer.y + caption / 2, outer.dx, std::max(1, caption / 2));
    IRect overlap = strip.Intersect(work);
    if (overlap.dx <= 0 || overlap.dy <= 0) {
        outer.x = work.x;
        outer.y = work.y;
    }
    return Inner(outer, m);
}

IRect DefaultWindowRect(const IRect& work, const FrameMargins& m) {
    int dx = LetterWidthFor(work);
    return Inner(IRect(work.x + (work.dx - dx) / 2, work.y, dx, work.dy), m);
}

IRect ShiftRectIntoWorkArea(IRect rect, const IRect& work, const FrameMargins& m) {
    // Only the top-left corner is brought in; a window larger than the work
    // area keeps its size and hangs over the right or bottom edge.
    IRect outer = Outer(rect, m);
    int maxX = work.x + std::max(0, work.dx - outer.dx);
    int maxY = work.y + std::max(0, work.dy - outer.dy);
    if (outer.x < work.x || outer.x >= work.x + work.dx) outer.x = std::clamp(outer.x, work.x, maxX);
    if (outer.y < work.y || outer.y >= work.y + work.dy) outer.y = std::clamp(outer.y, work.y, maxY);
    return IRect(outer.x + m.left, outer.y + m.top, rect.dx, rect.dy);
}
