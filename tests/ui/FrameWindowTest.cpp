/*
 * Tests for one frame window as a user drives it. They cover opening a PDF and seeing its colours
 * on the canvas, a second file opening as a tab or as a new frame, closing tabs, page and zoom
 * kept across close and reopen, and missing, damaged and encrypted files. They also cover default
 * and remembered passwords, the open dialog's filters, and reload. Each test opens files through
 * OpenShown at 500 x 400 and inspects the frame's tabs, controller, notifications and canvas
 * pixels. TearDown closes every frame so the next test starts empty.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/FileHistory.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

// Pages drawn from kTwoColorContent: page point (50,50) shows red and (150,50) shows blue, as
// OpeningAPdfShowsItsPages checks.
std::string WriteTwoColorPdf(const std::string& name, int pages = 1) {
    return WriteTestPdf(name, pages, kTwoColorContent);
}

// Each test starts without frames and with the settings it sets itself.
class FrameTest : public ::testing::Test {
  protected:
    // Clears the history so no earlier test's page or zoom is applied on open. Turns off quitting
    // on the last frame so TearDown's CloseAllFrames does not request a quit.
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = true;
        s.RememberStatePerDocument = true;
        s.FileStates.clear();
        Ui().askPassword = nullptr;
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        CloseAllFrames();
        // Password tests install lambdas that capture locals by reference. Clearing the callback
        // here keeps a later prompt from calling into a finished test.
        Ui().askPassword = nullptr;
    }

    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 500, 400);
    }
};

// Null when the frame or its controller is null; otherwise whatever AsFixedPage gives.
FixedPageModel* ModelOf(FrameWindow* frame) {
    return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

// Waits until `pred` holds, pumping events (renders finish on another thread).
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    // Polls every 20 ms. qWait processes events in between so finished renders are painted; one
    // last check is made after the timeout.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

QRgb CanvasPixel(FrameWindow* frame, IPoint pt) {
    // Grabs the canvas as painted. The alpha byte is masked off so colours compare as 0xRRGGBB.
    QImage img = frame->canvas->grab().toImage();
    return img.pixel(pt.x, pt.y) & 0xFFFFFF;
}

}  // namespace

TEST_F(FrameTest, OpeningAPdfShowsItsPages) {
    FrameWindow* frame = Open(WriteTwoColorPdf("show.pdf"));
    ASSERT_TRUE(frame);
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    EXPECT_EQ(frame->objectName(), "FOLVANE_PDF_FRAME");
    EXPECT_EQ(frame->canvas->objectName(), "FOLVANE_PDF_CANVAS");
    EXPECT_EQ(frame->windowTitle(), "show.pdf - FolvanePDF");
    // Maps page points to canvas pixels at the model's current zoom and scroll.
    IPoint red = model->PageToScreen(1, DPoint{50, 50});
    IPoint blue = model->PageToScreen(1, DPoint{150, 50});
    EXPECT_TRUE(WaitFor([&] { return CanvasPixel(frame, red) == 0xFF0000 && CanvasPixel(frame, blue) == 0x0000FF; }))
        << std::hex << CanvasPixel(frame, red) << " " << CanvasPixel(frame, blue);
}

TEST_F(FrameTest, SecondFileOpensAsTabOrAsFrame) {
    std::string a = WriteTwoColorPdf("a.pdf"), b = WriteTwoColorPdf("b.pdf");
    FrameWindow* first = Open(a);
    ASSERT_TRUE(first);
    FrameWindow* second = Open(b);
    // With UseTabs on, the second file reuses the same frame: two tabs, the new one current at
    // index 1.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->tabs.size(), 2u);
    EXPECT_EQ(first->tabBar->count(), 2);
    EXPECT_EQ(first->tabBar->currentIndex(), 1);
    EXPECT_EQ(first->currentTab->filePath, b);
    // Switching back shows the first document again.
    first->tabBar->setCurrentIndex(0);
    EXPECT_EQ(first->currentTab->filePath, a);
    EXPECT_EQ(ModelOf(first)->DocumentPath(), a);

    // With tabs off, the third file gets its own frame, making two.
    CurrentSettings().UseTabs = false;
    FrameWindow* third = Open(WriteTwoColorPdf("c.pdf"));
    ASSERT_TRUE(third);
    EXPECT_NE(third, first);
    EXPECT_EQ(Frames().size(), 2u);
}

TEST_F(FrameTest, ClosingATabKeepsTheOthers) {
    FrameWindow* frame = Open(WriteTwoColorPdf("t1.pdf"));
    Open(WriteTwoColorPdf("t2.pdf"));
    ASSERT_EQ(frame->tabs.size(), 2u);
    // Closing the current tab (t2) leaves t1 current with a live model. Closing that one too
    // leaves a frame with no tabs, no controller and the bare title.
    CloseTab(frame, frame->currentTab);
    ASSERT_EQ(frame->tabs.size(), 1u);
    EXPECT_EQ(frame->tabBar->count(), 1);
    ASSERT_TRUE(ModelOf(frame));
    // WriteTwoColorPdf is called again to get t1.pdf's path.
    EXPECT_EQ(frame->currentTab->filePath, WriteTwoColorPdf("t1.pdf"));
    CloseTab(frame, frame->currentTab);
    EXPECT_TRUE(frame->tabs.empty());
    EXPECT_EQ(frame->ctrl, nullptr);
    EXPECT_EQ(frame->windowTitle(), "FolvanePDF");
}

TEST_F(FrameTest, ReopeningRestoresPageAndZoom) {
    std::string path = WriteTwoColorPdf("state.pdf", 6);
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(ModelOf(frame));
    ModelOf(frame)->SetZoom(150);
    ModelOf(frame)->ShowPage(4, true);
    ASSERT_EQ(ModelOf(frame)->CurrentPage(), 4);
    // Closing the frame leaves the document's page and zoom in the history, found below by path.
    CloseFrame(frame, false, true);
    ASSERT_TRUE(Frames().empty());
    DocState* ds = FileHistory::Find(CurrentSettings(), path);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->PageNo, 4);
    // Zoom is kept as text, so 150 reads back as "150". value_or makes a missing zoom compare as
    // "".
    EXPECT_EQ(ds->Zoom.value_or(""), "150");

    // Reopening the same path must apply the stored page and zoom.
    frame = Open(path);
    ASSERT_TRUE(ModelOf(frame));
    EXPECT_EQ(ModelOf(frame)->CurrentPage(), 4);
    EXPECT_FLOAT_EQ(ModelOf(frame)->ZoomSetting(), 150);
}

TEST_F(FrameTest, MissingFileIsReportedAndOpensNothing) {
    FrameWindow* frame = Open(WriteTwoColorPdf("present.pdf"));
    ASSERT_TRUE(frame);
    OpenRequest r;
    r.path = "/nonexistent/folder/missing.pdf";
    r.window = frame;
    // A missing path returns false. The error appears as a notification box on the canvas, and the
    // existing tab stays.
    EXPECT_FALSE(OpenDocument(r));
    auto boxes = frame->notifications->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->Text(), "File /nonexistent/folder/missing.pdf not found");
    EXPECT_EQ(boxes[0]->objectName(), "FOLVANE_PDF_NOTIFICATION_WINDOW");
    EXPECT_EQ(boxes[0]->parentWidget(), frame->canvas);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_EQ(frame->tabs.size(), 1u);
    // A second such message replaces the first: one box.
    r.path = "/nonexistent/other.pdf";
    EXPECT_FALSE(OpenDocument(r));
    boxes = frame->notifications->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->Text(), "File /nonexistent/other.pdf not found");
}

TEST_F(FrameTest, DamagedFileShowsLoadErrorTab) {
    std::string path = WriteTwoColorPdf("damaged.pdf");
    // Overwrites the file with a bare header. Opening it still makes a tab for the path, but with
    // no controller.
    testsupport::WriteFile(path, "%PDF-1.4 nothing useful here");
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->ctrl, nullptr);
    ASSERT_EQ(frame->tabs.size(), 1u);
    EXPECT_EQ(frame->currentTab->filePath, path);
}

TEST_F(FrameTest, WrongPasswordThenCancelLeavesNoTab) {
    std::string path = WriteTwoColorPdf("locked.pdf");
    // WriteTwoColorPdf supplies the path, then the file becomes one encrypted page with password
    // "secret".
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({TestPage{"[0 0 200 100]", "", kTwoColorContent}}), path, "secret"));
    FrameWindow* frame = Open(WriteTwoColorPdf("open.pdf"));
    ASSERT_TRUE(frame);
    int asked = 0;
    // The first call answers "wrong" and the second cancels. asked reaching 2 shows a wrong
    // password leads to another prompt, and the cancel adds no tab.
    Ui().askPassword = [&](QWidget*, const QString& name, bool) -> std::optional<PasswordAnswer> {
        EXPECT_EQ(name, "locked.pdf");
        if (asked++ == 0) return PasswordAnswer{"wrong", false};
        return std::nullopt;
    };
    OpenRequest r;
    r.path = path;
    EXPECT_FALSE(OpenDocument(r));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(frame->tabs.size(), 1u);
    ASSERT_TRUE(ModelOf(frame));
    EXPECT_EQ(ModelOf(frame)->DocumentPath(), WriteTwoColorPdf("open.pdf"));

    // The right password, remembered, opens it next time without asking.
    asked = 0;
    Ui().askPassword = [&](QWidget*, const QString&, bool) -> std::optional<PasswordAnswer> {
        asked++;
        return PasswordAnswer{"secret", true};
    };
    // One prompt for this open. After the tab closes, the next open of the same file must need
    // none.
    ASSERT_TRUE(OpenDocument(r));
    EXPECT_EQ(asked, 1);
    CloseTab(frame, frame->currentTab);
    asked = 0;
    ASSERT_TRUE(OpenDocument(r));
    EXPECT_EQ(asked, 0) << "the remembered key was used";
}

TEST_F(FrameTest, DefaultPasswordsAreTriedBeforeAsking) {
    std::string path = WriteTwoColorPdf("default-pw.pdf");
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({TestPage{"[0 0 200 100]", "", kTwoColorContent}}), path, "second"));
    // "first" fails and "second" opens the file, so the callback, which would cancel, is never
    // reached. The list is cleared after the check because SetUp and TearDown leave it alone.
    CurrentSettings().DefaultPasswords = {"first", "second"};
    int asked = 0;
    Ui().askPassword = [&](QWidget*, const QString&, bool) -> std::optional<PasswordAnswer> {
        asked++;
        return std::nullopt;
    };
    EXPECT_TRUE(Open(path));
    EXPECT_EQ(asked, 0);
    CurrentSettings().DefaultPasswords.clear();
}

TEST_F(FrameTest, OpenDialogFilters) {
    // At least three filters: every supported pattern first, then PDF, and the catch-all last.
    QStringList filters = OpenDialogFilters();
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters.front().startsWith("All supported documents ("));
    EXPECT_TRUE(filters.front().contains("*.tif"));
    EXPECT_EQ(filters[1], "PDF documents (*.pdf)");
    EXPECT_EQ(filters.back(), "All files (*)");
}

TEST_F(FrameTest, ReloadKeepsPageZoomAndHistory) {
    std::string path = WriteTwoColorPdf("reload.pdf", 5);
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(ModelOf(frame));
    ModelOf(frame)->SetZoom(200);
    ModelOf(frame)->ShowPage(3, true);
    // Two page changes leave history to go back through; CanMoveInHistory(-1) shows it survived
    // the reload.
    ModelOf(frame)->ShowPage(5, true);
    FixedPageModel* before = ModelOf(frame);
    ReloadDocument(frame, false);
    FixedPageModel* after = ModelOf(frame);
    ASSERT_TRUE(after);
    // Reload builds a new model, so the pointer differs, while page, zoom, history and the single
    // tab carry over.
    EXPECT_NE(after, before);
    EXPECT_EQ(after->CurrentPage(), 5);
    EXPECT_FLOAT_EQ(after->ZoomSetting(), 200);
    EXPECT_TRUE(after->CanMoveInHistory(-1));
    EXPECT_EQ(frame->tabs.size(), 1u);

    // An automatic reload of a file that turned bad keeps the old document.
    testsupport::WriteFile(path, "garbage");
    // With true as the second argument and the file now garbage, the frame keeps the same model
    // and only the title shows the prefix.
    ReloadDocument(frame, true);
    EXPECT_EQ(ModelOf(frame), after);
    EXPECT_TRUE(frame->windowTitle().startsWith("[Changes detected; refreshing]"));
}
