// Pixel size of an image read from its header alone, without decoding.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "utils/Geometry.h"

#include <string_view>

// PNG, JPEG, GIF, BMP, TIFF, WebP and SVG (its root element's width and
// height, else its viewBox). (0, 0) when the format is unknown or the header
// is damaged; a header may promise a size its data cannot give.
ISize GetImageSizeFromHeader(const uint8_t* data, size_t len);

// The root element's start tag of an SVG document ("<svg ...>", namespace
// prefix allowed), after any byte-order mark, XML declaration, comments and
// document type; empty when the data is not SVG.
std::string_view SvgRootTag(std::string_view text);

// The value of attribute `name` in a start tag; none when absent.
std::optional<std::string_view> TagAttribute(std::string_view tag, std::string_view name);
