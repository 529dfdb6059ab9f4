// The model over the real PDF engine, with a corpus document whose three
// pages differ in size: 612 x 792, 649 x 323 (landscape strip), 792 x 612.
#include <gtest/gtest.h>

#include <chrono>

#include "FakeEngine.h"
#include "ModelFixture.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "engines/EngineFactory.h"

namespace {

// The host is declared before the model. Members are destroyed in reverse order, so the host,
// whose address the model receives, outlives the model.
struct PdfModel {
    RecordingHost host;
    std::unique_ptr<FixedPageModel> model;
};

// Returns null when the corpus path comes back empty or the factory yields no engine. Otherwise it
// lays out from page 1 at 72 dpi in the given viewport, applies the zoom and shows page 1.
std::unique_ptr<PdfModel> OpenSizesPdf(DisplayMode mode, float zoom, ISize viewport = {800, 600}) {
    std::string path = testsupport::CorpusPath("pdf/sizes.pdf");
    if (path.empty()) return nullptr;
    EngineKind kind = EngineKind::None;
    // The factory reports the engine kind through the out-parameter, and that kind is handed to
    // the model.
    auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
    if (!engine) return nullptr;
    auto t = std::make_unique<PdfModel>();
    t->model = std::make_unique<FixedPageModel>(std::move(engine), kind, &t->host);
    t->model->InitLayout(mode, 1, viewport.dx, viewport.dy, 72);
    t->model->SetZoom(zoom);
    t->model->ShowPage(1, false);
    return t;
}

// GTEST_SKIP returns from the enclosing test body. Inside a loop, a failed open therefore skips
// all remaining cases, not just the current one.
#define OPEN_OR_SKIP(var, mode, zoom)                                            \
    auto var = OpenSizesPdf(mode, zoom);                                         \
    if (!var) GTEST_SKIP() << "pdf/sizes.pdf missing or the PDF engine cannot open it"

}  // namespace

TEST(FixedPagePdf, PageBoxesComeFromTheDocument) {
    OPEN_OR_SKIP(t, DisplayMode::Continuous, 100);
    FixedPageModel& m = *t->model;
    ASSERT_EQ(m.PageCount(), 3);
    EXPECT_EQ(m.PageInfo(1)->page, DRect(0, 0, 612, 792));
    EXPECT_EQ(m.PageInfo(2)->page, DRect(0, 0, 649, 323));
    EXPECT_EQ(m.PageInfo(3)->page, DRect(0, 0, 792, 612));
    EXPECT_EQ(m.DefaultExtension(), ".pdf");
    ExpectInvariants(m);
}

// Worked numbers: in Facing mode, page 2 twice is 2 × 649 = 1298, plus a gap of 4 gives 1302.
// Facing fit width expects 792 rather than 775, so no scroll-bar width is subtracted there.
TEST(FixedPagePdf, FittedZooms) {
    // 800 x 600 viewport: 792 x 596 inside the margins, 775 wide with the
    // vertical scroll bar.
    struct Case {
        DisplayMode mode;
        float zoom;
        int rotation;
        float expected;
    } cases[] = {
        {DisplayMode::Continuous, kZoomFitWidth, 0, 775.0f / 792},   // the widest page decides
        {DisplayMode::Continuous, kZoomFitWidth, 90, 775.0f / 792},  // page 1 turned is 792 wide
        {DisplayMode::Continuous, kZoomFitPage, 0, 596.0f / 792},    // page 1 is the tallest
        {DisplayMode::SinglePage, kZoomFitPage, 0, 596.0f / 792},
        {DisplayMode::Facing, kZoomFitPage, 0, 792.0f / 1302},       // page 2 twice plus the gap
        {DisplayMode::Facing, kZoomFitWidth, 0, 792.0f / 1302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DisplayModeName(c.mode)) + " " + ZoomToText(c.zoom) + " " +
                     std::to_string(c.rotation));
        // Each case opens a fresh document at zoom 100, so rotation and zoom never carry over from
        // one case to the next.
        OPEN_OR_SKIP(t, c.mode, 100);
        // Rotating before the fitted zoom is applied makes the fit measure the rotated page boxes.
        t->model->RotateBy(c.rotation);
        t->model->SetZoom(c.zoom);
        EXPECT_NEAR(t->model->zoomReal(), c.expected, 1e-5);
        ExpectInvariants(*t->model);
    }
}

TEST(FixedPagePdf, RotatedLayoutAndRoundTrips) {
    OPEN_OR_SKIP(t, DisplayMode::ContinuousFacing, 100);
    FixedPageModel& m = *t->model;
    for (int rotation : {90, 180, 270, 0}) {
        SCOPED_TRACE(rotation);
        // Four turns of 90 degrees accumulate to 90, 180, 270 and back to 0.
        m.RotateBy(90);
        ASSERT_EQ(m.rotation(), rotation);
        for (float zoom : {37.0f, 100.0f, 180.0f}) {
            m.SetZoom(zoom);
            for (int p = 1; p <= 3; p++) {
                const PageLayoutInfo* pi = m.PageInfo(p);
                bool sideways = rotation % 180 != 0;
                // When the page is turned sideways, the on-screen width comes from the page
                // height. For example, page 2 at 90 degrees and zoomReal 1 is about 323 pixels
                // wide.
                double w = sideways ? pi->page.dy : pi->page.dx;
                EXPECT_NEAR(pi->pos.dx, w * m.zoomReal(), 1);
                // Round trips are only checked on visible pages.
                if (!m.IsPageVisible(p)) continue;
                // The points checked are the origin, a point with fractional coordinates, and the
                // far corner at the page size.
                for (DPoint pt : {DPoint{0, 0}, DPoint{100.5, 200.25}, DPoint{pi->page.dx, pi->page.dy}}) {
                    DPoint back = m.ScreenToPage(m.PageToScreen(p, pt), p);
                    // The tolerance is one screen pixel expressed in page units. At a zoomReal of
                    // 0.5 that allows 2 units, plus a small slack.
                    EXPECT_NEAR(back.x, pt.x, 1.0 / m.zoomReal() + 1e-3);
                    EXPECT_NEAR(back.y, pt.y, 1.0 / m.zoomReal() + 1e-3);
                }
            }
            ExpectInvariants(m);
        }
    }
}

TEST(FixedPagePdf, NavigationAndState) {
    OPEN_OR_SKIP(t, DisplayMode::SinglePage, kZoomFitPage);
    FixedPageModel& m = *t->model;
    EXPECT_TRUE(m.NextPage());
    EXPECT_TRUE(m.NextPage());
    // NextPage reports false once page 3, the last page, is reached.
    EXPECT_FALSE(m.NextPage());
    EXPECT_EQ(m.CurrentPage(), 3);
    EXPECT_TRUE(m.FirstPage());
    EXPECT_TRUE(m.LastPage());
    // Stepping back in history undoes the LastPage jump and lands on page 1.
    m.MoveInHistory(-1);
    EXPECT_EQ(m.CurrentPage(), 1);
    ControllerState st;
    // Mode and zoom are saved as text names, and no decryption key is stored for this unencrypted
    // file.
    m.SaveStateTo(st);
    EXPECT_EQ(st.filePath, testsupport::CorpusPath("pdf/sizes.pdf"));
    EXPECT_EQ(st.displayMode, "single page");
    EXPECT_EQ(st.zoom, "fit page");
    EXPECT_EQ(st.pageNo, 1);
    EXPECT_TRUE(st.decryptionKey.empty());
}

// Fitting the content of a page that never finishes drawing: the UI thread
// gives up measuring it and fits the whole page.
TEST(FixedPagePdf, FitContentOfAHostilePageFitsTheWholePage) {
    // The hostile PDF is generated into a temporary directory, so the model is built here directly
    // instead of through OpenSizesPdf.
    std::string path = testsupport::MakeTempDir() + "/hostile.pdf";
    ASSERT_TRUE(testsupport::WriteFile(path, MakeFormBombPdf()));
    EngineKind kind = EngineKind::None;
    auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
    ASSERT_TRUE(engine);
    PdfModel t;
    t.model = std::make_unique<FixedPageModel>(std::move(engine), kind, &t.host);
    auto start = std::chrono::steady_clock::now();
    t.model->InitLayout(DisplayMode::SinglePage, 1, 800, 600, 72);
    t.model->SetZoom(kZoomFitContent);
    t.model->ShowPage(1, false);
    // Layout, fit-content zoom and showing the page must together finish within 10 seconds,
    // despite a page that never finishes drawing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The same zoom as fitting the page.
    float fitContent = t.model->zoomReal();
    // Fitting the whole page afterwards must produce exactly the zoom that fit-content fell back
    // to.
    t.model->SetZoom(kZoomFitPage);
    EXPECT_FLOAT_EQ(fitContent, t.model->zoomReal());
}
