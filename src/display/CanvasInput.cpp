/*
 * Translates mouse, wheel, keyboard and scroll-bar input on a document canvas into calls on a
 * FixedPageModel (scroll, zoom, page turns, display mode) and on its CanvasWindow (mouse capture,
 * cursor, text selection, repaint, presentation state). Pointer gestures run through the
 * mouseAction_ state: presses enter a state only from Idle, releases and CaptureLost leave it, and
 * MouseMove and AutoScrollTick act according to the state in force. The window's timer drives
 * AutoScrollTick. Rectangle selections are kept in canvas coordinates (screen point plus viewport
 * offset), so they stay on the document while it scrolls. The scroll-bar geometry helpers are
 * shared by VScroll, HScroll and the wheel's page-sized scrolling. A model is attached with
 * SetModel and dropped with ModelClosing; the private helpers assume one is set, and their callers
 * check for it.
 */
#include "display/CanvasInput.h"

#include <cstdlib>
#include <cstring>

#include "display/FixedPageModel.h"

namespace {

// Scroll-bar line step in pixels.
constexpr int kLineStep = 16;
// Auto-scroll speed is the pointer's distance from where it started, divided
// by this, in pixels per 20 ms tick.
constexpr int kAutoScrollDivisor = 10;
// Targets handed to NextZoomStep. The wheel zooms out toward kZoomOutTarget and the '-' key toward
// kKeyZoomOutTarget; both the wheel and the zoom-in keys use kZoomInTarget.
constexpr float kZoomOutTarget = 8.32f;
constexpr float kZoomInTarget = 6400.0f;
constexpr float kKeyZoomOutTarget = 8.33f;

// Multiplies in 64 bits so a page size times a large wheel delta cannot overflow int, then divides
// with truncation toward zero. Example: MulDiv(950, -240, 120) is -1900. Callers always pass 120
// as c.
int MulDiv(int a, int b, int c) {
    return (int)((long long)a * b / c);
}

// The position a scroll request leads to, clamped like a scroll bar does.
int ScrolledPosition(const ScrollbarInfo& bar, ScrollCode code, int lineStep, int trackPos) {
    // Starts from the bar's current position. Half pages use integer division, so a page of 951
    // moves 475.
    int pos = bar.pos;
    switch (code) {
        case ScrollCode::LineUp: pos -= lineStep; break;
        case ScrollCode::LineDown: pos += lineStep; break;
        case ScrollCode::PageUp: pos -= bar.page; break;
        case ScrollCode::PageDown: pos += bar.page; break;
        case ScrollCode::HalfPageUp: pos -= bar.page / 2; break;
        case ScrollCode::HalfPageDown: pos += bar.page / 2; break;
        case ScrollCode::Top: pos = bar.min; break;
        case ScrollCode::Bottom: pos = bar.max; break;
        case ScrollCode::ThumbTrack: pos = trackPos; break;
    }
    // Results past either end stop at bar.min or bar.Limit(), so Top, Bottom and oversized steps
    // all land on a valid position.
    return std::clamp(pos, bar.min, bar.Limit());
}

}  // namespace

// The bar stays default-constructed when the whole canvas width fits in the viewport. Example: a
// canvas 2000 wide and a viewport 800 wide at x 300 give min 0, max 1999, page 800, pos 300.
ScrollbarInfo HorizontalScrollbar(const FixedPageModel& m) {
    ScrollbarInfo bar;
    const IRect& vp = m.viewport();
    ISize canvas = m.canvasSize();
    if (vp.dx < canvas.dx) {
        bar = {true, 0, canvas.dx - 1, vp.dx, vp.x};
    }
    return bar;
}

// For every zoom except fit-page, a page step is 95% of the viewport so some lines stay in view,
// and max is lowered by what that takes away. Example: a viewport 1000 high and a canvas 5000 high
// give page 950 and max 950 + 4999 - 1000 = 4949.
ScrollbarInfo VerticalScrollbar(const FixedPageModel& m) {
    ScrollbarInfo bar;
    const IRect& vp = m.viewport();
    ISize canvas = m.canvasSize();
    if (vp.dy < canvas.dy) {
        bar = {true, 0, canvas.dy - 1, vp.dy, vp.y};
        if (m.ZoomSetting() != kZoomFitPage) {
            bar.page = (int)(vp.dy * 0.95);
            bar.max = bar.page + canvas.dy - 1 - vp.dy;
        }
    }
    return bar;
}

// One pixel instead of kLineStep when single pages are shown fitted whole.
int VerticalLineStep(const FixedPageModel& m) {
    bool pageAtATime = !IsContinuous(m.CurrentDisplayMode()) && m.ZoomSetting() == kZoomFitPage;
    return pageAtATime ? 1 : kLineStep;
}

// One wheel notch is 120 units; the result is the delta that scrolls one line. Example: 3 lines
// per notch gives 40. The values 0 and -1 pass through unchanged: Wheel treats 0 as "wheel
// scrolling off" and any negative value as "a page per notch". Settings above 120 also give 0.
int DeltaPerLine(int wheelScrollLines) {
    if (wheelScrollLines == 0 || wheelScrollLines == -1) {
        return wheelScrollLines;
    }
    return 120 / wheelScrollLines;
}

// Maps a physical key to its letter on the standard layout: key code 24 gives 'q', 38 gives 'a',
// 52 gives 'z'. Codes outside the three rows give 0.
char LatinLetterForKeyCode(int code) {
    // The letter rows of a standard keyboard, by X11 key code (evdev + 8).
    static const struct {
        int first;
        const char* letters;
    } rows[] = {{24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};
    for (const auto& row : rows) {
        int i = code - row.first;
        if (i >= 0 && i < (int)strlen(row.letters)) {
            return row.letters[i];
        }
    }
    return 0;
}

// A character above Latin-1 typed without Ctrl or Alt becomes the Latin letter of the key pressed,
// so the single-letter commands in Char work on other layouts. Example: a Cyrillic letter on key
// code 32 becomes "qwertyuiop"[8], 'o'. ASCII capitals are then lowered, so Shift+N acts as 'n'.
char32_t NormalizeTypedChar(char32_t ch, int x11KeyCode, KeyMods mods) {
    if (ch > 255 && !mods.ctrl && !mods.alt) {
        if (char latin = LatinLetterForKeyCode(x11KeyCode)) {
            ch = (char32_t)latin;
        }
    }
    if (ch >= 'A' && ch <= 'Z') {
        ch = ch - 'A' + 'a';
    }
    return ch;
}

// Only a reference is kept, so the window must outlive this object.
CanvasInput::CanvasInput(CanvasWindow& window) : window_(window) {}

CanvasInput::~CanvasInput() = default;

// Passing the model already set keeps any gesture in progress; a different model first drops
// capture and all gesture state.
void CanvasInput::SetModel(FixedPageModel* model) {
    if (model != model_) {
        Reset();
        model_ = model;
    }
}

// Closing a model that is not the current one changes nothing.
void CanvasInput::ModelClosing(const FixedPageModel* model) {
    if (model == model_) {
        Reset();
        model_ = nullptr;
    }
}

// Returns every gesture field to its resting value, including the half-finished wheel notch.
// Capture is released only when a pan drag held it.
void CanvasInput::Reset() {
    if (mouseAction_ == MouseAction::DragLeft || mouseAction_ == MouseAction::DragRight) {
        window_.CaptureMouse(false);
    }
    mouseAction_ = MouseAction::Idle;
    dragStartPending_ = false;
    autoScrollSpeed_ = {};
    showSelection_ = false;
    linkAtButtonDown_.reset();
    wheelAccumulator_ = 0;
}

// A press counts as a drag once the pointer moves strictly more than dragDx_ horizontally or
// dragDy_ vertically from where it went down.
bool CanvasInput::BeyondDragThreshold(IPoint pt) const {
    return std::abs(pt.x - dragStart_.x) > dragDx_ || std::abs(pt.y - dragStart_.y) > dragDy_;
}

bool CanvasInput::InBlankScreen() const {
    PresentationState p = window_.Presentation();
    return p == PresentationState::Black || p == PresentationState::White;
}

// While a pressed link is pending, panning is suppressed so a click on a link does not nudge the
// page. MouseMove drops the link once the drag threshold is passed, and panning then resumes.
void CanvasInput::MoveDocumentBy(int dx, int dy) {
    if (!model_ || linkAtButtonDown_) {
        return;
    }
    if (dx != 0) {
        model_->ScrollXBy(dx);
    }
    if (dy != 0) {
        model_->ScrollYBy(dy, false);
    }
}

void CanvasInput::StopAutoScroll() {
    mouseAction_ = MouseAction::Idle;
    autoScrollSpeed_ = {};
    window_.SetCursor(CanvasCursor::Arrow);
}

// ---- selection ----

void CanvasInput::StartSelection(IPoint pt, bool rectangle) {
    // Ctrl selects a rectangle, stored as canvas coordinates. Otherwise the window starts a text
    // selection at the screen point. Either way the mouse is captured, so the drag keeps reporting
    // when the pointer leaves the window.
    const IRect& vp = model_->viewport();
    ClearSelection();
    if (rectangle) {
        mouseAction_ = MouseAction::SelectRect;
        selStart_ = selEnd_ = IPoint{pt.x + vp.x, pt.y + vp.y};
    } else {
        mouseAction_ = MouseAction::SelectText;
        window_.StartTextSelection(pt);
    }
    window_.CaptureMouse(true);
}

// A rectangle is shown only once its two corners differ, so a bare click leaves nothing visible.
void CanvasInput::UpdateRectSelection(IPoint pt) {
    const IRect& vp = model_->viewport();
    selEnd_ = IPoint{pt.x + vp.x, pt.y + vp.y};
    showSelection_ = selEnd_ != selStart_;
}

// Orders the corners and then moves the result from canvas into screen coordinates. Example: start
// (500,300), end (200,400) and viewport offset (100,50) give a rectangle with corners at (100,250)
// and (400,350).
IRect CanvasInput::SelectionOnScreen() const {
    if (!model_) {
        return {};
    }
    const IRect& vp = model_->viewport();
    IRect r = IRect::FromXY(std::min(selStart_.x, selEnd_.x), std::min(selStart_.y, selEnd_.y),
                            std::max(selStart_.x, selEnd_.x), std::max(selStart_.y, selEnd_.y));
    r.x -= vp.x;
    r.y -= vp.y;
    return r;
}

// Converts the rectangle on the page nearest its top-left corner, so a rectangle spanning pages is
// measured in that page's units.
DSize CanvasInput::SelectionInPageUnits() const {
    if (!model_ || (mouseAction_ != MouseAction::SelectRect && !showSelection_)) {
        return {};
    }
    IRect r = SelectionOnScreen();
    int page = model_->NearestPage(IPoint{r.x, r.y});
    DRect d = model_->ScreenToPage(r, page);
    return DSize{d.dx, d.dy};
}

void CanvasInput::ScrollSelectionEdges() {
    // Near or past an edge the view follows the pointer, so a selection can
    // grow beyond what is visible.
    const IRect& vp = model_->viewport();
    // The overshoot beyond the viewport becomes the scroll step. Example: a pointer 30 px left of
    // the view gives dx -30; one 20 px below it gives dy 20. Called on each timer tick, so the
    // view keeps moving while the pointer rests outside.
    int dx = dragPrev_.x < 0 ? dragPrev_.x : dragPrev_.x > vp.dx ? dragPrev_.x - vp.dx : 0;
    int dy = dragPrev_.y < 0 ? dragPrev_.y : dragPrev_.y > vp.dy ? dragPrev_.y - vp.dy : 0;
    if (dx == 0 && dy == 0) {
        return;
    }
    // The view moves first; the selection's end is then recomputed at the same screen point, now
    // over newly shown content.
    MoveDocumentBy(dx, dy);
    if (mouseAction_ == MouseAction::SelectRect) {
        UpdateRectSelection(dragPrev_);
    } else {
        window_.ExtendTextSelection(dragPrev_);
    }
    window_.Repaint();
}

// Reports whether anything was shown, so that LeftUp can make a click that only clears a selection
// do nothing else.
bool CanvasInput::ClearSelection() {
    bool had = showSelection_ || window_.HasTextSelection();
    showSelection_ = false;
    window_.ClearTextSelection();
    if (had) {
        window_.Repaint();
    }
    return had;
}

// ---- mouse ----

void CanvasInput::LeftDown(IPoint pt, KeyMods mods) {
    // A left press during a right-button pan is ignored.
    if (!model_ || mouseAction_ == MouseAction::DragRight) {
        return;
    }
    if (mouseAction_ == MouseAction::AutoScroll) {
        StopAutoScroll();
        return;
    }
    if (mouseAction_ != MouseAction::Idle) {
        return;  // a press without the release of the one before: keep going
    }
    window_.FocusFrame();
    std::unique_ptr<PageElement> el = model_->ElementAtPoint(pt);
    // Keeps the element only when it is a link with a destination; it is followed on release if no
    // drag happens first.
    linkAtButtonDown_ = el && el->GetType() == PageElementType::Link && el->AsLink() ? std::move(el) : nullptr;
    dragStartPending_ = true;
    dragStart_ = pt;
    dragPrev_ = pt;
    // Ctrl always starts a rectangle selection. An unmodified press over text starts a text
    // selection. Shift, or a press elsewhere, starts a pan.
    if (window_.CanSelect() && (mods.ctrl || (!mods.shift && model_->IsOverText(pt)))) {
        StartSelection(pt, mods.ctrl);
        return;
    }
    window_.CaptureMouse(true);
    mouseAction_ = MouseAction::DragLeft;
    window_.SetCursor(CanvasCursor::DragHand);
}

void CanvasInput::LeftUp(IPoint pt, KeyMods mods) {
    if (!model_ || mouseAction_ == MouseAction::Idle || mouseAction_ == MouseAction::DragRight ||
        mouseAction_ == MouseAction::AutoScroll) {
        return;
    }
    // The gesture is a click only while the press is still pending and the release lies within the
    // threshold. MouseMove clears the pending flag once the threshold is crossed.
    bool didDrag = !(dragStartPending_ && !BeyondDragThreshold(pt));
    if (mouseAction_ == MouseAction::SelectRect || mouseAction_ == MouseAction::SelectText) {
        window_.CaptureMouse(false);
        if (mouseAction_ == MouseAction::SelectText) {
            window_.FinishTextSelection(!didDrag);
        } else {
            UpdateRectSelection(pt);
            // A rectangle made by a click rather than a drag is hidden again.
            showSelection_ = showSelection_ && didDrag;
            if (window_.IsCursorPositionShown()) {
                window_.UpdateCursorPosition(pt, SelectionInPageUnits());
            }
        }
        window_.Repaint();
    } else if (mouseAction_ == MouseAction::DragLeft) {
        window_.CaptureMouse(false);
        window_.SetCursor(CanvasCursor::Arrow);
        if (didDrag) {
            // Applies the motion since the last MouseMove, in the same direction that MouseMove
            // pans.
            MoveDocumentBy(dragPrev_.x - pt.x, dragPrev_.y - pt.y);
        }
    }
    // The link is taken out before following it, so no pending link survives the release.
    std::unique_ptr<PageElement> link = std::move(linkAtButtonDown_);
    mouseAction_ = MouseAction::Idle;
    dragStartPending_ = false;
    if (didDrag) {
        return;
    }
    // For a click, the first case that applies wins: bring back a blanked slide, follow the
    // pressed link, clear a selection, remove the forward-search mark, then turn the page in a
    // presentation (Shift goes back).
    if (InBlankScreen()) {
        window_.SetPresentation(PresentationState::On);
        window_.Repaint();
        return;
    }
    if (link) {
        // The link is followed only if the release is still inside its screen rectangle.
        IRect onScreen = model_->PageToScreen(link->GetPageNo(), link->GetRect());
        if (onScreen.Contains(pt)) {
            FollowPressedLink(std::move(link), pt);
            return;
        }
    }
    if (ClearSelection()) {
        return;
    }
    if (window_.RemovePermanentForwardSearchMark()) {
        window_.Repaint();
        return;
    }
    if (window_.Presentation() == PresentationState::On) {
        if (mods.shift) {
            model_->PreviousPage(false);
        } else {
            model_->NextPage();
        }
    }
}

// The destination belongs to `link`, which this function owns until it returns.
void CanvasInput::FollowPressedLink(std::unique_ptr<PageElement> link, IPoint) {
    PageDestination* dest = link->AsLink();
    PageDestType type = dest->GetDestType();
    if (type == PageDestType::LaunchURL || type == PageDestType::LaunchFile) {
        // Shows the user what was followed.
        window_.SelectLinkText(*link);
    }
    window_.SetCursor(CanvasCursor::Arrow);
    // The element (and its destination) stays alive until the link has been
    // followed, even when following it changes the document shown.
    window_.FollowLink(dest);
}

void CanvasInput::LeftDoubleClick(IPoint pt, KeyMods mods) {
    if (!model_) {
        return;
    }
    // In a presentation, the second click of a fast pair is handled as another press, so pages
    // keep turning; Ctrl suppresses this.
    if (window_.Presentation() != PresentationState::Off) {
        if (!mods.ctrl) {
            LeftDown(pt, mods);  // fast clicks keep turning pages
        }
        return;
    }
    // An unmodified double click tries inverse search first; with any modifier that step is
    // skipped.
    if (!mods.ctrl && !mods.shift && !mods.alt && window_.InverseSearchAt(pt)) {
        return;
    }
    if (model_->IsOverText(pt)) {
        if (window_.SelectWordAt(pt)) {
            window_.Repaint();
        }
        return;
    }
    std::unique_ptr<PageElement> el = model_->ElementAtPoint(pt);
    if (el && el->GetType() == PageElementType::Image) {
        IRect r = model_->PageToScreen(el->GetPageNo(), el->GetRect());
        const IRect& vp = model_->viewport();
        ClearSelection();
        // An image is selected as a rectangle over its screen bounds, stored in canvas coordinates
        // like a dragged one.
        selStart_ = IPoint{r.x + vp.x, r.y + vp.y};
        selEnd_ = IPoint{r.x + r.dx + vp.x, r.y + r.dy + vp.y};
        showSelection_ = true;
        window_.Repaint();
    } else if (el && el->GetType() == PageElementType::Link) {
        LeftDown(pt, mods);
    }
}

void CanvasInput::RightDown(IPoint pt, KeyMods mods) {
    if (!model_) {
        return;
    }
    if (mouseAction_ == MouseAction::AutoScroll) {
        StopAutoScroll();
        return;
    }
    // A right press during a left gesture is ignored; one during auto-scroll only stops it.
    if (mouseAction_ != MouseAction::Idle) {
        return;
    }
    window_.FocusFrame();
    dragStartPending_ = true;
    dragStart_ = pt;
    dragPrev_ = pt;
    window_.CaptureMouse(true);
    mouseAction_ = MouseAction::DragRight;
    window_.SetCursor(CanvasCursor::DragHand);
}

void CanvasInput::RightUp(IPoint pt, KeyMods mods) {
    if (!model_ || mouseAction_ != MouseAction::DragRight) {
        return;
    }
    window_.CaptureMouse(false);
    // Wheel zooming with the right button held clears dragStartPending_, so the release counts as
    // a drag and opens no menu.
    bool didDrag = !(dragStartPending_ && !BeyondDragThreshold(pt));
    if (didDrag) {
        MoveDocumentBy(dragPrev_.x - pt.x, dragPrev_.y - pt.y);
    }
    mouseAction_ = MouseAction::Idle;
    dragStartPending_ = false;
    window_.SetCursor(CanvasCursor::Arrow);
    if (didDrag) {
        return;
    }
    // For a click without a drag: in a presentation, the default is to go back, Shift goes forward
    // and Ctrl opens the menu. A blanked slide comes back. Outside presentations the context menu
    // opens.
    switch (window_.Presentation()) {
        case PresentationState::On:
            if (mods.ctrl) {
                window_.ShowContextMenu(pt);
            } else if (mods.shift) {
                model_->NextPage();
            } else {
                model_->PreviousPage(false);
            }
            break;
        case PresentationState::Black:
        case PresentationState::White:
            window_.SetPresentation(PresentationState::On);
            window_.Repaint();
            break;
        case PresentationState::Off:
            window_.ShowContextMenu(pt);
            break;
    }
}

void CanvasInput::RightDoubleClick(IPoint pt, KeyMods mods) {
    // Only an unmodified double click in a presentation acts, as a second press for fast page
    // turning.
    if (window_.Presentation() != PresentationState::Off && !mods.ctrl && !mods.shift && !mods.alt) {
        RightDown(pt, mods);
    }
}

void CanvasInput::MiddleDown(IPoint pt) {
    if (!model_) {
        return;
    }
    // The timer is started on every middle press; AutoScrollTick stops it by returning false once
    // no gesture needs it.
    window_.StartAutoScrollTimer();
    // A middle press toggles auto-scroll. The speed stays zero until the pointer moves away from
    // dragStart_. A middle press during a drag or selection only starts the timer.
    if (mouseAction_ == MouseAction::Idle) {
        mouseAction_ = MouseAction::AutoScroll;
        dragStart_ = pt;
        autoScrollSpeed_ = {};
        window_.SetCursor(CanvasCursor::MoveAll);
    } else if (mouseAction_ == MouseAction::AutoScroll) {
        StopAutoScroll();
    }
}

void CanvasInput::MouseMove(IPoint pt, KeyMods mods) {
    if (!model_) {
        return;
    }
    PresentationState pres = window_.Presentation();
    // Blank slides hide the cursor. During a shown slide, motion brings the arrow back and
    // restarts the hide delay.
    if (InBlankScreen()) {
        window_.SetCursor(CanvasCursor::Hidden);
    } else if (pres == PresentationState::On) {
        if (mouseAction_ == MouseAction::Idle) {
            window_.SetCursor(CanvasCursor::Arrow);
        }
        window_.RestartCursorHideTimer();
    }
    // Crossing the threshold turns the press into a drag: the pending link is dropped, so panning
    // works and the release follows nothing.
    if (dragStartPending_ && BeyondDragThreshold(pt)) {
        dragStartPending_ = false;
        linkAtButtonDown_.reset();
    }
    switch (mouseAction_) {
        case MouseAction::AutoScroll:
            // Integer division truncates toward zero. Example: a pointer 55 px below the start
            // gives 5 px per tick, and anything within 9 px gives no motion on that axis.
            autoScrollSpeed_ = IPoint{(pt.x - dragStart_.x) / kAutoScrollDivisor,
                                      (pt.y - dragStart_.y) / kAutoScrollDivisor};
            break;
        case MouseAction::SelectText:
            window_.SetCursor(CanvasCursor::IBeam);
            window_.ExtendTextSelection(pt);
            window_.StartAutoScrollTimer();
            window_.Repaint();
            break;
        case MouseAction::SelectRect:
            UpdateRectSelection(pt);
            window_.StartAutoScrollTimer();
            window_.Repaint();
            break;
        case MouseAction::DragLeft:
        case MouseAction::DragRight:
            // Moves the view against the pointer's motion, so the document follows the hand.
            // Example: pointer 10 px down gives dy -10.
            MoveDocumentBy(dragPrev_.x - pt.x, dragPrev_.y - pt.y);
            break;
        case MouseAction::Idle:
            if (pres == PresentationState::Off) {
                window_.SetCursor(CursorAt(pt));
            }
            break;
    }
    // Updated after every action, so the next move and the timer measure from the latest point.
    dragPrev_ = pt;
    if (window_.IsCursorPositionShown()) {
        window_.UpdateCursorPosition(pt, SelectionInPageUnits());
    }
}

// Only pans are ended when capture is lost; selections keep their state.
void CanvasInput::CaptureLost() {
    if (mouseAction_ == MouseAction::DragLeft || mouseAction_ == MouseAction::DragRight) {
        mouseAction_ = MouseAction::Idle;
        dragStartPending_ = false;
        linkAtButtonDown_.reset();
        window_.SetCursor(CanvasCursor::Arrow);
    }
}

// Gesture states decide the cursor first; SelectRect falls through to the position-based choice.
// As a side effect, a tooltip is shown over an element or cleared elsewhere.
CanvasCursor CanvasInput::CursorAt(IPoint pt) {
    switch (mouseAction_) {
        case MouseAction::DragLeft:
        case MouseAction::DragRight:
            return CanvasCursor::DragHand;
        case MouseAction::AutoScroll:
            return CanvasCursor::MoveAll;
        case MouseAction::SelectText:
            return CanvasCursor::IBeam;
        default:
            break;
    }
    if (!model_) {
        return CanvasCursor::Arrow;
    }
    if (window_.IsCursorPositionShown()) {
        return CanvasCursor::Cross;
    }
    std::unique_ptr<PageElement> el = model_->ElementAtPoint(pt);
    if (el) {
        window_.ShowTooltip(el->GetValue(), model_->PageToScreen(el->GetPageNo(), el->GetRect()));
        return el->GetType() == PageElementType::Link ? CanvasCursor::Hand : CanvasCursor::Arrow;
    }
    window_.ShowTooltip({}, {});
    return model_->IsOverText(pt) ? CanvasCursor::IBeam : CanvasCursor::Arrow;
}

// True while auto-scroll or a selection is in progress, so the window's timer keeps firing; false
// otherwise.
bool CanvasInput::AutoScrollTick() {
    if (!model_) {
        return false;
    }
    if (mouseAction_ == MouseAction::AutoScroll) {
        MoveDocumentBy(autoScrollSpeed_.x, autoScrollSpeed_.y);
        return true;
    }
    if (mouseAction_ == MouseAction::SelectRect || mouseAction_ == MouseAction::SelectText) {
        ScrollSelectionEdges();
        return true;
    }
    autoScrollSpeed_ = {};
    return false;
}

// ---- wheel ----

void CanvasInput::Wheel(int delta, bool horizontalWheel, IPoint pt, KeyMods mods, bool rightButtonDown,
                        bool xButton1) {
    if (!model_ || delta == 0) {
        return;
    }
    // A vertical wheel with Ctrl or the right button held zooms around the pointer instead of
    // scrolling.
    if (!horizontalWheel && (mods.ctrl || rightButtonDown)) {
        float zoom = model_->NextZoomStep(delta < 0 ? kZoomOutTarget : kZoomInTarget);
        model_->SetZoom(zoom, pt);
        window_.ZoomChanged();
        if (rightButtonDown) {
            dragStartPending_ = false;  // releasing the button opens no menu
        }
        return;
    }
    bool continuous = IsContinuous(model_->CurrentDisplayMode());
    // With single pages fitted to content, the vertical wheel turns pages: rolling down (negative
    // delta) goes forward.
    if (!horizontalWheel && !continuous && model_->ZoomSetting() == kZoomFitContent) {
        if (delta < 0) {
            model_->NextPage();
        } else {
            model_->PreviousPage(false);
        }
        return;
    }
    if (deltaPerLine_ == 0) {
        return;
    }
    bool horizontal = horizontalWheel || xButton1 || mods.alt;
    // Negative delta-per-line means page scrolling. Example: delta 120 and a page of 950 scroll up
    // by 950 in one step.
    if (deltaPerLine_ < 0) {
        if (horizontal) {
            model_->ScrollXBy(-MulDiv(HorizontalScrollbar(*model_).page, delta, 120));
        } else {
            model_->ScrollYBy(-MulDiv(VerticalScrollbar(*model_).page, delta, 120), true);
        }
        return;
    }
    // High-resolution wheels send fractions of a notch: keep the rest.
    wheelAccumulator_ += delta;
    // Example: with 40 per line, two deltas of 30 make 60; one line scrolls up and 20 carries over
    // to the next event.
    while (wheelAccumulator_ >= deltaPerLine_ || wheelAccumulator_ <= -deltaPerLine_) {
        bool up = wheelAccumulator_ > 0;
        wheelAccumulator_ += up ? -deltaPerLine_ : deltaPerLine_;
        bool moved = LineScroll(horizontal, up);
        // Only in non-continuous vertical scrolling, when the line could not move. After a page
        // turn the remainder is discarded, so leftover delta does not scroll the new page.
        if (!moved && !horizontal && !continuous) {
            // At the top or bottom of a page shown alone: turn the page.
            bool turned = up ? model_->PreviousPage(true) : model_->NextPage();
            if (turned) {
                wheelAccumulator_ = 0;
                break;
            }
        }
    }
}

bool CanvasInput::LineScroll(bool horizontal, bool up) {
    return horizontal ? HScroll(up ? ScrollCode::LineUp : ScrollCode::LineDown)
                      : VScroll(up ? ScrollCode::LineUp : ScrollCode::LineDown);
}

// ---- scroll bars ----

bool CanvasInput::VScroll(ScrollCode code, int trackPos) {
    if (!model_) {
        return false;
    }
    ScrollbarInfo bar = VerticalScrollbar(*model_);
    int pos = ScrolledPosition(bar, code, VerticalLineStep(*model_), trackPos);
    if (pos == bar.pos && code != ScrollCode::ThumbTrack) {
        return false;
    }
    int before = model_->viewport().y;
    model_->ScrollYBy(pos - before, false);
    return model_->viewport().y != before;
}

bool CanvasInput::HScroll(ScrollCode code, int trackPos) {
    if (!model_) {
        return false;
    }
    ScrollbarInfo bar = HorizontalScrollbar(*model_);
    int pos = ScrolledPosition(bar, code, kLineStep, trackPos);
    if (pos == bar.pos && code != ScrollCode::ThumbTrack) {
        return false;
    }
    int before = model_->viewport().x;
    model_->ScrollXBy(pos - before);
    return model_->viewport().x != before;
}

// ---- keys ----

bool CanvasInput::PageKey(bool down) {
    // With content-fitted pages, the keys turn pages. Otherwise they scroll by a page and turn the
    // page only when the scroll cannot move.
    if (model_->ZoomSetting() == kZoomFitContent) {
        return down ? model_->NextPage() : model_->PreviousPage(true);
    }
    if (VScroll(down ? ScrollCode::PageDown : ScrollCode::PageUp)) {
        return true;
    }
    return down ? model_->NextPage() : model_->PreviousPage(true);
}

bool CanvasInput::KeyDown(NavKey key, KeyMods mods) {
    // While a slide is blanked, navigation keys are consumed without effect.
    if (InBlankScreen()) {
        return true;  // swallowed until the slide comes back
    }
    if (!model_) {
        return false;
    }
    const IRect& vp = model_->viewport();
    ISize total = model_->totalViewportSize();
    bool vbar = vp.dx < total.dx;
    bool hbar = vp.dy < total.dy;
    // Each arrow scrolls when its bar flag is set and turns the page otherwise. Shift makes
    // up/down move half a page and left/right a full page. Ctrl+Left always goes back a page.
    switch (key) {
        case NavKey::Up:
            if (vbar) {
                VScroll(mods.shift ? ScrollCode::HalfPageUp : ScrollCode::LineUp);
            } else {
                model_->PreviousPage(true);
            }
            return true;
        case NavKey::Down:
            if (vbar) {
                VScroll(mods.shift ? ScrollCode::HalfPageDown : ScrollCode::LineDown);
            } else {
                model_->NextPage();
            }
            return true;
        case NavKey::Left:
            if (hbar && !mods.ctrl) {
                HScroll(mods.shift ? ScrollCode::PageUp : ScrollCode::LineUp);
            } else {
                model_->PreviousPage(false);
            }
            return true;
        case NavKey::Right:
            if (hbar) {
                HScroll(mods.shift ? ScrollCode::PageDown : ScrollCode::LineDown);
            } else {
                model_->NextPage();
            }
            return true;
        case NavKey::PageUp:
            PageKey(false);
            return true;
        case NavKey::PageDown:
            PageKey(true);
            return true;
        case NavKey::Home:
            model_->FirstPage();
            return true;
        case NavKey::End:
            // When LastPage reports no change, the view is scrolled to its bottom instead.
            if (!model_->LastPage()) {
                VScroll(ScrollCode::Bottom);
            }
            return true;
    }
    return false;
}

void CanvasInput::ToggleBookPairing(bool back) {
    DisplayMode mode = model_->CurrentDisplayMode();
    // Only two-column modes other than Automatic have a pairing to swap.
    if (ColumnsFor(mode) != 2 || mode == DisplayMode::Automatic) {
        return;
    }
    bool book = IsBookView(mode);
    int before = model_->CurrentPage();
    // Going back in book view from page 1 would leave nothing to shift, so nothing happens.
    if (back && book && before == 1) {
        return;
    }
    bool continuous = IsContinuous(mode);
    // Swaps facing and book pairing while keeping continuous or single-row layout.
    DisplayMode next = book ? (continuous ? DisplayMode::ContinuousFacing : DisplayMode::Facing)
                            : (continuous ? DisplayMode::ContinuousBookView : DisplayMode::BookView);
    model_->ChangeDisplayMode(next, false);
    // The other pairing puts the page before or after into the row; moving
    // one page on makes the key shift the spreads by one page each time.
    int now = model_->CurrentPage();
    if (!back && before >= now && (before > 1 || !book)) {
        model_->NextPage();
    } else if (back && before <= now) {
        model_->PreviousPage(false);
    }
}

FrameKeyCommand CanvasInput::Char(char32_t ch, KeyMods mods) {
    // Any character on a blanked slide only brings the slide back.
    if (InBlankScreen()) {
        window_.SetPresentation(PresentationState::On);
        window_.Repaint();
        return FrameKeyCommand::None;
    }
    // These commands are returned to the frame even when no model is set.
    switch (ch) {
        case '\t': return FrameKeyCommand::FocusNextPane;
        case 0x1b: return FrameKeyCommand::Escape;
        case 'q': return FrameKeyCommand::CloseTab;
        case 'r': return FrameKeyCommand::Reload;
        default: break;
    }
    if (!model_) {
        return FrameKeyCommand::None;
    }
    switch (ch) {
        case '\b':
            // Backspace steps back in history; Shift+Backspace steps forward.
            model_->MoveInHistory(mods.shift ? 1 : -1);
            break;
        case '\r':
        case '\n':
        case ' ':
            PageKey(!mods.shift);
            break;
        case '+':
        case '=':
        // These two characters zoom in as well, like '+' and '='.
        case U'\u00e0':
        case U'\u00e4':
            model_->SetZoom(model_->NextZoomStep(kZoomInTarget));
            window_.ZoomChanged();
            break;
        case '-':
            model_->SetZoom(model_->NextZoomStep(kKeyZoomOutTarget));
            window_.ZoomChanged();
            break;
        case '/':
            return FrameKeyCommand::Find;
        case '.':
        case 'w':
            if (window_.Presentation() != PresentationState::Off) {
                window_.SetPresentation(ch == '.' ? PresentationState::Black : PresentationState::White);
                window_.Repaint();
            }
            break;
        case 'b':
            ToggleBookPairing(mods.shift);
            break;
        case 'c': {
            // Indexed by the current mode's integer value; only values 1 to 6 switch, and any
            // other value keeps the mode.
            static const DisplayMode toggled[] = {
                DisplayMode::Automatic, DisplayMode::Continuous, DisplayMode::ContinuousFacing,
                DisplayMode::ContinuousBookView, DisplayMode::SinglePage, DisplayMode::Facing,
                DisplayMode::BookView};
            int m = (int)model_->CurrentDisplayMode();
            if (m >= 1 && m <= 6) {
                model_->ChangeDisplayMode(toggled[m], false);
            }
            break;
        }
        case 'g':
            return FrameKeyCommand::GoToPage;
        case 'i':
            return FrameKeyCommand::ShowPageInfo;
        case 'j':
            KeyDown(NavKey::Down, mods);
            break;
        case 'k':
            KeyDown(NavKey::Up, mods);
            break;
        case 'm':
            return FrameKeyCommand::ShowCursorPos;
        case 'n':
            model_->NextPage();
            break;
        case 'p':
            model_->PreviousPage(false);
            break;
        case 'z': {
            float zoom = model_->ZoomSetting();
            // Cycles fit-page, fit-width, fit-content; any other zoom goes to fit-page.
            float next = zoom == kZoomFitPage    ? kZoomFitWidth
                         : zoom == kZoomFitWidth ? kZoomFitContent
                                                 : kZoomFitPage;
            model_->SetZoom(next);
            window_.ZoomChanged();
            break;
        }
        default:
            break;
    }
    return FrameKeyCommand::None;
}
