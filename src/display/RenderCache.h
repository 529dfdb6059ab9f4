// The process-wide store of rendered page bitmaps for every fixed-page
// document, and the one background thread that renders them.
//
// Painting never rasterises a page itself: PaintPage draws whatever bitmaps
// the cache has (exact ones, the same tile at another zoom stretched, or
// coarser tiles), queues what is missing and reports how long the page has
// been waiting. Large pages at high zoom are split into a quadtree of tiles
// of at most about a screen each, so only visible tiles get rendered.
//
// Threading contract:
// - UI thread: every public operation below except Stats(), which any thread
//   may call. Models are created and freed there, so the cache may read
//   their layout (viewport, page positions, zoom) only on that thread.
// - Render thread: takes requests, calls the engine, adds entries. Of a
//   model it reads only IsClosing(), IsNearVisible() and engine(), which the
//   model allows from other threads until its host's ControllerClosing()
//   returns.
// - requestMutex_ guards requests_, current_ and the fields of currentReq_
//   that the UI thread touches (abort, cookie); entryMutex_ guards entries_,
//   every entry's refs, zoom, model and outOfDate, and the memory figures.
//   Lock order: request lock, then entry lock. Both are recursive.
// - No lock is held while an engine renders or while a callback runs.
// - A host's ControllerClosing() must call CancelModel() and then
//   DropEntries(model, -1) (ForgetModel() does both); afterwards no request,
//   callback or entry refers to the model. A render that ignores its abort
//   and outlasts CancelModel's short wait is abandoned instead of awaited:
//   it holds its own reference to the engine, never touches the model again,
//   and its result is thrown away when it ends.
// - Every request runs under a time budget (text pass and render together),
//   watched by a second thread that aborts it when the budget is spent. Such
//   a page becomes a failed entry marked `aborted` (the canvas says so), and
//   the page's next request gets twice the budget, up to kMaxRenderBudgetMs,
//   so a slow but sound page still shows. The render thread runs each
//   request under an AbortScope of its cookie, so page loading and text
//   extraction stop with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "display/DrawTarget.h"
#include "display/FixedPageModel.h"
#include "engines/DocEngine.h"
#include "utils/Geometry.h"
#include "utils/RenderedBitmap.h"

// Receives the bitmap of a callback request, or null when the request was
// dropped, aborted or failed. Called exactly once, on the render thread or on
// the thread whose call dropped the request, never under a cache lock. It
// must not wait for the UI thread (CancelModel may be waiting for it there);
// hand the bitmap over with PostToUiThread instead.
using RenderDoneCallback = std::function<void(std::unique_ptr<RenderedBitmap>)>;

// At resolution res a page is cut into 2^res x 2^res tiles; res 0 is the
// whole page. Columns grow with x; rows count from the bottom of the page box.
struct TileKey {
    uint16_t res = 0, row = 0, col = 0;
    bool operator==(const TileKey&) const = default;
};
// A row of kAllRows in a filter stands for every tile of that resolution.
constexpr uint16_t kAllRows = 0xFFFF;
// The finest resolution whose rows and columns a TileKey can number
// without reaching kAllRows.
constexpr int kMaxTileRes = 15;

// PaintPage and RenderDelay results besides a number of milliseconds.
constexpr uint32_t kRenderDelayUndefined = 0xFFFFFFFF;  // nothing requested
constexpr uint32_t kRenderDelayFailed = 0xFFFFFFFE;     // rendering failed
constexpr uint32_t kRenderDelayAborted = 0xFFFFFFFD;    // rendering ran past its time budget
// The zoom of a stale entry: it stands in for any zoom.
constexpr float kZoomStale = -99.0f;

// One cache entry. The bitmap is immutable once the entry exists, so a
// painter holding a reference reads its pixels without a lock.
struct CachedBitmap {
    FixedPageModel* model = nullptr;  // not owned
    int page = 0;
    int rotation = 0;  // normalised
    float zoom = 0;    // the real zoom it was rendered at, or kZoomStale
    TileKey tile;
    std::unique_ptr<RenderedBitmap> bitmap;  // null: the render failed
    bool noMemory = false;   // failed because its pixels could not be allocated
    bool aborted = false;    // failed because it ran past its time budget
    bool outOfDate = false;  // kept only as a placeholder (reload, colours)
    int refs = 1;            // the cache's own reference plus one per painter
};

struct RenderRequest {
    FixedPageModel* model = nullptr;
    int page = 0;
    int rotation = 0;
    float zoom = 0;
    TileKey tile;
    DRect pageRect;  // page units; a tile's rectangle covers whole pixels
    bool abort = false;
    std::unique_ptr<AbortCookie> abortCookie;  // only while the request renders
    int budgetMs = 0;        // set when the request becomes current; 0: none
    uint64_t started = 0;    // tick count when it became current
    bool timedOut = false;   // the watch thread aborted it for its budget
    // Taken from the model when the request becomes current, so the render
    // needs nothing of the model once it has started.
    std::shared_ptr<DocEngine> engine;
    // Filled with the page's text before a view render (not for callbacks).
    std::shared_ptr<PageTextStore> textStore;
    bool scrolledAway = false;
    bool modelClosing = false;
    bool forCallback = false;  // `done` may be taken by CancelModel meanwhile
    uint64_t timestamp = 0;                    // ms of the tick counter when queued
    RenderDoneCallback done;
};

// The longest budget a retried page gets.
constexpr int kMaxRenderBudgetMs = 60000;
constexpr int kDefaultRenderBudgetMs = 5000;
// FOLVANE_RENDER_BUDGET_MS when it is a positive number of milliseconds,
// else kDefaultRenderBudgetMs.
int RenderBudgetFromEnvironment();

struct RenderCacheConfig {
    ISize maxTileSize{1920, 1080};  // the primary screen's size in pixels
    bool remoteSession = false;     // never stretch stale bitmaps
    // Whether `bytes` of pixels could be had; decides whether a failed
    // render ran out of memory (tests replace it).
    std::function<bool(size_t bytes)> canAllocate;
    // How long closing a document waits for a render that ignores its abort
    // before abandoning it.
    int cancelWaitMs = 500;
    // How long a page's first text pass and render may take together before
    // they are aborted; 0 means no limit.
    int renderBudgetMs = RenderBudgetFromEnvironment();
};

class RenderCache {
  public:
    static constexpr int kMaxEntries = 64;
    static constexpr int kMaxRequests = 8;

    using Config = RenderCacheConfig;

    struct Stats {
        int entries = 0;
        size_t bytes = 0;      // pixels of entries not yet freed (painters' too)
        size_t peakBytes = 0;  // highest `bytes` so far
        uint64_t tilesRendered = 0;  // renders that went into the cache
    };

    explicit RenderCache(const Config& config);
    // Aborts the current render and joins the thread.
    ~RenderCache();
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;

    // The one cache of the program, made on first call with `config`.
    static RenderCache& Global(const Config& config = {});
    // The global cache if it has been made, else null.
    static RenderCache* GlobalIfMade();

    // Stops taking requests, aborts the current render and waits up to
    // `waitMs` for the render thread to end. False when a render that
    // ignores its abort is still running: the caller must then not destroy
    // the cache (the program ends without it).
    bool Stop(int waitMs);

    // Requests. Queued requests are served newest first.
    void RequestPage(FixedPageModel* model, int page);
    void RequestTile(FixedPageModel* model, int page, TileKey tile, bool clear);
    // Needs a tile, or a page rectangle together with a callback; false (and
    // `done` called with null) when refused.
    bool QueueRender(FixedPageModel* model, int page, int rotation, float zoom, const TileKey* tile,
                     const DRect* pageRect, RenderDoneCallback done);
    // Renders page 1 of the model at thumbnail size for `done`.
    void RenderThumbnail(FixedPageModel* model, int dx, int dy, RenderDoneCallback done);

    // Paints one page into `bounds` (its on-screen rectangle clipped to the
    // viewport). Returns 0 when everything came from exact bitmaps, else the
    // smallest wait in ms (1: just requested), kRenderDelayUndefined or
    // kRenderDelayFailed. Sets *outOfDateCue when a placeholder was drawn.
    uint32_t PaintPage(DrawTarget& dc, const IRect& bounds, FixedPageModel* model, int page,
                       const PageLayoutInfo& pageInfo, bool* outOfDateCue);

    // Removes every request of the model and waits until none of them
    // renders, or abandons the one rendering after config.cancelWaitMs.
    void CancelModel(FixedPageModel* model);
    // model null: entries that scrolled away; page -1: all of the model's;
    // else the page's, optionally only those matching `filter`.
    void DropEntries(FixedPageModel* model, int page = -1, const TileKey* filter = nullptr);
    // CancelModel, then DropEntries(model): what ControllerClosing needs.
    void ForgetModel(FixedPageModel* model);
    // Keeps oldModel's bitmaps as out-of-date placeholders; those of visible
    // pages move to newModel (the two may be the same).
    void AdoptForModel(FixedPageModel* oldModel, FixedPageModel* newModel);
    // 0x00RRGGBB colours black and white are mapped to in new renders.
    void SetDocumentColors(uint32_t textColor, uint32_t backgroundColor);
    // 0xRRGGBB; pages are filled with the background while they render.
    uint32_t DocumentTextColor() const { return textColor_.load(); }
    uint32_t DocumentBackgroundColor() const { return backgroundColor_.load(); }

    uint32_t RenderDelay(FixedPageModel* model, int page, TileKey tile);
    int TileResolution(FixedPageModel* model, int page);
    int MaxCachedResolution(FixedPageModel* model, int page, int rotation);
    // The oldest matching entry with a reference for the caller, or null.
    // A zoom of kZoomStale matches any zoom; a null tile any tile.
    CachedBitmap* FindBitmap(FixedPageModel* model, int page, int rotation, float zoom,
                             const TileKey* tile);
    void ReleaseBitmap(CachedBitmap* entry);
    // Halves the larger tile side and forgets everything; false once a side
    // is below 200 pixels.
    bool ShrinkTiles();

    ISize MaxTileSize();
    Stats GetStats();
    int QueuedCount();

  private:
    using Callbacks = std::vector<RenderDoneCallback>;

    void QueueLocked(RenderRequest req, Callbacks& dropped);
    void ClearQueueFor(FixedPageModel* model, int page, TileKey tile, Callbacks& dropped);
    void RemoveRequestsOf(FixedPageModel* model, Callbacks& dropped);
    bool AbortCurrentIf(const std::function<bool(const RenderRequest&)>& match);
    static void RunDropped(Callbacks& dropped);

    void RenderLoop();
    bool TakeNextRequest();
    void RenderCurrent();
    void WatchBudgets();
    int BudgetFor(FixedPageModel* model, int page);  // request lock held
    void DoubleBudget(FixedPageModel* model, int page, int spentMs);  // request lock held

    void AddBitmap(const RenderRequest& req, std::unique_ptr<RenderedBitmap> bmp, bool noMemory,
                   bool aborted = false);
    void PostRepaint(FixedPageModel* model);
    bool HasEntriesOf(FixedPageModel* model);

    void RemoveEntryAt(size_t index);
    void ReleaseLocked(CachedBitmap* entry);
    bool ShouldDrop(const CachedBitmap& e, FixedPageModel* model, int page, const TileKey* filter);

    uint32_t PaintTile(DrawTarget& dc, const IRect& i, FixedPageModel* model, int page,
                       TileKey tile, const IRect& s, bool renderMissing, bool* outOfDateCue,
                       bool* replacement);
    uint32_t PaintUncached(DrawTarget& dc, const IRect& bounds, FixedPageModel* model, int page,
                           const PageLayoutInfo& pageInfo);

    const Config config_;

    // Request state (requestMutex_). Invariants: at most kMaxRequests
    // requests, oldest first; current_ is null or &currentReq_, the copy the
    // thread renders; only the thread writes currentReq_ except abort and
    // the cookie's Abort().
    std::recursive_mutex requestMutex_;
    std::condition_variable_any workCv_;     // work queued, or stopping
    std::condition_variable_any currentCv_;  // current_ changed, or stopping
    // Pages that ran past their budget, with the budget their next request
    // gets.
    struct PageBudget {
        FixedPageModel* model;
        int page;
        int ms;
    };
    std::vector<PageBudget> budgets_;
    std::vector<RenderRequest> requests_;
    RenderRequest currentReq_;
    RenderRequest* current_ = nullptr;
    bool stop_ = false;
    bool threadEnded_ = false;  // RenderLoop returned
    ISize maxTileSize_;

    // Entry state (entryMutex_). Invariants: at most kMaxEntries entries,
    // oldest first; at most one entry per (model, page, tile); an entry in
    // entries_ holds the cache's reference; an entry is freed exactly when
    // refs drops to 0, which may be after it left entries_ while a painter
    // still holds it.
    std::recursive_mutex entryMutex_;
    std::vector<CachedBitmap*> entries_;
    size_t bytes_ = 0;
    size_t peakBytes_ = 0;

    std::atomic<uint64_t> tilesRendered_{0};
    std::atomic<uint32_t> textColor_{0x000000};
    std::atomic<uint32_t> backgroundColor_{0xFFFFFF};
    // Posted repaints check it on the UI thread, so none outlives the cache.
    std::shared_ptr<RenderCache*> self_;
    std::thread thread_;
    std::thread watchThread_;
};

// Maps black to textColor and white to backgroundColor, interpolating every
// channel; nothing for black on white.
void RecolorBitmap(RenderedBitmap& bmp, uint32_t textColor, uint32_t backgroundColor);

// Tile geometry at a zoom and rotation. The device rectangle is relative to
// the page's top-left corner in pixels and covers whole pixels.
IRect TileDeviceRect(DocEngine& engine, int page, TileKey tile, float zoom, int rotation);
// The page-unit rectangle a request renders for the tile.
DRect TilePageRect(DocEngine& engine, int page, TileKey tile, float zoom, int rotation);
// On the screen at the model's real zoom and rotation.
IRect TileOnScreen(FixedPageModel& model, int page, TileKey tile);
bool IsTileVisible(FixedPageModel& model, int page, TileKey tile, float fuzz);
