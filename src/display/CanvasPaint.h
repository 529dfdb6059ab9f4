// The geometry and colours of what the canvas paints around and over the
// pages: the background gradient that spans the whole document and the
// out-of-date cue of pages shown from stale bitmaps.
//
// Colours are the settings' values: red in the low byte, then green, blue.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "utils/Geometry.h"

class FixedPageModel;

struct GradientStops {
    uint32_t top = 0, middle = 0, bottom = 0;
};
// The stops of the "GradientColors" list; false for an empty list (the
// plain canvas colour is used then).
bool GradientFromColors(const std::vector<uint32_t>& colors, GradientStops* out);
// The colour at f (0 top .. 1 bottom), channels interpolated linearly
// between top and middle, then middle and bottom.
uint32_t GradientColorAt(const GradientStops& stops, double f);

// One vertical band of the background: y0..y1 (viewport pixels) shades from
// `from` at y0 to `to` at y1.
struct GradientBand {
    int y0 = 0, y1 = 0;
    uint32_t from = 0, to = 0;
};
// The bands that fill the viewport so that the gradient spans the whole
// document (in modes that show one row at a time, the whole page range):
// one band, or two split at the exact middle stop.
std::vector<GradientBand> BackgroundGradient(const GradientStops& stops, const FixedPageModel& model);

// Where the out-of-date cue goes on a page rectangle r (viewport pixels):
// s x s with s = 16 * dpi / 96, in the top-right corner, inset by s / 2, or
// by less on a page narrower or lower than 2s.
IRect OutOfDateCueRect(const IRect& r, int dpi);

// Links shown for debugging: outlines of every link and comment element of
// the visible pages in cyan (0x00FFFF) and, at "fit content", of every visible
// page's content box in magenta (0xFF00FF). Off unless the command line asks.
void SetDebugShowLinks(bool on);
bool DebugShowLinks();

struct DebugOutline {
    IRect rect;  // viewport pixels
    uint32_t rgb = 0;
};
std::vector<DebugOutline> DebugOutlines(FixedPageModel& model);

// The forward-search mark over `rects` (page units) of page `pageNo`, in
// viewport pixels; nothing while the page is not visible. With `offset` > 0
// each rectangle is marked by a vertical bar instead: it starts `offset`
// page units right of the page's left edge on screen (that edge taken as at
// least 0), is `width` units wide (15 when `width` <= 0), and reaches 4
// pixels above and below the rectangle.
std::vector<IRect> ForwardSearchMarkRects(const FixedPageModel& model, int pageNo,
                                          const std::vector<IRect>& rects, int offset, int width);
// The mark's opacity out of 255 at fade step 0..4: 95, 76, 57, 38, 19.
int ForwardSearchMarkAlpha(int fadeStep);
