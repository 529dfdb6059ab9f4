/*
 * Reads an image's pixel width and height from the first bytes of its data. It picks a format by
 * its leading signature, then reads the fields where that format stores its size.
 * GetImageSizeFromHeader tests the binary signatures in a fixed order. If none match, it treats
 * the data as text: SvgRootTag finds the root start tag and TagAttribute pulls width, height or
 * viewBox from it. Every size passes through Checked, so a side that is zero, negative or over 1
 * << 20 comes back as (0, 0).
 */
#include "utils/ImageHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Big-endian 16-bit read: bytes 0x01 0x2C give 300.
uint32_t Be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
// Little-endian 16-bit read: bytes 0x2C 0x01 give 300.
uint32_t Le16(const uint8_t* p) { return (uint32_t)p[1] << 8 | p[0]; }
uint32_t Le32(const uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }

// Narrows to int only after the range test, so a 32-bit field near 2^32 or a negated height cannot
// wrap into a plausible size; 1 << 20 is 1048576.
ISize Checked(int64_t w, int64_t h) {
    // Larger sides are damage, not pictures.
    if (w <= 0 || h <= 0 || w > 1 << 20 || h > 1 << 20) return {0, 0};
    return {(int)w, (int)h};
}

// Walks JPEG segments from offset 2, just past the start marker. Each segment begins with 0xFF and
// a marker byte. Most carry a big-endian length at +2 that counts itself but not the marker, so
// the next segment starts at i + 2 + length.
ISize JpegSize(const uint8_t* d, size_t len) {
    size_t i = 2;
    // i + 9 < len keeps the width field at i + 7 and i + 8 inside the buffer.
    while (i + 9 < len) {
        // A byte other than 0xFF where a marker should be means the segment chain is broken, so
        // the size is unknown.
        if (d[i] != 0xFF) return {0, 0};
        uint8_t marker = d[i + 1];
        if (marker == 0xFF) {  // fill byte
            i++;
            continue;
        }
        // Markers with no length field (start of image, 0x01 and D0 to D7) are skipped by their
        // two bytes alone.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        // Start-of-frame markers carry the size; C4, C8 and CC are other tables.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // In a frame header the height is at +5 and the width at +7, so the width is read from
            // +7 and passed first.
            return Checked(Be16(d + i + 7), Be16(d + i + 5));
        }
        i += 2 + Be16(d + i + 2);
    }
    return {0, 0};
}

// Reads the first image file directory. Offset 4 holds its position, the directory starts with a
// 16-bit entry count, and each 12-byte entry has its tag at +0, its type at +2 and its value field
// at +8. Tag 256 is the width and 257 the height. A type 3 value is read from the first two bytes
// of the field; any other type reads all four.
ISize TiffSize(const uint8_t* d, size_t len) {
    // 'I' means little-endian "II" data, anything else big-endian "MM"; the caller has already
    // checked the signature.
    bool le = d[0] == 'I';
    auto u16 = [&](size_t o) { return le ? Le16(d + o) : Be16(d + o); };
    auto u32 = [&](size_t o) { return le ? Le32(d + o) : Be32(d + o); };
    size_t ifd = u32(4);
    if (ifd + 2 > len) return {0, 0};
    size_t n = u16(ifd);
    int64_t w = 0, h = 0;
    // Stops at the entry count or at the first entry that would run past len, whichever comes
    // first; a later tag 256 or 257 overwrites an earlier one.
    for (size_t k = 0; k < n && ifd + 2 + k * 12 + 12 <= len; k++) {
        size_t e = ifd + 2 + k * 12;
        uint32_t tag = u16(e), type = u16(e + 2);
        uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
        if (tag == 256) w = value;
        if (tag == 257) h = value;
    }
    return Checked(w, h);
}

// Offset 12 holds the first chunk's four-character code after the RIFF header, and each WebP
// variant stores its size differently.
ISize WebpSize(const uint8_t* d, size_t len) {
    if (len < 30) return {0, 0};
    // Lossy: 14-bit width and height at 26 and 28, with the top two bits of each masked off.
    if (!memcmp(d + 12, "VP8 ", 4)) return Checked(Le16(d + 26) & 0x3FFF, Le16(d + 28) & 0x3FFF);
    if (!memcmp(d + 12, "VP8L", 4)) {
        // Lossless: one word packs width - 1 in bits 0 to 13 and height - 1 in bits 14 to 27; b =
        // 0x0004C063 gives width 0x63 + 1 = 100 and height 19 + 1 = 20.
        uint32_t b = Le32(d + 21);
        return Checked((b & 0x3FFF) + 1, ((b >> 14) & 0x3FFF) + 1);
    }
    if (!memcmp(d + 12, "VP8X", 4)) {
        // Extended: 24-bit width - 1 at 24 and height - 1 at 27; Le32 reads a fourth byte, which
        // the mask drops.
        return Checked((Le32(d + 24) & 0xFFFFFF) + 1, (Le32(d + 27) & 0xFFFFFF) + 1);
    }
    return {0, 0};
}

}  // namespace

// Returns a view into s, so the result lives only as long as the caller's text. Up to 64 leading
// comments, <?...> declarations or <!...> constructs are skipped. The next '<' is taken as the
// root tag, which must be named svg once any namespace prefix is removed.
std::string_view SvgRootTag(std::string_view s) {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    size_t pos = 0;
    // Declarations, comments and the document type may come first.
    for (int skipped = 0; skipped < 64; skipped++) {
        pos = s.find('<', pos);
        if (pos == std::string_view::npos || pos + 1 >= s.size()) return {};
        size_t end;
        // A comment ends at "-->" rather than at the first '>', since its text may contain '>'.
        if (s.compare(pos, 4, "<!--") == 0) {
            end = s.find("-->", pos);
        } else if (s[pos + 1] == '?' || s[pos + 1] == '!') {
            end = s.find('>', pos);
        } else {
            break;
        }
        if (end == std::string_view::npos) return {};
        pos = end + 1;
    }
    size_t end = s.find('>', pos);
    if (end == std::string_view::npos) return {};
    std::string_view tag = s.substr(pos, end - pos + 1);
    // The name ends at whitespace, '/' or '>'; for "<svg:svg width='1'>" the name is "svg:svg",
    // and removing the prefix leaves "svg".
    size_t nameEnd = tag.find_first_of(" \t\r\n/>", 1);
    std::string_view name = tag.substr(1, nameEnd - 1);
    if (size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name == "svg" ? tag : std::string_view();
}

// Scans name="value" pairs. From each whitespace it takes the text up to the next '=' as the key,
// trimmed of whitespace, then the quoted text that follows as the value. The value is returned
// without its quotes and the first matching key wins. A missing '=' or an unquoted value ends the
// scan with none.
std::optional<std::string_view> TagAttribute(std::string_view tag, std::string_view name) {
    size_t i = tag.find_first_of(" \t\r\n");
    while (i != std::string_view::npos && i < tag.size()) {
        size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = tag.substr(i, eq - i);
        while (!key.empty() && strchr(" \t\r\n", key.front())) key.remove_prefix(1);
        while (!key.empty() && strchr(" \t\r\n", key.back())) key.remove_suffix(1);
        size_t q = tag.find_first_not_of(" \t\r\n", eq + 1);
        if (q == std::string_view::npos || (tag[q] != '"' && tag[q] != '\'')) return std::nullopt;
        // Either quote character may enclose a value, and the other one may appear inside it.
        size_t close = tag.find(tag[q], q + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (key == name) return tag.substr(q + 1, close - q - 1);
        i = close + 1;
    }
    return std::nullopt;
}

namespace {

// A length in user units: a plain number, or one in px or pt; none for
// percentages and other units, which need a context.
std::optional<double> SvgLength(std::optional<std::string_view> v) {
    // strtod needs a terminated string, hence the copy. The text after the number must be empty,
    // "px" or "pt", so "12.5pt" gives 12.5 unconverted while "50%" gives none. Zero, negative and
    // NaN values fail the n > 0 test.
    if (!v) return std::nullopt;
    std::string text(*v);
    char* end = nullptr;
    double n = strtod(text.c_str(), &end);
    std::string_view unit(end);
    if (end == text.c_str() || !(n > 0) || !(unit.empty() || unit == "px" || unit == "pt")) return std::nullopt;
    return n;
}

// Width and height are used only when both are plain lengths; otherwise the viewBox's third and
// fourth numbers are. Sizes round to the nearest unit, so 99.5 gives 100.
ISize SvgSize(std::string_view tag) {
    std::optional<double> w = SvgLength(TagAttribute(tag, "width"));
    std::optional<double> h = SvgLength(TagAttribute(tag, "height"));
    if (w && h) return Checked((int64_t)(*w + 0.5), (int64_t)(*h + 0.5));
    if (std::optional<std::string_view> box = TagAttribute(tag, "viewBox")) {
        std::string text(*box);
        // viewBox numbers may be separated by commas as well as spaces, so "0,0,200,100" becomes
        // "0 0 200 100" for sscanf and gives 200 x 100.
        for (char& c : text) if (c == ',') c = ' ';
        double x = 0, y = 0, bw = 0, bh = 0;
        if (sscanf(text.c_str(), "%lf %lf %lf %lf", &x, &y, &bw, &bh) == 4 && bw > 0 && bh > 0) {
            return Checked((int64_t)(bw + 0.5), (int64_t)(bh + 0.5));
        }
    }
    return {0, 0};
}

}  // namespace

// Fewer than 16 bytes gives (0, 0) whatever the format.
ISize GetImageSizeFromHeader(const uint8_t* d, size_t len) {
    if (!d || len < 16) return {0, 0};
    // PNG stores width and height big-endian at 16 and 20, in the first chunk after the 8-byte
    // signature.
    if (len >= 24 && !memcmp(d, "\x89PNG\r\n\x1a\n", 8)) return Checked(Be32(d + 16), Be32(d + 20));
    if (d[0] == 0xFF && d[1] == 0xD8) return JpegSize(d, len);
    // GIF stores the screen width and height little-endian at 6 and 8.
    if (!memcmp(d, "GIF87a", 6) || !memcmp(d, "GIF89a", 6)) return Checked(Le16(d + 6), Le16(d + 8));
    if (len >= 26 && d[0] == 'B' && d[1] == 'M') {
        // In BMP a negative height marks top-down rows, so its magnitude is the size; the width
        // stays signed, and a negative width fails Checked.
        int32_t h = (int32_t)Le32(d + 22);
        return Checked((int32_t)Le32(d + 18), h < 0 ? -(int64_t)h : h);
    }
    // TIFF needs len >= 8 so the directory offset at 4 can be read.
    if ((!memcmp(d, "II*\0", 4) || !memcmp(d, "MM\0*", 4)) && len >= 8) return TiffSize(d, len);
    if (!memcmp(d, "RIFF", 4) && !memcmp(d + 8, "WEBP", 4)) return WebpSize(d, len);
    // Any other data is tried as SVG text; this test must stay last because it accepts any bytes.
    std::string_view svg = SvgRootTag(std::string_view((const char*)d, len));
    if (!svg.empty()) return SvgSize(svg);
    return {0, 0};
}
