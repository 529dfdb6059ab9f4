// Which entries DropEntries removes, thumbnails, and image collections.
#include <gtest/gtest.h>

#include <optional>

#include "RenderFakes.h"

namespace {

// One entry to seed into the cache: its page and its tile key, whose first number is the
// resolution.
struct Kept {
    int page;
    TileKey tile;
};

// Each case seeds the five entries of kEntries into a fresh model, drops with the case's page and
// optional filter, then lists which of the five entries can still be found.
struct DropCase {
    const char* name;
    bool outOfDate;  // every entry made a placeholder first
    int page;
    std::optional<TileKey> filter;
    std::vector<int> kept;  // indexes into kEntries
};

// Page 1 has tiles at three resolutions, page 2 one whole-page bitmap.
const Kept kEntries[] = {
    {1, {0, 0, 0}}, {1, {1, 0, 0}}, {1, {1, 1, 1}}, {1, {2, 0, 0}}, {2, {0, 0, 0}},
};

// From the table: an exact key drops only entry 1; the resolution-1 key with kAllRows keeps 0, 1,
// 2 and 4, so only the resolution-2 tile goes; page 2 with no filter drops only entry 4; page -1
// drops all five.
const DropCase kDropCases[] = {
    {"one exact tile", false, 1, TileKey{1, 0, 0}, {0, 2, 3, 4}},
    {"other resolutions but a current preview", false, 1, TileKey{1, kAllRows, 0}, {0, 1, 2, 4}},
    {"an out-of-date preview goes too", true, 1, TileKey{2, kAllRows, 0}, {3, 4}},
    {"a whole page", false, 2, std::nullopt, {0, 1, 2, 3}},
    {"the whole document", false, -1, std::nullopt, {}},
};

TEST(RenderCacheEntryTest, DropEntriesFilters) {
    RenderCache cache(SmallScreen());
    // One cache serves every case, and GetStats counts the whole cache, so waiting for exactly
    // five entries needs the previous case's model to have taken its entries with it.
    for (const DropCase& c : kDropCases) {
        SCOPED_TRACE(c.name);
        auto m = OpenCacheModel(cache, {});
        float zoom = m->get()->zoomReal();
        for (const Kept& k : kEntries) {
            // No callback and no page rectangle, so each render is kept as a cache entry under its
            // tile key.
            ASSERT_TRUE(cache.QueueRender(m->get(), k.page, 0, zoom, &k.tile, nullptr, nullptr));
        }
        ASSERT_TRUE(WaitFor([&] { return cache.GetStats().entries == 5; }));
        // Adopting a model's entries onto itself turns each of them into a placeholder, the state
        // the out-of-date case needs.
        if (c.outOfDate) cache.AdoptForModel(m->get(), m->get());
        cache.DropEntries(m->get(), c.page, c.filter ? &*c.filter : nullptr);
        std::vector<int> kept;
        for (int i = 0; i < 5; i++) {
            // Each lookup takes a reference that is given back at once; ReleaseBitmap is called
            // even when nothing was found.
            CachedBitmap* e = cache.FindBitmap(m->get(), kEntries[i].page, 0, kZoomStale, &kEntries[i].tile);
            if (e) kept.push_back(i);
            cache.ReleaseBitmap(e);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(RenderCacheEntryTest, ThumbnailIsRenderedForItsCallbackOnly) {
    RenderCache cache(SmallScreen());
    auto m = OpenCacheModel(cache, {});
    std::mutex mutex;
    std::unique_ptr<RenderedBitmap> thumb;
    int calls = 0;
    // The mutex guards thumb and calls, which the callback sets while WaitFor polls them.
    cache.RenderThumbnail(m->get(), 50, 60, [&](std::unique_ptr<RenderedBitmap> bmp) {
        std::lock_guard lock(mutex);
        thumb = std::move(bmp);
        calls++;
    });
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return calls == 1;
    }));
    ASSERT_NE(thumb, nullptr);
    // Page 1 is 100 x 200: half the width, and only the top 60 pixels.
    EXPECT_EQ(thumb->Size(), (ISize{50, 60}));
    // The thumbnail goes only to the callback; none of it stays in the cache.
    EXPECT_EQ(cache.GetStats().entries, 0);
}

// Small images are drawn straight away; big ones go through the cache and
// keep their colours whatever the document colours.
TEST(RenderCacheEntryTest, ImageCollections) {
    RenderCache cache(SmallScreen());
    // Inverted document colours: the checked pixel must still equal the engine's own colour, so
    // image pages are not recoloured.
    cache.SetDocumentColors(0xFFFFFF, 0x000000);
    for (DSize size : {DSize{100, 200}, DSize{1100, 1100}}) {
        bool small = size.dx < 1000;
        SCOPED_TRACE(small ? "small" : "big");
        auto m = std::make_unique<CacheModel>(cache);
        auto engine = std::make_unique<RenderingEngine>(SamePages(2, size), m->log);
        engine->imageCollection = true;
        m->model = std::make_unique<FixedPageModel>(std::move(engine), EngineKind::Image, &m->host);
        m->model->InitLayout(DisplayMode::Continuous, 1, 600, 1200, 72.0f);
        m->model->SetZoom(50);
        FixedPageModel* model = m->get();
        // A 100 x 200 image is painted directly, with no entry; a 1100 x 1100 one is cached, which
        // the entry count below confirms.
        ASSERT_EQ(model->UsesRenderCache(1), !small);
        const PageLayoutInfo& pi = *model->PageInfo(1);
        PixelTarget target(600, 1200);
        IRect bounds = pi.pageOnScreen.Intersect(IRect(0, 0, 600, 1200));
        ASSERT_TRUE(WaitFor([&] { return cache.PaintPage(target, bounds, model, 1, pi, nullptr) == 0; }));
        EXPECT_EQ(target.At(bounds.x + 2, bounds.y + 2), RenderingEngine::ColorFor(1, 0.5f));
        EXPECT_EQ(cache.GetStats().entries, small ? 0 : 1);
    }
}

}  // namespace
