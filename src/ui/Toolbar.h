// A frame's toolbar: the buttons of the common commands (each sends its
// command id through DispatchCommand), the page box that shows and takes
// page labels, and the find box that starts text searches.
//
// Threading: UI thread only.
#pragma once

#include <QLineEdit>
#include <QToolBar>
#include <vector>

#include "app/ToolbarDefs.h"

class FrameWindow;
class QAction;
class QLabel;

// An edit box of the toolbar: Enter, Escape and Tab are the box's own keys;
// other keys the frame handles (accelerators) do not reach the text.
class ToolbarEdit : public QLineEdit {
    Q_OBJECT
  public:
    ToolbarEdit(FrameWindow* frame, QWidget* parent);
    std::function<void(bool shift)> onEnter;
    std::function<void()> onEscape;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

  private:
    FrameWindow* frame_;
};

class FrameToolbar : public QToolBar {
    Q_OBJECT
  public:
    explicit FrameToolbar(FrameWindow* frame);

    FrameWindow* frame;
    std::vector<ToolbarButton> buttons;
    std::vector<QAction*> actions;  // one per button; null for separators
    QWidget* pageBox = nullptr;
    QLabel* pageLabel = nullptr;
    ToolbarEdit* pageEdit = nullptr;
    QLabel* pageTotal = nullptr;
    QWidget* findBox = nullptr;
    QLabel* findLabel = nullptr;
    ToolbarEdit* findEdit = nullptr;
    QAction* pageBoxAction = nullptr;
    QAction* findBoxAction = nullptr;
    // The find text changed since the last search started.
    bool findTextEdited = false;
    // A search runs: the find buttons wait for it.
    bool searching = false;

    QAction* ActionFor(int cmd) const;

  private:
    void LoadIcons();
    void OnPageEnter();
    void OnFindEnter(bool backwards);
    void OnFindEdited();
    void OnFindEscape();
};

// Shows or hides the row (ShowToolbar; never for reflowed ebooks, not
// changed in full screen and presentation).
void ShowOrHideToolbar(FrameWindow* frame);
// Enabled and checked states of the buttons; with includingVisibility also
// which buttons and boxes show for the document.
void UpdateToolbarState(FrameWindow* frame, bool includingVisibility = false);
// The page box: the current page's label and the total.
void UpdatePageBox(FrameWindow* frame);
// Texts again after a language change.
void RetranslateToolbar(FrameWindow* frame);
// Whether the toolbar row shows in the window right now.
bool IsToolbarShown(FrameWindow* frame);
// Gives the page box the keyboard focus, its text selected; false when the
// toolbar does not show.
bool FocusPageBox(FrameWindow* frame);
bool FocusFindBox(FrameWindow* frame);
