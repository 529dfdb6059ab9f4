// Scrolls a long PDF through a continuous fixed-page model at two zoom
// levels, painting every frame from the render cache as the canvas would,
// and reports tiles rendered, the time from a page's first appearance to its
// first exact paint, and the cache's memory over the scroll.
//
// Usage: bench_render_cache_scroll PDF [PAGES] [ZOOM1 ZOOM2]
//   PAGES  how many pages to scroll through per zoom (default 60)
//   ZOOMn  zoom percentages (default 100 and 400)
// bench/make_bench_pdfs.sh makes a suitable text.pdf.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "engines/PdfEngine.h"
#include "utils/UiThread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kViewportDx = 1280, kViewportDy = 900;
constexpr auto kFrame = std::chrono::milliseconds(16);
// Screen pixels scrolled per frame at 100%; scaled with the zoom so the
// page rate stays the same (about 3.5 pages a second for Letter pages).
constexpr int kStepAt100 = 60;

// Counts what would reach the screen.
class CountingTarget : public DrawTarget {
  public:
    long blits = 0, stretches = 0;
    void Blit(const RenderedBitmap&, const IRect&, IPoint) override { blits++; }
    void Stretch(const RenderedBitmap&, const IRect&, const IRect&, bool) override { stretches++; }
    void FillRect(const IRect&, uint32_t) override {}
};

class BenchHost : public NullControllerHost {
  public:
    explicit BenchHost(RenderCache& cache) : cache_(cache) {}
    FixedPageModel* model = nullptr;
    long repaints = 0;

    void RequestRepaint() override { repaints++; }
    void RequestPageRender(int pageNo) override {
        if (model) cache_.RequestPage(model, pageNo);
    }
    void ControllerClosing(DocController* ctrl) override { cache_.ForgetModel(ctrl->AsFixedPage()); }

  private:
    RenderCache& cache_;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}

long PeakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

struct PassResult {
    std::vector<double> firstExactMs;  // per page that became visible and got exact
    int neverExact = 0;                // visible pages that left before an exact paint
    uint64_t tiles = 0;
    std::vector<size_t> peakByQuarter;  // cache peak bytes after each quarter
    size_t maxEntries = 0;
    double seconds = 0;
    int resolution = 0;  // of page 1
    IRect pagePixels;    // page 1 on the canvas
};

// Paints every visible page once; returns the pages painted exactly.
std::vector<int> PaintFrame(RenderCache& cache, FixedPageModel& m, CountingTarget& dc) {
    std::vector<int> exact;
    IRect screen(0, 0, m.viewport().dx, m.viewport().dy);
    for (int p = 1; p <= m.PageCount(); p++) {
        if (!m.IsPageVisible(p)) continue;
        const PageLayoutInfo& pi = *m.PageInfo(p);
        bool cue = false;
        if (cache.PaintPage(dc, pi.pageOnScreen.Intersect(screen), &m, p, pi, &cue) == 0) {
            exact.push_back(p);
        }
    }
    return exact;
}

PassResult ScrollPass(RenderCache& cache, FixedPageModel& m, float zoom, int pages) {
    PassResult r;
    uint64_t tilesBefore = cache.GetStats().tilesRendered;
    m.SetZoom(zoom);
    m.ShowPage(1, false);
    r.resolution = cache.TileResolution(&m, 1);
    r.pagePixels = m.PageInfo(1)->pos;
    const PageLayoutInfo* last = m.PageInfo(std::min(pages, m.PageCount()));
    int endY = last->pos.y + last->pos.dy - kViewportDy;
    int step = std::max(1, (int)(kStepAt100 * zoom / 100));
    std::map<int, Clock::time_point> shownAt;
    std::map<int, bool> done;
    CountingTarget dc;
    Clock::time_point start = Clock::now(), frame = start;
    int quarter = 0;
    for (;;) {
        Clock::time_point now = Clock::now();
        for (int p = 1; p <= m.PageCount(); p++) {
            if (m.IsPageVisible(p) && !shownAt.count(p)) shownAt[p] = now;
            if (!m.IsPageVisible(p) && shownAt.count(p) && !done[p]) {
                done[p] = true;  // left the screen before it was exact
                r.neverExact++;
            }
        }
        for (int p : PaintFrame(cache, m, dc)) {
            if (!done[p]) {
                done[p] = true;
                r.firstExactMs.push_back(Ms(Clock::now() - shownAt[p]));
            }
        }
        PumpUiTasks();
        RenderCache::Stats st = cache.GetStats();
        r.maxEntries = std::max(r.maxEntries, (size_t)st.entries);
        int y = m.viewport().y;
        if (y >= endY) break;
        while ((quarter + 1) * endY / 4 <= y && quarter < 3) {
            r.peakByQuarter.push_back(st.peakBytes);
            quarter++;
        }
        frame += kFrame;
        std::this_thread::sleep_until(frame);
        m.ScrollYBy(step, false);
    }
    // Let the last screen finish before counting.
    for (int i = 0; i < 500 && PaintFrame(cache, m, dc).size() < shownAt.size(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PumpUiTasks();
        for (int p : PaintFrame(cache, m, dc)) {
            if (!done[p]) {
                done[p] = true;
                r.firstExactMs.push_back(Ms(Clock::now() - shownAt[p]));
            }
        }
        bool all = true;
        for (auto& [p, t] : shownAt) all = all && done[p];
        if (all) break;
    }
    r.peakByQuarter.push_back(cache.GetStats().peakBytes);
    r.tiles = cache.GetStats().tilesRendered - tilesBefore;
    r.seconds = Ms(Clock::now() - start) / 1000;
    return r;
}

void Report(float zoom, const PassResult& r) {
    printf("zoom %.0f%%: %.1f s, page %d x %d px, tile resolution %d, tiles rendered %llu, pages exact %zu, "
           "left before exact %d\n",
           zoom, r.seconds, r.pagePixels.dx, r.pagePixels.dy, r.resolution, (unsigned long long)r.tiles, r.firstExactMs.size(),
           r.neverExact);
    printf("  first exact paint after appearing: median %.0f ms, p90 %.0f ms, max %.0f ms\n",
           Percentile(r.firstExactMs, 0.5), Percentile(r.firstExactMs, 0.9),
           Percentile(r.firstExactMs, 1.0));
    printf("  cache peak by quarter of the scroll:");
    for (size_t b : r.peakByQuarter) printf(" %.1f", b / 1048576.0);
    printf(" MB; most entries %zu\n", r.maxEntries);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PDF [PAGES] [ZOOM1 ZOOM2]\n", argv[0]);
        return 2;
    }
    int pages = argc > 2 ? atoi(argv[2]) : 60;
    float zooms[2] = {argc > 4 ? (float)atof(argv[3]) : 100.0f, argc > 4 ? (float)atof(argv[4]) : 400.0f};
    std::unique_ptr<DocEngine> engine = PdfEngine::CreateFromFile(argv[1], nullptr);
    if (!engine) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    RenderCacheConfig config;
    config.maxTileSize = {1920, 1080};
    RenderCache cache(config);
    BenchHost host(cache);
    int pageCount = engine->PageCount();
    {
        FixedPageModel model(std::move(engine), EngineKind::PDF, &host);
        model.InitLayout(DisplayMode::Continuous, 1, kViewportDx, kViewportDy, 96.0f);
        host.model = &model;
        printf("%s: %d pages, scrolling %d at %d x %d, tiles at most %d x %d\n", argv[1], pageCount,
               std::min(pages, pageCount), kViewportDx, kViewportDy, config.maxTileSize.dx,
               config.maxTileSize.dy);
        for (float z : zooms) {
            PassResult r = ScrollPass(cache, model, z, pages);
            Report(z, r);
            cache.ForgetModel(&model);
        }
        host.model = nullptr;
    }
    RenderCache::Stats st = cache.GetStats();
    printf("cache peak %.1f MB over both passes (limit: %d entries); process peak RSS %.1f MB\n",
           st.peakBytes / 1048576.0, RenderCache::kMaxEntries, PeakRssKb() / 1024.0);
    return 0;
}
