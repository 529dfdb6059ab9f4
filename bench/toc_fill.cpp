// Fills the contents pane of an offscreen frame with a 100,000-entry outline
// and prints the longest stall of the UI thread while it does: showing the
// pane (outline copy, model, expansion), the event loop laying out and
// painting the tree, jumping to the last entry, and expanding everything.
//
// Usage: bench_toc_fill [--entries N] [--shape flat|nested]
//   flat: N top-level entries; nested: chapters of 100 entries, all open.
// Goal: every stall under 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/SettingsStore.h"
#include "ui/FrameWindow.h"
#include "ui/TocPane.h"
#include "ui/UiStartup.h"

namespace {

std::vector<OutlineEntry> MakeOutline(int entries, bool nested, int pages) {
    std::vector<OutlineEntry> outline;
    int made = 0;
    while (made < entries) {
        // Pages rise through the outline: the last page's entry is near its end.
        auto pageOf = [&](int i) { return (int)((long long)i * pages / entries) + 1; };
        OutlineEntry e{u"Entry " + std::u16string(1, u'A' + made % 26), pageOf(made), true, {}};
        made++;
        if (nested) {
            for (int k = 0; k < 99 && made < entries; k++, made++) {
                e.kids.push_back({u"Section", pageOf(made), false, {}});
            }
        }
        outline.push_back(std::move(e));
    }
    return outline;
}

// Runs the event loop for `ms` and returns the longest gap between two ticks
// of a 1 ms timer: the longest time the loop could not run.
double LongestLoopStall(int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, (double)(now - last) / 1e6);
        last = now;
    });
    tick.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return longest;
}

template <typename Fn>
double TimeMs(Fn fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return (double)t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int entries = 100000;
    bool nested = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--entries") == 0) entries = std::max(1, atoi(argv[i + 1]));
        if (strcmp(argv[i], "--shape") == 0) nested = strcmp(argv[i + 1], "nested") == 0;
    }
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string dir = testsupport::MakeTempDir();
    SetCommandLineDataFolder(dir);
    LoadSettings();
    AppSettings& s = CurrentSettings();
    s.RememberOpenedFiles = false;
    s.ShowToc = false;
    QApplication app(argc, argv);
    InstallQtUiPoster();
    InitRenderCache();
    Ui().quitWhenLastFrameCloses = false;

    const int pages = 1000;
    std::string path = dir + "/outline.pdf";
    testsupport::WriteFile(path, MakeOutlinePdf(pages, MakeOutline(entries, nested, pages)));

    OpenRequest req;
    req.path = path;
    FrameWindow* frame = nullptr;
    double openMs = TimeMs([&] { frame = OpenDocument(req); });
    if (!frame || !frame->ctrl) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    frame->resize(1024, 768);
    frame->show();
    LongestLoopStall(300);

    // The outline's copy from the engine, then the pane.
    double copyMs = TimeMs([&] { frame->ctrl->OutlineRoot(); });
    double showMs = TimeMs([&] { ToggleToc(frame); });
    double loopMs = LongestLoopStall(1000);
    double lastMs = TimeMs([&] { frame->ctrl->ShowPage(pages, false); });
    double loop2Ms = LongestLoopStall(500);
    TocPane* pane = frame->tocPane;
    double expandMs = TimeMs([&] { pane->ExpandAll(true); });
    double loop3Ms = LongestLoopStall(1000);
    double longest = std::max({copyMs, showMs, loopMs, lastMs, loop2Ms, expandMs, loop3Ms});
    QModelIndex selected = frame->tocPane->tree->currentIndex();
    int selectedNode = frame->tocPane->model->NodeOf(selected);
    int selectedPage = selectedNode >= 0 ? frame->tocPane->data.Item(selectedNode)->pageNo : 0;
    printf("bench_toc_fill: %d entries (%s), %d rows at the top level\n", pane->data.Count(),
           nested ? "nested, chapters open" : "flat", pane->data.ChildCount(-1));
    printf("  opening the document (engine, not the pane): %.1f ms\n", openMs);
    printf("  copying the outline from the engine: %.1f ms\n", copyMs);
    printf("  showing the pane: %.1f ms; event loop after it: longest stall %.1f ms\n", showMs, loopMs);
    printf("  going to the last page: %.1f ms (entry of page %d selected); loop after it: %.1f ms\n", lastMs,
           selectedPage, loop2Ms);
    printf("  expanding every entry: %.1f ms; loop after it: %.1f ms\n", expandMs, loop3Ms);
    printf("  longest UI-thread stall while the tree fills: %.1f ms (goal < 100 ms): %s\n", longest,
           longest < 100 ? "ok" : "OVER");
    CloseFrame(frame, false, true);
    return longest < 100 ? 0 : 1;
}
