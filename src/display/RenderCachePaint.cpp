// Painting a page from the render cache's tiles.
#include <algorithm>
#include <deque>
#include <tuple>

#include "display/RenderCache.h"

namespace {

bool IsEmptyRect(const IRect& r) {
    return r.dx <= 0 || r.dy <= 0;
}

}  // namespace

// Walks the quadtree from the whole page down: every tile at the target
// resolution is painted exactly or requested; while one is missing, its
// stale copy or the coarser and finer tiles already cached stand in. The
// result is 0 only when every visible target tile was drawn.
uint32_t RenderCache::PaintPage(DrawTarget& dc, const IRect& bounds, FixedPageModel* model,
                                int page, const PageLayoutInfo& pageInfo, bool* outOfDateCue) {
    if (!model->UsesRenderCache(page)) {
        return PaintUncached(dc, bounds, model, page, pageInfo);
    }
    int rotation = model->rotation();
    int target = TileResolution(model, page);
    int maxRes = std::max(MaxCachedResolution(model, page, rotation), target);

    std::deque<TileKey> queue{TileKey{0, 0, 0}};
    uint32_t delay = kRenderDelayUndefined;
    // The wait of target tiles that are not on screen yet: a page painted
    // only in part is not done, whatever else was drawn.
    uint32_t gap = 0;
    bool missing = false;
    while (!queue.empty()) {
        TileKey t = queue.front();
        queue.pop_front();
        IRect s = TileOnScreen(*model, page, t);
        if (IsEmptyRect(s)) {
            delay = std::min(delay, kRenderDelayFailed);
            continue;
        }
        s = s.Intersect(pageInfo.pageOnScreen);
        IRect i = bounds.Intersect(s);
        if (IsEmptyRect(i)) {
            continue;
        }
        bool isTarget = t.res == target;
        bool replaced = false;
        uint32_t d = PaintTile(dc, i, model, page, t, s, isTarget, outOfDateCue,
                               isTarget ? &replaced : nullptr);
        if ((!isTarget || d != 0) && t.res < maxRes) {
            uint16_t r = t.res + 1, row = t.row * 2, col = t.col * 2;
            queue.push_back({r, row, col});
            queue.push_back({r, row, (uint16_t)(col + 1)});
            queue.push_back({r, (uint16_t)(row + 1), col});
            queue.push_back({r, (uint16_t)(row + 1), (uint16_t)(col + 1)});
        }
        if (isTarget && d == 0 && replaced) {
            // A stand-in was drawn: the page waits for its exact tile.
            uint32_t waited = RenderDelay(model, page, t);
            d = waited == 0 ? 1 : waited;
        }
        if (isTarget && (d != 0 || replaced)) {
            missing = true;
        }
        if (isTarget && d != 0) {
            gap = gap == 0 ? d : std::min(gap, d);
        }
        delay = std::min(delay, d);
        if (t.res != 0 && !queue.empty() && t.res < queue.front().res) {
            std::sort(queue.begin(), queue.end(), [](const TileKey& a, const TileKey& b) {
                return std::tie(a.res, a.row, a.col) < std::tie(b.res, b.row, b.col);
            });
        }
    }
    if (!missing) {
        if (outOfDateCue) *outOfDateCue = false;
        TileKey all{(uint16_t)target, kAllRows, 0};
        DropEntries(model, page, &all);  // the target resolution is complete
    }
    DropEntries(nullptr, -1, nullptr);  // pages and tiles that scrolled away
    return gap != 0 ? gap : delay;
}

uint32_t RenderCache::PaintTile(DrawTarget& dc, const IRect& i, FixedPageModel* model, int page,
                                TileKey tile, const IRect& s, bool renderMissing,
                                bool* outOfDateCue, bool* replacement) {
    CachedBitmap* e = FindBitmap(model, page, model->rotation(), model->zoomReal(), &tile);
    uint32_t delay = 0;
    if (!e) {
        if (!config_.remoteSession) {
            if (replacement) *replacement = true;
            e = FindBitmap(model, page, model->rotation(), kZoomStale, &tile);
        }
        delay = RenderDelay(model, page, tile);
        if (renderMissing && delay == kRenderDelayUndefined && QueuedCount() < kMaxRequests) {
            RequestTile(model, page, tile, true);
            delay = RenderDelay(model, page, tile);
        }
    }
    if (!e || !e->bitmap) {
        if (e && e->noMemory) {
            if (!ShrinkTiles()) delay = kRenderDelayFailed;
        } else if (e) {
            delay = e->aborted ? kRenderDelayAborted : kRenderDelayFailed;
        }
        if (delay == 0) delay = 1;
        ReleaseBitmap(e);
        return delay;
    }
    const RenderedBitmap& bmp = *e->bitmap;
    IPoint off{i.x - s.x, i.y - s.y};
    float scale = std::min((float)bmp.Width() / (float)s.dx, (float)bmp.Height() / (float)s.dy);
    if (scale == 1.0f) {
        dc.Blit(bmp, IRect(off.x, off.y, i.dx, i.dy), IPoint{i.x, i.y});
    } else {
        IRect src((int)(off.x * scale), (int)(off.y * scale), (int)(i.dx * scale),
                  (int)(i.dy * scale));
        dc.Stretch(bmp, src, i, false);
    }
    if (e->outOfDate && outOfDateCue) {
        *outOfDateCue = true;
    }
    ReleaseBitmap(e);
    return 0;
}

// Small images of image collections: cheaper to render the visible part
// right here than to go through tiles.
uint32_t RenderCache::PaintUncached(DrawTarget& dc, const IRect& bounds, FixedPageModel* model,
                                    int page, const PageLayoutInfo& pageInfo) {
    IRect r = bounds.Intersect(pageInfo.pageOnScreen);
    if (IsEmptyRect(r)) {
        return 0;
    }
    float zoom = model->ZoomForPage(page);
    int rotation = model->rotation();
    DocEngine& engine = *model->engine();
    DRect rel(r.x - pageInfo.pageOnScreen.x, r.y - pageInfo.pageOnScreen.y, r.dx, r.dy);
    DRect area = engine.TransformRect(rel, page, zoom, rotation, true);
    std::unique_ptr<RenderedBitmap> bmp =
        engine.RenderBitmap(page, zoom, rotation, &area, RenderTarget::View, nullptr);
    if (bmp) {
        dc.Stretch(*bmp, IRect(0, 0, bmp->Width(), bmp->Height()), r, true);
    }
    return 0;
}
