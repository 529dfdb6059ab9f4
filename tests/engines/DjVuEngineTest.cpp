/*
 * Checks DjVuEngine against corpus documents and against a small bundled document built on the fly
 * with the DjVuLibre command-line tools. Tests that need those tools call REQUIRE_DJVU_TOOLS and
 * skip without them, and corpus tests skip when CorpusPath returns empty. Pixel checks compare the
 * engine's bitmaps with PNM files written by ddjvu. ReadPnm loads those files and TurnClockwise
 * turns them to match a rotation. DjVuFixture writes a PBM and a PPM with Pbm and Ppm, encodes
 * them, and adds hidden text, map areas, an outline and a page title. Tests then read text, links,
 * outline, labels and annotations back through the engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "engines/DjVuEngine.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace fs = std::filesystem;
using testsupport::CorpusPath;
using testsupport::HaveTool;
using testsupport::MakeTempDir;
using testsupport::RunTool;
using testsupport::WriteFile;

namespace {

// A portable anymap (P5 grey or P6 colour) as written by the reference
// decoder, or one we write as a source image.
struct Image {
    // channels is 1 for grey or 3 for RGB, and px holds rows top to bottom with channels bytes per
    // pixel.
    int w = 0, h = 0, channels = 1;
    std::vector<uint8_t> px;
    uint32_t Rgb(int x, int y) const {
        // Byte offset of pixel (x, y); for example x = 2, y = 1 in a 4-wide RGB image is (1 * 4 +
        // 2) * 3 = 18.
        const uint8_t* p = &px[((size_t)y * w + x) * channels];
        // A grey byte is copied into all three channels, so 0x80 gives 0x808080; colour bytes pack
        // as red, green, blue.
        return channels == 1 ? (uint32_t)p[0] * 0x010101 : (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
};

std::optional<Image> ReadPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Image img;
    in >> magic >> img.w >> img.h >> maxval;
    // Consumes the single whitespace byte that ends the header before the binary samples.
    in.get();
    // Only grey or colour files with 8-bit samples (maxval 255) are accepted.
    if (!in || (magic != "P5" && magic != "P6") || maxval != 255) return std::nullopt;
    img.channels = magic == "P5" ? 1 : 3;
    img.px.resize((size_t)img.w * img.h * img.channels);
    in.read((char*)img.px.data(), (std::streamsize)img.px.size());
    // A short read fails the stream, so a truncated file yields nullopt.
    if (!in) return std::nullopt;
    return img;
}

// Turns an image clockwise by a quarter.
Image TurnClockwise(const Image& src) {
    // Width and height swap; the channel count and pixel buffer size stay the same.
    Image out{src.h, src.w, src.channels, std::vector<uint8_t>(src.px.size())};
    for (int y = 0; y < src.h; y++) {
        for (int x = 0; x < src.w; x++) {
            // Source row y becomes destination column h - 1 - y, so the top row lands on the right
            // edge; in a 3-high image, pixel (0, 0) moves to (2, 0).
            int nx = src.h - 1 - y, ny = x;
            memcpy(&out.px[((size_t)ny * out.w + nx) * out.channels],
                   &src.px[((size_t)y * src.w + x) * src.channels], src.channels);
        }
    }
    return out;
}

// Pixels that differ between our bitmap and the reference.
int CountDifferences(const RenderedBitmap& bmp, const Image& ref, int tolerance = 0) {
    // Returns -1 when the sizes differ, which never equals the expected 0.
    if (bmp.Width() != ref.w || bmp.Height() != ref.h) return -1;
    int diffs = 0;
    for (int y = 0; y < ref.h; y++) {
        for (int x = 0; x < ref.w; x++) {
            uint32_t a = bmp.PixelRgb(x, y), b = ref.Rgb(x, y);
            // A pixel counts once if any of its three channels differs by more than tolerance.
            for (int shift = 0; shift < 24; shift += 8) {
                if (std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > tolerance) {
                    diffs++;
                    break;
                }
            }
        }
    }
    return diffs;
}

bool HaveDjVuTools() {
    return HaveTool("cjb2") && HaveTool("c44") && HaveTool("djvm") && HaveTool("djvused") &&
           HaveTool("djvmcvt") && HaveTool("ddjvu");
}

// GTEST_SKIP returns from the enclosing function, so the macro has to sit directly in a TEST body
// to skip the test.
#define REQUIRE_DJVU_TOOLS()                                                          \
    if (!HaveDjVuTools()) GTEST_SKIP() << "DjVuLibre tools missing (scripts/install-deps.sh)"

std::unique_ptr<DocEngine> Open(const std::string& path) {
    return DjVuEngine::CreateFromFile(path);
}

// Black ink in one rectangle of a white bitonal page, as a PBM.
std::string Pbm(int w, int h, IRect ink) {
    // P4 header with width and height, then binary rows, each padded to whole bytes.
    std::string s = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // For example, 600 pixels need 75 bytes per row, and 601 would need 76.
    int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; y++) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < w; x++) {
            if (x >= ink.x && x < ink.Right() && y >= ink.y && y < ink.Bottom()) {
                // The most significant bit is the leftmost pixel, and a set bit is black ink.
                row[x / 8] |= (char)(0x80 >> (x % 8));
            }
        }
        s += row;
    }
    return s;
}

// A red rectangle on white, as a PPM.
std::string Ppm(int w, int h, IRect red) {
    // Binary P6 header with 8-bit samples, followed by three bytes per pixel.
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool in = x >= red.x && x < red.Right() && y >= red.y && y < red.Bottom();
            // The length 3 is explicit because the red literal contains NUL bytes that would
            // otherwise end the string.
            s += in ? std::string("\xFF\x00\x00", 3) : std::string("\xFF\xFF\xFF", 3);
        }
    }
    return s;
}

// A two-page bundled document made with the DjVuLibre tools:
// page 1 "text.djvu": bitonal 600 x 400 at 300 dpi, ink at (100, 50, 100, 100),
//   hidden text "Hello world", links, title "One";
// page 2 "photo.djvu": colour 300 x 200 at 150 dpi (600 x 400 page units),
//   red at (30, 20, 60, 40) pixels;
// an outline.
struct DjVuFixture {
    // bundle stays empty until every step of Make has succeeded.
    std::string dir, bundle;

    bool Make() {
        dir = MakeTempDir();
        // Page file names double as the component ids that the map areas and outline use
        // ("#photo.djvu", "#text.djvu").
        std::string p1 = dir + "/text.djvu", p2 = dir + "/photo.djvu";
        // A tool run counts as success only when it exits with status 0.
        auto run = [](std::vector<std::string> argv) { return RunTool(argv) == 0; };
        // The steps run in order and stop at the first failure through &&. Hidden text and map
        // areas go into page 1 before djvm bundles it; the outline and page title are set on the
        // bundle afterwards. The final comma expression records the path and yields true.
        return WriteFile(dir + "/p1.pbm", Pbm(600, 400, {100, 50, 100, 100})) &&
               WriteFile(dir + "/p2.ppm", Ppm(300, 200, {30, 20, 60, 40})) &&
               run({"cjb2", "-dpi", "300", dir + "/p1.pbm", p1}) &&
               run({"c44", "-dpi", "150", dir + "/p2.ppm", p2}) &&
               // Two words on one line, bottom-up pixel coordinates.
               WriteFile(dir + "/text.txt",
                         "(page 0 0 600 400 (line 100 250 400 350"
                         " (word 100 250 200 350 \"Hello\") (word 250 250 400 350 \"world\")))") &&
               WriteFile(dir + "/ant.txt",
                         "(maparea \"#+1\" \"Next page\" (rect 0 0 50 40))\n"
                         "(maparea \"#photo.djvu\" \"\" (rect 100 0 50 40))\n"
                         "(maparea \"http://example.com/\" \"\" (oval 200 0 50 40))\n"
                         "(maparea \"file:///etc/passwd\" \"\" (rect 300 0 50 40))\n"
                         "(maparea \"#99\" \"\" (rect 400 0 50 40))\n") &&
               run({"djvused", p1, "-e", "select 1; set-txt " + dir + "/text.txt; set-ant " + dir + "/ant.txt", "-s"}) &&
               run({"djvm", "-c", dir + "/doc.djvu", p1, p2}) &&
               WriteFile(dir + "/outline.txt",
                         "(bookmarks (\"Text\" \"#1\" (\"Photo\" \"#photo.djvu\")) (\"text.djvu\" \"#text.djvu\"))") &&
               run({"djvused", dir + "/doc.djvu", "-e",
                    "set-outline " + dir + "/outline.txt; select 1; set-page-title One", "-s"}) &&
               (bundle = dir + "/doc.djvu", true);
    }
};

}  // namespace

TEST(DjVuEngine, OpensCorpusDocuments) {
    struct Case {
        const char* file;
        int pages;
        DRect firstBox;
        bool toc;
    } cases[] = {
        {"djvu/djvu3spec.djvu", 71, {0, 0, 2550, 3300}, true},
        {"djvu/boy_jb2_rotate90.djvu", 1, {0, 0, 256, 192}, false},  // stored 192 x 256, turned
        {"djvu/links.djvu", 1, {0, 0, 192, 256}, true},
        {"djvu/czech.djvu", 85, {0, 0, 1000, 1000}, false},
    };
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        auto engine = Open(path);
        ASSERT_TRUE(engine) << c.file;
        EXPECT_EQ(engine->PageCount(), c.pages) << c.file;
        EXPECT_EQ(engine->PageMediabox(1), c.firstBox) << c.file;
        EXPECT_EQ(engine->HasTocTree(), c.toc) << c.file;
        // The same DPI is expected for every corpus document.
        EXPECT_EQ(engine->GetFileDPI(), 300.0f);
        EXPECT_STREQ(engine->GetDefaultFileExt(), ".djvu");
        // None of these documents yields a title property.
        EXPECT_EQ(engine->GetProperty(DocumentProperty::Title), "");
        EXPECT_FALSE(engine->HasClipOptimizations(1));
        EXPECT_TRUE(engine->SupportsAnnotation(false));
        EXPECT_FALSE(engine->SupportsAnnotation(true));
    }
}

// The reference decoder renders the same library's pixels at 300 dpi: ours
// must match it exactly, in both layouts and when the page is turned.
TEST(DjVuEngine, RendersLikeTheReferenceDecoder) {
    REQUIRE_DJVU_TOOLS();
    struct Case {
        const char* file;
        int page;
        bool bitonal;
        int rotation;
    } cases[] = {
        {"djvu/boy_jb2_rotate90.djvu", 1, true, 0},
        {"djvu/boy_jb2_rotate90.djvu", 1, true, 90},
        {"djvu/ccitt_2.djvu", 1, true, 0},
        {"djvu/lizard2007.djvu", 1, false, 0},
        {"djvu/lizard2007.djvu", 1, false, 270},
    };
    std::string dir = MakeTempDir();
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        std::string ref = dir + "/ref.pnm";
        // Zoom 1.0 is compared with ddjvu's 300-dpi output, which matches the engine's file DPI.
        // Bitonal pages are written as grey PGM in black mode, others as colour PPM.
        ASSERT_EQ(RunTool({"ddjvu", c.bitonal ? "-format=pgm" : "-format=ppm",
                           c.bitonal ? "-mode=black" : "-mode=color", "-scale=300",
                           "-page=" + std::to_string(c.page), path, ref}),
                  0);
        std::optional<Image> img = ReadPnm(ref);
        ASSERT_TRUE(img) << c.file;
        // The reference is turned once per 90 degrees, so 270 turns it three times.
        for (int r = 0; r < c.rotation; r += 90) img = TurnClockwise(*img);

        auto engine = Open(path);
        ASSERT_TRUE(engine);
        auto bmp = engine->RenderBitmap(c.page, 1.0f, c.rotation);
        ASSERT_TRUE(bmp) << c.file;
        // Bitonal pages come back as an 8-bit palette bitmap, colour pages as 24-bit BGR.
        EXPECT_EQ(bmp->GetLayout(), c.bitonal ? RenderedBitmap::Layout::Palette8
                                              : RenderedBitmap::Layout::Bgr24)
            << c.file;
        EXPECT_EQ(CountDifferences(*bmp, *img), 0) << c.file << " rotated " << c.rotation;
    }
}

TEST(DjVuEngine, PartOfAPageIsACropOfTheWhole) {
    std::string path = CorpusPath("djvu/lizard2007.djvu");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    auto engine = Open(path);
    ASSERT_TRUE(engine);
    for (int rotation : {0, 90, 180}) {
        auto whole = engine->RenderBitmap(1, 0.25f, rotation);
        ASSERT_TRUE(whole);
        DRect box = engine->PageMediabox(1);
        // A part starting a quarter in from the left and halfway down, half the page wide and a
        // quarter tall.
        DRect part(box.dx * 0.25, box.dy * 0.5, box.dx * 0.5, box.dy * 0.25);
        auto piece = engine->RenderBitmap(1, 0.25f, rotation, &part);
        ASSERT_TRUE(piece);
        // Where the part lands inside the whole rendering at this zoom and rotation; the piece
        // must have that rounded size.
        IRect at = engine->TransformRect(part, 1, 0.25, rotation).Round();
        ISize expected{at.dx, at.dy};
        ASSERT_EQ(piece->Size(), expected);
        int diffs = 0;
        for (int y = 0; y < piece->Height(); y++) {
            for (int x = 0; x < piece->Width(); x++) {
                // Compares each piece pixel with the whole bitmap's pixel at the part's offset.
                diffs += piece->PixelRgb(x, y) != whole->PixelRgb(at.x + x, at.y + y);
            }
        }
        // The library scales a part of a page with the same filter as the
        // whole, give or take a rounding step at the part's edges.
        EXPECT_LT(diffs, piece->Width() * piece->Height() / 50) << "rotation " << rotation;
    }
}

TEST(DjVuEngine, HiddenTextFindsAWord) {
    std::string path = CorpusPath("djvu/djvu3spec.djvu");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    auto engine = Open(path);
    ASSERT_TRUE(engine);
    std::vector<IRect> coords;
    // coords receives one rectangle per code unit of the returned text, separators included, which
    // the next line checks.
    std::u16string text = engine->ExtractPageText(3, u"\n", &coords);
    ASSERT_EQ(coords.size(), text.size());
    size_t at = text.find(u"Indirect multi-page documents");
    ASSERT_NE(at, std::u16string::npos) << str::ToUtf8(text.substr(0, 200));
    // "Indirect" is (529, 2948)-(720, 2988) bottom-up on a 3300-high page.
    EXPECT_EQ(coords[at], IRect(529, 3300 - 2988, 720 - 529, 2988 - 2948));
    // The text ends with the separator after its last line.
    EXPECT_EQ(text.back(), u'\n');
}

TEST(DjVuEngine, FixtureTextLinksOutlineAndLabels) {
    REQUIRE_DJVU_TOOLS();
    DjVuFixture fx;
    ASSERT_TRUE(fx.Make());
    auto engine = Open(fx.bundle);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 2);
    EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 600, 400));
    EXPECT_EQ(engine->PageMediabox(2), DRect(0, 0, 600, 400));  // 300 x 200 at 150 dpi

    std::vector<IRect> coords;
    // The separator given here, "\r\n", follows the last line.
    EXPECT_EQ(engine->ExtractPageText(1, u"\r\n", &coords), u"Hello world\r\n");
    // The word box (100, 250)-(200, 350) bottom-up on the 400-high page is y 50 to 150 top-down;
    // the first character gets the whole word's box, which is also where the ink was drawn.
    EXPECT_EQ(coords[0], IRect(100, 50, 100, 100));
    // A page without hidden text gives an empty string with no separator; coords may be nullptr.
    EXPECT_EQ(engine->ExtractPageText(2, u"\n", nullptr), u"");

    // Map areas lie at y 0 to 40 bottom-up, which is 360 to 400 top-down, so y = 380 hits each
    // area and y = 300 misses them all.
    struct LinkCase {
        DPoint at;
        PageDestType type;
        int page;
        const char* value;  // the comment, else only a web or mail address
    } links[] = {
        {{25, 380}, PageDestType::NextPage, 0, "Next page"},
        {{125, 380}, PageDestType::ScrollTo, 2, ""},  // "#photo.djvu"
        {{225, 380}, PageDestType::LaunchURL, 0, "http://example.com/"},
        {{325, 380}, PageDestType::None, 0, ""},  // "file:///etc/passwd"
        {{425, 380}, PageDestType::None, 0, ""},  // "#99", past the last page
    };
    // Every map area becomes an element, including the two whose targets resolve to no
    // destination.
    EXPECT_EQ(engine->GetElements(1).size(), std::size(links));
    for (const LinkCase& c : links) {
        auto el = engine->GetElementAtPos(1, c.at);
        ASSERT_TRUE(el) << c.at.x;
        EXPECT_EQ(el->GetType(), PageElementType::Link);
        EXPECT_EQ(el->GetValue(), c.value) << c.at.x;
        ASSERT_TRUE(el->AsLink());
        EXPECT_EQ(el->AsLink()->GetDestType(), c.type) << c.at.x;
        EXPECT_EQ(el->AsLink()->GetDestPageNo(), c.page) << c.at.x;
        // None of these links carries a target rectangle.
        EXPECT_EQ(el->AsLink()->GetDestRect().x, kDestUnset);
    }
    EXPECT_FALSE(engine->GetElementAtPos(1, {25, 300}));
    // Page 2 has no map areas, so it has no elements.
    EXPECT_TRUE(engine->GetElements(2).empty());

    ASSERT_TRUE(engine->HasTocTree());
    std::unique_ptr<TocItem> toc = engine->GetTocTree();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->title, u"Text");
    // The outline entry "#1" points to page 1, and its child "#photo.djvu" resolves to page 2
    // through the file id.
    EXPECT_EQ(toc->pageNo, 1);
    ASSERT_TRUE(toc->child);
    EXPECT_EQ(toc->child->pageNo, 2);
    EXPECT_FALSE(toc->next);  // the entry named like its page file is left out

    // Named destinations are component file ids, matched in any case.
    auto dest = engine->GetNamedDest("PHOTO.djvu");
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->GetDestPageNo(), 2);
    EXPECT_FALSE(engine->GetNamedDest("nothing"));

    EXPECT_TRUE(engine->HasPageLabels());
    // Page 1 takes its title "One"; page 2 has none and falls back to its number. Lookup by label
    // ignores case.
    EXPECT_EQ(engine->GetPageLabel(1), "One");
    EXPECT_EQ(engine->GetPageLabel(2), "2");
    EXPECT_EQ(engine->GetPageByLabel("one"), 1);
    EXPECT_EQ(engine->GetPageByLabel("2"), 2);
}

TEST(DjVuEngine, ContentBoxFindsTheInk) {
    REQUIRE_DJVU_TOOLS();
    DjVuFixture fx;
    ASSERT_TRUE(fx.Make());
    auto engine = Open(fx.bundle);
    ASSERT_TRUE(engine);
    // Measured on a page scaled to 250 pixels: within a few page units.
    DRect ink = engine->PageContentBox(1, RenderTarget::View);
    EXPECT_NEAR(ink.x, 100, 4);
    EXPECT_NEAR(ink.y, 50, 4);
    EXPECT_NEAR(ink.dx, 100, 6);
    EXPECT_NEAR(ink.dy, 100, 6);
    // A photo page's compression leaves few pixels pure white: its content
    // box stays within the page.
    DRect photo = engine->PageContentBox(2, RenderTarget::View);
    // An intersection equal to the box itself means the box lies within the mediabox.
    EXPECT_EQ(photo.Intersect(engine->PageMediabox(2)), photo);
}

TEST(DjVuEngine, UserAnnotationsAreDrawnInColour) {
    REQUIRE_DJVU_TOOLS();
    DjVuFixture fx;
    ASSERT_TRUE(fx.Make());
    auto engine = Open(fx.bundle);
    ASSERT_TRUE(engine);
    // Each entry has a type, a page, a rectangle, then red, green, blue and alpha, as the expected
    // pixels show; the page-2 highlight must not appear on page 1.
    std::vector<UserAnnotation> annots = {
        {UserAnnotationType::Highlight, 1, {300, 200, 100, 50}, 255, 255, 0, 255},
        {UserAnnotationType::Underline, 1, {300, 300, 100, 20.5}, 0, 0, 255, 255},
        {UserAnnotationType::Highlight, 2, {0, 0, 10, 10}, 0, 255, 0, 255},
    };
    engine->UpdateUserAnnotations(&annots);
    auto bmp = engine->RenderBitmap(1, 1.0f, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->GetLayout(), RenderedBitmap::Layout::Bgr24);  // colour on a bitonal page
    // A point inside the highlight (x 300 to 400, y 200 to 250) is yellow instead of white.
    EXPECT_EQ(bmp->PixelRgb(350, 225), 0xFFFF00u);
    // The underline's rectangle spans y 300 to 320.5: y 320 lies in the drawn line, y 310 above
    // it.
    EXPECT_EQ(bmp->PixelRgb(350, 320), 0x0000FFu);  // the underline runs along the bottom
    EXPECT_EQ(bmp->PixelRgb(350, 310), 0xFFFFFFu);
    EXPECT_EQ(bmp->PixelRgb(150, 100), 0x000000u);  // the page's own ink

    // Turned a quarter clockwise, the underline becomes a vertical line on the left.
    auto turned = engine->RenderBitmap(1, 1.0f, 90);
    ASSERT_TRUE(turned);
    // A zero-height rectangle at y 320.5, the underline's bottom edge, is mapped through the same
    // 90-degree transform, and the point halfway along its height is sampled.
    DRect line = engine->TransformRect({300, 320.5, 100, 0}, 1, 1.0, 90);
    EXPECT_EQ(turned->PixelRgb((int)line.x, (int)(line.y + line.dy / 2)), 0x0000FFu);

    // nullptr clears the annotations, and the bitonal page goes back to the palette layout.
    engine->UpdateUserAnnotations(nullptr);
    auto plain = engine->RenderBitmap(1, 1.0f, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetLayout(), RenderedBitmap::Layout::Palette8);

    // A clone keeps the annotations.
    engine->UpdateUserAnnotations(&annots);
    // Annotations set before Clone carry over to the clone.
    auto clone = engine->Clone();
    ASSERT_TRUE(clone);
    auto cloned = clone->RenderBitmap(1, 1.0f, 0);
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->PixelRgb(350, 225), 0xFFFF00u);
}

TEST(DjVuEngine, SavesACopyOfTheFile) {
    std::string path = CorpusPath("djvu/links.djvu");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    auto engine = Open(path);
    ASSERT_TRUE(engine);
    std::string copy = MakeTempDir() + "/copy.djvu";
    // The copy must match the source file byte for byte, and GetFileData must return the same
    // bytes.
    ASSERT_TRUE(engine->SaveFileAs(copy, true));
    EXPECT_EQ(file::ReadAll(copy), file::ReadAll(path));
    EXPECT_EQ(engine->GetFileData(), *file::ReadAll(path));
    EXPECT_FALSE(engine->SaveFileAsPdf(copy + ".pdf", false));
}

TEST(DjVuEngine, IndirectDocumentWithMissingParts) {
    REQUIRE_DJVU_TOOLS();
    DjVuFixture fx;
    ASSERT_TRUE(fx.Make());
    std::string dir = fx.dir + "/indirect";
    fs::create_directory(dir);
    // djvmcvt -i splits the bundle into index.djvu plus one file per component in dir.
    ASSERT_EQ(RunTool({"djvmcvt", "-i", fx.bundle, dir, "index.djvu"}), 0);
    auto whole = Open(dir + "/index.djvu");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->PageMediabox(2), DRect(0, 0, 600, 400));  // measured by the library
    ASSERT_TRUE(whole->RenderBitmap(2, 0.5f, 0));

    // With the photo page's file gone, the document still opens with both pages.
    fs::remove(dir + "/photo.djvu");
    auto partial = Open(dir + "/index.djvu");
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->PageCount(), 2);
    EXPECT_TRUE(partial->RenderBitmap(1, 0.5f, 0));
    EXPECT_EQ(partial->ExtractPageText(1, u"\n", nullptr), u"Hello world\n");
    // The missing page has no size and renders as an error.
    EXPECT_TRUE(partial->PageMediabox(2).IsEmpty());
    EXPECT_FALSE(partial->RenderBitmap(2, 0.5f, 0));
    EXPECT_EQ(partial->ExtractPageText(2, u"\n", nullptr), u"");
    EXPECT_TRUE(partial->GetElements(2).empty());

    fs::remove(dir + "/text.djvu");
    EXPECT_FALSE(Open(dir + "/index.djvu"));  // nothing left to show
}

TEST(DjVuEngine, CorpusIndirectDocuments) {
    std::string czech = CorpusPath("djvu/czech_indirect/index.djvu");
    std::string tika = CorpusPath("djvu/tika-testDJVU.djvu");
    if (czech.empty() || tika.empty()) GTEST_SKIP() << "corpus not present";
    // Three of its parts exist: those pages measure, the rest do not.
    auto engine = Open(czech);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageCount(), 85);
    EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 1000, 1000));
    // Page 2's file is absent, so it has an empty box and no bitmap.
    EXPECT_TRUE(engine->PageMediabox(2).IsEmpty());
    EXPECT_FALSE(engine->RenderBitmap(2, 0.1f, 0));
    // None of its eight page files exists.
    EXPECT_FALSE(Open(tika));
}

TEST(DjVuEngine, DamagedFilesFailCleanly) {
    std::string spec = CorpusPath("djvu/djvu3spec.djvu");
    std::string boy = CorpusPath("djvu/boy_jb2_rotate90.djvu");
    if (spec.empty() || boy.empty()) GTEST_SKIP() << "corpus not present";
    std::string dir = MakeTempDir();
    std::vector<uint8_t> specData = *file::ReadAll(spec), boyData = *file::ReadAll(boy);
    struct Case {
        // keep is how many leading bytes of the source are written, from a few bytes into the
        // header up to one byte short of the whole file.
        const std::vector<uint8_t>* data;
        size_t keep;
    } cases[] = {
        {&boyData, 3}, {&boyData, 16}, {&boyData, 30}, {&boyData, 100}, {&boyData, boyData.size() - 1},
        {&specData, 40}, {&specData, 200}, {&specData, 9000}, {&specData, specData.size() / 2},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/cut" + std::to_string(c.keep) + ".djvu";
        ASSERT_TRUE(file::WriteAll(path, c.data->data(), c.keep));
        auto engine = Open(path);
        if (!engine) continue;  // refused at load: fine
        // Whatever loaded must answer without crashing or hanging.
        for (int p = 1; p <= engine->PageCount(); p += 7) {
            engine->RenderBitmap(p, 0.1f, 0);
            engine->ExtractPageText(p, u"\n", nullptr);
            engine->GetElements(p);
        }
        engine->GetTocTree();
    }
    // A path with no file behind it yields no engine.
    EXPECT_FALSE(Open(dir + "/none.djvu"));
}

TEST(DjVuEngine, PageOfNoSizeIsAnErrorPage) {
    std::string boy = CorpusPath("djvu/boy_jb2_rotate90.djvu");
    if (boy.empty()) GTEST_SKIP() << "corpus not present";
    std::vector<uint8_t> data = *file::ReadAll(boy);
    // INFO's width and height are the first four bytes of its payload.
    size_t info = 0;
    while (info + 4 < data.size() && memcmp(&data[info], "INFO", 4) != 0) info++;
    // A 4-byte chunk id and a 4-byte size come before the payload, so zeroing bytes info + 8 to
    // info + 11 sets width and height to 0. This check keeps those bytes inside the data.
    ASSERT_LT(info + 12, data.size());
    memset(&data[info + 8], 0, 4);
    std::string path = MakeTempDir() + "/empty.djvu";
    ASSERT_TRUE(file::WriteAll(path, data.data(), data.size()));
    auto engine = Open(path);
    if (!engine) return;  // refusing the file is a clean error too
    EXPECT_TRUE(engine->PageMediabox(1).IsEmpty());
    EXPECT_FALSE(engine->RenderBitmap(1, 1.0f, 0));
    // With no size, the content box is empty as well.
    EXPECT_TRUE(engine->PageContentBox(1, RenderTarget::View).IsEmpty());
}

TEST(DjVuEngine, DocumentsRenderFromSeveralThreads) {
    std::string a = CorpusPath("djvu/lizard2007.djvu"), b = CorpusPath("djvu/deutsch.djvu");
    if (a.empty() || b.empty()) GTEST_SKIP() << "corpus not present";
    auto ea = Open(a), eb = Open(b);
    ASSERT_TRUE(ea && eb);
    std::atomic<int> rendered{0};
    // Each thread makes four renders at rotations 0, 90, 180 and 270, cycling through the
    // document's pages.
    auto work = [&](DocEngine* e) {
        for (int i = 0; i < 4; i++) {
            int page = 1 + i % e->PageCount();
            if (e->RenderBitmap(page, 0.2f, 90 * i)) rendered++;
            e->ExtractPageText(page, u"\n", nullptr);
        }
    };
    // Two of the threads share ea, so one engine is used from two threads while another renders
    // elsewhere.
    std::thread t1(work, ea.get()), t2(work, eb.get()), t3(work, ea.get());
    t1.join();
    t2.join();
    t3.join();
    // Three threads times four renders: all twelve must succeed.
    EXPECT_EQ(rendered.load(), 12);
}
