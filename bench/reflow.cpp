// Relayout speed and memory of the reflowing reader, and memory of the
// fixed-page ebook engine, on one book.
//
//   build/bench/bench_reflow FILE [PAGE_DX PAGE_DY]
//
// Reflow: lays the book out for page widgets of PAGE_DX x PAGE_DY (default
// 420 x 560), timing the first shown page and the complete layout; goes to
// page 100 (or the middle of shorter books) and lays out again for a wider
// page, timing how long until the reader's page shows again (the layout
// runs in the background meanwhile) and until the layout completes. The
// relayout timer of the view (200 ms) comes on top of the shown-again time.
//
// Fixed pages: creates the ebook engine (as with UseFixedPageUI) and renders
// every page at zoom 1 as a reader paging through would, then prints the
// peak resident memory of the process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "ebook/EbookEngine.h"
#include "ebook/ReflowController.h"
#include "engines/EngineFactory.h"
#include "utils/UiThread.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

long CurrentRssMb() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    int n = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return n == 2 ? resident * (long)sysconf(_SC_PAGESIZE) / (1024 * 1024) : -1;
}

class BenchHost : public NullControllerHost {
  public:
    void PagesFormatted(DocController*, std::unique_ptr<FormattingResult> r) override {
        DeliverFormattedBatch(std::move(r));
    }
};

template <typename F>
double WaitFor(Clock::time_point start, F done) {
    while (!done()) {
        PumpUiTasks();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return MsSince(start);
}

int BenchReflow(const std::string& path, int dx, int dy) {
    BenchHost host;
    auto start = Clock::now();
    std::unique_ptr<ReflowController> ctrl = ReflowController::CreateFromFile(path, &host, {});
    if (!ctrl) {
        fprintf(stderr, "Error: cannot open %s as a reflowed book\n", path.c_str());
        return 1;
    }
    printf("reflow: load %.1f ms\n", MsSince(start));
    ctrl->SetPageWidgetSize(dx, dy);
    start = Clock::now();
    ctrl->StartLayout(0, DisplayMode::SinglePage);
    double first = WaitFor(start, [&] { return ctrl->VisiblePage(0) != nullptr; });
    double all = WaitFor(start, [&] { return !ctrl->IsFormatting(); });
    int pages = ctrl->PageCount();
    printf("reflow: %d pages of %d x %d: first page shown %.1f ms, complete layout %.1f ms\n", pages, dx, dy,
           first, all);

    int target = pages >= 100 ? 100 : std::max(1, pages / 2);
    ctrl->ShowPage(target, false);
    ctrl->SetPageWidgetSize(dx + dx / 4, dy);
    start = Clock::now();
    ctrl->StartFormatting();
    double shown = WaitFor(start, [&] { return ctrl->VisiblePage(0) != nullptr; });
    double done = WaitFor(start, [&] { return !ctrl->IsFormatting(); });
    printf("reflow: relayout at page %d to %d x %d: page shown again %.1f ms, complete layout %.1f ms (%d pages)\n",
           target, dx + dx / 4, dy, shown, done, ctrl->PageCount());
    // The view draws the visible pages only.
    for (int slot = 0; slot < 2; slot++) {
        if (const TypesetPage* page = ctrl->VisiblePage(slot)) RenderReflowPage(*page, dx + dx / 4, dy, 0, 0xFFFFFF);
    }
    printf("reflow: resident %ld MB, peak %ld MB\n", CurrentRssMb(), PeakRssMb());
    return 0;
}

int BenchFixed(const std::string& path) {
    auto start = Clock::now();
    SetEbookFontSettings({});
    EngineKind kind = EngineKind::None;
    std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(path, nullptr, &kind, false, true);
    if (!engine) {
        fprintf(stderr, "Error: the ebook engine cannot open %s\n", path.c_str());
        return 1;
    }
    int pages = engine->PageCount();
    printf("fixed: load and typeset %.1f ms, %d pages\n", MsSince(start), pages);
    start = Clock::now();
    for (int p = 1; p <= pages; p++) engine->RenderBitmap(p, 1.0f, 0);
    printf("fixed: rendered every page in %.1f ms; resident %ld MB, peak %ld MB\n", MsSince(start),
           CurrentRssMb(), PeakRssMb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [PAGE_DX PAGE_DY]\n", argv[0]);
        return 2;
    }
    std::string path = argv[1];
    int dx = argc >= 4 ? atoi(argv[2]) : 420;
    int dy = argc >= 4 ? atoi(argv[3]) : 560;
    if (dx < 100 || dy < 100) {
        fprintf(stderr, "page size too small\n");
        return 2;
    }
    int rc = BenchReflow(path, dx, dy);
    // The fixed-page engine in a process of its own would show its memory
    // alone; here it comes after the reflow run, so the peak covers both.
    if (rc == 0 || !ReflowController::IsEbookFile(path)) rc = BenchFixed(path);
    return rc;
}
