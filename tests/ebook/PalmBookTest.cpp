// PalmBook: PalmDoc/TealDoc text and its markup language to HTML.
#include <gtest/gtest.h>

#include "PalmFixtures.h"
#include "TocLines.h"
#include "ebook/EbookUtil.h"
#include "ebook/MobiBook.h"
#include "ebook/PalmBook.h"

using palmfix::Bytes;
using palmfix::ToBytes;

// Each case marks up raw text and compares the whole HTML. Bare "&" and "<" are escaped but ">" is
// not. Each line ending gains a "<br>", and a lone CR becomes "\n". FONT 2, 1 and 0 give h1, h3
// and h5, and no FONT gives h2. Attribute text is escaped again, so "&amp;" turns into
// "&amp;amp;". A tag that does not parse stays as escaped text. LINK with FILE and TEALPAINT
// produce nothing.
TEST(PalmBook, TextAndMarkupBecomeHtml) {
    struct Case {
        const char* text;
        const char* html;
    } cases[] = {
        {"a & b", "a &amp; b"},
        {"one\ntwo", "one\n<br>two"},
        {"one\r\ntwo", "one\r\n<br>two"},  // the carriage return stays
        {"one\rtwo", "one\n<br>two"},
        {"x < y", "x &lt; y"},
        {"<HEADER FONT=2 TEXT=Intro>", "<h1>Intro</h1>"},
        {"<header text=\"A &amp; B\" font=0>", "<h5>A &amp;amp; B</h5>"},
        {"<HEADER TEXT=Plain>", "<h2>Plain</h2>"},
        {"<HEADER FONT=1 TEXT=\"x<y\">", "<h3>x&lt;y</h3>"},
        {"<HEADER FONT=2>tail", "&lt;HEADER FONT=2>tail"},  // no TEXT
        {"<HRULE> after", "<hr> after"},
        {"end <HRULE>", "end &lt;HRULE>"},  // fewer than 9 bytes left
        {"<LABEL NAME=\"here\">x", "<a name=\"here\">x"},
        {"<LABEL NAME=\"\">x", "&lt;LABEL NAME=\"\">x"},
        {"<LINK TAG=\"here\" TEXT=\"go there\">", "<a href=\"#here\">go there</a>"},
        {"<LINK TAG=\"x\" TEXT=\"t\" FILE=\"other\">.", "."},
        {"<TEALPAINT SRC=pic X=0 Y=0>.", "."},
        {"<HRULEX> y", "&lt;HRULEX> y"},
        {"<b>bold?</b>", "&lt;b>bold?&lt;/b>"},
        {"<BOOKMARK unclosed", "&lt;BOOKMARK unclosed"},
    };
    for (const Case& c : cases) {
        auto book = PalmBook::CreateFromText(c.text);
        // Streaming the input text names the failing case.
        EXPECT_EQ(book->GetHtmlData(), c.html) << c.text;
    }
}

// Bookmarks turn into anchors numbered from 1 in order. The one with an empty NAME stays as
// escaped text and takes no number, so "Two" gets entry 2.
TEST(PalmBook, BookmarksAreTheContents) {
    auto book = PalmBook::CreateFromText(
        "<BOOKMARK NAME=\"Chapter 1\">One\n<BOOKMARK NAME=\"\">x<BOOKMARK NAME=Two>Two");
    EXPECT_EQ(book->GetHtmlData(),
              "<a name=ToC!Entry!1>One\n<br>&lt;BOOKMARK NAME=\"\">x<a name=ToC!Entry!2>Two");
    ASSERT_TRUE(book->HasToc());
    // Only the two named bookmarks reach the contents, in document order, with the title taken
    // from NAME.
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"Chapter 1|ToC!Entry!1|1", "Two|ToC!Entry!2|1"}));
    // Text without any bookmark has no contents at all.
    EXPECT_FALSE(PalmBook::CreateFromText("no marks")->HasToc());
}

TEST(PalmBook, GuessesTheEncodingAndNamesTheBookAfterTheDatabase) {
    Bytes header = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0, 0, 0, 0};
    // CP1251 Russian: not UTF-8, so the detector decides.
    std::string cp1251 =
        "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xdd\xf2\xee \xf0\xf3\xf1\xf1\xea\xe8\xe9 "
        "\xf2\xe5\xea\xf1\xf2 \xe2 \xea\xee\xe4\xe8\xf0\xee\xe2\xea\xe5 Windows-1251, "
        "\xea\xee\xf2\xee\xf0\xfb\xe9 \xed\xf3\xe6\xed\xee \xf0\xe0\xf1\xef\xee\xe7\xed\xe0\xf2\xfc.";
    // A "TEXtREAd" database whose record 0 is the header above and whose single text record is the
    // CP1251 prose, named "Title".
    auto db = MobiBook::CreateFromData(palmfix::MakePdb("TEXtREAd", {header, ToBytes(cp1251)}, "Title"));
    ASSERT_TRUE(db);
    auto book = PalmBook::CreateFromMobi(*db);
    ASSERT_TRUE(book);
    // The first six single-byte letters come back as six two-byte UTF-8 sequences, which shows the
    // detected code page was applied.
    EXPECT_EQ(book->GetHtmlData().substr(0, 12), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    // The title comes from the PDB database name.
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "Title");

    // A MOBI book is not a PalmDoc book.
    palmfix::MobiSpec spec;
    spec.textRecords = {ToBytes("<p>x</p>")};
    auto mobi = MobiBook::CreateFromData(palmfix::MakeMobi(spec));
    ASSERT_TRUE(mobi);
    BookError error = BookError::None;
    // A "BOOKMOBI" database is rejected, and the reason is written through the optional error
    // pointer.
    EXPECT_FALSE(PalmBook::CreateFromMobi(*mobi, &error));
    EXPECT_EQ(error, BookError::NotThisFormat);
}

// Text in a single-byte code page is converted while it is marked up; the
// result must match converting it to UTF-8 first, markup attributes included.
TEST(PalmBook, SingleByteTextConvertsInTextAndMarkup) {
    // Enough CP1252 French for the detector to settle on a Latin code page.
    const std::string prose =
        "\xC0 la fen\xEAtre, l'\xE9l\xE8ve regardait la for\xEAt d'\xE9t\xE9 o\xF9 "
        "les gar\xE7ons p\xEA" "chaient; \xE7\x61 lui rappelait No\xEBl et les r\xEAves "
        "d'enfance \xE0 c\xF4t\xE9 de sa m\xE8re, tr\xE8s \xE9mue.\n";
    // Each case puts one kind of markup with non-ASCII attributes before the French prose, which
    // the detector needs to choose the code page.
    struct Case {
        std::string text;
        std::string html;  // expected start of the HTML
    } cases[] = {
        {"<HEADER FONT=2 TEXT=\"Caf\xE9 & cr\xE8me\">" + prose,
         "<h1>Caf\xC3\xA9 &amp; cr\xC3\xA8me</h1>\xC3\x80 la fen\xC3\xAAtre"},
        {"<LINK TAG=\"ch\xE2teau\" TEXT=\"Ch\xE2teau <1>\">" + prose,
         "<a href=\"#ch\xC3\xA2teau\">Ch\xC3\xA2teau &lt;1&gt;</a>\xC3\x80 la"},
        {"<LABEL NAME=\"\xE9t\xE9\">" + prose, "<a name=\"\xC3\xA9t\xC3\xA9\">\xC3\x80 la"},
        {"<BOOKMARK NAME=\"No\xEBl\">" + prose + "x & \x80<y", "<a name=ToC!Entry!1>\xC3\x80 la"},
    };
    for (const Case& c : cases) {
        auto book = PalmBook::CreateFromText(c.text);
        std::string_view html = book->GetHtmlData();
        // Only the prefix is fixed by hand; the lines below check the rest.
        EXPECT_EQ(html.substr(0, c.html.size()), c.html) << c.text;
        // Identical to marking up the text after converting all of it.
        auto reference = PalmBook::CreateFromText(ebook::DecodeTextToUtf8(c.text, false));
        EXPECT_EQ(html, reference->GetHtmlData()) << c.text;
        // Bookmark titles must match as well, not just the HTML.
        EXPECT_EQ(TocLines(*book), TocLines(*reference)) << c.text;
    }
    auto marked = PalmBook::CreateFromText(cases[3].text);
    // The bookmark title is converted too: the single byte in "Noël" becomes two UTF-8 bytes.
    EXPECT_EQ(TocLines(*marked), (std::vector<std::string>{"No\xC3\xABl|ToC!Entry!1|1"}));
    // The 0x80 byte after the prose turns into a three-byte UTF-8 sequence, and "&" and "<" are
    // still escaped after conversion.
    EXPECT_TRUE(marked->GetHtmlData().ends_with("\n<br>x &amp; \xE2\x82\xAC&lt;y"));
}
