// The UI stall watch: an event handled for longer than the threshold is
// reported once, with its type and receiver; quick events and the events
// sent while handling a slow one are not reported on their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ui/StallWatch.h"

namespace {

struct Report {
    int ms;
    QString what;
};

class StallWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = dynamic_cast<StallWatchingApplication*>(qApp);
        ASSERT_TRUE(app);
        app->SetReporter([this](int ms, const QString& what) { reports.push_back({ms, what}); });
    }
    void TearDown() override {
        if (!app) return;
        app->SetThreshold(0);
        app->SetReporter(nullptr);
    }
    StallWatchingApplication* app = nullptr;
    std::vector<Report> reports;
};

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

TEST_F(StallWatchTest, ReportsEachSlowEventOnceWithWhatItWas) {
    app->SetThreshold(50);
    QWidget slow;
    slow.setObjectName("FOLVANE_PDF_CANVAS");
    QObject quick;
    QTimer::singleShot(0, &quick, [] {});
    QTimer::singleShot(0, &slow, [&slow] {
        // A nested event: part of the slow one's time, never its own line.
        QEvent inner(QEvent::User);
        QApplication::sendEvent(&slow, &inner);
        Sleep(120);
    });
    for (int i = 0; i < 5; i++) {
        QApplication::processEvents();
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0].ms, 100);
    EXPECT_TRUE(reports[0].what.contains("FOLVANE_PDF_CANVAS (QWidget)")) << reports[0].what.toStdString();
    EXPECT_TRUE(reports[0].what.startsWith("MetaCall") || reports[0].what.startsWith("Timer"))
        << reports[0].what.toStdString();
}

TEST_F(StallWatchTest, OffWithoutAThreshold) {
    app->SetThreshold(0);
    QObject o;
    QTimer::singleShot(0, &o, [] { Sleep(60); });
    QApplication::processEvents();
    EXPECT_TRUE(reports.empty());
}

TEST(StallThreshold, ReadFromTheEnvironment) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {{nullptr, 0}, {"", 0}, {"250", 250}, {"0", 0}, {"-3", 0}, {"5ms", 0}, {"x", 0}};
    const char* saved = getenv("FOLVANE_STALL_MS");
    std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.value) {
            setenv("FOLVANE_STALL_MS", c.value, 1);
        } else {
            unsetenv("FOLVANE_STALL_MS");
        }
        EXPECT_EQ(StallThresholdFromEnvironment(), c.expected) << (c.value ? c.value : "(unset)");
    }
    if (saved) {
        setenv("FOLVANE_STALL_MS", keep.c_str(), 1);
    } else {
        unsetenv("FOLVANE_STALL_MS");
    }
}
