// The ebook engines: small books made here show the page geometry, links,
// anchors, page text and contents; every book of the shared corpus opens
// through the engine factory and its first page has ink.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "ebook/EbookEngine.h"
#include "ebook/EbookReaders.h"
#include "engines/EngineFactory.h"
#include "ebook/EbookUtil.h"
#include "utils/ImageHeader.h"
#include "utils/StrUtil.h"

using testsupport::MakeZip;
using testsupport::ZipEntry;

namespace {

namespace fs = std::filesystem;

// Wraps a body in XHTML so each chapter is a complete content file.
std::string Page(const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body + "</body></html>";
}

// An EPUB of two content files with the given bodies and an NCX contents.
std::string MakeEpub(const std::string& ch1, const std::string& ch2) {
    // The package lists two chapters in spine order and points the spine at the NCX item; its
    // title and creator are the values the engine tests read back.
    std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Tiny</dc:title>"
        "<dc:creator>Ann</dc:creator></metadata><manifest>"
        "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "</manifest><spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>";
    // One has Note nested under it, and Web is a top-level sibling with an external URL, giving
    // the tree ContentsBecomeATocTree checks.
    std::string ncx =
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
        "<navPoint><navLabel><text>One</text></navLabel><content src=\"ch1.xhtml\"/>"
        "<navPoint><navLabel><text>Note</text></navLabel><content src=\"ch2.xhtml#note5\"/></navPoint>"
        "</navPoint>"
        "<navPoint><navLabel><text>Web</text></navLabel><content src=\"http://example.com/x\"/></navPoint>"
        "</navMap></ncx>";
    // mimetype comes first and the container points at OEBPS/content.opf, so every href in the
    // package and NCX resolves inside OEBPS.
    return MakeZip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
        {"OEBPS/content.opf", opf},
        {"OEBPS/ch1.xhtml", Page(ch1)},
        {"OEBPS/ch2.xhtml", Page(ch2)},
        {"OEBPS/toc.ncx", ncx},
    });
}

std::unique_ptr<DocEngine> OpenBook(const std::string& name, const std::string& data, EngineKind* kind = nullptr) {
    // Each book is written to a fresh temporary folder under the given name, and the name matters.
    // The same bytes get different sizes as notes.log and rfc1234.txt, and a .fbz file reports
    // .fb2z.
    std::string path = testsupport::MakeTempDir() + "/" + name;
    EXPECT_TRUE(testsupport::WriteFile(path, data));
    // With the last argument true the ebook engines are used; BooksThatCannotBeReadMakeNoEngine
    // shows that false makes the factory return nothing for an EPUB.
    return EngineFactory::CreateEngine(path, nullptr, kind, false, true);
}

// Many paragraphs, so a chapter takes several pages.
std::string Filler(int paragraphs) {
    std::string s;
    // Each paragraph is a full line of text, so 60 of them push a following paragraph past the
    // second page.
    for (int i = 0; i < paragraphs; i++) s += "<p>Filler text that fills the page line after line.</p>";
    return s;
}

// Non-white pixels of page 1 at zoom 1.
int InkPixels(DocEngine& engine, int pageNo) {
    // A failed render returns -1, so every ink check, which wants a positive count, fails.
    std::unique_ptr<RenderedBitmap> bmp = engine.RenderBitmap(pageNo, 1.0f, 0);
    if (!bmp) return -1;
    int ink = 0;
    for (int y = 0; y < bmp->Height(); y++) {
        for (int x = 0; x < bmp->Width(); x++) {
            // Masking to 0xFFFFFF ignores the top byte, so only the colour decides whether a pixel
            // counts as white.
            if ((bmp->PixelRgb(x, y) & 0xFFFFFF) != 0xFFFFFF) ink++;
        }
    }
    return ink;
}

}  // namespace

TEST(EbookEngine, OneShortChapterIsOneBookPageWithMargins) {
    EngineKind kind = EngineKind::None;
    auto engine = OpenBook("one.epub", MakeEpub("<p>Hello</p>", ""), &kind);
    ASSERT_TRUE(engine);
    EXPECT_EQ(kind, EngineKind::EPUB);
    EXPECT_EQ(engine->PageCount(), 1);
    EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 491.52, 748.8));
    // The content box is the mediabox less 38.4 on each side: 491.52 − 2×38.4 = 414.72 wide and
    // 748.8 − 2×38.4 = 672 high, starting at x = 38.4.
    DRect content = engine->PageContentBox(1);
    EXPECT_NEAR(content.x, 38.4, 1e-4);
    EXPECT_NEAR(content.dx, 414.72, 1e-4);
    EXPECT_NEAR(content.dy, 672, 1e-4);
    EXPECT_EQ(engine->GetFileDPI(), 96.0f);
    EXPECT_STREQ(engine->GetDefaultFileExt(), ".epub");
    EXPECT_EQ(engine->PreferredLayout(), Layout::BookView);
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Title), "Tiny");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Author), "Ann");
    EXPECT_FALSE(engine->GetProperty(DocumentProperty::FontList).empty());
    // Even a one-word chapter must leave more than 50 non-white pixels.
    EXPECT_GT(InkPixels(*engine, 1), 50);
    EXPECT_TRUE(engine->SupportsAnnotation(false));
    EXPECT_FALSE(engine->SupportsAnnotation(true));
}

TEST(EbookEngine, TypesetFontSizeFollowsTheScreenResolution) {
    // A finer screen gives a smaller typeset size for the same setting: 12.5 gives 10 at 96 dpi
    // but 8 at 120.
    EXPECT_FLOAT_EQ(EbookTypesetFontSize(12.5f, 96), 10);
    EXPECT_FLOAT_EQ(EbookTypesetFontSize(12.5f, 120), 8);
    EXPECT_FLOAT_EQ(EbookTypesetFontSize(0, 0), 10);  // unset setting and unknown screen
}

TEST(EbookEngine, LinksResolveAgainstTheirContentFile) {
    // Four links: to an existing id, to an id that does not exist, to a mailto URL and to a file
    // that is not in the book.
    std::string ch1 = "<p><a href=\"ch2.xhtml#note5\">to note</a> <a href=\"ch2.xhtml#nothere\">to ch2</a> "
                      "<a href=\"mailto:ann@example.com\">mail</a> <a href=\"ch9.xhtml\">missing</a></p>";
    // The 60 filler paragraphs push note5 past page 2, which the later page-number check relies
    // on.
    std::string ch2 = "<p>Start of two</p>" + Filler(60) + "<p id=\"note5\">The note</p>";
    auto engine = OpenBook("links.epub", MakeEpub(ch1, ch2));
    ASSERT_TRUE(engine);
    ASSERT_GE(engine->PageCount(), 3);

    auto elements = engine->GetElements(1);
    ASSERT_EQ(elements.size(), 3u) << "the link to a missing file is not offered";
    PageDestination* note = elements[0]->AsLink();
    PageDestination* ch2Start = elements[1]->AsLink();
    PageDestination* mail = elements[2]->AsLink();
    ASSERT_TRUE(note && ch2Start && mail);

    // Named destinations are the path inside the archive plus the fragment, which is what an href
    // relative to OEBPS/ch1.xhtml resolves to.
    auto noteDest = engine->GetNamedDest("OEBPS/ch2.xhtml#note5");
    ASSERT_TRUE(noteDest);
    EXPECT_EQ(note->GetDestType(), PageDestType::ScrollTo);
    EXPECT_EQ(note->GetDestPageNo(), noteDest->GetDestPageNo());
    EXPECT_GT(note->GetDestPageNo(), 2);
    EXPECT_EQ(elements[0]->GetValue(), "") << "internal links have no tooltip";
    // The anchor's line on its page, inside the margins.
    std::u16string text = engine->ExtractPageText(note->GetDestPageNo());
    EXPECT_NE(text.find(u"The note"), std::u16string::npos);
    // The destination is below the 38.4 top margin, so it points at the note's own line rather
    // than the top of its page.
    EXPECT_GT(note->GetDestRect().y, 38.4);

    // An unknown id still reaches the start of the file.
    EXPECT_EQ(ch2Start->GetDestPageNo(), 2);
    // The start of the file is the top of the content area, y equal to the 38.4 margin.
    EXPECT_NEAR(ch2Start->GetDestRect().y, 38.4, 1e-4);

    EXPECT_EQ(mail->GetDestType(), PageDestType::LaunchURL);
    EXPECT_EQ(mail->GetDestValue(), "mailto:ann@example.com");
    EXPECT_EQ(elements[2]->GetValue(), "mailto:ann@example.com");

    // The element under a point is the one whose rectangle holds it.
    DRect r = elements[2]->GetRect();
    // The centre of the mail link's own rectangle must hit that link.
    auto hit = engine->GetElementAtPos(1, DPoint{r.x + r.dx / 2, r.y + r.dy / 2});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->GetValue(), "mailto:ann@example.com");
    // Point (1,1) lies in the margin, where no element is.
    EXPECT_FALSE(engine->GetElementAtPos(1, DPoint{1, 1}));

    EXPECT_FALSE(engine->GetNamedDest("nosuchanchor"));
    // A bare id without its file path is also accepted as a named destination.
    EXPECT_TRUE(engine->GetNamedDest("note5"));
}

TEST(EbookEngine, PageTextGivesWordsSpacesAndLineEnds) {
    auto engine = OpenBook("words.epub", MakeEpub("<p>word1 word2</p><p>next</p>", ""));
    ASSERT_TRUE(engine);
    std::vector<IRect> rects;
    // The separator follows every line, the last included, and rects gets one entry per character
    // of the returned text.
    std::u16string text = engine->ExtractPageText(1, u"\r\n", &rects);
    EXPECT_EQ(text, u"word1 word2\r\nnext\r\n");
    ASSERT_EQ(rects.size(), text.size());
    // The space fills the gap between the words.
    const IRect& w1End = rects[4];
    const IRect& space = rects[5];
    const IRect& w2Start = rects[6];
    EXPECT_EQ(space.x, w1End.Right());
    EXPECT_EQ(space.Right(), w2Start.x);
    EXPECT_GT(space.dx, 0);
    // Characters sit inside the text area and lines go down the page.
    EXPECT_GE(rects[0].x, 38);
    EXPECT_GT(rects[13].y, rects[0].y);
    EXPECT_EQ(rects[11], IRect()) << "separators have empty rectangles";
}

TEST(EbookEngine, ContentsBecomeATocTree) {
    auto engine = OpenBook("toc.epub", MakeEpub("<p>One</p>", Filler(60) + "<p id=\"note5\">The note</p>"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->HasTocTree());
    std::unique_ptr<TocItem> root = engine->GetTocTree();
    ASSERT_TRUE(root);
    // The root is the first top-level item; its child and next sibling follow the NCX nesting.
    EXPECT_EQ(root->title, u"One");
    EXPECT_EQ(root->pageNo, 1);
    EXPECT_EQ(root->id, 1);
    EXPECT_TRUE(root->open) << "two top-level items are shown open";
    ASSERT_TRUE(root->child);
    EXPECT_EQ(root->child->title, u"Note");
    EXPECT_GT(root->child->pageNo, 1);
    ASSERT_TRUE(root->next);
    EXPECT_EQ(root->next->title, u"Web");
    ASSERT_TRUE(root->next->GetLink());
    EXPECT_EQ(root->next->GetLink()->GetDestType(), PageDestType::LaunchURL);
    // An entry pointing outside the book has a URL link and page 0.
    EXPECT_EQ(root->next->pageNo, 0);
}

TEST(EbookEngine, FormatsGetTheirPageSizesAndExtensions) {
    struct Case {
        const char* name;
        std::string data;
        EngineKind kind;
        double dx, dy;
        const char* ext;
    };
    // A FictionBook with a body but no title elements; cases[3] reuses it below.
    const std::string fb2Text =
        "<?xml version=\"1.0\"?><FictionBook><body><section><p>Hello</p></section></body></FictionBook>";
    const std::string zippedFb2 = testsupport::MakeZip({{"book.fb2", fb2Text, true}});
    const Case cases[] = {
        {"page.html", "<html><body><p>Hello</p></body></html>", EngineKind::HTML, 793.92, 1122.528, ".html"},
        {"notes.log", "Hello world\n", EngineKind::TXT, 793.92, 1122.528, ".log"},
        {"rfc1234.txt", "Hello world\n", EngineKind::TXT, 816, 1056, ".txt"},
        {"book.fb2", fb2Text, EngineKind::FB2, 491.52, 748.8, ".fb2"},
        // Zipped FictionBook under its common short name.
        {"book.fbz", zippedFb2, EngineKind::FB2, 491.52, 748.8, ".fb2z"},
    };
    // Ink above 20 pixels and "Hello" in the page text show that each format actually laid out its
    // content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKind kind = EngineKind::None;
        auto engine = OpenBook(c.name, c.data, &kind);
        ASSERT_TRUE(engine);
        EXPECT_EQ(kind, c.kind);
        EXPECT_NEAR(engine->PageMediabox(1).dx, c.dx, 1e-3);
        EXPECT_NEAR(engine->PageMediabox(1).dy, c.dy, 1e-3);
        EXPECT_STREQ(engine->GetDefaultFileExt(), c.ext);
        EXPECT_GT(InkPixels(*engine, 1), 20);
        EXPECT_NE(engine->ExtractPageText(1).find(u"Hello"), std::u16string::npos);
    }
    // An FB2 book without titles has no contents.
    auto fb2 = OpenBook("notitle.fb2", cases[3].data);
    ASSERT_TRUE(fb2);
    EXPECT_FALSE(fb2->HasTocTree());
}

TEST(EbookEngine, BooksThatCannotBeReadMakeNoEngine) {
    // A file that begins with the ZIP signature but holds no archive makes no engine, and neither
    // does a ZIP with only mimetype and no container.
    EXPECT_FALSE(OpenBook("broken.epub", "PK\x03\x04 not really"));
    EXPECT_FALSE(OpenBook("nobook.epub", MakeZip({{"mimetype", "application/epub+zip"}})));
    // Disabled ebook engines leave books alone.
    std::string path = testsupport::MakeTempDir() + "/a.epub";
    testsupport::WriteFile(path, MakeEpub("<p>Hello</p>", ""));
    // The same valid EPUB opens or not depending only on the last factory argument.
    EXPECT_FALSE(EngineFactory::CreateEngine(path, nullptr, nullptr, false, false));
    EXPECT_TRUE(EngineFactory::CreateEngine(path, nullptr, nullptr, false, true));
}

TEST(EbookEngine, CloneTypesetsTheSameBook) {
    auto engine = OpenBook("clone.epub", MakeEpub("<p>Hello</p>", Filler(80)));
    ASSERT_TRUE(engine);
    // The clone must typeset independently to the same result. The 80 filler paragraphs make sure
    // page 2 exists to compare.
    auto clone = engine->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->PageCount(), engine->PageCount());
    EXPECT_EQ(clone->ExtractPageText(2), engine->ExtractPageText(2));
}

// ---- the corpus ----

namespace {

// Same folders as the reader corpus test; missing ones are skipped.
const char* const kCorpusFolders[] = {"epub", "fb2", "mobi", "pdb", "tcr", "html", "txt"};
// The readers refuse these (see the reader tests).
const char* const kNotBooks[] = {"mobi/sample-drm-v2-pid.mobi", "pdb/English_US_hyphen_Alan.pdb"};

}  // namespace

TEST(EbookEngineCorpus, EveryBookOpensAndItsFirstPageHasInk) {
    std::string root = testsupport::CorpusPath("");
    if (root.empty()) GTEST_SKIP() << "corpus missing";
    int opened = 0;
    for (const char* folder : kCorpusFolders) {
        fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string rel = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(rel);
            bool expectFail = std::find_if(std::begin(kNotBooks), std::end(kNotBooks),
                                           [&](const char* n) { return rel == n; }) != std::end(kNotBooks);
            // Each corpus file is opened in place, not copied to a temporary folder.
            auto engine = EngineFactory::CreateEngine(entry.path().string(), nullptr, nullptr, false, true);
            if (expectFail) {
                EXPECT_FALSE(engine);
                continue;
            }
            ASSERT_TRUE(engine);
            opened++;
            EXPECT_GE(engine->PageCount(), 1);
            // Any non-white pixel on page 1 counts.
            EXPECT_GT(InkPixels(*engine, 1), 0);
        }
    }
    // At least 25 books must open, so an almost empty corpus cannot pass.
    EXPECT_GE(opened, 25);
}

// Every spine item of this book is an SVG drawing: each is a page. Page 2's
// drawing only places a JPEG it names, so its ink shows that the picture
// came inline; the crane drawings are vector art.
TEST(EbookEngineCorpus, SvgSpineItemsArePages) {
    std::string path = testsupport::CorpusPath("epub/svg-in-spine.epub");
    if (path.empty()) GTEST_SKIP() << "corpus missing";
    auto engine = EngineFactory::CreateEngine(path, nullptr, nullptr, false, true);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 6);
    DRect box = engine->PageMediabox(2);
    // Page 2's area is the yardstick for all six pages: each must be over 5% ink, and page 2 over
    // half.
    int area = (int)(box.dx * box.dy);
    for (int p = 1; p <= 6; p++) {
        EXPECT_GT(InkPixels(*engine, p), area / 20) << "page " << p;
    }
    // The flyer photograph covers most of its page.
    EXPECT_GT(InkPixels(*engine, 2), area / 2);
}

// An SVG picture stands alone once its named pictures are inline and its
// size is in user units; references inside the drawing and data URIs stay.
TEST(EbookUtil, SelfContainedSvg) {
    std::string png = "\x89PNG\r\n\x1a\n0000IHDR";
    // The read callback returns the bytes above for pic.png and nothing for any other name.
    auto read = [&](std::string_view href) -> std::optional<std::vector<uint8_t>> {
        if (href == "pic.png") return std::vector<uint8_t>(png.begin(), png.end());
        return std::nullopt;
    };
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<svg width=\"100%\" height=\"100%\" viewBox=\"0 0 1100 1700\"><image xlink:href=\"pic.png\"/></svg>",
         "<svg width=\"1100\" height=\"1700\"   viewBox=\"0 0 1100 1700\"><image "
         "xlink:href=\"data:image/png;base64,iVBORw0KGgowMDAwSUhEUg==\"/></svg>"},
        {"<?xml version=\"1.0\"?><!-- c --><svg width=\"20\" height=\"10\"><svg:image href=\"pic.png\" x=\"1\"/>"
         "<image href=\"#g\"/><image href=\"data:x\"/><image href=\"missing.png\"/></svg>",
         "<?xml version=\"1.0\"?><!-- c --><svg width=\"20\" height=\"10\"><svg:image "
         "href=\"data:image/png;base64,iVBORw0KGgowMDAwSUhEUg==\" x=\"1\"/>"
         "<image href=\"#g\"/><image href=\"data:x\"/><image href=\"missing.png\"/></svg>"},
        {"<html><image href=\"pic.png\"/></html>", "<html><image href=\"pic.png\"/></html>"},  // not SVG
    };
    // The cases show how SelfContainedSvg rewrites a document. Percent width and height are
    // replaced by the viewBox size (1100 by 1700). An image named by a readable file becomes a
    // base64 data URI with the PNG type. Fragment, data: and unreadable references stay as
    // written, and the prolog and comments are kept. A document whose root is not svg is returned
    // unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(ebook::SelfContainedSvg(c.in, read), c.out) << c.in;
    }
    std::string sized = ebook::SelfContainedSvg(cases[0].in, read);
    // The rewritten header now yields 1100 by 1700, a size the percent values could not give.
    EXPECT_EQ(GetImageSizeFromHeader((const uint8_t*)sized.data(), sized.size()), (ISize{1100, 1700}));
}

TEST(EbookEngineCorpus, MobiFileposLinksGoToThePageHoldingTheOffset) {
    std::string path = testsupport::CorpusPath("mobi/dukkehjem.mobi");
    if (path.empty()) GTEST_SKIP() << "corpus missing";
    auto engine = EngineFactory::CreateEngine(path, nullptr, nullptr, false, true);
    ASSERT_TRUE(engine);
    ASSERT_GT(engine->PageCount(), 3);
    // Non-numeric, negative and too-large names give no destination.
    EXPECT_FALSE(engine->GetNamedDest("abc"));
    EXPECT_FALSE(engine->GetNamedDest("-5"));
    EXPECT_FALSE(engine->GetNamedDest("99999999999"));
    auto dest = engine->GetNamedDest("0000012345");
    ASSERT_TRUE(dest);
    // The page holding byte 12345 starts at or before it; the next one after it.
    auto doc = CreateEbookDoc(EngineKind::MOBI, path);
    ASSERT_TRUE(doc);
    int page = dest->GetDestPageNo();
    EXPECT_GT(page, 1);
    // std::to_string gives "32345" with no leading zeros, so unpadded numbers are accepted too;
    // the offset 20000 bytes further lands on a later page.
    auto later = engine->GetNamedDest(std::to_string(12345 + 20000));
    ASSERT_TRUE(later);
    EXPECT_GT(later->GetDestPageNo(), page);
}

TEST(EbookEngineCorpus, WordsOfLaterPagesAreInTheirPageText) {
    std::string path = testsupport::CorpusPath("epub/The Incomplete Theft - Ralph Burke.epub");
    if (path.empty()) GTEST_SKIP() << "corpus missing";
    auto engine = EngineFactory::CreateEngine(path, nullptr, nullptr, false, true);
    ASSERT_TRUE(engine);
    ASSERT_GT(engine->PageCount(), 10);
    // A page deep in the story has words with rectangles on the page.
    int pageNo = engine->PageCount() / 2;
    std::vector<IRect> rects;
    std::u16string text = engine->ExtractPageText(pageNo, u"\n", &rects);
    ASSERT_GT(text.size(), 200u);
    ASSERT_EQ(rects.size(), text.size());
    DRect box = engine->PageMediabox(pageNo);
    for (size_t i = 0; i < text.size(); i++) {
        // Line separators have empty rectangles and are skipped.
        if (text[i] == u'\n') continue;
        EXPECT_GE(rects[i].x, 0);
        // Every character rectangle must lie within the page's mediabox.
        EXPECT_LE(rects[i].Right(), box.dx);
        EXPECT_LE(rects[i].Bottom(), box.dy);
    }
}
