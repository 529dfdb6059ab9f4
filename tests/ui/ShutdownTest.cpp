// What quitting leaves in the settings: the session to restore.
#include <gtest/gtest.h>

#include <QApplication>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "ui/AppShutdown.h"
#include "ui/FrameWindow.h"

using testsupport::CloseAllFrames;

namespace {

std::string WritePdf(const std::string& name) {
    return WriteTestPdf(name);
}

class ShutdownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = true;
        // The session starts empty so each test sees only what its own closes and quit store.
        s.SessionData.clear();
        Ui().quitWhenLastFrameCloses = false;
        a = WritePdf("quit-a.pdf");
        b = WritePdf("quit-b.pdf");
    }
    void TearDown() override {
        CloseAllFrames();
        CurrentSettings().SessionData.clear();
    }
    FrameWindow* Open(const std::string& path, FrameWindow* into = nullptr) {
        OpenRequest r;
        r.path = path;
        r.window = into;
        // A null `into` leaves the choice of frame to OpenDocument; with tabs on, a second
        // document joins the same frame.
        return OpenDocument(r);
    }
    std::string a, b;
};

TEST_F(ShutdownTest, ClosingTheLastWindowWithTabsCapturesTheSession) {
    FrameWindow* frame = Open(a);
    ASSERT_TRUE(frame);
    ASSERT_EQ(Open(b), frame);
    CloseFrame(frame, true, false);
    const AppSettings& s = CurrentSettings();
    ASSERT_EQ(s.SessionData.size(), 1u);
    // One saved window holds both tabs, in the order they were opened.
    ASSERT_EQ(s.SessionData[0]->TabStates.size(), 2u);
    EXPECT_EQ(s.SessionData[0]->TabStates[0]->FilePath, a);
    // 2 refers to the second tab, b, which was opened last.
    EXPECT_EQ(s.SessionData[0]->TabIndex, 2);
}

TEST_F(ShutdownTest, OneTabOrNoQuitCapturesNothing) {
    FrameWindow* frame = Open(a);
    ASSERT_TRUE(frame);
    // With one tab, closing stores no session even though the second argument is true.
    CloseFrame(frame, true, false);
    EXPECT_TRUE(CurrentSettings().SessionData.empty());

    frame = Open(a);
    ASSERT_EQ(Open(b), frame);
    // With two tabs but the second argument false, nothing is stored either.
    CloseFrame(frame, false, true);
    EXPECT_TRUE(CurrentSettings().SessionData.empty());
}

TEST_F(ShutdownTest, QuitCapturesEveryWindowAndClosesThem) {
    FrameWindow* first = Open(a);
    ASSERT_TRUE(first);
    // Tabs off, so the next document opens in a second frame.
    CurrentSettings().UseTabs = false;
    FrameWindow* second = Open(b);
    ASSERT_TRUE(second);
    ASSERT_NE(first, second);
    // Quitting closes both frames and stores one session entry for each, in the order they were
    // opened.
    QuitApplication();
    EXPECT_TRUE(Frames().empty());
    const AppSettings& s = CurrentSettings();
    ASSERT_EQ(s.SessionData.size(), 2u);
    EXPECT_EQ(s.SessionData[0]->TabStates[0]->FilePath, a);
    EXPECT_EQ(s.SessionData[1]->TabStates[0]->FilePath, b);
}

}  // namespace
