// Decoding of page pictures for the image engines: the format is sniffed
// from the data, and the pixels come from MuPDF's decoders (PNG, JPEG, BMP,
// TIFF, JPEG 2000 and the other formats MuPDF reads), from libwebp, libjxr,
// giflib or our own TGA reader. The result is a MuPDF image over decoded
// pixels, which MuPDF's draw device scales and rotates onto bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/ImageCodecs.h"
#include "engines/MuPdfBase.h"

// A decoded picture. Immutable once made, so several threads may draw it at
// once; it is shared between the page cache and running renders.
class PageImage {
  public:
    // Takes over one reference to `image`; `ctx` must outlive the object.
    PageImage(MuPdfContext& ctx, fz_image* image, size_t bytes, float dpiX, float dpiY);
    ~PageImage();  // drops the image with the calling thread's context
    PageImage(const PageImage&) = delete;
    PageImage& operator=(const PageImage&) = delete;

    fz_image* Image() const { return image_; }
    ISize Size() const;
    // Resolution in dots per inch; 0 when the file does not give one.
    float DpiX() const { return dpiX_; }
    float DpiY() const { return dpiY_; }
    // Memory the decoded pixels take.
    size_t ByteSize() const { return bytes_; }

  private:
    MuPdfContext& ctx_;
    fz_image* image_;
    size_t bytes_;
    float dpiX_, dpiY_;
};

using PageImagePtr = std::shared_ptr<const PageImage>;

// The first picture of image data of any supported kind; none when the kind
// is unknown, the data is damaged, or the picture exceeds kMaxImagePixels.
PageImagePtr DecodeImageData(MuPdfContext& ctx, const uint8_t* data, size_t len);
PageImagePtr PageImageFromRgba(MuPdfContext& ctx, const RgbaImage& rgba);

// Pages of a multi-page TIFF (1 for other data that decodes).
int TiffPageCount(MuPdfContext& ctx, const uint8_t* data, size_t len);
// Page `index` (0-based) of a TIFF.
PageImagePtr DecodeTiffPage(MuPdfContext& ctx, const uint8_t* data, size_t len, int index);

// Draws the part `pageRect` of a page showing `image` stretched over a page
// box of `pageSize` (page units), transformed by zoom and rotation, onto a
// new white 32-bit bitmap covering the part's enclosing integer rectangle.
std::unique_ptr<RenderedBitmap> DrawPageImage(MuPdfContext& ctx, const PageImage& image,
                                              DSize pageSize, float zoom, int rotation,
                                              const DRect& pageRect);
