/*
 * Turns encoded image bytes into PageImage objects that hold a MuPDF image over decoded pixels,
 * and draws them onto bitmaps. DecodeImageData sniffs the format from the data and sends TGA,
 * WebP, JPEG XR and GIF to the decoders of ImageCodecs.h. PageImageFromRgba copies their RGBA
 * output into a MuPDF pixmap. Every other kind goes to MuPDF, with libtiff as the fallback for
 * TIFF. Both paths end in FromPixmap, and DrawPageImage scales and rotates the result onto a new
 * bitmap through MuPDF's draw device.
 */
#include "engines/ImageDecoder.h"

#include <cstring>

#include "engines/ImageHeaders.h"
#include "utils/ImageSniff.h"

PageImage::PageImage(MuPdfContext& ctx, fz_image* image, size_t bytes, float dpiX, float dpiY)
    : ctx_(ctx), image_(image), bytes_(bytes), dpiX_(dpiX), dpiY_(dpiY) {}

// Each PageImage owns exactly one image reference, dropped here.
PageImage::~PageImage() {
    fz_drop_image(ctx_.Ctx(), image_);
}

ISize PageImage::Size() const {
    return {image_->w, image_->h};
}

namespace {

// Wraps a decoded pixmap (taking over its reference) as a drawable image.
PageImagePtr FromPixmap(MuPdfContext& mu, fz_pixmap* pix, float dpiX, float dpiY) {
    fz_context* ctx = mu.Ctx();
    fz_image* image = nullptr;
    // Computed before the pixmap reference is dropped; using stride counts the whole of each row
    // as MuPDF lays it out.
    size_t bytes = (size_t)pix->h * (size_t)pix->stride;
    fz_try(ctx) {
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
        // Smooth when enlarging too, not only when shrinking.
        image->interpolate = 1;
    }
    fz_always(ctx) {
        // The reference handed in is dropped on success and on failure alike, so callers must not
        // drop it again.
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        return nullptr;
    }
    return std::make_shared<PageImage>(mu, image, bytes, dpiX, dpiY);
}

// MuPDF's decoders: the header is read first, and pictures too large are
// refused before their pixels are allocated.
PageImagePtr DecodeWithMuPdf(MuPdfContext& mu, const uint8_t* data, size_t len) {
    fz_context* ctx = mu.Ctx();
    fz_buffer* buf = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* pix = nullptr;
    int xres = 0, yres = 0;
    fz_var(buf);
    fz_var(image);
    fz_var(pix);
    fz_try(ctx) {
        // Shares data without copying it; the buffer is dropped before returning, after the pixels
        // are decoded.
        buf = fz_new_buffer_from_shared_data(ctx, data, len);
        image = fz_new_image_from_buffer(ctx, buf);
        if (!IsAcceptableImageSize(image->w, image->h)) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "image too large");
        }
        fz_image_resolution(image, &xres, &yres);
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        return nullptr;
    }
    // The pixmap reference from MuPDF passes on to FromPixmap, which drops it.
    return FromPixmap(mu, pix, (float)xres, (float)yres);
}

std::optional<RgbaImage> DecodeGifFirstFrame(const uint8_t* data, size_t len) {
    // The bytes are copied because GifFrames keeps its own copy to decode from.
    std::unique_ptr<GifFrames> frames = GifFrames::Open(std::vector<uint8_t>(data, data + len));
    return frames ? frames->Frame(0) : std::nullopt;
}

}  // namespace

PageImagePtr PageImageFromRgba(MuPdfContext& mu, const RgbaImage& rgba) {
    // The pixel buffer must hold exactly width × height × 4 bytes, so a short buffer is refused
    // before anything is copied.
    if (!IsAcceptableImageSize(rgba.width, rgba.height) ||
        rgba.pixels.size() != (size_t)rgba.width * (size_t)rgba.height * 4) {
        return nullptr;
    }
    fz_context* ctx = mu.Ctx();
    fz_pixmap* pix = nullptr;
    fz_try(ctx) {
        // Without alpha the pixmap holds three bytes per pixel, and the alpha bytes, all 255 in
        // that case, are not copied.
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), rgba.width, rgba.height, nullptr,
                            rgba.hasAlpha ? 1 : 0);
    }
    fz_catch(ctx) {
        return nullptr;
    }
    const uint8_t* in = rgba.pixels.data();
    for (int y = 0; y < rgba.height; y++) {
        // Output rows start at multiples of pix->stride, while the source rows are packed at four
        // bytes per pixel.
        uint8_t* out = pix->samples + (size_t)y * (size_t)pix->stride;
        for (int x = 0; x < rgba.width; x++, in += 4) {
            if (rgba.hasAlpha) {
                // MuPDF keeps colours premultiplied by alpha.
                uint8_t a = in[3];
                *out++ = (uint8_t)((in[0] * a + 127) / 255);
                *out++ = (uint8_t)((in[1] * a + 127) / 255);
                *out++ = (uint8_t)((in[2] * a + 127) / 255);
                *out++ = a;
            } else {
                memcpy(out, in, 3);
                out += 3;
            }
        }
    }
    return FromPixmap(mu, pix, rgba.dpiX, rgba.dpiY);
}

PageImagePtr DecodeImageData(MuPdfContext& ctx, const uint8_t* data, size_t len) {
    // The kind comes from the bytes, not from a file name.
    const char* kind = ImageKindFromData(data, len);
    if (!kind) {
        return nullptr;
    }
    std::string_view k(kind);
    std::optional<RgbaImage> rgba;
    if (k == ".tga") {
        rgba = DecodeTga(data, len);
    } else if (k == ".webp") {
        rgba = DecodeWebp(data, len);
    } else if (k == ".jxr") {
        rgba = DecodeJxr(data, len);
    } else if (k == ".gif") {
        rgba = DecodeGifFirstFrame(data, len);
    } else {
        if (k == ".png" && IsPngWithPresetDictionary(data, len)) {
            return nullptr;
        }
        PageImagePtr image = DecodeWithMuPdf(ctx, data, len);
        // For every kind but TIFF, MuPDF's result is returned whether or not it decoded anything.
        if (image || k != ".tif") {
            return image;
        }
        // Separate colour planes and other layouts MuPDF refuses.
        rgba = DecodeTiff(data, len, 0);
    }
    return rgba ? PageImageFromRgba(ctx, *rgba) : nullptr;
}

int TiffPageCount(MuPdfContext& mu, const uint8_t* data, size_t len) {
    fz_context* ctx = mu.Ctx();
    int count = 0;
    fz_try(ctx) {
        // A throw or a count of 0 falls back to libtiff's count, which is itself 0 for data
        // libtiff cannot read.
        count = fz_load_tiff_subimage_count(ctx, data, len);
    }
    fz_catch(ctx) {
        count = 0;
    }
    return count > 0 ? count : TiffFrameCount(data, len);
}

PageImagePtr DecodeTiffPage(MuPdfContext& mu, const uint8_t* data, size_t len, int index) {
    if (index == 0) {
        // Page 0 takes the general path, which tries MuPDF first and then libtiff.
        return DecodeImageData(mu, data, len);
    }
    // The page size is read from the TIFF header first, so an oversized page is refused before
    // MuPDF allocates its pixels.
    std::optional<ISize> size = TiffPageSizeFromHeader(data, len, index);
    if (!size || !IsAcceptableImageSize(size->dx, size->dy)) {
        return nullptr;
    }
    fz_context* ctx = mu.Ctx();
    fz_pixmap* pix = nullptr;
    fz_try(ctx) {
        pix = fz_load_tiff_subimage(ctx, data, len, index);
    }
    fz_catch(ctx) {
        pix = nullptr;
    }
    if (!pix) {
        std::optional<RgbaImage> rgba = DecodeTiff(data, len, index);
        return rgba ? PageImageFromRgba(mu, *rgba) : nullptr;
    }
    // Checked again on the decoded pixmap, whose size may differ from what the header said.
    if (!IsAcceptableImageSize(pix->w, pix->h)) {
        fz_drop_pixmap(ctx, pix);
        return nullptr;
    }
    return FromPixmap(mu, pix, (float)pix->xres, (float)pix->yres);
}

std::unique_ptr<RenderedBitmap> DrawPageImage(MuPdfContext& mu, const PageImage& image,
                                              DSize pageSize, float zoom, int rotation,
                                              const DRect& pageRect) {
    ViewTransform vt = ViewTransform::Make(pageSize, zoom, rotation);
    // The area is rounded to its enclosing integer rectangle, and its origin is subtracted below.
    // An area at (50, 20) draws with the view shifted by (-50, -20).
    IRect area = vt.Apply(pageRect).Round();
    if (area.dx <= 0 || area.dy <= 0) {
        return nullptr;
    }
    auto bmp = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Bgrx32, area.dx, area.dy);
    if (!bmp) {
        return nullptr;
    }
    // The image's unit square becomes the page box, then the view, then
    // the bitmap's own origin.
    fz_matrix ctm = fz_concat(fz_scale((float)pageSize.dx, (float)pageSize.dy),
                              fz_make_matrix(vt.a, vt.b, vt.c, vt.d, vt.e - (float)area.x,
                                             vt.f - (float)area.y));
    fz_context* ctx = mu.Ctx();
    fz_pixmap* target = nullptr;
    fz_device* dev = nullptr;
    fz_var(target);
    fz_var(dev);
    bool ok = true;
    fz_try(ctx) {
        // Blue, green, red and a fourth byte: the bitmap's own layout, so
        // MuPDF draws straight into it.
        target = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), area.dx, area.dy, nullptr, 1,
                                         (int)bmp->Stride(), bmp->Data());
        // Sets every byte to 255, so parts the image does not cover, or covers transparently, end
        // up white.
        fz_clear_pixmap_with_value(ctx, target, 255);
        dev = fz_new_draw_device(ctx, fz_identity, target);
        fz_fill_image(ctx, dev, image.Image(), ctm, 1.0f, fz_default_color_params);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        // The pixmap only borrows the bitmap's memory, so dropping it leaves bmp intact.
        fz_drop_pixmap(ctx, target);
    }
    fz_catch(ctx) {
        ok = false;
    }
    if (!ok) {
        return nullptr;
    }
    return bmp;
}
