/*
 * Reads the pixel size, and for TIFF and JPEG the descriptive tags, straight from header bytes
 * without decoding. ImageSizeFromHeader matches the magic bytes and hands off to one small parser
 * per format. Each parser checks its offsets against len and gives none on truncated or malformed
 * input. TIFF parsing goes through TiffReader, which settles the byte order once. TagsOfJpeg
 * reuses it on the TIFF block inside a JPEG's Exif segment.
 */
#include "engines/ImageHeaders.h"

#include <cstring>
#include <webp/decode.h>

#include "utils/ImageSniff.h"
#include "utils/StrUtil.h"

namespace {

// These four readers do no bounds checks; every caller checks the length first.
uint16_t Be16(const uint8_t* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint16_t Le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Sizes are validated only here: zero, negative or over-INT32_MAX sides give none, so a BMP with
// width -5 has no size.
std::optional<ISize> Size(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) {
        return std::nullopt;
    }
    return ISize{(int)w, (int)h};
}

std::optional<ISize> PngSize(const uint8_t* d, size_t len) {
    // The signature, then the IHDR chunk: length, "IHDR", width, height.
    if (len < 24 || memcmp(d + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return Size(Be32(d + 16), Be32(d + 20));
}

bool IsJpegFrameMarker(uint8_t m) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the marker segments after the start-of-image marker until a frame header. Each step needs
// 4 bytes: the marker and a 16-bit length that counts itself but not the marker.
std::optional<ISize> JpegSize(const uint8_t* d, size_t len) {
    size_t i = 2;
    while (i + 4 <= len) {
        if (d[i] != 0xFF) {
            return std::nullopt;
        }
        uint8_t m = d[i + 1];
        if (m == 0xFF) {  // fill byte
            i++;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a length
            i += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) {  // image end or scan start before any frame
            return std::nullopt;
        }
        size_t segment = Be16(d + i + 2);
        if (IsJpegFrameMarker(m)) {
            // A frame header holds length (2), precision (1), height (2) and width (2), so 9 bytes
            // from the marker must be present. The width is at i+7 and the height at i+5.
            if (i + 9 > len) {
                return std::nullopt;
            }
            return Size(Be16(d + i + 7), Be16(d + i + 5));
        }
        // A length below 2 would not move past its own bytes.
        if (segment < 2) {
            return std::nullopt;
        }
        i += 2 + segment;
    }
    return std::nullopt;
}

// The 14-byte file header is followed by the DIB header, whose first 4 bytes give its size. 26
// bytes reach the 32-bit height at offset 22.
std::optional<ISize> BmpSize(const uint8_t* d, size_t len) {
    if (len < 26) {
        return std::nullopt;
    }
    uint32_t headerSize = Le32(d + 14);
    if (headerSize == 12) {  // OS/2 core header
        return Size(Le16(d + 18), Le16(d + 20));
    }
    // Negative heights mean top-down rows.
    int64_t h = (int32_t)Le32(d + 22);
    return Size((int32_t)Le32(d + 18), h < 0 ? -h : h);
}

std::optional<ISize> Jp2Size(const uint8_t* d, size_t len) {
    // Boxes: length, type; the "ihdr" box (height, width) sits in "jp2h".
    size_t i = 0;
    size_t end = len;
    while (i + 8 <= end) {
        uint64_t boxLen = Be32(d + i);
        size_t headerLen = 8;
        // Length 1 means a 64-bit length follows the type, which makes the header 16 bytes. Length
        // 0 means the box runs to the end of its enclosing range.
        if (boxLen == 1) {
            if (i + 16 > end) return std::nullopt;
            boxLen = (uint64_t)Be32(d + i + 8) << 32 | Be32(d + i + 12);
            headerLen = 16;
        } else if (boxLen == 0) {
            boxLen = end - i;
        }
        if (boxLen < headerLen) {
            return std::nullopt;
        }
        if (memcmp(d + i + 4, "jp2h", 4) == 0) {
            // Narrowing end to the jp2h box and stepping only past its header makes the loop scan
            // jp2h's child boxes next.
            end = (size_t)std::min<uint64_t>(end, i + boxLen);
            i += headerLen;  // look inside
            continue;
        }
        if (memcmp(d + i + 4, "ihdr", 4) == 0) {
            if (i + headerLen + 8 > len) return std::nullopt;
            return Size(Be32(d + i + headerLen + 4), Be32(d + i + headerLen));
        }
        // Rejects a box that claims to run past its enclosing range, which also stops huge 64-bit
        // lengths before the size_t cast.
        if (boxLen > end - i) {
            return std::nullopt;
        }
        i += (size_t)boxLen;
    }
    return std::nullopt;
}

// ---- TIFF structures ----

class TiffReader {
  public:
    // II data is little-endian and MM big-endian; anything else, or fewer than 8 bytes, leaves
    // ok() false.
    TiffReader(const uint8_t* d, size_t len) : d_(d), len_(len) {
        if (len >= 8 && memcmp(d, "II*\0", 4) == 0) {
            ok_ = true;
            le_ = true;
        } else if (len >= 8 && memcmp(d, "MM\0*", 4) == 0) {
            ok_ = true;
        }
    }
    bool ok() const { return ok_; }
    uint32_t FirstIfd() const { return U32(4); }
    // The IFD after `ifd`; 0 at the end of the chain.
    uint32_t NextIfd(uint32_t ifd) const {
        if (!Has(ifd, 2)) return 0;
        // An IFD is a 16-bit entry count, then 12 bytes per entry, then the 4-byte offset of the
        // next IFD. U32 gives 0 past the end, so a truncated chain ends there.
        return U32(ifd + 2 + (uint32_t)U16(ifd) * 12);
    }

    struct Entry {
        uint16_t type = 0;
        uint32_t count = 0;
        uint32_t valueAt = 0;  // offset of the value bytes
    };
    // Returns the first entry with the tag. Each entry holds tag, type, count and a 4-byte field.
    // That field holds the value itself when it fits in 4 bytes, and otherwise the value's offset.
    // For example, an ASCII tag with count 20 is stored elsewhere, and one with count 4 is stored
    // inline. The size is computed in 64 bits so a huge count cannot wrap. A truncated entry
    // table, or a value that does not fit in the data, gives none.
    std::optional<Entry> Find(uint32_t ifd, uint16_t tag) const {
        if (!Has(ifd, 2)) return std::nullopt;
        uint16_t n = U16(ifd);
        for (uint32_t k = 0; k < n; k++) {
            uint32_t at = ifd + 2 + k * 12;
            if (!Has(at, 12)) return std::nullopt;
            if (U16(at) != tag) continue;
            Entry e{U16(at + 2), U32(at + 4), at + 8};
            uint64_t size = (uint64_t)e.count * TypeSize(e.type);
            if (size > 4) e.valueAt = U32(at + 8);
            if (!Has(e.valueAt, size)) return std::nullopt;
            return e;
        }
        return std::nullopt;
    }
    // Only SHORT (3) and LONG (4) values are read, and only the first of them.
    std::optional<uint32_t> Number(uint32_t ifd, uint16_t tag) const {
        auto e = Find(ifd, tag);
        if (!e || e->count < 1) return std::nullopt;
        if (e->type == 3) return U16(e->valueAt);
        if (e->type == 4) return U32(e->valueAt);
        return std::nullopt;
    }
    // ASCII (type 2): the text up to its terminating zero.
    std::string Ascii(uint32_t ifd, uint16_t tag) const {
        auto e = Find(ifd, tag);
        if (!e || e->type != 2) return {};
        // The count includes the terminator. The text is cut at the first zero and converted from
        // CP1252.
        std::string s((const char*)d_ + e->valueAt, e->count);
        s.resize(strnlen(s.c_str(), s.size()));
        return str::LegacyToUtf8(s, "CP1252");
    }
    // Bytes (type 1) holding zero-terminated UTF-16LE, as the "XP" tags do.
    std::string Utf16Bytes(uint32_t ifd, uint16_t tag) const {
        auto e = Find(ifd, tag);
        // Needs an even count of at least 2 that ends in a zero unit. The terminator is dropped,
        // so count 6 gives two characters.
        if (!e || e->type != 1 || e->count % 2 != 0 || e->count < 2) return {};
        const uint8_t* p = d_ + e->valueAt;
        if (p[e->count - 2] != 0 || p[e->count - 1] != 0) return {};
        std::u16string s;
        for (uint32_t k = 0; k + 2 < e->count; k += 2) s.push_back((char16_t)Le16(p + k));
        return str::ToUtf8(s);
    }

  private:
    // Checks at <= len_ before subtracting, so the test cannot overflow as at + n could.
    bool Has(uint64_t at, uint64_t n) const { return at <= len_ && n <= len_ - at; }
    uint16_t U16(uint32_t at) const {
        if (!Has(at, 2)) return 0;
        return le_ ? Le16(d_ + at) : Be16(d_ + at);
    }
    uint32_t U32(uint32_t at) const {
        if (!Has(at, 4)) return 0;
        return le_ ? Le32(d_ + at) : Be32(d_ + at);
    }
    static uint32_t TypeSize(uint16_t type) {
        switch (type) {
            case 3: case 8: return 2;
            case 4: case 9: case 11: return 4;
            case 5: case 10: case 12: return 8;
            default: return 1;
        }
    }
    const uint8_t* d_;
    size_t len_;
    bool ok_ = false;
    bool le_ = false;
};

// Follows the next-IFD links index times from the first IFD, then reads ImageWidth (256) and
// ImageLength (257).
std::optional<ISize> TiffSize(const uint8_t* d, size_t len, int index = 0) {
    TiffReader t(d, len);
    if (!t.ok() || index < 0) return std::nullopt;
    uint32_t ifd = t.FirstIfd();
    for (int k = 0; k < index && ifd != 0; k++) {
        uint32_t next = t.NextIfd(ifd);
        // IFDs that point backwards could loop forever.
        ifd = next > ifd ? next : 0;
    }
    if (ifd == 0) return std::nullopt;
    auto w = t.Number(ifd, 256);
    auto h = t.Number(ifd, 257);
    if (!w || !h) return std::nullopt;
    return Size(*w, *h);
}

// Reads only the first IFD, plus the Exif sub-IFD that tag 34665 points to, for the creation date.
ImageTags TagsOfTiff(const uint8_t* d, size_t len) {
    ImageTags tags;
    TiffReader t(d, len);
    if (!t.ok()) return tags;
    uint32_t ifd = t.FirstIfd();
    // The ASCII tag wins; the UTF-16 XP tag is read only when the ASCII tag is missing or empty.
    auto either = [&](uint16_t ascii, uint16_t xp) {
        std::string s = t.Ascii(ifd, ascii);
        return s.empty() && xp ? t.Utf16Bytes(ifd, xp) : s;
    };
    tags.title = either(270, 40091);
    tags.author = either(315, 40093);
    tags.copyright = t.Ascii(ifd, 33432);
    tags.subject = t.Utf16Bytes(ifd, 40095);
    tags.created = t.Ascii(ifd, 306);
    if (tags.created.empty()) {
        if (auto exifIfd = t.Number(ifd, 34665)) tags.created = t.Ascii(*exifIfd, 36868);
    }
    tags.software = t.Ascii(ifd, 305);
    return tags;
}

// The TIFF structure of a JPEG's "Exif" APP1 segment.
ImageTags TagsOfJpeg(const uint8_t* d, size_t len) {
    // Stops at the first byte that is not a marker, at scan start or image end, or at a segment
    // that overruns the data.
    size_t i = 2;
    while (i + 4 <= len && d[i] == 0xFF) {
        uint8_t m = d[i + 1];
        if (m == 0xD9 || m == 0xDA) break;
        if (m == 0xFF) {
            i++;
            continue;
        }
        size_t segment = Be16(d + i + 2);
        if (segment < 2 || i + 2 + segment > len) break;
        // The segment is marker, 2-byte length, Exif and two zero bytes, then the TIFF block. So
        // the block starts at i+10, and its size is the length less 2 length bytes and 6 header
        // bytes. The block's offsets count from its own start, which the subrange keeps.
        if (m == 0xE1 && segment >= 8 && memcmp(d + i + 4, "Exif\0\0", 6) == 0) {
            return TagsOfTiff(d + i + 10, segment - 8);
        }
        i += 2 + segment;
    }
    return {};
}

}  // namespace

// Each side is at most INT32_MAX, so the product fits int64_t. 16384 x 8192 is exactly
// kMaxImagePixels and passes; 16384 x 8193 is refused.
bool IsAcceptableImageSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           width * height <= kMaxImagePixels;
}

std::optional<ISize> ImageSizeFromHeader(const uint8_t* d, size_t len) {
    // 12 bytes cover the longest signature compared below (JPEG 2000's) and the RIFF/WEBP check.
    if (!d || len < 12) {
        return std::nullopt;
    }
    if (memcmp(d, "\x89PNG\r\n\x1A\n", 8) == 0) return PngSize(d, len);
    if (d[0] == 0xFF && d[1] == 0xD8) return JpegSize(d, len);
    if (memcmp(d, "GIF87a", 6) == 0 || memcmp(d, "GIF89a", 6) == 0) {
        // The GIF logical screen's width and height, little-endian at offsets 6 and 8.
        return Size(Le16(d + 6), Le16(d + 8));
    }
    if (memcmp(d, "BM", 2) == 0) return BmpSize(d, len);
    if (memcmp(d, "MM\x00\x2A", 4) == 0 || memcmp(d, "II\x2A\x00", 4) == 0) return TiffSize(d, len);
    if (memcmp(d, "RIFF", 4) == 0 && memcmp(d + 8, "WEBP", 4) == 0) {
        int w = 0, h = 0;
        if (!WebPGetInfo(d, len, &w, &h)) return std::nullopt;
        return Size(w, h);
    }
    if (memcmp(d, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12) == 0) return Jp2Size(d, len);
    // TGA has no magic number: it is recognised by its header's values.
    if (const char* kind = ImageKindFromData(d, len); kind && strcmp(kind, ".tga") == 0 && len >= 18) {
        // TGA width and height sit at offsets 12 and 14, little-endian; 18 bytes is the whole
        // fixed header.
        return Size(Le16(d + 12), Le16(d + 14));
    }
    return std::nullopt;
}

std::optional<ISize> TiffPageSizeFromHeader(const uint8_t* data, size_t len, int index) {
    return data ? TiffSize(data, len, index) : std::nullopt;
}

bool IsPngWithPresetDictionary(const uint8_t* d, size_t len) {
    if (len < 8 || memcmp(d, "\x89PNG\r\n\x1A\n", 8) != 0) {
        return false;
    }
    // Walks chunks of length (4), type (4), data and CRC (4) up to the first IDAT.
    size_t i = 8;
    while (i + 8 <= len) {
        uint32_t chunk = Be32(d + i);
        if (memcmp(d + i + 4, "IDAT", 4) == 0) {
            // zlib header: CMF, FLG; bit 5 of FLG asks for a dictionary.
            return chunk >= 2 && i + 10 <= len && (d[i + 9] & 0x20) != 0;
        }
        // A chunk that does not fit in the data ends the walk with false.
        if (chunk > len - i - 12) {
            return false;
        }
        i += 12 + chunk;
    }
    return false;
}

ImageTags ReadImageTags(const uint8_t* d, size_t len) {
    if (!d || len < 8) return {};
    // Data that is not JPEG is tried as TIFF, and TiffReader gives empty tags for anything else.
    if (d[0] == 0xFF && d[1] == 0xD8) return TagsOfJpeg(d, len);
    return TagsOfTiff(d, len);
}
