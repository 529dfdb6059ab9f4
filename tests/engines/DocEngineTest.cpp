/*
 * Checks the DocEngine page transforms, the sibling and child chains of TocItem, the abort
 * machinery (hooks, timed cookies and per-thread scopes) and the row layout of rendered bitmaps.
 * The transforms are inherited by FixedBoxEngine, a one-page engine with a fixed media box, so
 * results depend only on box, zoom and rotation. Each transform case is also run backward and must
 * give its input back. The bitmap tests pin down stride padding, palette lookup, size limits and
 * zeroed padding in uninitialised bitmaps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engines/DocEngine.h"

namespace {

// Every override other than PageCount and PageMediabox returns an empty, null or fixed value.
class FixedBoxEngine : public DocEngine {
  public:
    explicit FixedBoxEngine(DRect box) : box_(box) {}
    std::unique_ptr<DocEngine> Clone() override { return nullptr; }
    int PageCount() const override { return 1; }
    DRect PageMediabox(int) override { return box_; }
    std::unique_ptr<RenderedBitmap> RenderBitmap(int, float, int, const DRect*, RenderTarget,
                                                 AbortCookie*) override {
        return nullptr;
    }
    std::vector<uint8_t> GetFileData() override { return {}; }
    bool SaveFileAs(const std::string&, bool) override { return false; }
    const char* GetDefaultFileExt() const override { return ".x"; }
    bool LoadPageForBench(int) override { return true; }

  private:
    DRect box_;
};

}  // namespace

// With W 612 and H 792, a point maps at 90 to ((H - y) zoom, x zoom), at 180 to ((W - x) zoom, (H
// - y) zoom) and at 270 to (y zoom, (W - x) zoom). For example, (10, 20) at 270 gives (20, 602).
// -90 acts as 270, 450 as 90 and -180 as 180.
TEST(Transform, PointsAtEachRotation) {
    FixedBoxEngine engine({0, 0, 612, 792});
    struct Case {
        int rotation;
        double zoom;
        DPoint in, out;
    } cases[] = {
        {0, 1, {10, 20}, {10, 20}},
        {0, 2, {10, 20}, {20, 40}},
        {90, 2, {0, 0}, {1584, 0}},
        {90, 1, {612, 0}, {792, 612}},
        {180, 1, {0, 0}, {612, 792}},
        {180, 0.5, {612, 792}, {0, 0}},
        {270, 1, {0, 0}, {0, 612}},
        {270, 1, {10, 20}, {20, 602}},
        {-90, 1, {10, 20}, {20, 602}},    // -90 is 270
        {450, 2, {0, 0}, {1584, 0}},      // 450 is 90
        {-180, 1, {0, 0}, {612, 792}},
    };
    for (const Case& c : cases) {
        DPoint p = engine.TransformPoint(c.in, 1, c.zoom, c.rotation);
        EXPECT_NEAR(p.x, c.out.x, 1e-3) << c.rotation << " zoom " << c.zoom;
        EXPECT_NEAR(p.y, c.out.y, 1e-3) << c.rotation << " zoom " << c.zoom;
        // The trailing true runs the inverse, which must return the input.
        DPoint back = engine.TransformPoint(p, 1, c.zoom, c.rotation, true);
        EXPECT_NEAR(back.x, c.in.x, 1e-3);
        EXPECT_NEAR(back.y, c.in.y, 1e-3);
    }
}

TEST(Transform, RectsStayNormalised) {
    FixedBoxEngine engine({0, 0, 100, 200});
    for (int rotation : {0, 90, 180, 270}) {
        // After any turn the whole page box starts at 0,0 with positive sides: 100 x 200 at zoom
        // 1.5 becomes 150 x 300, or 300 x 150 when sideways.
        DRect full = engine.TransformRect({0, 0, 100, 200}, 1, 1.5, rotation);
        bool sideways = rotation % 180 != 0;
        EXPECT_NEAR(full.x, 0, 1e-4) << rotation;
        EXPECT_NEAR(full.y, 0, 1e-4) << rotation;
        EXPECT_NEAR(full.dx, sideways ? 300 : 150, 1e-3) << rotation;
        EXPECT_NEAR(full.dy, sideways ? 150 : 300, 1e-3) << rotation;
        DRect part{10, 20, 30, 40};
        // Round trip of an inner rect; only x and dy are compared.
        DRect back = engine.TransformRect(engine.TransformRect(part, 1, 1.5, rotation), 1, 1.5, rotation, true);
        EXPECT_NEAR(back.x, part.x, 1e-3);
        EXPECT_NEAR(back.dy, part.dy, 1e-3);
    }
}

TEST(Transform, ZeroZoomFallsBackToIdentity) {
    FixedBoxEngine engine({0, 0, 100, 100});
    // With zoom 0 the point comes back as it went in instead of collapsing to the origin.
    DPoint p = engine.TransformPoint({5, 6}, 1, 0, 0);
    EXPECT_EQ(p, (DPoint{5, 6}));
}

// Puts 200000 siblings on root's next chain and a 200000-deep child chain under root, so
// destroying them one call per item would need hundreds of thousands of stack frames.
TEST(TocItem, LongChainsAndDeepTreesFreeWithoutRecursion) {
    auto root = std::make_unique<TocItem>(u"root", 1);
    for (int i = 0; i < 200000; i++) {
        root->AddSibling(std::make_unique<TocItem>(u"s", i));
    }
    TocItem* deep = root.get();
    for (int i = 0; i < 200000; i++) {
        deep->child = std::make_unique<TocItem>(u"c", i);
        deep = deep->child.get();
    }
    int count = 0;
    // Each AddSibling call lengthens root's next chain by one, giving root plus 200000.
    for (TocItem* t = root.get(); t; t = t->next.get()) count++;
    EXPECT_EQ(count, 200001);
    root.reset();  // must not overflow the stack
}

TEST(AbortCookie, HookRunsOnAbortEvenWhenSetLate) {
    AbortCookie cookie;
    int calls = 0;
    // A hook added before Abort runs once when Abort is called.
    cookie.AddAbortHook([&] { calls++; });
    cookie.Abort();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cookie.IsAborted());
    AbortCookie early;
    early.Abort();
    int id = early.AddAbortHook([&] { calls++; });  // a render starting after the abort stops at once
    EXPECT_EQ(calls, 2);
    early.RemoveAbortHook(id);
    // A removed hook stays silent on a later Abort.
    early.Abort();
    EXPECT_EQ(calls, 2);
}

// A page load inside a render links its own library flag while the
// render's stays linked: one abort reaches both, a removed one neither.
TEST(AbortCookie, NestedHooksAllRunAndRemoveSeparately) {
    AbortCookie cookie;
    int outer = 0, inner = 0, gone = 0;
    int outerId = cookie.AddAbortHook([&] { outer++; });
    int goneId = cookie.AddAbortHook([&] { gone++; });
    cookie.AddAbortHook([&] { inner++; });
    cookie.RemoveAbortHook(goneId);
    // Abort runs every hook still added, and runs them again on a second Abort, which is why inner
    // reaches 2 below.
    cookie.Abort();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(gone, 0);
    cookie.RemoveAbortHook(outerId);
    cookie.Abort();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
}

TEST(DeadlineCookie, AbortsItselfWhenDueAndNotOnceGone) {
    // Timed from before the cookie is made: making the first one starts the
    // timer thread, which can take a while (under sanitizers).
    auto start = std::chrono::steady_clock::now();
    DeadlineCookie due(30);
    // Polls every millisecond and gives up after 10 s, so a timer that never fires fails the check
    // instead of hanging.
    while (!due.IsAborted() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(due.IsAborted());
    // The 30 ms deadline is checked against 25 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    // Gone before its time: the timer forgets it (ASan would see a late abort).
    for (int i = 0; i < 20; i++) {
        // Each cookie is destroyed at the end of its loop pass, well before its 20 ms deadline.
        auto early = std::make_unique<DeadlineCookie>(20);
        EXPECT_FALSE(early->IsAborted());
    }
    // Sleeps past the 20 ms deadlines of the destroyed cookies, so any abort still pending for
    // them would fire while the test is running.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

TEST(AbortScope, NestsPerThread) {
    AbortCookie a, b;
    EXPECT_EQ(AbortScope::Current(), nullptr);
    {
        AbortScope outer(&a);
        {
            AbortScope inner(&b);
            EXPECT_EQ(AbortScope::Current(), &b);
            // Starts as &a, so a null result can only come from the other thread writing it:
            // scopes are kept per thread.
            AbortCookie* seenElsewhere = &a;
            std::thread([&] { seenElsewhere = AbortScope::Current(); }).join();
            EXPECT_EQ(seenElsewhere, nullptr);
            b.Abort();
            // Aborted reports on the innermost cookie.
            EXPECT_TRUE(AbortScope::Aborted());
        }
        EXPECT_EQ(AbortScope::Current(), &a);
        // b is aborted but no longer current, and a is not aborted.
        EXPECT_FALSE(AbortScope::Aborted());
    }
    EXPECT_EQ(AbortScope::Current(), nullptr);
}

TEST(RenderedBitmap, LayoutsPadRowsToFourBytes) {
    auto b32 = RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, 3, 2);
    auto b24 = RenderedBitmap::Create(RenderedBitmap::Layout::Bgr24, 3, 2);
    auto b8 = RenderedBitmap::Create(RenderedBitmap::Layout::Palette8, 3, 2, {0xFF0000, 0x00FF00});
    ASSERT_TRUE(b32 && b24 && b8);
    // Rows are padded to a multiple of four bytes: 3 pixels take 12 bytes at 32 bits, 9 bytes
    // padded to 12 at 24 bits, and 3 bytes padded to 4 with a palette.
    EXPECT_EQ(b32->Stride(), 12u);
    EXPECT_EQ(b24->Stride(), 12u);  // 9 bytes padded to 12
    EXPECT_EQ(b8->Stride(), 4u);
    // Byte 2 of row 1 is pixel (2, 1); the value 1 selects the second palette entry.
    b8->Row(1)[2] = 1;
    EXPECT_EQ(b8->PixelRgb(2, 1), 0x00FF00u);
    // An untouched pixel reads as the first palette entry.
    EXPECT_EQ(b8->PixelRgb(0, 0), 0xFF0000u);
    EXPECT_FALSE(RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, 0, 5));
    // Far beyond what any page needs: refused without asking for memory.
    EXPECT_FALSE(RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, 1 << 20, 1 << 20));
    // 30000 x 20000 pixels at 4 bytes each is 2.4 billion bytes, and is refused as well.
    EXPECT_FALSE(RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, 30000, 20000));
}

// Writers of uninitialised bitmaps fill the pixels only; the row padding
// must not carry whatever the memory held before (two renders of a page
// would differ, and a copied image would hold stale bytes).
TEST(RenderedBitmap, UninitialisedBitmapsHaveClearPadding) {
    // Bgrx32 is left out because 4-byte pixels fill their rows exactly and leave no padding.
    for (auto layout : {RenderedBitmap::Layout::Bgr24, RenderedBitmap::Layout::Palette8}) {
        for (int round = 0; round < 8; round++) {
            // Dirty memory of the same size, freed just before: the
            // allocator hands the same block out again.
            size_t bytes = layout == RenderedBitmap::Layout::Bgr24 ? 16 * 10 : 8 * 10;
            auto dirty = std::make_unique<uint8_t[]>(bytes);
            memset(dirty.get(), 0xAB, bytes);
            dirty.reset();
            auto bmp = RenderedBitmap::CreateUninitialized(layout, 5, 10);
            ASSERT_TRUE(bmp);
            size_t used = layout == RenderedBitmap::Layout::Bgr24 ? 15 : 5;
            for (int y = 0; y < bmp->Height(); y++) {
                // Only the bytes past the used width are checked, since the pixels themselves are
                // never written.
                for (size_t x = used; x < bmp->Stride(); x++) {
                    ASSERT_EQ(bmp->Row(y)[x], 0) << "row " << y << " byte " << x;
                }
            }
        }
    }
}
