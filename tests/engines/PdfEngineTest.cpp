#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "engines/EngineFactory.h"
#include "engines/PdfEngine.h"
#include "utils/FileUtil.h"

using testsupport::MakeTempDir;
using testsupport::WriteFile;

namespace {

// Writes `data` under `name` and returns the full path; an existing file of that name is
// overwritten, so loops that reuse one name (such as "cut.pdf") replace it on each pass.
std::string WritePdf(const std::string& name, const std::string& data) {
    // Created once, on the first call, and shared by every test in the process.
    static std::string dir = MakeTempDir();
    std::string path = dir + "/" + name;
    WriteFile(path, data);
    return path;
}

// Only a shorter spelling: a null `ui` means the engine has no way to ask for a password, so
// encrypted files fail to open.
std::unique_ptr<DocEngine> Open(const std::string& path, PasswordUI* ui = nullptr) {
    return PdfEngine::CreateFromFile(path, ui);
}

// Compares all four fields within 1e-3, so a box of 200.0004 still passes as 200; `what` names the
// failing case in the message.
void ExpectRect(const DRect& r, double x, double y, double dx, double dy, const std::string& what) {
    EXPECT_NEAR(r.x, x, 1e-3) << what;
    EXPECT_NEAR(r.y, y, 1e-3) << what;
    EXPECT_NEAR(r.dx, dx, 1e-3) << what;
    EXPECT_NEAR(r.dy, dy, 1e-3) << what;
}

// A damaged document's page either has a box of sane size that renders at
// that size, or an empty box and no bitmap.
void ExpectSaneOrEmptyPage(DocEngine& engine, int page, const std::string& what) {
    // The box is read before rendering, so the check covers the answer the engine gives without
    // having drawn the page.
    DRect box = engine.PageMediabox(page);
    auto bmp = engine.RenderBitmap(page, 1, 0);
    // An empty box must come with no bitmap: a render of a page the engine could not size must
    // fail rather than return a blank image.
    if (box.IsEmpty()) {
        EXPECT_FALSE(bmp) << what << " page " << page;
        return;
    }
    EXPECT_EQ(box.x, 0) << what;
    EXPECT_EQ(box.y, 0) << what;
    EXPECT_GT(box.dx, 0) << what;
    // 14400 on each side is the largest size this check accepts; a repaired file that reports a
    // larger box fails here.
    EXPECT_LE(box.dx, 14400) << what << " page " << page;
    EXPECT_LE(box.dy, 14400) << what << " page " << page;
    if (bmp) {
        // The bitmap at zoom 1 is the box rounded up on each side, e.g. a box 200.4 wide gives a
        // bitmap 201 pixels wide.
        EXPECT_EQ(bmp->Size(), ISize((int)std::ceil(box.dx), (int)std::ceil(box.dy))) << what << " page " << page;
    }
}

// Answers with a list of passwords, then cancels; counts the calls.
class ScriptedPasswords : public PasswordUI {
  public:
    // `answers` are given out in order, one per call; `saveKey` is what each accepted answer
    // reports back as the user's wish to remember the key.
    explicit ScriptedPasswords(std::vector<std::string> answers, bool saveKey = false)
        : answers_(std::move(answers)), saveKey_(saveKey) {}
    // Called once per prompt. The digest is copied on every call, so after the engine is done
    // `digest_` holds the one it passed last.
    std::optional<std::string> GetPassword(const std::string&, const uint8_t digest[16], uint8_t*,
                                           bool* saveKey) override {
        memcpy(digest_, digest, 16);
        *saveKey = saveKey_;
        // Once the list is used up the call still counts and cancels; so two wrong answers give
        // three calls, e.g. {"nope", "wrong"} ends with `calls` == 3.
        if (calls >= (int)answers_.size()) {
            calls++;
            *saveKey = false;
            return std::nullopt;
        }
        return answers_[calls++];
    }
    int calls = 0;
    uint8_t digest_[16] = {};

  private:
    std::vector<std::string> answers_;
    bool saveKey_;
};

// Gives back a key remembered as 96 hex digits, as the settings store it.
class RememberedKey : public PasswordUI {
  public:
    // `hex` must hold at least 96 hex digits; `std::stoi` throws on anything that is not hex and
    // `substr` throws past the end.
    explicit RememberedKey(std::string hex) : hex_(std::move(hex)) {}
    std::optional<std::string> GetPassword(const std::string&, const uint8_t digest[16],
                                           uint8_t key[32], bool* saveKey) override {
        calls++;
        // The 48 bytes are laid out as 16 bytes of digest followed by the 32-byte key.
        uint8_t bytes[48];
        for (int i = 0; i < 48; i++) bytes[i] = (uint8_t)std::stoi(hex_.substr(i * 2, 2), nullptr, 16);
        // Records whether the remembered digest is the one the engine asked about, so the test can
        // check the key belongs to this file.
        digestMatched = memcmp(bytes, digest, 16) == 0;
        // Hands the key back through `key` and returns no password: the engine has to open the
        // file from the key alone.
        memcpy(key, bytes + 16, 32);
        *saveKey = true;
        return std::nullopt;
    }
    int calls = 0;
    bool digestMatched = false;

  private:
    std::string hex_;
};

}  // namespace

// One page per case, all in one file, so each box is worked out from that page's own entries; a
// bad box falls back to 612 by 792 and a disjoint crop box gives an empty box.
TEST(PdfEngine, PageBoxes) {
    struct Case {
        const char* what;
        std::string mediaBox, extra;
        DRect expected;
    } cases[] = {
        {"plain", "[0 0 200 100]", "", {0, 0, 200, 100}},
        {"offset media box", "[100 50 300 150]", "", {0, 0, 200, 100}},
        {"crop box", "[0 0 200 100]", "/CropBox [10 10 110 60]", {0, 0, 100, 50}},
        {"crop box larger than media", "[0 0 200 100]", "/CropBox [-50 -50 500 500]", {0, 0, 200, 100}},
        {"rotate 90", "[0 0 200 100]", "/Rotate 90", {0, 0, 100, 200}},
        {"rotate -90", "[0 0 200 100]", "/Rotate -90", {0, 0, 100, 200}},
        {"rotate 180", "[0 0 200 100]", "/Rotate 180", {0, 0, 200, 100}},
        {"rotate 45 ignored", "[0 0 200 100]", "/Rotate 45", {0, 0, 200, 100}},
        {"rotate 90.0 real", "[0 0 200 100]", "/Rotate 90.0", {0, 0, 100, 200}},
        {"crop and rotate", "[0 0 200 100]", "/CropBox [0 0 50 100] /Rotate 270", {0, 0, 100, 50}},
        {"user unit real", "[0 0 200 100]", "/UserUnit 2.0", {0, 0, 400, 200}},
        {"user unit integer ignored", "[0 0 200 100]", "/UserUnit 2", {0, 0, 200, 100}},
        {"zero media box", "[0 0 0 0]", "", {0, 0, 612, 792}},
        {"no media box", "", "", {0, 0, 612, 792}},
        {"media box not an array", "(A4)", "", {0, 0, 612, 792}},
        {"media box of three numbers", "[0 0 200]", "", {0, 0, 612, 792}},
        {"crop disjoint", "[0 0 200 100]", "/CropBox [300 300 400 400]", {0, 0, 0, 0}},
    };
    // Case i becomes page i + 1; every page draws a one-unit square, so each has content to
    // render.
    std::vector<TestPage> pages;
    for (const Case& c : cases) {
        // For example "crop and rotate": the crop box is 50 by 100, and /Rotate 270 swaps the
        // sides to 100 by 50.
        pages.push_back({c.mediaBox, c.extra, "0 0 1 1 re f"});
    }
    auto engine = Open(WritePdf("boxes.pdf", MakePdf(pages)));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), (int)std::size(cases));
    // The expected boxes are always at the origin: an offset media box such as [100 50 300 150]
    // keeps only its size, 200 by 100.
    for (size_t i = 0; i < std::size(cases); i++) {
        const DRect& e = cases[i].expected;
        ExpectRect(engine->PageMediabox((int)i + 1), e.x, e.y, e.dx, e.dy, cases[i].what);
        // A second call answers from the cache (or recomputes the empty box).
        ExpectRect(engine->PageMediabox((int)i + 1), e.x, e.y, e.dx, e.dy, cases[i].what);
    }
    // Page numbers start at 1; 0 and numbers past the count give an empty box rather than failing.
    EXPECT_EQ(engine->PageMediabox(0), DRect());
    EXPECT_EQ(engine->PageMediabox(99), DRect());
}

// The tree's /Count values are trusted for numbering, so a node that holds fewer leaves than it
// promises leaves holes rather than shifting later pages.
TEST(PdfEngine, InheritedMediaBoxAndShortPageTree) {
    // The first inner node promises 5 pages but holds 3: pages 4 and 5 stay
    // empty so that the last leaf is still page 6.
    PdfWriter w;
    int root = w.Reserve();
    int inner = w.Reserve();
    // One content stream is shared by every leaf; only the boxes differ between pages.
    int content = w.AddStream("", "0 0 1 1 re f");
    std::string kids;
    for (int i = 0; i < 3; i++) {
        kids += std::to_string(w.Add("<< /Type /Page /Parent " + std::to_string(inner) +
                                     " 0 R /Contents " + std::to_string(content) + " 0 R >>")) + " 0 R ";
    }
    // The 300 by 400 box is on the inner node only, so pages 1 to 3 get it by inheritance.
    w.Set(inner, "<< /Type /Pages /Parent " + std::to_string(root) + " 0 R /Kids [" + kids +
                     "] /Count 5 /MediaBox [0 0 300 400] >>");
    int last = w.Add("<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 50 60] /Contents " +
                     std::to_string(content) + " 0 R >>");
    // Root /Count 6 = 5 promised by the inner node + 1 leaf; this is where page 6 comes from.
    w.Set(root, "<< /Type /Pages /Kids [" + std::to_string(inner) + " 0 R " + std::to_string(last) +
                    " 0 R] /Count 6 >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
    auto engine = Open(WritePdf("short-tree.pdf", w.Finish(catalog)));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 6);
    ExpectRect(engine->PageMediabox(1), 0, 0, 300, 400, "inherited");
    ExpectRect(engine->PageMediabox(3), 0, 0, 300, 400, "inherited");
    // The two pages the inner node promised but lacks have empty boxes and, below, no bitmap.
    EXPECT_EQ(engine->PageMediabox(4), DRect());
    EXPECT_EQ(engine->PageMediabox(5), DRect());
    EXPECT_FALSE(engine->RenderBitmap(4, 1, 0));
    ExpectRect(engine->PageMediabox(6), 0, 0, 50, 60, "last leaf");
    // Rendering must load the leaf the tree walk placed at 6, whose box is 50 by 60.
    auto lastPage = engine->RenderBitmap(6, 1, 0);
    ASSERT_TRUE(lastPage);
    EXPECT_EQ(lastPage->Size(), ISize(50, 60));
}

// Boxes are worked out while the tree is walked; what a page inherits
// still comes from its own /Parent chain, as when it is looked up alone.
TEST(PdfEngine, InheritedEntriesFollowEachPagesParent) {
    PdfWriter w;
    int root = w.Reserve();
    int inner = w.Reserve();
    int content = w.AddStream("", "0 0 1 1 re f");
    // Shared content reference appended to each page dictionary below.
    std::string c = " /Contents " + std::to_string(content) + " 0 R";
    std::string r = std::to_string(root) + " 0 R", in = std::to_string(inner) + " 0 R";
    int inherits = w.Add("<< /Type /Page /Parent " + in + c + " >>");
    int straysParent = w.Add("<< /Type /Page /Parent " + r + c + " >>");  // listed under inner
    // Own box 10 by 20 times /UserUnit 2.0 gives 20 by 40; the inner node's /Rotate 90 then swaps
    // it to 40 by 20.
    int ownBox = w.Add("<< /Type /Page /Parent " + in + " /MediaBox [0 0 10 20] /UserUnit 2.0" + c + " >>");
    w.Set(inner, "<< /Type /Pages /Parent " + r + " /Kids [" + std::to_string(inherits) + " 0 R " +
                     std::to_string(straysParent) + " 0 R " + std::to_string(ownBox) +
                     " 0 R] /Count 3 /MediaBox [0 0 300 400] /Rotate 90 >>");
    w.Set(root, "<< /Type /Pages /Kids [" + in + "] /Count 3 /MediaBox [0 0 50 60] >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + r + " >>");
    auto engine = Open(WritePdf("inherited-parents.pdf", w.Finish(catalog)));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 3);
    // 300 by 400 from the inner node, turned by its /Rotate 90, gives 400 by 300.
    ExpectRect(engine->PageMediabox(1), 0, 0, 400, 300, "box and rotation of the inner node");
    ExpectRect(engine->PageMediabox(2), 0, 0, 50, 60, "box of the node its /Parent names");
    ExpectRect(engine->PageMediabox(3), 0, 0, 40, 20, "own box, inherited rotation, user unit");
    // Each render must match the box reported for its page, so rendering and box lookup agree on
    // which inheritance applies.
    for (int p = 1; p <= 3; p++) {
        auto bmp = engine->RenderBitmap(p, 1, 0);
        ASSERT_TRUE(bmp) << p;
        DRect box = engine->PageMediabox(p);
        EXPECT_EQ(bmp->Size(), ISize((int)box.dx, (int)box.dy)) << p;
    }
}

// Loading must end even when a node is its own kid; the test only needs that the call returns.
TEST(PdfEngine, CyclicPageTreeDoesNotHang) {
    PdfWriter w;
    int root = w.Reserve();
    int inner = w.Reserve();
    // The inner node lists itself among its kids.
    w.Set(inner, "<< /Type /Pages /Kids [" + std::to_string(inner) + " 0 R] /Count 2 >>");
    w.Set(root, "<< /Type /Pages /Kids [" + std::to_string(inner) + " 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
    auto engine = Open(WritePdf("cycle.pdf", w.Finish(catalog)));
    // Either the load fails cleanly or every page is usable or plainly empty.
    if (engine) {
        // The root promises 2 pages, so a loader that follows the cycle may not produce more than
        // that.
        EXPECT_LE(engine->PageCount(), 2);
        for (int p = 1; p <= engine->PageCount(); p++) {
            ExpectSaneOrEmptyPage(*engine, p, "cyclic tree");
        }
    }
}

// The expected colours put red at page x 50 and blue at x 150, so the content fills the left half
// red and the right half blue.
TEST(PdfEngine, RenderedPixelsAtZoomAndRotation) {
    auto engine = Open(WritePdf("two-color.pdf", MakePdf({{"[0 0 200 100]", "", kTwoColorContent}})));
    ASSERT_TRUE(engine);
    // Colours are compared as 0xRRGGBB, the form `PixelRgb` returns.
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    struct Case {
        float zoom;
        int rotation;
        int width, height;
        // page points and the colour expected where they land
        std::vector<std::pair<DPoint, uint32_t>> spots;
    } cases[] = {
        {1, 0, 200, 100, {{{50, 50}, red}, {{150, 50}, blue}}},
        {2, 0, 400, 200, {{{10, 10}, red}, {{190, 90}, blue}}},
        {0.5, 0, 100, 50, {{{50, 50}, red}, {{150, 50}, blue}}},
        {1, 90, 100, 200, {{{50, 50}, red}, {{150, 50}, blue}}},
        {1, 180, 200, 100, {{{20, 20}, red}, {{180, 80}, blue}}},
        {1.5, 270, 150, 300, {{{20, 20}, red}, {{180, 80}, blue}}},
        {1, -90, 100, 200, {{{20, 20}, red}, {{180, 80}, blue}}},
    };
    // Rotations 90, 270 and -90 swap width and height; e.g. zoom 1.5 at 270 turns 200 by 100 into
    // 150 by 300.
    for (const Case& c : cases) {
        auto bmp = engine->RenderBitmap(1, c.zoom, c.rotation);
        ASSERT_TRUE(bmp) << c.rotation;
        EXPECT_EQ(bmp->Width(), c.width) << c.zoom << "/" << c.rotation;
        EXPECT_EQ(bmp->Height(), c.height) << c.zoom << "/" << c.rotation;
        for (const auto& [pt, color] : c.spots) {
            // `TransformPoint` maps a page point to bitmap pixels for the same zoom and rotation,
            // so the spots test the render and the transform together.
            DPoint v = engine->TransformPoint(pt, 1, c.zoom, c.rotation);
            EXPECT_EQ(bmp->PixelRgb((int)v.x, (int)v.y), color)
                << "zoom " << c.zoom << " rotation " << c.rotation << " at " << pt.x << "," << pt.y;
        }
    }
}

// A part of the page is given in page coordinates; the bitmap covers only that part, scaled by the
// zoom.
TEST(PdfEngine, RendersPartOfAPage) {
    auto engine = Open(WritePdf("two-color-part.pdf", MakePdf({{"[0 0 200 100]", "", kTwoColorContent}})));
    ASSERT_TRUE(engine);
    DRect right(100, 0, 100, 100);  // page coordinates: the blue half
    // The right half, 100 by 100 at zoom 2, gives 200 by 200 pixels, all blue from corner to
    // corner.
    auto bmp = engine->RenderBitmap(1, 2, 0, &right);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Width(), 200);
    EXPECT_EQ(bmp->Height(), 200);
    EXPECT_EQ(bmp->PixelRgb(5, 5), 0x0000FFu);
    EXPECT_EQ(bmp->PixelRgb(195, 195), 0x0000FFu);
    DRect left(0, 0, 100, 100);
    // A square part keeps its 100 by 100 size under rotation 90.
    bmp = engine->RenderBitmap(1, 1, 90, &left);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Width(), 100);
    EXPECT_EQ(bmp->Height(), 100);
    EXPECT_EQ(bmp->PixelRgb(50, 50), 0xFF0000u);
}

// The first page has two colours and must come back as an 8-bit palette; the second has 300 and
// needs 32-bit pixels.
TEST(PdfEngine, FewColoursGivePaletteBitmapsManyGive32Bit) {
    std::string manyColors;
    // Strip i is one unit wide at x = i, so page 2's width of 300 holds one strip per colour; the
    // red and green parts vary with i and blue stays at 0.5.
    for (int i = 0; i < 300; i++) {
        char op[96];
        snprintf(op, sizeof(op), "%.4f %.4f 0.5 rg %d 0 1 100 re f ", (i % 17) / 16.0, i / 299.0, i);
        manyColors += op;
    }
    auto engine = Open(WritePdf("palette.pdf", MakePdf({{"[0 0 200 100]", "", kTwoColorContent},
                                                         {"[0 0 300 100]", "", manyColors}})));
    ASSERT_TRUE(engine);
    auto few = engine->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->GetLayout(), RenderedBitmap::Layout::Palette8);
    EXPECT_EQ(few->PixelRgb(150, 50), 0x0000FFu);
    // Grey pages take a shortcut through a grey ramp.
    auto greyEngine = Open(WritePdf("grey.pdf", MakePdf({{"[0 0 200 100]", "", "0.5 g 0 0 100 100 re f 0 g 150 0 10 10 re f"}})));
    ASSERT_TRUE(greyEngine);
    auto grey = greyEngine->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->GetLayout(), RenderedBitmap::Layout::Palette8);
    // A grey pixel has equal red and blue parts; 0.5 g lands near 128.
    EXPECT_EQ(grey->PixelRgb(50, 50) & 0xFF, (grey->PixelRgb(50, 50) >> 16) & 0xFF);
    EXPECT_NEAR((int)(grey->PixelRgb(50, 50) & 0xFF), 128, 2);
    // The 10 by 10 black square sits at PDF y 0..10, which is rows 90..100 of the top-down bitmap.
    EXPECT_EQ(grey->PixelRgb(155, 95), 0x000000u);
    EXPECT_EQ(grey->PixelRgb(190, 10), 0xFFFFFFu);
    // Rendered after the grey document, so the choice for page 2 depends only on its own colours.
    auto many = engine->RenderBitmap(2, 1, 0);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->GetLayout(), RenderedBitmap::Layout::Bgrx32);
    EXPECT_EQ(many->PixelRgb(0, 50), 0x00007Fu | 0x000000u);  // r=0, g=0, b=0.5
}

// User annotations are kept in the engine and drawn on every later render until replaced.
TEST(PdfEngine, UserAnnotationsAreDrawnOverThePage) {
    auto engine = Open(WritePdf("annots.pdf", MakePdf({{"[0 0 200 100]", "", ""}})));
    ASSERT_TRUE(engine);
    // A highlight on page 1 over x 10..60, y 10..40, drawn yellow and fully opaque.
    std::vector<UserAnnotation> annots = {
        {UserAnnotationType::Highlight, 1, {10, 10, 50, 30}, 255, 255, 0, 255},
    };
    engine->UpdateUserAnnotations(&annots);
    auto bmp = engine->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(30, 20), 0xFFFF00u);  // yellow multiplied with white
    EXPECT_EQ(bmp->PixelRgb(100, 80), 0xFFFFFFu);
    // A null list removes them; the next render of the same page must show plain white again.
    engine->UpdateUserAnnotations(nullptr);
    bmp = engine->RenderBitmap(1, 1, 0);
    EXPECT_EQ(bmp->PixelRgb(30, 20), 0xFFFFFFu);
}

// The content box is the bounding box of what the page draws, in top-down page coordinates.
TEST(PdfEngine, ContentBoxIsTheDrawnArea) {
    // PDF y grows upwards: the rectangle 20..60 x 10..30 sits 70 units below the top.
    auto engine = Open(WritePdf("content.pdf", MakePdf({{"[0 0 200 100]", "", "0 g 20 10 40 20 re f"},
                                                         {"[0 0 200 100]", "", ""}})));
    ASSERT_TRUE(engine);
    DRect box = engine->PageContentBox(1);
    EXPECT_NEAR(box.x, 20, 1);
    // Expected top: 100 - (10 + 20) = 70.
    EXPECT_NEAR(box.y, 70, 1);
    EXPECT_NEAR(box.dx, 40, 1);
    EXPECT_NEAR(box.dy, 20, 1);
    // An empty page has no content: the media box stands in.
    ExpectRect(engine->PageContentBox(2), 0, 0, 200, 100, "empty page");
}

// Each catalog entry maps to `Layout` flags; the R2L direction is a separate flag added to any
// page layout.
TEST(PdfEngine, PreferredLayout) {
    struct Case {
        const char* catalog;
        int layout;
    } cases[] = {
        {"", 0},
        {"/PageLayout /SinglePage", 0},
        {"/PageLayout /TwoColumnLeft", Layout::Facing},
        {"/PageLayout /TwoPageLeft", Layout::Facing},
        {"/PageLayout /TwoColumnRight", Layout::BookView},
        {"/PageLayout /TwoPageRight", Layout::BookView},
        {"/PageLayout /OneColumn", 0},
        {"/PageLayout (TwoPageRight)", 0},  // not a name
        {"/ViewerPreferences << /Direction /R2L >>", Layout::RightToLeft},
        {"/PageLayout /TwoPageRight /ViewerPreferences << /Direction /R2L >>", Layout::BookView | Layout::RightToLeft},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file name, so no engine reads a file another case wrote.
        auto engine = Open(WritePdf("layout" + std::to_string(n++) + ".pdf", MakePdf({{}}, c.catalog)));
        ASSERT_TRUE(engine) << c.catalog;
        EXPECT_EQ(engine->PreferredLayout(), c.layout) << c.catalog;
    }
}

// Pages covered by a full-page image report no clip optimizations once rendered; vector pages keep
// them.
TEST(PdfEngine, ClipOptimizationsOffForFullPageImages) {
    // A 2x2 image drawn over the whole page, as a scanned page would be.
    PdfWriter w;
    int pages = w.Reserve();
    int image = w.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8", std::string("\x00\xFF\xFF\x00", 4));
    // The matrix scales the unit image to 200 by 100, the whole media box.
    int scan = w.AddStream("", "200 0 0 100 0 0 cm /Im0 Do");
    int vector = w.AddStream("", kTwoColorContent);
    int p1 = w.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 100] /Contents " +
                   std::to_string(scan) + " 0 R /Resources << /XObject << /Im0 " + std::to_string(image) +
                   " 0 R >> >> >>");
    int p2 = w.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 100] /Contents " +
                   std::to_string(vector) + " 0 R >>");
    // The scan again on a page that MuPDF turns a quarter (/Rotate 45) and
    // we show unrotated: the image still covers our whole box.
    int p3 = w.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 100] /Rotate 45 "
                   "/Contents " + std::to_string(scan) + " 0 R /Resources << /XObject << /Im0 " +
                   std::to_string(image) + " 0 R >> >> >>");
    w.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(p1) + " 0 R " + std::to_string(p2) + " 0 R " +
                     std::to_string(p3) + " 0 R] /Count 3 >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    auto engine = Open(WritePdf("scan.pdf", w.Finish(catalog)));
    ASSERT_TRUE(engine);
    // Until the page has been drawn the engine cannot know, so it answers yes.
    EXPECT_TRUE(engine->HasClipOptimizations(1));  // unknown until the page is rendered
    ASSERT_TRUE(engine->RenderBitmap(1, 1, 0));
    ASSERT_TRUE(engine->RenderBitmap(2, 1, 0));
    ASSERT_TRUE(engine->RenderBitmap(3, 1, 0));
    // Each page's answer is its own: page 2, drawn with vector shapes only, keeps its
    // optimizations.
    EXPECT_FALSE(engine->HasClipOptimizations(1));
    EXPECT_TRUE(engine->HasClipOptimizations(2));
    EXPECT_FALSE(engine->HasClipOptimizations(3));
}

TEST(PdfEngine, PasswordFlow) {
    std::string plain = MakePdf({{"[0 0 200 100]", "", kTwoColorContent}});
    // Creates the path with an empty file, which the encrypted copy then overwrites.
    std::string path = WritePdf("locked.pdf", "");
    ASSERT_TRUE(WriteEncryptedPdf(plain, path, "secret"));

    // No prompt means no password, so an encrypted file gives no engine.
    EXPECT_FALSE(Open(path)) << "no password prompt: no engine";

    ScriptedPasswords cancel({});
    EXPECT_FALSE(Open(path, &cancel));
    // An empty list cancels at the first prompt: one call, no engine.
    EXPECT_EQ(cancel.calls, 1);

    ScriptedPasswords wrongThenCancel({"nope", "wrong"});
    EXPECT_FALSE(Open(path, &wrongThenCancel));
    EXPECT_EQ(wrongThenCancel.calls, 3) << "asked again after each wrong password";

    ScriptedPasswords wrongThenRight({"nope", "secret"});
    // The second answer is accepted, so only two prompts are made.
    auto engine = Open(path, &wrongThenRight);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->IsPasswordProtected());
    // The decryption key is only handed out when the prompt asked to save it.
    EXPECT_TRUE(engine->GetDecryptionKey().empty()) << "the user did not ask to remember it";
    auto bmp = engine->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(150, 50), 0x0000FFu);

    // The fingerprint is the MD5 of the file.
    auto data = file::ReadAll(path);
    ASSERT_TRUE(data);
    ScriptedPasswords remember({"secret"}, true);
    // The accepted answer comes with `saveKey` set, so this engine does hand out its key.
    engine = Open(path, &remember);
    ASSERT_TRUE(engine);
    std::string key = engine->GetDecryptionKey();
    // 96 lowercase hex digits, the same 16-byte digest plus 32-byte key layout that
    // `RememberedKey` parses.
    ASSERT_EQ(key.size(), 96u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Reopened from the remembered key, without any password.
    RememberedKey fromKey(key);
    // The engine must first offer the remembered key through the prompt and open from it without a
    // password.
    auto reopened = Open(path, &fromKey);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(fromKey.calls, 1);
    EXPECT_TRUE(fromKey.digestMatched);
    bmp = reopened->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(50, 50), 0xFF0000u);
}

// The password typed is tried as given and in normalised form before the user is asked again; one
// call means the first answer was accepted.
TEST(PdfEngine, NormalisedPasswordIsTriedToo) {
    std::string path = WritePdf("nfkc.pdf", "");
    // The document's password is the composed form; the user types a
    // compatibility form (the "fi" ligature) that normalises to it.
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({{"[0 0 200 100]", "", kTwoColorContent}}), path, "profile"));
    ScriptedPasswords ligature({"pro\xEF\xAC\x81le"});
    EXPECT_TRUE(Open(path, &ligature));
    EXPECT_EQ(ligature.calls, 1);
}

TEST(PdfEngine, DocumentWithEmptyUserPasswordOpensWithoutAsking) {
    std::string path = WritePdf("empty-user.pdf", "");
    // An empty user password means anyone may open the file, so the prompt is never used and the
    // engine reports no protection.
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({{"[0 0 200 100]", "", kTwoColorContent}}), path, ""));
    ScriptedPasswords ui({});
    auto engine = Open(path, &ui);
    ASSERT_TRUE(engine);
    EXPECT_EQ(ui.calls, 0);
    EXPECT_FALSE(engine->IsPasswordProtected());
}

TEST(PdfEngine, CloneOfEncryptedDocumentNeedsNoPassword) {
    std::string path = WritePdf("clone-locked.pdf", "");
    // RC4 with 128-bit keys, a second encryption method next to the default used by the other
    // tests.
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({{"[0 0 200 100]", "", kTwoColorContent}}), path, "secret",
                                  kRc4_128));
    ScriptedPasswords ui({"secret"});
    auto engine = Open(path, &ui);
    ASSERT_TRUE(engine);
    std::vector<UserAnnotation> annots = {{UserAnnotationType::Underline, 1, {0, 0, 10, 10}, 0, 0, 0, 255}};
    engine->UpdateUserAnnotations(&annots);
    // The clone opens the same file with the key already in use, so the prompt count stays at 1.
    auto clone = engine->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(ui.calls, 1) << "the clone reuses the key in use";
    // The clone reports no key to remember, even though it decrypts the file.
    EXPECT_TRUE(clone->GetDecryptionKey().empty());
    EXPECT_EQ(clone->FileName(), path);
    auto bmp = clone->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(150, 50), 0x0000FFu);
    // Destroying the source must not take anything the clone needs with it.
    engine.reset();  // the clone lives on by itself
    EXPECT_TRUE(clone->RenderBitmap(1, 1, 0));
}

TEST(PdfEngine, CorpusEncryptedFile) {
    std::string path = testsupport::CorpusPath("pdf/issue6010_1.pdf");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    // The first answer is wrong and the second accepted, so the factory must pass the prompt
    // through to the PDF engine and ask twice.
    ScriptedPasswords ui({"ABC", "abc"});
    auto engine = EngineFactory::CreateEngine(path, &ui);
    ASSERT_TRUE(engine);
    EXPECT_EQ(ui.calls, 2);
    EXPECT_TRUE(engine->RenderBitmap(1, 1, 0));
}

// Aborts are seen both before a render begins and while it runs on another thread.
TEST(PdfEngine, AbortStopsARender) {
    // Many small shapes make rendering at a high zoom take a while.
    std::string content;
    // 60000 filled triangles, placed from the loop counter so they spread over the page.
    for (int i = 0; i < 60000; i++) {
        char op[64];
        snprintf(op, sizeof(op), "%d %d m %d %d l %d %d l f\n", i % 200, (i / 200) % 100, i % 190 + 5,
                 (i * 7) % 100, (i * 13) % 200, (i * 3) % 100);
        content += op;
    }
    auto engine = Open(WritePdf("slow.pdf", MakePdf({{"[0 0 200 100]", "", content}})));
    ASSERT_TRUE(engine);

    AbortCookie before;
    before.Abort();
    // A cookie aborted before the call makes the render give up at once with no bitmap.
    EXPECT_FALSE(engine->RenderBitmap(1, 1, 0, nullptr, RenderTarget::View, &before));

    AbortCookie during;
    std::atomic<bool> done{false};
    std::unique_ptr<RenderedBitmap> result;
    std::thread renderer([&] {
        // Zoom 8 for print makes the render long enough to still be running when the abort
        // arrives.
        result = engine->RenderBitmap(1, 8, 0, nullptr, RenderTarget::Print, &during);
        done = true;
    });
    // 30 ms is only a wait meant to land inside the render; if the render ends first the test
    // fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    during.Abort();
    renderer.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(result) << "an aborted render gives no bitmap";
    // The engine is still usable afterwards.
    EXPECT_TRUE(engine->RenderBitmap(1, 0.1f, 0));
}

// A path followed by ":object:generation" opens a stream object of that file as a PDF of its own.
TEST(PdfEngine, EmbeddedPdfObjectOpensByPath) {
    std::string inner = MakePdf({{"[0 0 30 40]", "", "0 0 1 1 re f"}});
    PdfWriter w;
    int pages = w.Reserve();
    int embedded = w.AddStream("/Type /EmbeddedFile", inner);
    int content = w.AddStream("", "");
    int page = w.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 100] /Contents " +
                     std::to_string(content) + " 0 R >>");
    w.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    std::string path = WritePdf("outer.pdf", w.Finish(catalog));

    // Generation 0 is the one `PdfWriter` gives every object here.
    std::string embeddedPath = path + ":" + std::to_string(embedded) + ":0";
    EngineKind kind;
    auto engine = EngineFactory::CreateEngine(embeddedPath, nullptr, &kind);
    ASSERT_TRUE(engine);
    EXPECT_EQ(kind, EngineKind::PDF);
    EXPECT_EQ(engine->FileName(), embeddedPath);
    ExpectRect(engine->PageMediabox(1), 0, 0, 30, 40, "embedded page");
    // The file data is the embedded stream's bytes, not those of the outer file.
    EXPECT_EQ(engine->GetFileData().size(), inner.size());

    // A page dictionary, an object number missing from the file and object 0 all fail to open.
    for (std::string bad : {path + ":" + std::to_string(page) + ":0",  // not a stream
                            path + ":999:0", path + ":0:0"}) {
        EXPECT_FALSE(EngineFactory::CreateEngine(bad)) << bad;
    }
}

// Whatever opens from damaged bytes must give sane pages; the good document has 2 pages, so no
// repair may find more.
TEST(PdfEngine, DamagedAndEmptyInput) {
    std::string good = MakePdf({{"[0 0 200 100]", "", kTwoColorContent}, {"[0 0 200 100]", "", kTwoColorContent}});
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty.pdf", ""},
        {"garbage.pdf", std::string(5000, '\x01')},
        {"header-only.pdf", "%PDF-1.4\n"},
        {"truncated-half.pdf", good.substr(0, good.size() / 2)},
        {"truncated-end.pdf", good.substr(0, good.size() - 40)},
        {"no-xref.pdf", good.substr(0, good.find("xref"))},
        {"zero-pages.pdf", PdfWriter().Finish(0)},
    };
    // Files that fail to open are accepted; only what opens is checked.
    for (const Case& c : cases) {
        auto engine = Open(WritePdf(c.name, c.data));
        if (engine) {
            // Whatever opened (MuPDF repairs what it can) must be usable.
            EXPECT_GT(engine->PageCount(), 0) << c.name;
            EXPECT_LE(engine->PageCount(), 2) << c.name;
            for (int p = 1; p <= engine->PageCount(); p++) {
                ExpectSaneOrEmptyPage(*engine, p, c.name);
            }
        }
    }
    // An empty file never opens, even with repair.
    EXPECT_FALSE(Open(WritePdf("empty2.pdf", "")));
    EXPECT_FALSE(Open("/nonexistent/file.pdf"));
    // A file missing its cross-reference table is repaired.
    auto repaired = Open(WritePdf("no-xref2.pdf", good.substr(0, good.find("xref"))));
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->PageCount(), 2);
}

// `MakePdf({{}})` gives one page with default entries, so page 2 does not exist.
TEST(PdfEngine, FileDataAndSaveAs) {
    std::string data = MakePdf({{}});
    std::string path = WritePdf("copy-src.pdf", data);
    auto engine = Open(path);
    ASSERT_TRUE(engine);
    std::vector<uint8_t> bytes = engine->GetFileData();
    // The engine's file data is the file's bytes unchanged.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
    std::string target = MakeTempDir() + "/copy.pdf";
    ASSERT_TRUE(engine->SaveFileAs(target));
    // Saving copies those bytes to the new path unchanged.
    EXPECT_EQ(file::ReadAll(target), bytes);
    // A target in a directory that does not exist makes the save fail rather than throw.
    EXPECT_FALSE(engine->SaveFileAs("/nonexistent-dir/x.pdf"));
    EXPECT_TRUE(engine->LoadPageForBench(1));
    EXPECT_FALSE(engine->LoadPageForBench(2));
    EXPECT_EQ(engine->GetFileDPI(), 72.0f);
    EXPECT_STREQ(engine->GetDefaultFileExt(), ".pdf");
}

TEST(PdfEngine, OpensFromMemory) {
    std::string data = MakePdf({{"[0 0 200 100]", "", kTwoColorContent}});
    // Data given in memory has no file name; a clone made from it still renders.
    auto engine = PdfEngine::CreateFromData(std::vector<uint8_t>(data.begin(), data.end()));
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->FileName().empty());
    auto clone = engine->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->RenderBitmap(1, 1, 0)->PixelRgb(150, 50), 0x0000FFu);
    // An empty buffer gives no engine.
    EXPECT_FALSE(PdfEngine::CreateFromData({}));
}

// Two threads render while a third reads the page count and boxes. Run this
// under ThreadSanitizer (FOLVANE_TSAN) to check the engine's locking.
TEST(PdfEngine, ConcurrentRenderingAndGeometry) {
    // Twelve pages of widths 100 to 210, odd-indexed ones rotated, so each page's box differs.
    std::vector<TestPage> pages;
    for (int i = 0; i < 12; i++) {
        pages.push_back({"[0 0 " + std::to_string(100 + i * 10) + " 100]", i % 2 ? "/Rotate 90" : "", kTwoColorContent});
    }
    auto engine = Open(WritePdf("threads.pdf", MakePdf(pages)));
    ASSERT_TRUE(engine);
    std::atomic<int> failures{0};
    auto render = [&](int offset) {
        for (int round = 0; round < 3; round++) {
            for (int p = 1; p <= 12; p++) {
                // Pages wrap from 1 to 12; an offset of 5 starts the second thread on page 7, so
                // both threads load different pages at the same time.
                int page = (p + offset) % 12 + 1;
                // Rotation runs 90, 180, 270, 0 with p, and zoom grows by 0.25 each round, from
                // 0.5 to 1.0.
                if (!engine->RenderBitmap(page, 0.5f + 0.25f * round, 90 * (p % 4))) failures++;
            }
        }
    };
    std::thread a(render, 0), b(render, 5);
    // Reads geometry while pages are still being loaded by the render threads; every page here has
    // height 100 or, rotated, more, so a zero height means a box was read half made.
    std::thread c([&] {
        for (int round = 0; round < 200; round++) {
            for (int p = 1; p <= engine->PageCount(); p++) {
                DRect box = engine->PageMediabox(p);
                if (box.dy == 0) failures++;
                engine->HasClipOptimizations(p);
            }
        }
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures, 0);
}

// The first render of a page records its display list while drawing; later
// renders replay the list. Both roads must give the same pixels.
TEST(PdfEngine, FirstRenderAndReplayGiveTheSamePixels) {
    std::string content = std::string(kTwoColorContent) +
                          " q 0 1 0 RG 4 w 10 10 m 190 90 l S Q"
                          " q 20 20 60 60 re W n 1 1 0 rg 0 0 200 100 re f Q"
                          " q 40 0 0 20 120 60 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x00\xFF\xFF\x00 EI Q";
    std::string path = WritePdf("replay.pdf", MakePdf({{"[0 0 200 100]", "/Rotate 90", content}}));
    struct Case {
        float zoom;
        int rotation;
        std::optional<DRect> part;
    } cases[] = {
        {1, 0, std::nullopt}, {2, 90, std::nullopt}, {0.75f, 180, std::nullopt},
        {1.5f, 270, DRect(10, 20, 60, 70)}, {3, 0, DRect(0, 100, 100, 100)},
    };
    for (const Case& c : cases) {
        // A fresh engine per case, so the first render of each case is really the page's first and
        // records the list.
        auto engine = Open(path);
        ASSERT_TRUE(engine);
        // Turns the optional part into the pointer `RenderBitmap` takes, null for the whole page.
        const DRect* part = c.part ? &*c.part : nullptr;
        auto first = engine->RenderBitmap(1, c.zoom, c.rotation, part);
        auto replay = engine->RenderBitmap(1, c.zoom, c.rotation, part);
        ASSERT_TRUE(first && replay);
        ASSERT_EQ(first->Size(), replay->Size());
        // Counts every pixel that differs, so one stray pixel fails the case.
        int differing = 0;
        for (int y = 0; y < first->Height(); y++) {
            for (int x = 0; x < first->Width(); x++) {
                differing += first->PixelRgb(x, y) != replay->PixelRgb(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << "zoom " << c.zoom << " rotation " << c.rotation;
    }
}

// Real files cut short at several points open (MuPDF repairs what it can) or
// fail cleanly, and whatever opens renders without crashing.
TEST(PdfEngine, TruncatedCorpusFiles) {
    // Each file is cut at 5, 30, 50, 80 and 99 per cent of its length; files not in the corpus are
    // skipped.
    const char* files[] = {"pdf/komga.pdf", "pdf/outlines_se.pdf", "pdf/rotation.pdf",
                           "pdf/sizes.pdf", "pdf/annotation-link-text-popup.pdf", "pdf/bug_jpx.pdf"};
    int tried = 0;
    for (const char* name : files) {
        std::string path = testsupport::CorpusPath(name);
        if (path.empty()) continue;
        auto data = file::ReadAll(path);
        ASSERT_TRUE(data);
        for (double fraction : {0.05, 0.3, 0.5, 0.8, 0.99}) {
            // For example, a 10000-byte file cut at 0.3 keeps its first 3000 bytes.
            size_t cut = (size_t)((double)data->size() * fraction);
            std::string part(data->begin(), data->begin() + (long)cut);
            // Each cut reuses one file name, overwriting the previous cut.
            auto engine = Open(WritePdf("cut.pdf", part));
            tried++;
            if (!engine) continue;
            for (int p = 1; p <= engine->PageCount(); p++) {
                DRect box = engine->PageMediabox(p);
                EXPECT_LE(box.dx, 14400) << name << " cut at " << fraction << " page " << p;
                EXPECT_LE(box.dy, 14400) << name << " cut at " << fraction << " page " << p;
                // Only that the render returns is checked; it may fail.
                engine->RenderBitmap(p, 0.5f, 0);
            }
        }
    }
    // Counts tries, not openings, so the test is skipped only when no corpus file was found.
    if (tried == 0) GTEST_SKIP() << "corpus not present";
}

// Text comes through the shared MuPDF base: one rectangle per UTF-16 unit,
// in page coordinates, and each line ends with the separator.
TEST(PdfEngine, ExtractsPageTextWithOneRectanglePerUnit) {
    // Two lines at baselines 70 and 30 in PDF units, i.e. 30 and 70 below the top of the 100-unit
    // page.
    std::string content = "BT /F1 20 Tf 10 70 Td (Hello) Tj 0 -40 Td (World) Tj ET";
    auto engine = Open(WritePdf("text.pdf", MakePdf({{"[0 0 200 100]",
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>", content}})));
    ASSERT_TRUE(engine);
    std::vector<IRect> coords;
    // Passing `coords` asks for one rectangle per UTF-16 unit of the text, separators included.
    std::u16string text = engine->ExtractPageText(1, u"\r\n", &coords);
    EXPECT_EQ(text, u"Hello\r\nWorld\r\n");
    // "Hello\r\nWorld\r\n" is 14 units, so 14 rectangles.
    ASSERT_EQ(coords.size(), text.size());
    // "H" starts at x = 10 on the baseline 30 units below the top.
    EXPECT_NEAR(coords[0].x, 10, 1);
    EXPECT_LT(coords[0].y, 30);
    EXPECT_GT(coords[0].y + coords[0].dy, 25);
    // Index 5 is the '\r' after "Hello"; index 7 is the 'W' of the second line.
    EXPECT_EQ(coords[5], IRect()) << "separators have empty rectangles";
    EXPECT_GT(coords[7].y, coords[0].y + 30) << "the second line lies lower";
}

// An inner node that undercounts its leaves: MuPDF's lookup by number and
// our walk of the tree disagree about which leaf is page 2. The page that
// renders must be the one whose box we report.
TEST(PdfEngine, PagesLoadFromTheLeafTheTreeWalkFound) {
    // The inner node says /Count 1 but holds two leaves, so counting by /Count and walking the
    // leaves place leaf b at different numbers.
    PdfWriter w;
    int root = w.Reserve();
    int inner = w.Reserve();
    auto leaf = [&](int parent, const char* box, const char* color) {
        // Each leaf fills far past its box with one colour, so the centre pixel tells which leaf
        // was drawn.
        int content = w.AddStream("", std::string(color) + " rg 0 0 1000 1000 re f");
        return w.Add("<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox " + box +
                     " /Contents " + std::to_string(content) + " 0 R >>");
    };
    int a = leaf(inner, "[0 0 100 100]", "1 0 0");
    int b = leaf(inner, "[0 0 200 50]", "0 1 0");
    int c = leaf(root, "[0 0 50 300]", "0 0 1");
    w.Set(inner, "<< /Type /Pages /Parent " + std::to_string(root) + " 0 R /Kids [" + std::to_string(a) +
                     " 0 R " + std::to_string(b) + " 0 R] /Count 1 >>");
    w.Set(root, "<< /Type /Pages /Kids [" + std::to_string(inner) + " 0 R " + std::to_string(c) +
                    " 0 R] /Count 3 >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
    // The walk gives the leaves in order a, b, c, each with its own box and colour.
    auto engine = Open(WritePdf("undercount.pdf", w.Finish(catalog)));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 3);
    struct Expected {
        DSize size;
        uint32_t color;
    } pages[] = {{{100, 100}, 0xFF0000}, {{200, 50}, 0x00FF00}, {{50, 300}, 0x0000FF}};
    for (int p = 1; p <= 3; p++) {
        SCOPED_TRACE(p);
        const Expected& e = pages[p - 1];
        ExpectRect(engine->PageMediabox(p), 0, 0, e.size.dx, e.size.dy, "box");
        auto bmp = engine->RenderBitmap(p, 1, 0);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->Size(), ISize((int)e.size.dx, (int)e.size.dy));
        // The centre pixel must be the colour of the leaf whose box was reported, so box and
        // render come from the same leaf.
        EXPECT_EQ(bmp->PixelRgb(bmp->Width() / 2, bmp->Height() / 2), e.color);
    }
}

// Where the line annotations fall, at zoom 4 on a blank page, for the
// rectangle x 20..120, y 20..60: the underline 0.25 above the bottom, the
// strike-out through the middle, the squiggle as two dashed lines half a
// unit apart whose dashes alternate.
TEST(PdfEngine, LineAnnotationGeometry) {
    struct Spot {
        double x, y;  // page coordinates
        bool dark;
    };
    // The rectangle {20, 20, 100, 40} is x, y, width, height: x 20..120, y 20..60 in top-down page
    // coordinates.
    struct Case {
        UserAnnotationType type;
        std::vector<Spot> spots;
    } cases[] = {
        {UserAnnotationType::Underline,
         {{70, 59.75, true}, {20.2, 59.75, true}, {119.8, 59.75, true}, {70, 58.9, false}, {70, 60.6, false},
          {19.7, 59.75, false}, {120.3, 59.75, false}, {70, 40, false}}},
        {UserAnnotationType::StrikeOut,
         {{70, 40, true}, {20.2, 40, true}, {119.8, 40, true}, {70, 39.1, false}, {70, 40.9, false},
          {70, 59.75, false}}},
        // Lower line from x 21 at y 60, dashes on over 22.5..23.5, 24.5..25.5;
        // upper line from x 20 at y 59.5, dashes on over 21.5..22.5, 23.5..24.5.
        {UserAnnotationType::Squiggly,
         {{23, 60.3, true}, {22, 60.3, false}, {25, 60.3, true}, {24, 60.3, false},
          {22, 59.2, true}, {23, 59.2, false}, {24, 59.2, true}, {25, 59.2, false},
          {70, 40, false}, {70, 58.5, false}, {70, 60.9, false}}},
    };
    auto engine = Open(WritePdf("lines.pdf", MakePdf({{"[0 0 200 100]", "", ""}})));
    ASSERT_TRUE(engine);
    // At zoom 4 a page point becomes pixel (4x, 4y), e.g. (70, 59.75) lands on pixel (280, 239).
    const float zoom = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.type);
        std::vector<UserAnnotation> annots = {{c.type, 1, {20, 20, 100, 40}, 0, 0, 0, 255}};
        // Each case replaces the list, so only one annotation is on the page at a time.
        engine->UpdateUserAnnotations(&annots);
        auto bmp = engine->RenderBitmap(1, zoom, 0);
        ASSERT_TRUE(bmp);
        for (const Spot& s : c.spots) {
            uint32_t px = bmp->PixelRgb((int)(s.x * zoom), (int)(s.y * zoom));
            if (s.dark) {
                // Dark spots only need a low blue part, since the line is black and edges are
                // smoothed; light spots must be pure white.
                EXPECT_LT(px & 0xFF, 0x40u) << "at " << s.x << "," << s.y;
            } else {
                EXPECT_EQ(px, 0xFFFFFFu) << "at " << s.x << "," << s.y;
            }
        }
    }
}

// A clone (printing uses one) draws the user annotations its source had
// when it was made, and keeps its own copy afterwards.
TEST(PdfEngine, CloneDrawsItsSourcesUserAnnotations) {
    // Annotations set on the source before cloning must reach the clone; changes made afterwards
    // must not.
    auto engine = Open(WritePdf("clone-annots.pdf", MakePdf({{"[0 0 200 100]", "", ""}})));
    ASSERT_TRUE(engine);
    std::vector<UserAnnotation> annots = {
        {UserAnnotationType::Highlight, 1, {10, 10, 50, 30}, 255, 255, 0, 255},
        {UserAnnotationType::StrikeOut, 1, {100, 40, 80, 20}, 0, 0, 255, 255},
    };
    engine->UpdateUserAnnotations(&annots);
    // Clearing the source's list after cloning shows whether the clone holds its own copy.
    auto clone = engine->Clone();
    ASSERT_TRUE(clone);
    engine->UpdateUserAnnotations(nullptr);
    auto bmp = clone->RenderBitmap(1, 1, 0, nullptr, RenderTarget::Print);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(30, 20), 0xFFFF00u);
    // The strike-out straddles rows 49 and 50: blue, half covered.
    uint32_t strike = bmp->PixelRgb(140, 50);
    // Blue stays full and red drops where the line covers the pixel, so the pixel is a light blue,
    // not white.
    EXPECT_EQ(strike & 0xFF, 0xFFu);
    EXPECT_LT(strike >> 16, 0x90u) << std::hex << strike;
    auto source = engine->RenderBitmap(1, 1, 0, nullptr, RenderTarget::Print);
    ASSERT_TRUE(source);
    // The source, cleared, draws plain white where the clone still draws the highlight.
    EXPECT_EQ(source->PixelRgb(30, 20), 0xFFFFFFu);
}
