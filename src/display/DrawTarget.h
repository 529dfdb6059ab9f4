// Where the render cache paints pages: the canvas implements it over its
// painter, tests over a plain pixel buffer. Rectangles are in the target's
// pixels; the target clips to its own size.
#pragma once

#include <cstdint>

#include "utils/Geometry.h"
#include "utils/RenderedBitmap.h"

class DrawTarget {
  public:
    virtual ~DrawTarget() = default;
    // Copies `src` (bitmap pixels) unscaled so that its top-left lands on `dst`.
    virtual void Blit(const RenderedBitmap& bmp, const IRect& src, IPoint dst) = 0;
    // Scales `src` into `dst`; `smooth` asks for filtering, else a plain
    // pixel copy (nearest neighbour).
    virtual void Stretch(const RenderedBitmap& bmp, const IRect& src, const IRect& dst,
                         bool smooth) = 0;
    // rgb is 0x00RRGGBB.
    virtual void FillRect(const IRect& r, uint32_t rgb) = 0;
};
