// The stress test in real frames: every page of every matching file is shown
// and rendered through the display, for as many cycles as asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <sys/stat.h>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/StressTest.h"

using testsupport::CloseAllFrames;

namespace {

// Each test opens real frames and runs the stress test through the event loop; the fixture puts
// UseTabs back afterwards, because a run leaves it switched off.
class StressTestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Ui().quitWhenLastFrameCloses = false;
        saved = CurrentSettings().UseTabs;
    }
    void TearDown() override {
        CloseAllFrames();
        CurrentSettings().UseTabs = saved;
    }
    // Runs the test until it says it is done, or a minute passes.
    bool Run(FrameWindow* frame, const StartupOptions& opts) {
        QEventLoop loop;
        bool finished = false;
        // After 60 s the timer quits the loop, so a stalled run makes Run return false instead of
        // blocking the suite.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        StartStressTest(frame, opts, [&] {
            finished = true;
            loop.quit();
        });
        // The done callback can fire inside StartStressTest itself, for example when the path is
        // missing; the loop is then skipped, since exec would otherwise wait for the timer.
        if (!finished) loop.exec();
        return finished;
    }
    static QString Summary(FrameWindow* frame) {
        // Reads the text of the notification in the stress-summary group, or an empty string when
        // that frame has none.
        NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupStressSummary);
        return box ? box->Text() : QString();
    }
    bool saved = false;
};

TEST_F(StressTestTest, RendersEveryPageOfEveryMatchingFileForEachCycle) {
    std::string dir = testsupport::MakeTempDir();
    testsupport::WriteFile(dir + "/one.pdf", MakePdf(std::vector<TestPage>(3, TestPage{"[0 0 200 200]", "", kTwoColorContent})));
    testsupport::WriteFile(dir + "/two.pdf", MakePdf(std::vector<TestPage>(2, TestPage{"[0 0 200 200]", "", ""})));
    // broken.pdf matches the filter but cannot load, and skip.txt never matches it, so neither
    // adds to the count.
    testsupport::WriteFile(dir + "/broken.pdf", "not a pdf");
    testsupport::WriteFile(dir + "/skip.txt", "text");
    FrameWindow* frame = CreateAndShowFrame(nullptr);
    frame->resize(500, 400);
    StartupOptions opts;
    opts.stressPath = dir;
    opts.stressFilter = "*.pdf";
    opts.stressCycles = 2;
    ASSERT_TRUE(Run(frame, opts));
    // Two good files, twice; the damaged one is skipped each time.
    EXPECT_TRUE(Summary(frame).startsWith("Stress test complete, rendered 4 files in ")) << Summary(frame).toStdString();
    // A finished run leaves tabs off, so the fixture's TearDown has to restore the setting.
    EXPECT_FALSE(CurrentSettings().UseTabs);
}

TEST_F(StressTestTest, MissingPathIsReportedInTheWindow) {
    FrameWindow* frame = CreateAndShowFrame(nullptr);
    StartupOptions opts;
    opts.stressPath = "/nonexistent/stress";
    // A missing path still calls the done callback, so Run succeeds and the error text shows up as
    // the summary.
    ASSERT_TRUE(Run(frame, opts));
    EXPECT_EQ(Summary(frame), "Path '/nonexistent/stress' doesn't exist");
}

TEST_F(StressTestTest, SeveralWindowsShareOneList) {
    std::string dir = testsupport::MakeTempDir();
    for (int i = 0; i < 4; i++) {
        testsupport::WriteFile(dir + "/f" + std::to_string(i) + ".pdf", MakePdf({TestPage{"[0 0 100 100]", "", ""}}));
    }
    FrameWindow* frame = CreateAndShowFrame(nullptr);
    StartupOptions opts;
    opts.stressPath = dir;
    opts.stressWindowCount = 2;
    ASSERT_TRUE(Run(frame, opts));
    EXPECT_EQ(Frames().size(), 2u);
    // Both frames' summaries are joined, so the check does not depend on which frame reports; 4
    // means each file was rendered once across the two windows.
    QString summary = Summary(Frames()[0]) + Summary(Frames()[1]);
    EXPECT_TRUE(summary.startsWith("Stress test complete, rendered 4 files in ")) << summary.toStdString();
}

}  // namespace
