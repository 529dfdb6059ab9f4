/*
 * Sends closures to the UI thread through one process-wide queue guarded by a single mutex.
 * PostToUiThread either hands each closure to the installed poster or stores it, and PumpUiTasks
 * takes out everything stored so far and runs it.
 */
#include "utils/UiThread.h"

#include <deque>
#include <mutex>

namespace {

struct UiQueue {
    std::mutex mutex;  // guards both fields
    UiPoster poster;
    std::deque<UiTask> tasks;
};

UiQueue& Queue() {
    static UiQueue q;
    return q;
}

}  // namespace

void PostToUiThread(UiTask task) {
    if (!task) {
        return;
    }
    UiQueue& q = Queue();
    std::unique_lock lock(q.mutex);
    if (q.poster) {
        UiPoster poster = q.poster;
        // The lock is dropped before the poster runs, so a poster that posts again does not try to
        // take the mutex it already holds.
        lock.unlock();
        poster(std::move(task));
        return;
    }
    q.tasks.push_back(std::move(task));
}

void SetUiPoster(UiPoster poster) {
    UiQueue& q = Queue();
    std::lock_guard lock(q.mutex);
    q.poster = std::move(poster);
}

size_t PumpUiTasks() {
    UiQueue& q = Queue();
    std::deque<UiTask> batch;
    {
        std::lock_guard lock(q.mutex);
        // The queue is swapped out under the lock and run outside it. Closures posted by running
        // closures therefore go into the fresh queue.
        batch.swap(q.tasks);
    }
    for (UiTask& t : batch) t();
    return batch.size();
}
