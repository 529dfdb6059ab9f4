// Text search and selection of a frame as the rest of the window uses them:
// the find thread (one per frame; it searches the active document's page
// text off the UI thread), the find box's hooks, copying the selection to
// the clipboard and selecting all text. The search and selection rules
// themselves live in display/ (PageTextStore, TextSelector, TextSearcher).
//
// Threading: every function here is for the UI thread. The find thread
// reports back by posting to the UI thread.
#pragma once

#include <QString>
#include <functional>

class FrameWindow;

struct FindRequest {
    QString text;           // the find box's text; empty does nothing
    bool forward = true;
    bool matchCase = false;
    // The text changed since the last search (the find box's modified flag):
    // the search starts afresh from the current page instead of continuing
    // after the last match.
    bool textEdited = true;
    // Shows "Searching %d of %d..." per page (Enter, F3); typing in the box
    // searches without it.
    bool showProgress = true;
};

// Cancels and awaits the frame's running search, then starts this one on
// the frame's find thread. The result arrives later on the UI thread: the
// match is selected and scrolled into view with "Found text at page %s"
// (or "... (again)" and a beep after wrapping), else "No matches were
// found". Nothing happens without text or without a fixed-page document.
// Returns false when no search was started.
bool StartFind(FrameWindow* frame, const FindRequest& request);

// The searches F3 / Shift+F3 / Ctrl+F3 run: the find box's text (through
// the hooks below; without them the last text searched), continuing after
// the last match when the text was not edited.
bool FindAgain(FrameWindow* frame, bool forward);
// Searches for the selected text (Ctrl+F3, Ctrl+Shift+F3).
bool FindSelectedText(FrameWindow* frame, bool forward);

// Match case for the active document's searcher (the toolbar's button).
void SetFindMatchCase(FrameWindow* frame, bool matchCase);

bool IsFindRunning(const FrameWindow* frame);
// Cancels the running search and waits for its thread (it stops at the
// next page boundary); nothing is shown for it. False when none was
// running (Escape then goes on to its other meanings).
bool AbortFind(FrameWindow* frame);

// A document of the frame is about to close: a search in it is cancelled
// and awaited first.
class DocController;
void FindControllerClosing(FrameWindow* frame, DocController* ctrl);

// The selection's text as the Find command puts it into an empty find box:
// its parts joined by spaces, white space collapsed, trimmed. Empty without
// a text selection.
QString SelectionTextForFind(FrameWindow* frame);

// A text or rectangle selection is shown on the canvas.
bool HasSelection(FrameWindow* frame);
// Puts the selection on the clipboard: the text ("\r\n" between lines);
// a rectangle selection (and any selection in an image collection) also
// the bitmap of that area. Those are read on a worker and reach the
// clipboard a moment later. False when there is no selection or nothing to
// copy; the clipboard is then unchanged.
bool CopySelectionToClipboard(FrameWindow* frame);
// Selects the whole text of the document (Ctrl+A).
void SelectAllText(FrameWindow* frame);

// What the find commands need of the toolbar's find box. Every hook is
// optional; without a find box the commands use the last searched text and
// the state given to SetFindMatchCase.
struct FindBoxHooks {
    // The box's text and whether it was edited since the last search; the
    // edited flag is cleared by reading it.
    std::function<QString(FrameWindow*)> text;
    std::function<bool(FrameWindow*)> takeEdited;
    // The Find command puts the selection's text into an empty box and marks
    // it edited.
    std::function<void(FrameWindow*, const QString&)> setTextEdited;
    std::function<bool(FrameWindow*)> matchCase;
    // Ctrl+F: focus the box; false when the toolbar is hidden (full screen,
    // presentation, ShowToolbar off), and the find dialog is asked instead.
    std::function<bool(FrameWindow*)> focusBox;
    // The find dialog: the text to search (none when cancelled); may change
    // the match-case state through SetFindMatchCase.
    std::function<bool(FrameWindow*, QString* text)> showFindDialog;
    // A search started (running true: disable the find buttons) or ended.
    std::function<void(FrameWindow*, bool running)> searchRunning;
};
void SetFindBoxHooks(FindBoxHooks hooks);
const FindBoxHooks& GetFindBoxHooks();

// The Find command (Ctrl+F, "/"): fills an empty box from the selection,
// then focuses the box or asks the dialog and searches forwards.
bool RunFindCommand(FrameWindow* frame);
