// The decoding helpers shared by the ebook readers.
#include <gtest/gtest.h>

#include "ebook/EbookUtil.h"

using namespace ebook;

// Each case resolves url against the folder of base. For example, "../images/a.png" against
// "OEBPS/text/ch1.xhtml" starts in "OEBPS/text", and ".." drops "text", giving
// "OEBPS/images/a.png". A ".." that climbs past the top is kept. A fragment on base ("#sec/1") is
// cut off before its folder is taken. A fragment-only url is appended to the whole base. Absolute
// paths, scheme URLs, data URIs and an empty base all leave url unchanged.
TEST(EbookUtil, NormalizeURL) {
    struct Case {
        const char* url;
        const char* base;
        const char* result;
    } cases[] = {
        {"text/ch1.xhtml", "OEBPS/content.opf", "OEBPS/text/ch1.xhtml"},
        {"ch1.xhtml", "content.opf", "ch1.xhtml"},
        {"../images/a.png", "OEBPS/text/ch1.xhtml", "OEBPS/images/a.png"},
        {"./a.png", "OEBPS/ch1.xhtml", "OEBPS/a.png"},
        {"../../a.png", "a/b/c/x.html", "a/a.png"},
        {"../a.png", "x.html", "../a.png"},
        {"#note", "OEBPS/ch1.xhtml", "OEBPS/ch1.xhtml#note"},
        {"b.html#x", "dir/a.html#sec/1", "dir/b.html#x"},
        {"/abs/path.png", "OEBPS/ch1.xhtml", "/abs/path.png"},
        {"http://example.com/a.png", "OEBPS/ch1.xhtml", "http://example.com/a.png"},
        {"data:image/png;base64,AAAA", "ch1.xhtml", "data:image/png;base64,AAAA"},
        {"a.png", "", "a.png"},
    };
    for (const Case& c : cases) {
        // Streaming url and base names the failing case, since all cases share one assertion.
        EXPECT_EQ(NormalizeURL(c.url, c.base), c.result) << c.url << " from " << c.base;
    }
}

// Only a '%' followed by two hex digits, in either letter case, is decoded. A '%' at the end,
// before one digit ("%4") or before non-hex ("%zz") is copied through as text.
TEST(EbookUtil, PercentDecode) {
    EXPECT_EQ(PercentDecode("chapter%201.xhtml"), "chapter 1.xhtml");
    EXPECT_EQ(PercentDecode("%e2%82%AC"), "\xE2\x82\xAC");
    EXPECT_EQ(PercentDecode("100% sure %4"), "100% sure %4");
    EXPECT_EQ(PercentDecode("%zz%"), "%zz%");
}

TEST(EbookUtil, Base64AndDataUris) {
    // Maps a failed decode to "<fail>", so that a failure is not mistaken for an empty result such
    // as the one expected from empty input.
    auto text = [](const std::optional<std::vector<uint8_t>>& b) {
        return b ? std::string(b->begin(), b->end()) : std::string("<fail>");
    };
    // Whitespace, including CR and LF, is skipped anywhere in the input. Decoding stops at the '='
    // padding, so later text is ignored, while a character outside the alphabet before the padding
    // fails the whole decode.
    EXPECT_EQ(text(Base64Decode("SGVsbG8=")), "Hello");
    EXPECT_EQ(text(Base64Decode(" SGVs\n bG8h\r\n")), "Hello!");
    EXPECT_EQ(text(Base64Decode("SGVsbG8=ignored!")), "Hello");
    EXPECT_EQ(text(Base64Decode("SGV*bG8=")), "<fail>");
    EXPECT_EQ(text(Base64Decode("")), "");
    // The payload after the first comma is base64-decoded only when ";base64" comes before that
    // comma. Otherwise it is returned as raw text. An empty media type is allowed.
    EXPECT_EQ(text(DecodeDataUri("data:image/png;base64,SGVsbG8=")), "Hello");
    EXPECT_EQ(text(DecodeDataUri("data:text/plain,Hello")), "Hello");
    EXPECT_EQ(text(DecodeDataUri("data:;base64,SGk=")), "Hi");
    // With the short "d:" prefix the payload comes back undecoded, as the streamed message notes.
    EXPECT_EQ(text(DecodeDataUri("d:;base64,SGk=")), "SGk=") << "comma too early for base64";
    // Without a comma there is no payload, so the URI fails. A malformed base64 payload fails too,
    // rather than falling back to raw text.
    EXPECT_EQ(text(DecodeDataUri("data:image/png;base64")), "<fail>");
    EXPECT_EQ(text(DecodeDataUri("data:image/png;base64,%%%")), "<fail>");
}

// The valid case mixes 2-, 3- and 4-byte sequences. The invalid cases cover a lone continuation
// byte, a truncated lead byte, a lead byte above F4, and a 3-byte sequence cut after two bytes.
// The std::string length constructor keeps the embedded NUL.
TEST(EbookUtil, ValidUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},
        {"\x80", false},
        {"\xC3", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},
        {std::string("a\0\xE9", 3), false},  // nothing after a NUL escapes the test
        {"long ascii run before the bad byte \xFF", false},
    };
    for (const Case& c : cases) {
        // Streaming the raw bytes shows the failing case even when they do not print cleanly.
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

// Either quote style is read. A UTF-16 declaration maps to the same code page as UTF-8. Unmapped
// names and a missing encoding give 0. The declaration must start at the first byte and be closed
// by "?>", otherwise 0 is returned.
TEST(EbookUtil, XmlDeclarationsName) {
    struct Case {
        const char* text;
        unsigned codePage;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 65001},
        {"<?xml version='1.0' encoding='utf-16'?>", 65001},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", 1251},
        {"<?xml version=\"1.0\" encoding=\"cp1252\"?>", 1252},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 0},
        {"<?xml version=\"1.0\"?>", 0},
        {"<?xml encoding=\"UTF-8\"", 0},
        {" <?xml encoding=\"UTF-8\"?>", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlDeclCodePage(c.text), c.codePage) << c.text;
    }
}

// With isXml set, the declared code page drives the conversion. Only the bytes inside <p> change,
// because the ASCII declaration is the same in both encodings.
TEST(EbookUtil, DecodeTextToUtf8) {
    std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><p>\xcf\xf0\xe8</p>";
    EXPECT_EQ(DecodeTextToUtf8(cp1251, true),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?><p>\xd0\x9f\xd1\x80\xd0\xb8</p>");
    // Declared UTF-8 is taken as it is, even when broken.
    std::string broken = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\xE9";
    EXPECT_EQ(DecodeTextToUtf8(broken, true), broken);
    // ISO-8859-1 is not a name we map: valid UTF-8 stays UTF-8.
    std::string latin = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>caf\xC3\xA9";
    EXPECT_EQ(DecodeTextToUtf8(latin, true), latin);
    // Without isXml the declaration means nothing.
    EXPECT_NE(DecodeTextToUtf8(cp1251, false).find("\xd0\x9f"), std::string::npos);
    EXPECT_EQ(DecodeTextToUtf8("", false), "");
    // Empty input and this two-byte input both give an empty string.
    EXPECT_EQ(DecodeTextToUtf8("\xFE\xFF", false), "");
}

// Runs of spaces, tabs, CR and LF become one space, and both ends are trimmed. The narrow and
// char16_t overloads behave alike, and all-whitespace input becomes empty.
TEST(EbookUtil, CollapseWhitespace) {
    EXPECT_EQ(CollapseWhitespace("  a \n\t b  "), "a b");
    EXPECT_EQ(CollapseWhitespace(u"\r\n x  y\n"), u"x y");
    EXPECT_EQ(CollapseWhitespace(" \n "), "");
}

// A colon makes a link external only if it comes before any '#'. In "ch2.xhtml#note:5" the colon
// is inside the fragment, so the link stays inside the book. Empty and fragment-only targets are
// internal.
TEST(EbookUtil, ExternalLinksHaveASchemeBeforeAnyFragment) {
    struct Case {
        const char* target;
        bool external;
    } cases[] = {
        {"http://example.com/a#b", true}, {"mailto:ann@example.com", true}, {"ch2.xhtml#note:5", false},
        {"#id", false},                   {"text/ch1.xhtml", false},         {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ebook::IsExternalLink(c.target), c.external) << c.target;
}
