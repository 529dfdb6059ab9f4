/*
 * Drives a stress test in which one or more frames pull files from one shared list, open each
 * through OpenDocument and show its chosen pages one after another. A page counts as done when its
 * bitmap is in the render cache or ten seconds have passed. StartStressTest adjusts settings,
 * builds the StressShared list and attaches one StressWindow to each frame, and each StressWindow
 * polls on its own timer. StressShared counts running windows, so the summary and the finished
 * callback fire once, when the last window finishes or is destroyed.
 */
#include "ui/StressTest.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/SettingsStore.h"
#include "app/StressTestPlan.h"
#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/UiText.h"

namespace {

using Clock = std::chrono::steady_clock;

// A page that never renders (a stuck engine) must not stop the test.
constexpr auto kPageTimeout = std::chrono::seconds(10);
// The polling interval: each tick checks whether the current page has finished rendering.
constexpr int kTickMs = 10;

// What every window of one test shares: the list, where it stands, totals.
struct StressShared {
    std::vector<std::string> files;
    size_t next = 0;
    int cycle = 0;
    int cycles = 1;
    int rendered = 0;
    // Windows not yet finished: incremented in the StressWindow constructor and decremented in
    // Finish.
    int running = 0;
    Clock::time_point start = Clock::now();
    std::optional<PageRangeList> ranges;
    std::function<void()> finished;

    // The next file for a window, or none when every cycle is through.
    std::optional<std::string> Take() {
        // With files [a, b] and cycles 2, the results are a, b, then next reaches 2 and cycle
        // becomes 1, which restarts at a, b, and after that cycle becomes 2 and the walk ends.
        if (files.empty()) return std::nullopt;
        if (next == files.size()) {
            if (++cycle >= cycles) return std::nullopt;
            next = 0;
        }
        return files[next++];
    }
};

// One window's walk through its files. Owned by its frame, so it goes
// when the frame closes.
class StressWindow : public QObject {
  public:
    StressWindow(FrameWindow* frame, std::shared_ptr<StressShared> shared)
        : QObject(frame), frame_(frame), shared_(std::move(shared)) {
        // The window is parented to the frame, so the frame deleting its children runs the
        // destructor below.
        shared_->running++;
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(kTickMs);
    }
    ~StressWindow() override {
        // A closed window counts as done.
        if (!done_) Finish(false);
    }

  private:
    // Null when the frame is gone, has no controller, or its controller is not a fixed-page model.
    FixedPageModel* Model() const { return frame_ && frame_->ctrl ? frame_->ctrl->AsFixedPage() : nullptr; }

    void Tick() {
        if (!frame_) return;
        FixedPageModel* model = Model();
        // When the frame now shows a different model than the one pages_ belongs to, or when
        // pages_ is empty or finished, the tick moves on to the next file. A skipped file leaves
        // pages_ empty, so the walk advances one file per tick.
        if (pageIndex_ < pages_.size() && model && model == model_) {
            if (!PageDone(model, pages_[pageIndex_])) return;
            ReportPage(pages_[pageIndex_]);
            if (++pageIndex_ < pages_.size()) {
                ShowCurrentPage(model);
                return;
            }
            // A file is counted only after its last chosen page is done.
            shared_->rendered++;
        }
        OpenNextFile();
    }

    bool PageDone(FixedPageModel* model, int page) {
        // A stuck page counts as done after the timeout, so it is reported with roughly 10000 ms.
        if (Clock::now() - pageStart_ > kPageTimeout) return true;
        RenderCache& cache = RenderCache::Global();
        // Probes for a bitmap with the page's current rotation and zoom. Only its presence
        // matters, so the entry is handed back with ReleaseBitmap at once.
        CachedBitmap* entry = cache.FindBitmap(model, page, model->rotation(), model->ZoomForPage(page), nullptr);
        if (!entry) return false;
        cache.ReleaseBitmap(entry);
        return true;
    }

    void ReportPage(int page) {
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - pageStart_).count();
        // For example "Page 3 of 12: 41.7 ms", with one decimal place.
        QString text = QString("Page %1 of %2: %3 ms").arg(page).arg(model_->PageCount()).arg(ms, 0, 'f', 1);
        ShowNotification(*frame_->notifications, text, 0, NotificationGroup::GroupStressBenchmark);
    }

    void ShowCurrentPage(FixedPageModel* model) {
        // The clock starts before the page is requested, so the time includes the request.
        pageStart_ = Clock::now();
        model->ShowPage(pages_[pageIndex_], false);
        frame_->canvas->RepaintCanvas(0);
    }

    void OpenNextFile() {
        pages_.clear();
        pageIndex_ = 0;
        model_ = nullptr;
        std::optional<std::string> file = shared_->Take();
        if (!file) {
            Finish(true);
            return;
        }
        // Files of kinds without an engine, or damaged ones, are skipped.
        OpenDocument({.path = *file, .window = frame_, .reuseTab = true});
        // frame_ is a QPointer, so this stops the walk if the frame is gone by now.
        if (!frame_) return;
        FixedPageModel* model = Model();
        // Without a fixed-page model, model_ stays null and pages_ stays empty, so the next tick
        // takes the next file.
        if (!model) return;
        model_ = model;
        pages_ = StressPages(model->PageCount(), shared_->ranges);
        // A range list that selects no page of this document still counts the file as rendered.
        if (pages_.empty()) {
            shared_->rendered++;
            return;
        }
        ShowCurrentPage(model);
    }

    void Finish(bool showSummary) {
        done_ = true;
        timer_.stop();
        // done_ keeps the destructor from finishing a second time. Only the window that brings
        // running to 0 goes on: with three windows, running goes 3, 2, 1 and those calls return
        // early.
        if (--shared_->running > 0) return;
        if (showSummary && frame_) {
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - shared_->start).count();
            QString text = TrFormat("Stress test complete, rendered %d files in %s",
                                    {std::to_string(shared_->rendered), FormatStressDuration(secs)});
            ShowNotification(*frame_->notifications, text, kNotifPersistent, NotificationGroup::GroupStressSummary);
        }
        // finished also runs when the last window was closed rather than finished, just without
        // the summary.
        if (shared_->finished) shared_->finished();
    }

    QPointer<FrameWindow> frame_;
    std::shared_ptr<StressShared> shared_;
    QTimer timer_;
    FixedPageModel* model_ = nullptr;  // the one the pages below belong to
    std::vector<int> pages_;
    size_t pageIndex_ = 0;
    Clock::time_point pageStart_;
    bool done_ = false;
};

}  // namespace

void StartStressTest(FrameWindow* frame, const StartupOptions& opts, std::function<void()> finished) {
    AppSettings& s = CurrentSettings();
    // Every kind as fixed pages, each window on its own.
    s.EbookUI.UseFixedPageUI = true;
    s.ChmUI.UseFixedPageUI = true;
    s.UseTabs = false;

    auto shared = std::make_shared<StressShared>();
    // A stressCycles of 0 or less still runs one pass.
    shared->cycles = std::max(1, opts.stressCycles);
    shared->finished = std::move(finished);
    if (opts.stressPageRanges) shared->ranges = ParsePageRanges(*opts.stressPageRanges);
    bool several = opts.stressWindowCount > 1 || opts.stressShuffle;
    StressFileList list = CollectStressFiles(*opts.stressPath, opts.stressFilter, opts.stressShuffle,
                                             (uint32_t)time(nullptr), stdout);
    // When the path is missing, no window is created and finished runs at once.
    if (list.pathMissing) {
        ShowNotification(*frame->notifications, TrFormat("Path '%s' doesn't exist", {*opts.stressPath}),
                         kNotifPersistent, NotificationGroup::GroupStressSummary);
        if (shared->finished) shared->finished();
        return;
    }
    shared->files = std::move(list.files);
    // windows is stressWindowCount when that is above 1, else 1; shuffle alone adds no windows.
    int windows = several ? std::max(1, opts.stressWindowCount) : 1;
    // Each StressWindow is owned by its frame. The first uses the given frame and the rest use new
    // frames, all sharing one list.
    new StressWindow(frame, shared);
    for (int i = 1; i < windows; i++) {
        FrameWindow* more = CreateAndShowFrame(nullptr);
        new StressWindow(more, shared);
    }
}
