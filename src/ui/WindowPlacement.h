// Where frame windows go on the screen. Plain arithmetic over rectangles so
// it can be checked without a display.
//
// Rectangles are the window's client area (what Qt's geometry is); the
// window manager adds its frame around it: the caption above, borders on
// the other sides. Placement rules look at the whole window, frame included,
// so that the caption lands on the work area.
#pragma once

#include "utils/Geometry.h"

struct FrameMargins {
    int left = 0, top = 0, right = 0, bottom = 0;  // top holds the caption
};

// Moves and sizes `rect` so the window can be reached on `workArea`: a
// size below 50 or beyond the work area is replaced (width by a letter-page
// proportion of the height), and a window whose caption strip lies off the
// work area moves to its top-left corner.
IRect KeepRectOnWorkArea(IRect rect, const IRect& workArea, const FrameMargins& frame);
// A window as tall as the work area with a letter-page width, centred, its
// frame included.
IRect DefaultWindowRect(const IRect& workArea, const FrameMargins& frame);
// A remembered session window: its top-left corner (of the frame) is moved
// onto the work area when it lies outside, keeping the size.
IRect ShiftRectIntoWorkArea(IRect rect, const IRect& workArea, const FrameMargins& frame);
