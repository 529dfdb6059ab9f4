// What image files tell in their headers, read without decoding a pixel:
// the pixel size (so a comic book's pages can be laid out without decoding
// them), and the descriptive tags of TIFF files and of JPEG Exif blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "utils/Geometry.h"

// No decoded image may hold more pixels than this (about 512 MB as 32-bit
// pixels): larger images are refused before anything is allocated for them.
constexpr int64_t kMaxImagePixels = 128ll << 20;

// True when width x height is a positive size within kMaxImagePixels.
bool IsAcceptableImageSize(int64_t width, int64_t height);

// The pixel size from the header of PNG, JPEG, GIF (its logical screen),
// BMP, TGA, TIFF (first page), WebP or JPEG 2000 data; none when `len` bytes
// do not reach the size yet, or the data is none of these.
std::optional<ISize> ImageSizeFromHeader(const uint8_t* data, size_t len);

// The pixel size of page `index` (0-based) of a TIFF file.
std::optional<ISize> TiffPageSizeFromHeader(const uint8_t* data, size_t len, int index);

// A PNG whose first image-data chunk starts a zlib stream that needs a
// preset dictionary, which PNG does not allow; such files are refused.
bool IsPngWithPresetDictionary(const uint8_t* data, size_t len);

// Descriptive tags of a TIFF structure (a TIFF file, or the Exif block of a
// JPEG file): ASCII tags as given, the Windows "XP" tags decoded from UTF-16.
// Empty fields were not there.
struct ImageTags {
    std::string title;      // 270 ImageDescription, else 40091 XPTitle
    std::string author;     // 315 Artist, else 40093 XPAuthor
    std::string copyright;  // 33432
    std::string subject;    // 40095 XPSubject
    std::string created;    // 306 DateTime, else 36868 DateTimeOriginal
    std::string software;   // 305
};
ImageTags ReadImageTags(const uint8_t* data, size_t len);
