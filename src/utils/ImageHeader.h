// Pixel size of an image read from its header alone, without decoding.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utils/Geometry.h"

// PNG, JPEG, GIF, BMP, TIFF and WebP. (0, 0) when the format is unknown or
// the header is damaged; a header may promise a size its data cannot give.
ISize GetImageSizeFromHeader(const uint8_t* data, size_t len);
