/*
 * Derives the name each installed copy of the program uses for its running instance, and builds
 * the command text a second start sends to that instance. InstanceNameForExe lower-cases the
 * program path as UTF-16, lays each unit out as two little-endian bytes and hashes them with
 * MurmurHash2 into an eight-digit hex suffix. FullPathOf makes paths absolute for the commands.
 * BuildForwardCommand then strings together Open, navigation and ForwardSearch commands, each
 * quoting the document path.
 */
#include "app/InstanceReuse.h"

#include "app/Settings.h"
#include "utils/StrUtil.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utf8proc.h>

uint32_t MurmurHash2(const void* data, size_t len, uint32_t seed) {
    const uint32_t m = 0x5bd1e995;
    const int r = 24;
    // The length is folded into the seed first, so it takes part in the result along with the
    // bytes.
    uint32_t h = seed ^ (uint32_t)len;
    const auto* p = (const unsigned char*)data;
    while (len >= 4) {
        // Each block is read from single bytes as little-endian, so the result depends neither on
        // the host's byte order nor on alignment.
        uint32_t k = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        len -= 4;
    }
    // The one to three bytes left after the 4-byte blocks are folded in here; the cases fall
    // through, so three leftover bytes take all three steps.
    switch (len) {
    case 3:
        h ^= p[2] << 16;
        [[fallthrough]];
    case 2:
        h ^= p[1] << 8;
        [[fallthrough]];
    case 1:
        h ^= p[0];
        h *= m;
    }
    // Final mixing spreads the last bits over the whole value.
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

std::string InstanceNameForExe(const std::string& exePath) {
    std::u16string path = str::ToUtf16(exePath);
    std::string bytes;
    for (char16_t& c : path) {
        // Surrogate halves stay as they are and a lower-case form beyond 16 bits is not used, so
        // each unit still yields exactly two bytes: 'A' (0x41) becomes the bytes 0x61, 0x00.
        bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        auto lower = surrogate ? c : utf8proc_tolower((utf8proc_int32_t)c);
        if (lower <= 0xFFFF) c = (char16_t)lower;
        bytes += (char)(c & 0xff);
        bytes += (char)(c >> 8);
    }
    char name[32];
    snprintf(name, sizeof(name), "FolvanePDF-%08x", MurmurHash2(bytes.data(), bytes.size(), 5381));
    return name;
}

std::string FullPathOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    // On error the given text comes back unchanged; otherwise "a/../b.pdf" from /home/u becomes
    // "/home/u/b.pdf".
    return ec ? path : p.lexically_normal().string();
}

namespace {

// "%.2f" without the C library, whose decimal point follows the locale.
std::string FormatZoom(float zoom) {
    char buf[64];
    // to_chars ignores the locale, so 1.5 always gives "1.50" with a dot; should it fail, a fixed
    // text is returned instead.
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), zoom, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : std::string("-99.00");
}

}  // namespace

std::string BuildForwardCommand(const std::string& fullPath, const StartupOptions& opts,
                                bool isFirstFile, const std::string& sourceFullPath) {
    // A quoted argument ends at the next quote: a name holding one cannot be
    // said in the language, and would otherwise inject commands of its own.
    auto quotable = [](const std::string& s) { return s.find('"') == std::string::npos; };
    // The whole result is empty for such a path rather than a partial command.
    if (!quotable(fullPath)) return {};
    const std::string q = "\"" + fullPath + "\"";
    // For /d/a.pdf with start page 3 the first file gives [Open("/d/a.pdf", 0, 1,
    // 0)][GotoPage("/d/a.pdf", 3)].
    std::string cmd = "[Open(" + q + ", 0, 1, 0)]";
    if (isFirstFile) {
        // A named destination wins over a start page; one holding a quote is skipped, and the page
        // is used instead when it is above 0.
        if (opts.namedDestination && quotable(*opts.namedDestination)) {
            cmd += "[GotoNamedDest(" + q + ", \"" + *opts.namedDestination + "\")]";
        } else if (opts.startPage > 0) {
            cmd += "[GotoPage(" + q + ", " + std::to_string(opts.startPage) + ")]";
        }
        bool scroll = opts.startScrollX != -1 && opts.startScrollY != -1;
        // SetView is sent when any of mode, zoom or scroll was given; the values not given go
        // along as they are, such as -1 for scroll.
        if (opts.startDisplayMode != 0 || opts.startZoom != settings::kZoomInvalid || scroll) {
            cmd += "[SetView(" + q + ", \"" + settings::DisplayModeName(opts.startDisplayMode) +
                   "\", " + FormatZoom(opts.startZoom) + ", " + std::to_string(opts.startScrollX) +
                   ", " + std::to_string(opts.startScrollY) + ")]";
        }
    }
    // Forward search is added for every file, not just the first, and needs a source, a nonzero
    // line and a quotable source path.
    if (opts.forwardSearchSource && opts.forwardSearchLine != 0 && quotable(sourceFullPath)) {
        cmd += "[ForwardSearch(" + q + ", \"" + sourceFullPath + "\", " +
               std::to_string(opts.forwardSearchLine) + ", 0, 0, 1)]";
    }
    return cmd;
}
