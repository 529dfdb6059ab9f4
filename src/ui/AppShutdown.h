// Ending the program: the quit command, the session captured on the way
// out, and the system's request to end (SIGTERM at logout or shutdown, and
// SIGINT from a terminal), which quits the same orderly way so nothing the
// user did is lost.
//
// Threading: UI thread; the signal handlers only write a byte to a pipe the
// event loop watches.
#pragma once

struct AppSettings;

// Records every frame's tabs as SessionData (replacing it).
void CaptureSession(AppSettings& settings);
// Captures the session when files are remembered, closes every frame (each
// saves its state and the settings) and ends the event loop. Modal dialogs
// are rejected first; while one of them still unwinds its own event loop,
// the frames close a moment later, from the outer loop.
void QuitApplication();
// True once a quit was asked for; start-up checks it after opening files.
bool QuitRequested();
// Forgets a finished quit, for tests that quit more than once.
void ClearQuitRequest();
// The rest of a quit that had to wait for a dialog: closes every frame and
// saves the settings. Safe to call when nothing is left.
void FinishQuit();
// The event loop that runs until the program ends; quits requested from a
// deeper (dialog) loop wait for it.
int RunMainEventLoop();
// Call once the QApplication exists.
void InstallQuitSignals();
