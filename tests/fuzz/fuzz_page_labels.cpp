// PDF page labels from arbitrary number-tree ranges: no crash, every page
// gets a label of bounded size, labels are unique, and every page is found
// again by its label.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engines/PdfPageLabels.h"

namespace {

// Reads the input as: page count, then ranges of (first page, start,
// style length, style, prefix length, prefix).
struct Reader {
    const uint8_t* p;
    size_t left;
    int32_t Int() {
        int32_t v = 0;
        size_t n = left < 4 ? left : 4;
        memcpy(&v, p, n);
        p += n;
        left -= n;
        return v;
    }
    std::string Text() {
        size_t n = left ? *p % 32 : 0;
        if (left) p++, left--;
        n = n < left ? n : left;
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    int pages = (int)((uint32_t)r.Int() % 3000) + 1;
    std::vector<PageLabelRange> ranges;
    while (r.left > 0 && ranges.size() < 64) {
        PageLabelRange range;
        range.firstPage = r.Int() % (pages + 2);
        range.start = r.Int();
        range.style = r.Text();
        range.prefix = r.Text();
        ranges.push_back(range);
    }
    for (const PageLabelRange& range : ranges) {
        std::string one = FormatPageLabel(range.style, range.start, range.prefix);
        if (one.size() > 256 + 100 + 16) abort();
    }
    PageLabels labels(ranges, pages);
    for (int p = 1; p <= pages; p++) {
        std::string label = labels.Get(p);
        if (label.size() > 512) abort();
        if (labels.HasLabels() && labels.PageByLabel(label) != p) abort();
    }
    labels.Get(0);
    labels.Get(pages + 1);
    labels.PageByLabel("");
    return 0;
}
