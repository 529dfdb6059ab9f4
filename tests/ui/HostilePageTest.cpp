// A page that never ends in the library, open in one tab: a second
// document in another tab still renders, and closing the hostile tab and
// quitting both end promptly. The limits here are generous on purpose;
// bench/hostile_page.sh measures the times.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <chrono>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "ui/AppShutdown.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/FrameWindow.h"
#include "utils/FileUtil.h"

using testsupport::CloseAllFrames;

namespace {

using Clock = std::chrono::steady_clock;

class HostilePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = false;
        s.SessionData.clear();
        Ui().quitWhenLastFrameCloses = false;
        bomb = testsupport::MakeTempDir() + "/hostile.pdf";
        ASSERT_TRUE(testsupport::WriteFile(bomb, MakeFormBombPdf()));
    }
    void TearDown() override { CloseAllFrames(); }
    std::string bomb;
};

FixedPageModel* ModelOf(DocTab* tab) {
    return tab && tab->ctrl ? tab->ctrl->AsFixedPage() : nullptr;
}

// Paints the canvas (which asks the cache for what is missing) until the
// model's first page has its exact bitmap.
bool WaitForFirstPage(FrameWindow* frame, FixedPageModel* model, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    RenderCache& cache = RenderCache::Global();
    while (Clock::now() < end) {
        frame->canvas->repaint();
        QApplication::processEvents();
        if (CachedBitmap* e = cache.FindBitmap(model, 1, model->rotation(), model->zoomReal(), nullptr)) {
            bool rendered = e->bitmap != nullptr;
            cache.ReleaseBitmap(e);
            if (rendered) return true;
        }
        QTest::qWait(20);
    }
    return false;
}

void CtrlMouse(QWidget* w, QEvent::Type type, QPoint pt) {
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pt), w->mapToGlobal(QPointF(pt)), Qt::LeftButton, buttons, Qt::ControlModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// Copying a rectangle of the plain page while the hostile one holds the
// engine: the command returns at once, and the clipboard fills once the
// engine is free (at the hostile page's time budget at the latest).
TEST_F(HostilePageTest, CopyingARectangleDoesNotWaitForTheEngine) {
    std::string two = testsupport::MakeTempDir() + "/hostile-two.pdf";
    ASSERT_TRUE(testsupport::WriteFile(two, MakeFormBombPdf(10, 10, "BT /F1 24 Tf 20 100 Td (Plain words) Tj ET")));
    FrameWindow* frame = testsupport::OpenShown(two, 800, 600);
    ASSERT_TRUE(frame);
    FixedPageModel* m = ModelOf(frame->currentTab);
    ASSERT_TRUE(m);
    frame->ctrl->ChangeDisplayMode(DisplayMode::Continuous);
    frame->ctrl->SetZoom(100);
    frame->canvas->repaint();  // page 1 goes to the render thread and stays there
    QApplication::processEvents();
    QTest::qWait(300);
    ASSERT_TRUE(m->IsPageShown(2));
    IRect page2 = m->PageToScreen(2, DRect(0, 0, 200, 200));
    CtrlMouse(frame->canvas, QEvent::MouseButtonPress, QPoint(page2.x + 2, page2.y + 2));
    CtrlMouse(frame->canvas, QEvent::MouseMove, QPoint(page2.x + page2.dx - 2, page2.y + page2.dy - 2));
    CtrlMouse(frame->canvas, QEvent::MouseButtonRelease, QPoint(page2.x + page2.dx - 2, page2.y + page2.dy - 2));
    QApplication::clipboard()->clear();

    Clock::time_point start = Clock::now();
    ASSERT_TRUE(CopySelectionToClipboard(frame));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the copy waited for the engine";
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }, 60000));
    EXPECT_TRUE(QApplication::clipboard()->text().contains("Plain words"))
        << QApplication::clipboard()->text().toStdString();
    EXPECT_FALSE(qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData()).isNull());
}

TEST_F(HostilePageTest, ASecondDocumentRendersAndEverythingClosesPromptly) {
    // A real document from the corpus when there is one.
    std::string second = testsupport::CorpusPath("pdf/sizes.pdf");
    if (second.empty() || !file::Exists(second)) {
        second = WriteTestPdf("hostile-neighbour.pdf", 3, kTwoColorContent);
    }
    FrameWindow* frame = testsupport::OpenShown(bomb, 800, 600);
    ASSERT_TRUE(frame);
    DocTab* hostileTab = frame->currentTab;
    ASSERT_TRUE(ModelOf(hostileTab));
    frame->canvas->repaint();  // the hostile page goes to the render thread
    QApplication::processEvents();
    QTest::qWait(200);

    ASSERT_EQ(OpenDocument({.path = second, .window = frame}), frame);
    DocTab* secondTab = frame->currentTab;
    ASSERT_NE(secondTab, hostileTab);
    ASSERT_TRUE(ModelOf(secondTab));
    // The hostile page gives way at its time budget at the latest.
    EXPECT_TRUE(WaitForFirstPage(frame, ModelOf(secondTab), std::chrono::seconds(60)));

    // Another hostile tab, closed while its page is in the engine.
    std::string copy = bomb + ".2.pdf";
    ASSERT_TRUE(testsupport::WriteFile(copy, MakeFormBombPdf()));
    ASSERT_EQ(OpenDocument({.path = copy, .window = frame}), frame);
    hostileTab = frame->currentTab;
    frame->canvas->repaint();
    QApplication::processEvents();
    QTest::qWait(200);
    Clock::time_point start = Clock::now();
    CloseTab(frame, hostileTab);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "closing the hostile tab";
    EXPECT_EQ(frame->tabs.size(), 2u);

    // Quitting with the hostile page rendering in another window.
    CurrentSettings().UseTabs = false;
    std::string third = bomb + ".3.pdf";
    ASSERT_TRUE(testsupport::WriteFile(third, MakeFormBombPdf()));
    FrameWindow* other = testsupport::OpenShown(third, 600, 400);
    ASSERT_TRUE(other);
    other->canvas->repaint();
    QApplication::processEvents();
    QTest::qWait(200);
    start = Clock::now();
    QuitApplication();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "quitting";
    EXPECT_TRUE(Frames().empty());
    ClearQuitRequest();
}
