#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "engines/MuPdfBase.h"

namespace {

constexpr size_t kMB = 1 << 20;

// Records `n` lists with the given sizes, trimming before each as the
// engine does, and returns the pages left in the cache (newest first).
std::vector<int> FillCache(DisplayListCache& cache, fz_context* ctx, const std::vector<size_t>& sizes) {
    for (size_t i = 0; i < sizes.size(); i++) {
        cache.Trim();
        cache.Add((int)i + 1, fz_new_display_list(ctx, fz_make_rect(0, 0, 10, 10)), sizes[i]);
    }
    return cache.CachedPages();
}

// An engine whose pages are drawn by its own code, as ebook pages are: a
// black square in the top-left quarter of each 200 x 100 page.
class DrawnPagesEngine : public MuPdfEngine {
  public:
    explicit DrawnPagesEngine(int pages) : pages_(pages) { InitPageState(pages); }

    // While held, drawing a page waits (inside the engine's locks) until
    // released, as a slow page would.
    void Hold() {
        std::lock_guard lock(gateMutex_);
        held_ = true;
    }
    void Release() {
        std::lock_guard lock(gateMutex_);
        held_ = false;
        gate_.notify_all();
    }
    void WaitUntilDrawing() {
        std::unique_lock lock(gateMutex_);
        gate_.wait(lock, [&] { return drawing_ > 0; });
    }
    std::unique_ptr<DocEngine> Clone() override { return nullptr; }
    int PageCount() const override { return pages_; }
    DRect PageMediabox(int pageNo) override { return pageNo >= 1 && pageNo <= pages_ ? DRect(0, 0, 200, 100) : DRect(); }
    std::vector<uint8_t> GetFileData() override { return {}; }
    bool SaveFileAs(const std::string&, bool) override { return false; }
    const char* GetDefaultFileExt() const override { return ".test"; }
    bool LoadPageForBench(int pageNo) override { return PreparePage(pageNo); }
    std::atomic<int> runs{0};

  protected:
    bool PreparePage(int pageNo) override { return pageNo >= 1 && pageNo <= pages_; }
    bool IsPagePrepared(int pageNo) override { return PreparePage(pageNo); }
    bool PageBounds(fz_context*, int, fz_rect* bounds) override {
        *bounds = fz_make_rect(0, 0, 200, 100);
        return true;
    }
    void RunPageContent(fz_context* ctx, int, fz_device* dev, fz_matrix ctm, RenderTarget,
                        fz_cookie*) override {
        runs++;
        {
            std::unique_lock lock(gateMutex_);
            drawing_++;
            gate_.notify_all();
            gate_.wait(lock, [&] { return !held_; });
            drawing_--;
        }
        fz_path* path = fz_new_path(ctx);
        fz_rectto(ctx, path, 0, 0, 100, 50);
        float black[3] = {0, 0, 0};
        fz_try(ctx) {
            fz_fill_path(ctx, dev, path, 0, ctm, fz_device_rgb(ctx), black, 1, fz_default_color_params);
        }
        fz_always(ctx) {
            fz_drop_path(ctx, path);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
    }

  private:
    int pages_;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool held_ = false;
    int drawing_ = 0;
};

}  // namespace

TEST(DisplayListCache, TrimsByCountAndSize) {
    auto muctx = MuPdfContext::Create();
    ASSERT_TRUE(muctx);
    fz_context* ctx = muctx->Ctx();
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
        std::vector<int> cached;
    } cases[] = {
        {"at most eight small lists", std::vector<size_t>(10, 1000), {10, 9, 8, 7, 6, 5, 4, 3}},
        {"the two newest stay whatever their size", {30 * kMB, 30 * kMB, 30 * kMB}, {3, 2, 1}},
        {"older lists go once the total reaches 40 MB", {10 * kMB, 10 * kMB, 10 * kMB, 10 * kMB, 10 * kMB},
         {5, 4, 3, 2}},
        {"a huge old list goes, small new ones stay", {50 * kMB, 1000, 1000, 1000}, {4, 3, 2}},
    };
    for (const Case& c : cases) {
        DisplayListCache cache(*muctx);
        EXPECT_EQ(FillCache(cache, ctx, c.sizes), c.cached) << c.what;
        EXPECT_EQ(cache.LiveEntries(), c.cached.size()) << c.what;
    }
}

TEST(DisplayListCache, FindMovesToFrontAndListsLiveWhileReferenced) {
    auto muctx = MuPdfContext::Create();
    ASSERT_TRUE(muctx);
    fz_context* ctx = muctx->Ctx();
    DisplayListCache cache(*muctx);
    FillCache(cache, ctx, std::vector<size_t>(8, 1000));
    DisplayListCache::Ref held = cache.Find(1);
    ASSERT_TRUE(held);
    EXPECT_EQ(cache.CachedPages().front(), 1);
    EXPECT_FALSE(cache.Find(99));

    // Page 1 is the oldest once two more are recorded; the cache lets it go
    // while it is still being replayed.
    for (int page : {20, 21, 22, 23, 24, 25, 26, 27}) {
        cache.Trim();
        cache.Add(page, fz_new_display_list(ctx, fz_make_rect(0, 0, 10, 10)), 1000);
    }
    std::vector<int> pages = cache.CachedPages();
    EXPECT_EQ(std::count(pages.begin(), pages.end(), 1), 0);
    EXPECT_EQ(cache.LiveEntries(), 9u) << "the referenced entry is not freed yet";
    // Its list is still usable.
    fz_rect bbox = fz_empty_rect;
    fz_device* dev = fz_new_bbox_device(ctx, &bbox);
    fz_run_display_list(ctx, held.list(), dev, fz_identity, fz_infinite_rect, nullptr);
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
    held.reset();
    EXPECT_EQ(cache.LiveEntries(), 8u);
    cache.Clear();
    EXPECT_EQ(cache.LiveEntries(), 0u);
}

TEST(MuPdfContext, EachThreadGetsItsOwnContext) {
    auto muctx = MuPdfContext::Create();
    ASSERT_TRUE(muctx);
    fz_context* mine = muctx->Ctx();
    EXPECT_EQ(muctx->Ctx(), mine);
    fz_context* other = nullptr;
    std::thread([&] { other = muctx->Ctx(); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, mine);
}

// The base serves an engine that draws its pages itself: rendering, the
// display-list cache, user annotations and abort all work without a
// MuPDF document.
TEST(MuPdfEngine, DrawsPagesOfAnEngineWithoutADocument) {
    DrawnPagesEngine engine(2);
    auto bmp = engine.RenderBitmap(1, 1, 0, nullptr, RenderTarget::View, nullptr);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Size(), ISize(200, 100));
    EXPECT_EQ(bmp->PixelRgb(50, 25), 0x000000u);
    EXPECT_EQ(bmp->PixelRgb(150, 75), 0xFFFFFFu);
    // The second render replays the recorded list.
    bmp = engine.RenderBitmap(1, 2, 90, nullptr, RenderTarget::View, nullptr);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Size(), ISize(200, 400));
    EXPECT_EQ(engine.runs, 1);
    EXPECT_EQ(bmp->PixelRgb(150, 50), 0x000000u);  // top-right after a quarter turn

    std::vector<UserAnnotation> annots = {{UserAnnotationType::Highlight, 2, {120, 60, 40, 20}, 0, 0, 255, 255}};
    engine.UpdateUserAnnotations(&annots);
    bmp = engine.RenderBitmap(2, 1, 0, nullptr, RenderTarget::Print, nullptr);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->PixelRgb(140, 70), 0x0000FFu);

    AbortCookie aborted;
    aborted.Abort();
    EXPECT_FALSE(engine.RenderBitmap(1, 1, 0, nullptr, RenderTarget::View, &aborted));
    EXPECT_FALSE(engine.RenderBitmap(3, 1, 0, nullptr, RenderTarget::View, nullptr));
    DRect content = engine.PageContentBox(1, RenderTarget::View);
    EXPECT_EQ(content, DRect(0, 0, 100, 50));
}

// The UI thread asks for the clip hint while it lays out tiles; a render
// that is recording a page must not make it wait.
TEST(MuPdfEngine, ClipHintIsAnsweredWhileAPageRecords) {
    DrawnPagesEngine engine(2);
    ASSERT_TRUE(engine.RenderBitmap(2, 1, 0, nullptr, RenderTarget::View, nullptr));
    engine.Hold();
    std::thread renderer([&] { engine.RenderBitmap(1, 1, 0, nullptr, RenderTarget::View, nullptr); });
    engine.WaitUntilDrawing();
    auto asked = std::async(std::launch::async, [&] {
        return engine.HasClipOptimizations(1) && engine.HasClipOptimizations(2);
    });
    // A generous limit only tells a wait from a deadlock-free answer.
    bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    engine.Release();
    renderer.join();
    EXPECT_TRUE(answered) << "the clip hint waited for the render";
    EXPECT_TRUE(asked.get());
}
