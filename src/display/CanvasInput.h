// What the mouse, the wheel and the keys do on the canvas of a fixed-page
// document: dragging, rectangle selection, links, presentation clicks,
// middle-button auto-scroll, wheel scrolling and zooming, and the canvas's
// own key table. Every decision lives here, free of any window toolkit; the
// window maps its events to these calls and carries out what it is asked
// through CanvasWindow.
//
// Threading: UI thread only, like the model it drives.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "utils/Geometry.h"

class FixedPageModel;
class PageDestination;
class PageElement;

enum class MouseAction { Idle = 0, DragLeft = 1, DragRight = 2, SelectRect = 3, AutoScroll = 4, SelectText = 5 };

// The frame's presentation state: off, showing the slides, or one of the two
// blank screens.
enum class PresentationState { Off = 0, On = 1, Black = 2, White = 3 };

enum class CanvasCursor { Arrow, DragHand, MoveAll, IBeam, Cross, Hand, Hidden };

struct KeyMods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// The scroll-bar requests, as the bars and the keys send them.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, HalfPageUp, HalfPageDown, Top, Bottom, ThumbTrack };

// One scroll bar as the window shows it: positions min..max, of which `page`
// are visible; the thumb can reach max - page + 1.
struct ScrollbarInfo {
    bool shown = false;
    int min = 0, max = 99, page = 100, pos = 0;
    int Limit() const { return std::max(min, max - page + 1); }
};
ScrollbarInfo HorizontalScrollbar(const FixedPageModel& model);
// A page step keeps 5% of the old view, except at "fit page".
ScrollbarInfo VerticalScrollbar(const FixedPageModel& model);
// A vertical line step: 16 pixels, or 1 where a page is shown whole and
// alone (the bar then turns pages rather than scrolling).
int VerticalLineStep(const FixedPageModel& model);

// 120 wheel units make a notch; the system turns a notch into `lines` lines.
// 0 (no wheel scrolling) and -1 (a page per notch) are kept as they are.
int DeltaPerLine(int wheelScrollLines);

// The navigation keys of the canvas's own table.
enum class NavKey { Up, Down, Left, Right, PageUp, PageDown, Home, End };

// Character keys that need the frame rather than the document view.
enum class FrameKeyCommand {
    None,            // handled here, or nothing to do
    Escape,          // notifications, selection, full screen, EscToExit
    FocusNextPane,   // Tab
    CloseTab,        // "q"
    Reload,          // "r"
    Find,            // "/"
    GoToPage,        // "g"
    ShowPageInfo,    // "i"
    ShowCursorPos,   // "m"
};

// The Latin letter ('a'..'z') of an X11 key code on its physical key, or 0
// when the key is not a letter key. Lets letter shortcuts work with any
// keyboard layout.
char LatinLetterForKeyCode(int x11KeyCode);
// The character a typed key stands for: characters above 255 typed without
// Ctrl or Alt become the physical key's Latin letter when it has one;
// upper-case ASCII letters are lowered.
char32_t NormalizeTypedChar(char32_t ch, int x11KeyCode, KeyMods mods);

// What the canvas asks of the window it is in.
class CanvasWindow {
  public:
    virtual ~CanvasWindow() = default;
    virtual void SetCursor(CanvasCursor cursor) = 0;
    virtual void CaptureMouse(bool capture) = 0;
    virtual void FocusFrame() = 0;
    virtual void Repaint() = 0;
    // The 20 ms timer that drives auto-scrolling and selection edge scrolling.
    virtual void StartAutoScrollTimer() = 0;
    // Presentation: hide the cursor when the pointer rests for a while.
    virtual void RestartCursorHideTimer() = 0;
    virtual void ShowContextMenu(IPoint pt) = 0;
    virtual void FollowLink(PageDestination* dest) = 0;
    // The zoom changed from the canvas (the toolbar's zoom box follows).
    virtual void ZoomChanged() = 0;
    virtual PresentationState Presentation() const = 0;
    virtual void SetPresentation(PresentationState state) = 0;
    // The administrator's copy-selection permission.
    virtual bool CanSelect() const = 0;
    // Tooltip of a page element at its on-screen rectangle; empty hides it.
    virtual void ShowTooltip(const std::string& text, IRect where) = 0;
    virtual bool IsCursorPositionShown() const { return false; }
    // The pointer moved while the cursor-position box is shown; selSize is
    // the rectangle selection in page units (zero when none is being made).
    virtual void UpdateCursorPosition(IPoint pt, DSize selSize) {}

    // Text selection, forward search and inverse search attach here; until
    // they exist these do nothing and report nothing done.
    virtual void StartTextSelection(IPoint pt) {}
    virtual void ExtendTextSelection(IPoint pt) {}
    virtual void FinishTextSelection(bool aborted) {}
    virtual bool SelectWordAt(IPoint pt) { return false; }
    virtual void SelectLinkText(const PageElement& link) {}
    virtual bool HasTextSelection() const { return false; }
    virtual void ClearTextSelection() {}
    virtual bool RemovePermanentForwardSearchMark() { return false; }
    virtual bool InverseSearchAt(IPoint pt) { return false; }
};

class CanvasInput {
  public:
    explicit CanvasInput(CanvasWindow& window);
    ~CanvasInput();
    CanvasInput(const CanvasInput&) = delete;
    CanvasInput& operator=(const CanvasInput&) = delete;

    // The document the events are for (null while there is none). A new
    // model starts a fresh interaction.
    void SetModel(FixedPageModel* model);
    // The model is about to be freed: let go of everything taken from it.
    void ModelClosing(const FixedPageModel* model);
    // Back to idle; drops the remembered link.
    void Reset();

    void SetDragThreshold(int dx, int dy) { dragDx_ = dx, dragDy_ = dy; }
    void SetWheelScrollLines(int lines) { deltaPerLine_ = DeltaPerLine(lines); }

    // Mouse, in viewport pixels.
    void LeftDown(IPoint pt, KeyMods mods);
    void LeftUp(IPoint pt, KeyMods mods);
    void LeftDoubleClick(IPoint pt, KeyMods mods);
    void RightDown(IPoint pt, KeyMods mods);
    void RightUp(IPoint pt, KeyMods mods);
    void RightDoubleClick(IPoint pt, KeyMods mods);
    void MiddleDown(IPoint pt);
    void MouseMove(IPoint pt, KeyMods mods);
    // The window lost the mouse capture: whatever was going on ends.
    void CaptureLost();
    // delta: 120 per notch, positive away from the user (the vertical wheel)
    // or towards the left (the horizontal wheel). xButton1: the first extra
    // mouse button is held.
    void Wheel(int delta, bool horizontalWheel, IPoint pt, KeyMods mods, bool rightButtonDown,
               bool xButton1);
    // The 20 ms timer; false when it should stop.
    bool AutoScrollTick();
    // The cursor for an idle pointer at pt, showing or hiding the element
    // tooltip on the way.
    CanvasCursor CursorAt(IPoint pt);

    // Scroll-bar requests; true when the view moved.
    bool VScroll(ScrollCode code, int trackPos = 0);
    bool HScroll(ScrollCode code, int trackPos = 0);

    // The key table; false when the key is not one of the canvas's.
    bool KeyDown(NavKey key, KeyMods mods);
    // A typed character (already normalised); returns what the frame must do.
    FrameKeyCommand Char(char32_t ch, KeyMods mods);

    // Clears a shown text or rectangle selection; false when none was shown.
    bool ClearSelection();
    // Moves the view unless a link is pressed.
    void MoveDocumentBy(int dx, int dy);

    MouseAction mouseAction() const { return mouseAction_; }
    bool dragStartPending() const { return dragStartPending_; }
    IPoint dragStart() const { return dragStart_; }
    IPoint autoScrollSpeed() const { return autoScrollSpeed_; }
    bool showSelection() const { return showSelection_; }
    // The rectangle selection in viewport pixels (normalised, may be empty).
    IRect SelectionOnScreen() const;
    // Its size in page units of the page where it started.
    DSize SelectionInPageUnits() const;
    const PageElement* linkAtButtonDown() const { return linkAtButtonDown_.get(); }
    int wheelAccumulator() const { return wheelAccumulator_; }

  private:
    bool BeyondDragThreshold(IPoint pt) const;
    void StartSelection(IPoint pt, bool rectangle);
    void UpdateRectSelection(IPoint pt);
    void ScrollSelectionEdges();
    void StopAutoScroll();
    void FollowPressedLink(std::unique_ptr<PageElement> link, IPoint pt);
    bool LineScroll(bool horizontal, bool up);
    bool PageKey(bool down);
    void ToggleBookPairing(bool back);
    bool InBlankScreen() const;

    CanvasWindow& window_;
    FixedPageModel* model_ = nullptr;
    MouseAction mouseAction_ = MouseAction::Idle;
    bool dragStartPending_ = false;
    IPoint dragStart_;
    IPoint dragPrev_;
    IPoint autoScrollSpeed_;
    // Rectangle selection: start and end in canvas pixels (viewport offset
    // included), so the selection stays on the document while it scrolls.
    IPoint selStart_, selEnd_;
    bool showSelection_ = false;
    std::unique_ptr<PageElement> linkAtButtonDown_;
    int wheelAccumulator_ = 0;
    int deltaPerLine_ = 40;
    int dragDx_ = 4, dragDy_ = 4;
};
