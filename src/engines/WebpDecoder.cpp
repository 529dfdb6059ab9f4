#include <webp/decode.h>

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"

std::optional<RgbaImage> DecodeWebp(const uint8_t* data, size_t len) {
    WebPBitstreamFeatures features;
    if (!data || WebPGetFeatures(data, len, &features) != VP8_STATUS_OK ||
        !IsAcceptableImageSize(features.width, features.height)) {
        return std::nullopt;
    }
    RgbaImage img;
    img.width = features.width;
    img.height = features.height;
    img.hasAlpha = features.has_alpha;
    img.pixels.resize((size_t)img.width * (size_t)img.height * 4);
    int stride = img.width * 4;
    if (!WebPDecodeRGBAInto(data, len, img.pixels.data(), img.pixels.size(), stride)) {
        return std::nullopt;
    }
    return img;
}
