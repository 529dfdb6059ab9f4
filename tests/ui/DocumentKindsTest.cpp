// DjVu, XPS and PostScript documents opened through the frame window, as a
// user opens them: the page appears on the canvas, its text can be
// searched, and damaged documents end in an error tab or error pages.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QTest>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "engines/PsEngine.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/UiStartup.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

using testsupport::CorpusPath;

class DocumentKindsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = false;
        s.FileStates.clear();
        Ui().askPassword = nullptr;
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        CloseAllFrames();
    }
    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 600, 500);
    }
};

FixedPageModel* ModelOf(FrameWindow* frame) {
    return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

double MeanGrey(const QImage& img, const QRect& r) {
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); y++) {
        for (int x = r.left(); x <= r.right(); x++) sum += qGray(img.pixel(x, y));
    }
    return r.isEmpty() ? 0 : sum / ((double)r.width() * r.height());
}

// The average brightness of page 1 as the canvas shows it and as the
// engine renders it at the same scale. A blank, unpainted or wrong page
// differs; scaling filters do not move the average much.
struct Brightness {
    double canvas = -1, engine = -2;
};
Brightness CompareFirstPage(FrameWindow* frame) {
    Brightness b;
    FixedPageModel* model = ModelOf(frame);
    DocEngine* engine = model ? model->engine() : nullptr;
    if (!engine) return b;
    DRect box = engine->PageMediabox(1);
    IRect page = model->PageToScreen(1, box);
    QImage shot = frame->canvas->grab().toImage();
    QRect visible = QRect(page.x, page.y, page.dx, page.dy).intersected(shot.rect());
    if (visible.isEmpty() || page.dx <= 0) return b;
    b.canvas = MeanGrey(shot, visible);
    float zoom = (float)(page.dx / box.dx);
    std::unique_ptr<RenderedBitmap> bmp = engine->RenderBitmap(1, zoom, 0);
    if (!bmp) return b;
    double sum = 0;
    int n = 0;
    for (int y = visible.top(); y <= visible.bottom(); y++) {
        for (int x = visible.left(); x <= visible.right(); x++) {
            uint32_t rgb = bmp->PixelRgb(x - page.x, y - page.y);
            sum += qGray(QRgb(rgb));
            n++;
        }
    }
    b.engine = n ? sum / n : -2;
    return b;
}

}  // namespace

TEST_F(DocumentKindsTest, EachKindShowsItsFirstPage) {
    struct Case {
        const char* file;
        EngineKind kind;
        bool needsGs;
    } cases[] = {
        {"djvu/lizard2007.djvu", EngineKind::DjVu, false},
        {"djvu/djvu3spec.djvu", EngineKind::DjVu, false},
        {"xps/mb06.xps", EngineKind::XPS, false},
        {"xps/mb08.oxps", EngineKind::XPS, false},
        {"ps/golfer.eps", EngineKind::PS, true},
    };
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        if (c.needsGs && PsEngine::FindGhostscript().empty()) continue;
        FrameWindow* frame = Open(path);
        ASSERT_TRUE(frame) << c.file;
        FixedPageModel* model = ModelOf(frame);
        ASSERT_TRUE(model) << c.file;
        EXPECT_EQ(model->engineKind(), c.kind) << c.file;
        // The title may add the document's own title after the file name.
        EXPECT_TRUE(frame->windowTitle().startsWith(QString::fromStdString(std::string(file::BaseName(path)))))
            << frame->windowTitle().toStdString();
        Brightness b;
        bool shown = QTest::qWaitFor([&] {
            b = CompareFirstPage(frame);
            return std::abs(b.canvas - b.engine) < 2;
        }, 20000);
        EXPECT_TRUE(shown) << c.file << ": canvas " << b.canvas << ", engine " << b.engine;
        CloseFrame(frame, false, true);
    }
}

// There is no search bar yet: what it will search is the page text of the
// opened document's engine.
TEST_F(DocumentKindsTest, TextOfOpenedDocumentsCanBeSearched) {
    struct Case {
        const char* file;
        int page;
        const char* word;
    } cases[] = {
        {"djvu/djvu3spec.djvu", 3, "multi-page"},
        {"djvu/czech.djvu", 4, nullptr},  // any text: diacritics in the layer
        {"xps/test_text.xps", 1, "rainbow"},
    };
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        FrameWindow* frame = Open(path);
        FixedPageModel* model = ModelOf(frame);
        ASSERT_TRUE(model) << c.file;
        std::vector<IRect> coords;
        std::u16string text = model->engine()->ExtractPageText(c.page, u"\n", &coords);
        ASSERT_EQ(text.size(), coords.size()) << c.file;
        if (!c.word) {
            EXPECT_GT(text.size(), 20u) << c.file;
            continue;
        }
        std::u16string lower = text;
        for (char16_t& ch : lower) ch = str::ToLowerAscii(ch);
        size_t at = lower.find(str::ToUtf16(c.word));
        ASSERT_NE(at, std::u16string::npos) << c.file << ": " << str::ToUtf8(text.substr(0, 200));
        // The match has a place on the page to highlight.
        IRect r = coords[at];
        EXPECT_GT(r.dx, 0);
        EXPECT_TRUE(model->engine()->PageMediabox(c.page).Contains({(double)r.x, (double)r.y}));
        CloseFrame(frame, false, true);
    }
}

TEST_F(DocumentKindsTest, DamagedDocumentsEndInErrorsNotCrashes) {
    std::string tika = CorpusPath("djvu/tika-testDJVU.djvu");
    std::string indirect = CorpusPath("djvu/czech_indirect/index.djvu");
    std::string notZip = CorpusPath("xps/violation_OXPS_M1.2a.oxps");
    if (tika.empty() || indirect.empty() || notZip.empty()) GTEST_SKIP() << "corpus not present";
    for (const std::string& path : {tika, notZip}) {
        FrameWindow* frame = Open(path);
        ASSERT_TRUE(frame) << path;
        EXPECT_EQ(frame->ctrl, nullptr) << path;  // the load error tab
        EXPECT_EQ(frame->currentTab->filePath, std::filesystem::absolute(path).lexically_normal().string());
        CloseFrame(frame, false, true);
    }
    // Pages whose parts are missing are error pages among good ones.
    FrameWindow* frame = Open(indirect);
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->PageCount(), 85);
    for (int page : {2, 3, 85}) {
        model->ShowPage(page, false);
        QTest::qWait(50);
        frame->canvas->grab();
    }
    EXPECT_TRUE(frame->isVisible());
}
