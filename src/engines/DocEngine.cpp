/*
 * Provides the shared engine helpers: abort cookies with hooks, per-thread abort scopes, and
 * deadline cookies fired by one lazily started timer thread. A caller aborts a cookie, and that
 * runs every linked hook. AbortScope publishes a cookie through a thread-local pointer, so long
 * work on that thread can poll AbortScope::Aborted(). It also frees and appends table-of-contents
 * nodes without recursion. It builds the zoom and rotation matrix that TransformRect and
 * TransformPoint apply, using the page's media box size.
 */
#include "engines/DocEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "utils/StrUtil.h"

// The flag is set before the lock is taken, so an AddAbortHook that takes the lock afterwards sees
// it and runs its own hook. Hooks run while mutex_ is held, so a hook must not add or remove hooks
// on the same cookie. Calling Abort again runs the hooks again.
void AbortCookie::Abort() {
    aborted_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    for (auto& [id, hook] : hooks_) {
        hook();
    }
}

// The hook is stored even when it ran at once, so the caller must still remove it by id. If Abort
// races with this call, the hook can run both here and in Abort, so hooks should tolerate running
// twice.
int AbortCookie::AddAbortHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    if (IsAborted()) {
        hook();
    }
    hooks_.emplace_back(id, std::move(hook));
    return id;
}

void AbortCookie::RemoveAbortHook(int id) {
    std::lock_guard lock(mutex_);
    // Ids are never reused, so this erases at most one hook; an unknown id does nothing.
    std::erase_if(hooks_, [id](const auto& h) { return h.first == id; });
}

namespace {
// Innermost cookie of the calling thread; null outside any scope.
thread_local AbortCookie* tlsAbortScope = nullptr;
}

// Keeping the outer cookie lets scopes nest; they must end in reverse order on the thread that
// made them.
AbortScope::AbortScope(AbortCookie* cookie) : previous_(tlsAbortScope) {
    tlsAbortScope = cookie;
}

AbortScope::~AbortScope() {
    tlsAbortScope = previous_;
}

AbortCookie* AbortScope::Current() {
    return tlsAbortScope;
}

bool AbortScope::Aborted() {
    return tlsAbortScope && tlsAbortScope->IsAborted();
}

namespace {

// Deadlines of the live DeadlineCookies; the thread aborts each when due.
// A cookie leaves the list in its destructor, under the lock, so the thread
// never touches one that is gone.
class DeadlineTimer {
  public:
    static DeadlineTimer& Get() {
        // Never destroyed: the thread may still wait when the program ends.
        static DeadlineTimer* timer = new DeadlineTimer();
        return *timer;
    }
    // The timer thread starts on the first Add and is detached. The notify wakes Run so it
    // recomputes the earliest due time.
    void Add(AbortCookie* cookie, std::chrono::steady_clock::time_point due) {
        std::lock_guard lock(mutex_);
        pending_.push_back({cookie, due});
        if (!started_) {
            std::thread([this] { Run(); }).detach();
            started_ = true;
        }
        changed_.notify_all();
    }
    // No notify is needed: if Run wakes for a removed entry's time, it just rescans.
    void Remove(AbortCookie* cookie) {
        std::lock_guard lock(mutex_);
        std::erase_if(pending_, [cookie](const Pending& p) { return p.cookie == cookie; });
    }

  private:
    struct Pending {
        AbortCookie* cookie;
        std::chrono::steady_clock::time_point due;
    };
    // The lock is held except while waiting, and Abort runs under it, so a hook must not create or
    // destroy a DeadlineCookie. Each cookie is aborted once and then dropped; a spurious wake only
    // rescans.
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            auto next = std::chrono::steady_clock::time_point::max();
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->due <= now) {
                    it->cookie->Abort();
                    it = pending_.erase(it);
                } else {
                    next = std::min(next, it->due);
                    ++it;
                }
            }
            if (next == std::chrono::steady_clock::time_point::max()) {
                changed_.wait(lock);
            } else {
                changed_.wait_until(lock, next);
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Pending> pending_;
    bool started_ = false;
};

}  // namespace

DeadlineCookie::DeadlineCookie(int ms) {
    // A zero or negative `ms` makes the cookie due at once; it is aborted on the scan that Add's
    // notify triggers.
    DeadlineTimer::Get().Add(this, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

DeadlineCookie::~DeadlineCookie() {
    DeadlineTimer::Get().Remove(this);
}

TocItem::~TocItem() {
    // Long sibling chains and deep trees must not exhaust the stack.
    std::vector<std::unique_ptr<TocItem>> pending;
    if (child) pending.push_back(std::move(child));
    if (next) pending.push_back(std::move(next));
    while (!pending.empty()) {
        // The popped node dies at the end of this iteration with its child and next already moved
        // out, so each node's destructor finds both empty.
        std::unique_ptr<TocItem> item = std::move(pending.back());
        pending.pop_back();
        if (item->child) pending.push_back(std::move(item->child));
        if (item->next) pending.push_back(std::move(item->next));
    }
}

void TocItem::AddSibling(std::unique_ptr<TocItem> item) {
    // Starting from `last` skips the walk on repeated appends. The walk still runs if the appended
    // item brought its own chain, because `last` points at that item and not at the end of the
    // chain.
    TocItem* tail = last ? last : this;
    while (tail->next) {
        tail = tail->next.get();
    }
    last = item.get();
    tail->next = std::move(item);
}

int DocEngine::GetPageByLabel(const std::string& label) const {
    // Default for engines whose labels are the page numbers themselves: the label's leading
    // integer is the page.
    return str::ParseLeadingInt(label);
}

int NormalizeRotation(int rotation) {
    // For example, -90 % 360 is -90 and becomes 270; 450 gives 90; 45 gives 0.
    rotation = rotation % 360;
    if (rotation < 0) {
        rotation += 360;
    }
    // Only quarter turns are meaningful; documents and settings that give
    // another angle are shown unrotated.
    return rotation % 90 == 0 ? rotation : 0;
}

ViewTransform ViewTransform::Make(DSize size, float zoom, int rotation) {
    rotation = NormalizeRotation(rotation);
    // Zoomed page size, used to shift the rotated box back to the origin. For example, a 100x200
    // page at zoom 2 rotated by 90 maps (0,0) to (400,0) and (100,200) to (0,200).
    float w = (float)size.dx * zoom, h = (float)size.dy * zoom;
    ViewTransform m;
    switch (rotation) {
        case 0: m = {zoom, 0, 0, zoom, 0, 0}; break;
        // clockwise by 90: (x, y) -> (-y, x), then shifted right by the height
        case 90: m = {0, zoom, -zoom, 0, h, 0}; break;
        case 180: m = {-zoom, 0, 0, -zoom, w, h}; break;
        case 270: m = {0, -zoom, zoom, 0, 0, w}; break;
    }
    // A zoom of 0 collapses the matrix; the identity is returned instead.
    if (m.a * m.d - m.b * m.c == 0) {
        return {};
    }
    return m;
}

ViewTransform ViewTransform::Inverted() const {
    float det = a * d - b * c;
    if (det == 0) {
        return {};
    }
    ViewTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // The translation is the original offset pushed through the inverted 2x2 part and negated, so
    // Apply(Inverted().Apply(p)) returns p.
    r.e = -(e * r.a + f * r.c);
    r.f = -(e * r.b + f * r.d);
    return r;
}

DPoint ViewTransform::Apply(DPoint p) const {
    float x = (float)p.x, y = (float)p.y;
    return {a * x + c * y + e, b * x + d * y + f};
}

DRect ViewTransform::Apply(const DRect& r) const {
    // Only two opposite corners are mapped; under rotation they may change places, and FromXY
    // builds the rectangle from them.
    DPoint p1 = Apply(DPoint{r.x, r.y});
    DPoint p2 = Apply(DPoint{r.x + r.dx, r.y + r.dy});
    return DRect::FromXY(p1.x, p1.y, p2.x, p2.y);
}

DRect DocEngine::TransformRect(DRect rect, int pageNo, double zoom, int rotation, bool inverse) {
    ViewTransform m = ViewTransform::Make(PageMediabox(pageNo).Size(), (float)zoom, rotation);
    return (inverse ? m.Inverted() : m).Apply(rect);
}

DPoint DocEngine::TransformPoint(DPoint pt, int pageNo, double zoom, int rotation, bool inverse) {
    ViewTransform m = ViewTransform::Make(PageMediabox(pageNo).Size(), (float)zoom, rotation);
    return (inverse ? m.Inverted() : m).Apply(pt);
}
