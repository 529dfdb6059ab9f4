// The render cache's request queue and render thread.
#include "display/RenderCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "utils/Timeline.h"
#include "utils/UiThread.h"

namespace {

uint64_t TickCount() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ProbeAllocation(size_t bytes) {
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[bytes]);
    return p != nullptr;
}

bool SameTarget(const RenderRequest& r, FixedPageModel* model, int page, TileKey tile) {
    return r.model == model && r.page == page && r.tile == tile;
}

}  // namespace

int RenderBudgetFromEnvironment() {
    const char* v = getenv("FOLVANE_RENDER_BUDGET_MS");
    if (!v || !*v) {
        return kDefaultRenderBudgetMs;
    }
    char* end = nullptr;
    long ms = strtol(v, &end, 10);
    if (*end != '\0' || ms <= 0) {
        return kDefaultRenderBudgetMs;
    }
    return (int)std::min<long>(ms, kMaxRenderBudgetMs);
}

RenderCache::RenderCache(const Config& config)
    : config_(config), maxTileSize_(config.maxTileSize), self_(std::make_shared<RenderCache*>(this)) {
    requests_.reserve(kMaxRequests);
    entries_.reserve(kMaxEntries);
    thread_ = std::thread([this] { RenderLoop(); });
    watchThread_ = std::thread([this] { WatchBudgets(); });
}

namespace {
std::atomic<RenderCache*> gGlobalCache{nullptr};
}

RenderCache::~RenderCache() {
    Stop(0);
    thread_.join();
    watchThread_.join();
    Callbacks dropped;
    for (RenderRequest& r : requests_) {
        if (r.done) dropped.push_back(std::move(r.done));
    }
    requests_.clear();
    RunDropped(dropped);
    std::lock_guard lock(entryMutex_);
    while (!entries_.empty()) RemoveEntryAt(entries_.size() - 1);
}

RenderCache& RenderCache::Global(const Config& config) {
    static RenderCache cache(config);
    gGlobalCache.store(&cache);
    return cache;
}

RenderCache* RenderCache::GlobalIfMade() {
    return gGlobalCache.load();
}

bool RenderCache::Stop(int waitMs) {
    std::unique_lock lock(requestMutex_);
    stop_ = true;
    if (current_) {
        current_->abort = true;
        if (current_->abortCookie) current_->abortCookie->Abort();
    }
    workCv_.notify_all();
    currentCv_.notify_all();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!threadEnded_ && std::chrono::steady_clock::now() < deadline) {
        currentCv_.wait_until(lock, deadline);
    }
    return threadEnded_;
}

void RenderCache::RunDropped(Callbacks& dropped) {
    for (RenderDoneCallback& done : dropped) done(nullptr);
    dropped.clear();
}

ISize RenderCache::MaxTileSize() {
    std::lock_guard lock(requestMutex_);
    return maxTileSize_;
}

int RenderCache::QueuedCount() {
    std::lock_guard lock(requestMutex_);
    return (int)requests_.size();
}

RenderCache::Stats RenderCache::GetStats() {
    std::lock_guard lock(entryMutex_);
    Stats s;
    s.entries = (int)entries_.size();
    s.bytes = bytes_;
    s.peakBytes = peakBytes_;
    s.tilesRendered = tilesRendered_.load();
    return s;
}

void RenderCache::SetDocumentColors(uint32_t textColor, uint32_t backgroundColor) {
    textColor_.store(textColor & 0xFFFFFF);
    backgroundColor_.store(backgroundColor & 0xFFFFFF);
}

// Requests ------------------------------------------------------------------

void RenderCache::RequestPage(FixedPageModel* model, int page) {
    int res = TileResolution(model, page);
    if (res > 1) {
        return;  // such pages are requested tile by tile while painting
    }
    RequestTile(model, page, TileKey{(uint16_t)res, 0, 0}, true);
    if (res == 1 && QueuedCount() < kMaxRequests) {
        RequestTile(model, page, TileKey{1, 0, 1}, false);
    }
}

void RenderCache::RequestTile(FixedPageModel* model, int page, TileKey tile, bool clear) {
    if (!model || model->IsClosing() || !model->PageInfo(page)) {
        return;
    }
    int rotation = NormalizeRotation(model->rotation());
    float zoom = model->ZoomForPage(page);
    Callbacks dropped;
    {
        std::lock_guard lock(requestMutex_);
        if (current_ && SameTarget(*current_, model, page, tile)) {
            if (current_->zoom == zoom && current_->rotation == rotation) {
                return;  // being rendered
            }
            current_->abort = true;
            if (current_->abortCookie) current_->abortCookie->Abort();
        }
        if (clear) {
            ClearQueueFor(model, page, tile, dropped);
        }
        auto it = std::find_if(requests_.begin(), requests_.end(), [&](const RenderRequest& r) {
            return SameTarget(r, model, page, tile);
        });
        if (it != requests_.end()) {
            if (it->zoom == zoom && it->rotation == rotation) {
                std::swap(*it, requests_.back());  // served next
            } else {
                it->zoom = zoom;
                it->rotation = rotation;
                it->pageRect = TilePageRect(*model->engine(), page, tile, zoom, rotation);
            }
        } else if (CachedBitmap* e = FindBitmap(model, page, rotation, zoom, &tile)) {
            ReleaseBitmap(e);
        } else {
            RenderRequest req;
            req.model = model;
            req.page = page;
            req.rotation = rotation;
            req.zoom = zoom;
            req.tile = tile;
            req.pageRect = TilePageRect(*model->engine(), page, tile, zoom, rotation);
            QueueLocked(std::move(req), dropped);
        }
    }
    RunDropped(dropped);
}

// Drops the page's requests at other resolutions, and those of this
// resolution whose tile scrolled out of view.
void RenderCache::ClearQueueFor(FixedPageModel* model, int page, TileKey tile, Callbacks& dropped) {
    auto gone = [&](const RenderRequest& r) {
        if (r.model != model || r.page != page) return false;
        return r.tile.res != tile.res || !IsTileVisible(*model, page, r.tile, 0.5f);
    };
    for (RenderRequest& r : requests_) {
        if (gone(r) && r.done) dropped.push_back(std::move(r.done));
    }
    std::erase_if(requests_, gone);
}

bool RenderCache::QueueRender(FixedPageModel* model, int page, int rotation, float zoom,
                              const TileKey* tile, const DRect* pageRect, RenderDoneCallback done) {
    bool valid = model && !model->IsClosing() && model->PageInfo(page) &&
                 (tile || (pageRect && done));
    if (!valid) {
        if (done) done(nullptr);
        return false;
    }
    RenderRequest req;
    req.model = model;
    req.page = page;
    req.rotation = NormalizeRotation(rotation);
    req.zoom = zoom;
    if (tile) {
        req.tile = *tile;
        req.pageRect = TilePageRect(*model->engine(), page, *tile, zoom, req.rotation);
    } else {
        req.pageRect = *pageRect;
    }
    req.done = std::move(done);
    Callbacks dropped;
    {
        std::lock_guard lock(requestMutex_);
        QueueLocked(std::move(req), dropped);
    }
    RunDropped(dropped);
    return true;
}

// The newest request goes last; a full queue loses its oldest.
void RenderCache::QueueLocked(RenderRequest req, Callbacks& dropped) {
    if ((int)requests_.size() >= kMaxRequests) {
        if (requests_.front().done) dropped.push_back(std::move(requests_.front().done));
        requests_.erase(requests_.begin());
    }
    req.abort = false;
    req.abortCookie.reset();
    req.timestamp = TickCount();
    requests_.push_back(std::move(req));
    workCv_.notify_one();
}

void RenderCache::RenderThumbnail(FixedPageModel* model, int dx, int dy, RenderDoneCallback done) {
    float zoom = 0;
    DRect rect;
    if (!model || !model->ThumbnailGeometry(dx, dy, &zoom, &rect)) {
        if (done) done(nullptr);
        return;
    }
    QueueRender(model, 1, 0, zoom, nullptr, &rect, std::move(done));
}

uint32_t RenderCache::RenderDelay(FixedPageModel* model, int page, TileKey tile) {
    std::lock_guard lock(requestMutex_);
    const RenderRequest* found = nullptr;
    if (current_ && SameTarget(*current_, model, page, tile)) {
        found = current_;
    } else {
        for (const RenderRequest& r : requests_) {
            if (SameTarget(r, model, page, tile)) found = &r;
        }
    }
    if (!found) {
        return kRenderDelayUndefined;
    }
    return (uint32_t)std::min<uint64_t>(TickCount() - found->timestamp, kRenderDelayFailed - 1);
}

void RenderCache::RemoveRequestsOf(FixedPageModel* model, Callbacks& dropped) {
    for (RenderRequest& r : requests_) {
        if (r.model == model && r.done) dropped.push_back(std::move(r.done));
    }
    std::erase_if(requests_, [model](const RenderRequest& r) { return r.model == model; });
}

void RenderCache::CancelModel(FixedPageModel* model) {
    Callbacks dropped;
    {
        std::unique_lock lock(requestMutex_);
        RemoveRequestsOf(model, dropped);
        // The thread comes back to the queue after every render, aborted or
        // not. Some content ignores the abort for a long time; closing a tab
        // must not freeze the window for it, so after a short wait the render
        // is left to finish on its own with its own reference to the engine.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.cancelWaitMs);
        while (current_ && current_->model == model) {
            current_->abort = true;
            if (current_->abortCookie) current_->abortCookie->Abort();
            if (std::chrono::steady_clock::now() >= deadline) {
                if (current_->done) dropped.push_back(std::move(current_->done));
                current_->done = nullptr;
                current_->model = nullptr;
                break;
            }
            currentCv_.wait_for(lock, std::chrono::milliseconds(50));
        }
        RemoveRequestsOf(model, dropped);
        std::erase_if(budgets_, [model](const PageBudget& b) { return b.model == model; });
    }
    RunDropped(dropped);
}

void RenderCache::ForgetModel(FixedPageModel* model) {
    CancelModel(model);
    DropEntries(model, -1, nullptr);
}

bool RenderCache::ShrinkTiles() {
    ISize size = MaxTileSize();
    fprintf(stderr, "RenderCache: reducing tile size (current: %d x %d)\n", size.dx, size.dy);
    if (size.dx < 200 || size.dy < 200) {
        return false;
    }
    Callbacks dropped;
    {
        std::lock_guard lockRequests(requestMutex_);
        std::lock_guard lockEntries(entryMutex_);
        if (maxTileSize_.dx > maxTileSize_.dy) {
            maxTileSize_.dx /= 2;
        } else {
            maxTileSize_.dy /= 2;
        }
        while (!entries_.empty()) RemoveEntryAt(entries_.size() - 1);
        for (RenderRequest& r : requests_) {
            if (r.done) dropped.push_back(std::move(r.done));
        }
        requests_.clear();
        if (current_) {
            current_->abort = true;
            if (current_->abortCookie) current_->abortCookie->Abort();
        }
    }
    RunDropped(dropped);
    return true;
}

// The render thread -----------------------------------------------------------

void RenderCache::RenderLoop() {
    while (TakeNextRequest()) {
        RenderCurrent();
        // A closed document's engine may go with its last render: free it
        // here, outside the request lock the window takes.
        std::shared_ptr<DocEngine> engine = std::move(currentReq_.engine);
    }
    std::lock_guard lock(requestMutex_);
    threadEnded_ = true;
    currentCv_.notify_all();
}

// Serving order: the newest request first. The model asks for visible pages
// last, so what is on screen renders before its neighbours.
bool RenderCache::TakeNextRequest() {
    std::unique_lock lock(requestMutex_);
    if (current_) {
        currentReq_ = RenderRequest{};
        current_ = nullptr;
        currentCv_.notify_all();
    }
    workCv_.wait(lock, [this] { return stop_ || !requests_.empty(); });
    if (stop_) {
        return false;
    }
    currentReq_ = std::move(requests_.back());
    requests_.pop_back();
    currentReq_.abortCookie = std::make_unique<AbortCookie>();
    // The model is alive while its request is queued (CancelModel removes
    // them under this lock before it goes): read what the render needs now.
    FixedPageModel* model = currentReq_.model;
    currentReq_.engine = model->sharedEngine();
    currentReq_.forCallback = (bool)currentReq_.done;
    if (!currentReq_.forCallback) {
        currentReq_.textStore = model->sharedTextStore();
    }
    currentReq_.scrolledAway = !currentReq_.forCallback && !model->IsNearVisible(currentReq_.page);
    currentReq_.modelClosing = model->IsClosing();
    currentReq_.budgetMs = BudgetFor(model, currentReq_.page);
    currentReq_.started = TickCount();
    current_ = &currentReq_;
    currentCv_.notify_all();  // the watch thread times the new request
    return true;
}

int RenderCache::BudgetFor(FixedPageModel* model, int page) {
    for (const PageBudget& b : budgets_) {
        if (b.model == model && b.page == page) return b.ms;
    }
    return config_.renderBudgetMs;
}

void RenderCache::DoubleBudget(FixedPageModel* model, int page, int spentMs) {
    int next = (int)std::min<int64_t>((int64_t)std::max(spentMs, 1) * 2, kMaxRenderBudgetMs);
    for (PageBudget& b : budgets_) {
        if (b.model == model && b.page == page) {
            b.ms = next;
            return;
        }
    }
    budgets_.push_back({model, page, next});
}

// Aborts the current request once it has run past its budget. A page that
// never ends in the library (nested forms drawing each other thousands of
// times) stops here, and the thread goes on to other pages and documents.
void RenderCache::WatchBudgets() {
    std::unique_lock lock(requestMutex_);
    while (!stop_) {
        RenderRequest* req = current_;
        if (!req || req->timedOut || req->budgetMs <= 0) {
            currentCv_.wait(lock);
            continue;
        }
        uint64_t deadline = req->started + (uint64_t)req->budgetMs;
        uint64_t now = TickCount();
        if (now >= deadline) {
            req->timedOut = true;
            if (req->abortCookie) req->abortCookie->Abort();
            continue;
        }
        currentCv_.wait_for(lock, std::chrono::milliseconds(deadline - now));
    }
}

// Runs without locks until the render is done; from then on the request
// lock decides whether the result still has a model to go to.
void RenderCache::RenderCurrent() {
    RenderRequest& req = currentReq_;
    if (req.scrolledAway) {
        return;
    }
    std::shared_ptr<DocEngine> engine = req.engine;
    std::unique_ptr<RenderedBitmap> bmp;
    // Page loading and the text pass stop with the render.
    AbortScope scope(req.abortCookie.get());
    if (!req.modelClosing && req.textStore) {
        // The text is ready by the time the page shows, so hovering and
        // selecting never wait for an extraction on the UI thread.
        req.textStore->PageText(req.page);
    }
    if (!req.modelClosing) {
        bool marked = TimelineFirst("render", 3);
        if (marked) TimelineMarkf("render page %d at zoom %.4f", req.page, req.zoom);
        bmp = engine->RenderBitmap(req.page, req.zoom, req.rotation, &req.pageRect, RenderTarget::View,
                                   req.abortCookie.get());
        if (marked) TimelineMarkf("rendered page %d", req.page);
    }
    bool noMemory = false;
    bool cookieAborted = req.abortCookie->IsAborted();
    if (req.forCallback) {
        // Callers get the page as it is (thumbnails recolour their own copy).
    } else if (bmp && !engine->IsImageCollection()) {
        RecolorBitmap(*bmp, textColor_.load(), backgroundColor_.load());
    } else if (!bmp && !req.modelClosing && !cookieAborted) {
        IRect dev = engine->TransformRect(req.pageRect, req.page, req.zoom, req.rotation).Round();
        size_t bytes = (size_t)std::max(dev.dx, 1) * (size_t)std::max(dev.dy, 1) * 4;
        noMemory = !(config_.canAllocate ? config_.canAllocate(bytes) : ProbeAllocation(bytes));
    }

    std::unique_lock lock(requestMutex_);
    // Ran out of time, and nobody else stopped it: the page shows as aborted
    // and its next request may take longer.
    bool overBudget = req.timedOut && !req.abort && !req.modelClosing && req.model;
    if (overBudget) {
        DoubleBudget(req.model, req.page, req.budgetMs);
        fprintf(stderr, "RenderCache: page %d took more than %d ms, render aborted\n", req.page, req.budgetMs);
    }
    bool aborted = req.modelClosing || req.abort || (cookieAborted && !overBudget);
    if (aborted || req.forCallback) {
        RenderDoneCallback done = std::move(req.done);
        req.done = nullptr;
        lock.unlock();
        if (done) {  // none when CancelModel already answered it
            done(aborted ? nullptr : std::move(bmp));
        }
        return;
    }
    // Under the request lock, so CancelModel cannot give up on this render
    // between the check above and the entry going in.
    FixedPageModel* model = req.model;
    tilesRendered_++;
    if (overBudget) {
        bmp.reset();  // whatever an aborted render left is not the page
    }
    AddBitmap(req, std::move(bmp), noMemory, overBudget);
    lock.unlock();
    PostRepaint(model);
}

// The model may be gone by the time the closure runs; its entries are
// dropped before it is freed (on the UI thread, where the closure runs), so
// finding one proves it is alive.
void RenderCache::PostRepaint(FixedPageModel* model) {
    std::weak_ptr<RenderCache*> weak = self_;
    PostToUiThread([weak, model] {
        std::shared_ptr<RenderCache*> self = weak.lock();
        if (self && (*self)->HasEntriesOf(model)) {
            model->RequestRepaint();
        }
    });
}
