#include "ui/AfterFirstPaint.h"

#include <QTimer>
#include <vector>

namespace {

// Long enough for a slow first render, short enough that nobody waits for
// icons behind a password prompt.
constexpr int kDeadlineMs = 400;

bool gDone = false;
bool gScheduled = false;
std::vector<std::function<void()>>& Queue() {
    static std::vector<std::function<void()>> queue;
    return queue;
}

void RunQueue() {
    if (gDone) return;
    gDone = true;
    // Work may queue more work; that runs at once now that gDone is set.
    std::vector<std::function<void()>> work;
    work.swap(Queue());
    for (auto& w : work) w();
}

void Schedule(int delayMs) {
    // A zero timer fires after the paint in progress has been flushed.
    QTimer::singleShot(delayMs, [] { RunQueue(); });
}

}  // namespace

void RunAfterFirstPaint(std::function<void()> work) {
    if (gDone) {
        work();
        return;
    }
    Queue().push_back(std::move(work));
    if (!gScheduled) {
        gScheduled = true;
        Schedule(kDeadlineMs);
    }
}

void NoteFirstPaint() {
    static bool noted = false;
    if (gDone || noted) return;
    noted = gScheduled = true;
    Schedule(0);
}

bool FirstPaintDone() {
    return gDone;
}
