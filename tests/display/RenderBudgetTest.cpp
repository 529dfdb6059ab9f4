// A page that takes too long: the render cache aborts it at its time budget,
// shows it as aborted, gives it twice the time on its next request, and
// keeps rendering every other page and document meanwhile. Closing a
// document or the cache with such a page rendering does not wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "PdfFixtures.h"
#include "RenderFakes.h"
#include "TestSupport.h"
#include "engines/PdfEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Renders page 1 in `needMs` (checking its cookie every millisecond), every
// other page at once; counts the attempts at page 1.
class SlowFirstPageEngine : public FakeEngine {
  public:
    SlowFirstPageEngine(int needMs, std::shared_ptr<std::atomic<int>> attempts)
        : FakeEngine(SamePages(3, {100, 100})), needMs_(needMs), attempts_(std::move(attempts)) {}

    std::unique_ptr<RenderedBitmap> RenderBitmap(int page, float zoom, int rotation, const DRect* pageRect,
                                                 RenderTarget, AbortCookie* cookie) override {
        if (page == 1) {
            (*attempts_)++;
            auto end = Clock::now() + std::chrono::milliseconds(needMs_);
            while (Clock::now() < end) {
                if (cookie && cookie->IsAborted()) return nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        IRect dev = TransformRect(pageRect ? *pageRect : PageMediabox(page), page, zoom, rotation).Round();
        return RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, dev.dx, dev.dy);
    }

  private:
    int needMs_;
    std::shared_ptr<std::atomic<int>> attempts_;
};

RenderCacheConfig WithBudget(int ms) {
    RenderCacheConfig c = SmallScreen();
    c.renderBudgetMs = ms;
    return c;
}

uint32_t PaintDelay(RenderCache& cache, FixedPageModel& m, int page) {
    const IRect& vp = m.viewport();
    PixelTarget target(vp.dx, vp.dy);
    const PageLayoutInfo& pi = *m.PageInfo(page);
    bool cue = false;
    return cache.PaintPage(target, pi.pageOnScreen.Intersect(IRect(0, 0, vp.dx, vp.dy)), &m, page, pi, &cue);
}

bool IsFinal(uint32_t delay) {
    return delay == 0 || delay == kRenderDelayFailed || delay == kRenderDelayAborted;
}

// Paints until the page is done one way or another.
uint32_t PaintUntilFinal(RenderCache& cache, FixedPageModel& m, int page, std::chrono::seconds limit) {
    uint32_t delay = kRenderDelayUndefined;
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        delay = PaintDelay(cache, m, page);
        if (IsFinal(delay)) break;
        PumpUiTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return delay;
}

struct PdfModel {
    CacheHost host;
    std::unique_ptr<FixedPageModel> model;
    explicit PdfModel(RenderCache& cache) : host(cache) {}
};

std::unique_ptr<PdfModel> OpenPdfModel(RenderCache& cache, const std::string& path) {
    auto engine = PdfEngine::CreateFromFile(path, nullptr);
    if (!engine) return nullptr;
    auto t = std::make_unique<PdfModel>(cache);
    t->model = std::make_unique<FixedPageModel>(std::move(engine), EngineKind::PDF, &t->host);
    t->model->InitLayout(DisplayMode::SinglePage, 1, 400, 400, 72);
    t->model->SetZoom(100);
    t->model->ShowPage(1, false);
    t->host.model = t->model.get();
    return t;
}

std::string WriteFixture(const std::string& name, const std::string& data) {
    static std::string dir = testsupport::MakeTempDir();
    std::string path = dir + "/" + name;
    testsupport::WriteFile(path, data);
    return path;
}

}  // namespace

TEST(RenderBudget, ReadFromTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        int expected;
    } cases[] = {
        {nullptr, 5000}, {"", 5000}, {"250", 250}, {"1", 1}, {"0", 5000},
        {"-5", 5000},    {"12ms", 5000}, {"abc", 5000}, {"999999", kMaxRenderBudgetMs},
    };
    const char* saved = getenv("FOLVANE_RENDER_BUDGET_MS");
    std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.value) {
            setenv("FOLVANE_RENDER_BUDGET_MS", c.value, 1);
        } else {
            unsetenv("FOLVANE_RENDER_BUDGET_MS");
        }
        EXPECT_EQ(RenderBudgetFromEnvironment(), c.expected) << (c.value ? c.value : "(unset)");
    }
    if (saved) {
        setenv("FOLVANE_RENDER_BUDGET_MS", keep.c_str(), 1);
    } else {
        unsetenv("FOLVANE_RENDER_BUDGET_MS");
    }
}

// A render that would never end is aborted at the budget; the page shows as
// aborted, and the next page renders.
TEST(RenderBudget, AnOverlongRenderIsAbortedAndShownAsSuch) {
    RenderCache cache(WithBudget(100));
    auto m = OpenCacheModel(cache, {});
    m->log->Hold();
    EXPECT_EQ(PaintUntilFinal(cache, *m->get(), 1, std::chrono::seconds(20)), kRenderDelayAborted);
    EXPECT_EQ(m->log->aborted, 1);
    m->log->Release();
    EXPECT_EQ(PaintUntilFinal(cache, *m->get(), 2, std::chrono::seconds(20)), 0u);
    // Still aborted on the next paint: no endless retries while it shows.
    EXPECT_EQ(PaintDelay(cache, *m->get(), 1), kRenderDelayAborted);
    EXPECT_EQ(m->log->Pages(), (std::vector<int>{1, 2}));
}

// A slow but sound page: each later request gets twice the time, so it
// shows in the end.
TEST(RenderBudget, EachRetryDoublesTheBudgetUntilTheSlowPageShows) {
    RenderCache cache(WithBudget(40));
    auto attempts = std::make_shared<std::atomic<int>>(0);
    CacheHost host(cache);
    auto model = std::make_unique<FixedPageModel>(std::make_unique<SlowFirstPageEngine>(130, attempts),
                                                  EngineKind::PDF, &host);
    model->InitLayout(DisplayMode::SinglePage, 1, 400, 400, 72);
    model->SetZoom(100);
    model->ShowPage(1, false);
    host.model = model.get();
    uint32_t delay = kRenderDelayAborted;
    int aborts = 0;
    // 40 ms, 80 ms: aborted; 160 ms: enough. The entry of an aborted page
    // stays until the page scrolls away; dropping it stands for that.
    while (delay == kRenderDelayAborted && aborts < 10) {
        delay = PaintUntilFinal(cache, *model, 1, std::chrono::seconds(20));
        if (delay == kRenderDelayAborted) {
            aborts++;
            cache.DropEntries(model.get(), 1);
        }
    }
    EXPECT_EQ(delay, 0u);
    EXPECT_GE(aborts, 2);
    EXPECT_EQ(attempts->load(), aborts + 1);
    // Closing the document forgets its budgets with its requests.
    cache.ForgetModel(model.get());
}

// The hostile page itself, through the real engine: a second document's
// page renders while the first's never would; closing the first while it
// renders, and then the cache, return at once.
TEST(RenderBudget, AHostilePdfPageHoldsUpNoOtherDocument) {
    std::string bomb = WriteFixture("bomb.pdf", MakeFormBombPdf());
    std::string plain = WriteFixture("plain.pdf", MakePdf({{"[0 0 200 200]", "", "1 0 0 rg 0 0 200 200 re f"}}));
    auto cache = std::make_unique<RenderCache>(WithBudget(300));
    auto hostile = OpenPdfModel(*cache, bomb);
    auto other = OpenPdfModel(*cache, plain);
    ASSERT_TRUE(hostile && other);
    cache->RequestPage(hostile->model.get(), 1);
    EXPECT_EQ(PaintUntilFinal(*cache, *other->model, 1, std::chrono::seconds(60)), 0u);
    EXPECT_EQ(PaintUntilFinal(*cache, *hostile->model, 1, std::chrono::seconds(60)), kRenderDelayAborted);

    // No budget: only closing stops it. The models go before their cache.
    hostile.reset();
    other.reset();
    cache = std::make_unique<RenderCache>(WithBudget(0));
    hostile = OpenPdfModel(*cache, bomb);
    other = OpenPdfModel(*cache, plain);
    cache->RequestPage(hostile->model.get(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Clock::time_point start = Clock::now();
    hostile.reset();  // closing the tab: the model tells the cache
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(PaintUntilFinal(*cache, *other->model, 1, std::chrono::seconds(60)), 0u);

}

// Quitting: the cache goes while a hostile page is in the engine.
TEST(RenderBudget, TheCacheGoesAtOnceWithAHostilePageRendering) {
    std::string bomb = WriteFixture("bomb-quit.pdf", MakeFormBombPdf());
    RecordingHost host;  // the model outlives the cache, so its host must not call it
    auto engine = PdfEngine::CreateFromFile(bomb, nullptr);
    ASSERT_TRUE(engine);
    FixedPageModel model(std::move(engine), EngineKind::PDF, &host);
    model.InitLayout(DisplayMode::SinglePage, 1, 400, 400, 72);
    model.SetZoom(100);
    model.ShowPage(1, false);
    auto cache = std::make_unique<RenderCache>(WithBudget(0));
    cache->RequestPage(&model, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Clock::time_point start = Clock::now();
    cache.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}
