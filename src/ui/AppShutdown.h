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
// saves its state and the settings) and ends the event loop.
void QuitApplication();
// Call once the QApplication exists.
void InstallQuitSignals();
