// TextBook: plain text and TCR into one <pre> block with links, page
// breaks and RFC section headings.
#include <gtest/gtest.h>

#include "TocLines.h"
#include "ebook/TextBook.h"

namespace {

// Builds a book from the text and returns its HTML with the outer "<pre>" and "</pre>" cut off.
// substr(5, size - 11) skips the 5 bytes of "<pre>" and drops the 6 of "</pre>", so
// "<pre>ab</pre>" (13 bytes) gives "ab". If the build fails, it records a failure and returns an
// empty string.
std::string Html(std::string_view text, std::string_view name = "notes.txt") {
    auto book = TextBook::CreateFromData(text, name);
    EXPECT_TRUE(book);
    if (!book) return {};
    std::string_view html = book->GetHtmlData();
    EXPECT_TRUE(html.starts_with("<pre>") && html.ends_with("</pre>")) << html;
    return std::string(html.substr(5, html.size() - 11));
}

}  // namespace

TEST(TextBook, EscapesAndLinks) {
    struct Case {
        const char* text;
        const char* html;
    } cases[] = {
        {"a \"b\" & <c>", "a &quot;b&quot; &amp; &lt;c>"},
        {"see http://example.com/x.", "see <a href=\"http://example.com/x\">http://example.com/x</a>."},
        {"(https://example.com/a)", "(<a href=\"https://example.com/a\">https://example.com/a</a>)"},
        {"http://en.wikipedia.org/wiki/A_(b)",
         "<a href=\"http://en.wikipedia.org/wiki/A_(b)\">http://en.wikipedia.org/wiki/A_(b)</a>"},
        {"\"http://q.org/x\" and", "&quot;<a href=\"http://q.org/x\">http://q.org/x</a>&quot; and"},
        {"go www.example.org now", "go <a href=\"http://www.example.org\">www.example.org</a> now"},
        {"www.x is short", "www.x is short"},
        {"www.abc has no dot", "www.abc has no dot"},
        {"xhttp://no.link", "xhttp://no.link"},
        {"a/www.no.link", "a/www.no.link"},
        {"http:// alone", "http:// alone"},
        {"mail jane.doe@example.com.",
         "mail <a href=\"mailto:jane.doe@example.com\">jane.doe@example.com</a>."},
        {"x@localhost stays", "x@localhost stays"},
        {"@example.com", "@example.com"},
        {"write mailto:me@host.org!", "write <a href=\"mailto:me@host.org\">mailto:me@host.org</a>!"},
        {"http://a.com/?q=\"x\"&y", "<a href=\"http://a.com/?q=&quot;x&quot;&amp;y\">http://a.com/?q=&quot;x&quot;&amp;y</a>"},
        {"RFC 2616 is not an RFC link here", "RFC 2616 is not an RFC link here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Html(c.text), c.html) << c.text;
    }
}

// A form feed becomes a page break only when it is alone on a line between text. At the start or
// the end of the text it is removed but the line ends around it remain. A form feed that shares
// its line with other characters passes through unchanged.
TEST(TextBook, FormFeedsBreakPagesExceptAtTheEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::string html;
    } cases[] = {
        {"between pages", "one\n\f\ntwo", "one\n<pagebreak />\ntwo"},
        {"with CR LF", "one\r\n\f\r\ntwo", "one\r\n<pagebreak />\r\ntwo"},
        {"first byte", "\f\ntext", "\ntext"},
        {"only a line end follows", "text\n\f\n", "text\n\n"},
        {"at the very end", "text\n\f", "text\n"},
        {"inside a line", "a\fb", "a\fb"},
        {"line start, more on the line", "a\n\fb", "a\n\fb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Html(c.text), c.html) << c.name;
    }
}

// In a file named like an RFC, lines opening with a dotted section number or "APPENDIX" become
// bold headings with ids counted in order. "RFC nnnn" after a word boundary becomes a link. The
// ToC level is the depth of the number: "4.2.1" gives 3, "1." gives 1, and the appendix gets 1.
TEST(TextBook, RfcFilesGetHeadingsAndRfcLinks) {
    std::string text =
        "Network Working Group\n"
        "\n"
        "1. Introduction\n"
        "\n"
        "   See RFC 2068 and xRFC 1 and RFC 822.\n"
        "\n"
        "4.2.1 Message \"Headers\"\r\n"
        "\r\n"
        "APPENDIX A\n"
        "\n"
        "2 not a heading\n"
        "text\n";
    auto book = TextBook::CreateFromData(text, "rfc2616.txt");
    ASSERT_TRUE(book);
    std::string_view html = book->GetHtmlData();
    EXPECT_NE(html.find("<b id='section1' title=\"1. Introduction\">1. Introduction</b>\n"),
              std::string_view::npos)
        << html;
    EXPECT_NE(html.find("<a href='https://www.rfc-editor.org/rfc/rfc2068.txt'>RFC 2068</a> and xRFC 1"),
              std::string_view::npos);
    EXPECT_NE(html.find("<a href='https://www.rfc-editor.org/rfc/rfc822.txt'>RFC 822</a>."),
              std::string_view::npos);
    EXPECT_NE(html.find("<b id='section2' title=\"4.2.1 Message &quot;Headers&quot;\">4.2.1 Message "
                        "&quot;Headers&quot;</b>\r\n"),
              std::string_view::npos);
    // Only three headings are found, because "2 not a heading" has no dot after its number, so no
    // fourth id appears.
    EXPECT_EQ(html.find("section4"), std::string_view::npos);

    ASSERT_TRUE(book->HasToc());
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"1. Introduction|section1|1",
                                                          "4.2.1 Message \"Headers\"|section2|3",
                                                          "APPENDIX A|section3|1"}));
}

// Only lowercase "rfc", at least one digit and ".txt", with nothing before or after, counts as an
// RFC name. The ".bak" copy is therefore read as plain text, with neither headings nor a ToC.
TEST(TextBook, RfcFileNames) {
    struct Case {
        const char* name;
        bool rfc;
    } cases[] = {
        {"rfc2616.txt", true}, {"rfc1.txt", true},       {"rfc2616.txt.bak", false},
        {"rfc.txt", false},    {"rfc26a.txt", false},    {"RFC2616.TXT", false},
        {"myrfc1.txt", false}, {"rfc2616.text", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextBook::IsRfcFileName(c.name), c.rfc) << c.name;
    }
    auto plain = TextBook::CreateFromData("1. Intro\n\ntext", "rfc2616.txt.bak");
    EXPECT_FALSE(plain->HasToc());
    EXPECT_EQ(plain->GetHtmlData().find("<b "), std::string_view::npos);
}

// Byte order marks for UTF-8 and for both UTF-16 orders are stripped, and the text comes out as
// UTF-8. Empty input gives an empty body.
TEST(TextBook, EncodingsEmptyAndMixedFiles) {
    EXPECT_EQ(Html(""), "");
    EXPECT_EQ(Html("\xEF\xBB\xBFUTF-8 with a mark"), "UTF-8 with a mark");
    // Little-endian units "h\0" and "i\0" after the FF FE mark decode to "hi"; the next case is
    // the same text in big-endian order.
    EXPECT_EQ(Html(std::string("\xFF\xFEh\0i\0", 6)), "hi");
    EXPECT_EQ(Html(std::string("\xFE\xFF\0h\0i", 6)), "hi");
    // UTF-8 and a stray Latin-1 byte: not valid UTF-8, so the text is read
    // in a guessed single-byte code page; everything converts, nothing is lost.
    std::string mixed = Html("na\xC3\xAFve caf\xE9");
    EXPECT_TRUE(mixed.starts_with("na")) << mixed;
    EXPECT_TRUE(mixed.ends_with("caf\xC3\xA9")) << mixed;
    // An odd byte count of UTF-16 drops the half unit.
    EXPECT_EQ(Html(std::string("\xFF\xFEh\0i", 5)), "h");
}

// Builds a TCR file: a header, then 256 entries, each a length byte followed by its bytes. Entry 1
// expands to "Hello ", entry 2 to "TCR", and every other code k to the single byte k. The body
// "\x01\x02" therefore expands to "Hello TCR". Decompression depends on the ".TCR" name, so the
// same bytes named ".txt" are not expanded.
TEST(TextBook, TcrFilesAreDecompressedByName) {
    std::string tcr = "!!8-Bit!!";
    for (int k = 0; k < 256; k++) {
        std::string e = k == 1 ? "Hello " : k == 2 ? "TCR" : std::string(1, (char)k);
        tcr.push_back((char)e.size());
        tcr += e;
    }
    tcr += "\x01\x02";
    EXPECT_EQ(Html(tcr, "book.TCR"), "Hello TCR");
    EXPECT_NE(Html(tcr, "book.txt"), "Hello TCR");
}
