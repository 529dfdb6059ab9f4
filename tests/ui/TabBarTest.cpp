// The tab bar in a real frame: labels and tooltips, closing the current tab
// going back to the tab used before it, the middle button, and dragging that
// reorders the frame's tabs and the session saved in the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "ui/AppShutdown.h"
#include "ui/FrameWindow.h"
#include "ui/Toolbar.h"

using testsupport::CloseAllFrames;

namespace {

class TabBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = true;
        s.FileStates.clear();
        s.SessionData.clear();
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        CloseAllFrames();
        CurrentSettings().SessionData.clear();
    }

    // A frame with tabs a.pdf, b.pdf, c.pdf (c current).
    FrameWindow* OpenThree() {
        FrameWindow* frame = nullptr;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            OpenRequest r;
            r.path = WriteTestPdf(name);
            frame = OpenDocument(r);
        }
        if (frame) {
            frame->resize(1200, 500);
            frame->show();
            QApplication::processEvents();
        }
        return frame;
    }
};

std::vector<std::string> TabNames(FrameWindow* frame) {
    std::vector<std::string> names;
    for (auto& tab : frame->tabs) names.push_back(tab->filePath.substr(tab->filePath.rfind('/') + 1));
    return names;
}

std::vector<QString> BarLabels(FrameWindow* frame) {
    std::vector<QString> labels;
    for (int i = 0; i < frame->tabBar->count(); i++) labels.push_back(frame->tabBar->tabText(i));
    return labels;
}

QPoint TabCenter(FrameWindow* frame, int index) {
    return frame->tabBar->tabRect(index).center();
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(TabBarTest, TabsShowNamesWithThePathAsTooltip) {
    FrameWindow* frame = OpenThree();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->tabBar->isVisible());
    EXPECT_EQ(BarLabels(frame), (std::vector<QString>{"a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_EQ(frame->tabBar->tabToolTip(0).toStdString(), frame->tabs[0]->filePath);
    // Tabs are TabWidth wide while they fit.
    EXPECT_EQ(frame->tabBar->tabRect(0).width(), 300);
}

TEST_F(TabBarTest, ClosingTheCurrentTabGoesBackToThePreviouslyUsedOne) {
    FrameWindow* frame = OpenThree();
    ASSERT_TRUE(frame);
    // Visit a, then b (c, a were left in that order).
    frame->tabBar->setCurrentIndex(0);
    frame->tabBar->setCurrentIndex(1);
    ASSERT_EQ(frame->currentTab, frame->tabs[1].get());
    CloseTab(frame, frame->currentTab);
    ASSERT_EQ(frame->tabs.size(), 2u);
    // The neighbour would be c; the tab used before b was a.
    EXPECT_EQ(TabNames(frame)[(size_t)frame->TabIndex(frame->currentTab)], "a.pdf");
    EXPECT_EQ(frame->tabBar->currentIndex(), 0);
    ASSERT_TRUE(frame->ctrl);
    EXPECT_EQ(frame->ctrl->DocumentPath(), frame->tabs[0]->filePath);
}

TEST_F(TabBarTest, MiddleButtonClosesABackgroundTabKeepingTheSelection) {
    FrameWindow* frame = OpenThree();
    ASSERT_TRUE(frame);
    DocTab* current = frame->currentTab;
    QPoint pt = TabCenter(frame, 0);
    SendMouse(frame->tabBar, QEvent::MouseButtonPress, pt, Qt::MiddleButton, Qt::MiddleButton);
    SendMouse(frame->tabBar, QEvent::MouseButtonRelease, pt, Qt::MiddleButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(TabNames(frame), (std::vector<std::string>{"b.pdf", "c.pdf"}));
    EXPECT_EQ(frame->currentTab, current);
    EXPECT_EQ(frame->tabBar->currentIndex(), 1);

    // Pressing, moving off the tab and releasing closes nothing.
    pt = TabCenter(frame, 0);
    SendMouse(frame->tabBar, QEvent::MouseButtonPress, pt, Qt::MiddleButton, Qt::MiddleButton);
    SendMouse(frame->tabBar, QEvent::MouseMove, TabCenter(frame, 1), Qt::NoButton, Qt::MiddleButton);
    SendMouse(frame->tabBar, QEvent::MouseButtonRelease, pt, Qt::MiddleButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(frame->tabs.size(), 2u);
}

TEST_F(TabBarTest, DraggingReordersTheTabsAndTheSavedSession) {
    FrameWindow* frame = OpenThree();
    ASSERT_TRUE(frame);
    // Drag a over b and on over c: it swaps with each in turn.
    SendMouse(frame->tabBar, QEvent::MouseButtonPress, TabCenter(frame, 0), Qt::LeftButton, Qt::LeftButton);
    SendMouse(frame->tabBar, QEvent::MouseMove, TabCenter(frame, 1), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(TabNames(frame), (std::vector<std::string>{"b.pdf", "a.pdf", "c.pdf"}));
    SendMouse(frame->tabBar, QEvent::MouseMove, TabCenter(frame, 2), Qt::NoButton, Qt::LeftButton);
    SendMouse(frame->tabBar, QEvent::MouseButtonRelease, TabCenter(frame, 2), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(TabNames(frame), (std::vector<std::string>{"b.pdf", "c.pdf", "a.pdf"}));
    EXPECT_EQ(BarLabels(frame), (std::vector<QString>{"b.pdf", "c.pdf", "a.pdf"}));
    // The dragged tab was selected by the press and stays the shown one.
    EXPECT_EQ(frame->currentTab, frame->tabs[2].get());
    EXPECT_EQ(frame->tabBar->currentIndex(), 2);
    EXPECT_EQ(frame->TabIndex(frame->currentTab), frame->tabBar->currentIndex());

    AppSettings& s = CurrentSettings();
    CaptureSession(s);
    ASSERT_EQ(s.SessionData.size(), 1u);
    std::vector<std::string> saved;
    for (auto& ts : s.SessionData[0]->TabStates) {
        std::string p = ts->FilePath.value_or("");
        saved.push_back(p.substr(p.rfind('/') + 1));
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"b.pdf", "c.pdf", "a.pdf"}));
    EXPECT_EQ(s.SessionData[0]->TabIndex, 3);
}
