// What the program does once the batch modes are done: the Qt side of
// start-up (closures for the UI thread), the restored session and the first
// windows.
//
// Threading: UI thread.
#pragma once

#include <optional>

#include "app/CommandLine.h"
#include "app/Startup.h"

// Routes PostToUiThread onto the Qt event loop. Call on the UI thread after
// the QApplication exists.
void InstallQtUiPoster();

// Gives each remembered window a frame with its tabs, selects each window's
// remembered tab, and empties SessionData.
void RestoreSession(AppSettings& settings);

// Sizes the render cache's tiles for the primary screen. Call before the
// first document opens.
void InitRenderCache();
// After the event loop: closes what is left and stops handing closures to
// the Qt loop, which is about to go away.
void ShutdownUi();
// Opens the command line's files in order, the first with its navigation;
// after a restored session a file already shown only has its tab selected.
// Adds one to `*failures` per file that did not open; returns how many did.
int OpenStartupFiles(const StartupOptions& opts, bool sessionRestored, int* failures);

// The whole window part of start-up: session, files, and an empty frame
// when nothing else showed one. Returns the exit code when start-up should
// end here (every file failed), else none.
std::optional<int> OpenStartupWindows(const StartupOptions& opts, const SessionPlan& plan);

// Runs the event loop until the last frame closes or the program quits;
// the quit code.
int RunMessageLoop();
