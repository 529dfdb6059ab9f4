// Small images made by the tests themselves, in the formats whose readers
// are ours or whose edge cases no corpus file shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A PNG of one colour (0xRRGGBB), made with MuPDF's encoder.
std::string MakePng(int width, int height, uint32_t rgb);
// Only the signature and header chunk of a PNG claiming this size.
std::string MakePngHeaderOnly(int width, int height);

struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    uint8_t colorIndex = 0;  // the frame is filled with this palette entry
    int disposal = 0;        // 0..3
    int transparentIndex = -1;
};
// An animated GIF on a canvas of the given size with a palette of
// 0 black, 1 red, 2 green, 3 blue.
std::string MakeGif(int width, int height, const std::vector<GifFrame>& frames);

// An uncompressed 8-bit RGB TIFF with one page per colour, each `width` x
// `height` plus the page index (so pages differ in size).
std::string MakeTiff(int width, int height, const std::vector<uint32_t>& pageColors);

// An uncompressed 8-bit RGB TIFF stored as three separate colour planes
// (PlanarConfiguration 2): its left half is `left`, its right half `right`.
std::string MakePlanarTiff(int width, int height, uint32_t left, uint32_t right);

// An animated WebP (lossless), one frame per colour, each covering the
// whole canvas.
std::string MakeAnimatedWebp(int width, int height, const std::vector<uint32_t>& frameColors);

// A 24-bit bottom-up BMP whose top half is `top` and bottom half `bottom`
// (rows padded to 4 bytes, so odd widths test the padding).
std::string MakeBmp(int width, int height, uint32_t top, uint32_t bottom);

}  // namespace testsupport
