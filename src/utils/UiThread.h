// Handing work to the UI thread.
//
// PostToUiThread runs a closure once on the UI thread, later. The Qt build
// installs a poster that queues it on the application's event loop; without
// one, closures wait in a process-wide queue until someone calls
// PumpUiTasks (tests, benchmarks and other batch modes pump it themselves).
//
// Threading: PostToUiThread may be called from any thread. SetUiPoster is
// called on the UI thread before any other thread posts. PumpUiTasks runs on
// the thread that acts as the UI thread; closures posted while it runs wait
// for the next call.
#pragma once

#include <cstddef>
#include <functional>

using UiTask = std::function<void()>;
using UiPoster = std::function<void(UiTask)>;

void PostToUiThread(UiTask task);
// An empty poster goes back to the default queue.
void SetUiPoster(UiPoster poster);
// Runs the closures queued so far; returns how many ran.
size_t PumpUiTasks();
