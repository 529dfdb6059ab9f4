// The DSC comments the PostScript engine reads itself, apart from the
// engine so that they can be fuzzed on their own.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engines/PsEngine.h"

namespace PsEngine {

namespace {

// Sides beyond the largest page PDF allows are not passed on.
constexpr int kMaxPageSide = 14400;

}  // namespace

std::optional<std::pair<int, int>> BoundingBoxSize(std::string_view head) {
    head = head.substr(0, std::min<size_t>(head.size(), 1023));
    if (!head.starts_with("%!PS-Adobe-")) {
        return std::nullopt;
    }
    size_t pos = head.find('\n');
    while (pos != std::string_view::npos && pos + 1 < head.size() && head[pos + 1] == '%') {
        size_t start = pos + 1;
        pos = head.find_first_of("\r\n", start);
        // A line cut off by the end of the 1023 bytes is not trusted.
        if (pos == std::string_view::npos) {
            break;
        }
        std::string line(head.substr(start, pos - start));
        if (pos + 1 < head.size() && head[pos] == '\r' && head[pos + 1] == '\n') {
            pos++;
        }
        float w = 0, h = 0;
        if (!line.starts_with("%%BoundingBox:") ||
            sscanf(line.c_str(), "%%%%BoundingBox: 0 0 %f %f", &w, &h) != 2) {
            continue;
        }
        if (!(w > 0 && h > 0 && w <= kMaxPageSide && h <= kMaxPageSide)) {
            return std::nullopt;
        }
        int iw = (int)std::lround(w), ih = (int)std::lround(h);
        if (iw == 0 || ih == 0) {
            return std::nullopt;
        }
        return std::make_pair(iw, ih);
    }
    return std::nullopt;
}

}  // namespace PsEngine
