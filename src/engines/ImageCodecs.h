// Decoders for the image formats MuPDF does not read: TGA (our own reader),
// WebP and its animations (libwebp), JPEG XR (libjxr), the frames of
// animated GIF (giflib), and TIFF layouts MuPDF refuses (libtiff).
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
// The first image of a WebP file (the first frame of an animation).
std::optional<RgbaImage> DecodeWebp(const uint8_t* data, size_t len);
bool IsAnimatedWebp(const uint8_t* data, size_t len);
// The first frame of a JPEG XR file, with its resolution.
std::optional<RgbaImage> DecodeJxr(const uint8_t* data, size_t len);
// Page `index` (0-based) of a TIFF file, in any layout libtiff reads
// (separate colour planes too), with its resolution.
std::optional<RgbaImage> DecodeTiff(const uint8_t* data, size_t len, int index);
// The number of pages of a TIFF file as libtiff counts them; 0 when it
// cannot read the file.
int TiffFrameCount(const uint8_t* data, size_t len);

// The frames of an animation, each composed over the ones before it as the
// animation shows it, on a canvas of the file's size.
//
// Threading: one thread at a time (decoders keep a cursor, so frames asked
// for in order are decoded once each).
class ImageFrames {
  public:
    virtual ~ImageFrames() = default;
    virtual int FrameCount() const = 0;
    virtual ISize CanvasSize() const = 0;
    // Frame `index` (0-based) as shown.
    virtual std::optional<RgbaImage> Frame(int index) = 0;
};

// The frames of a WebP file (one for a still picture), through libwebp's
// demuxer.
class WebpFrames : public ImageFrames {
  public:
    // Null when the data is not a WebP file or its canvas is too large.
    static std::unique_ptr<WebpFrames> Open(std::vector<uint8_t> data);
    ~WebpFrames() override;
    WebpFrames(const WebpFrames&) = delete;
    WebpFrames& operator=(const WebpFrames&) = delete;

    int FrameCount() const override { return frameCount_; }
    ISize CanvasSize() const override { return canvas_; }
    std::optional<RgbaImage> Frame(int index) override;

    struct Decoder;

  private:
    WebpFrames() = default;
    std::vector<uint8_t> data_;  // the decoder reads from it
    int frameCount_ = 0;
    ISize canvas_;
    std::unique_ptr<Decoder> decoder_;
    int nextFrame_ = 0;  // frame the decoder gives next
};

// The frames of a GIF file (frame positions, transparency and disposal
// methods applied), on a canvas of the file's logical screen size.
class GifFrames : public ImageFrames {
  public:
    // Null when the data is not a GIF or holds no complete frame.
    static std::unique_ptr<GifFrames> Open(std::vector<uint8_t> data);
    ~GifFrames() override;
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    int FrameCount() const override { return frameCount_; }
    ISize CanvasSize() const override { return canvas_; }
    std::optional<RgbaImage> Frame(int index) override;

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
