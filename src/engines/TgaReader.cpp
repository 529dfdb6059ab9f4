// Truevision TGA: an 18-byte header, an optional image id and colour map,
// then pixels, raw or run-length encoded, bottom-up unless the descriptor
// byte says otherwise.

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"

namespace {

// Every multi-byte TGA field read here is little-endian.
uint16_t Le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// Fields come from byte offsets 0, 1, 2, 3, 5, 7, 12, 14, 16 and 17 of the header. In the image
// type, the low three bits give the kind and bit 3 marks run-length encoding.
struct TgaHeader {
    int idLength, colorMapType, imageType;
    int mapFirst, mapLength, mapBits;
    int width, height, depth, descriptor;
    int alphaBits() const { return descriptor & 0x0F; }
    bool colorMapped() const { return (imageType & 7) == 1; }
    bool grey() const { return (imageType & 7) == 3; }
    bool rle() const { return imageType & 8; }
    bool topDown() const { return descriptor & 0x20; }
    bool rightToLeft() const { return descriptor & 0x10; }
};

// Example: 16 bits may carry one alpha bit (1-5-5-5), but 24 bits may carry none.
bool IsSupportedDepth(int depth, int alphaBits) {
    switch (depth) {
        case 15: return alphaBits == 0;
        case 16: return alphaBits <= 1;
        case 24: return alphaBits == 0;
        case 32: return alphaBits == 0 || alphaBits == 8;
    }
    return false;
}

// Rejects every header the decoder cannot read, so DecodeTga can rely on its depths and map sizes.
// A descriptor of 64 or more sets a bit above the origin bits and is refused.
std::optional<TgaHeader> ReadHeader(const uint8_t* d, size_t len) {
    if (!d || len < 18) {
        return std::nullopt;
    }
    TgaHeader h{d[0], d[1], d[2], Le16(d + 3), Le16(d + 5), d[7],
                Le16(d + 12), Le16(d + 14), d[16], d[17]};
    if (h.colorMapType > 1 || h.descriptor >= 64) {
        return std::nullopt;
    }
    switch (h.imageType) {
        case 1:
        case 9:
            // Colour-mapped images need a map with 8- or 16-bit indices, and the map entries
            // themselves must have a supported colour depth.
            if (h.colorMapType != 1 || (h.depth != 8 && h.depth != 16) ||
                !IsSupportedDepth(h.mapBits, h.alphaBits())) {
                return std::nullopt;
            }
            break;
        case 2:
        case 10:
            if (!IsSupportedDepth(h.depth, h.alphaBits())) return std::nullopt;
            break;
        case 3:
        case 11:
            if (h.depth != 8 || h.alphaBits() != 0) return std::nullopt;
            break;
        default: return std::nullopt;
    }
    // Any map that is present, even on a true-colour image, must have 15- to 32-bit entries, so
    // entryBytes in DecodeTga is 2 to 4.
    if (h.colorMapType == 1 && (h.mapBits < 15 || h.mapBits > 32)) {
        return std::nullopt;
    }
    return h;
}

// One pixel of `bits` bits per pixel (15, 16, 24, 32 colour, 8 grey) as RGBA.
uint32_t ColorToRgba(const uint8_t* p, int bits, int alphaBits, bool grey) {
    uint8_t r, g, b, a = 255;
    if (grey) {
        r = g = b = p[0];
    } else if (bits == 15 || bits == 16) {
        uint16_t v = Le16(p);
        // Widens five bits to eight by repeating the top bits: 31 becomes 255, 16 becomes 132, and
        // 0 stays 0.
        auto expand = [](int x) { return (uint8_t)(x << 3 | x >> 2); };
        b = expand(v & 0x1F);
        g = expand((v >> 5) & 0x1F);
        r = expand((v >> 10) & 0x1F);
        if (bits == 16 && alphaBits == 1) a = (v & 0x8000) ? 255 : 0;
    } else {
        b = p[0];
        g = p[1];
        r = p[2];
        if (bits == 32 && alphaBits == 8) a = p[3];
    }
    // Red goes in the low byte and alpha in the high byte, the order in which store writes them
    // out byte by byte.
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24;
}

}  // namespace

// Decodes the map, then the pixel stream, placing each pixel in a top-down, left-to-right RGBA
// buffer. Any truncated packet or missing byte fails the whole decode.
std::optional<RgbaImage> DecodeTga(const uint8_t* d, size_t len) {
    std::optional<TgaHeader> header = ReadHeader(d, len);
    if (!header || !IsAcceptableImageSize(header->width, header->height)) {
        return std::nullopt;
    }
    const TgaHeader& h = *header;
    // The image id is skipped unread; if its length runs past the data, the checks below catch it.
    size_t pos = 18 + (size_t)h.idLength;

    std::vector<uint32_t> map;
    if (h.colorMapType == 1) {
        size_t entryBytes = ((size_t)h.mapBits + 7) / 8;
        size_t mapBytes = entryBytes * (size_t)h.mapLength;
        // The bound is written as a subtraction from len, so a large map cannot overflow the sum.
        if (pos > len || mapBytes > len - pos) {
            return std::nullopt;
        }
        for (int k = 0; k < h.mapLength; k++) {
            map.push_back(ColorToRgba(d + pos + k * entryBytes, h.mapBits, h.alphaBits(), false));
        }
        pos += mapBytes;
    }
    if (pos > len) {
        return std::nullopt;
    }
    size_t pixelBytes = ((size_t)h.depth + 7) / 8;
    size_t count = (size_t)h.width * (size_t)h.height;
    size_t available = len - pos;
    // Refuse sizes the data cannot hold before allocating for them: raw
    // pixels need their bytes, a run packet gives at most 128 pixels.
    if (h.rle() ? count / 128 > available : count > available / pixelBytes) {
        return std::nullopt;
    }

    auto pixel = [&](const uint8_t* p) -> uint32_t {
        if (h.colorMapped()) {
            // Indices are offset by mapFirst; an index outside the map gives opaque black.
            int index = (pixelBytes == 1 ? p[0] : Le16(p)) - h.mapFirst;
            return index >= 0 && index < (int)map.size() ? map[index] : 0xFF000000u;
        }
        return ColorToRgba(p, h.depth, h.alphaBits(), h.grey());
    };

    RgbaImage img;
    img.width = h.width;
    img.height = h.height;
    img.pixels.resize(count * 4);
    bool anyAlpha = false, anyVisible = false;
    auto store = [&](size_t n, uint32_t rgba) {
        // n counts pixels in file order. Bottom-up files flip the row and right-to-left files flip
        // the column, so in a four-row bottom-up image pixel 0 lands on row 3.
        size_t row = n / (size_t)h.width, col = n % (size_t)h.width;
        if (!h.topDown()) row = (size_t)h.height - 1 - row;
        if (h.rightToLeft()) col = (size_t)h.width - 1 - col;
        uint8_t* out = &img.pixels[(row * (size_t)h.width + col) * 4];
        for (int k = 0; k < 4; k++) out[k] = (uint8_t)(rgba >> (8 * k));
        uint8_t a = (uint8_t)(rgba >> 24);
        anyAlpha |= a != 255;
        anyVisible |= a != 0;
    };

    const uint8_t* p = d + pos;
    const uint8_t* end = d + len;
    for (size_t n = 0; n < count;) {
        if (!h.rle()) {
            if ((size_t)(end - p) < pixelBytes) return std::nullopt;
            store(n++, pixel(p));
            p += pixelBytes;
            continue;
        }
        if (p >= end) return std::nullopt;
        uint8_t packet = *p++;
        // The low seven bits give a run of 1 to 128 pixels; a run past the last pixel is cut to
        // what remains.
        size_t run = std::min<size_t>((packet & 0x7F) + 1, count - n);
        if (packet & 0x80) {  // one pixel repeated
            if ((size_t)(end - p) < pixelBytes) return std::nullopt;
            uint32_t v = pixel(p);
            p += pixelBytes;
            for (size_t k = 0; k < run; k++) store(n++, v);
        } else {  // raw pixels
            if ((size_t)(end - p) / pixelBytes < run) return std::nullopt;
            for (size_t k = 0; k < run; k++, p += pixelBytes) store(n++, pixel(p));
        }
    }
    // Many writers leave the alpha bytes of 32-bit files at zero: an image
    // that would be wholly transparent shows its colours instead.
    img.hasAlpha = anyAlpha && anyVisible;
    if (!img.hasAlpha) {
        // When no pixel was transparent this changes nothing; when none was visible it undoes the
        // zero alpha.
        for (size_t k = 3; k < img.pixels.size(); k += 4) img.pixels[k] = 255;
    }
    return img;
}
