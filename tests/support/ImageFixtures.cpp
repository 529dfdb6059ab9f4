/*
 * Builds image files in memory as byte strings for tests. PNG goes through MuPDF's encoder, GIF
 * through giflib with a callback that appends to the result string, and animated WebP through
 * libwebp's animation encoder. TIFF, BMP and the header-only PNG are written byte by byte with the
 * endian helpers below. Each maker is independent and returns the whole file. MakePng returns an
 * empty string when MuPDF throws.
 */
#include "ImageFixtures.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <gif_lib.h>
#include <zlib.h>

extern "C" {
#include <mupdf/fitz.h>
}

namespace testsupport {

namespace {

// Most significant byte first, as PNG sizes, lengths and CRCs need.
void PutBe32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += (char)((v >> s) & 0xFF);
}

// Only the low 16 bits are written, low byte first.
void PutLe16(std::string& out, uint32_t v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}

// Low half first, so 0x11223344 becomes the bytes 44 33 22 11.
void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// giflib output callback: UserData is the std::string given to EGifOpen, and returning `len`
// reports every byte as written.
int WriteToString(GifFileType* gif, const GifByteType* data, int len) {
    ((std::string*)gif->UserData)->append((const char*)data, (size_t)len);
    return len;
}

}  // namespace

std::string MakePng(int width, int height, uint32_t rgb) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    std::string out;
    fz_pixmap* pix = nullptr;
    fz_buffer* buf = nullptr;
    fz_try(ctx) {
        // RGB with no alpha, so pixel i's three samples start at i * 3.
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), width, height, nullptr, 0);
        for (int i = 0; i < width * height; i++) {
            pix->samples[i * 3] = (unsigned char)(rgb >> 16);
            pix->samples[i * 3 + 1] = (unsigned char)(rgb >> 8);
            pix->samples[i * 3 + 2] = (unsigned char)rgb;
        }
        buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, buf, &data);
        // The bytes are copied out before fz_always drops the buffer that owns them.
        out.assign((const char*)data, len);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        fz_drop_pixmap(ctx, pix);
    }
    // Any MuPDF error leaves `out` empty, which callers can test for.
    fz_catch(ctx) {
        out.clear();
    }
    fz_drop_context(ctx);
    return out;
}

std::string MakePngHeaderOnly(int width, int height) {
    std::string out = "\x89PNG\r\n\x1A\n";
    std::string chunk = "IHDR";
    PutBe32(chunk, (uint32_t)width);
    PutBe32(chunk, (uint32_t)height);
    // Bit depth 8 and colour type 2, then compression, filter and interlace method, all 0.
    chunk += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    // The length counts only the 13 data bytes (two 4-byte sizes and five single bytes), not the
    // type name.
    PutBe32(out, 13);
    out += chunk;
    // PNG's CRC covers the type and the data, which is why `chunk` starts with "IHDR".
    PutBe32(out, crc32(0, (const Bytef*)chunk.data(), (uInt)chunk.size()));
    return out;
}

std::string MakeGif(int width, int height, const std::vector<GifFrame>& frames) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToString, &error);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Four entries fit the colour resolution of 2 passed below; background index 0 is black.
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Asks for GIF89, which the graphics control extension of each frame needs.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    for (const GifFrame& f : frames) {
        // Zero-initialised, so frames have no delay; in giflib a transparentIndex of -1 means no
        // transparent colour.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.TransparentColor = f.transparentIndex;
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)len, ext);
        // Not interlaced and with no local colour map, so the global palette applies.
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifPixelType> line((size_t)f.width, f.colorIndex);
        for (int y = 0; y < f.height; y++) EGifPutLine(gif, line.data(), f.width);
    }
    // Closing writes the trailer into `out` and frees `gif`; the colour map is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::string MakeTiff(int width, int height, const std::vector<uint32_t>& pageColors) {
    // Little-endian: header, then per page its pixels and its IFD.
    std::string out = "II*";
    out += '\0';
    PutLe32(out, 0);  // first IFD offset, patched below
    // Offset of the 4-byte field that receives the next IFD's position: first the header's field,
    // then each page's next-IFD field, so pages form a chain whose last link stays 0.
    size_t linkAt = 4;
    for (size_t p = 0; p < pageColors.size(); p++) {
        int w = width + (int)p, h = height + (int)p;
        uint32_t pixelsAt = (uint32_t)out.size();
        for (int i = 0; i < w * h; i++) {
            out += (char)(pageColors[p] >> 16);
            out += (char)(pageColors[p] >> 8);
            out += (char)pageColors[p];
        }
        // TIFF offsets must be even. With width 2, height 2 and two pages, page 0's pixels fill
        // bytes 8 to 19 and its IFD of 2 + 9 * 12 + 4 = 114 bytes starts at 20. Page 1 then has 27
        // bytes of pixels at 134, padded to 162 for its IFD.
        if (out.size() % 2) out += '\0';
        uint32_t ifdAt = (uint32_t)out.size();
        for (int k = 0; k < 4; k++) out[linkAt + k] = (char)(ifdAt >> (8 * k));
        // Each page is one uncompressed RGB strip: RowsPerStrip is h, with w * h * 3 bytes at
        // pixelsAt.
        struct Tag {
            uint16_t tag, type;
            uint32_t value;
        } tags[] = {
            {256, 4, (uint32_t)w}, {257, 4, (uint32_t)h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2},
            {273, 4, pixelsAt}, {277, 3, 3}, {278, 4, (uint32_t)h}, {279, 4, (uint32_t)(w * h * 3)},
        };
        PutLe16(out, sizeof(tags) / sizeof(tags[0]));
        for (const Tag& t : tags) {
            PutLe16(out, t.tag);
            PutLe16(out, t.type);
            // Three samples of 8 bits: MuPDF accepts a single value here.
            PutLe32(out, 1);
            // A SHORT sits in the first two bytes of the value field, padded with zeros; a LONG
            // fills it.
            if (t.type == 3) {
                PutLe16(out, t.value);
                PutLe16(out, 0);
            } else {
                PutLe32(out, t.value);
            }
        }
        linkAt = out.size();
        PutLe32(out, 0);
    }
    return out;
}

std::string MakePlanarTiff(int width, int height, uint32_t left, uint32_t right) {
    std::string out = "II*";
    out += '\0';
    PutLe32(out, 8);  // the IFD follows the header and the three-value arrays
    // Out-of-line values: bits per sample, strip offsets, strip byte counts.
    struct Tag {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t planeBytes = (uint32_t)(width * height);
    const int kTags = 10;
    const uint32_t ifdSize = 2 + kTags * 12 + 4;
    // Layout: an 8-byte header, a 126-byte IFD at 8, the three BitsPerSample shorts at 134, the
    // strip offsets at 140, the byte counts at 152, and the planes from 164.
    const uint32_t bitsAt = 8 + ifdSize, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 12;
    const uint32_t pixelsAt = countsAt + 12;
    Tag tags[kTags] = {
        {256, 4, 1, (uint32_t)width}, {257, 4, 1, (uint32_t)height}, {258, 3, 3, bitsAt},
        {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 3, offsetsAt}, {277, 3, 1, 3},
        {278, 4, 1, (uint32_t)height}, {279, 4, 3, countsAt}, {284, 3, 1, 2},
    };
    PutLe16(out, kTags);
    for (const Tag& t : tags) {
        PutLe16(out, t.tag);
        PutLe16(out, t.type);
        PutLe32(out, t.count);
        // Only single SHORTs are inline; three-value entries hold the offsets computed above.
        if (t.type == 3 && t.count == 1) {
            PutLe16(out, (uint16_t)t.value);
            PutLe16(out, 0);
        } else {
            PutLe32(out, t.value);
        }
    }
    PutLe32(out, 0);  // no next IFD
    for (int i = 0; i < 3; i++) PutLe16(out, 8);
    // One strip per plane, each planeBytes after the one before.
    for (uint32_t i = 0; i < 3; i++) PutLe32(out, pixelsAt + i * planeBytes);
    for (int i = 0; i < 3; i++) PutLe32(out, planeBytes);
    for (int plane = 0; plane < 3; plane++) {
        int shift = 16 - 8 * plane;  // red, green, blue
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // With width 5, width / 2 is 2, so columns 0 and 1 get `left` and columns 2 to 4
                // get `right`.
                out += (char)(((x < width / 2 ? left : right) >> shift) & 0xFF);
            }
        }
    }
    return out;
}

std::string MakeAnimatedWebp(int width, int height, const std::vector<uint32_t>& frameColors) {
    WebPAnimEncoderOptions opts;
    WebPAnimEncoderOptionsInit(&opts);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(width, height, &opts);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (uint32_t rgb : frameColors) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = width;
        pic.height = height;
        WebPPictureAlloc(&pic);
        // Opaque alpha over the 0xRRGGBB colour.
        for (int i = 0; i < width * height; i++) pic.argb[i] = 0xFF000000u | rgb;
        WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
        WebPPictureFree(&pic);
        timestamp += 100;
    }
    // A null frame ends the animation, and its timestamp gives the last frame 100 ms as well.
    WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    std::string out((const char*)data.bytes, data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

std::string MakeBmp(int width, int height, uint32_t top, uint32_t bottom) {
    // Width 3 gives 9 bytes of pixels per row and a stride of 12.
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    std::string out = "BM";
    // File size: 14-byte file header plus 40-byte info header, then the padded rows.
    PutLe32(out, (uint32_t)(54 + stride * (size_t)height));
    PutLe32(out, 0);
    PutLe32(out, 54);  // pixels follow the two headers
    PutLe32(out, 40);
    PutLe32(out, (uint32_t)width);
    PutLe32(out, (uint32_t)height);
    PutLe16(out, 1);
    PutLe16(out, 24);
    for (int i = 0; i < 6; i++) PutLe32(out, 0);  // no compression, sizes and palette left out
    // `y` counts from the top, so with height 3, where 3 / 2 is 1, only row 0 gets `top` and it is
    // written last.
    for (int y = height - 1; y >= 0; y--) {  // bottom row first
        uint32_t rgb = y < height / 2 ? top : bottom;
        std::string row;
        for (int x = 0; x < width; x++) {
            // Each pixel is stored blue, green, red.
            row += (char)(rgb & 0xFF);
            row += (char)((rgb >> 8) & 0xFF);
            row += (char)(rgb >> 16);
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

}  // namespace testsupport
