// The print command of a frame: the print dialog with its "Advanced" tab,
// and the frame's background print job with its progress box.
//
// The dialog only asks; the job is written by PrintDocument and goes to the
// CUPS queue the dialog names (or into the dialog's "Print to File"), never
// through Qt's print engine, which can neither abort a job nor report a
// refused one.
//
// Threading: UI thread. The job runs on the frame's print thread (one per
// frame) with its own copy of the engine and reports back by posting to the
// UI thread.
#pragma once

#include <functional>

class DocController;
class FrameWindow;
class QPrintDialog;

// Prints the frame's document after asking with the print dialog. With
// `wait` (printing from the command line and exiting afterwards) the job
// runs on this thread. False when nothing was printed or started.
bool ShowPrintDialog(FrameWindow* frame, bool wait);

bool IsPrintRunning(const FrameWindow* frame);
// Cancels the frame's job and waits for its thread (it stops within a
// page); nothing reaches the queue. False when none was running.
bool AbortPrint(FrameWindow* frame);
// With a job running, asks whether to abort it ("... Abort and quit?" when
// the frame is `closing`, else "... Abort and start over?") and aborts it on
// yes. True when no job runs any more.
bool ConfirmAbortPrint(FrameWindow* frame, bool closing);
// A document of the frame is about to close (or reload, or be replaced): a
// job printing it is cancelled and awaited first.
void PrintControllerClosing(FrameWindow* frame, DocController* ctrl);

// Hooks for tests: `runDialog` replaces the dialog's exec() (it may set the
// dialog's fields and returns the dialog's result); `askAbort` replaces the
// question whether to abort a running job.
struct PrintUiHooks {
    std::function<int(QPrintDialog& dialog)> runDialog;
    std::function<bool()> askAbort;
};
PrintUiHooks& PrintHooks();
