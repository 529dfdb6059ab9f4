// Text selection, copying and the find thread of a real frame on the
// offscreen platform: mouse selection on a corpus PDF copied to the
// clipboard, rectangle selections with their bitmap, searches with their
// notifications, and searches cancelled or cut short by closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/Toolbar.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

class FindUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseWindowTestSettings();
    }
    void TearDown() override {
        CloseAllFrames();
        AppSettings& s = CurrentSettings();
        s.DefaultDisplayModeValue = 0;
        s.DefaultZoomValue = kZoomFitPage;
    }

    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 900, 700);
    }

    static FixedPageModel* Model(FrameWindow* f) { return f->ctrl ? f->ctrl->AsFixedPage() : nullptr; }

    // Lets the find thread finish and its result arrive.
    static void WaitForFind(FrameWindow* f) {
        QElapsedTimer t;
        t.start();
        while (IsFindRunning(f) && t.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    static QString FindBoxText(FrameWindow* f) {
        NotificationWnd* box = f->notifications->GetForGroup(NotificationGroup::GroupFindProgress);
        return box ? box->Text() : QString();
    }
};

void Mouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pt), w->mapToGlobal(QPointF(pt)), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// A page of the form on screen: the centre of character `i` of page 1.
QPoint CharCentre(FixedPageModel* m, int i) {
    const IRect& r = m->textStore().PageText(1).rects[i];
    IRect s = m->PageToScreen(1, DRect(r));
    return QPoint(s.x + s.dx / 2, s.y + s.dy / 2);
}

std::string WriteTextPdf(int pages) {
    std::vector<TestPage> list(pages);
    for (TestPage& p : list) {
        p.extra = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
        p.content = "BT /F1 12 Tf 10 50 Td (plain words only) Tj ET";
    }
    std::string path = testsupport::MakeTempDir() + "/words.pdf";
    testsupport::WriteFile(path, MakePdf(list));
    return path;
}

}  // namespace

TEST_F(FindUiTest, AMouseSelectionIsCopiedWithCrLfBetweenLines) {
    std::string path = testsupport::CorpusPath("pdf/prefilled_f1040.pdf");
    if (path.empty()) GTEST_SKIP() << "corpus PDF missing";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && Model(frame));
    FixedPageModel* m = Model(frame);
    m->SetZoom(200);
    // As the render thread would have before the page showed.
    std::u16string_view text = m->textStore().PageText(1).View();
    size_t from = text.find(u"See separate");
    size_t to = text.find(u"instructions", from);
    ASSERT_NE(to, std::u16string::npos);
    m->ShowPage(1, false);
    QPoint a = CharCentre(m, (int)from), b = CharCentre(m, (int)to + 11);
    ASSERT_TRUE(m->IsOverText(IPoint{a.x(), a.y()}));
    // Press on the "S", drag to the last "s" and release past its middle.
    Mouse(frame->canvas, QEvent::MouseButtonPress, a - QPoint(2, 0));
    Mouse(frame->canvas, QEvent::MouseMove, b + QPoint(2, 0));
    Mouse(frame->canvas, QEvent::MouseButtonRelease, b + QPoint(2, 0));
    ASSERT_TRUE(HasSelection(frame));
    // The canvas menu offers to copy it.
    std::unique_ptr<QMenu> menu(BuildCanvasContextMenu(frame, a, nullptr));
    ASSERT_TRUE(menu);
    int copyRows = 0;
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == CmdCopySelection) {
            EXPECT_TRUE(action->isEnabled());
            copyRows++;
        }
    }
    EXPECT_EQ(copyRows, 1);
    QApplication::clipboard()->clear();
    EXPECT_TRUE(DispatchCommand(frame, CmdCopySelection));
    EXPECT_EQ(QApplication::clipboard()->text(), QString("See separate\r\ninstructions"));
    EXPECT_EQ(SelectionTextForFind(frame), QString("See separate instructions"));
    // A click clears it; Ctrl+C then says how to select.
    Mouse(frame->canvas, QEvent::MouseButtonPress, a);
    Mouse(frame->canvas, QEvent::MouseButtonRelease, a);
    EXPECT_FALSE(HasSelection(frame));
    EXPECT_FALSE(DispatchCommand(frame, CmdCopySelection));
    EXPECT_EQ(frame->notifications->GetForGroup(NotificationGroup::GroupActionResponse)->Text(),
              QString("Select content with Ctrl+left mouse button"));
}

TEST_F(FindUiTest, ARectangleSelectionCopiesItsTextAndItsImage) {
    std::string path = testsupport::CorpusPath("pdf/prefilled_f1040.pdf");
    if (path.empty()) GTEST_SKIP() << "corpus PDF missing";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && Model(frame));
    FixedPageModel* m = Model(frame);
    std::u16string_view text = m->textStore().PageText(1).View();
    size_t at = text.find(u"1545-0074");
    ASSERT_NE(at, std::u16string::npos);
    const IRect& first = m->textStore().PageText(1).rects[at];
    const IRect& last = m->textStore().PageText(1).rects[at + 8];
    IRect s0 = m->PageToScreen(1, DRect(first)), s1 = m->PageToScreen(1, DRect(last));
    QPoint a(s0.x - 1, s0.y - 1), b(s1.x + s1.dx + 1, s1.y + s1.dy + 1);
    Mouse(frame->canvas, QEvent::MouseButtonPress, a, Qt::ControlModifier);
    Mouse(frame->canvas, QEvent::MouseMove, b, Qt::ControlModifier);
    Mouse(frame->canvas, QEvent::MouseButtonRelease, b, Qt::ControlModifier);
    ASSERT_TRUE(frame->canvas->Input().showSelection());
    QApplication::clipboard()->clear();
    ASSERT_TRUE(CopySelectionToClipboard(frame));
    // Read on a worker: the clipboard fills a moment later.
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }, 20000));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->text().contains("1545-0074")) << data->text().toStdString();
    QImage image = qvariant_cast<QImage>(data->imageData());
    EXPECT_FALSE(image.isNull());
    EXPECT_NEAR(image.width(), b.x() - a.x(), 3);
}

TEST_F(FindUiTest, SearchesShowTheirPageAndWrapAgain) {
    std::string path = testsupport::CorpusPath("pdf/prefilled_f1040.pdf");
    if (path.empty()) GTEST_SKIP() << "corpus PDF missing";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && Model(frame));
    FindRequest r;
    r.text = "routing";
    ASSERT_TRUE(StartFind(frame, r));
    WaitForFind(frame);
    EXPECT_EQ(FindBoxText(frame), QString("Found text at page 2"));
    EXPECT_TRUE(HasSelection(frame));
    EXPECT_EQ(SelectionTextForFind(frame), QString("Routing"));
    // F3 without an edit: the only match again, after wrapping. F3 searches
    // for the find box's text.
    frame->toolbar->findEdit->setText(r.text);
    ASSERT_TRUE(FindAgain(frame, true));
    WaitForFind(frame);
    EXPECT_EQ(FindBoxText(frame), QString("Found text at page 2 (again)"));
    r.text = "no such words here";
    ASSERT_TRUE(StartFind(frame, r));
    WaitForFind(frame);
    EXPECT_EQ(FindBoxText(frame), QString("No matches were found"));
    // An empty text starts nothing.
    r.text = "";
    EXPECT_FALSE(StartFind(frame, r));
}

TEST_F(FindUiTest, ACancelledSearchShowsNothingAndClosingEndsOneCleanly) {
    FrameWindow* frame = Open(WriteTextPdf(400));
    ASSERT_TRUE(frame && Model(frame));
    FindRequest r;
    r.text = "absent";
    ASSERT_TRUE(StartFind(frame, r));
    EXPECT_TRUE(IsFindRunning(frame));
    EXPECT_TRUE(AbortFind(frame));
    EXPECT_FALSE(IsFindRunning(frame));
    EXPECT_FALSE(AbortFind(frame));
    QApplication::processEvents();
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_EQ(FindBoxText(frame), QString());
    // The document goes away while its search runs.
    ASSERT_TRUE(StartFind(frame, r));
    CloseTab(frame, frame->currentTab);
    EXPECT_FALSE(IsFindRunning(frame));
    QApplication::processEvents();
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_EQ(FindBoxText(frame), QString());
}

TEST_F(FindUiTest, ClosingTheWindowDuringASearchEndsItCleanly) {
    FrameWindow* frame = Open(WriteTextPdf(400));
    ASSERT_TRUE(frame && Model(frame));
    FindRequest r;
    r.text = "absent";
    ASSERT_TRUE(StartFind(frame, r));
    CloseFrame(frame, false, true);
    QApplication::processEvents();
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_TRUE(Frames().empty());
}

// Select All on a long document reads the text on the find thread: the
// command returns at once with a progress box, and every page is selected
// once all are read. With everything read, it selects at once.
TEST_F(FindUiTest, SelectAllReadsALongDocumentOnTheFindThread) {
    FrameWindow* frame = Open(WriteTextPdf(300));
    ASSERT_TRUE(frame && Model(frame));
    SelectAllText(frame);
    EXPECT_TRUE(IsFindRunning(frame));
    EXPECT_TRUE(frame->notifications->GetForGroup(NotificationGroup::GroupFindProgress));
    EXPECT_FALSE(Model(frame)->textSelection().HasResult()) << "selected before the text was read";
    WaitForFind(frame);
    ASSERT_FALSE(IsFindRunning(frame));
    const TextSelector& sel = Model(frame)->textSelection();
    ASSERT_TRUE(sel.HasResult());
    EXPECT_EQ(sel.ResultPages().front(), 1);
    EXPECT_EQ(sel.ResultPages().back(), 300);
    EXPECT_EQ(FindBoxText(frame), QString());

    Model(frame)->textSelection().Reset();
    SelectAllText(frame);
    EXPECT_FALSE(IsFindRunning(frame));
    EXPECT_TRUE(Model(frame)->textSelection().HasResult());
}

// A page whose text never ends: closing the progress box cancels the
// reading, and closing the document while it reads ends it at once.
TEST_F(FindUiTest, SelectAllIsCancelledByItsBoxAndByClosing) {
    std::string path = testsupport::MakeTempDir() + "/hostile-text.pdf";
    ASSERT_TRUE(testsupport::WriteFile(path, MakeFormBombPdf(10, 10, "BT /F1 12 Tf 10 50 Td (second page) Tj ET")));
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && Model(frame));
    SelectAllText(frame);
    ASSERT_TRUE(IsFindRunning(frame));
    QTest::qWait(300);
    NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupFindProgress);
    ASSERT_TRUE(box);
    QElapsedTimer cancelled;
    cancelled.start();
    box->Dismiss();
    WaitForFind(frame);
    EXPECT_FALSE(IsFindRunning(frame));
    // Well before the render thread gives up on the page (5 s), which a
    // reader waiting for that page's text would have to sit out.
    EXPECT_LT(cancelled.elapsed(), 4000);
    EXPECT_FALSE(Model(frame)->textSelection().HasResult());

    SelectAllText(frame);
    ASSERT_TRUE(IsFindRunning(frame));
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    CloseTab(frame, frame->currentTab);
    EXPECT_LT(t.elapsed(), 10000) << "closing waited for the reading";
    EXPECT_FALSE(IsFindRunning(frame));
}
