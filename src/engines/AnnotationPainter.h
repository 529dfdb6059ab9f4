// Draws user annotations straight into a rendered bitmap, for engines whose
// library renders pixels rather than into a drawing device (DjVu).
//
// Shapes are axis-aligned (pages turn by quarter turns only), so filling
// with coverage at the edges gives smooth results without a rasteriser.
#pragma once

#include <functional>
#include <vector>

#include "engines/DocEngine.h"
#include "utils/RenderedBitmap.h"

// `toBitmap` maps a rectangle in page coordinates to bitmap pixels (zoom,
// rotation and the bitmap's origin applied); `zoom` sizes the pens. A grey
// bitmap becomes 24-bit first when any annotation is drawn on it, so that
// colours survive. Returns the bitmap to use (the same one or its colour copy).
std::unique_ptr<RenderedBitmap> PaintUserAnnotations(
    std::unique_ptr<RenderedBitmap> bmp, const std::vector<UserAnnotation>& annots,
    const std::function<DRect(const DRect&)>& toBitmap, double zoom);
