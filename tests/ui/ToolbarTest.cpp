// The toolbar in a real frame: the page box with page labels, the buttons'
// states and commands, and showing and hiding the row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "ArchiveFixtures.h"
#include "ImageFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "ui/AfterFirstPaint.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/TocPane.h"
#include "ui/Toolbar.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

// Renders the icon at 16x16 and converts it to ARGB32 so qAlpha reads a real alpha channel; any
// pixel that is not fully transparent counts as ink. An icon with no pixmap yields an empty image,
// so the loops never run and the result is false.
bool HasInk(const QIcon& icon) {
    QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            if (qAlpha(image.pixel(x, y)) > 0) return true;
        }
    }
    return false;
}

class ToolbarTest : public ::testing::Test {
  protected:
    // Tabs stay on so a later Open in the same test adds a tab to the frame already open. Not
    // remembering files and clearing FileStates makes each document open on its first page, which
    // the page-box checks expect.
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.ShowToolbar = true;
        s.RememberOpenedFiles = false;
        s.FileStates.clear();
        Ui().quitWhenLastFrameCloses = false;
    }
    // Tests turn the toolbar off through CmdShowToolbar, so the setting is put back here for the
    // next test.
    void TearDown() override {
        CloseAllFrames();
        CurrentSettings().ShowToolbar = true;
    }

    // Every frame gets the same 900x500 size, so the toolbar lays out the same way in each test.
    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 900, 500);
    }
};

// Six pages labelled i, ii, iii, iv, A-1, A-2.
std::string WriteLabelledPdf() {
    // The folder is made once per process; every call rewrites the same labels.pdf in it.
    static std::string dir = testsupport::MakeTempDir();
    std::string path = dir + "/labels.pdf";
    testsupport::WriteFile(path, MakeNavigationPdf(6, {}, "0 << /S /r >> 4 << /S /D /P (A-) >>"));
    return path;
}

// selectAll makes the typed text replace what the box shows instead of adding to it. processEvents
// lets the jump reach the page and the box before the caller checks them.
void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
}

// Three pages of words; "needle" only on pages 2 and 3.
std::string WriteWordsPdf() {
    // Each page gets a Helvetica font resource named F1, and a content stream that draws that
    // page's words at 10,50, so each page has text to search. Every call writes into a new
    // temporary folder.
    std::vector<TestPage> list(3);
    const char* words[] = {"plain words only", "a needle here", "another needle"};
    for (int i = 0; i < 3; i++) {
        list[(size_t)i].extra = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
        list[(size_t)i].content = std::string("BT /F1 12 Tf 10 50 Td (") + words[i] + ") Tj ET";
    }
    std::string path = testsupport::MakeTempDir() + "/words.pdf";
    testsupport::WriteFile(path, MakePdf(list));
    return path;
}

// Polls at most 3000 times, 10 ms apart, so it gives up after about 30 seconds even if the search
// still runs; the caller's checks then report the failure.
void WaitForFind(FrameWindow* f) {
    for (int i = 0; i < 3000 && IsFindRunning(f); i++) {
        QTest::qWait(10);
    }
    QApplication::processEvents();
}

// Returns an empty string when no find-progress box is shown.
QString FindMessage(FrameWindow* f) {
    NotificationWnd* box = f->notifications->GetForGroup(NotificationGroup::GroupFindProgress);
    return box ? box->Text() : QString();
}

}  // namespace

// With an empty box, Find Next is disabled. Page 1 has no match, so the search made while typing
// stops on page 2.
TEST_F(ToolbarTest, EnterInTheFindBoxFindsTheNextMatch) {
    FrameWindow* frame = Open(WriteWordsPdf());
    ASSERT_TRUE(frame && frame->ctrl);
    FrameToolbar* bar = frame->toolbar;
    QAction* next = bar->ActionFor(CmdFindNext);
    EXPECT_FALSE(next->isEnabled());
    // Typing searches as it goes (quietly); Enter then goes on to the next match.
    bar->findEdit->setFocus();
    QTest::keyClicks(bar->findEdit, "needle");
    WaitForFind(frame);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(frame->ctrl->CurrentPage(), 2);
    QTest::keyClick(bar->findEdit, Qt::Key_Return);
    WaitForFind(frame);
    EXPECT_EQ(FindMessage(frame), "Found text at page 3");
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);
    // Shift+Enter searches backwards.
    QTest::keyClick(bar->findEdit, Qt::Key_Return, Qt::ShiftModifier);
    WaitForFind(frame);
    EXPECT_EQ(FindMessage(frame), "Found text at page 2");
    // Match case: "NEEDLE" is nowhere then.
    bar->ActionFor(CmdFindMatchCase)->trigger();
    bar->findEdit->setText("NEEDLE");
    bar->findTextEdited = true;
    QTest::keyClick(bar->findEdit, Qt::Key_Return);
    WaitForFind(frame);
    EXPECT_EQ(FindMessage(frame), "No matches were found");
    // Escape without a running search gives the focus back to the document.
    QTest::keyClick(bar->findEdit, Qt::Key_Escape);
    EXPECT_FALSE(bar->findEdit->hasFocus());
}

// With page labels, the box shows the label and pageTotal shows the page's number and the count in
// parentheses.
TEST_F(ToolbarTest, PageBoxShowsAndTakesPageLabels) {
    FrameWindow* frame = Open(WriteLabelledPdf());
    ASSERT_TRUE(frame && frame->ctrl);
    FrameToolbar* bar = frame->toolbar;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->pageEdit->text(), "i");
    EXPECT_EQ(bar->pageTotal->text(), " (1 / 6)");
    EXPECT_EQ(bar->pageLabel->text(), "Page:");

    // "A-1" is the label of the fifth page. The jump is also recorded in the history, so moving
    // back becomes possible.
    TypeInto(bar->pageEdit, "A-1");
    EXPECT_EQ(frame->ctrl->CurrentPage(), 5);
    EXPECT_EQ(bar->pageEdit->text(), "A-1");
    EXPECT_EQ(bar->pageTotal->text(), " (5 / 6)");
    EXPECT_TRUE(frame->ctrl->CanMoveInHistory(-1));

    // A label of no page changes nothing and keeps the focus in the box.
    bar->pageEdit->setFocus();
    QApplication::processEvents();
    TypeInto(bar->pageEdit, "xyz");
    EXPECT_EQ(frame->ctrl->CurrentPage(), 5);
    EXPECT_TRUE(bar->pageEdit->hasFocus());

    // The box follows the page however it changes.
    frame->canvas->setFocus();
    frame->ctrl->ShowPage(3, false);
    QApplication::processEvents();
    EXPECT_EQ(bar->pageEdit->text(), "iii");
    EXPECT_EQ(bar->pageTotal->text(), " (3 / 6)");
}

// Without labels, pageTotal shows only " / count". A number beyond the last page, such as 9 of 4,
// leaves the page where it is.
TEST_F(ToolbarTest, PageBoxWithoutLabelsTakesNumbers) {
    FrameWindow* frame = Open(WriteTestPdf("numbers.pdf", 4));
    ASSERT_TRUE(frame && frame->ctrl);
    FrameToolbar* bar = frame->toolbar;
    EXPECT_EQ(bar->pageEdit->text(), "1");
    EXPECT_EQ(bar->pageTotal->text(), " / 4");
    TypeInto(bar->pageEdit, "3");
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);
    TypeInto(bar->pageEdit, "9");
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);
}

// "g" and Ctrl+G put the keyboard in the page box, its text selected, so a
// number and Enter go there; "i" shows the page only when no toolbar does.
TEST_F(ToolbarTest, GoToPageKeysFocusThePageBoxAndPageInfoNeedsNoToolbar) {
    FrameWindow* frame = Open(WriteTestPdf("goto.pdf", 4));
    ASSERT_TRUE(frame && frame->ctrl);
    FrameToolbar* bar = frame->toolbar;
    // The first pass presses plain "g" and the second Ctrl+G; the streamed value tells which pass
    // failed.
    for (int ctrl : {0, 1}) {
        frame->canvas->setFocus();
        QTest::keyClick(frame->canvas, Qt::Key_G, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_TRUE(bar->pageEdit->hasFocus()) << ctrl;
        EXPECT_EQ(bar->pageEdit->selectedText(), bar->pageEdit->text()) << ctrl;
    }
    QTest::keyClicks(bar->pageEdit, "3");
    QTest::keyClick(bar->pageEdit, Qt::Key_Return);
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);

    frame->canvas->setFocus();
    QTest::keyClick(frame->canvas, Qt::Key_I);
    EXPECT_FALSE(frame->notifications->GetForGroup(NotificationGroup::GroupPageInfo));
    // CmdShowToolbar toggles the row, so the first dispatch hides it and the one at the end of the
    // test shows it again.
    EXPECT_TRUE(DispatchCommand(frame, CmdShowToolbar));  // hidden now
    frame->canvas->setFocus();
    QTest::keyClick(frame->canvas, Qt::Key_G);
    EXPECT_FALSE(bar->pageEdit->hasFocus());
    QTest::keyClick(frame->canvas, Qt::Key_I);
    EXPECT_TRUE(frame->notifications->GetForGroup(NotificationGroup::GroupPageInfo));
    EXPECT_TRUE(DispatchCommand(frame, CmdShowToolbar));
}

TEST_F(ToolbarTest, ButtonsFollowTheDocumentAndSendTheirCommands) {
    // A frame with no document, shown so the toolbar has laid itself out.
    FrameWindow* frame = CreateFrame();
    frame->show();
    QApplication::processEvents();
    FrameToolbar* bar = frame->toolbar;
    // Without a document only Open works and the page box is empty.
    for (size_t i = 0; i < bar->buttons.size(); i++) {
        // Some slots have no action and are skipped; every other action must be enabled exactly
        // when its command is CmdOpen.
        if (!bar->actions[i]) continue;
        EXPECT_EQ(bar->actions[i]->isEnabled(), bar->buttons[i].cmd == CmdOpen) << bar->buttons[i].cmd;
    }
    EXPECT_TRUE(bar->pageEdit->text().isEmpty());
    EXPECT_EQ(bar->ActionFor(CmdOpen)->toolTip(), "Open");

    // With no document in it, the empty frame takes the file, so Open returns that same frame.
    ASSERT_EQ(Open(WriteTestPdf("three.pdf", 3)), frame);
    QAction* next = bar->ActionFor(CmdGoToNextPage);
    QAction* prev = bar->ActionFor(CmdGoToPrevPage);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(prev->isEnabled());
    // Two Next clicks go from page 1 to page 3, the last page, which disables Next and enables
    // Previous.
    next->trigger();
    next->trigger();
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_EQ(bar->pageEdit->text(), "3");

    // The view toggles show which view is on.
    QAction* fitPage = bar->ActionFor(CmdFitSinglePage);
    fitPage->trigger();
    EXPECT_TRUE(fitPage->isChecked());
    EXPECT_FALSE(bar->ActionFor(CmdFitWidthContinuous)->isChecked());
    // Zooming leaves the fit-page view, so its toggle is no longer checked.
    bar->ActionFor(CmdZoomIn)->trigger();
    EXPECT_FALSE(fitPage->isChecked());
    // Every button has an icon, from the theme or our own, once the first
    // page is on screen: until then they stand blank.
    ASSERT_TRUE(QTest::qWaitFor([] { return FirstPaintDone(); }, 3000));
    for (QAction* action : bar->actions) {
        if (action) {
            EXPECT_TRUE(HasInk(action->icon())) << action->toolTip().toStdString();
        }
    }
    EXPECT_TRUE(HasInk(frame->tocPane->closeButton->icon()));
}

TEST_F(ToolbarTest, ShowToolbarAndFullScreenHideTheRow) {
    FrameWindow* frame = Open(WriteTestPdf("hide.pdf", 2));
    ASSERT_TRUE(frame);
    // The page box holds the focus, so the test can check that hiding the row takes the focus away
    // from it.
    frame->toolbar->pageEdit->setFocus();
    EXPECT_TRUE(DispatchCommand(frame, CmdShowToolbar));
    EXPECT_FALSE(CurrentSettings().ShowToolbar);
    EXPECT_FALSE(frame->toolbar->isVisible());
    EXPECT_FALSE(frame->toolbar->pageEdit->hasFocus());
    EXPECT_TRUE(DispatchCommand(frame, CmdShowToolbar));
    EXPECT_TRUE(frame->toolbar->isVisible());

    // Full screen hides the row without touching the ShowToolbar setting, and leaving full screen
    // brings it back.
    EnterFullScreen(frame, false);
    EXPECT_FALSE(frame->toolbar->isVisible());
    ExitFullScreen(frame);
    EXPECT_TRUE(frame->toolbar->isVisible());
}

TEST_F(ToolbarTest, AComicBookHidesTheFindBoxAndItsButtons) {
    std::string path = testsupport::MakeTempDir() + "/pages.cbz";
    // A two-page comic book made of plain PNG images.
    testsupport::WriteFile(path, testsupport::MakeZip({{"1.png", testsupport::MakePng(120, 160, 0x00FF00)},
                                                       {"2.png", testsupport::MakePng(120, 160, 0x0000FF)}}));
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && frame->ctrl);
    FrameToolbar* bar = frame->toolbar;
    EXPECT_FALSE(bar->findBox->isVisible());
    for (int cmd : {CmdFindPrev, CmdFindNext, CmdFindMatchCase}) {
        EXPECT_FALSE(bar->ActionFor(cmd)->isVisible()) << cmd;
    }
    EXPECT_TRUE(bar->pageEdit->isVisible());
    EXPECT_EQ(bar->pageTotal->text(), " / 2");
    // A PDF in another tab brings them back.
    Open(WriteTestPdf("findable.pdf"));
    QApplication::processEvents();
    EXPECT_TRUE(bar->findBox->isVisible());
    EXPECT_TRUE(bar->ActionFor(CmdFindNext)->isVisible());
    // And switching back hides them again.
    frame->tabBar->setCurrentIndex(0);
    ASSERT_EQ(frame->currentTab, frame->tabs[0].get());
    // The action is hidden at once when the tab switches; the box widget only follows after the
    // row's next layout pass.
    EXPECT_FALSE(bar->findBoxAction->isVisible());
    QApplication::processEvents();  // the row lays itself out again
    EXPECT_FALSE(bar->findBox->isVisible());
}
