// Helpers for the typesetter tests: run a typesetter over hand-made HTML and
// read its pages back as lines of words.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ebook/PageTypesetter.h"
#include "ebook/PoolAllocator.h"

namespace typesettest {

// A PNG header that promises w x h pixels; its data cannot be decoded.
inline std::string PngHeader(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back((char)(v >> shift));
    }
    s += std::string("\x08\x02\0\0\0\0\0\0\0", 9);
    return s;
}

struct Book {
    std::string html;
    PoolAllocator alloc;
    std::vector<std::unique_ptr<TypesetPage>> pages;
};

inline TypesetterArgs Args(const std::string& html, float dx, float dy, Allocator* alloc) {
    TypesetterArgs args;
    args.pageDx = dx;
    args.pageDy = dy;
    args.htmlText = html.data();
    args.htmlLength = html.size();
    args.textAllocator = alloc;
    args.measureMethod = MeasureMethod::CachedAdvances;
    return args;
}

// Width of `text` in the default font at the default size.
inline float Width(const std::u32string& text, int style = 0, float size = 12.5f) {
    TextMeasure m(MeasureMethod::CachedAdvances);
    m.SetFont(GetCachedFont("Georgia", style, size));
    return m.Measure(text).dx;
}

// Text ops of a page as lines: words of one line joined by single spaces,
// in the order of their x. Images show as "[img]" and rules as "[hr]". Ops
// of a line share a baseline: one whose top lies above the bottom of the
// line before it belongs to that line.
inline std::vector<std::string> Lines(const TypesetPage& page) {
    std::map<float, std::map<float, std::string>> rows;
    std::map<float, float> bottoms;  // row top -> lowest bottom of its ops
    for (const DrawOp& op : page.ops) {
        std::string word;
        if (op.IsText()) word = std::string(op.Text());
        else if (op.kind == DrawOpKind::Image) word = "[img]";
        else if (op.kind == DrawOpKind::Line) word = "[hr]";
        else continue;
        float row = op.box.y;
        for (auto& [top, bottom] : bottoms) {
            if (top <= op.box.y && op.box.y < bottom - 0.01f) row = top;
        }
        rows[row][op.box.x] = word;
        bottoms[row] = std::max(bottoms[row], op.box.y + op.box.dy);
    }
    std::vector<std::string> lines;
    for (auto& [y, row] : rows) {
        std::string line;
        for (auto& [x, word] : row) line += (line.empty() ? "" : " ") + word;
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::vector<std::string>> AllLines(const std::vector<std::unique_ptr<TypesetPage>>& pages) {
    std::vector<std::vector<std::string>> out;
    for (auto& p : pages) out.push_back(Lines(*p));
    return out;
}

inline std::vector<const DrawOp*> OpsOf(const TypesetPage& page, DrawOpKind kind) {
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : page.ops) {
        if (op.kind == kind) out.push_back(&op);
    }
    return out;
}

}  // namespace typesettest
