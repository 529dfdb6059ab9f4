// What the frame tells its panes (tab bar, contents pane, toolbar) when its
// documents change, so the frame's own code stays about documents.
//
// Threading: UI thread only.
#pragma once

class FrameWindow;
class QVBoxLayout;
struct DocTab;

// Builds the tab bar, the sidebar beside the canvas and the toolbar.
void CreateFramePanes(FrameWindow* frame, QVBoxLayout* layout);
// A document is shown in the current tab; the pane shows when `showToc`.
void PanesDocumentShown(FrameWindow* frame, bool showToc);
// The current tab's document goes (or the tab is left); keepUi false resets
// the panes to the empty frame.
void PanesDocumentClosing(FrameWindow* frame, DocTab* tab, bool keepUi, bool deleteController);
// The current tab changed to `tab`.
void PanesTabSwitched(FrameWindow* frame, DocTab* tab);
void PanesPageChanged(FrameWindow* frame, int pageNo);
// Full screen or presentation began or ended.
void PanesFullScreenChanged(FrameWindow* frame);
// `closing` goes; when it was the current tab, the tab to show instead (the
// tab used before it), or null.
DocTab* PanesTabClosing(FrameWindow* frame, DocTab* closing, bool wasCurrent);
// The language or the settings changed: texts, toolbar visibility, labels.
void PanesSettingsChanged(FrameWindow* frame);
// Moves the keyboard focus between the canvas and the contents pane.
void MoveFrameFocus(FrameWindow* frame);
// Flips ShowToolbar for every frame.
void ToggleToolbarSetting();
