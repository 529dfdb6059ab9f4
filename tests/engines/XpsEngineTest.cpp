/*
 * Builds a two-page XPS document in memory with FixtureParts, writes it as a zip package or an
 * unpacked folder, and opens it through XpsEngine. XPS measures in 1/96 inch while the engine
 * reports points, so every coordinate here is scaled by 72/96 = 0.75: 816 x 1056 becomes 612 x
 * 792. Tests cover page sizes, rendering and rotation, links, the outline, named destinations,
 * core properties, text positions, annotations, corpus files and broken packages. Tests that need
 * the DejaVu font are skipped when it is missing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "engines/EngineFactory.h"
#include "engines/XpsEngine.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace fs = std::filesystem;
using testsupport::CorpusPath;
using testsupport::MakeTempDir;
using testsupport::MakeZip;
using testsupport::WriteFile;
using testsupport::ZipEntry;

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Writes a FE FF byte-order mark, then each character as a zero byte followed by the character;
// this is correct only for ASCII input.
std::string Utf16BE(const std::string& ascii) {
    std::string out = "\xFE\xFF";
    for (char c : ascii) out += std::string{'\0', c};
    return out;
}

// A two-page package: page 1 (816 x 1056, Letter) has a blue square, a web
// link, a link to the target "Second" on page 2, and text; page 2 (400 x 300)
// is stored in UTF-16 big-endian. An outline and core properties.
std::map<std::string, std::string> FixtureParts() {
    // The parts chain from the package relationships to the sequence, the document and its pages.
    // The document's relationships lead to the outline structure, and the package relationships
    // also lead to the core properties. The outline title holds a \x01 so that title cleaning is
    // exercised. Page 2 declares the link targets Second and Third.
    std::map<std::string, std::string> p;
    p["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
        "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
        "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "</Types>";
    p["_rels/.rels"] =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\""
        " Target=\"/FixedDocSeq.fdseq\"/>"
        "<Relationship Id=\"R1\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
        "metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
    p["FixedDocSeq.fdseq"] =
        "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
        "<DocumentReference Source=\"Documents/1/FixedDoc.fdoc\"/></FixedDocumentSequence>";
    p["Documents/1/FixedDoc.fdoc"] =
        "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
        "<PageContent Source=\"Pages/1.fpage\"/>"
        "<PageContent Source=\"Pages/2.fpage\"><PageContent.LinkTargets>"
        "<LinkTarget Name=\"Second\"/><LinkTarget Name=\"Third\"/></PageContent.LinkTargets></PageContent>"
        "</FixedDocument>";
    p["Documents/1/_rels/FixedDoc.fdoc.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"S\" Type=\"http://schemas.microsoft.com/xps/2005/06/documentstructure\""
        " Target=\"Structure/DocStructure.struct\"/></Relationships>";
    p["Documents/1/Structure/DocStructure.struct"] =
        "<DocumentStructure xmlns=\"http://schemas.microsoft.com/xps/2005/06/documentstructure\">"
        "<DocumentStructure.Outline><DocumentOutline xml:lang=\"en\">"
        "<OutlineEntry OutlineLevel=\"1\" OutlineTarget=\"../FixedDoc.fdoc#Second\" Description=\"Chapter\x01One\"/>"
        "<OutlineEntry OutlineLevel=\"2\" OutlineTarget=\"../FixedDoc.fdoc#Second\" Description=\"Section\"/>"
        "</DocumentOutline></DocumentStructure.Outline></DocumentStructure>";
    p["Documents/1/Pages/1.fpage"] =
        "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" xml:lang=\"en\">"
        "<Path Fill=\"#FF0000FF\" Data=\"M 96,96 L 288,96 288,192 96,192 Z\"/>"
        "<Path Fill=\"#FF00FF00\" FixedPage.NavigateUri=\"http://example.com/\" Data=\"M 96,288 L 288,288 288,384 96,384 Z\"/>"
        "<Path Fill=\"#FFFF0000\" FixedPage.NavigateUri=\"#Second\" Data=\"M 384,288 L 576,288 576,384 384,384 Z\"/>"
        "<Glyphs Fill=\"#FF000000\" FontUri=\"/Resources/font.ttf\" FontRenderingEmSize=\"24\""
        " OriginX=\"96\" OriginY=\"600\" UnicodeString=\"Hello XPS www.example.org\"/>"
        "</FixedPage>";
    p["Documents/1/Pages/2.fpage"] = Utf16BE(
        "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"400\" Height=\"300\" xml:lang=\"en\">"
        "<Path Name=\"Second\" Fill=\"#FF000000\" Data=\"F1 M 40,40 L 80,40 80,80 40,80 Z\"/>"
        "<Canvas><Canvas.RenderTransform><MatrixTransform Matrix=\"2,0,0,2,100,50\"/></Canvas.RenderTransform>"
        "<Canvas RenderTransform=\"1,0,0,1,5,5\"><Glyphs Name=\"Third\" Fill=\"#FF000000\" FontUri=\"/Resources/font.ttf\""
        " FontRenderingEmSize=\"10\" OriginX=\"10\" OriginY=\"30\" UnicodeString=\"x\"/></Canvas></Canvas>"
        "</FixedPage>");
    // If the font file is missing, the part is left empty; the tests that need it skip in that
    // case.
    p["Resources/font.ttf"] = [] {
        std::optional<std::vector<uint8_t>> f = file::ReadAll(kFont);
        return f ? std::string(f->begin(), f->end()) : std::string();
    }();
    p["docProps/core.xml"] =
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
        "<dc:title>  Fixture Title </dc:title><dc:creator>Folvane Tests</dc:creator>"
        "<dc:subject><b>not text</b></dc:subject>"
        "<dcterms:created>2026-01-02T03:04:05Z</dcterms:created></cp:coreProperties>";
    return p;
}

// Returns an empty path when writing fails, so the following Open fails rather than opening
// something else.
std::string WritePackage(const std::string& dir, const std::string& name,
                         const std::map<std::string, std::string>& parts) {
    std::vector<ZipEntry> entries;
    for (const auto& [n, data] : parts) entries.push_back({n, data, true});
    std::string path = dir + "/" + name;
    return WriteFile(path, MakeZip(entries)) ? path : "";
}

// Creates each part's parent folders before writing it; an empty return means a part could not be
// written.
std::string WriteFolder(const std::string& dir, const std::map<std::string, std::string>& parts) {
    for (const auto& [n, data] : parts) {
        fs::path p = fs::path(dir) / n;
        fs::create_directories(p.parent_path());
        if (!WriteFile(p.string(), data)) return "";
    }
    return dir;
}

std::unique_ptr<DocEngine> Open(const std::string& path) {
    return XpsEngine::CreateFromFile(path);
}

#define REQUIRE_FONT() \
    if (!fs::exists(kFont)) GTEST_SKIP() << "DejaVu fonts missing (scripts/install-deps.sh)"

}  // namespace

// Page 2 is 400 x 300 scaled to 300 x 225. At scale 1 the blue square covers 72..216 points, so
// (100, 100) is blue and (300, 100) white. At half scale and 90 degrees the bitmap is 792/2 x
// 612/2 = 396 x 306, and the square at the top left moves to the top right.
TEST(XpsEngine, PackageAndFolderOpenAlike) {
    REQUIRE_FONT();
    std::string dir = MakeTempDir();
    auto parts = FixtureParts();
    std::string zip = WritePackage(dir, "doc.xps", parts);
    std::string folder = WriteFolder(dir + "/unpacked", parts);
    auto packed = Open(zip), unpacked = Open(folder);
    ASSERT_TRUE(packed && unpacked);
    for (DocEngine* e : {packed.get(), unpacked.get()}) {
        ASSERT_EQ(e->PageCount(), 2);
        EXPECT_EQ(e->PageMediabox(1), DRect(0, 0, 612, 792));
        EXPECT_EQ(e->PageMediabox(2), DRect(0, 0, 300, 225));  // stored in UTF-16 big-endian
        EXPECT_EQ(e->GetFileDPI(), 72.0f);
        EXPECT_STREQ(e->GetDefaultFileExt(), ".xps");
        EXPECT_TRUE(e->SupportsAnnotation(false));
        EXPECT_FALSE(e->SupportsAnnotation(true));
        auto bmp = e->RenderBitmap(1, 1.0f, 0);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->Size(), (ISize{612, 792}));
        EXPECT_EQ(bmp->PixelRgb(100, 100), 0x0000FFu);  // (96..288) / 96 * 72
        EXPECT_EQ(bmp->PixelRgb(300, 100), 0xFFFFFFu);
        // Turned a quarter clockwise the square sits at the top right.
        auto turned = e->RenderBitmap(1, 0.5f, 90);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->Size(), (ISize{396, 306}));
        EXPECT_EQ(turned->PixelRgb(396 - 50, 50), 0x0000FFu);
    }
    // The folder's data is a package that opens again.
    std::string repacked = dir + "/repacked.xps";
    // Saving the folder form must produce a package, and the factory must also recognise the
    // folder itself as XPS.
    ASSERT_TRUE(unpacked->SaveFileAs(repacked, false));
    auto again = Open(repacked);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->PageCount(), 2);
    EngineKind kind = EngineKind::None;
    ASSERT_TRUE(EngineFactory::CreateEngine(folder, nullptr, &kind));
    EXPECT_EQ(kind, EngineKind::XPS);
}

// The size comes from the FixedPage attributes alone. Loading, rendering and element listing of
// page 1 fail or return nothing, while page 2 is unaffected.
TEST(XpsEngine, PageIsMeasuredWithoutLoadingIt) {
    // The root element is whole, the rest is broken: the page cannot load,
    // but its size is known.
    auto parts = FixtureParts();
    parts["Documents/1/Pages/1.fpage"] = "<FixedPage Width=\"816\" Height=\"1056\"><Path Data=\"M 0,0";
    auto engine = Open(WritePackage(MakeTempDir(), "broken.xps", parts));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 612, 792));
    EXPECT_FALSE(engine->LoadPageForBench(1));
    EXPECT_FALSE(engine->RenderBitmap(1, 1.0f, 0));
    EXPECT_TRUE(engine->GetElements(1).empty());
    EXPECT_TRUE(engine->LoadPageForBench(2));
}

// The green link square spans 72..216 x 216..288 points and the red one 288..432 in x, so the two
// probe points hit one each and (500, 700) hits nothing. The internal link lands at the target
// element (40, 40), which becomes (30, 30).
TEST(XpsEngine, LinksOutlineAndNamedDestinations) {
    REQUIRE_FONT();
    auto engine = Open(WritePackage(MakeTempDir(), "doc.xps", FixtureParts()));
    ASSERT_TRUE(engine);
    struct Case {
        DPoint at;
        PageDestType type;
        int page;
        const char* value;
        DRect dest;
    } cases[] = {
        {{100, 250}, PageDestType::LaunchURL, 0, "http://example.com/",
         DRect(kDestUnset, kDestUnset, kDestUnset, kDestUnset)},
        // Where the target element stands: (40, 40) in 1/96 inch.
        {{300, 250}, PageDestType::ScrollTo, 2, "", DRect(30, 30, 0, 0)},
    };
    for (const Case& c : cases) {
        auto el = engine->GetElementAtPos(1, c.at);
        ASSERT_TRUE(el) << c.at.x;
        ASSERT_TRUE(el->AsLink());
        EXPECT_EQ(el->AsLink()->GetDestType(), c.type);
        EXPECT_EQ(el->AsLink()->GetDestPageNo(), c.page);
        EXPECT_EQ(el->AsLink()->GetDestValue(), c.value);
        EXPECT_EQ(el->AsLink()->GetDestRect(), c.dest);
    }
    EXPECT_FALSE(engine->GetElementAtPos(1, {500, 700}));
    // The address in the text is linked too.
    bool autoLink = false;
    // The www address found in the glyph text is also returned as a link, with an http scheme
    // added.
    for (const auto& el : engine->GetElements(1)) {
        PageDestination* d = el->AsLink();
        autoLink |= d && d->GetDestValue() == "http://www.example.org";
    }
    EXPECT_TRUE(autoLink);

    // The outline entries both aim at target Second on page 2. The \x01 in the first title becomes
    // a space, and level 2 becomes the first entry's child.
    ASSERT_TRUE(engine->HasTocTree());
    std::unique_ptr<TocItem> toc = engine->GetTocTree();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->title, u"Chapter One");  // control characters become spaces
    EXPECT_EQ(toc->pageNo, 2);
    EXPECT_EQ(toc->id, 1);
    ASSERT_TRUE(toc->child);
    EXPECT_EQ(toc->child->title, u"Section");
    EXPECT_EQ(toc->child->id, 2);

    // A name matches the end of a target's name in any case, with or
    // without its "#"; the spot is the element's, through nested transforms
    // ((10 + 5) * 2 + 100, (30 - 10 + 5) * 2 + 50) in 1/96 inch.
    struct Named {
        const char* name;
        int page;
        DRect rect;
    } named[] = {
        {"Second", 2, DRect(30, 30, 0, 0)},
        {"second", 2, DRect(30, 30, 0, 0)},
        {"#SECOND", 2, DRect(30, 30, 0, 0)},
        {"ond", 0, {}},  // the match covers the whole name after "#"
        {"third", 2, DRect(97.5, 75, 0, 0)},
        {"Nowhere", 0, {}},
    };
    for (const Named& n : named) {
        auto dest = engine->GetNamedDest(n.name);
        if (!n.page) {
            EXPECT_FALSE(dest) << n.name;
            continue;
        }
        ASSERT_TRUE(dest) << n.name;
        EXPECT_EQ(dest->GetDestType(), PageDestType::ScrollTo) << n.name;
        EXPECT_EQ(dest->GetDestPageNo(), n.page) << n.name;
        EXPECT_EQ(dest->GetDestRect(), n.rect) << n.name;
    }
}

// The title comes back trimmed. A subject that holds markup gives an empty string, and XPS has no
// PDF version. The font list names family and style, with the part's file name in brackets.
TEST(XpsEngine, CorePropertiesAndText) {
    REQUIRE_FONT();
    auto engine = Open(WritePackage(MakeTempDir(), "doc.xps", FixtureParts()));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Title), "Fixture Title");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Author), "Folvane Tests");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Subject), "");  // not plain text
    EXPECT_EQ(engine->GetProperty(DocumentProperty::CreationDate), "2026-01-02T03:04:05Z");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::PdfVersion), "");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::FontList), "DejaVu Sans Book (font.ttf)");

    // One rectangle comes back per character. The glyph origin 96, 600 in 1/96 inch puts the text
    // start near x 72 points.
    std::vector<IRect> coords;
    std::u16string text = engine->ExtractPageText(1, u"\n", &coords);
    ASSERT_EQ(coords.size(), text.size());
    size_t at = text.find(u"Hello XPS");
    ASSERT_NE(at, std::u16string::npos) << str::ToUtf8(text);
    // The baseline is at 600 / 96 * 72 = 450 points.
    EXPECT_NEAR(coords[at].y + coords[at].dy, 450, 8);
    EXPECT_NEAR(coords[at].x, 72, 3);
}

// Each corpus file must open with its page count and outline state and render page 1. test_text
// must contain its word and its UTF-16 page of 794 x 1123 units, scaled by 0.75. mb06's outline
// must start with the given titles. Missing files skip the test or the checks.
TEST(XpsEngine, CorpusDocuments) {
    struct Case {
        const char* file;
        int pages;
        bool toc;
        const char* word;  // a word of page 1's text, or none
    } cases[] = {
        {"xps/mb06.xps", 3, true, nullptr},
        {"xps/mb04.oxps", 1, false, nullptr},
        {"xps/test_text.xps", 1, false, "Rainbow"},
        {"xps/ghostpdl-tiger.xps", 1, false, nullptr},
    };
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        auto engine = Open(path);
        ASSERT_TRUE(engine) << c.file;
        EXPECT_EQ(engine->PageCount(), c.pages) << c.file;
        EXPECT_EQ(engine->HasTocTree(), c.toc) << c.file;
        EXPECT_FALSE(engine->PageMediabox(1).IsEmpty()) << c.file;
        EXPECT_TRUE(engine->RenderBitmap(1, 0.25f, 0)) << c.file;
        if (c.word) {
            std::u16string text = engine->ExtractPageText(1, u"\n", nullptr);
            EXPECT_NE(text.find(str::ToUtf16(c.word)), std::u16string::npos) << str::ToUtf8(text.substr(0, 300));
        }
    }
    std::string text = CorpusPath("xps/test_text.xps");
    if (!text.empty()) {
        auto engine = Open(text);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->GetProperty(DocumentProperty::CreationDate), "2024-10-23T16:46:57Z");
        EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 794 * 0.75, 1123 * 0.75));  // UTF-16 page
    }
    std::string mb06 = CorpusPath("xps/mb06.xps");
    if (!mb06.empty()) {
        auto toc = Open(mb06)->GetTocTree();
        ASSERT_TRUE(toc);
        EXPECT_EQ(toc->title, u"Title");
        ASSERT_TRUE(toc->child);
        EXPECT_EQ(toc->child->title, u"DocumentStructure");
    }
}

// mb06 names its pages "Page1" to "Page3" and draws a logo on each: a
// named target given in another case lands on its page at its element, and
// once the page has rendered the logo is an image element that copies.
TEST(XpsEngine, CorpusTargetsImagesAndFonts) {
    std::string path = CorpusPath("xps/mb06.xps");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    auto engine = Open(path);
    ASSERT_TRUE(engine);
    // The lower-case "page2" finds the target named Page2. Its origin (764, 66) in 1/96 inch
    // becomes (573, 49.5) points.
    auto dest = engine->GetNamedDest("page2");
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->GetDestPageNo(), 2);
    // The run "2 egaP" at (764, 80 - 14) in 1/96 inch.
    EXPECT_EQ(dest->GetDestRect(), DRect(573, 49.5, 0, 0));
    EXPECT_EQ(engine->GetProperty(DocumentProperty::FontList), "Arial Regular (arial.ttf)");

    // Image elements are listed only after the page has rendered. The element found at the image's
    // centre must be that image, and its bitmap must match the rectangle to within a pixel.
    ASSERT_TRUE(engine->RenderBitmap(1, 1.0f, 0));
    std::unique_ptr<PageElement> image;
    for (auto& el : engine->GetElements(1)) {
        if (el->GetType() == PageElementType::Image) image = std::move(el);
    }
    ASSERT_TRUE(image);
    DRect r = image->GetRect();
    auto at = engine->GetElementAtPos(1, DPoint{r.x + r.dx / 2, r.y + r.dy / 2});
    ASSERT_TRUE(at);
    EXPECT_EQ(at->GetType(), PageElementType::Image);
    auto bmp = image->GetImage();
    ASSERT_TRUE(bmp);
    EXPECT_NEAR(bmp->Width(), image->GetRect().dx, 1.0);
    EXPECT_NEAR(bmp->Height(), image->GetRect().dy, 1.0);
}

TEST(XpsEngine, UserAnnotationsAreShownButNotSaved) {
    REQUIRE_FONT();
    std::string dir = MakeTempDir();
    std::string path = WritePackage(dir, "doc.xps", FixtureParts());
    auto engine = Open(path);
    ASSERT_TRUE(engine);
    // A yellow highlight with full alpha at 400..500 x 500..550 points covers (450, 525). A clone
    // must show it too.
    std::vector<UserAnnotation> annots = {
        {UserAnnotationType::Highlight, 1, {400, 500, 100, 50}, 255, 255, 0, 255}};
    engine->UpdateUserAnnotations(&annots);
    auto bmp = engine->RenderBitmap(1, 1.0f, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(450, 525), 0xFFFF00u);
    auto clone = engine->Clone();
    ASSERT_TRUE(clone);
    auto cloned = clone->RenderBitmap(1, 1.0f, 0);
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->PixelRgb(450, 525), 0xFFFF00u);

    std::string copy = dir + "/copy.xps";
    // The save ignores the user annotations, so the copy is byte for byte the original package.
    ASSERT_TRUE(engine->SaveFileAs(copy, true));
    EXPECT_EQ(file::ReadAll(copy), file::ReadAll(path));
}

// A document listing a missing page part still opens with 2 pages. Page 2 is then an error page:
// empty box, no bitmap, no text, no elements. A document with no pages, or a package without the
// sequence part, does not open.
TEST(XpsEngine, BadPackagesFailCleanly) {
    std::string dir = MakeTempDir();
    auto parts = FixtureParts();
    // The document names a third page whose part is missing.
    auto missing = parts;
    missing["Documents/1/FixedDoc.fdoc"] =
        "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
        "<PageContent Source=\"Pages/1.fpage\"/><PageContent Source=\"Pages/3.fpage\"/></FixedDocument>";
    auto engine = Open(WritePackage(dir, "missing.xps", missing));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 2);
    EXPECT_TRUE(engine->RenderBitmap(1, 0.25f, 0));
    EXPECT_TRUE(engine->PageMediabox(2).IsEmpty());  // an error page
    EXPECT_FALSE(engine->RenderBitmap(2, 0.25f, 0));
    EXPECT_EQ(engine->ExtractPageText(2, u"\n", nullptr), u"");
    EXPECT_TRUE(engine->GetElements(2).empty());
    auto noPages = parts;
    noPages["Documents/1/FixedDoc.fdoc"] = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>";
    EXPECT_FALSE(Open(WritePackage(dir, "nopages.xps", noPages)));
    auto noSequence = parts;
    noSequence.erase("FixedDocSeq.fdseq");
    EXPECT_FALSE(Open(WritePackage(dir, "noseq.xps", noSequence)));

    // A two-part zip is cut to 0 bytes, 10 bytes, half its size and 5 bytes short of whole, and
    // each cut must fail to open. A nonexistent path fails too, as do the two corpus files listed,
    // when present.
    std::string whole = MakeZip({{"_rels/.rels", parts["_rels/.rels"], true},
                                 {"FixedDocSeq.fdseq", parts["FixedDocSeq.fdseq"], true}});
    for (size_t cut : {size_t(0), size_t(10), whole.size() / 2, whole.size() - 5}) {
        std::string path = dir + "/cut" + std::to_string(cut) + ".xps";
        ASSERT_TRUE(WriteFile(path, whole.substr(0, cut)));
        EXPECT_FALSE(Open(path)) << cut;
    }
    EXPECT_FALSE(Open(dir + "/none.xps"));
    for (const char* bad : {"xps/Vector1.xps", "xps/violation_OXPS_M1.2a.oxps"}) {
        std::string path = CorpusPath(bad);
        if (!path.empty()) {
            EXPECT_FALSE(Open(path)) << bad;
        }
    }
}

