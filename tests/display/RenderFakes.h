// An engine that records its renders and can be held, slowed or made to
// fail; a pixel-buffer drawing target; a host that hands its models to a
// render cache; and waiting on conditions while pumping the UI queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeEngine.h"
#include "display/DrawTarget.h"
#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "utils/UiThread.h"

// Shared by a test and its engine, so it outlives the model that owns the
// engine.
struct RenderLog {
    struct Call {
        int page;
        float zoom;
        int rotation;
        DRect pageRect;
    };

    std::mutex mutex;  // guards everything below
    std::condition_variable cv;
    std::vector<Call> calls;
    bool hold = false;          // renders wait until released (or aborted)
    bool honourAbort = true;    // false: an engine that cannot abort
    bool fail = false;          // renders return no bitmap
    int running = 0;
    int finished = 0;
    int aborted = 0;

    void Hold() {
        std::lock_guard lock(mutex);
        hold = true;
    }
    void Release() {
        std::lock_guard lock(mutex);
        hold = false;
        cv.notify_all();
    }
    size_t CallCount() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    std::vector<int> Pages() {
        std::lock_guard lock(mutex);
        std::vector<int> pages;
        for (const Call& c : calls) pages.push_back(c.page);
        return pages;
    }
    bool IsRunning() {
        std::lock_guard lock(mutex);
        return running > 0;
    }
};

// Fills each bitmap with ColorFor(page, zoom).
class RenderingEngine : public FakeEngine {
  public:
    RenderingEngine(std::vector<DSize> sizes, std::shared_ptr<RenderLog> log)
        : FakeEngine(std::move(sizes)), log_(std::move(log)) {}

    static uint32_t ColorFor(int page, float zoom) {
        return ((uint32_t)(page & 0xFF) << 16) | ((uint32_t)(zoom * 10) & 0xFF);
    }

    std::unique_ptr<RenderedBitmap> RenderBitmap(int page, float zoom, int rotation,
                                                 const DRect* pageRect, RenderTarget,
                                                 AbortCookie* cookie) override {
        DRect area = pageRect ? *pageRect : PageMediabox(page);
        bool aborted = false, fail = false;
        {
            std::unique_lock lock(log_->mutex);
            log_->calls.push_back({page, zoom, rotation, area});
            log_->running++;
            log_->cv.notify_all();
            auto abortedNow = [&] { return log_->honourAbort && cookie && cookie->IsAborted(); };
            while (log_->hold && !abortedNow()) {
                log_->cv.wait_for(lock, std::chrono::milliseconds(2));
            }
            aborted = abortedNow();
            fail = log_->fail;
            log_->running--;
            log_->finished++;
            log_->aborted += aborted ? 1 : 0;
            log_->cv.notify_all();
        }
        if (aborted || fail) {
            return nullptr;
        }
        IRect dev = TransformRect(area, page, zoom, rotation).Round();
        auto bmp = RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, dev.dx, dev.dy);
        uint32_t c = ColorFor(page, zoom);
        for (int y = 0; y < bmp->Height(); y++) {
            uint32_t* row = (uint32_t*)bmp->Row(y);
            std::fill(row, row + bmp->Width(), c);
        }
        return bmp;
    }

  private:
    std::shared_ptr<RenderLog> log_;
};

// A top-down buffer of 0x00RRGGBB pixels, cleared to kUnpainted.
class PixelTarget : public DrawTarget {
  public:
    static constexpr uint32_t kUnpainted = 0xABCDEF;

    PixelTarget(int dx, int dy) : dx_(dx), dy_(dy), pixels_((size_t)dx * dy, kUnpainted) {}

    uint32_t At(int x, int y) const { return pixels_[(size_t)y * dx_ + x]; }

    void Blit(const RenderedBitmap& bmp, const IRect& src, IPoint dst) override {
        for (int y = 0; y < src.dy; y++) {
            for (int x = 0; x < src.dx; x++) Put(dst.x + x, dst.y + y, bmp.PixelRgb(src.x + x, src.y + y));
        }
    }
    void Stretch(const RenderedBitmap& bmp, const IRect& src, const IRect& dst, bool) override {
        for (int y = 0; y < dst.dy; y++) {
            for (int x = 0; x < dst.dx; x++) {
                int sx = src.x + (int)((double)x * src.dx / dst.dx);
                int sy = src.y + (int)((double)y * src.dy / dst.dy);
                Put(dst.x + x, dst.y + y, bmp.PixelRgb(sx, sy));
            }
        }
    }
    void FillRect(const IRect& r, uint32_t rgb) override {
        for (int y = r.y; y < r.Bottom(); y++) {
            for (int x = r.x; x < r.Right(); x++) Put(x, y, rgb);
        }
    }

  private:
    void Put(int x, int y, uint32_t rgb) {
        if (0 <= x && x < dx_ && 0 <= y && y < dy_) pixels_[(size_t)y * dx_ + x] = rgb;
    }
    int dx_, dy_;
    std::vector<uint32_t> pixels_;
};

// What a frame does for the cache: forget a closing model and, when asked,
// pass render requests on.
class CacheHost : public RecordingHost {
  public:
    explicit CacheHost(RenderCache& cache) : cache_(cache) {}
    bool forwardRenders = false;

    void RequestPageRender(int pageNo) override {
        RecordingHost::RequestPageRender(pageNo);
        if (forwardRenders && model) cache_.RequestPage(model, pageNo);
    }
    void ControllerClosing(DocController* ctrl) override {
        RecordingHost::ControllerClosing(ctrl);
        cache_.ForgetModel(ctrl->AsFixedPage());
    }

    FixedPageModel* model = nullptr;

  private:
    RenderCache& cache_;
};

// The host is declared first so that it outlives the model.
struct CacheModel {
    CacheHost host;
    std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
    std::unique_ptr<FixedPageModel> model;

    explicit CacheModel(RenderCache& cache) : host(cache) {}
    FixedPageModel* get() { return model.get(); }
};

struct CacheModelSetup {
    std::vector<DSize> sizes = SamePages(5, {100, 200});
    DisplayMode mode = DisplayMode::Continuous;
    ISize viewport{600, 1200};
    float zoom = 100;
    std::shared_ptr<RenderLog> log;  // a new one when null
};

inline std::unique_ptr<CacheModel> OpenCacheModel(RenderCache& cache, const CacheModelSetup& s) {
    auto t = std::make_unique<CacheModel>(cache);
    if (s.log) t->log = s.log;
    auto engine = std::make_unique<RenderingEngine>(s.sizes, t->log);
    t->model = std::make_unique<FixedPageModel>(std::move(engine), EngineKind::PDF, &t->host);
    t->model->InitLayout(s.mode, 1, s.viewport.dx, s.viewport.dy, 72.0f);
    t->model->SetZoom(s.zoom);
    t->model->ShowPage(1, false);
    t->host.model = t->model.get();
    return t;
}

// Polls `done` (pumping the UI queue) for up to ten seconds.
inline bool WaitFor(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        PumpUiTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PumpUiTasks();
    return true;
}

inline RenderCacheConfig SmallScreen() {
    RenderCacheConfig c;
    c.maxTileSize = {800, 600};
    return c;
}
