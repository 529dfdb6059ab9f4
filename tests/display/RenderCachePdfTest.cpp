// The render cache over the real PDF engine: what it paints must be the page
// as the engine's box describes it, whatever the library makes of the page.
#include <gtest/gtest.h>

#include "PdfFixtures.h"
#include "RenderFakes.h"
#include "TestSupport.h"
#include "engines/PdfEngine.h"
#include "utils/FileUtil.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

struct PdfCacheModel {
    CacheHost host;
    std::unique_ptr<FixedPageModel> model;
    explicit PdfCacheModel(RenderCache& cache) : host(cache) {}
};

std::unique_ptr<PdfCacheModel> OpenPdf(RenderCache& cache, const std::string& pdf, float zoom,
                                       ISize viewport = {800, 600}) {
    static std::string dir = testsupport::MakeTempDir();
    static int n = 0;
    std::string path = dir + "/page" + std::to_string(n++) + ".pdf";
    testsupport::WriteFile(path, pdf);
    auto engine = PdfEngine::CreateFromFile(path, nullptr);
    if (!engine) return nullptr;
    auto t = std::make_unique<PdfCacheModel>(cache);
    t->model = std::make_unique<FixedPageModel>(std::move(engine), EngineKind::PDF, &t->host);
    t->model->InitLayout(DisplayMode::SinglePage, 1, viewport.dx, viewport.dy, 72);
    t->model->SetZoom(zoom);
    t->model->ShowPage(1, false);
    t->host.model = t->model.get();
    return t;
}

// Paints a page until every tile came from an exact bitmap.
std::unique_ptr<PixelTarget> PaintExact(RenderCache& cache, FixedPageModel& m, int page = 1) {
    const IRect& vp = m.viewport();
    std::unique_ptr<PixelTarget> target;
    uint32_t delay = kRenderDelayUndefined;
    bool done = WaitFor([&] {
        target = std::make_unique<PixelTarget>(vp.dx, vp.dy);
        const PageLayoutInfo& pi = *m.PageInfo(page);
        bool cue = false;
        delay = cache.PaintPage(*target, pi.pageOnScreen.Intersect(IRect(0, 0, vp.dx, vp.dy)), &m, page, pi, &cue);
        return delay == 0 || delay == kRenderDelayFailed;
    });
    EXPECT_TRUE(done && delay == 0) << "delay " << delay;
    return target;
}

// The screen pixel of a point given as fractions of the page box.
IPoint ScreenPoint(FixedPageModel& m, double fx, double fy) {
    DocEngine& e = *m.engine();
    DRect box = e.PageMediabox(1);
    DPoint v = e.TransformPoint({box.dx * fx, box.dy * fy}, 1, m.zoomReal(), m.rotation());
    const IRect& page = m.PageInfo(1)->pageOnScreen;
    return {page.x + (int)v.x, page.y + (int)v.y};
}

struct Spot {
    double fx, fy;  // fractions of the page box
    uint32_t color;
};

// Red on the left half of the page's own space, blue on the right.
std::string TwoColors(const std::string& mediaBox, const std::string& extra, double w, double h) {
    char content[160];
    snprintf(content, sizeof(content), "1 0 0 rg 0 0 %g %g re f 0 0 1 rg %g 0 %g %g re f", w / 2, h, w / 2, w / 2, h);
    return MakePdf({{mediaBox, extra, content}});
}

}  // namespace

// Pages whose box the library sees differently from ours. Each is painted
// through the cache and must fill our box with its content the right way up.
TEST(RenderCachePdf, PaintedPagesAgreeWithTheEngineBox) {
    const std::vector<Spot> leftRight = {{0.02, 0.5, kRed}, {0.25, 0.02, kRed}, {0.48, 0.98, kRed},
                                         {0.52, 0.02, kBlue}, {0.75, 0.5, kBlue}, {0.98, 0.98, kBlue}};
    const std::vector<Spot> topBottom = {{0.5, 0.02, kRed}, {0.02, 0.48, kRed}, {0.98, 0.48, kRed},
                                         {0.5, 0.52, kBlue}, {0.02, 0.98, kBlue}, {0.98, 0.98, kBlue}};
    struct Case {
        const char* what;
        std::string pdf;
        float zoom;
        DSize box;
        std::vector<Spot> spots;
    } cases[] = {
        {"plain", TwoColors("[0 0 200 100]", "", 200, 100), 100, {200, 100}, leftRight},
        {"quarter turn", TwoColors("[0 0 200 100]", "/Rotate 90", 200, 100), 100, {100, 200}, topBottom},
        {"rotate 45 shows the page unrotated", TwoColors("[0 0 200 100]", "/Rotate 45", 200, 100), 100,
         {200, 100}, leftRight},
        {"rotate 100", TwoColors("[0 0 200 100]", "/Rotate 100", 200, 100), 100, {200, 100}, leftRight},
        {"rotate 135", TwoColors("[0 0 200 100]", "/Rotate 135", 200, 100), 100, {200, 100}, leftRight},
        {"integer user unit is ignored", TwoColors("[0 0 200 100]", "/UserUnit 2", 200, 100), 100, {200, 100},
         leftRight},
        {"real user unit scales", TwoColors("[0 0 200 100]", "/UserUnit 2.0", 200, 100), 100, {400, 200},
         leftRight},
        {"crop box reaching outside the media box",
         TwoColors("[0 0 200 100]", "/CropBox [-100 -100 400 300]", 200, 100), 100, {200, 100}, leftRight},
        {"box under one unit", TwoColors("[0 0 0.5 0.25]", "", 0.5, 0.25), 6400, {0.5, 0.25}, leftRight},
        {"no media box", TwoColors("", "", 612, 792), kZoomFitPage, {612, 792}, leftRight},
    };
    RenderCache cache(SmallScreen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = OpenPdf(cache, c.pdf, c.zoom);
        ASSERT_TRUE(t);
        FixedPageModel& m = *t->model;
        DRect box = m.engine()->PageMediabox(1);
        EXPECT_NEAR(box.dx, c.box.dx, 1e-3);
        EXPECT_NEAR(box.dy, c.box.dy, 1e-3);
        auto painted = PaintExact(cache, m);
        ASSERT_TRUE(painted);
        for (const Spot& s : c.spots) {
            IPoint p = ScreenPoint(m, s.fx, s.fy);
            EXPECT_EQ(painted->At(p.x, p.y), s.color) << "at " << s.fx << "," << s.fy;
        }
    }
}

// A page without /MediaBox once measured 2^32 units: at fit page it showed
// as a speck and at 100% its tiles overflowed the tile key.
TEST(RenderCachePdf, PageWithoutMediaBoxLaysOutAtLetterSize) {
    RenderCache cache(SmallScreen());
    auto t = OpenPdf(cache, TwoColors("", "", 612, 792), kZoomFitPage);
    ASSERT_TRUE(t);
    const IRect& page = t->model->PageInfo(1)->pageOnScreen;
    EXPECT_GT(page.dy, 500);
    EXPECT_NEAR((double)page.dx / page.dy, 612.0 / 792, 0.01);
    t->model->SetZoom(100);
    EXPECT_LE(cache.TileResolution(t->model.get(), 1), 1);
}

// Corpus pages of several sizes and rotations, painted through the cache at
// fit page: the bitmaps cover each laid-out page exactly.
TEST(RenderCachePdf, CorpusPagesFillTheirLayout) {
    int tried = 0;
    for (const char* name : {"pdf/sizes.pdf", "pdf/rotation.pdf", "pdf/transparency_group.pdf"}) {
        std::string path = testsupport::CorpusPath(name);
        if (path.empty()) continue;
        auto data = file::ReadAll(path);
        ASSERT_TRUE(data) << name;
        RenderCache cache(SmallScreen());
        auto t = OpenPdf(cache, std::string(data->begin(), data->end()), kZoomFitPage);
        ASSERT_TRUE(t) << name;
        FixedPageModel& m = *t->model;
        for (int page = 1; page <= std::min(m.PageCount(), 6); page++) {
            SCOPED_TRACE(std::string(name) + " page " + std::to_string(page));
            tried++;
            m.ShowPage(page, false);
            auto painted = PaintExact(cache, m, page);
            IRect r = m.PageInfo(page)->pageOnScreen.Intersect(IRect(0, 0, m.viewport().dx, m.viewport().dy));
            int unpainted = 0;
            for (int y = r.y; y < r.Bottom(); y++) {
                for (int x = r.x; x < r.Right(); x++) unpainted += painted->At(x, y) == PixelTarget::kUnpainted;
            }
            EXPECT_EQ(unpainted, 0) << "of " << r.dx * r.dy;
        }
    }
    if (tried == 0) GTEST_SKIP() << "corpus not present";
}

// An inner /Pages node that undercounts its leaves: page 2 is laid out with
// the second leaf's box and must be painted with that leaf's content.
TEST(RenderCachePdf, UndercountingPageTreePaintsTheLeafItMeasures) {
    PdfWriter w;
    int root = w.Reserve();
    int inner = w.Reserve();
    auto leaf = [&](int parent, const char* box, const char* color) {
        int content = w.AddStream("", std::string(color) + " rg 0 0 1000 1000 re f");
        return w.Add("<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox " + box +
                     " /Contents " + std::to_string(content) + " 0 R >>");
    };
    int a = leaf(inner, "[0 0 100 100]", "1 0 0");
    int b = leaf(inner, "[0 0 200 50]", "0 1 0");
    int c = leaf(root, "[0 0 50 300]", "0 0 1");
    w.Set(inner, "<< /Type /Pages /Parent " + std::to_string(root) + " 0 R /Kids [" + std::to_string(a) + " 0 R " +
                     std::to_string(b) + " 0 R] /Count 1 >>");
    w.Set(root, "<< /Type /Pages /Kids [" + std::to_string(inner) + " 0 R " + std::to_string(c) + " 0 R] /Count 3 >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
    RenderCache cache(SmallScreen());
    auto t = OpenPdf(cache, w.Finish(catalog), 100);
    ASSERT_TRUE(t);
    FixedPageModel& m = *t->model;
    ASSERT_EQ(m.PageCount(), 3);
    m.ShowPage(2, false);
    EXPECT_EQ(m.PageInfo(2)->pageOnScreen.dx, 200);
    EXPECT_EQ(m.PageInfo(2)->pageOnScreen.dy, 50);
    auto painted = PaintExact(cache, m, 2);
    const IRect& r = m.PageInfo(2)->pageOnScreen;
    EXPECT_EQ(painted->At(r.x + 100, r.y + 25), 0x00FF00u);
}

// The render thread reads a page's text before it renders the page, so hit
// tests on the UI thread find it without extracting anything.
TEST(RenderCachePdf, RenderedPagesHaveTheirTextReady) {
    RenderCache cache(SmallScreen());
    TestPage page;
    page.extra = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    page.content = "BT /F1 12 Tf 10 50 Td (ready text) Tj ET";
    auto t = OpenPdf(cache, MakePdf({page, page}), 100);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->model->textStore().HasText(1));
    PaintExact(cache, *t->model);
    ASSERT_TRUE(t->model->textStore().HasText(1));
    EXPECT_EQ(t->model->textStore().CachedText(1).View(), u"ready text\n");
}
