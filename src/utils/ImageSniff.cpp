/*
 * Maps the leading bytes of image data to a file extension. Signatures are tested in a fixed order
 * and the first match wins. TGA has no signature at its start, so it is judged by its footer or by
 * the consistency of its header fields.
 */
#include "utils/ImageSniff.h"

#include <cstring>

namespace {

// Accepts TGA by the 18-byte footer signature at the end of the data. Failing that, it needs a
// consistent header: colour-map type 0 or 1, a known image type, and a pixel depth that agrees
// with the alpha bit count in the low four bits of byte 17.
bool IsTga(const uint8_t* d, size_t len) {
    if (len > 43 && memcmp(d + len - 18, "TRUEVISION-XFILE.\0", 18) == 0) {
        return true;
    }
    // Byte 17 below 64 keeps its top two bits clear.
    if (len <= 17 || d[1] > 1 || d[17] >= 64) {
        return false;
    }
    int alphaBits = d[17] & 0x0F;
    int type = d[2], depth;
    switch (type) {
        case 1:
        case 9:
            if (d[1] != 1 || (d[16] != 8 && d[16] != 16)) return false;
            // For colour-mapped images the depth comes from the palette entry size at byte 7,
            // while byte 16 is the index size.
            depth = d[7];
            break;
        case 2:
        case 10: depth = d[16]; break;
        case 3:
        // Greyscale must be 8 bits with no alpha bits.
        case 11: return d[16] == 8 && alphaBits == 0;
        default: return false;
    }
    switch (depth) {
        case 15: return alphaBits == 0;
        case 16: return alphaBits <= 1;
        case 24: return alphaBits == 0;
        case 32: return alphaBits == 0 || alphaBits == 8;
    }
    return false;
}

}  // namespace

const char* ImageKindFromData(const uint8_t* d, size_t len) {
    if (!d || len < 12) {
        return nullptr;
    }
    if (memcmp(d, "\x89PNG\r\n\x1A\n", 8) == 0) return ".png";
    if (d[0] == 0xFF && d[1] == 0xD8) return ".jpg";
    if (memcmp(d, "GIF87a", 6) == 0 || memcmp(d, "GIF89a", 6) == 0) return ".gif";
    if (memcmp(d, "BM", 2) == 0) return ".bmp";
    if (memcmp(d, "MM\x00\x2A", 4) == 0 || memcmp(d, "II\x2A\x00", 4) == 0) return ".tif";
    // Tried after the signatures above, so a TGA header whose first bytes match one of them is
    // reported as that format.
    if (IsTga(d, len)) return ".tga";
    if (memcmp(d, "II\xBC\x01", 4) == 0 || memcmp(d, "II\xBC\x00", 4) == 0) return ".jxr";
    if (len > 12 && memcmp(d, "RIFF", 4) == 0 && memcmp(d + 8, "WEBP", 4) == 0) return ".webp";
    if (memcmp(d, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12) == 0) return ".jp2";
    return nullptr;
}
