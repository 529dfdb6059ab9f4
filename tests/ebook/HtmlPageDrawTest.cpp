/*
 * Typesets small HTML pages and checks the pixels that RenderHtmlPage draws from them.
 * PageTypesetter lays the HTML out into pages of DrawOps, each with a box in page coordinates.
 * RenderHtmlPage draws one page through a MuPDF context and PageDrawFonts into a bitmap of a given
 * size, shifting by a margin and scaling by a zoom. Inked counts non-white pixels in a rectangle
 * so ink can be compared against op boxes and margins. MakePng and ImgTypesetter feed chosen image
 * bytes through an img tag, and the last test draws one page from two threads sharing the context
 * and fonts.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TypesetTestUtil.h"
#include "ebook/HtmlPageDraw.h"

using namespace typesettest;

namespace {

// A real PNG of w x h pixels in one colour, encoded by MuPDF.
std::string MakePng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // The pixmap has no alpha (last argument 0), so its samples are w*h packed RGB triples and
    // pixel i starts at i*3. The PNG bytes are copied into the string before the buffer and pixmap
    // are dropped.
    auto muctx = MuPdfContext::Create();
    fz_context* ctx = muctx->Ctx();
    std::string out;
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    for (int i = 0; i < w * h; i++) {
        pix->samples[i * 3] = r, pix->samples[i * 3 + 1] = g, pix->samples[i * 3 + 2] = b;
    }
    fz_buffer* buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    out.assign((const char*)data, len);
    fz_drop_buffer(ctx, buf);
    fz_drop_pixmap(ctx, pix);
    return out;
}

// rgb is read as 0xRRGGBB, and dark means every channel is below 128.
bool IsDark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 128 && ((rgb >> 8) & 0xFF) < 128 && (rgb & 0xFF) < 128; }

// Pixels of a bitmap area that are not white.
int Inked(const RenderedBitmap& bmp, int x0, int y0, int x1, int y1) {
    // Bounds are clamped to the bitmap, so callers can pass rectangles running past the edge, such
    // as boxes widened by one pixel.
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, bmp.Height()); y++) {
        for (int x = std::max(x0, 0); x < std::min(x1, bmp.Width()); x++) n += bmp.PixelRgb(x, y) != 0xFFFFFF;
    }
    return n;
}

struct ImgTypesetter : PageTypesetter {
    std::string img;
    ImgTypesetter(const TypesetterArgs& a, std::string i) : PageTypesetter(a), img(std::move(i)) {}
    // Only start or empty img tags emit, so a closing tag adds no second image. The bytes go to
    // EmitImage whatever they hold, leaving any decoding to the draw step.
    void HandleTagImg(HtmlToken& t) override {
        if (!t.IsEndTag()) EmitImage((const uint8_t*)img.data(), img.size());
    }
};

}  // namespace

// The content area is 300x400 and the margin 20 on every side, so at zoom 1 the bitmap must be
// 340x440.
TEST(HtmlPageDraw, TextStaysInsideItsBoxesAndTheMargins) {
    auto muctx = MuPdfContext::Create();
    PageDrawFonts fonts(*muctx);
    std::string html = "<p>The quick brown fox jumps over the lazy dog, again and again, until the page "
                       "is full of <b>bold</b>, <i>italic</i> and <a href='x'>linked</a> words.</p><hr>";
    PoolAllocator alloc;
    PageTypesetter t(Args(html, 300, 400, &alloc));
    auto pages = t.FormatAllPages(false);
    ASSERT_EQ(pages.size(), 1u);
    const float margin = 20;
    auto bmp = RenderHtmlPage(*muctx, fonts, *pages[0], 300 + 2 * margin, 400 + 2 * margin, margin, 1.0f);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Width(), 340);
    EXPECT_EQ(bmp->Height(), 440);
    // Every word leaves ink in its box; nothing reaches into the margins.
    int words = 0;
    for (const DrawOp& op : pages[0]->ops) {
        if (!op.IsText()) continue;
        words++;
        // Op boxes are in page coordinates; adding the margin moves them into bitmap pixels, so a
        // box at x=5 is checked from pixel 25.
        int x0 = (int)(op.box.x + margin), y0 = (int)(op.box.y + margin);
        EXPECT_GT(Inked(*bmp, x0, y0, x0 + (int)op.box.dx + 1, y0 + (int)op.box.dy + 1), 5) << op.Text();
    }
    EXPECT_GT(words, 20);
    // The top and left strips stop one pixel short of the margin. The right strip starts at 322,
    // two pixels past the content edge at 20+300=320.
    EXPECT_EQ(Inked(*bmp, 0, 0, 340, (int)margin - 1), 0);
    EXPECT_EQ(Inked(*bmp, 0, 0, (int)margin - 1, 440), 0);
    EXPECT_EQ(Inked(*bmp, 320 + 2, 0, 340, 440), 0) << "no line runs past the right margin";
    // Text is black on white.
    int dark = 0;
    for (int y = 0; y < 440; y++) {
        for (int x = 0; x < 340; x++) dark += IsDark(bmp->PixelRgb(x, y));
    }
    EXPECT_GT(dark, 500);
}

// Each case lays out one page holding one Image op and two String ops, and draws it at zoom 2.
// Only the complete PNG may turn the centre of the image box red. The text after the image must be
// drawn in every case.
TEST(HtmlPageDraw, ImagesFillTheirBoxesAndBrokenOnesAreLeftOut) {
    auto muctx = MuPdfContext::Create();
    PageDrawFonts fonts(*muctx);
    const struct {
        const char* name;
        std::string img;
        bool drawn;
    } cases[] = {
        {"a red picture", MakePng(40, 80, 255, 0, 0), true},
        {"a header without data", PngHeader(40, 80), false},
        {"a truncated picture", MakePng(40, 80, 255, 0, 0).substr(0, 60), false},
    };
    for (const auto& c : cases) {
        std::string html = "<p>text</p><p><img></p><p>more</p>";
        PoolAllocator alloc;
        ImgTypesetter t(Args(html, 200, 300, &alloc), c.img);
        auto pages = t.FormatAllPages(false);
        ASSERT_EQ(pages.size(), 1u) << c.name;
        auto imgs = OpsOf(*pages[0], DrawOpKind::Image);
        ASSERT_EQ(imgs.size(), 1u) << c.name;
        auto bmp = RenderHtmlPage(*muctx, fonts, *pages[0], 200, 300, 0, 2.0f);
        ASSERT_TRUE(bmp) << c.name;
        const RectF& b = imgs[0]->box;
        // Zoom 2 doubles page coordinates: a box at x=10 with dx=40 is sampled at pixel (10+20)*2
        // = 60.
        uint32_t centre = bmp->PixelRgb((int)((b.x + b.dx / 2) * 2), (int)((b.y + b.dy / 2) * 2));
        EXPECT_EQ(centre == 0xFF0000, c.drawn) << c.name << std::hex << " " << centre;
        // The text around it is drawn either way.
        auto strings = OpsOf(*pages[0], DrawOpKind::String);
        ASSERT_EQ(strings.size(), 2u);
        const RectF& last = strings[1]->box;
        EXPECT_GT(Inked(*bmp, (int)last.x * 2, (int)last.y * 2, (int)(last.x + last.dx) * 2, (int)(last.y + last.dy) * 2), 10)
            << c.name;
    }
}

// Both threads render the same laid-out page 20 times at zoom 1.5 with one shared context and font
// set. Their final bitmaps must match byte for byte, and both must carry ink.
TEST(HtmlPageDraw, ThreadsDrawTheSamePageAlike) {
    auto muctx = MuPdfContext::Create();
    PageDrawFonts fonts(*muctx);
    std::string html = "<h1>Title</h1><p>Some <b>text</b> and <tt>code</tt> drawn from two threads at once.</p>";
    PoolAllocator alloc;
    PageTypesetter t(Args(html, 300, 200, &alloc));
    auto pages = t.FormatAllPages(false);
    ASSERT_EQ(pages.size(), 1u);
    std::unique_ptr<RenderedBitmap> a, b;
    std::thread ta([&] { for (int i = 0; i < 20; i++) a = RenderHtmlPage(*muctx, fonts, *pages[0], 300, 200, 0, 1.5f); });
    std::thread tb([&] { for (int i = 0; i < 20; i++) b = RenderHtmlPage(*muctx, fonts, *pages[0], 300, 200, 0, 1.5f); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->ByteSize(), b->ByteSize());
    EXPECT_EQ(memcmp(a->Data(), b->Data(), a->ByteSize()), 0);
    EXPECT_GT(Inked(*a, 0, 0, a->Width(), a->Height()), 200);
}
