// A book's table of contents as "title|destination|level" lines (UTF-8), the
// form the reader tests compare against.
#pragma once

#include <string>
#include <vector>

#include "ebook/EbookDoc.h"
#include "utils/StrUtil.h"

inline std::vector<std::string> TocLines(const EbookDoc& doc) {
    struct Recorder : TocVisitor {
        std::vector<std::string> lines;
        void Visit(const std::u16string& title, const std::u16string& dest, int level) override {
            lines.push_back(str::ToUtf8(title) + "|" + str::ToUtf8(dest) + "|" + std::to_string(level));
        }
    } recorder;
    doc.ParseToc(&recorder);
    return recorder.lines;
}
