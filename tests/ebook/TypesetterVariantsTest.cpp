/*
 * Tests the format-specific typesetters for EPUB, FB2, MOBI, HTML and plain text by running each
 * over hand-written HTML. A FakeBook serves images, style sheets, a cover and numbered image
 * records, and it logs each image and sheet request together with the content file it came from.
 * VariantRun keeps the HTML and the allocator alongside the pages built from them. The pages are
 * read back as lines of words, anchor names, font sizes and x positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "TypesetTestUtil.h"
#include "ebook/TypesetterVariants.h"

using namespace typesettest;

namespace {

using PageLines = std::vector<std::vector<std::string>>;

// A book reader with a few named images and style sheets; it records what
// it was asked for.
struct FakeBook : TypesetBookSource {
    // Keys are URLs exactly as the typesetter asks for them, so a test with "a%20b" in the HTML
    // stores the decoded "a b".
    std::map<std::string, std::string> images;  // url -> bytes
    std::map<std::string, std::string> sheets;
    std::string cover;
    // Indexed from zero by GetImageRecord; at() throws for an index past the end.
    std::vector<std::string> records;
    // GetImage and ReadStyleSheet each append one entry in call order, so tests can check what was
    // resolved and against which page path.
    std::vector<std::string> asked;  // "url @ pagePath"

    // Views a string's bytes without copying, valid only while that string lives in the book.
    std::span<const uint8_t> Bytes(const std::string& s) { return {(const uint8_t*)s.data(), s.size()}; }
    std::span<const uint8_t> GetImage(std::string_view url, std::string_view pagePath) override {
        asked.push_back(std::string(url) + " @ " + std::string(pagePath));
        auto it = images.find(std::string(url));
        // An unknown URL gives an empty span; the tests then expect the image's alt text instead
        // of a picture.
        return it == images.end() ? std::span<const uint8_t>() : Bytes(it->second);
    }
    std::string ReadStyleSheet(std::string_view href, std::string_view pagePath) override {
        asked.push_back(std::string(href) + " @ " + std::string(pagePath));
        auto it = sheets.find(std::string(href));
        // An unknown sheet reads as an empty string.
        return it == sheets.end() ? "" : it->second;
    }
    std::span<const uint8_t> GetCoverImage() override { return Bytes(cover); }
    int ImageRecordCount() override { return (int)records.size(); }
    std::span<const uint8_t> GetImageRecord(int i) override { return Bytes(records.at((size_t)i)); }
};

// Builds a T from the HTML and the book and formats all pages in the constructor, passing skip to
// FormatAllPages. Args reads the html member, not h, because h has been moved into it.
template <class T>
struct VariantRun {
    std::string html;
    PoolAllocator alloc;
    std::vector<std::unique_ptr<TypesetPage>> pages;
    VariantRun(std::string h, FakeBook& book, float dx = 400, float dy = 400, bool skip = false) : html(std::move(h)) {
        T t(Args(html, dx, dy, &alloc), book);
        pages = t.FormatAllPages(skip);
    }
    PageLines Lines() const { return AllLines(pages); }
};

// The text of each Anchor op on the page, in page order.
std::vector<std::string> AnchorNames(const TypesetPage& page) {
    std::vector<std::string> out;
    for (const DrawOp* op : OpsOf(page, DrawOpKind::Anchor)) out.push_back(std::string(op->Text()));
    return out;
}

// Sizes (x100) of the fonts in force for each text op.
std::vector<long> TextSizes(const TypesetPage& page) {
    std::vector<long> out;
    const CachedFont* font = nullptr;
    for (const DrawOp& op : page.ops) {
        if (op.kind == DrawOpKind::SetFont) font = op.Font();
        if (op.IsText()) out.push_back(std::lround(font->Size() * 100));
    }
    return out;
}

// The x of the first text op whose text matches exactly, or -1 if none does.
float TextX(const TypesetPage& page, std::string_view text) {
    for (const DrawOp& op : page.ops) {
        if (op.IsText() && op.Text() == text) return op.box.x;
    }
    return -1;
}

}  // namespace

// The first page marker does not produce an empty leading page, while the second starts page 2.
// Each page carries an Anchor op named after its page_path.
TEST(EpubTypesetter, ContentFilesStartNewPagesExceptTheFirst) {
    FakeBook book;
    VariantRun<EpubTypesetter> r(
        "<pagebreak page_path=\"OEBPS/a.xhtml\" page_marker /><html><body><p>one</p></body></html>"
        "<pagebreak page_path=\"OEBPS/b.xhtml\" page_marker /><html><body><p>two</p></body></html>",
        book);
    EXPECT_EQ(r.Lines(), (PageLines{{"one"}, {"two"}}));
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(AnchorNames(*r.pages[0]), std::vector<std::string>{"OEBPS/a.xhtml"});
    EXPECT_EQ(AnchorNames(*r.pages[1]), std::vector<std::string>{"OEBPS/b.xhtml"});
    // The marker is the first op after the page's font, as engines look for it.
    EXPECT_EQ(r.pages[1]->ops[1].kind, DrawOpKind::Anchor);
}

// A hidden attribute with any value hides the element and everything inside it, including an image
// and its alt text. The spaces around a hidden span collapse to one, giving "a c".
TEST(EpubTypesetter, HiddenElementsShowNothing) {
    const struct {
        const char* html;
        PageLines lines;
    } cases[] = {
        {"<p hidden>a <span>b <b>c</b></span> d</p><p>shown</p>", {{"shown"}}},
        {"<div hidden=''><p>x</p><p>y</p></div><p>z</p>", {{"z"}}},
        {"<p>a <span hidden>b</span> c</p>", {{"a c"}}},
        {"<p>a<img hidden src=x.png alt=alt> b</p>", {{"a b"}}},
    };
    for (const auto& c : cases) {
        FakeBook book;
        VariantRun<EpubTypesetter> r(c.html, book);
        EXPECT_EQ(r.Lines(), c.lines) << c.html;
    }
}

// The src is percent-decoded before it is requested, and relative URLs go out as written with the
// path from the last page marker. A missing image shows its alt text. Only two of the three
// svg.png references are requested and drawn.
TEST(EpubTypesetter, ImagesResolveAgainstTheirContentFile) {
    FakeBook book;
    book.images["../img/a b.png"] = PngHeader(50, 50);
    book.images["../img/svg.png"] = PngHeader(60, 60);
    VariantRun<EpubTypesetter> r(
        "<pagebreak page_path=\"OEBPS/text/c1.xhtml\" page_marker />"
        "<p><img src='../img/a%20b.png' alt='A'></p>"
        "<p><img src='missing.png' alt='no picture'></p>"
        "<p><image xlink:href='../img/svg.png'/></p>"
        "<svg><image xlink:href='../img/svg.png'/></svg>"
        "<p><svg:image href='../img/svg.png'/></p>",
        book);
    EXPECT_EQ(r.Lines(), (PageLines{{"[img]", "no picture", "[img]", "[img]"}}));
    EXPECT_EQ(book.asked, (std::vector<std::string>{"../img/a b.png @ OEBPS/text/c1.xhtml",
                                                    "missing.png @ OEBPS/text/c1.xhtml",
                                                    "../img/svg.png @ OEBPS/text/c1.xhtml",
                                                    "../img/svg.png @ OEBPS/text/c1.xhtml"}));
}

// A stylesheet link is fetched with its own content file's path, while the icon link is never
// requested. Right alignment puts "x" at 200 minus its width on page 1. The sheet does not reach
// b.xhtml, so "y" starts at 0.
TEST(EpubTypesetter, StyleSheetsApplyToTheirOwnContentFile) {
    FakeBook book;
    book.sheets["s.css"] = "p { text-align: right }";
    VariantRun<EpubTypesetter> r(
        "<pagebreak page_path=\"a.xhtml\" page_marker /><head>"
        "<link rel=stylesheet type=text/css href=s.css><link rel=icon href=i.css></head><p>x</p>"
        "<pagebreak page_path=\"b.xhtml\" page_marker /><p>y</p>",
        book, 200, 400);
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_NEAR(TextX(*r.pages[0], "x"), 200 - Width(U"x"), 0.01);
    EXPECT_EQ(TextX(*r.pages[1], "y"), 0);
    EXPECT_EQ(book.asked, std::vector<std::string>{"s.css @ a.xhtml"});
}

// Worked sizes from the 12.5 default: 12.5 × 1.4641 = 18.30, 12.5 × 1.331 = 16.64, 12.5 × 1.21 =
// 15.125 rounded to 15.13. The body title and the section title get numbered "ToC!Entry!n"
// anchors, with the section id "s1" between them. The subtitle gets none.
TEST(Fb2Typesetter, TitlesAreHeadingsByDepthWithTocAnchors) {
    FakeBook book;
    VariantRun<Fb2Typesetter> r(
        "<body><title><p>B</p></title><section id=s1><title><p>T</p></title>"
        "<subtitle><p>S</p></subtitle><p>text</p></section></body>",
        book);
    ASSERT_EQ(r.pages.size(), 1u);
    // Level 1, 2 and 3: 1.1^4, 1.1^3 and 1.1^2 times the default size.
    EXPECT_EQ(TextSizes(*r.pages[0]), (std::vector<long>{1830, 1664, 1513, 1250}));
    EXPECT_EQ(AnchorNames(*r.pages[0]), (std::vector<std::string>{"ToC!Entry!1", "s1", "ToC!Entry!2"}));
}

// emphasis maps to italic and strong to bold. A link keeps its l:href as the LinkStart text, and
// the image's "#pic" reference is looked up in the book. The book's stylesheet element applies,
// and a pagebreak between bodies starts page 2. styles collects the font style of each one-letter
// word: a, b, c, e, r.
TEST(Fb2Typesetter, ElementsMapToHtml) {
    FakeBook book;
    book.images["#pic"] = PngHeader(40, 40);
    VariantRun<Fb2Typesetter> r(
        "<stylesheet type=\"text/css\">p.r { text-align: right }</stylesheet>"
        "<body><section><p>a <emphasis>b</emphasis> <strong>c</strong></p><empty-line/>"
        "<p><a l:href='#n1'>link</a></p><image l:href='#pic'/><epigraph><p>e</p></epigraph>"
        "<p class=r>r</p></section></body><pagebreak /><body><p>next</p></body>",
        book, 300, 400);
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.Lines(), (PageLines{{"a b c", "link", "[img]", "e", "r"}, {"next"}}));
    const TypesetPage& p = *r.pages[0];
    std::vector<int> styles;
    const CachedFont* font = nullptr;
    for (const DrawOp& op : p.ops) {
        if (op.kind == DrawOpKind::SetFont) font = op.Font();
        if (op.IsText() && op.Text().size() == 1) styles.push_back(font->Style());
    }
    EXPECT_EQ(styles, (std::vector<int>{0, FontStyleItalic, FontStyleBold, 0, 0}));
    auto links = OpsOf(p, DrawOpKind::LinkStart);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->Text(), "#n1");
    EXPECT_EQ(TextX(p, "e"), 15) << "an epigraph is indented as a quote";
    EXPECT_NEAR(TextX(p, "r"), 300 - Width(U"r"), 0.01) << "the book's style sheet applies";
}

// A 100×300 cover on a 400×400 page takes the first page by itself, while a 100×100 cover shares
// the page with a rule and then the text. With a nonzero reparseIdx the run starts inside the
// book, so no cover is drawn.
TEST(Fb2Typesetter, CoverAloneOnTheFirstPageOrAboveARule) {
    const struct {
        uint32_t h;
        PageLines lines;
    } cases[] = {
        {300, {{"[img]"}, {"text"}}},
        {100, {{"[img]", "[hr]", "text"}}},
    };
    for (const auto& c : cases) {
        FakeBook book;
        book.cover = PngHeader(100, c.h);
        VariantRun<Fb2Typesetter> r("<body><p>text</p></body>", book, 400, 400);
        EXPECT_EQ(r.Lines(), c.lines) << c.h;
        // A run from elsewhere in the book has no cover.
        PoolAllocator alloc;
        std::string html = "<body><p>text</p></body>";
        TypesetterArgs args = Args(html, 400, 400, &alloc);
        args.reparseIdx = 6;
        Fb2Typesetter again(args, book);
        EXPECT_EQ(AllLines(again.FormatAllPages(false)), (PageLines{{"text"}}));
    }
}

// recindex n names records[n - 1], and leading zeros are allowed, so "00001" is the 30×30 record.
// Index 0, the empty second record and index 3, past the end, all show their alt text. The cover
// fills page 1, and mbp:pagebreak starts page 3. width="2em" becomes a fixed space of 2 × 12.5 =
// 25, and filepos is kept as link text.
TEST(MobiTypesetter, RecordImagesCoverBreaksAndIndents) {
    FakeBook book;
    book.records = {PngHeader(30, 30), ""};
    book.cover = PngHeader(100, 100);
    VariantRun<MobiTypesetter> r(
        "<p><img recindex=\"00001\"></p><p><img recindex=0 alt=zero></p>"
        "<p><img recindex=2 alt=empty></p><p><img recindex=3 alt=beyond></p>"
        "<mbp:pagebreak/><p width=\"2em\"><a filepos=0000012345>go</a></p><hr/><p>end</p>",
        book, 400, 400, true);
    EXPECT_EQ(r.Lines(), (PageLines{{"[img]"}, {"[img]", "zero", "empty", "beyond"}, {"go", "[hr]", "end"}}));
    ASSERT_EQ(r.pages.size(), 3u);
    auto spaces = OpsOf(*r.pages[2], DrawOpKind::FixedSpace);
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_FLOAT_EQ(spaces[0]->box.dx, 25);
    auto links = OpsOf(*r.pages[2], DrawOpKind::LinkStart);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->Text(), "0000012345");
}

// The stylesheet is found even with rel written as "StyleSheet". Centring puts "gone" at (200 −
// width) / 2, and the missing image shows its alt text.
TEST(HtmlTypesetter, ImagesAndStyleSheetsComeFromTheReader) {
    FakeBook book;
    book.images["pics/a.png"] = PngHeader(20, 20);
    book.sheets["style.css"] = "p { text-align: center }";
    VariantRun<HtmlTypesetter> r(
        "<head><link rel=\"StyleSheet\" href=\"style.css\"></head><p><img src=pics/a.png></p>"
        "<p><img src=gone.png alt=gone></p>",
        book, 200, 400);
    EXPECT_EQ(r.Lines(), (PageLines{{"[img]", "gone"}}));
    EXPECT_NEAR(TextX(*r.pages[0], "gone"), (200 - Width(U"gone")) / 2, 0.01);
}

// The plain-text typesetter takes no book. The pagebreak between the two pre blocks splits them
// onto separate pages, and the newline ending "a" adds no empty line.
TEST(TxtTypesetter, PagebreaksStartNewPages) {
    std::string html = "<pre>a\n</pre><pagebreak /><pre>b</pre>";
    PoolAllocator alloc;
    TxtTypesetter t(Args(html, 400, 400, &alloc));
    EXPECT_EQ(AllLines(t.FormatAllPages(false)), (PageLines{{"a"}, {"b"}}));
}
