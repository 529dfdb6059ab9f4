// JPEG XR through jxrlib's glue layer: a decoder over a memory stream and a
// format converter to 32-bit RGBA (or 24-bit RGB for formats that have no
// conversion to RGBA).

#include <cstring>

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"

// Last: jxrlib's headers define macros (min, max, __bound, ...) that break
// the standard library's headers.
extern "C" {
#include <JXRGlue.h>
}

namespace {

struct JxrHandles {
    PKCodecFactory* codecs = nullptr;
    PKFactory* factory = nullptr;
    WMPStream* stream = nullptr;
    PKImageDecode* decoder = nullptr;
    PKFormatConverter* converter = nullptr;

    ~JxrHandles() {
        if (converter) converter->Release(&converter);
        if (decoder) decoder->Release(&decoder);  // leaves the stream, which it does not own
        if (stream) stream->Close(&stream);
        if (factory) factory->Release(&factory);
        if (codecs) codecs->Release(&codecs);
    }
};

bool ConvertTo(JxrHandles& h, const PKPixelFormatGUID& format) {
    if (h.converter) {
        h.converter->Release(&h.converter);
    }
    return h.codecs->CreateFormatConverter(&h.converter) == WMP_errSuccess &&
           h.converter->Initialize(h.converter, h.decoder, nullptr, format) == WMP_errSuccess;
}

}  // namespace

std::optional<RgbaImage> DecodeJxr(const uint8_t* data, size_t len) {
    if (!data || len < 16) {
        return std::nullopt;
    }
    // jxrlib reads from a non-const pointer but does not write.
    std::vector<uint8_t> copy(data, data + len);
    JxrHandles h;
    if (PKCreateCodecFactory(&h.codecs, WMP_SDK_VERSION) != WMP_errSuccess ||
        PKCreateFactory(&h.factory, PK_SDK_VERSION) != WMP_errSuccess ||
        h.factory->CreateStreamFromMemory(&h.stream, copy.data(), copy.size()) != WMP_errSuccess ||
        PKImageDecode_Create_WMP(&h.decoder) != WMP_errSuccess) {
        return std::nullopt;
    }
    if (h.decoder->Initialize(h.decoder, h.stream) != WMP_errSuccess) {
        return std::nullopt;
    }
    I32 w = 0, ht = 0;
    Float rx = 0, ry = 0;
    if (h.decoder->GetSize(h.decoder, &w, &ht) != WMP_errSuccess || !IsAcceptableImageSize(w, ht)) {
        return std::nullopt;
    }
    h.decoder->GetResolution(h.decoder, &rx, &ry);

    RgbaImage img;
    img.width = w;
    img.height = ht;
    img.dpiX = rx;
    img.dpiY = ry;
    img.pixels.resize((size_t)w * (size_t)ht * 4);
    PKRect rect = {0, 0, w, ht};
    if (ConvertTo(h, GUID_PKPixelFormat32bppRGBA) &&
        h.converter->Copy(h.converter, &rect, img.pixels.data(), (U32)(w * 4)) == WMP_errSuccess) {
        img.hasAlpha = false;
        for (size_t k = 3; k < img.pixels.size(); k += 4) {
            if (img.pixels[k] != 255) {
                img.hasAlpha = true;
                break;
            }
        }
        return img;
    }
    // No conversion to RGBA: take 24-bit RGB and widen it.
    std::vector<uint8_t> rgb((size_t)w * (size_t)ht * 3);
    if (!ConvertTo(h, GUID_PKPixelFormat24bppRGB) ||
        h.converter->Copy(h.converter, &rect, rgb.data(), (U32)(w * 3)) != WMP_errSuccess) {
        return std::nullopt;
    }
    for (size_t k = 0, n = (size_t)w * (size_t)ht; k < n; k++) {
        memcpy(&img.pixels[k * 4], &rgb[k * 3], 3);
        img.pixels[k * 4 + 3] = 255;
    }
    return img;
}
