/*
 * Decodes WebP data into RgbaImage values with libwebp. DecodeWebp checks the header's size first.
 * It decodes a still image straight into a width*height*4 buffer and passes animated files to
 * WebpFrames, taking their first frame. WebpFrames keeps its own copy of the bytes for a
 * WebPAnimDecoder and decodes forward frame by frame. It remembers how far it got, so asking for
 * an earlier frame rewinds to the start.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"

std::optional<RgbaImage> DecodeWebp(const uint8_t* data, size_t len) {
    WebPBitstreamFeatures features;
    if (!data || WebPGetFeatures(data, len, &features) != VP8_STATUS_OK ||
        !IsAcceptableImageSize(features.width, features.height)) {
        return std::nullopt;
    }
    if (features.has_animation) {
        // The bytes are copied into a vector because WebpFrames keeps them for as long as its
        // decoder lives.
        std::unique_ptr<WebpFrames> frames = WebpFrames::Open(std::vector<uint8_t>(data, data + len));
        return frames ? frames->Frame(0) : std::nullopt;
    }
    RgbaImage img;
    img.width = features.width;
    img.height = features.height;
    img.hasAlpha = features.has_alpha;
    img.pixels.resize((size_t)img.width * (size_t)img.height * 4);
    // Four bytes per RGBA pixel: the rows of a 100-pixel-wide image lie 400 bytes apart.
    int stride = img.width * 4;
    if (!WebPDecodeRGBAInto(data, len, img.pixels.data(), img.pixels.size(), stride)) {
        return std::nullopt;
    }
    return img;
}

bool IsAnimatedWebp(const uint8_t* data, size_t len) {
    WebPBitstreamFeatures features;
    return data && WebPGetFeatures(data, len, &features) == VP8_STATUS_OK && features.has_animation;
}

struct WebpFrames::Decoder {
    WebPAnimDecoder* dec = nullptr;
    // Runs whenever a WebpFrames goes away, including when Open gives up with nullptr after
    // creating the Decoder.
    ~Decoder() { WebPAnimDecoderDelete(dec); }
};

WebpFrames::~WebpFrames() = default;

std::unique_ptr<WebpFrames> WebpFrames::Open(std::vector<uint8_t> data) {
    WebPBitstreamFeatures features;
    // The canvas size is checked before the decoder allocates it.
    if (data.empty() || WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK ||
        !IsAcceptableImageSize(features.width, features.height)) {
        return nullptr;
    }
    std::unique_ptr<WebpFrames> frames(new WebpFrames());
    // WebPData below points into data_, so the bytes are moved in before the decoder is created
    // and stay for the object's lifetime.
    frames->data_ = std::move(data);
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts)) {
        return nullptr;
    }
    opts.color_mode = MODE_RGBA;  // not premultiplied, as RgbaImage wants
    opts.use_threads = 0;
    WebPData webp{frames->data_.data(), frames->data_.size()};
    frames->decoder_ = std::make_unique<Decoder>();
    frames->decoder_->dec = WebPAnimDecoderNew(&webp, &opts);
    WebPAnimInfo info;
    if (!frames->decoder_->dec || !WebPAnimDecoderGetInfo(frames->decoder_->dec, &info) ||
        info.frame_count < 1 || info.frame_count > (uint32_t)INT32_MAX ||
        !IsAcceptableImageSize((int)info.canvas_width, (int)info.canvas_height)) {
        return nullptr;
    }
    frames->frameCount_ = (int)info.frame_count;
    frames->canvas_ = {(int)info.canvas_width, (int)info.canvas_height};
    return frames;
}

std::optional<RgbaImage> WebpFrames::Frame(int index) {
    if (index < 0 || index >= frameCount_) {
        return std::nullopt;
    }
    WebPAnimDecoder* dec = decoder_->dec;
    // nextFrame_ counts frames already composed. Asking for frame 2 after frame 5 rewinds and
    // decodes frames 0 to 2 again, while asking for frame 6 next decodes only one more.
    if (index < nextFrame_) {
        // Frames build on the ones before them: start over.
        WebPAnimDecoderReset(dec);
        nextFrame_ = 0;
    }
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // Each GetNext composes one more frame onto the decoder's canvas. After the loop, canvas shows
    // frame `index`.
    while (nextFrame_ <= index) {
        if (!WebPAnimDecoderHasMoreFrames(dec) || !WebPAnimDecoderGetNext(dec, &canvas, &timestamp)) {
            // A damaged frame: the decoder cannot go on from here.
            WebPAnimDecoderReset(dec);
            nextFrame_ = 0;
            return std::nullopt;
        }
        nextFrame_++;
    }
    RgbaImage img;
    img.width = canvas_.dx;
    img.height = canvas_.dy;
    size_t bytes = (size_t)img.width * (size_t)img.height * 4;
    // The composed pixels are copied out of the decoder's canvas into the returned image.
    img.pixels.assign(canvas, canvas + bytes);
    // Alpha bytes sit at every fourth index, starting at 3. hasAlpha becomes true at the first one
    // that is not 255, which also ends the loop.
    for (size_t i = 3; i < bytes && !img.hasAlpha; i += 4) {
        img.hasAlpha = img.pixels[i] != 255;
    }
    return img;
}
