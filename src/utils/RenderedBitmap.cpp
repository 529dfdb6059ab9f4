#include "utils/RenderedBitmap.h"

#include <cstring>
#include <new>

int RenderedBitmap::BitsPerPixel() const {
    switch (layout_) {
        case Layout::Bgrx32: return 32;
        case Layout::Bgr24: return 24;
        case Layout::Palette8: return 8;
    }
    return 32;
}

std::unique_ptr<RenderedBitmap> RenderedBitmap::Create(Layout layout, int width, int height,
                                                       std::vector<uint32_t> palette) {
    return Make(layout, width, height, std::move(palette), true);
}

std::unique_ptr<RenderedBitmap> RenderedBitmap::CreateUninitialized(Layout layout, int width,
                                                                    int height,
                                                                    std::vector<uint32_t> palette) {
    return Make(layout, width, height, std::move(palette), false);
}

void RenderedBitmap::SetPalette(std::vector<uint32_t> palette) {
    if (palette.size() <= 256) {
        palette_ = std::move(palette);
    }
}

std::unique_ptr<RenderedBitmap> RenderedBitmap::Make(Layout layout, int width, int height,
                                                     std::vector<uint32_t> palette, bool zero) {
    if (width <= 0 || height <= 0 || palette.size() > 256) {
        return nullptr;
    }
    std::unique_ptr<RenderedBitmap> bmp(new (std::nothrow) RenderedBitmap());
    if (!bmp) {
        return nullptr;
    }
    bmp->layout_ = layout;
    bmp->width_ = width;
    bmp->height_ = height;
    size_t bpp = bmp->BitsPerPixel() / 8;
    bmp->stride_ = ((size_t)width * bpp + 3) & ~(size_t)3;
    size_t total = bmp->stride_ * (size_t)height;
    // Absurd sizes are refused before asking for memory: the system may
    // promise it and then end the process when the pixels are touched.
    if (total > kMaxBitmapBytes) {
        return nullptr;
    }
    // Huge pages fail cleanly instead of ending the process.
    bmp->pixels_.reset(zero ? new (std::nothrow) uint8_t[total]() : new (std::nothrow) uint8_t[total]);
    if (!bmp->pixels_) {
        return nullptr;
    }
    // Callers of the uninitialised form write every pixel but not the bytes
    // that pad rows to four: cleared here, so that two renders of a page are
    // equal byte for byte and no stale memory reaches a saved or copied image.
    size_t used = (size_t)width * bpp;
    if (!zero && bmp->stride_ > used) {
        for (int y = 0; y < height; y++) {
            memset(bmp->Row(y) + used, 0, bmp->stride_ - used);
        }
    }
    bmp->palette_ = std::move(palette);
    return bmp;
}

uint32_t RenderedBitmap::PixelRgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    const uint8_t* row = Row(y);
    switch (layout_) {
        case Layout::Bgrx32: {
            const uint8_t* p = row + x * 4;
            return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
        case Layout::Bgr24: {
            const uint8_t* p = row + x * 3;
            return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
        case Layout::Palette8: {
            uint8_t idx = row[x];
            return idx < palette_.size() ? palette_[idx] & 0xFFFFFF : 0;
        }
    }
    return 0;
}
