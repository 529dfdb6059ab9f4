// Recognises image formats by their first bytes; used by the engine factory,
// the image engines and the ebook readers that keep images in records.
#pragma once

#include <cstddef>
#include <cstdint>

// The image format of the data's first bytes as its file extension
// (".png", ".jpg", ...), or nullptr.
const char* ImageKindFromData(const uint8_t* data, size_t len);
