// The toolbar in a real frame: the page box with page labels, the buttons'
// states and commands, and showing and hiding the row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/SettingsStore.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Toolbar.h"

namespace {

class ToolbarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.ShowToolbar = true;
        s.RememberOpenedFiles = false;
        s.FileStates.clear();
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        while (!Frames().empty()) CloseFrame(Frames().back(), false, true);
        CurrentSettings().ShowToolbar = true;
    }

    FrameWindow* Open(const std::string& path) {
        OpenRequest r;
        r.path = path;
        FrameWindow* frame = OpenDocument(r);
        if (frame) {
            frame->resize(900, 500);
            frame->show();
            QApplication::processEvents();
        }
        return frame;
    }
};

// Six pages labelled i, ii, iii, iv, A-1, A-2.
std::string WriteLabelledPdf() {
    static std::string dir = testsupport::MakeTempDir();
    std::string path = dir + "/labels.pdf";
    testsupport::WriteFile(path, MakeNavigationPdf(6, {}, "0 << /S /r >> 4 << /S /D /P (A-) >>"));
    return path;
}

void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
}

}  // namespace

TEST_F(ToolbarTest, PageBoxShowsAndTakesPageLabels) {
    FrameWindow* frame = Open(WriteLabelledPdf());
    ASSERT_TRUE(frame && frame->ctrl);
    FrameToolbar* bar = frame->toolbar;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->pageEdit->text(), "i");
    EXPECT_EQ(bar->pageTotal->text(), " (1 / 6)");
    EXPECT_EQ(bar->pageLabel->text(), "Page:");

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

TEST_F(ToolbarTest, ButtonsFollowTheDocumentAndSendTheirCommands) {
    FrameWindow* frame = CreateFrame();
    frame->show();
    QApplication::processEvents();
    FrameToolbar* bar = frame->toolbar;
    // Without a document only Open works and the page box is empty.
    for (size_t i = 0; i < bar->buttons.size(); i++) {
        if (!bar->actions[i]) continue;
        EXPECT_EQ(bar->actions[i]->isEnabled(), bar->buttons[i].cmd == CmdOpen) << bar->buttons[i].cmd;
    }
    EXPECT_TRUE(bar->pageEdit->text().isEmpty());
    EXPECT_EQ(bar->ActionFor(CmdOpen)->toolTip(), "Open");

    ASSERT_EQ(Open(WriteTestPdf("three.pdf", 3)), frame);
    QAction* next = bar->ActionFor(CmdGoToNextPage);
    QAction* prev = bar->ActionFor(CmdGoToPrevPage);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(prev->isEnabled());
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
    bar->ActionFor(CmdZoomIn)->trigger();
    EXPECT_FALSE(fitPage->isChecked());
    // Every button has an icon, from the theme or our own.
    for (QAction* action : bar->actions) {
        if (action) {
            EXPECT_FALSE(action->icon().isNull()) << action->toolTip().toStdString();
        }
    }
}

TEST_F(ToolbarTest, ShowToolbarAndFullScreenHideTheRow) {
    FrameWindow* frame = Open(WriteTestPdf("hide.pdf", 2));
    ASSERT_TRUE(frame);
    frame->toolbar->pageEdit->setFocus();
    EXPECT_TRUE(DispatchCommand(frame, CmdShowToolbar));
    EXPECT_FALSE(CurrentSettings().ShowToolbar);
    EXPECT_FALSE(frame->toolbar->isVisible());
    EXPECT_FALSE(frame->toolbar->pageEdit->hasFocus());
    EXPECT_TRUE(DispatchCommand(frame, CmdShowToolbar));
    EXPECT_TRUE(frame->toolbar->isVisible());

    EnterFullScreen(frame, false);
    EXPECT_FALSE(frame->toolbar->isVisible());
    ExitFullScreen(frame);
    EXPECT_TRUE(frame->toolbar->isVisible());
}
