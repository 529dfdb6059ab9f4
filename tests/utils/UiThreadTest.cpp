// Closures posted from other threads run once, on the thread that pumps,
// in order; an installed poster takes them instead.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "utils/UiThread.h"

TEST(UiThreadTest, DefaultQueueRunsEachClosureOnceOnThePumpingThread) {
    // Drains anything an earlier test left queued, so the counts below start from zero.
    PumpUiTasks();
    std::vector<int> ran;
    std::thread::id pumper = std::this_thread::get_id();
    bool sameThread = true;
    std::thread poster([&] {
        for (int i = 0; i < 3; i++) {
            PostToUiThread([&, i] {
                ran.push_back(i);
                sameThread = sameThread && std::this_thread::get_id() == pumper;
            });
        }
    });
    // After the join every post is complete, yet the closures wait until this thread pumps.
    poster.join();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the pump";
    EXPECT_EQ(PumpUiTasks(), 3u);
    // A second pump runs nothing, which shows that each closure ran once and was removed.
    EXPECT_EQ(PumpUiTasks(), 0u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(sameThread);
}

TEST(UiThreadTest, InstalledPosterReceivesTheClosures) {
    std::vector<UiTask> taken;
    SetUiPoster([&](UiTask t) { taken.push_back(std::move(t)); });
    int runs = 0;
    PostToUiThread([&] { runs++; });
    SetUiPoster(nullptr);
    // The installed poster took the closure, so the default queue stays empty even after the
    // poster is cleared.
    EXPECT_EQ(PumpUiTasks(), 0u);
    ASSERT_EQ(taken.size(), 1u);
    taken[0]();
    EXPECT_EQ(runs, 1);
}
