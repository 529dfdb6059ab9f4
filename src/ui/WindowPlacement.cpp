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
