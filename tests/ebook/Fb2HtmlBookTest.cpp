// Fb2Book and HtmlBook over small books written here.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "TocLines.h"
#include "ebook/Fb2Book.h"
#include "ebook/HtmlBook.h"

namespace {

const char* const kFb2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">
<description>
 <title-info>
  <author><first-name>Anna</first-name> <last-name>First</last-name></author>
  <author><first-name>Boris</first-name>
     <middle-name>B.</middle-name><last-name>Second</last-name></author>
  <book-title>War &amp; Peace</book-title>
  <book-title>Ignored</book-title>
  <date value="1869-01-01">1869</date>
  <coverpage> <image l:href="#cover.jpg"/></coverpage>
  <body><p>not a body: inside the description</p></body>
 </title-info>
 <document-info>
  <author><nickname>editor</nickname></author>
  <date value="2004-11-09">9 Nov 2004</date>
  <program-used>FB Tools</program-used>
 </document-info>
</description>
<body>
 <title><p>Book</p></title>
 <section><title><p>Part  One</p></title>
  <section><title><p>Chapter 1</p></title><p>Text <image l:href="#pic"/></p></section>
  <section><title><p></p></title><p>Untitled</p></section>
 </section>
</body>
<body name="notes"><section><title><p>Note</p></title></section></body>
<binary id="pic" content-type="image/png">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==</binary>
<binary id="broken" content-type="image/png">iVBO*Rw0KGgo</binary>
<binary id="cover.jpg" content-type="image/jpeg">/9j/4AAQSkZJRgABAQ==</binary>
</FictionBook>
)";

std::unique_ptr<Fb2Book> LoadFb2(std::string_view text, BookError* error = nullptr) {
    return Fb2Book::CreateFromData(std::vector<uint8_t>(text.begin(), text.end()), error);
}

std::string Utf16Le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

TEST(Fb2Book, DescriptionGivesTheProperties) {
    auto book = LoadFb2(kFb2);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "War & Peace");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Author), "Boris B. Second");  // the last one named
    EXPECT_EQ(book->GetProperty(DocumentProperty::CreationDate), "1869-01-01");
    EXPECT_EQ(book->GetProperty(DocumentProperty::ModificationDate), "2004-11-09");
    EXPECT_EQ(book->GetProperty(DocumentProperty::CreatorApp), "FB Tools");
    EXPECT_EQ(book->CoverImage(), "#cover.jpg");
    EXPECT_FALSE(book->IsZipped());
}

TEST(Fb2Book, BodiesAreCopiedWithPageBreaksBetween) {
    auto book = LoadFb2(kFb2);
    ASSERT_TRUE(book);
    std::string_view html = book->GetHtmlData();
    EXPECT_TRUE(html.starts_with("<body>\n <title><p>Book</p></title>")) << html;
    EXPECT_NE(html.find("</body><pagebreak /><body name=\"notes\">"), std::string_view::npos);
    EXPECT_TRUE(html.ends_with("</section></body>"));
    EXPECT_EQ(html.find("not a body"), std::string_view::npos);
    EXPECT_EQ(html.find("binary"), std::string_view::npos);
}

TEST(Fb2Book, BinariesAreImagesAndBrokenBase64IsSkipped) {
    auto book = LoadFb2(kFb2);
    ASSERT_TRUE(book);
    const BookImage* pic = book->GetImageData("#pic", "");
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->data.size(), 70u);
    EXPECT_EQ(pic->data[1], 'P');
    EXPECT_TRUE(book->GetImageData("#cover.jpg", ""));
    EXPECT_FALSE(book->GetImageData("#broken", ""));
    EXPECT_FALSE(book->GetImageData("pic", ""));
}

TEST(Fb2Book, TitlesMakeTheContents) {
    auto book = LoadFb2(kFb2);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->HasToc());
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"Book|ToC!Entry!1|0", "Part One|ToC!Entry!2|1",
                                                          "Chapter 1|ToC!Entry!3|2", "Note|ToC!Entry!5|1"}));
}

TEST(Fb2Book, EncodingsOfTheSameBook) {
    std::string plain = R"(<FictionBook><description><title-info><book-title>Tit</book-title>
        </title-info></description><body><p>Hi</p></body></FictionBook>)";
    auto utf8 = LoadFb2(plain);
    auto utf16 = LoadFb2(Utf16Le(plain));
    ASSERT_TRUE(utf8 && utf16);
    EXPECT_EQ(utf8->GetHtmlData(), utf16->GetHtmlData());
    EXPECT_EQ(utf16->GetProperty(DocumentProperty::Title), "Tit");

    std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><FictionBook><description>"
                         "<title-info><book-title>\xc2\xee\xe9\xed\xe0</book-title></title-info>"
                         "</description><body><p>x</p></body></FictionBook>";
    auto book = LoadFb2(cp1251);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "\xd0\x92\xd0\xbe\xd0\xb9\xd0\xbd\xd0\xb0");
}

TEST(Fb2Book, BooksWithoutBodiesFail) {
    BookError error = BookError::None;
    EXPECT_FALSE(LoadFb2("<FictionBook><description/></FictionBook>", &error));
    EXPECT_EQ(error, BookError::Empty);
    EXPECT_FALSE(LoadFb2("", &error));
    EXPECT_FALSE(LoadFb2("<FictionBook><body><p>never closed", &error));
    EXPECT_FALSE(LoadFb2("<body>x</body", &error));
}

TEST(HtmlBook, HeadGivesTheProperties) {
    const char* page = R"(<html><head><title> A &amp; B
      </title><title>second</title>
      <meta name="Author" content="Jane &amp; John"><meta name="DATE" content="2020">
      <meta name="copyright" content="(c) us"><meta name="keywords" content="x">
      </head><body><title>not the title</title><meta name="author" content="late"></body></html>)";
    auto book = HtmlBook::CreateFromData(page, "C:\\books\\page.html");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData(), page);
    EXPECT_EQ(book->PagePath(), "C:/books/page.html");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "A & B");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Author), "Jane & John");
    EXPECT_EQ(book->GetProperty(DocumentProperty::CreationDate), "2020");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Copyright), "(c) us");
    EXPECT_FALSE(book->HasToc());

    auto noHead = HtmlBook::CreateFromData("<p>text</p><title>late</title>", "x.html");
    ASSERT_TRUE(noHead);
    EXPECT_FALSE(noHead->GetProperty(DocumentProperty::Title));
    BookError error = BookError::None;
    EXPECT_FALSE(HtmlBook::CreateFromData("", "empty.html", &error));
    EXPECT_EQ(error, BookError::Empty);
}

TEST(HtmlBook, ImagesFromDataUrisAndFilesBesideThePage) {
    std::string dir = testsupport::MakeTempDir();
    std::filesystem::create_directories(dir + "/img");
    ASSERT_TRUE(testsupport::WriteFile(dir + "/img/a b.png", "PNGDATA"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/c.png", "CDATA"));
    auto book = HtmlBook::CreateFromData("<img src='img/a%20b.png'>", dir + "/sub/../page.html");
    ASSERT_TRUE(book);
    const BookImage* a = book->GetImageData("img/a%20b.png", "");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->data.begin(), a->data.end()), "PNGDATA");
    EXPECT_EQ(book->GetImageData("img/a%20b.png", ""), a) << "loaded once, then cached";
    EXPECT_TRUE(book->GetImageData("c.png", ""));
    EXPECT_FALSE(book->GetImageData("missing.png", ""));
    EXPECT_FALSE(book->GetImageData("http://example.com/c.png", ""));
    EXPECT_FALSE(book->GetImageData("file:c.png", ""));
    const BookImage* inline_ = book->GetImageData("data:image/png;base64,SGVsbG8=", "");
    ASSERT_TRUE(inline_);
    EXPECT_EQ(std::string(inline_->data.begin(), inline_->data.end()), "Hello");
    EXPECT_FALSE(book->GetImageData("data:image/png;base64,*", ""));
}
