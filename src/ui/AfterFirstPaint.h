// Start-up work that the first page on screen need not wait for: toolbar
// icons (the icon theme lookup is slow the first time), the recently-opened
// list written to disk. Queued work runs just after the first paint that
// shows a page (or a window with nothing to render), or after a short
// deadline when no paint comes (a password prompt, a hidden window).
//
// Threading: UI thread only.
#pragma once

#include <functional>

// Once the first paint happened, runs `work` at once; before that, queues it.
void RunAfterFirstPaint(std::function<void()> work);
// Called by the views when something the user came for is on screen; the
// queued work runs from the event loop, after this paint reaches the screen.
void NoteFirstPaint();
// True once the queue has been run (tests).
bool FirstPaintDone();
