#include "app/StartupPreload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/FileHistory.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "engines/EngineFactory.h"
#include "utils/Timeline.h"

namespace {

// Gives up at the first question: the password dialog belongs to the UI
// thread, which asks once the frame opens the file itself.
class NoPasswordUI : public PasswordUI {
  public:
    std::optional<std::string> GetPassword(const std::string&, const uint8_t*, uint8_t*, bool* saveKey) override {
        *saveKey = false;
        return std::nullopt;
    }
};

// How long the window waits for the first page to load once the document
// is open. A page that takes longer (a hostile one may never end) is left
// to the render cache, which loads it under a time budget.
constexpr auto kPageLoadWait = std::chrono::milliseconds(300);

struct Preload {
    PreloadRequest req;
    std::thread worker;
    std::unique_ptr<DocEngine> engine;  // written by the worker, read after joining it
    EngineKind kind = EngineKind::None;
    // The worker's page load stops when this is aborted.
    AbortCookie pageLoad;
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;  // the document is open (or failed to); the page load follows
    bool done = false;
};

// The kinds that open without the UI: no typesetting in the screen's font,
// no help window. Ebooks and CHM files open on the UI thread.
constexpr EngineKind kEarlyKinds[] = {EngineKind::PDF, EngineKind::XPS, EngineKind::DjVu,
                                      EngineKind::ComicBook, EngineKind::Image, EngineKind::PS};

bool IsEarlyKind(EngineKind kind) {
    return std::find(std::begin(kEarlyKinds), std::end(kEarlyKinds), kind) != std::end(kEarlyKinds);
}

// The engine the frame would make for `path`, or none when that is not an
// early kind. Ebook and help engines stay off: a file that turns out to be
// one of those is left to the frame.
std::unique_ptr<DocEngine> OpenEarly(const std::string& path, PasswordUI* passwords, EngineKind* kind) {
    std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(path, passwords, kind, false, false);
    if (!engine || !IsEarlyKind(*kind)) {
        *kind = EngineKind::None;
        return nullptr;
    }
    return engine;
}

Preload* gPreload = nullptr;

void Signal(Preload* p, bool Preload::*flag) {
    std::lock_guard lock(p->mutex);
    p->*flag = true;
    p->changed.notify_all();
}

// Waits until the document is open, then at most kPageLoadWait for its
// first page before stopping the page load; then joins the worker.
std::unique_ptr<Preload> Finish() {
    std::unique_ptr<Preload> p(gPreload);
    gPreload = nullptr;
    if (!p || !p->worker.joinable()) {
        return p;
    }
    {
        std::unique_lock lock(p->mutex);
        p->changed.wait(lock, [&] { return p->opened; });
        if (!p->changed.wait_for(lock, kPageLoadWait, [&] { return p->done; })) {
            TimelineMark("preload: page load given up");
            p->pageLoad.Abort();
        }
    }
    p->worker.join();
    return p;
}

}  // namespace

std::optional<PreloadRequest> PlanPreload(const StartupOptions& opts, AppSettings& settings) {
    if (WillRestoreSession(settings) || opts.filesToOpen.empty()) {
        return std::nullopt;
    }
    // The same full path the document loader makes, so the frame finds it.
    std::filesystem::path p(opts.filesToOpen.front());
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    std::string path = (ec ? p : abs).lexically_normal().string();
    if (path.empty()) {
        return std::nullopt;
    }
    if (std::none_of(std::begin(kEarlyKinds), std::end(kEarlyKinds),
                     [&path](EngineKind kind) { return EngineFactory::IsKind(kind, path, false); })) {
        return std::nullopt;
    }
    PreloadRequest req{path, 1};
    const DocState* ds = settings.RememberStatePerDocument ? FileHistory::Find(settings, path) : nullptr;
    if (ds && !ds->UseDefaultState && ds->PageNo > 0) {
        req.page = ds->PageNo;
    }
    if (opts.startPage > 0) {
        req.page = opts.startPage;
    }
    return req;
}

void StartPreload(PreloadRequest req) {
    DiscardPreload();
    auto* p = new Preload();
    p->req = std::move(req);
    p->worker = std::thread([p] {
        NoPasswordUI noPassword;
        std::unique_ptr<DocEngine> engine = OpenEarly(p->req.path, &noPassword, &p->kind);
        TimelineMark(engine ? "preload: document opened" : "preload: document not opened");
        Signal(p, &Preload::opened);
        // Loading a PDF page reads its objects, fonts and links: the render
        // thread then only draws it. (Other kinds would decode the page
        // twice.) Given up, the page is not kept half-loaded.
        if (engine && p->kind == EngineKind::PDF && engine->PageCount() >= p->req.page) {
            AbortScope scope(&p->pageLoad);
            if (engine->LoadPageForBench(p->req.page)) {
                TimelineMarkf("preload: page %d loaded", p->req.page);
            } else {
                TimelineMarkf("preload: page %d not loaded", p->req.page);
            }
        }
        p->engine = std::move(engine);
        Signal(p, &Preload::done);
    });
    gPreload = p;
}

std::unique_ptr<DocEngine> TakePreloadedEngine(const std::string& path, EngineKind* kind) {
    if (!gPreload) {
        return nullptr;
    }
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<Preload> p = Finish();
    if (TimelineEnabled()) {
        // Whether the window had to wait for the worker (a long page tree).
        std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
        TimelineMarkf("preload: taken after waiting %.1f ms", waited.count());
    }
    if (p->req.path != path || !p->engine) {
        return nullptr;
    }
    if (kind) {
        *kind = p->kind;
    }
    return std::move(p->engine);
}

void DiscardPreload() {
    Finish();
}
