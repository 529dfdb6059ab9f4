// The render cache's queue and thread: serving order, overflow, duplicate
// and cached requests, cancelling a model mid-render, eviction.
#include <gtest/gtest.h>

#include <set>

#include "RenderFakes.h"

namespace {

// Callback results in arrival order: (id, got a bitmap).
struct Deliveries {
    std::mutex mutex;
    std::vector<std::pair<int, bool>> got;

    RenderDoneCallback For(int id) {
        return [this, id](std::unique_ptr<RenderedBitmap> bmp) {
            std::lock_guard lock(mutex);
            got.emplace_back(id, bmp != nullptr);
        };
    }
    std::vector<std::pair<int, bool>> Snapshot() {
        std::lock_guard lock(mutex);
        return got;
    }
};

class RenderCacheQueueTest : public ::testing::Test {
  protected:
    RenderCache cache{SmallScreen()};
    const TileKey whole{0, 0, 0};

    int EntryCount() { return cache.GetStats().entries; }
};

TEST_F(RenderCacheQueueTest, NewestRequestIsServedFirst) {
    auto m = OpenCacheModel(cache, {});
    for (int p = 1; p <= 5; p++) ASSERT_TRUE(m->get()->IsPageVisible(p)) << p;
    m->log->Hold();
    cache.RequestTile(m->get(), 1, whole, true);
    ASSERT_TRUE(WaitFor([&] { return m->log->IsRunning(); }));
    for (int p = 2; p <= 5; p++) cache.RequestTile(m->get(), p, whole, true);
    EXPECT_EQ(cache.QueuedCount(), 4);
    m->log->Release();
    ASSERT_TRUE(WaitFor([&] { return EntryCount() == 5; }));
    EXPECT_EQ(m->log->Pages(), (std::vector<int>{1, 5, 4, 3, 2}));
    EXPECT_GT(m->host.repaints, 0);
}

TEST_F(RenderCacheQueueTest, OverflowDropsTheOldestAndItsCallbackGetsNoBitmap) {
    auto m = OpenCacheModel(cache, {});
    DRect rect(0, 0, 50, 50);
    Deliveries d;
    m->log->Hold();
    ASSERT_TRUE(cache.QueueRender(m->get(), 1, 0, 1.0f, nullptr, &rect, d.For(0)));
    ASSERT_TRUE(WaitFor([&] { return m->log->IsRunning(); }));
    for (int id = 1; id <= 9; id++) {
        ASSERT_TRUE(cache.QueueRender(m->get(), 1 + id % 5, 0, 1.0f, nullptr, &rect, d.For(id)));
    }
    // The ninth pending request pushed out the first, at once.
    EXPECT_EQ(d.Snapshot(), (std::vector<std::pair<int, bool>>{{1, false}}));
    EXPECT_EQ(cache.QueuedCount(), RenderCache::kMaxRequests);
    m->log->Release();
    ASSERT_TRUE(WaitFor([&] { return d.Snapshot().size() == 10; }));
    std::vector<std::pair<int, bool>> expected{{1, false}, {0, true}};
    for (int id = 9; id >= 2; id--) expected.emplace_back(id, true);
    EXPECT_EQ(d.Snapshot(), expected);
    EXPECT_EQ(EntryCount(), 0) << "callback requests do not fill the cache";
}

TEST_F(RenderCacheQueueTest, RefusedRequestsStillCallBackOnce) {
    auto m = OpenCacheModel(cache, {});
    DRect rect(0, 0, 10, 10);
    Deliveries d;
    EXPECT_FALSE(cache.QueueRender(nullptr, 1, 0, 1.0f, &whole, nullptr, d.For(1)));
    EXPECT_FALSE(cache.QueueRender(m->get(), 1, 0, 1.0f, nullptr, &rect, nullptr));
    EXPECT_FALSE(cache.QueueRender(m->get(), 1, 0, 1.0f, nullptr, nullptr, d.For(2)));
    EXPECT_FALSE(cache.QueueRender(m->get(), 99, 0, 1.0f, &whole, nullptr, d.For(3)));
    EXPECT_EQ(d.Snapshot(), (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}}));
    EXPECT_EQ(cache.QueuedCount(), 0);
}

TEST_F(RenderCacheQueueTest, RequestForACachedTileQueuesNothing) {
    auto m = OpenCacheModel(cache, {});
    cache.RequestPage(m->get(), 1);
    // The entry is in before the thread lets go of the request.
    ASSERT_TRUE(WaitFor([&] {
        return EntryCount() == 1 && cache.RenderDelay(m->get(), 1, whole) == kRenderDelayUndefined;
    }));
    m->log->Hold();
    cache.RequestPage(m->get(), 1);
    cache.RequestTile(m->get(), 1, whole, false);
    EXPECT_EQ(cache.QueuedCount(), 0);
    EXPECT_EQ(cache.RenderDelay(m->get(), 1, whole), kRenderDelayUndefined);
    // A later request proves nothing else reached the engine.
    m->log->Release();
    cache.RequestPage(m->get(), 2);
    ASSERT_TRUE(WaitFor([&] { return EntryCount() == 2; }));
    EXPECT_EQ(m->log->Pages(), (std::vector<int>{1, 2}));
}

TEST_F(RenderCacheQueueTest, RepeatedRequestMovesToTheFrontAndTakesANewZoomInPlace) {
    auto m = OpenCacheModel(cache, {});
    m->log->Hold();
    cache.RequestTile(m->get(), 1, whole, true);
    ASSERT_TRUE(WaitFor([&] { return m->log->IsRunning(); }));
    cache.RequestTile(m->get(), 2, whole, true);
    cache.RequestTile(m->get(), 3, whole, true);
    cache.RequestTile(m->get(), 2, whole, true);  // same zoom: served next
    EXPECT_EQ(cache.QueuedCount(), 2);
    m->get()->SetZoom(50);
    cache.RequestTile(m->get(), 3, whole, false);  // new zoom: updated in place
    EXPECT_EQ(cache.QueuedCount(), 2);
    m->log->Release();
    // Page 1 at the old zoom was aborted or finished; 2 and 3 render once each.
    ASSERT_TRUE(WaitFor([&] { return m->log->CallCount() == 3 && !m->log->IsRunning(); }));
    std::lock_guard lock(m->log->mutex);
    EXPECT_EQ(m->log->calls[1].page, 2);
    EXPECT_FLOAT_EQ(m->log->calls[1].zoom, 1.0f);
    EXPECT_EQ(m->log->calls[2].page, 3);
    EXPECT_FLOAT_EQ(m->log->calls[2].zoom, 0.5f);
}

// Closing a model mid-render: the render stops, every callback has run once
// with no bitmap, and nothing in the cache refers to the model.
TEST_F(RenderCacheQueueTest, CancelModelDuringARenderAbortsIt) {
    for (bool canAbort : {true, false}) {
        SCOPED_TRACE(canAbort ? "engine aborts" : "engine ignores the cookie");
        auto m = OpenCacheModel(cache, {});
        std::shared_ptr<RenderLog> log = m->log;
        cache.RequestPage(m->get(), 5);
        ASSERT_TRUE(WaitFor([&] { return EntryCount() == 1; }));
        log->honourAbort = canAbort;
        log->Hold();
        Deliveries d;
        cache.RenderThumbnail(m->get(), 50, 50, d.For(1));
        ASSERT_TRUE(WaitFor([&] { return log->IsRunning(); }));
        cache.RequestTile(m->get(), 2, whole, true);
        DRect rect(0, 0, 10, 10);
        cache.QueueRender(m->get(), 3, 0, 1.0f, nullptr, &rect, d.For(2));

        std::thread releaser;
        if (!canAbort) {
            // Only finishing the render can end the wait.
            releaser = std::thread([log] {
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                log->Release();
            });
        }
        FixedPageModel* gone = m->get();
        m->model.reset();  // ControllerClosing -> ForgetModel

        EXPECT_FALSE(log->IsRunning());
        EXPECT_EQ(cache.QueuedCount(), 0);
        EXPECT_EQ(cache.FindBitmap(gone, 5, 0, kZoomStale, nullptr), nullptr);
        EXPECT_EQ(EntryCount(), 0);
        std::set<std::pair<int, bool>> got;
        for (auto& g : d.Snapshot()) got.insert(g);
        EXPECT_EQ(got, (std::set<std::pair<int, bool>>{{1, false}, {2, false}}));
        EXPECT_EQ(d.Snapshot().size(), 2u);
        {
            std::lock_guard lock(log->mutex);
            EXPECT_EQ(log->aborted, canAbort ? 1 : 0);
        }
        PumpUiTasks();  // stale repaints must not reach the freed model
        if (releaser.joinable()) releaser.join();
        log->Release();
        EXPECT_EQ(log->CallCount(), 2u) << "the queued page 2 never rendered";
    }
}

// Entries stay at 64; a painter's reference keeps an evicted bitmap alive.
TEST_F(RenderCacheQueueTest, EvictionKeepsAtMost64AndSparesHeldBitmaps) {
    CacheModelSetup s;
    s.sizes = SamePages(80, {10, 10});
    s.viewport = {600, 4000};
    auto m = OpenCacheModel(cache, s);
    ASSERT_TRUE(m->get()->IsPageVisible(80));
    CachedBitmap* held = nullptr;
    size_t heldBytes = 0;
    for (int p = 1; p <= 80; p++) {
        cache.RequestPage(m->get(), p);
        ASSERT_TRUE(WaitFor([&] { return m->log->CallCount() == (size_t)p && EntryCount() == std::min(p, 64); }));
        if (p == 1) {
            held = cache.FindBitmap(m->get(), 1, 0, m->get()->zoomReal(), &whole);
            ASSERT_NE(held, nullptr);
            heldBytes = held->bitmap->ByteSize();
        }
    }
    EXPECT_EQ(EntryCount(), RenderCache::kMaxEntries);
    EXPECT_EQ(cache.FindBitmap(m->get(), 1, 0, kZoomStale, nullptr), nullptr) << "page 1 evicted";
    EXPECT_EQ(held->bitmap->PixelRgb(3, 3), RenderingEngine::ColorFor(1, 1.0f));
    size_t before = cache.GetStats().bytes;
    EXPECT_EQ(before, 65 * heldBytes);
    cache.ReleaseBitmap(held);
    EXPECT_EQ(cache.GetStats().bytes, before - heldBytes);
}

// With 64 entries, an off-screen page of the same document goes before the
// oldest entry, which belongs to another document.
TEST_F(RenderCacheQueueTest, EvictionPrefersOffScreenPagesOfTheSameDocument) {
    auto a = OpenCacheModel(cache, {});
    cache.RequestPage(a->get(), 1);
    ASSERT_TRUE(WaitFor([&] { return EntryCount() == 1; }));

    CacheModelSetup s;
    s.sizes = SamePages(63, {10, 10});
    s.viewport = {600, 4000};
    auto b = OpenCacheModel(cache, s);
    for (int p = 1; p <= 63; p++) {
        cache.RequestPage(b->get(), p);
        ASSERT_TRUE(WaitFor([&] { return EntryCount() == p + 1; }));
    }
    b->get()->ResizeViewport(600, 100);
    int firstAway = 1;
    while (firstAway <= 63 && b->get()->IsNearVisible(firstAway)) firstAway++;
    ASSERT_LE(firstAway, 63);
    // One more tile of a page on screen needs a slot.
    cache.RequestTile(b->get(), 1, TileKey{1, 0, 0}, false);
    ASSERT_TRUE(WaitFor([&] { return b->log->CallCount() == 64; }));
    ASSERT_TRUE(WaitFor([&] { return cache.MaxCachedResolution(b->get(), 1, 0) == 1; }));
    EXPECT_EQ(EntryCount(), RenderCache::kMaxEntries);
    for (int p = 1; p <= 63; p++) {
        CachedBitmap* e = cache.FindBitmap(b->get(), p, 0, kZoomStale, &whole);
        EXPECT_EQ(e == nullptr, p == firstAway) << "page " << p;
        cache.ReleaseBitmap(e);
    }
    CachedBitmap* oldest = cache.FindBitmap(a->get(), 1, 0, kZoomStale, nullptr);
    EXPECT_NE(oldest, nullptr);
    cache.ReleaseBitmap(oldest);
}

}  // namespace

namespace {

// Closing a document while its page renders in content that ignores the
// abort: the window waits only briefly, the render finishes on its own with
// the engine it holds, and nothing of it reaches the freed model.
TEST(RenderCacheAbandon, ClosingDuringARenderThatIgnoresTheAbortDoesNotWaitForIt) {
    RenderCacheConfig config = SmallScreen();
    config.cancelWaitMs = 50;
    RenderCache cache(config);
    for (bool callback : {false, true}) {
        SCOPED_TRACE(callback ? "a callback request" : "a tile for the cache");
        auto m = OpenCacheModel(cache, {});
        std::shared_ptr<RenderLog> log = m->log;
        log->honourAbort = false;
        log->Hold();
        Deliveries d;
        if (callback) {
            DRect rect(0, 0, 10, 10);
            cache.QueueRender(m->get(), 3, 0, 1.0f, nullptr, &rect, d.For(1));
        } else {
            cache.RequestTile(m->get(), 1, TileKey{0, 0, 0}, true);
        }
        ASSERT_TRUE(WaitFor([&] { return log->IsRunning(); }));
        std::weak_ptr<DocEngine> engine = m->get()->sharedEngine();
        FixedPageModel* gone = m->get();
        m->model.reset();  // ControllerClosing -> ForgetModel gives up waiting

        EXPECT_TRUE(log->IsRunning()) << "closing waited for the whole render";
        EXPECT_FALSE(engine.expired()) << "the running render lost its engine";
        EXPECT_EQ(d.Snapshot(), (std::vector<std::pair<int, bool>>(callback ? 1 : 0, {1, false})));

        log->Release();
        ASSERT_TRUE(WaitFor([&] { return engine.expired(); })) << "the engine outlived its render";
        PumpUiTasks();  // no repaint reaches the freed model
        EXPECT_EQ(cache.GetStats().entries, 0);
        EXPECT_EQ(cache.FindBitmap(gone, 1, 0, kZoomStale, nullptr), nullptr);
        EXPECT_EQ(d.Snapshot().size(), callback ? 1u : 0u) << "a callback ran twice";
    }
}

}  // namespace

namespace {

// Quitting while a render ignores its abort: Stop gives up after its wait
// and says so (the program then ends without the cache); once the render
// returns, the thread ends and the cache can go.
TEST(RenderCacheAbandon, StopGivesUpOnARenderThatIgnoresTheAbort) {
    auto cache = std::make_unique<RenderCache>(SmallScreen());
    auto m = OpenCacheModel(*cache, {});
    std::shared_ptr<RenderLog> log = m->log;
    log->honourAbort = false;
    log->Hold();
    cache->RequestTile(m->get(), 1, TileKey{0, 0, 0}, true);
    ASSERT_TRUE(WaitFor([&] { return log->IsRunning(); }));

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cache->Stop(100));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(log->IsRunning());

    log->Release();
    EXPECT_TRUE(cache->Stop(10000));
    m->model.reset();
    cache.reset();
}

TEST(RenderCacheAbandon, StopEndsAnAbortableRenderAtOnce) {
    RenderCache cache(SmallScreen());
    auto m = OpenCacheModel(cache, {});
    m->log->Hold();
    cache.RequestTile(m->get(), 1, TileKey{0, 0, 0}, true);
    ASSERT_TRUE(WaitFor([&] { return m->log->IsRunning(); }));
    EXPECT_TRUE(cache.Stop(10000));
    m->log->Release();
}

}  // namespace
