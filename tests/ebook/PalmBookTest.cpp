// PalmBook: PalmDoc/TealDoc text and its markup language to HTML.
#include <gtest/gtest.h>

#include "PalmFixtures.h"
#include "TocLines.h"
#include "ebook/MobiBook.h"
#include "ebook/PalmBook.h"

using palmfix::Bytes;
using palmfix::ToBytes;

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
        EXPECT_EQ(book->GetHtmlData(), c.html) << c.text;
    }
}

TEST(PalmBook, BookmarksAreTheContents) {
    auto book = PalmBook::CreateFromText(
        "<BOOKMARK NAME=\"Chapter 1\">One\n<BOOKMARK NAME=\"\">x<BOOKMARK NAME=Two>Two");
    EXPECT_EQ(book->GetHtmlData(),
              "<a name=ToC!Entry!1>One\n<br>&lt;BOOKMARK NAME=\"\">x<a name=ToC!Entry!2>Two");
    ASSERT_TRUE(book->HasToc());
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"Chapter 1|ToC!Entry!1|1", "Two|ToC!Entry!2|1"}));
    EXPECT_FALSE(PalmBook::CreateFromText("no marks")->HasToc());
}

TEST(PalmBook, GuessesTheEncodingAndNamesTheBookAfterTheDatabase) {
    Bytes header = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0, 0, 0, 0};
    // CP1251 Russian: not UTF-8, so the detector decides.
    std::string cp1251 =
        "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xdd\xf2\xee \xf0\xf3\xf1\xf1\xea\xe8\xe9 "
        "\xf2\xe5\xea\xf1\xf2 \xe2 \xea\xee\xe4\xe8\xf0\xee\xe2\xea\xe5 Windows-1251, "
        "\xea\xee\xf2\xee\xf0\xfb\xe9 \xed\xf3\xe6\xed\xee \xf0\xe0\xf1\xef\xee\xe7\xed\xe0\xf2\xfc.";
    auto db = MobiBook::CreateFromData(palmfix::MakePdb("TEXtREAd", {header, ToBytes(cp1251)}, "Title"));
    ASSERT_TRUE(db);
    auto book = PalmBook::CreateFromMobi(*db);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData().substr(0, 12), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "Title");

    // A MOBI book is not a PalmDoc book.
    palmfix::MobiSpec spec;
    spec.textRecords = {ToBytes("<p>x</p>")};
    auto mobi = MobiBook::CreateFromData(palmfix::MakeMobi(spec));
    ASSERT_TRUE(mobi);
    BookError error = BookError::None;
    EXPECT_FALSE(PalmBook::CreateFromMobi(*mobi, &error));
    EXPECT_EQ(error, BookError::NotThisFormat);
}
