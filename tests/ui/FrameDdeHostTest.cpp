// Commands from other programs acting on real frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/DdeCommands.h"
#include "app/InstanceChannel.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/FrameDdeHost.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "utils/StrUtil.h"

using testsupport::CloseAllFrames;

namespace {

std::string WritePdf(const std::string& name, int pages) {
    return WriteTestPdf(name, pages);
}

class FrameDdeHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.FileStates.clear();
        Ui().quitWhenLastFrameCloses = false;
        a = WritePdf("dde-a.pdf", 3);
        b = WritePdf("dde-b.pdf", 6);
    }
    void TearDown() override {
        CloseAllFrames();
    }
    uint16_t Run(const std::string& text) {
        ChannelMessage m;
        m.tag = kChannelTagCommand;
        m.payload = CommandPayload(str::ToUtf16(text));
        uint16_t status = (uint16_t)HandleInstanceMessage(m);
        QApplication::processEvents();
        return status;
    }
    static int CurrentPage(FrameWindow* f) { return f && f->ctrl ? f->ctrl->CurrentPage() : 0; }
    std::string a, b;
};

TEST_F(FrameDdeHostTest, OpenAsTabThenGoToPageSelectsTheTab) {
    EXPECT_EQ(Run("[Open(\"" + a + "\", 0, 1, 0)]"), kDdeAck);
    ASSERT_EQ(Frames().size(), 1u);
    FrameWindow* frame = Frames()[0];
    EXPECT_EQ(Run("[Open(\"" + b + "\", 0, 1, 0)][GotoPage(\"" + b + "\", 5)]"), kDdeAck);
    ASSERT_EQ(Frames().size(), 1u);
    ASSERT_EQ(frame->tabs.size(), 2u);
    EXPECT_EQ(CurrentPage(frame), 5);

    // Going to a page of the other file selects its tab first.
    EXPECT_EQ(Run("[GotoPage(\"" + a + "\", 2)]"), kDdeAck);
    EXPECT_EQ(frame->currentTab, frame->tabs[0].get());
    EXPECT_EQ(CurrentPage(frame), 2);
    // Beyond the last page: nothing happens, no acknowledgement.
    EXPECT_EQ(Run("[GotoPage(\"" + a + "\", 4)]"), 0);
    EXPECT_EQ(CurrentPage(frame), 2);
}

TEST_F(FrameDdeHostTest, FilesCompareByIdentity) {
    EXPECT_EQ(Run("[Open(\"" + b + "\")]"), kDdeAck);
    std::string dir = b.substr(0, b.rfind('/'));
    std::string link = dir + "/dde-link.pdf";
    ASSERT_EQ(symlink(b.c_str(), link.c_str()), 0);
    EXPECT_EQ(Run("[GotoPage(\"" + link + "\",4)]"), kDdeAck);
    EXPECT_EQ(CurrentPage(Frames()[0]), 4);
    EXPECT_EQ(Frames()[0]->tabs.size(), 1u);
    unlink(link.c_str());
}

TEST_F(FrameDdeHostTest, SetViewAndNewWindow) {
    EXPECT_EQ(Run("[Open(\"" + b + "\")]"), kDdeAck);
    FrameWindow* frame = Frames()[0];
    EXPECT_EQ(Run("[SetView(\"" + b + "\", \"continuous facing\", 50.00, -1, -1)]"), kDdeAck);
    FixedPageModel* model = frame->ctrl->AsFixedPage();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->CurrentDisplayMode(), DisplayMode::ContinuousFacing);
    EXPECT_FLOAT_EQ(model->ZoomSetting(), 50.0f);
    // A zoom no layout can use is not applied.
    EXPECT_EQ(Run("[SetView(\"" + b + "\", \"automatic\", 1e9)]"), kDdeAck);
    EXPECT_FLOAT_EQ(model->ZoomSetting(), 50.0f);

    EXPECT_EQ(Run("[Open(\"" + a + "\", 1, 0, 0)]"), kDdeAck);
    ASSERT_EQ(Frames().size(), 2u);
    // The new window is there for the user to see, with the document in it.
    EXPECT_TRUE(Frames()[1]->isVisible());
    ASSERT_TRUE(Frames()[1]->ctrl);
    EXPECT_EQ(Frames()[1]->currentTab->filePath, a);
    // A file that does not exist opens nothing and leaves no empty window.
    EXPECT_EQ(Run("[Open(\"" + a + ".missing\", 1, 0, 0)]"), 0);
    EXPECT_EQ(Frames().size(), 2u);
}

// A real PDF with named destinations and page labels, through the command
// language and the page-info notification.
TEST_F(FrameDdeHostTest, NamedDestinationsAndPageLabels) {
    std::string path = a.substr(0, a.rfind('/')) + "/dde-named.pdf";
    testsupport::WriteFile(path, MakeNavigationPdf(6, {{"chap2", 4}, {"end", 6}},
                                                   "0 << /S /r >> 4 << /S /D /P (A-) >>"));
    EXPECT_EQ(Run("[Open(\"" + path + "\")]"), kDdeAck);
    ASSERT_EQ(Frames().size(), 1u);
    FrameWindow* frame = Frames()[0];
    EXPECT_EQ(Run("[GotoNamedDest(\"" + path + "\", \"chap2\")]"), kDdeAck);
    EXPECT_EQ(CurrentPage(frame), 4);
    Run("[GotoNamedDest(\"" + path + "\", \"no-such-name\")]");
    EXPECT_EQ(CurrentPage(frame), 4);
    EXPECT_EQ(Run("[GotoNamedDest(\"" + path + "\",\"end\")]"), kDdeAck);
    EXPECT_EQ(CurrentPage(frame), 6);

    // The page-info key shows the page's label (in full screen, where the
    // toolbar with its page box is hidden).
    frame->show();
    EnterFullScreen(frame, false);
    QTest::keyClick(frame->canvas, Qt::Key_I);
    NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupPageInfo);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Text().toStdString(), "Page A-2 (of 6)");
    EXPECT_EQ(frame->ctrl->PageForLabel("iv"), 4);
}

TEST_F(FrameDdeHostTest, UnterminatedPayloadIsIgnored) {
    ChannelMessage m;
    m.tag = kChannelTagCommand;
    std::string p = CommandPayload(str::ToUtf16("[Open(\"" + a + "\")]"));
    m.payload = p.substr(0, p.size() - 2);
    EXPECT_EQ(HandleInstanceMessage(m), 0u);
    EXPECT_TRUE(Frames().empty());
    m.tag = kChannelTagUrl;
    m.payload = p;
    EXPECT_EQ(HandleInstanceMessage(m), 0u);
    EXPECT_TRUE(Frames().empty());
}

}  // namespace
