// Typesets a book as the ebook engines do (5.12 x 7.8 inch pages, 0.4 inch
// margins, 10 point text) and writes chosen pages as PNG files, for looking
// at the layout by eye.
//
// Usage: bench_render_ebook_pages BOOK OUTDIR [PAGE...]
//   Without pages: 1, 2 and the middle page. Files are OUTDIR/page-N.png.
//        bench_render_ebook_pages --ink BOOK PAGES
//   Prints the ink (pixels darker than light grey) of pages 1 to PAGES and
//   their sum, without writing files.
//        bench_render_ebook_pages --ink-pgm FILE...
//   The same for binary greyscale PGM files (what mutool draws), summed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ebook/BookTypesetter.h"
#include "ebook/EbookReaders.h"
#include "ebook/HtmlPageDraw.h"
#include "ebook/PoolAllocator.h"

namespace {

constexpr float kPageDx = 491.52f, kPageDy = 748.8f, kMargin = 38.4f, kZoom = 1.5f;

bool SavePng(MuPdfContext& muctx, const RenderedBitmap& bmp, const std::string& path) {
    fz_context* ctx = muctx.Ctx();
    bool ok = true;
    fz_pixmap* rgb = fz_new_pixmap(ctx, fz_device_rgb(ctx), bmp.Width(), bmp.Height(), nullptr, 0);
    for (int y = 0; y < bmp.Height(); y++) {
        for (int x = 0; x < bmp.Width(); x++) {
            uint32_t c = bmp.PixelRgb(x, y);
            unsigned char* p = rgb->samples + (size_t)y * rgb->stride + (size_t)x * 3;
            p[0] = (unsigned char)(c >> 16), p[1] = (unsigned char)(c >> 8), p[2] = (unsigned char)c;
        }
    }
    fz_try(ctx) fz_save_pixmap_as_png(ctx, rgb, path.c_str());
    fz_catch(ctx) ok = false;
    fz_drop_pixmap(ctx, rgb);
    return ok;
}

bool Inked(uint32_t rgb) {
    int r = (int)(rgb >> 16) & 0xFF, g = (int)(rgb >> 8) & 0xFF, b = (int)rgb & 0xFF;
    return (r * 30 + g * 59 + b * 11) / 100 < 200;
}

long InkOfBitmap(const RenderedBitmap& bmp) {
    long n = 0;
    for (int y = 0; y < bmp.Height(); y++) {
        for (int x = 0; x < bmp.Width(); x++) n += Inked(bmp.PixelRgb(x, y));
    }
    return n;
}

// A binary PGM ("P5", 8-bit); -1 when the file is not one.
long InkOfPgm(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    int w = 0, h = 0, maxval = 0;
    long n = -1;
    if (fscanf(f, "P5 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && w > 0 && h > 0 && fgetc(f) != EOF) {
        n = 0;
        for (long i = 0; i < (long)w * h; i++) {
            int c = fgetc(f);
            if (c == EOF) break;
            n += c < 200;
        }
    }
    fclose(f);
    return n;
}

int InkPgmFiles(int argc, char** argv) {
    long sum = 0;
    for (int i = 2; i < argc; i++) {
        long n = InkOfPgm(argv[i]);
        if (n < 0) {
            fprintf(stderr, "not a binary PGM: %s\n", argv[i]);
            return 1;
        }
        sum += n;
    }
    printf("ink: %ld\n", sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--ink-pgm") return InkPgmFiles(argc, argv);
    bool inkOnly = argc >= 2 && std::string(argv[1]) == "--ink";
    if (inkOnly) {
        argv++;
        argc--;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s BOOK OUTDIR [PAGE...]\n", argv[0]);
        return 2;
    }
    EngineKind kind = EngineKind::None;
    std::unique_ptr<EbookDoc> doc = OpenEbookDoc(argv[1], &kind);
    if (!doc) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    TypesetterArgs args;
    args.pageDx = kPageDx - 2 * kMargin;
    args.pageDy = kPageDy - 2 * kMargin;
    args.fontSize = 10;
    PoolAllocator alloc;
    args.textAllocator = &alloc;
    args.measureMethod = MeasureMethod::GlyphAdvances;
    BookTypesetter typesetter(kind, *doc, args);
    bool skip = kind == EngineKind::MOBI || kind == EngineKind::PDB;
    auto pages = typesetter.Get().FormatAllPages(skip);
    printf("%s: %zu pages\n", argv[1], pages.size());
    std::vector<int> wanted;
    for (int i = 3; i < argc; i++) wanted.push_back(atoi(argv[i]));
    if (wanted.empty()) wanted = {1, 2, (int)(pages.size() + 1) / 2};
    auto muctx = MuPdfContext::Create();
    PageDrawFonts fonts(*muctx);
    if (inkOnly) {
        long sum = 0;
        for (int n = 1; n <= std::min(atoi(argv[2]), (int)pages.size()); n++) {
            auto bmp = RenderHtmlPage(*muctx, fonts, *pages[n - 1], kPageDx, kPageDy, kMargin, kZoom);
            long ink = bmp ? InkOfBitmap(*bmp) : 0;
            printf("page %d: %ld\n", n, ink);
            sum += ink;
        }
        printf("ink: %ld\n", sum);
        return 0;
    }
    for (int n : wanted) {
        if (n < 1 || n > (int)pages.size()) continue;
        auto bmp = RenderHtmlPage(*muctx, fonts, *pages[n - 1], kPageDx, kPageDy, kMargin, kZoom);
        std::string out = std::string(argv[2]) + "/page-" + std::to_string(n) + ".png";
        if (!bmp || !SavePng(*muctx, *bmp, out)) {
            fprintf(stderr, "cannot render page %d\n", n);
            continue;
        }
        printf("%s\n", out.c_str());
    }
    return 0;
}
