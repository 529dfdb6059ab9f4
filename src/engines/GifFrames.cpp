// Animated GIF frames over giflib's record-level interface, which decodes
// one frame at a time (its whole-file reader would keep every frame).

#include <gif_lib.h>

#include <cstring>

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"

namespace {

// The bytes giflib reads from, with a read cursor; giflib reaches it through the UserData pointer
// passed to DGifOpen.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// giflib's input callback copies up to len bytes from the cursor and returns how many it copied.
// Near the end of the data that is fewer than asked, and 0 once the cursor reaches size.
int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
    auto* in = (MemoryInput*)gif->UserData;
    size_t n = std::min((size_t)len, in->size - in->pos);
    memcpy(buf, in->data + in->pos, n);
    in->pos += n;
    return (int)n;
}

// Matches no palette index, because the indexes read from a line are never negative.
constexpr int kNoTransparency = -1;

}  // namespace

// giflib's reader with the memory it reads from.
struct GifFrames::Decoder {
    MemoryInput input;
    GifFileType* gif = nullptr;

    // DGifOpen reads the header and the logical screen descriptor. On failure gif stays null,
    // which both Open and Restart check before any use.
    Decoder(const uint8_t* data, size_t size) : input{data, size} {
        int error = 0;
        gif = DGifOpen(&input, ReadFromMemory, &error);
    }
    // The memory read from belongs to GifFrames::data_, not to the decoder, so data_ must outlive
    // every decoder made over it.
    ~Decoder() {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Skips extensions until the next image descriptor, which it reads;
    // the graphic control block before it fills `gcb`. False at the end of
    // the file or on an error.
    bool NextImage(GraphicsControlBlock* gcb) {
        // Reset on each call, so a frame with no graphic control block inherits no disposal or
        // transparency from an earlier frame.
        gcb->DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb->TransparentColor = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
            if (type == TERMINATE_RECORD_TYPE) return false;
            if (type == IMAGE_DESC_RECORD_TYPE) {
                return DGifGetImageDesc(gif) == GIF_OK;
            }
            if (type != EXTENSION_RECORD_TYPE) continue;
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
            // ext[0] is the sub-block length, and DGifExtensionToGCB reads the four bytes after
            // it: flags, delay and transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                DGifExtensionToGCB(ext[0], ext + 1, gcb);
            }
            // Every remaining sub-block must be consumed, or the next record type would be read
            // from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
            }
        }
    }

    // Passes over the compressed data of the image just described.
    bool SkipImageData() {
        // DGifGetCode hands back raw compressed blocks, so the image is passed over without
        // decoding pixels. The loop ends when giflib returns a null block.
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
        while (block) {
            if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
        }
        return true;
    }
};

std::unique_ptr<GifFrames> GifFrames::Open(std::vector<uint8_t> data) {
    // The bytes are moved in before scanning, because both this scan and every later decoder read
    // from data_.
    std::unique_ptr<GifFrames> frames(new GifFrames());
    frames->data_ = std::move(data);
    Decoder scan(frames->data_.data(), frames->data_.size());
    if (!scan.gif) {
        return nullptr;
    }
    int w = scan.gif->SWidth, h = scan.gif->SHeight;
    GraphicsControlBlock gcb;
    // Count the frames whose data is complete, without decompressing any.
    while (scan.NextImage(&gcb) && scan.SkipImageData()) {
        const GifImageDesc& d = scan.gif->Image;
        if (frames->frameCount_ == 0 && (w <= 0 || h <= 0)) {
            // No logical screen size: the first frame's extent stands in.
            w = d.Left + d.Width;
            h = d.Top + d.Height;
        }
        frames->frameCount_++;
    }
    if (frames->frameCount_ == 0 || !IsAcceptableImageSize(w, h)) {
        return nullptr;
    }
    frames->canvas_ = ISize{w, h};
    return frames;
}

GifFrames::~GifFrames() = default;

// Starts over on a fresh decoder and a fully transparent canvas. This is needed before the first
// frame and whenever an earlier frame than the current one is asked for.
bool GifFrames::Restart() {
    decoder_ = std::make_unique<Decoder>(data_.data(), data_.size());
    if (!decoder_->gif) {
        decoder_.reset();
        return false;
    }
    nextFrame_ = 0;
    screen_.assign((size_t)canvas_.dx * (size_t)canvas_.dy * 4, 0);  // transparent
    previous_.clear();
    pendingDisposal_ = DISPOSAL_UNSPECIFIED;
    return true;
}

// Applies the disposal left by the previous frame, then paints this frame's opaque pixels over
// screen_. It records this frame's own disposal for the next call, so frames must be drawn in
// order from Restart.
bool GifFrames::DrawNextFrame() {
    GifFileType* gif = decoder_->gif;
    GraphicsControlBlock gcb;
    if (!decoder_->NextImage(&gcb)) {
        return false;
    }
    const size_t stride = (size_t)canvas_.dx * 4;
    // The previous frame's disposal applies before this one is drawn.
    if (pendingDisposal_ == DISPOSE_BACKGROUND) {
        // pendingRect_ was clipped to the canvas, so every row cleared stays inside screen_.
        IRect r = pendingRect_;
        for (int y = r.y; y < r.y + r.dy; y++) {
            memset(&screen_[(size_t)y * stride + (size_t)r.x * 4], 0, (size_t)r.dx * 4);
        }
    } else if (pendingDisposal_ == DISPOSE_PREVIOUS && !previous_.empty()) {
        screen_ = previous_;
    }

    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // This refusal comes after the earlier disposal was applied. Frame then drops the decoder, so
    // the canvas is rebuilt from the start next time.
    if (d.Width <= 0 || d.Height <= 0 || !map || !IsAcceptableImageSize(d.Width, d.Height)) {
        return false;
    }
    // Saved before drawing, so that the next call can restore the canvas as it was before this
    // frame.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        previous_ = screen_;
    }
    int transparent = gcb.TransparentColor >= 0 ? gcb.TransparentColor : kNoTransparency;

    // Interlaced images send rows in four passes.
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    std::vector<GifPixelType> line((size_t)d.Width);
    int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        int start = d.Interlace ? kStart[pass] : 0;
        int step = d.Interlace ? kStep[pass] : 1;
        for (int row = start; row < d.Height; row += step) {
            // Rows are read even when they fall off the canvas, since giflib delivers them in
            // sequence and skipping one would misplace the rest.
            if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
                return false;
            }
            int y = d.Top + row;
            if (y < 0 || y >= canvas_.dy) continue;
            uint8_t* out = &screen_[(size_t)y * stride];
            for (int col = 0; col < d.Width; col++) {
                int x = d.Left + col;
                int index = line[col];
                // Pixels off the canvas, transparent pixels and indexes past the palette all leave
                // the canvas as it was.
                if (x < 0 || x >= canvas_.dx || index == transparent || index >= map->ColorCount) {
                    continue;
                }
                const GifColorType& c = map->Colors[index];
                uint8_t* px = out + (size_t)x * 4;
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
                px[3] = 255;
            }
        }
    }
    pendingDisposal_ = gcb.DisposalMode;
    IRect frame(d.Left, d.Top, d.Width, d.Height);
    pendingRect_ = frame.Intersect(IRect(0, 0, canvas_.dx, canvas_.dy));
    nextFrame_++;
    return true;
}

// Continues from the frame last drawn when it can. After Frame(3), nextFrame_ is 4: Frame(3) again
// draws nothing, Frame(5) draws frames 4 and 5, and Frame(2) restarts and draws frames 0 to 2.
std::optional<RgbaImage> GifFrames::Frame(int index) {
    if (index < 0 || index >= frameCount_) {
        return std::nullopt;
    }
    if (!decoder_ || nextFrame_ > index + 1) {
        if (!Restart()) return std::nullopt;
    }
    while (nextFrame_ <= index) {
        if (!DrawNextFrame()) {
            decoder_.reset();  // start over next time
            return std::nullopt;
        }
    }
    RgbaImage img;
    img.width = canvas_.dx;
    img.height = canvas_.dy;
    img.pixels = screen_;
    // Alpha is reported when any pixel is not fully opaque, for example canvas that no frame so
    // far has painted.
    img.hasAlpha = false;
    for (size_t k = 3; k < img.pixels.size(); k += 4) {
        if (img.pixels[k] != 255) {
            img.hasAlpha = true;
            break;
        }
    }
    return img;
}
