// Page labels of a PDF document (the /PageLabels number tree of the
// catalog, PDF 1.7 section 12.4.2): "i", "ii", ..., "A-1", ... instead of
// plain page numbers. The engine reads the tree into ranges; everything from
// there on is plain logic here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One entry of the number tree: from `firstPage` on, pages are numbered
// `start`, `start` + 1, ... in `style`, after `prefix`.
struct PageLabelRange {
    int firstPage = 0;   // 1-based; ranges at 0 or below are ignored
    std::string style;   // the /S name: "D", "R", "r", "A", "a"; anything else: prefix only
    std::string prefix;  // /P, UTF-8; empty when absent
    int start = 1;       // /St; below 1 counts as 1
};

// "D" decimal, "R"/"r" Roman numerals, "A"/"a" letters (A..Z, AA..ZZ, ...),
// after the prefix. Numbers whose Roman or letter form would run past 100
// characters are written in decimal, and prefixes are cut at 256 bytes, so a
// hostile /St or /P cannot blow up every page's label.
std::string FormatPageLabel(std::string_view style, int64_t number, std::string_view prefix);

class PageLabels {
  public:
    PageLabels() = default;
    // No labels when there is no range, or only "page 1 on, decimal from 1
    // without prefix", which is the plain numbering anyway. Labels occurring
    // more than once get ".1", ".2", ... on their later pages, so every page
    // can be found by its label.
    PageLabels(std::vector<PageLabelRange> ranges, int pageCount);

    bool HasLabels() const { return !labels_.empty(); }
    // The page's label; its decimal number when there are no labels or the
    // page is out of range.
    std::string Get(int pageNo) const;
    // The first page with exactly this label; without one, the label's
    // decimal value (0 when it has none).
    int PageByLabel(std::string_view label) const;

  private:
    std::vector<std::string> labels_;             // per page, index pageNo - 1
    std::unordered_map<std::string, int> pages_;  // label -> first page with it
};
