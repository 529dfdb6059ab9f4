/*
 * Turns page-label ranges, read from the number tree elsewhere, into one label string per page and
 * a reverse map from label to page. FormatPageLabel builds a single label from a style, a number
 * and a prefix, clipping the prefix and falling back to decimal where Roman numerals or letters
 * would run too long. The PageLabels constructor sorts and filters the ranges and fills labels_
 * page by page. It then makes repeated labels unique so that pages_ can map every label back to
 * one page. Get and PageByLabel only read the two containers after that.
 */
#include "engines/PdfPageLabels.h"

#include <algorithm>
#include <unordered_set>

#include "utils/StrUtil.h"

namespace {

constexpr size_t kMaxNumberChars = 100;
constexpr size_t kMaxPrefixBytes = 256;

// Subtracts the largest fitting value greedily. For example, 1994 gives M, then CM, then XC, then
// IV, which makes "MCMXCIV"; 0 or a negative number gives an empty string.
std::string Roman(int64_t n, bool lower) {
    static const struct {
        int value;
        const char* upper;
        const char* lower;
    } kPairs[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"},
                  {100, "C", "c"},  {90, "XC", "xc"},  {50, "L", "l"},  {40, "XL", "xl"},
                  {10, "X", "x"},   {9, "IX", "ix"},   {5, "V", "v"},   {4, "IV", "iv"},
                  {1, "I", "i"}};
    std::string out;
    for (const auto& p : kPairs) {
        for (; n >= p.value; n -= p.value) {
            out += lower ? p.lower : p.upper;
        }
    }
    return out;
}

// Cuts at a character boundary.
std::string_view ClipUtf8(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) {
        return s;
    }
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a lead byte. A
    // string of only continuation bytes clips to empty.
    size_t end = maxBytes;
    while (end > 0 && ((unsigned char)s[end] & 0xC0) == 0x80) end--;
    return s.substr(0, end);
}

}  // namespace

// Decimal is never length-limited; an unknown style yields only the clipped prefix.
std::string FormatPageLabel(std::string_view style, int64_t number, std::string_view prefix) {
    std::string out(ClipUtf8(prefix, kMaxPrefixBytes));
    if (style == "D") {
        return out + std::to_string(number);
    }
    bool roman = style == "R" || style == "r";
    bool letters = style == "A" || style == "a";
    if (!roman && !letters) {
        return out;
    }
    // Estimates the output length. Roman numerals take at least one M per thousand, so 250000
    // gives 250, which is over 100 and falls back to decimal. Letters repeat one character, so 28
    // gives (27/26)+1 = 2 characters and the letter 'A'+27%26, which makes "BB".
    int64_t length = roman ? number / 1000 : (number - 1) / 26 + 1;
    if (number < 1 || length > (int64_t)kMaxNumberChars) {
        return out + std::to_string(number);
    }
    if (roman) {
        return out + Roman(number, style[0] == 'r');
    }
    char c = (char)((style[0] == 'a' ? 'a' : 'A') + (number - 1) % 26);
    return out.append((size_t)length, c);
}

PageLabels::PageLabels(std::vector<PageLabelRange> ranges, int pageCount) {
    // Stable sorting keeps duplicates of a firstPage in input order. The earlier range then gets
    // an empty page span, because its last page is the next firstPage minus one, and the later
    // range wins.
    std::erase_if(ranges, [](const PageLabelRange& r) { return r.firstPage <= 0; });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const PageLabelRange& a, const PageLabelRange& b) {
                         return a.firstPage < b.firstPage;
                     });
    // In these cases labels_ stays empty, so HasLabels is false and Get returns plain numbers.
    if (pageCount <= 0 || ranges.empty() ||
        (ranges.size() == 1 && ranges[0].firstPage == 1 && ranges[0].start <= 1 &&
         ranges[0].style == "D" && ranges[0].prefix.empty())) {
        return;
    }
    labels_.resize((size_t)pageCount);
    // The ranges are sorted, so the first one starting past pageCount ends the loop. Pages before
    // the first range keep an empty label.
    for (size_t i = 0; i < ranges.size() && ranges[i].firstPage <= pageCount; i++) {
        const PageLabelRange& r = ranges[i];
        int last = i + 1 < ranges.size() ? std::min(ranges[i + 1].firstPage - 1, pageCount) : pageCount;
        // Working in int64 keeps start plus the page offset from overflowing int.
        int64_t start = std::max(r.start, 1);
        for (int p = r.firstPage; p <= last; p++) {
            labels_[(size_t)p - 1] = FormatPageLabel(r.style, start + (p - r.firstPage), r.prefix);
        }
    }
    // Later pages with a label seen before get the first free "label.N".
    std::unordered_set<std::string> used(labels_.begin(), labels_.end());
    std::unordered_map<std::string, int> counters;
    for (size_t i = 0; i < labels_.size(); i++) {
        std::string& label = labels_[i];
        // The first page with a label claims it in pages_. A later repeat tries "label.N" with a
        // per-label counter, skipping any label that is already used. For example, labels "1",
        // "2", "1" become "1", "2", "1.1".
        if (pages_.emplace(label, (int)i + 1).second) {
            continue;
        }
        int& n = counters[label];
        std::string unique;
        do {
            unique = label + "." + std::to_string(++n);
        } while (used.count(unique));
        used.insert(unique);
        label = std::move(unique);
        pages_.emplace(label, (int)i + 1);
    }
}

std::string PageLabels::Get(int pageNo) const {
    if (pageNo < 1 || pageNo > (int)labels_.size()) {
        return std::to_string(pageNo);
    }
    return labels_[(size_t)pageNo - 1];
}

// An exact label match wins; otherwise the result is whatever str::ParseLeadingInt makes of the
// text.
int PageLabels::PageByLabel(std::string_view label) const {
    auto it = pages_.find(std::string(label));
    if (it != pages_.end()) {
        return it->second;
    }
    return str::ParseLeadingInt(label);
}
