// What the program does once the batch modes are done: the Qt side of
// start-up (closures for the UI thread) and the first windows.
#pragma once

#include "app/CommandLine.h"

// Routes PostToUiThread onto the Qt event loop. Call on the UI thread after
// the QApplication exists.
void InstallQtUiPoster();
// Opens the command line's files (the first with its navigation), or an
// empty frame when there are none. Returns the number of frames.
int OpenStartupWindows(const StartupOptions& opts);
