// The print command of a real frame on the offscreen platform, against a
// private CUPS server: the dialog and its Advanced tab, selections, the
// dialog's page ranges and page set, and background jobs that are stopped
// by closing their box, their document or their frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

#include "CupsTestServer.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Commands.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/PrintUi.h"

using testsupport::CloseAllFrames;
using testsupport::OpenShown;

namespace {

// Writes a text PDF of `pages` pages as text.pdf in `dir`; the name is fixed, so a second call in
// the same directory replaces the first file.
std::string WriteTextPdf(const std::string& dir, int pages) {
    std::string path = dir + "/text.pdf";
    testsupport::WriteFile(path, MakeTextPdf(pages));
    return path;
}


// Extracts the text of the single page `page` by passing it as both first and last page to
// pdftotext, which writes to stdout ("-").
std::string PdfText(const std::string& pdf, int page) {
    return testsupport::ToolOutput(
        {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
}

template <typename T>
T* Child(QWidget* root, const char* name) {
    // Searches all descendants by object name, so it finds widgets inside the dialog's tabs as
    // well; returns null when none matches, and the tests dereference the result directly.
    return root->findChild<T*>(name);
}

class PrintUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = false;
        s.RememberStatePerDocument = false;
        Ui().quitWhenLastFrameCloses = false;
        dir = testsupport::MakeTempDir();
    }
    void TearDown() override {
        // Clears the hooks so lambdas that capture a finished test's locals are never called by a
        // later test.
        PrintHooks() = {};
        CloseAllFrames();
    }

    // Starts the private server for tests that print to a queue.
    bool StartServer() {
        std::string why;
        server = CupsTestServer::Start(&why);
        // Null when no private server can start; callers then skip the test instead of failing.
        if (!server) return false;
        queue = server->AddQueue("FU");
        return !queue.empty();
    }

    // Polls in 20 ms event slices until the frame's job ends or `ms` passes; on timeout it returns
    // quietly and the test's own checks report the failure.
    static void WaitUntilIdle(FrameWindow* f, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (IsPrintRunning(f) && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // The dialog accepted as it is, into `file` ("Print to File").
    static std::function<int(QPrintDialog&)> AcceptInto(const std::string& file,
                                                        std::function<void(QPrintDialog&)> setUp = {}) {
        // The output file is set after accept(), because accept() copies the dialog's own widgets
        // onto the printer and would replace an earlier value.
        return [file, setUp](QPrintDialog& d) {
            if (setUp) setUp(d);
            d.accept();
            d.printer()->setOutputFileName(QString::fromStdString(file));
            return d.result();
        };
    }

    std::string dir;
    std::unique_ptr<CupsTestServer> server;
    std::string queue;
};

TEST_F(PrintUiTest, DialogOffersTheAdvancedTabAndCancellingPrintsNothing) {
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 3), 800, 600);
    ASSERT_TRUE(frame);
    bool seen = false;
    PrintHooks().runDialog = [&](QPrintDialog& d) {
        QWidget* tab = Child<QWidget>(&d, "PrintAdvanced");
        EXPECT_TRUE(tab);
        if (tab) {
            EXPECT_EQ(tab->windowTitle(), "Advanced");
            EXPECT_TRUE(Child<QRadioButton>(tab, "PrintAllPages")->isChecked());
            EXPECT_TRUE(Child<QRadioButton>(tab, "PrintShrink")->isChecked());
            EXPECT_EQ(Child<QRadioButton>(tab, "PrintFit")->text(), "&Fit pages to printable area");
        }
        // No selection: the selection choice is off.
        EXPECT_FALSE(d.testOption(QAbstractPrintDialog::PrintSelection));
        EXPECT_TRUE(d.testOption(QAbstractPrintDialog::PrintCurrentPage));
        // The dialog's page limit is the document's page count, 3 here.
        EXPECT_EQ(d.maxPage(), 3);
        seen = true;
        return (int)QDialog::Rejected;
    };
    // A rejected dialog makes ShowPrintDialog return false and starts no job.
    EXPECT_FALSE(ShowPrintDialog(frame, false));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(IsPrintRunning(frame));
}

TEST_F(PrintUiTest, CtrlPAndTheToolbarPrintOnlyWithPrinterAccess) {
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 2), 800, 600);
    ASSERT_TRUE(frame);
    int shown = 0;
    PrintHooks().runDialog = [&](QPrintDialog&) {
        shown++;
        return (int)QDialog::Rejected;
    };
    // Both the Ctrl+P shortcut and the toolbar command reach the same hook, so the counter rises
    // by one each.
    QTest::keyClick(frame->canvas, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(shown, 1);
    DispatchCommand(frame, CmdPrintToolbar);
    EXPECT_EQ(shown, 2);
    policy::RestrictPermissions(policy::kPrinterAccess);
    QTest::keyClick(frame->canvas, Qt::Key_P, Qt::ControlModifier);
    DispatchCommand(frame, CmdPrint);
    // With printer access removed, neither the shortcut nor the menu command shows the dialog, so
    // the count stays at 2.
    EXPECT_EQ(shown, 2);
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile("/nonexistent/restrict.ini", false));
}

TEST_F(PrintUiTest, WithoutDiskAccessCtrlPPrintsAtOnceToTheDefaultQueue) {
    if (!StartServer()) GTEST_SKIP() << "no private CUPS server here";
    ASSERT_TRUE(server->SetDefault(queue));
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 2), 800, 600);
    ASSERT_TRUE(frame);
    bool shown = false;
    PrintHooks().runDialog = [&](QPrintDialog&) {
        shown = true;
        return (int)QDialog::Rejected;
    };
    policy::RestrictPermissions(policy::kDiskAccess);
    QTest::keyClick(frame->canvas, Qt::Key_P, Qt::ControlModifier);
    // Policies are restored before any assertion, so an ASSERT that returns early cannot leave
    // disk access restricted for later tests.
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile("/nonexistent/restrict.ini", false));
    EXPECT_FALSE(shown);
    std::vector<int> jobs = server->JobIds(queue);
    // Exactly one job must reach the default queue, sent without ever showing the dialog.
    ASSERT_EQ(jobs.size(), 1u);
    std::string out = server->WaitForOutput(queue, jobs[0]);
    EXPECT_EQ(ReadPdfInfo(out).pages, 2);
}

TEST_F(PrintUiTest, AdvancedTabChoicesShapeTheJobFile) {
    if (!testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "no poppler-utils";
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 6), 800, 600);
    ASSERT_TRUE(frame);
    std::string out = dir + "/even.pdf";
    PrintHooks().runDialog = AcceptInto(out, [](QPrintDialog& d) {
        Child<QRadioButton>(&d, "PrintEvenPages")->setChecked(true);
        Child<QRadioButton>(&d, "PrintFit")->setChecked(true);
    });
    ASSERT_TRUE(ShowPrintDialog(frame, false));
    WaitUntilIdle(frame);
    // Even pages of 6 are 2, 4 and 6, so the job has 3 sheets: sheet 1 holds page 2's words and
    // sheet 3 holds page 6's.
    EXPECT_EQ(ReadPdfInfo(out).pages, 3);
    if (testsupport::HaveTool("pdftotext")) {
        EXPECT_NE(PdfText(out, 1).find("word2x"), std::string::npos);
        EXPECT_NE(PdfText(out, 3).find("word6x"), std::string::npos);
    }
}

TEST_F(PrintUiTest, RectangleSelectionPrintsAlone) {
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 3), 800, 600);
    ASSERT_TRUE(frame);
    FixedPageModel* m = frame->ctrl->AsFixedPage();
    // Around the first page's square (page coordinates, y down).
    IRect s = m->PageToScreen(1, DRect(60, 792 - 240, 80, 80));
    auto mouse = [&](QEvent::Type type, QPoint pt) {
        // Left button held for press and move, none on release, with Ctrl held throughout; the
        // assertion below checks that this drag left a shown selection.
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(pt), frame->canvas->mapToGlobal(QPointF(pt)), Qt::LeftButton, buttons,
                      Qt::ControlModifier);
        QApplication::sendEvent(frame->canvas, &e);
    };
    mouse(QEvent::MouseButtonPress, QPoint(s.x, s.y));
    mouse(QEvent::MouseMove, QPoint(s.x + s.dx, s.y + s.dy));
    mouse(QEvent::MouseButtonRelease, QPoint(s.x + s.dx, s.y + s.dy));
    ASSERT_TRUE(frame->canvas->Input().showSelection());

    std::string out = dir + "/selection.pdf";
    // Qt's accept() reads the range from its own radio buttons.
    PrintHooks().runDialog = [out](QPrintDialog& d) {
        EXPECT_TRUE(d.testOption(QAbstractPrintDialog::PrintSelection));
        if (auto* sel = d.findChild<QRadioButton*>("printSelection")) sel->setChecked(true);
        d.accept();
        d.printer()->setOutputFileName(QString::fromStdString(out));
        // Set after accept() for the same reason as the file name, so the job prints the selection
        // and not the range the dialog's buttons imply.
        d.printer()->setPrintRange(QPrinter::Selection);
        return d.result();
    };
    ASSERT_TRUE(ShowPrintDialog(frame, false));
    WaitUntilIdle(frame);
    ASSERT_TRUE(std::filesystem::exists(out));
    // The sheet is rendered at 20 pixels per inch; the selection alone must give exactly one
    // sheet.
    std::vector<GreyPage> pages = RasterizePdf(out, 20);
    ASSERT_EQ(pages.size(), 1u);
    // Only the square, at its real size (shrink never enlarges), in the
    // middle of the sheet.
    const GreyPage& g = pages[0];
    int dark = 0;
    double cx = 0, cy = 0;
    for (int y = 0; y < g.height; y++) {
        for (int x = 0; x < g.width; x++) {
            if (g.At(x, y) >= 128) continue;
            dark++;
            cx += x;
            cy += y;
        }
    }
    // The square is 60 points wide: 60 / 72 × 20 ≈ 16.7 pixels a side, so about 278 dark pixels,
    // allowed to differ by 40%.
    double side = 60.0 / 72 * 20;
    EXPECT_NEAR(dark, side * side, side * side * 0.4);
    ASSERT_GT(dark, 0);
    // The centroid of the dark pixels must lie within 3 pixels of the sheet's centre on both axes.
    EXPECT_NEAR(cx / dark, g.width / 2.0, 3);
    EXPECT_NEAR(cy / dark, g.height / 2.0, 3);
    if (testsupport::HaveTool("pdftotext")) {
        // No text may print, because the selection covers only the square.
        EXPECT_EQ(PdfText(out, 1).find("word"), std::string::npos);
    }
}

// "Pages: 2-3,5" with odd pages: Qt counts its page set from page 2, the
// first page it would print, so it asks CUPS for its "even" pages; the job
// prints pages 3 and 5 itself and sends neither option.
TEST_F(PrintUiTest, PagesFieldWithOddPagesPrintsThoseAndSendsNoPageSet) {
    if (!StartServer()) GTEST_SKIP() << "no private CUPS server here";
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 6), 800, 600);
    ASSERT_TRUE(frame);
    bool haveFields = true;
    std::string file;  // set: "Print to File" into it
    PrintHooks().runDialog = [&](QPrintDialog& d) {
        auto* printers = d.findChild<QComboBox*>("printers");
        // Picks the private queue by its name in the printer list.
        if (printers) printers->setCurrentIndex(printers->findText(QString::fromStdString(queue)));
        auto* pagesButton = d.findChild<QRadioButton*>("pagesRadioButton");
        auto* pagesEdit = d.findChild<QLineEdit*>("pagesLineEdit");
        auto* pageSet = d.findChild<QComboBox*>("pageSetCombo");
        haveFields = pagesButton && pagesEdit && pageSet;
        if (!haveFields) return (int)QDialog::Rejected;
        pagesButton->setChecked(true);
        pagesEdit->setText("2-3,5");
        int odd = -1;
        // The entry is found by its text, as its index is not fixed; if several match, the last
        // one wins.
        for (int i = 0; i < pageSet->count(); i++) {
            if (pageSet->itemText(i).contains("Odd", Qt::CaseInsensitive)) odd = i;
        }
        pageSet->setCurrentIndex(odd);
        d.accept();
        if (!file.empty()) d.printer()->setOutputFileName(QString::fromStdString(file));
        return d.result();
    };
    bool started = ShowPrintDialog(frame, false);
    // Checked only after the call, because the hook runs inside ShowPrintDialog and records there
    // whether the fields exist.
    if (!haveFields) GTEST_SKIP() << "this Qt's dialog has no Pages field";
    ASSERT_TRUE(started);
    WaitUntilIdle(frame);
    std::vector<int> jobs = server->JobIds(queue);
    ASSERT_EQ(jobs.size(), 1u);
    std::string out = server->WaitForOutput(queue, jobs[0]);
    ASSERT_FALSE(out.empty());
    // The job sends pages 3 and 5 only, so CUPS outputs 2 pages.
    EXPECT_EQ(ReadPdfInfo(out).pages, 2);
    std::map<std::string, std::string> attrs = server->JobAttributes(jobs[0]);
    EXPECT_EQ(attrs.count("page-set"), 0u);
    EXPECT_EQ(attrs.count("page-ranges"), 0u);
    // The job is named after the document's file name.
    EXPECT_EQ(attrs["job-name"], "text.pdf");
    // Which pages: page N's square is centred at 32 + 70 N points across
    // the 612-point page (the text above it is left out).
    std::vector<GreyPage> sheets = RasterizePdf(out, 20);
    ASSERT_EQ(sheets.size(), 2u);
    for (auto [i, pageNo] : {std::pair{0, 3}, {1, 5}}) {
        const GreyPage& g = sheets[(size_t)i];
        double sum = 0;
        int n = 0;
        // Rows above 30% of the height are skipped so the text doesn't shift the centroid; only
        // the square's dark pixels count.
        for (int y = g.height * 3 / 10; y < g.height; y++) {
            for (int x = 0; x < g.width; x++) {
                if (g.At(x, y) < 128) sum += x, n++;
            }
        }
        ASSERT_GT(n, 0);
        // Page 3's square is centred at (32 + 210) / 612 ≈ 0.395 of the width and page 5's at 382
        // / 612 ≈ 0.624; each must be within 0.04.
        EXPECT_NEAR(sum / n / g.width, (32 + 70.0 * pageNo) / 612, 0.04) << "sheet " << i + 1;
    }

    // Into a file Qt offers no page set: the ranges alone.
    file = dir + "/pages.pdf";
    // The same hook runs again; now that `file` is set, the job prints to it rather than to the
    // queue.
    ASSERT_TRUE(ShowPrintDialog(frame, false));
    WaitUntilIdle(frame);
    // Ranges 2-3 and 5 with no page set give 3 sheets, holding pages 2, 3 and 5 in that order.
    EXPECT_EQ(ReadPdfInfo(file).pages, 3);
    if (testsupport::HaveTool("pdftotext")) {
        for (auto [sheet, word] : {std::pair{1, "word2x"}, {2, "word3x"}, {3, "word5x"}}) {
            EXPECT_NE(PdfText(file, sheet).find(word), std::string::npos) << PdfText(file, sheet);
        }
    }
}

// A job slow enough to be stopped midway: bitmaps of many pages.
struct StopCase {
    // Shown by SCOPED_TRACE so a failure names the case.
    const char* name;
    // Performs the close under test; it may destroy the frame it gets.
    std::function<void(FrameWindow*)> stop;
};

TEST_F(PrintUiTest, ClosingTheBoxTheDocumentOrTheFrameStopsTheJob) {
    if (!StartServer()) GTEST_SKIP() << "no private CUPS server here";
    // 200 pages printed as images keep the job running long enough to be stopped midway.
    std::string src = WriteTextPdf(dir, 200);
    const StopCase cases[] = {
        {"box", [](FrameWindow* f) { f->notifications->Boxes().front()->Dismiss(); }},
        {"document", [](FrameWindow* f) { CloseTab(f, f->currentTab); }},
        {"frame", [](FrameWindow* f) { CloseFrame(f, false, true); }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameWindow* frame = OpenShown(src, 800, 600);
        ASSERT_TRUE(frame);
        PrintHooks().runDialog = [&](QPrintDialog& d) {
            if (auto* printers = d.findChild<QComboBox*>("printers")) {
                printers->setCurrentIndex(printers->findText(QString::fromStdString(queue)));
            }
            // Printing pages as images makes each page slow to send; the widget is set through its
            // "checked" property.
            Child<QWidget>(&d, "PrintAsImage")->setProperty("checked", true);
            d.accept();
            return d.result();
        };
        ASSERT_TRUE(ShowPrintDialog(frame, false));
        // The job runs in the background, and its progress box is the frame's only notification,
        // which the "box" case dismisses.
        ASSERT_TRUE(IsPrintRunning(frame));
        ASSERT_EQ(frame->notifications->Boxes().size(), 1u);
        // Let it print a little.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Closing the frame deletes it, so the guard tells whether `frame` may still be used.
        QPointer<FrameWindow> guard(frame);
        t.restart();
        c.stop(frame);
        if (guard) WaitUntilIdle(frame, 10000);
        // Stopping, including the wait, must take under 5 seconds even though the wait allows 10.
        EXPECT_LT(t.elapsed(), 5000);
        if (guard) {
            EXPECT_FALSE(IsPrintRunning(frame));
        }
        // Lets pending events finish the cancellation before the server is asked for jobs.
        for (int i = 0; i < 20; i++) QApplication::processEvents(QEventLoop::AllEvents, 20);
        // A stopped job must leave nothing queued on the server.
        EXPECT_TRUE(server->JobIds(queue).empty());
        // Closes what the "box" and "document" cases leave open, so each case starts from a fresh
        // frame.
        CloseAllFrames();
    }
}

TEST_F(PrintUiTest, ClosingAPrintingFrameAsksFirstAndACancelledJobLeavesNoFile) {
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 200), 800, 600);
    ASSERT_TRUE(frame);
    std::string out = dir + "/long.pdf";
    PrintHooks().runDialog = AcceptInto(out, [](QPrintDialog& d) {
        Child<QWidget>(&d, "PrintAsImage")->setProperty("checked", true);
    });
    ASSERT_TRUE(ShowPrintDialog(frame, false));
    ASSERT_TRUE(IsPrintRunning(frame));
    int asked = 0;
    // The first prompt answers no and the second yes, so the first close is refused and the second
    // cancels the job.
    PrintHooks().askAbort = [&] { return ++asked == 2; };
    QPointer<FrameWindow> guard(frame);
    CloseFrame(frame, false, false);
    ASSERT_TRUE(guard);
    // The refused close asks once and leaves both the frame and the job alive.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsPrintRunning(frame));
    CloseFrame(frame, false, false);
    EXPECT_EQ(asked, 2);
    for (int i = 0; i < 10; i++) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(guard && IsPrintRunning(frame));
    // A job cancelled midway removes its partial output file.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PrintUiTest, WaitingPrintFinishesBeforeReturning) {
    FrameWindow* frame = OpenShown(WriteTextPdf(dir, 2), 800, 600);
    ASSERT_TRUE(frame);
    std::string out = dir + "/waited.pdf";
    PrintHooks().runDialog = AcceptInto(out);
    // With waiting requested, the call returns only after the job ends, so the file is complete at
    // once.
    ASSERT_TRUE(ShowPrintDialog(frame, true));
    EXPECT_FALSE(IsPrintRunning(frame));
    EXPECT_EQ(ReadPdfInfo(out).pages, 2);
}

}  // namespace
