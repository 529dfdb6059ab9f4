/*
 * Checks FormatPageLabel and PageLabels. Together they turn label ranges (first page, style,
 * prefix, start number) into a label for each 1-based page, and map a label back to its page.
 * FormatPageLabel covers the decimal, roman and letter styles, an unknown style that leaves only
 * the prefix, numbers too large for their form, and the cap on prefix length. PageLabels covers
 * range ordering and filtering, documents whose labels are just plain numbers, suffixes that make
 * repeated labels unique, and lookup by label.
 */
#include <gtest/gtest.h>

#include "engines/PdfPageLabels.h"

namespace {

// Collects Get for pages 1 to pageCount, since labels are numbered from 1.
std::vector<std::string> All(const PageLabels& labels, int pageCount) {
    std::vector<std::string> out;
    for (int p = 1; p <= pageCount; p++) {
        out.push_back(labels.Get(p));
    }
    return out;
}

using Labels = std::vector<std::string>;

}  // namespace

// Letter styles repeat a single letter rather than counting in base 26. 27 gives AA and 28 gives
// BB; 53 is the third round of "a", so it gives aaa. Style names match exactly, so "d" and "Q"
// produce only the prefix.
TEST(PageLabels, Formats) {
    struct Case {
        const char* style;
        int64_t number;
        const char* prefix;
        const char* expected;
    } cases[] = {
        {"D", 7, "", "7"},
        {"D", 7, "p-", "p-7"},
        {"R", 1, "", "I"},
        {"R", 4, "", "IV"},
        {"R", 1994, "", "MCMXCIV"},
        {"R", 3999, "", "MMMCMXCIX"},
        {"R", 5000, "", "MMMMM"},  // no upper limit of their own
        {"r", 9, "", "ix"},
        {"r", 44, "x", "xxliv"},
        {"A", 1, "", "A"},
        {"A", 26, "", "Z"},
        {"A", 27, "", "AA"},
        {"A", 28, "", "BB"},
        {"a", 53, "", "aaa"},
        {"", 5, "Cover", "Cover"},
        {"Q", 5, "", ""},
        {"d", 5, "", ""},  // decimal is "D" exactly
        // hostile numbers: the form would be huge, decimal is used instead
        {"R", 2000000000, "", "2000000000"},
        {"a", 2000000000, "", "2000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPageLabel(c.style, c.number, c.prefix), c.expected)
            << c.style << " " << c.number;
    }
    // 100999 needs 100 M for 100000 plus CMXCIX for 999, 106 characters in all, and is still
    // written in roman. 101000 would need 101 M, so it falls back to decimal.
    EXPECT_EQ(FormatPageLabel("R", 100999, "").size(), 100u + 6);  // 100 M, then CMXCIX
    EXPECT_EQ(FormatPageLabel("R", 101000, ""), "101000");
    // The prefix is cut to 256 bytes before the number is appended: 256 x's plus "1" is 257.
    EXPECT_EQ(FormatPageLabel("D", 1, std::string(10000, 'x')).size(), 256u + 1);
    // Cut at a character boundary: 200 two-byte characters keep 128 of them.
    std::string umlauts;
    for (int i = 0; i < 200; i++) umlauts += "\xC3\xBC";
    // 200 two-byte characters make 400 bytes, and the first 256 bytes hold exactly 128 whole
    // characters. With a leading "x", byte 256 would split a character, so the cut falls at 255.
    EXPECT_EQ(FormatPageLabel("", 1, umlauts), umlauts.substr(0, 256));
    EXPECT_EQ(FormatPageLabel("", 1, "x" + umlauts).size(), 255u);
}

// An empty expected list means HasLabels is false and Get falls back to 1, 2, 3. Repeated labels
// get ".1", ".2" suffixes in page order. A suffix already used by a real label is skipped, which
// is why page 2 becomes iv.2 when page 3 is literally "iv.1".
TEST(PageLabels, Ranges) {
    struct Case {
        const char* name;
        std::vector<PageLabelRange> ranges;
        int pages;
        Labels expected;  // empty: the document has no labels
    } cases[] = {
        {"roman front matter, then prefixed numbers",
         {{1, "r", "", 1}, {5, "D", "A-", 1}}, 6, {"i", "ii", "iii", "iv", "A-1", "A-2"}},
        {"plain numbering is no labelling", {{1, "D", "", 1}}, 3, {}},
        {"plain numbering with /St 0 is still plain", {{1, "D", "", 0}}, 3, {}},
        {"a start makes it labelling", {{1, "D", "", 5}}, 2, {"5", "6"}},
        {"no ranges", {}, 3, {}},
        {"order of the tree does not matter",
         {{3, "A", "", 1}, {1, "R", "", 1}}, 4, {"I", "II", "A", "B"}},
        {"ranges at page 0 or before are ignored",
         {{0, "R", "", 1}, {-5, "R", "", 1}, {1, "a", "", 2}}, 2, {"b", "c"}},
        {"pages before the first range have no label", {{2, "D", "", 1}}, 3, {"", "1", "2"}},
        {"ranges past the end are ignored", {{1, "D", "x", 1}, {9, "R", "", 1}}, 2, {"x1", "x2"}},
        {"repeated labels are made unique",
         {{1, "r", "", 4}, {2, "r", "", 4}, {3, "r", "", 4}}, 3, {"iv", "iv.1", "iv.2"}},
        {"a made-up label never takes an existing one",
         {{1, "r", "", 4}, {2, "r", "", 4}, {3, "D", "iv.", 1}}, 3, {"iv", "iv.2", "iv.1"}},
        {"the last of two ranges on one page wins", {{1, "R", "", 1}, {1, "D", "p", 1}}, 2, {"p1", "p2"}},
    };
    for (const Case& c : cases) {
        PageLabels labels(c.ranges, c.pages);
        EXPECT_EQ(labels.HasLabels(), !c.expected.empty()) << c.name;
        if (c.expected.empty()) {
            EXPECT_EQ(All(labels, c.pages), (Labels{"1", "2", "3"})) << c.name;
        } else {
            EXPECT_EQ(All(labels, c.pages), c.expected) << c.name;
        }
    }
}

// Lookup is exact, so "II" does not find "ii". Text that is no label but reads as a number returns
// that number, even past the 6 pages. Get outside 1..6 returns the plain decimal page number.
TEST(PageLabels, PageByLabel) {
    PageLabels labels({{1, "r", "", 1}, {5, "D", "A-", 1}}, 6);
    struct Case {
        const char* label;
        int page;
    } cases[] = {
        {"ii", 2}, {"A-2", 6}, {"iv", 4},
        {"II", 0},   // labels compare exactly
        {"7", 7},    // not a label: its decimal value
        {"x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels.PageByLabel(c.label), c.page) << c.label;
    }
    EXPECT_EQ(labels.Get(0), "0");
    EXPECT_EQ(labels.Get(7), "7");
}

// Every page after the first needs the next free suffix. Page 200000 is therefore Cover.199999 and
// "Cover.5" is page 6; the point is that this stays fast at this size.
TEST(PageLabels, ManyPagesOfOneLabelStayFast) {
    // 200,000 pages all labelled "Cover": each needs a fresh suffix.
    PageLabels labels({{1, "", "Cover", 1}}, 200000);
    EXPECT_EQ(labels.Get(1), "Cover");
    EXPECT_EQ(labels.Get(200000), "Cover.199999");
    EXPECT_EQ(labels.PageByLabel("Cover.5"), 6);
}
