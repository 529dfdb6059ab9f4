// Figures for the comic-book engine, used by bench/comics.sh:
//   pages DIR COUNT           writes COUNT page images (PNG, 1000 x 1500,
//                             each different) into DIR
//   size FILE                 prints page 1's size in pixels
//   open FILE [RUNS]          median time to list the archive (ArchiveFile),
//                             to create the engine (CreateEngine) and then to
//                             read every page box
//   scroll FILE [WIDTH]       renders every page at the zoom that fits WIDTH
//                             pixels, printing resident memory as it goes
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

#include "engines/EngineFactory.h"
#include "engines/ImagesEngine.h"
#include "utils/ArchiveFile.h"
#include "utils/FileUtil.h"

namespace {

long ResidentKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
    }
    fclose(f);
    return kb;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int MakePages(const std::string& dir, int count) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    const int w = 1000, h = 1500;
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    for (int p = 0; p < count; p++) {
        // Stripes that move from page to page, so no two pages compress alike.
        for (int y = 0; y < h; y++) {
            unsigned char* row = pix->samples + (size_t)y * pix->stride;
            for (int x = 0; x < w; x++) {
                row[x * 3] = (unsigned char)((x + p * 7) * 3);
                row[x * 3 + 1] = (unsigned char)((y + p * 13) * 5);
                row[x * 3 + 2] = (unsigned char)((x ^ y) + p);
            }
        }
        char name[64];
        snprintf(name, sizeof(name), "/page%04d.png", p + 1);
        fz_save_pixmap_as_png(ctx, pix, (dir + name).c_str());
    }
    fz_drop_pixmap(ctx, pix);
    fz_drop_context(ctx);
    return 0;
}

int Size(const std::string& path) {
    auto engine = EngineFactory::CreateEngine(path);
    if (!engine) {
        printf("error\n");
        return 1;
    }
    DRect box = engine->PageMediabox(1);
    printf("%dx%d\n", (int)box.dx, (int)box.dy);
    return 0;
}

int Open(const std::string& path, int runs) {
    std::vector<double> list, create, boxes;
    size_t entries = 0;
    int pages = 0;
    for (int r = 0; r < runs; r++) {
        Stopwatch a;
        auto archive = ArchiveFile::Open(path);
        list.push_back(a.ElapsedMs());
        entries = archive ? archive->Count() : 0;
        Stopwatch b;
        auto engine = EngineFactory::CreateEngine(path);
        create.push_back(b.ElapsedMs());
        pages = engine ? engine->PageCount() : 0;
        // Laying the pages out: every page box, read from the entries' first bytes.
        Stopwatch c;
        for (int p = 1; p <= pages; p++) engine->PageMediabox(p);
        boxes.push_back(c.ElapsedMs());
    }
    double l = Median(list), c = Median(create);
    printf("entries %zu pages %d  list %.2f ms  CreateEngine %.2f ms  ratio %.2f  all page boxes %.2f ms\n",
           entries, pages, l, c, l > 0 ? c / l : 0, Median(boxes));
    return pages > 0 ? 0 : 1;
}

int Scroll(const std::string& path, int width) {
    auto engine = EngineFactory::CreateEngine(path);
    if (!engine) {
        printf("error\n");
        return 1;
    }
    auto* images = dynamic_cast<ImagesEngine*>(engine.get());
    long start = ResidentKb();
    long peak = start;
    int n = engine->PageCount();
    printf("%5s %10s %12s %12s\n", "page", "RSS MB", "cached pages", "cached MB");
    for (int p = 1; p <= n; p++) {
        DRect box = engine->PageMediabox(p);
        float zoom = box.dx > 0 ? (float)width / (float)box.dx : 1.0f;
        auto bmp = engine->RenderBitmap(p, zoom, 0);
        long rss = ResidentKb();
        peak = std::max(peak, rss);
        if (p % 50 == 0 || p == n) {
            printf("%5d %10.1f %12zu %12.1f\n", p, rss / 1024.0, images ? images->CachedPageCount() : 0,
                   images ? images->CachedPageBytes() / 1048576.0 : 0);
        }
    }
    printf("start %.1f MB, peak %.1f MB over %d pages at %d px wide\n", start / 1024.0, peak / 1024.0, n,
           width);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pages" && argc > 3) return MakePages(argv[2], atoi(argv[3]));
    if (mode == "size" && argc > 2) return Size(argv[2]);
    if (mode == "open" && argc > 2) return Open(argv[2], argc > 3 ? atoi(argv[3]) : 5);
    if (mode == "scroll" && argc > 2) return Scroll(argv[2], argc > 3 ? atoi(argv[3]) : 1000);
    fprintf(stderr, "usage: %s pages DIR COUNT | size FILE | open FILE [RUNS] | scroll FILE [WIDTH]\n",
            argv[0]);
    return 2;
}
