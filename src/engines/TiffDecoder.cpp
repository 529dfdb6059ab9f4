#include <tiffio.h>

#include <cstring>
#include <mutex>

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"

// libtiff reads the layouts MuPDF's TIFF reader refuses (separate colour
// planes above all). It reads from memory through client callbacks, never
// from a file of its own.

namespace {

struct MemoryFile {
    const uint8_t* data;
    toff_t size;
    toff_t pos = 0;
};

tsize_t Read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->size) {
        return 0;
    }
    toff_t left = f->size - f->pos;
    toff_t take = (toff_t)n < left ? (toff_t)n : left;
    memcpy(buf, f->data + f->pos, (size_t)take);
    f->pos += take;
    return (tsize_t)take;
}

tsize_t Write(thandle_t, tdata_t, tsize_t) {
    return 0;
}

toff_t Seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    // toff_t is unsigned: a negative offset wraps, and the sum must stay in the file.
    toff_t to = base + off;
    if (to > f->size) {
        return (toff_t)-1;
    }
    f->pos = to;
    return to;
}

int Close(thandle_t) {
    return 0;
}

toff_t Size(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size;
}

int Map(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void Unmap(thandle_t, tdata_t, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle Open(MemoryFile* file) {
    // Damaged files are a load error of ours, not lines on standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    // "m": never map the data, it is already in memory.
    return TiffHandle(TIFFClientOpen("image", "rm", file, Read, Write, Seek, Close, Size, Map, Unmap));
}

}  // namespace

int TiffFrameCount(const uint8_t* data, size_t len) {
    MemoryFile file{data, (toff_t)len};
    TiffHandle tif = Open(&file);
    if (!tif) {
        return 0;
    }
    // Bounded: a chain of directories may loop or run very long.
    int count = 1;
    while (count < (1 << 16) && TIFFReadDirectory(tif.get())) {
        count++;
    }
    return count;
}

std::optional<RgbaImage> DecodeTiff(const uint8_t* data, size_t len, int index) {
    if (!data || index < 0) {
        return std::nullopt;
    }
    MemoryFile file{data, (toff_t)len};
    TiffHandle tif = Open(&file);
    if (!tif || !TIFFSetDirectory(tif.get(), (tdir_t)index)) {
        return std::nullopt;
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w > (uint32_t)INT32_MAX || h > (uint32_t)INT32_MAX || !IsAcceptableImageSize((int)w, (int)h)) {
        return std::nullopt;
    }
    char why[1024];
    if (!TIFFRGBAImageOK(tif.get(), why)) {
        return std::nullopt;
    }
    std::vector<uint32_t> raster((size_t)w * h);
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        return std::nullopt;
    }
    RgbaImage img;
    img.width = (int)w;
    img.height = (int)h;
    img.pixels.resize(raster.size() * 4);
    uint8_t* out = img.pixels.data();
    for (uint32_t px : raster) {
        *out++ = (uint8_t)TIFFGetR(px);
        *out++ = (uint8_t)TIFFGetG(px);
        *out++ = (uint8_t)TIFFGetB(px);
        *out++ = (uint8_t)TIFFGetA(px);
        img.hasAlpha |= TIFFGetA(px) != 255;
    }
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) &&
        xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
        float perInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
        img.dpiX = xres * perInch;
        img.dpiY = yres * perInch;
    }
    return img;
}
