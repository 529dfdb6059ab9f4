/*
 * Tests the XPS package helpers. PartTextAsUtf8 turns a part's bytes into UTF-8 from plain UTF-8,
 * BOM-prefixed UTF-8, or UTF-16 of either byte order. FixedPageSize reads Width and Height from a
 * FixedPage root element and multiplies each by 0.75, turning 1/96-inch units into points.
 * ResolvePartName resolves a reference against the part that holds it, and LocalName drops a
 * namespace prefix. Table cases pass their name to each expectation, so a failure shows which
 * input broke.
 */
#include <gtest/gtest.h>

#include "engines/XpsPackage.h"

using namespace xps;

namespace {

// Each ASCII char becomes two bytes, with the zero byte first when bigEndian. For example, "A"
// big-endian with a BOM gives FE FF 00 41.
std::string Utf16(const std::string& ascii, bool bigEndian, bool bom = true) {
    std::string out;
    if (bom) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

std::string Text(const std::string& bytes) {
    return PartTextAsUtf8((const uint8_t*)bytes.data(), bytes.size());
}

}  // namespace

TEST(XpsPackage, PartTextEncodings) {
    const std::string page = "<FixedPage Width=\"816\" Height=\"1056\"/>";
    EXPECT_EQ(Text(page), page);
    EXPECT_EQ(Text("\xEF\xBB\xBF" + page), page);
    EXPECT_EQ(Text(Utf16(page, true)), page);
    EXPECT_EQ(Text(Utf16(page, false)), page);
    // The bytes are FF FE C3 00, and substr keeps FF FE C3: a little-endian BOM followed by a lone
    // byte, which must give empty text.
    EXPECT_EQ(Text(Utf16("\xC3", false, true).substr(0, 3)), "");  // odd trailing byte
}

// 816 × 0.75 = 612 and 1056 × 0.75 = 792, the letter size in points.
TEST(XpsPackage, FixedPageSizeFromTheRootElement) {
    struct Case {
        const char* name;
        std::string part;
        std::optional<DSize> size;
    } cases[] = {
        {"letter in 1/96 inch", "<FixedPage Width=\"816\" Height=\"1056\" xmlns=\"x\">", DSize{612, 792}},
        {"declaration and comment first",
         "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<FixedPage Height='96' Width='192'>",
         DSize{144, 72}},
        {"namespace prefix", "<x:FixedPage x:Width=\"96\" Width=\"96\" Height=\"96\">", DSize{72, 72}},
        {"attributes over lines", "<FixedPage\n  Width = \"400\"\n  Height=\"300\">", DSize{300, 225}},
        {"fractions", "<FixedPage Width=\"793.7\" Height=\"1122.5\">", DSize{793.7 * 0.75, 1122.5 * 0.75}},
        {"zero height", "<FixedPage Width=\"816\" Height=\"0\">", std::nullopt},
        {"negative width", "<FixedPage Width=\"-816\" Height=\"1056\">", std::nullopt},
        {"missing height", "<FixedPage Width=\"816\">", std::nullopt},
        {"not a number", "<FixedPage Width=\"wide\" Height=\"1056\">", std::nullopt},
        {"another root", "<Canvas Width=\"816\" Height=\"1056\">", std::nullopt},
        {"cut off", "<FixedPage Width=\"816\" Height=\"10", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<DSize> got = FixedPageSize(c.part);
        // Presence is compared first so a missing or unexpected size fails per case. The 1e-9
        // tolerance covers fractional widths scaled in floating point.
        EXPECT_EQ(got.has_value(), c.size.has_value()) << c.name;
        if (got && c.size) {
            EXPECT_NEAR(got->dx, c.size->dx, 1e-9) << c.name;
            EXPECT_NEAR(got->dy, c.size->dy, 1e-9) << c.name;
        }
    }
    // A page stored in UTF-16 big-endian measures like any other.
    std::optional<DSize> be = FixedPageSize(Text(Utf16("<FixedPage Width=\"816\" Height=\"1056\">", true)));
    ASSERT_TRUE(be);
    EXPECT_EQ(*be, (DSize{612, 792}));
}

TEST(XpsPackage, PartNamesFromReferences) {
    struct Case {
        const char* from;
        const char* target;
        const char* name;
    } cases[] = {
        {"", "/FixedDocSeq.fdseq", "FixedDocSeq.fdseq"},
        {"", "docProps/core.xml", "docProps/core.xml"},
        {"FixedDocSeq.fdseq", "Documents/1/FixedDoc.fdoc", "Documents/1/FixedDoc.fdoc"},
        {"Documents/1/FixedDoc.fdoc", "Pages/1.fpage", "Documents/1/Pages/1.fpage"},
        {"Documents/1/FixedDoc.fdoc", "/Documents/1/Pages/2.fpage", "Documents/1/Pages/2.fpage"},
        {"Documents/1/Structure/a.struct", "../FixedDoc.fdoc#Title", "Documents/1/FixedDoc.fdoc"},
        {"a/b.fdoc", "./c/../d.fpage", "a/d.fpage"},
        {"a.fdoc", "../../../x.fpage", "x.fpage"},  // never above the package root
    };
    for (const Case& c : cases) {
        // A relative target resolves against the directory of from, and a leading slash means the
        // package root. Results carry no leading slash and lose any #fragment.
        EXPECT_EQ(ResolvePartName(c.from, c.target), c.name) << c.from << " + " << c.target;
    }
    EXPECT_EQ(LocalName("dc:title"), "title");
    EXPECT_EQ(LocalName("title"), "title");
}
