/*
 * Turns book bytes into UTF-8 text and prepares links and SVG for the readers. Decoding goes by
 * byte order mark, then an XML declaration, then a UTF-8 validity check, and last a code page
 * detector. The overloads that take storage return a view of the input when no conversion is
 * needed. URLs are resolved against a base path and percent-decoded, base64 and data URIs are
 * decoded, and files are read up to a bound. SVG is made self-contained by inlining the PNG, JPEG
 * and GIF files it names as base64 data URIs; no helper keeps state between calls.
 */
#include "ebook/EbookUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ebook/HtmlTokenizer.h"
#include "utils/CodePage.h"
#include "utils/FileUtil.h"
#include "utils/ImageHeader.h"
#include "utils/ImageSniff.h"
#include "utils/StrUtil.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// UTF-16 little-endian units up to the first zero unit, as UTF-8.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // An odd trailing byte is ignored, and a zero unit ends the text, so whatever follows it is
    // dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = (char16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8);
        if (c == 0) break;
        wide.push_back(c);
    }
    return str::ToUtf8(wide);
}

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(const uint8_t* s, size_t n, size_t i) {
    uint8_t c = s[i];
    if (c < 0x80) return 1;
    // Lead bytes C2..DF take one continuation byte, E0..EF two and F0..F4 three. A continuation
    // byte, C0, C1 or F5..FF as a lead gives 0, as does a sequence cut short by the end of the
    // text.
    size_t trail = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (trail == 0 || n - i - 1 < trail) return 0;
    for (size_t k = 1; k <= trail; k++) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
    }
    return trail + 1;
}

// Mostly UTF-8 with stray bytes of another encoding (a file edited with two
// editors): the detector calls it UTF-8, but decoding it strictly would
// lose the stray characters. Valid sequences stay; every other byte is read
// as CP1252.
std::string MixedUtf8ToUtf8(std::string_view bytes) {
    const auto* s = (const uint8_t*)bytes.data();
    std::string out;
    out.reserve(bytes.size() + 16);
    for (size_t i = 0; i < bytes.size();) {
        // A byte that starts no valid sequence is converted alone, so one stray byte costs one
        // character rather than the rest of the text.
        size_t len = Utf8SequenceLength(s, bytes.size(), i);
        if (len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append(*codepage::ToUtf8(bytes.substr(i, 1), 1252));
            i++;
        }
    }
    return out;
}

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Removes "/./" and "/../" (with the segment before it) from a joined path.
void CollapseDots(std::string& path) {
    // Erasing the "/." of "/./" leaves one slash: "a/./b" becomes "a/b".
    for (size_t p; (p = path.find("/./")) != std::string::npos;) {
        path.erase(p, 2);
    }
    // Each "/../" removes itself and the segment before it. In "a/b/../c" the match is at 3 and
    // the previous slash at 1, so offsets 2..6 ("b/../") go and "a/c" remains. With no earlier
    // slash the path is cut from its start, and a leading "../" with no slash before it is kept.
    for (size_t p; (p = path.find("/../")) != std::string::npos;) {
        size_t prev = p == 0 ? std::string::npos : path.rfind('/', p - 1);
        size_t from = prev == std::string::npos ? 0 : prev + 1;
        path.erase(from, p + 4 - from);
    }
}

// Runs of ASCII whitespace become one space, and whitespace at either end is dropped. A space is
// only held pending once text has been written, and a trailing one is never flushed: "  a \n b "
// gives "a b".
template <typename Char>
std::basic_string<Char> Collapse(std::basic_string_view<Char> text) {
    std::basic_string<Char> out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (Char c : text) {
        if (c == ' ' || (c >= 9 && c <= 13)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

// Marks for UTF-16 big-endian, UTF-16 little-endian and UTF-8.
bool HasByteOrderMark(std::string_view bytes) {
    return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") ||
           bytes.starts_with("\xEF\xBB\xBF");
}

// Text that is not valid UTF-8, from the code page the detector named.
std::string FromDetectedCodePage(std::string_view bytes, unsigned detected) {
    if (detected == codepage::kUtf8) return MixedUtf8ToUtf8(bytes);
    auto converted = codepage::ToUtf8(bytes, detected);
    // When converting with the detected code page fails, code page 0 is used instead.
    return converted ? *converted : *codepage::ToUtf8(bytes, 0);
}

}  // namespace

namespace ebook {

std::string DecodeTextToUtf8(std::string_view bytes, bool isXml) {
    auto starts = [&](const char* mark, size_t n) {
        return bytes.size() >= n && memcmp(bytes.data(), mark, n) == 0;
    };
    // Big-endian text is swapped pair by pair into little-endian order, stopping at a zero unit,
    // and the swapped mark is then skipped. An odd last byte is dropped.
    if (starts("\xFE\xFF", 2)) {
        std::string swapped;
        swapped.reserve(bytes.size());
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0) break;
            swapped.push_back(bytes[i + 1]);
            swapped.push_back(bytes[i]);
        }
        return Utf16LeToUtf8(std::string_view(swapped).substr(2));
    }
    if (starts("\xFF\xFE", 2)) return Utf16LeToUtf8(bytes.substr(2));
    // After a UTF-8 mark the rest is taken as it is, without validation.
    if (starts("\xEF\xBB\xBF", 3)) return std::string(bytes.substr(3));
    // A declared encoding is applied before the validity check, so text declared as 1252 is
    // converted even when it is valid UTF-8. If that conversion fails, decoding goes on as for
    // undeclared text.
    if (isXml) {
        unsigned cp = XmlDeclCodePage(bytes);
        if (cp == codepage::kUtf8) return std::string(bytes);
        if (cp != 0) {
            if (auto s = codepage::ToUtf8(bytes, cp)) return *s;
        }
    }
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return FromDetectedCodePage(bytes, codepage::Detect(bytes));
}

// Returns a view of `bytes` itself when they carry no mark and no declared encoding and are valid
// UTF-8; otherwise it returns a view of `storage`. The result lives only as long as both, and only
// while `storage` is left alone.
std::string_view DecodeTextToUtf8(std::string_view bytes, bool isXml, std::string& storage) {
    bool declared = isXml && XmlDeclCodePage(bytes) != 0;
    if (!HasByteOrderMark(bytes) && !declared && IsValidUtf8(bytes)) return bytes;
    storage = DecodeTextToUtf8(bytes, isXml);
    return storage;
}

// For a detected single-byte code page whose table keeps ASCII, the bytes come back unconverted
// with `*table` set, and the caller maps each byte. In every other case `*table` is null, and the
// view is of `bytes` (valid UTF-8) or of `storage`.
std::string_view DecodeTextToUtf8(std::string_view bytes, std::string& storage,
                                  const codepage::Utf8Table** table) {
    *table = nullptr;
    if (HasByteOrderMark(bytes)) {
        storage = DecodeTextToUtf8(bytes, false);
        return storage;
    }
    if (IsValidUtf8(bytes)) return bytes;
    unsigned detected = codepage::Detect(bytes);
    if (detected != codepage::kUtf8) {
        const codepage::Utf8Table* t = codepage::SingleByteUtf8Table(detected);
        if (t && t->keepsAscii) {
            *table = t;
            return bytes;
        }
    }
    storage = FromDetectedCodePage(bytes, detected);
    return storage;
}

unsigned XmlDeclCodePage(std::string_view bytes) {
    // The declaration must open the text at its first byte; leading whitespace or a byte order
    // mark gives 0.
    if (bytes.substr(0, 5) != "<?xml") return 0;
    size_t end = bytes.find("?>");
    if (end == std::string_view::npos) return 0;
    // Read the declaration as a tag: "<xml version=... encoding=...>".
    std::string tag = "<";
    // For "<?xml version="1.0" encoding="utf-8"?>" this builds "<xml version="1.0"
    // encoding="utf-8">", dropping the "<?" and the "?>".
    tag.append(bytes.substr(2, end - 2));
    tag.push_back('>');
    HtmlTokenizer tok(tag.data(), tag.size());
    HtmlToken* t = tok.Next();
    if (!t || !t->IsTag()) return 0;
    const HtmlAttr* enc = t->GetAttrByName("encoding");
    if (!enc) return 0;
    std::string_view v = enc->Val();
    // Any value containing "UTF" or "utf", UTF-16 included, counts as 65001, and "windows-1252"
    // gives 1252. Other values, and mixed case such as "Utf-8", give 0, meaning no usable
    // declaration.
    if (v.find("UTF") != std::string_view::npos || v.find("utf") != std::string_view::npos) {
        return 65001;
    }
    if (v.find("1252") != std::string_view::npos) return 1252;
    if (v.find("1251") != std::string_view::npos) return 1251;
    return 0;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* s = (const uint8_t*)bytes.data();
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        // Skip ASCII eight bytes at a time.
        if (i + 8 <= n) {
            uint64_t word;
            memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        uint8_t c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t trail;
        // Only the lead-byte ranges and the continuation bytes are checked; unlike the sequence
        // length above, C0 and C1 leads pass. Empty text is valid.
        if (c >= 0xC0 && c <= 0xDF) {
            trail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            trail = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            trail = 3;
        } else {
            return false;  // a continuation byte first, or F5..FF
        }
        // A sequence cut short by the end of the text is invalid.
        if (n - i - 1 < trail) return false;
        for (size_t k = 1; k <= trail; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += trail + 1;
    }
    return true;
}

std::string NormalizeURL(std::string_view url, std::string_view base) {
    if (url.starts_with('/') || url.find(':') != std::string_view::npos) return std::string(url);
    std::string_view prefix;
    if (url.starts_with('#')) {
        prefix = base;
    } else {
        // Other URLs take the base's folder. With base "text/ch1.html", "../img/a.png" becomes
        // "text/../img/a.png" and then, once the dots collapse, "img/a.png".
        size_t slash = base.rfind('/');
        size_t hash = base.find('#');
        if (slash != std::string_view::npos && hash != std::string_view::npos && hash < slash) {
            // The "/" is inside the fragment: use the folder before the "#".
            slash = hash == 0 ? std::string_view::npos : base.rfind('/', hash - 1);
        }
        prefix = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1);
    }
    std::string path(prefix);
    path.append(url);
    CollapseDots(path);
    return path;
}

bool IsExternalLink(std::string_view target) {
    size_t colon = target.find(':');
    return colon != std::string_view::npos && colon < target.find('#');
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // Only a "%" followed by two hex digits is decoded, so "a%20b" gives "a b". "%4" and "%zz"
        // stay literal.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back((char)(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    // Decoding stops at the first "=", skips whitespace and fails on any other character outside
    // the alphabet. Bits left over below a full byte are dropped: "TWE=" carries 18 bits and gives
    // two bytes. Empty text gives an empty vector, not nothing.
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        if (c == '=') break;
        if (IsSpace((char)c)) continue;
        int v = Base64Value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back((uint8_t)(acc >> bits));
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> DecodeDataUri(std::string_view uri) {
    size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view data = uri.substr(comma + 1);
    // Base64 is used only when ";base64" ends the header right before the comma; the comma must be
    // at 12 or more, the length of "data:" plus ";base64". Any other data comes back raw, without
    // percent-decoding.
    if (comma >= 12 && uri.substr(comma - 7, 7) == ";base64") return Base64Decode(data);
    return std::vector<uint8_t>(data.begin(), data.end());
}

std::optional<std::vector<uint8_t>> ReadFileUpTo(const std::string& path, size_t maxBytes) {
    // A directory, a file that won't open or a read error gives nothing. A file longer than
    // maxBytes is cut at that bound without error, and a maxBytes of 0 gives an empty vector.
    if (file::DirExists(path)) return std::nullopt;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    int64_t size = file::GetSize(path);
    std::vector<uint8_t> data;
    // The size is a hint (files can grow); reading goes on to the end or the bound.
    data.reserve(size > 0 ? std::min<uint64_t>((uint64_t)size, maxBytes) : 0);
    uint8_t buf[64 * 1024];
    size_t n;
    while (data.size() < maxBytes &&
           (n = fread(buf, 1, std::min(sizeof(buf), maxBytes - data.size()), f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) return std::nullopt;
    return data;
}

std::string CollapseWhitespace(std::string_view text) {
    return Collapse(text);
}

std::u16string CollapseWhitespace(std::u16string_view text) {
    return Collapse(text);
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
    // The single quote is not escaped.
    for (char c : text) {
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            default: out.push_back(c);
        }
    }
}

namespace {

std::string Base64Encode(const std::vector<uint8_t>& data) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each full group of three bytes becomes four characters. A remainder of one or two bytes is
    // padded with "==" or "=": the single byte 0x41 gives indices 16 and 16, so "QQ==".
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    if (i < data.size()) {
        uint32_t v = (uint32_t)data[i] << 16 | (i + 1 < data.size() ? (uint32_t)data[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

const char* MimeOf(const std::vector<uint8_t>& d) {
    // Only PNG, JPEG and GIF get a type. Anything else gets null, and the caller then leaves the
    // image reference as it was.
    const char* kind = ImageKindFromData(d.data(), d.size());
    if (!kind) return nullptr;
    std::string_view k(kind);
    if (k == ".png") return "image/png";
    if (k == ".jpg") return "image/jpeg";
    if (k == ".gif") return "image/gif";
    return nullptr;
}

// Where an attribute's value stands in `text` (offsets), for the tag that
// starts at `tagStart` and ends at `tagEnd` (its ">").
std::optional<std::pair<size_t, size_t>> AttributeSpan(std::string_view text, size_t tagStart, size_t tagEnd,
                                                       std::string_view name) {
    // TagAttribute returns a view into `tag`, which is itself a view into `text`, so the pointer
    // difference turns back into an offset in `text`.
    std::string_view tag = text.substr(tagStart, tagEnd - tagStart + 1);
    std::optional<std::string_view> v = TagAttribute(tag, name);
    if (!v) return std::nullopt;
    size_t at = tagStart + (size_t)(v->data() - tag.data());
    return std::make_pair(at, v->size());
}

// Accepts a positive number with no unit, "px" or "pt": "100" and "12.5pt" pass, while "100%",
// "10em", "auto" and "0" fail. The copy gives strtod a terminating zero.
bool IsPlainLength(std::optional<std::string_view> v) {
    if (!v || v->empty()) return false;
    std::string text(*v);
    char* end = nullptr;
    double n = strtod(text.c_str(), &end);
    std::string_view unit(end);
    return end != text.c_str() && n > 0 && (unit.empty() || unit == "px" || unit == "pt");
}

}  // namespace

std::string SelfContainedSvg(std::string_view svg,
                             const std::function<std::optional<std::vector<uint8_t>>(std::string_view)>& read) {
    // Without a root tag the text comes back unchanged.
    std::string_view root = SvgRootTag(svg);
    if (root.empty()) return std::string(svg);
    std::string out;
    out.reserve(svg.size());
    size_t rootStart = (size_t)(root.data() - svg.data());
    // The offset of the root's closing ">".
    size_t rootEnd = rootStart + root.size() - 1;
    out.append(svg.substr(0, rootStart));
    // The root: a width and height in user units from the viewBox when it
    // has none of its own.
    if (!IsPlainLength(TagAttribute(root, "width")) || !IsPlainLength(TagAttribute(root, "height"))) {
        ISize size = GetImageSizeFromHeader((const uint8_t*)root.data(), root.size());
        std::string tag(root);
        for (const char* name : {"width", "height"}) {
            std::optional<std::string_view> v = TagAttribute(tag, name);
            if (!v) continue;
            size_t valueAt = (size_t)(v->data() - tag.data());
            size_t nameAt = tag.rfind(name, valueAt);
            // Erases from the attribute's name to one character past its value, which takes in the
            // closing quote.
            tag.erase(nameAt, valueAt + v->size() + 1 - nameAt);
        }
        if (size.dx > 0 && size.dy > 0) {
            size_t nameEnd = tag.find_first_of(" \t\r\n/>", 1);
            tag.insert(nameEnd, " width=\"" + std::to_string(size.dx) + "\" height=\"" + std::to_string(size.dy) + "\"");
        }
        out += tag;
    } else {
        out.append(root);
    }
    // Then every <image> that names a file.
    size_t pos = rootEnd + 1;
    // Each pass copies from `pos` up to and including the next ">", so text between tags travels
    // with the tag that follows it.
    while (pos < svg.size()) {
        size_t lt = svg.find('<', pos);
        if (lt == std::string_view::npos) break;
        size_t gt = svg.find('>', lt);
        if (gt == std::string_view::npos) break;
        size_t nameEnd = svg.find_first_of(" \t\r\n/>", lt + 1);
        std::string_view name = svg.substr(lt + 1, nameEnd - lt - 1);
        // A namespace prefix is dropped, so "svg:image" matches too. "xlink:href" is preferred
        // over "href".
        if (size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        std::optional<std::pair<size_t, size_t>> href;
        if (name == "image") {
            href = AttributeSpan(svg, lt, gt, "xlink:href");
            if (!href) href = AttributeSpan(svg, lt, gt, "href");
        }
        std::optional<std::vector<uint8_t>> bytes;
        const char* mime = nullptr;
        if (href) {
            std::string_view target = svg.substr(href->first, href->second);
            // Fragments and data URIs are kept, and any other target is read through `read`. A
            // failed read or an unrecognised type leaves the tag as it was.
            if (!target.empty() && target[0] != '#' && !str::StartsWithI(target, "data:")) {
                bytes = read(target);
                mime = bytes ? MimeOf(*bytes) : nullptr;
            }
        }
        if (!mime) {
            out.append(svg.substr(pos, gt + 1 - pos));
        } else {
            // Only the attribute's value is replaced; the text before and after it, quotes
            // included, is copied.
            out.append(svg.substr(pos, href->first - pos));
            out += "data:";
            out += mime;
            out += ";base64,";
            out += Base64Encode(*bytes);
            out.append(svg.substr(href->first + href->second, gt + 1 - href->first - href->second));
        }
        pos = gt + 1;
    }
    // Text after the last ">" is kept, as is the rest of the document when no ">" follows a "<".
    if (pos < svg.size()) out.append(svg.substr(pos));
    return out;
}

}  // namespace ebook
