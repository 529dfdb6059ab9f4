// The stress test: frames that open file after file and show every page,
// through the normal display, timing each one. It finds rendering faults and
// leaks over large collections of real documents.
//
// Threading: UI thread.
#pragma once

#include <functional>

#include "app/CommandLine.h"

class FrameWindow;

// Runs the test of `opts` (stressPath and its extras) in `frame`, plus
// stressWindowCount - 1 new frames sharing one file list. `finished` runs
// once every frame is done (or gone).
void StartStressTest(FrameWindow* frame, const StartupOptions& opts, std::function<void()> finished = {});
