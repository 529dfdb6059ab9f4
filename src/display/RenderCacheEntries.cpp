// The render cache's entries: lookup, reference counts, adding and dropping.
#include <algorithm>

#include "display/RenderCache.h"

CachedBitmap* RenderCache::FindBitmap(FixedPageModel* model, int page, int rotation, float zoom,
                                      const TileKey* tile) {
    rotation = NormalizeRotation(rotation);
    std::lock_guard lock(entryMutex_);
    for (CachedBitmap* e : entries_) {
        if (e->model == model && e->page == page && e->rotation == rotation &&
            (zoom == kZoomStale || e->zoom == zoom) && (!tile || e->tile == *tile)) {
            // The count rises under the entry lock, so a concurrent RemoveEntryAt cannot free the
            // entry before the caller holds it. Each successful find must be balanced by one
            // ReleaseBitmap.
            e->refs++;
            return e;
        }
    }
    return nullptr;
}

void RenderCache::ReleaseBitmap(CachedBitmap* entry) {
    if (entry) {
        std::lock_guard lock(entryMutex_);
        ReleaseLocked(entry);
    }
}

// An entry is deleted only when its last reference goes. For example, an entry with the cache's
// reference is found by a painter (refs 2) and then evicted (refs 1). It stays allocated until the
// painter releases it (refs 0). Until then its bytes still count in bytes_.
void RenderCache::ReleaseLocked(CachedBitmap* entry) {
    if (--entry->refs > 0) {
        return;
    }
    if (entry->bitmap) {
        bytes_ -= entry->bitmap->ByteSize();
    }
    delete entry;
}

// The caller holds entryMutex_. This drops only the cache's reference, so the entry may outlive
// its removal while a painter holds it.
void RenderCache::RemoveEntryAt(size_t index) {
    CachedBitmap* e = entries_[index];
    entries_.erase(entries_.begin() + (ptrdiff_t)index);
    ReleaseLocked(e);
}

bool RenderCache::HasEntriesOf(FixedPageModel* model) {
    std::lock_guard lock(entryMutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [model](const CachedBitmap* e) { return e->model == model; });
}

// Gives 0 when nothing is cached, the same as a whole-page entry. PaintPage uses it so its walk
// also reaches finer tiles already cached.
int RenderCache::MaxCachedResolution(FixedPageModel* model, int page, int rotation) {
    rotation = NormalizeRotation(rotation);
    std::lock_guard lock(entryMutex_);
    int res = 0;
    for (const CachedBitmap* e : entries_) {
        if (e->model == model && e->page == page && e->rotation == rotation) {
            res = std::max(res, (int)e->tile.res);
        }
    }
    return res;
}

// Eviction prefers a page of the same document that is no longer near the
// screen, then the oldest entry of all.
void RenderCache::AddBitmap(const RenderRequest& req, std::unique_ptr<RenderedBitmap> bmp,
                            bool noMemory, bool aborted) {
    // If allocation fails, the render is lost and the unique_ptr frees the bitmap.
    auto* e = new (std::nothrow) CachedBitmap();
    if (!e) {
        return;  // the bitmap goes with it
    }
    e->model = req.model;
    e->page = req.page;
    e->rotation = NormalizeRotation(req.rotation);
    e->zoom = req.zoom;
    e->tile = req.tile;
    e->noMemory = noMemory;
    e->aborted = aborted;
    e->bitmap = std::move(bmp);
    std::lock_guard lock(entryMutex_);
    // Removes the earlier entry of this exact tile at any zoom, keeping one entry per (model,
    // page, tile). The recursive lock allows this nested call.
    DropEntries(req.model, req.page, &req.tile);
    if ((int)entries_.size() >= kMaxEntries) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const CachedBitmap* o) {
            return o->model == req.model && !o->model->IsNearVisible(o->page);
        });
        // With 64 entries and none of this model's pages off screen, index 0, the oldest, is
        // evicted.
        RemoveEntryAt(it != entries_.end() ? (size_t)(it - entries_.begin()) : 0);
    }
    // Failed entries carry no bitmap and count no bytes.
    if (e->bitmap) {
        bytes_ += e->bitmap->ByteSize();
        peakBytes_ = std::max(peakBytes_, bytes_);
    }
    entries_.push_back(e);
}

// With no model this reads every model's layout: UI thread only.
bool RenderCache::ShouldDrop(const CachedBitmap& e, FixedPageModel* model, int page,
                             const TileKey* filter) {
    if (!model) {
        return !e.model->IsNearVisible(e.page) ||
               (e.tile.res > 1 && !IsTileVisible(*e.model, e.page, e.tile, 2.0f));
    }
    if (e.model != model) return false;
    if (page == -1) return true;
    if (e.page != page) return false;
    // With a kAllRows filter {res 2}, tiles of res 1 and 3 go. Tiles of res 2 stay, and so does a
    // res 0 preview unless it is out of date.
    if (!filter || e.tile == *filter) return true;
    // Every other resolution, but a current whole-page preview stays.
    return filter->row == kAllRows &&
           ((e.tile.res != 0 && e.tile.res != filter->res) || (e.tile.res == 0 && e.outOfDate));
}

void RenderCache::DropEntries(FixedPageModel* model, int page, const TileKey* filter) {
    std::lock_guard lock(entryMutex_);
    // Iterating backwards keeps the indices still to visit valid after an erase.
    for (size_t i = entries_.size(); i-- > 0;) {
        if (ShouldDrop(*entries_[i], model, page, filter)) {
            RemoveEntryAt(i);
        }
    }
}

void RenderCache::AdoptForModel(FixedPageModel* oldModel, FixedPageModel* newModel) {
    std::lock_guard lock(entryMutex_);
    for (CachedBitmap* e : entries_) {
        if (e->model != oldModel) continue;
        e->zoom = kZoomStale;
        e->outOfDate = true;
        // VisibleRatio reads layout, so this is UI thread only. Entries of pages that are not
        // visible stay with oldModel, so forgetting it drops them.
        if (oldModel->VisibleRatio(e->page) > 0) {
            e->model = newModel;
        }
    }
}
