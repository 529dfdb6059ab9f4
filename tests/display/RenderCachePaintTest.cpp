// Painting from the render cache: exact, stale and coarser bitmaps, the
// render delay, tiles of large pages, placeholders, failures, recolouring.
#include <gtest/gtest.h>

#include "RenderFakes.h"

namespace {

class RenderCachePaintTest : public ::testing::Test {
  protected:
    // Each test's models share this one cache, built from SmallScreen.
    RenderCache cache{SmallScreen()};

    // delay is what PaintPage returns, outOfDate is its cue output (set when a placeholder was
    // painted), and target holds the pixels.
    struct Painted {
        uint32_t delay;
        bool outOfDate;
        std::unique_ptr<PixelTarget> target;
    };

    // Paints only the visible part of the page into a new viewport-sized target, so any pixel the
    // cache does not cover stays kUnpainted.
    Painted Paint(RenderCache& c, FixedPageModel* m, int page) {
        const IRect& vp = m->viewport();
        auto target = std::make_unique<PixelTarget>(vp.dx, vp.dy);
        const PageLayoutInfo& pi = *m->PageInfo(page);
        IRect bounds = pi.pageOnScreen.Intersect(IRect(0, 0, vp.dx, vp.dy));
        bool cue = false;
        uint32_t delay = c.PaintPage(*target, bounds, m, page, pi, &cue);
        return {delay, cue, std::move(target)};
    }
    Painted Paint(FixedPageModel* m, int page) { return Paint(cache, m, page); }

    // Paints until nothing is missing.
    Painted PaintUntilExact(FixedPageModel* m, int page) {
        Painted p;
        EXPECT_TRUE(WaitFor([&] {
            p = Paint(m, page);
            // A placeholder may paint without delay too; exact means fresh.
            return p.delay == 0 && !p.outOfDate;
        }));
        return p;
    }

    // Every pixel of the page's visible part.
    static void ExpectPageColor(const Painted& p, FixedPageModel* m, int page, uint32_t color) {
        // Every wrong pixel is counted rather than stopping at the first, so the failure message
        // gives the full count against the area.
        IRect r = m->PageInfo(page)->pageOnScreen.Intersect(IRect(0, 0, m->viewport().dx, m->viewport().dy));
        int wrong = 0;
        for (int y = r.y; y < r.Bottom(); y++) {
            for (int x = r.x; x < r.Right(); x++) wrong += p.target->At(x, y) != color;
        }
        EXPECT_EQ(wrong, 0) << "of " << r.dx * r.dy << " pixels";
    }
};

TEST_F(RenderCachePaintTest, StaleBitmapIsStretchedWhileTheExactOneRenders) {
    auto m = OpenCacheModel(cache, {});
    // Hold keeps renders from finishing, so the first paint finds nothing and returns a waiting
    // delay: at least 1 and below kRenderDelayFailed.
    m->log->Hold();
    Painted first = Paint(m->get(), 1);
    EXPECT_GE(first.delay, 1u) << "just requested";
    EXPECT_LT(first.delay, kRenderDelayFailed);
    m->log->Release();
    Painted exact = PaintUntilExact(m->get(), 1);
    ExpectPageColor(exact, m->get(), 1, RenderingEngine::ColorFor(1, 1.0f));

    m->log->Hold();
    m->get()->SetZoom(200);
    // ColorFor depends on zoom, so the zoom-1 colour at 200% shows the old bitmap stretched, with
    // a non-zero delay because the exact render is still due.
    Painted stale = Paint(m->get(), 1);
    ExpectPageColor(stale, m->get(), 1, RenderingEngine::ColorFor(1, 1.0f));
    EXPECT_FALSE(stale.outOfDate);
    EXPECT_NE(stale.delay, 0u) << "a stretched stand-in is not an exact page";
    // Waiting until the held render has started makes its call visible in the log, so its zoom can
    // be checked.
    ASSERT_TRUE(WaitFor([&] { return m->log->IsRunning(); }));
    {
        std::lock_guard lock(m->log->mutex);
        EXPECT_FLOAT_EQ(m->log->calls.back().zoom, 2.0f);
    }
    m->log->Release();
    Painted fresh = PaintUntilExact(m->get(), 1);
    ExpectPageColor(fresh, m->get(), 1, RenderingEngine::ColorFor(1, 2.0f));
    // The 200% bitmap takes the place of the 100% one instead of adding a second entry.
    EXPECT_EQ(cache.GetStats().entries, 1) << "the stale tile was replaced";
}

TEST_F(RenderCachePaintTest, RemoteSessionShowsNoStaleBitmap) {
    RenderCacheConfig config = SmallScreen();
    config.remoteSession = true;
    RenderCache remote(config);
    auto m = OpenCacheModel(remote, {});
    // The first paint only queues the render; waiting for one entry makes sure the 100% bitmap is
    // cached before zooming.
    Paint(remote, m->get(), 1);
    ASSERT_TRUE(WaitFor([&] { return remote.GetStats().entries == 1; }));
    m->log->Hold();
    m->get()->SetZoom(200);
    Painted p = Paint(remote, m->get(), 1);
    EXPECT_GE(p.delay, 1u);
    EXPECT_LT(p.delay, kRenderDelayFailed);
    // With remoteSession set, the cached 100% bitmap is not stretched; the page stays unpainted
    // until the 200% render arrives.
    EXPECT_EQ(p.target->At(m->get()->PageInfo(1)->pageOnScreen.x + 5, m->get()->PageInfo(1)->pageOnScreen.y + 5),
              PixelTarget::kUnpainted);
    m->log->Release();
}

struct ResolutionCase {
    const char* name;
    DSize page;
    ISize viewport;
    int expected;
};

// Tile limit 800 x 600; zoom 100%.
const ResolutionCase kResolutionCases[] = {
    {"small page is one bitmap", {100, 200}, {600, 400}, 0},
    {"just over 1.5 screens", {1300, 1300}, {600, 400}, 1},
    {"larger", {1500, 1500}, {600, 400}, 2},
    {"huge", {4000, 4000}, {600, 400}, 3},
    {"page as wide as the window gets bigger tiles", {1500, 1500}, {2000, 400}, 0},
    // 2^15 tiles a side is the most a TileKey holds (row 0xFFFF means "all rows").
    {"no more tiles than the key can number", {1e9, 1e9}, {600, 400}, 15},
};

// Resolution r cuts the page into 2^r tiles a side: at resolution 1 a 1300-unit page gives
// 650-unit tiles, as the next test checks.
TEST_F(RenderCachePaintTest, TileResolution) {
    for (const ResolutionCase& c : kResolutionCases) {
        SCOPED_TRACE(c.name);
        CacheModelSetup s;
        s.sizes = {c.page};
        s.viewport = c.viewport;
        auto m = OpenCacheModel(cache, s);
        EXPECT_EQ(cache.TileResolution(m->get(), 1), c.expected);
    }
}

// Rows count from the bottom, so row 0 is the lower half of the page.
TEST_F(RenderCachePaintTest, RequestPageAtResolutionOneQueuesTheTwoTilesOfRowZero) {
    CacheModelSetup s;
    s.sizes = {{1300, 1300}};
    s.viewport = {600, 400};
    auto m = OpenCacheModel(cache, s);
    ASSERT_EQ(cache.TileResolution(m->get(), 1), 1);
    // A held render in front keeps both tiles queued until they are in.
    m->log->Hold();
    DRect corner(0, 0, 10, 10);
    cache.QueueRender(m->get(), 1, 0, 1.0f, nullptr, &corner, [](std::unique_ptr<RenderedBitmap>) {});
    ASSERT_TRUE(WaitFor([&] { return m->log->IsRunning(); }));
    cache.RequestPage(m->get(), 1);
    EXPECT_EQ(cache.QueuedCount(), 2);
    m->log->Release();
    // Three calls: the corner first, then the two tiles, newest first.
    ASSERT_TRUE(WaitFor([&] { return m->log->CallCount() == 3 && cache.GetStats().entries == 2; }));
    std::lock_guard lock(m->log->mutex);
    // Page rectangles run top down, so row 0 starting at y = 650 is the lower half; x = 650 makes
    // the last key number the column.
    EXPECT_EQ(m->log->calls[1].pageRect, DRect(650, 650, 650, 650)) << "(1, 0, 1), the newest";
    EXPECT_EQ(m->log->calls[2].pageRect, DRect(0, 650, 650, 650)) << "(1, 0, 0)";
}

// 16 tiles at resolution 2, more than the queue holds: painting keeps asking
// until every visible tile is there, and nothing else is kept.
TEST_F(RenderCachePaintTest, TiledPagePaintsCompletely) {
    CacheModelSetup s;
    s.sizes = {{1500, 1500}};
    s.viewport = {600, 400};
    auto m = OpenCacheModel(cache, s);
    // Resolution 2 on a 1500-unit page means 4 x 4 tiles of 375 units; after scrolling 700 down
    // only the tiles around the viewport should be rendered.
    ASSERT_EQ(cache.TileResolution(m->get(), 1), 2);
    m->get()->ScrollYBy(700, false);
    Painted p = PaintUntilExact(m->get(), 1);
    ExpectPageColor(p, m->get(), 1, RenderingEngine::ColorFor(1, 1.0f));
    size_t rendered = m->log->CallCount();
    EXPECT_GE(rendered, 2u);
    EXPECT_LE(rendered, 9u) << "only tiles near the viewport";
    EXPECT_EQ(cache.MaxCachedResolution(m->get(), 1, 0), 2);
}

TEST_F(RenderCachePaintTest, FailedRenderIsReported) {
    auto m = OpenCacheModel(cache, {});
    // The failed render is still kept as an entry, and the next paint reports kRenderDelayFailed
    // instead of asking again.
    m->log->fail = true;
    Paint(m->get(), 1);
    ASSERT_TRUE(WaitFor([&] { return cache.GetStats().entries == 1; }));
    EXPECT_EQ(Paint(m->get(), 1).delay, kRenderDelayFailed);
}

TEST_F(RenderCachePaintTest, RenderingOutOfMemoryShrinksTheTiles) {
    RenderCacheConfig config = SmallScreen();
    // canAllocate refusing every size, together with failing renders, drives the tile size down.
    config.canAllocate = [](size_t) { return false; };
    RenderCache c(config);
    auto m = OpenCacheModel(c, {});
    m->log->fail = true;
    std::vector<ISize> sizes{c.MaxTileSize()};
    uint32_t delay = 0;
    ASSERT_TRUE(WaitFor([&] {
        delay = Paint(c, m->get(), 1).delay;
        // Records each new limit, so the vector keeps the order in which the tile size shrank.
        if (c.MaxTileSize() != sizes.back()) sizes.push_back(c.MaxTileSize());
        return delay == kRenderDelayFailed;
    }));
    // Each step halves one side, width first: 800 x 600, 400 x 600, 400 x 300, 200 x 300, 200 x
    // 150, after which the page is reported as failed.
    EXPECT_EQ(sizes, (std::vector<ISize>{{800, 600}, {400, 600}, {400, 300}, {200, 300}, {200, 150}}));
}

TEST_F(RenderCachePaintTest, AdoptedBitmapsArePlaceholdersUntilFreshOnesArrive) {
    auto old = OpenCacheModel(cache, {});
    PaintUntilExact(old->get(), 1);
    CacheModelSetup s;
    s.log = std::make_shared<RenderLog>();
    // The reloaded model's engine holds from its first render, so only the adopted bitmap can be
    // painted.
    s.log->hold = true;
    auto reloaded = OpenCacheModel(cache, s);
    cache.AdoptForModel(old->get(), reloaded->get());
    // The adopted bitmap stays usable after the old model is gone.
    old.reset();
    Painted p = Paint(reloaded->get(), 1);
    EXPECT_TRUE(p.outOfDate);
    ExpectPageColor(p, reloaded->get(), 1, RenderingEngine::ColorFor(1, 1.0f));
    s.log->Release();
    Painted fresh = PaintUntilExact(reloaded->get(), 1);
    EXPECT_FALSE(fresh.outOfDate);
}

struct RecolorCase {
    const char* name;
    uint32_t text, background;
    uint32_t in, out;
};

// Each channel runs from the text colour at 0 to the background at 0xFF in proportion: red of
// sepia mid grey is 0x5B + (0xF4 - 0x5B) x 128 / 255, about 0xA8; inverted grey 0x40 becomes 0xFF
// - 0x40 = 0xBF.
const RecolorCase kRecolorCases[] = {
    {"black on white changes nothing", 0x000000, 0xFFFFFF, 0x123456, 0x123456},
    {"inverted black", 0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF},
    {"inverted white", 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000},
    {"inverted grey", 0xFFFFFF, 0x000000, 0x404040, 0xBFBFBF},
    {"sepia text", 0x5B4636, 0xF4ECD8, 0x000000, 0x5B4636},
    {"sepia paper", 0x5B4636, 0xF4ECD8, 0xFFFFFF, 0xF4ECD8},
    {"sepia mid grey", 0x5B4636, 0xF4ECD8, 0x808080, 0xA89987},
};

TEST(RecolorBitmapTest, MapsBlackAndWhiteToTheDocumentColours) {
    for (const RecolorCase& c : kRecolorCases) {
        SCOPED_TRACE(c.name);
        for (auto layout : {RenderedBitmap::Layout::Bgrx32, RenderedBitmap::Layout::Bgr24,
                            RenderedBitmap::Layout::Palette8}) {
            // A Palette8 bitmap takes its colour from the given palette; the other layouts get
            // their pixels written below.
            auto bmp = RenderedBitmap::Create(layout, 3, 2, {c.in});
            if (layout != RenderedBitmap::Layout::Palette8) {
                for (int y = 0; y < 2; y++) {
                    for (int x = 0; x < 3; x++) {
                        // Bytes are blue, green, red, at BitsPerPixel / 8 bytes a pixel, so the
                        // same loop serves Bgrx32 and Bgr24.
                        uint8_t* p = bmp->Row(y) + x * bmp->BitsPerPixel() / 8;
                        p[0] = c.in & 0xFF, p[1] = (c.in >> 8) & 0xFF, p[2] = (c.in >> 16) & 0xFF;
                    }
                }
            }
            RecolorBitmap(*bmp, c.text, c.background);
            // Pixel (2, 1) is the last one, so a wrong row stride or pixel size would show there.
            EXPECT_EQ(bmp->PixelRgb(2, 1), c.out) << std::hex << c.out << " layout " << (int)layout;
        }
    }
}

TEST_F(RenderCachePaintTest, DocumentColoursApplyToNewRenders) {
    auto m = OpenCacheModel(cache, {});
    // Colours set after opening but before any render still apply; white text on black maps each
    // channel c to 0xFF - c, which is XOR with 0xFFFFFF.
    cache.SetDocumentColors(0xFFFFFF, 0x000000);
    Painted p = PaintUntilExact(m->get(), 1);
    uint32_t c = RenderingEngine::ColorFor(1, 1.0f);
    ExpectPageColor(p, m->get(), 1, c ^ 0xFFFFFF);
}

}  // namespace
