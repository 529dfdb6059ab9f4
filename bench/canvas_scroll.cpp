// Scrolls an offscreen canvas through a whole document with wheel events, at
// 100% and 400% in continuous layout, and prints how long the UI thread took
// per event (the wheel handling plus the paint it causes) and how resident
// memory developed.
//
// Usage: bench_canvas_scroll FILE [--events N] [--zooms 100,400]
//   --events  about how many wheel events one pass through the document
//             takes (the notch is sized to fit; default 6000)
// Goal: 99th percentile <= 16 ms per event, memory flat within 50 MB.
#include <QApplication>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/UiStartup.h"

namespace {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
            return std::atof(line.c_str() + n + 1) / 1024.0;
        }
    }
    return 0;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)std::min<double>((double)v.size() - 1, p / 100.0 * (double)(v.size() - 1) + 0.5);
    return v[i];
}

// Processor time of the calling thread, in ms: on a loaded machine the wall
// time per event includes waiting for a core, this does not.
double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Context switches of the calling thread: voluntary ones are waits (a lock,
// a condition), involuntary ones the scheduler giving the core away.
void ThreadSwitches(long& voluntary, long& involuntary) {
    rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    voluntary = ru.ru_nvcsw;
    involuntary = ru.ru_nivcsw;
}

struct PassResult {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    int slowEvents = 0, slowThatWaited = 0;  // over 16 ms; with a voluntary switch
    int pxPerEvent = 0;
    double rssAfterWarmup = 0, rssMax = 0, rssEnd = 0;
    int pagesReached = 0;
    double textMb = 0, textAtWarmup = 0;  // page text kept by the model (by design)
};

PassResult ScrollThrough(FrameWindow* frame, float zoom, int targetEvents) {
    PassResult r;
    FixedPageModel* model = frame->ctrl->AsFixedPage();
    model->ChangeDisplayMode(DisplayMode::Continuous);
    model->SetZoom(zoom);
    model->ShowPage(1, false);
    QApplication::processEvents();
    Canvas* canvas = frame->canvas;
    int total = model->canvasSize().dy - model->viewport().dy;
    // Each event turns the wheel `notches` notches of `lines` lines of 16
    // pixels; more than 120 lines a notch would be no lines at all.
    int px = std::max(16, total / std::max(1, targetEvents));
    int lines = std::clamp(px / 16, 1, 40);
    int notches = std::max(1, px / (lines * 16));
    QApplication::setWheelScrollLines(lines);
    r.pxPerEvent = notches * lines * 16;
    QPoint at(canvas->width() / 2, canvas->height() / 2);
    int lastY = -1;
    size_t warmup = 0;
    while (model->viewport().y != lastY) {
        lastY = model->viewport().y;
        auto t0 = std::chrono::steady_clock::now();
        double c0 = ThreadCpuMs();
        long v0, i0, v1, i1;
        ThreadSwitches(v0, i0);
        QWheelEvent e(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &e);
        canvas->repaint();
        auto t1 = std::chrono::steady_clock::now();
        r.cpuMs.push_back(ThreadCpuMs() - c0);
        ThreadSwitches(v1, i1);
        r.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (r.ms.back() > 16) {
            r.slowEvents++;
            r.slowThatWaited += v1 > v0;
        }
        // Finished tiles ask for repaints; those run here, outside the timing
        // of the wheel events, as they would between two notches.
        QApplication::processEvents();
        if (r.ms.size() == (size_t)std::max(1, targetEvents / 10)) {
            r.rssAfterWarmup = StatusMb("VmRSS");
            r.textAtWarmup = (double)model->textStore().MemoryUsed() / (1024.0 * 1024.0);
            warmup = r.ms.size();
        }
        if (warmup && r.ms.size() % 50 == 0) {
            r.rssMax = std::max(r.rssMax, StatusMb("VmRSS"));
        }
    }
    r.rssEnd = StatusMb("VmRSS");
    r.rssMax = std::max(r.rssMax, r.rssEnd);
    r.pagesReached = model->CurrentPage();
    r.textMb = (double)model->textStore().MemoryUsed() / (1024.0 * 1024.0);
    if (r.rssAfterWarmup == 0) {
        r.rssAfterWarmup = r.rssEnd;
        r.textAtWarmup = r.textMb;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [--events N] [--zooms 100,400]\n", argv[0]);
        return 2;
    }
    std::string path = argv[1];
    int events = 6000;
    std::vector<float> zooms = {100, 400};
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--events") == 0) {
            events = std::max(10, atoi(argv[i + 1]));
        } else if (strcmp(argv[i], "--zooms") == 0) {
            zooms.clear();
            for (const char* p = argv[i + 1]; *p;) {
                zooms.push_back((float)atof(p));
                const char* comma = strchr(p, ',');
                p = comma ? comma + 1 : p + strlen(p);
            }
        }
    }
    if (!getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Settings in a throw-away folder: the benchmark remembers nothing.
    char dir[] = "/tmp/bench_canvas_scroll.XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    SetCommandLineDataFolder(std::string(dir));
    LoadSettings();
    CurrentSettings().RememberOpenedFiles = false;
    QApplication app(argc, argv);
    InstallQtUiPoster();
    InitRenderCache();
    Ui().quitWhenLastFrameCloses = false;

    double rssBefore = StatusMb("VmRSS");
    OpenRequest req;
    req.path = path;
    FrameWindow* frame = OpenDocument(req);
    if (!frame || !frame->ctrl || !frame->ctrl->AsFixedPage()) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    frame->resize(1024, 768);
    frame->show();
    QApplication::processEvents();
    printf("bench_canvas_scroll %s: %d pages, canvas %dx%d, RSS after open %.1f MB (before %.1f MB)\n",
           path.c_str(), frame->ctrl->PageCount(), frame->canvas->width(), frame->canvas->height(),
           StatusMb("VmRSS"), rssBefore);
    bool ok = true;
    for (float zoom : zooms) {
        PassResult r = ScrollThrough(frame, zoom, events);
        double p99 = Percentile(r.ms, 99);
        // The text of every page shown stays for search and selection; the
        // bitmaps must not grow.
        double growth = r.rssMax - r.rssAfterWarmup - (r.textMb - r.textAtWarmup);
        printf("zoom %g%%: %zu events of %d px, reached page %d; per event + paint: p50 %.2f ms, p99 %.2f ms, "
               "max %.2f ms; RSS after warm-up %.1f MB, max %.1f MB (growth %.1f MB besides %.1f MB of page text), "
               "end %.1f MB\n",
               zoom, r.ms.size(), r.pxPerEvent, r.pagesReached, Percentile(r.ms, 50), p99,
               Percentile(r.ms, 100), r.rssAfterWarmup, r.rssMax, growth, r.textMb, r.rssEnd);
        printf("zoom %g%%: UI thread processor time per event + paint: p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
               "%d events over 16 ms, %d of them waited on another thread\n",
               zoom, Percentile(r.cpuMs, 50), Percentile(r.cpuMs, 99), Percentile(r.cpuMs, 100), r.slowEvents,
               r.slowThatWaited);
        ok = ok && p99 <= 16 && growth <= 50;
    }
    printf("peak RSS %.1f MB; goal (p99 <= 16 ms, growth <= 50 MB): %s\n", StatusMb("VmHWM"), ok ? "met" : "MISSED");
    CloseFrame(frame, false, true);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
