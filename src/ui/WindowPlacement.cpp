#include "ui/WindowPlacement.h"

#include <algorithm>

// Letter paper is 8.5 x 11 inches.
static int LetterWidthFor(const IRect& work) {
    return std::min(work.dx, (int)(work.dy * 0.7727272727272727));
}

IRect KeepRectOnWorkArea(IRect rect, const IRect& work, int captionHeight) {
    if (rect.dx < 50 || rect.dx > work.dx) {
        rect.dx = LetterWidthFor(work);
    }
    if (rect.dy < 50 || rect.dy > work.dy) {
        rect.dy = work.dy;
    }
    IRect caption(rect.x, rect.y + captionHeight / 2, rect.dx, std::max(1, captionHeight / 2));
    IRect overlap = caption.Intersect(work);
    if (overlap.dx <= 0 || overlap.dy <= 0) {
        rect.x = work.x;
        rect.y = work.y;
    }
    return rect;
}

IRect DefaultWindowRect(const IRect& work) {
    int dx = LetterWidthFor(work);
    return IRect(work.x + (work.dx - dx) / 2, work.y, dx, work.dy);
}

IRect ShiftRectIntoWorkArea(IRect rect, const IRect& work) {
    // Only the top-left corner is brought in; a window larger than the work
    // area keeps its size and hangs over the right or bottom edge.
    int maxX = work.x + std::max(0, work.dx - rect.dx);
    int maxY = work.y + std::max(0, work.dy - rect.dy);
    if (rect.x < work.x || rect.x >= work.x + work.dx) rect.x = std::clamp(rect.x, work.x, maxX);
    if (rect.y < work.y || rect.y >= work.y + work.dy) rect.y = std::clamp(rect.y, work.y, maxY);
    return rect;
}
