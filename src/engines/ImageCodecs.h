// Decoders for the image formats MuPDF does not read: TGA (our own reader),
// WebP (libwebp), JPEG XR (libjxr) and the frames of animated GIF (giflib).
// They know nothing of MuPDF, so they can be tested and fuzzed alone. Every
// decoder refuses sizes beyond kMaxImagePixels before allocating pixels, and
// refuses data that ends before the pixels do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "utils/Geometry.h"

// Decoded pixels: rows top-down, four bytes per pixel (red, green, blue,
// alpha, not premultiplied).
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool hasAlpha = false;  // false: every alpha byte is 255
    float dpiX = 0;         // 0 when the file does not say
    float dpiY = 0;
};

std::optional<RgbaImage> DecodeTga(const uint8_t* data, size_t len);
// The first image of a WebP file.
std::optional<RgbaImage> DecodeWebp(const uint8_t* data, size_t len);
// The first frame of a JPEG XR file, with its resolution.
std::optional<RgbaImage> DecodeJxr(const uint8_t* data, size_t len);

// The frames of a GIF file, each composed over the ones before it as an
// animation shows it (frame positions, transparency and disposal methods),
// on a canvas of the file's logical screen size.
//
// Threading: one thread at a time (it keeps a decoding cursor, so frames
// asked for in order are decoded once each).
class GifFrames {
  public:
    // Null when the data is not a GIF or holds no complete frame.
    static std::unique_ptr<GifFrames> Open(std::vector<uint8_t> data);
    ~GifFrames();
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    int FrameCount() const { return frameCount_; }
    ISize CanvasSize() const { return canvas_; }
    // Frame `index` (0-based) as shown.
    std::optional<RgbaImage> Frame(int index);

    struct Decoder;

  private:
    GifFrames() = default;
    bool Restart();
    bool DrawNextFrame();

    std::vector<uint8_t> data_;
    int frameCount_ = 0;
    ISize canvas_;
    std::unique_ptr<Decoder> decoder_;
    int nextFrame_ = 0;              // frame the decoder reads next
    std::vector<uint8_t> screen_;    // the canvas after frame nextFrame_ - 1
    std::vector<uint8_t> previous_;  // the canvas before that frame (disposal 3)
    int pendingDisposal_ = 0;        // disposal of the frame last drawn
    IRect pendingRect_;              // and where it was drawn
};
