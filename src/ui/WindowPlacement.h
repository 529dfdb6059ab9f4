// Where frame windows go on the screen. Plain arithmetic over rectangles so
// it can be checked without a display.
#pragma once

#include "utils/Geometry.h"

// Moves and sizes `rect` so the window can be reached on `workArea`: a
// size below 50 or beyond the work area is replaced (width by a letter-page
// proportion of the height), and a window whose caption strip lies off the
// work area moves to its top-left corner.
IRect KeepRectOnWorkArea(IRect rect, const IRect& workArea, int captionHeight);
// A window as tall as the work area with a letter-page width, centred.
IRect DefaultWindowRect(const IRect& workArea);
// A remembered session window: its top-left corner is moved onto the work
// area when it lies outside, keeping the size.
IRect ShiftRectIntoWorkArea(IRect rect, const IRect& workArea);
