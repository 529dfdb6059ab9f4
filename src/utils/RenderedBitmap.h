// An owned, immutable-once-handed-over top-down pixel buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "utils/Geometry.h"

class RenderedBitmap {
  public:
    // No bitmap is larger than this (2 GiB); bigger requests fail.
    static constexpr size_t kMaxBitmapBytes = (size_t)1 << 31;

    // 32: blue, green, red, unused; rows of width * 4 bytes.
    // 24: blue, green, red; rows padded to a multiple of 4 bytes.
    //  8: palette indices; rows padded to a multiple of 4 bytes.
    enum class Layout { Bgrx32, Bgr24, Palette8 };

    // Palette entries are 0x00RRGGBB. Pixels start zeroed.
    static std::unique_ptr<RenderedBitmap> Create(Layout layout, int width, int height,
                                                  std::vector<uint32_t> palette = {});
    // The same without clearing the pixels, for callers that write every
    // pixel (the padding at row ends is still cleared).
    static std::unique_ptr<RenderedBitmap> CreateUninitialized(Layout layout, int width, int height,
                                                               std::vector<uint32_t> palette = {});
    void SetPalette(std::vector<uint32_t> palette);

    Layout GetLayout() const { return layout_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    ISize Size() const { return {width_, height_}; }
    int BitsPerPixel() const;
    size_t Stride() const { return stride_; }
    const uint8_t* Data() const { return pixels_.get(); }
    uint8_t* Data() { return pixels_.get(); }
    uint8_t* Row(int y) { return pixels_.get() + stride_ * (size_t)y; }
    const uint8_t* Row(int y) const { return pixels_.get() + stride_ * (size_t)y; }
    const std::vector<uint32_t>& Palette() const { return palette_; }
    size_t ByteSize() const { return stride_ * (size_t)height_; }

    // 0x00RRGGBB of one pixel, whatever the layout.
    uint32_t PixelRgb(int x, int y) const;

  private:
    RenderedBitmap() = default;
    static std::unique_ptr<RenderedBitmap> Make(Layout layout, int width, int height,
                                                std::vector<uint32_t> palette, bool zero);
    Layout layout_ = Layout::Bgrx32;
    int width_ = 0, height_ = 0;
    size_t stride_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
    std::vector<uint32_t> palette_;
};
