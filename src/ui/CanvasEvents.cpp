// The canvas's mouse, wheel and key events, mapped onto CanvasInput, and
// what the interaction asks of the window: cursors, timers, tooltips,
// presentation screens, links. Also the painting that belongs to the
// interaction: the background gradient, the selection and the out-of-date
// cue.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include "app/Policy.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "display/CanvasPaint.h"
#include "display/CanvasTextSelection.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/ForwardSearch.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/Toolbar.h"
#include "ui/UiText.h"

namespace {

// While auto-scroll runs the interaction is ticked at this interval until AutoScrollTick returns
// false.
constexpr int kAutoScrollIntervalMs = 20;
// In presentation the cursor blanks this long after the last RestartCursorHideTimer call.
constexpr int kHideCursorAfterMs = 3000;

KeyMods ModsOf(Qt::KeyboardModifiers m) {
    // The keyboard's state counts too: Ctrl held over a wheel event that
    // does not carry it still zooms.
    Qt::KeyboardModifiers now = m | QGuiApplication::queryKeyboardModifiers();
    return KeyMods{(now & Qt::ControlModifier) != 0, (now & Qt::ShiftModifier) != 0,
                   (now & Qt::AltModifier) != 0};
}

// The cast truncates toward zero, so fractional positions from high-resolution devices drop to
// whole pixels (12.7 becomes 12, -0.5 becomes 0).
IPoint PointOf(const QPointF& p) {
    return IPoint{(int)p.x(), (int)p.y()};
}

QColor FromColorValue(uint32_t c, int alpha = 255) {
    // The value keeps red in its lowest byte, then green, then blue; 0x0000FF gives (255, 0, 0).
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, alpha);
}

// Keys not listed give nullopt and keyPressEvent goes on to TypedChar.
std::optional<NavKey> NavKeyOf(int key) {
    switch (key) {
        case Qt::Key_Up: return NavKey::Up;
        case Qt::Key_Down: return NavKey::Down;
        case Qt::Key_Left: return NavKey::Left;
        case Qt::Key_Right: return NavKey::Right;
        case Qt::Key_PageUp: return NavKey::PageUp;
        case Qt::Key_PageDown: return NavKey::PageDown;
        case Qt::Key_Home: return NavKey::Home;
        case Qt::Key_End: return NavKey::End;
        default: return std::nullopt;
    }
}

// The character a key press types, as the canvas's character keys see it;
// 0 for none.
char32_t TypedChar(const QKeyEvent* e, KeyMods mods) {
    // These keys are mapped before the modifier check, so Ctrl or Alt with Backspace, Enter,
    // Escape, Tab or Space still yields the character.
    switch (e->key()) {
        case Qt::Key_Backspace: return '\b';
        case Qt::Key_Return:
        case Qt::Key_Enter: return '\r';
        case Qt::Key_Escape: return 0x1b;
        case Qt::Key_Tab: return '\t';
        case Qt::Key_Space: return ' ';
        default: break;
    }
    if (mods.ctrl || mods.alt) {
        return 0;  // accelerators, not typed characters
    }
    // Only the first code point of the key's text counts; empty text or a control code below 0x20
    // gives 0.
    QList<uint> ucs4 = e->text().toUcs4();
    if (ucs4.isEmpty() || ucs4[0] < 0x20) {
        return 0;
    }
    return NormalizeTypedChar(ucs4[0], (int)e->nativeScanCode(), mods);
}

}  // namespace

void Canvas::InitInput() {
    // With tracking on, mouseMoveEvent reaches the interaction even when no button is held.
    setMouseTracking(true);
    autoScrollTimer_.setInterval(kAutoScrollIntervalMs);
    connect(&autoScrollTimer_, &QTimer::timeout, this, [this] {
        // The model is looked up again on every tick because the active document can change while
        // auto-scroll runs; the timer stops itself once the interaction reports nothing more to
        // scroll.
        ModelForInput();
        if (!input_.AutoScrollTick()) {
            autoScrollTimer_.stop();
        }
    });
    cursorHideTimer_.setSingleShot(true);
    connect(&cursorHideTimer_, &QTimer::timeout, this, [this] {
        // A timeout outside presentation (presentation 0) leaves the cursor alone.
        if (frame_->presentation) {
            setCursor(Qt::BlankCursor);
        }
    });
}

FixedPageModel* Canvas::ModelForInput() {
    // Called at the start of every event handler so the interaction works on the current model and
    // on the system's current drag distance and wheel lines; 4 pixels is used when no style hints
    // exist.
    FixedPageModel* model = frame_->ctrl ? frame_->ctrl->AsFixedPage() : nullptr;
    input_.SetModel(model);
    QStyleHints* hints = QGuiApplication::styleHints();
    int drag = hints ? hints->startDragDistance() : 4;
    input_.SetDragThreshold(drag, drag);
    input_.SetWheelScrollLines(QApplication::wheelScrollLines());
    return model;
}

// ---- CanvasWindow ----

void Canvas::SetCursor(CanvasCursor cursor) {
    switch (cursor) {
        case CanvasCursor::Arrow: setCursor(Qt::ArrowCursor); break;
        case CanvasCursor::DragHand: setCursor(Qt::ClosedHandCursor); break;
        case CanvasCursor::MoveAll: setCursor(Qt::SizeAllCursor); break;
        case CanvasCursor::IBeam: setCursor(Qt::IBeamCursor); break;
        case CanvasCursor::Cross: setCursor(Qt::CrossCursor); break;
        case CanvasCursor::Hand: setCursor(Qt::PointingHandCursor); break;
        case CanvasCursor::Hidden: setCursor(Qt::BlankCursor); break;
    }
}

void Canvas::FocusFrame() {
    setFocus(Qt::MouseFocusReason);
}

void Canvas::StartAutoScrollTimer() {
    // start() on a running QTimer restarts its interval, so an active timer is left alone to keep
    // its ticks on schedule.
    if (!autoScrollTimer_.isActive()) {
        autoScrollTimer_.start();
    }
}

void Canvas::RestartCursorHideTimer() {
    // Every call restarts the count, so the cursor hides kHideCursorAfterMs after the last call.
    cursorHideTimer_.start(kHideCursorAfterMs);
}

void Canvas::ShowContextMenu(IPoint pt) {
    if (onContextMenu) {
        onContextMenu(QPoint(pt.x, pt.y));
    }
}

void Canvas::FollowLink(PageDestination* dest) {
    frame_->FollowLink(dest);
}

PresentationState Canvas::Presentation() const {
    int p = frame_->presentation;
    // Values 0 to 3 are cast to the enum as they are; any other value is reported as On.
    return p >= 0 && p <= 3 ? (PresentationState)p : PresentationState::On;
}

void Canvas::SetPresentation(PresentationState state) {
    // Only a frame already presenting (non-zero) takes the new state; a frame not presenting stays
    // so.
    if (frame_->presentation != 0) {
        frame_->presentation = (int)state;
    }
}

bool Canvas::CanSelect() const {
    return policy::HasPermission(policy::kCopySelection);
}

void Canvas::ShowTooltip(const std::string& text, IRect where) {
    // Empty text hides any tooltip; otherwise it shows at the area's lower-left corner, and
    // passing the area makes Qt hide it once the pointer leaves that rectangle.
    if (text.empty()) {
        QToolTip::hideText();
        return;
    }
    QRect area(where.x, where.y, where.dx, where.dy);
    QToolTip::showText(mapToGlobal(area.bottomLeft()), QString::fromStdString(text), this, area);
}

bool Canvas::IsCursorPositionShown() const {
    // True while the frame holds a notification of the cursor-position group.
    return frame_->notifications && frame_->notifications->GetForGroup(NotificationGroup::GroupCursorPosition);
}

void Canvas::UpdateCursorPosition(IPoint pt, DSize selSize) {
    FixedPageModel* model = frame_->ctrl ? frame_->ctrl->AsFixedPage() : nullptr;
    NotificationWnd* box =
        frame_->notifications ? frame_->notifications->GetForGroup(NotificationGroup::GroupCursorPosition) : nullptr;
    if (!model || !box) {
        return;
    }
    // The point is converted into page units of the page nearest it. Example text: "Cursor
    // position: 12.5, 300.0 - Selection: 40.0 x 12.3", the second part only when the selection has
    // a size.
    DPoint at = model->ScreenToPage(pt, model->NearestPage(pt));
    QString text = QString("%1 %2, %3").arg(Tr("Cursor position:")).arg(at.x, 0, 'f', 1).arg(at.y, 0, 'f', 1);
    if (selSize.dx != 0 || selSize.dy != 0) {
        text += QString(" - %1 %2 x %3").arg(Tr("Selection:")).arg(selSize.dx, 0, 'f', 1).arg(selSize.dy, 0, 'f', 1);
    }
    box->UpdateMessage(text, 0, false);
}

// ---- events ----

void Canvas::mousePressEvent(QMouseEvent* e) {
    // Buttons other than left, right and middle go to QWidget's handler without being accepted.
    ModelForInput();
    IPoint pt = PointOf(e->position());
    KeyMods mods = ModsOf(e->modifiers());
    switch (e->button()) {
        case Qt::LeftButton: input_.LeftDown(pt, mods); break;
        case Qt::RightButton: input_.RightDown(pt, mods); break;
        case Qt::MiddleButton: input_.MiddleDown(pt); break;
        default: QWidget::mousePressEvent(e); return;
    }
    e->accept();
}

void Canvas::mouseReleaseEvent(QMouseEvent* e) {
    ModelForInput();
    IPoint pt = PointOf(e->position());
    KeyMods mods = ModsOf(e->modifiers());
    switch (e->button()) {
        case Qt::LeftButton: input_.LeftUp(pt, mods); break;
        case Qt::RightButton: input_.RightUp(pt, mods); break;
        default: QWidget::mouseReleaseEvent(e); return;
    }
    e->accept();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* e) {
    ModelForInput();
    IPoint pt = PointOf(e->position());
    KeyMods mods = ModsOf(e->modifiers());
    switch (e->button()) {
        case Qt::LeftButton: input_.LeftDoubleClick(pt, mods); break;
        case Qt::RightButton: input_.RightDoubleClick(pt, mods); break;
        // A quick second press of the middle button still toggles auto-scroll.
        case Qt::MiddleButton: input_.MiddleDown(pt); break;
        default: QWidget::mouseDoubleClickEvent(e); return;
    }
    e->accept();
}

void Canvas::mouseMoveEvent(QMouseEvent* e) {
    ModelForInput();
    input_.MouseMove(PointOf(e->position()), ModsOf(e->modifiers()));
    e->accept();
}

void Canvas::leaveEvent(QEvent* e) {
    // Tooltips belong to areas of the canvas, so one still showing is hidden once the pointer
    // leaves.
    QToolTip::hideText();
    QWidget::leaveEvent(e);
}

void Canvas::wheelEvent(QWheelEvent* e) {
    ModelForInput();
    QPoint delta = e->angleDelta();
    // Only a purely sideways delta counts as horizontal; a diagonal one such as (120, 30) is taken
    // as vertical with 30. Held right and first extra buttons are passed along for the
    // interaction.
    bool horizontal = delta.x() != 0 && delta.y() == 0;
    input_.Wheel(horizontal ? delta.x() : delta.y(), horizontal, PointOf(e->position()), ModsOf(e->modifiers()),
                 (e->buttons() & Qt::RightButton) != 0, (e->buttons() & Qt::XButton1) != 0);
    e->accept();
}

void Canvas::keyPressEvent(QKeyEvent* e) {
    ModelForInput();
    KeyMods mods = ModsOf(e->modifiers());
    // With Alt held, or when the interaction doesn't use the key, a navigation key falls through
    // to TypedChar and, when that finds no character, to QWidget's handler.
    if (std::optional<NavKey> nav = NavKeyOf(e->key()); nav && !mods.alt) {
        if (input_.KeyDown(*nav, mods)) {
            e->accept();
            return;
        }
    }
    if (char32_t ch = TypedChar(e, mods)) {
        HandleFrameKey(input_.Char(ch, mods));
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Canvas::HandleFrameKey(FrameKeyCommand cmd) {
    // Escape stops at the first step that handles it: a running find, then a notification, then
    // the selection, and only then closing or leaving full screen.
    FrameWindow* frame = frame_;
    switch (cmd) {
        case FrameKeyCommand::None:
            break;
        case FrameKeyCommand::GoToPage:
            DispatchCommand(frame, CmdGoToPage);
            break;
        case FrameKeyCommand::Find:
            DispatchCommand(frame, CmdFindFirst);
            break;
        case FrameKeyCommand::Escape:
            if (AbortFind(frame)) {
                break;
            }
            if (frame->notifications && frame->notifications->HandleEscape(false)) {
                break;
            }
            if (input_.ClearSelection()) {
                break;
            }
            // EscToExit closes the frame even when it is full screen or presenting.
            if (CurrentSettings().EscToExit) {
                frame->close();
            } else if (frame->fullScreen || frame->presentation) {
                ExitFullScreen(frame);
            }
            break;
        case FrameKeyCommand::FocusNextPane:
            focusNextChild();
            break;
        case FrameKeyCommand::CloseTab:
            // With one tab, or no current tab, the whole frame closes rather than being left
            // empty.
            if (frame->tabs.size() > 1 && frame->currentTab) {
                CloseTab(frame, frame->currentTab);
            } else {
                frame->close();
            }
            break;
        case FrameKeyCommand::Reload:
            ReloadDocument(frame, false);
            break;
        case FrameKeyCommand::ShowPageInfo:
            // The toolbar's page box says it already.
            if (IsToolbarShown(frame) && !frame->fullScreen && !frame->presentation) {
                break;
            }
            if (frame->ctrl && frame->notifications) {
                int page = frame->ctrl->CurrentPage();
                QString text = TrFormat("Page %s", {frame->ctrl->LabelForPage(page)}) + " " +
                               TrFormat("(of %d)", {std::to_string(frame->ctrl->PageCount())});
                ShowNotification(*frame->notifications, text, 0, NotificationGroup::GroupPageInfo);
            }
            break;
        case FrameKeyCommand::ShowCursorPos: {
            QPoint pos = mapFromGlobal(QCursor::pos());
            // Shown only when the pointer is over the canvas; the global cursor position is mapped
            // to canvas coordinates first.
            if (frame->ctrl && frame->notifications && rect().contains(pos)) {
                ShowNotification(*frame->notifications, Tr("Cursor position:"), kNotifPersistent,
                                 NotificationGroup::GroupCursorPosition);
                UpdateCursorPosition(IPoint{pos.x(), pos.y()}, input_.SelectionInPageUnits());
            }
            break;
        }
    }
}

// ---- painting ----

void Canvas::PaintBackground(QPainter& p, FixedPageModel* model, const QColor& plain) {
    // Presentation and image collections get black everywhere instead of the gradient or plain
    // colour.
    if (model->presentation() || model->engine()->IsImageCollection()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    GradientStops stops;
    // If the gradient setting yields no stops the plain colour fills the canvas.
    if (!GradientFromColors(CurrentSettings().FixedPageUI.GradientColors, &stops)) {
        p.fillRect(rect(), plain);
        return;
    }
    int w = width();
    for (const GradientBand& band : BackgroundGradient(stops, *model)) {
        // Each band is a vertical linear gradient across the whole width, from band.y0 to band.y1.
        QLinearGradient g(0, band.y0, 0, band.y1);
        g.setColorAt(0, FromColorValue(band.from));
        g.setColorAt(1, FromColorValue(band.to));
        p.fillRect(QRect(0, band.y0, w, band.y1 - band.y0), g);
    }
    // Below the viewport (behind a horizontal scroll bar) the last colour.
    int vpDy = model->viewport().dy;
    if (vpDy < height()) {
        p.fillRect(QRect(0, vpDy, w, height() - vpDy), FromColorValue(GradientColorAt(stops, 1.0)));
    }
}

void Canvas::PaintOutOfDateCue(QPainter& p, const IRect& pageRect) {
    // A small orange disc with a white bar: "this page is being refreshed".
    int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    IRect c = OutOfDateCueRect(pageRect, dpi);
    QRectF r(c.x, c.y, c.dx, c.dy);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0x8C, 0x00));
    // Insetting by half a pixel keeps the anti-aliased edge inside the cue. The bar is half the
    // width, centred, and 18% of the height, so a 20-pixel cue gets a 10 x 3.6 bar starting 5
    // pixels in.
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.x() + r.width() * 0.25, r.center().y() - r.height() * 0.09, r.width() * 0.5,
                      r.height() * 0.18));
    p.restore();
}

void Canvas::PaintOverlays(QPainter& p, FixedPageModel* model) {
    // The selection colour is drawn with partial alpha so the page text shows through it.
    QColor color = FromColorValue(CurrentSettings().FixedPageUI.SelectionColor, 0x5F);
    for (const IRect& s : TextSelectionOnScreen(*model)) {
        p.fillRect(QRect(s.x, s.y, s.dx, s.dy), color);
    }
    PaintForwardSearchMark(p, frame_, model);
    // The rectangle selection made by dragging is drawn only while the interaction asks for it,
    // after the text selection and search mark.
    if (!input_.showSelection()) {
        return;
    }
    IRect s = input_.SelectionOnScreen();
    QRect r(s.x, s.y, s.dx, s.dy);
    p.fillRect(r, color);
    // darker(150) gives an outline at two thirds of the fill's brightness; the -1 adjustment keeps
    // the outline inside the filled rectangle.
    p.setPen(color.darker(150));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// ---- text selection ----

namespace {

FixedPageModel* ShownModel(FrameWindow* frame) {
    return frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

}  // namespace

void Canvas::StartTextSelection(IPoint pt) {
    if (FixedPageModel* model = ShownModel(frame_)) {
        StartTextSelectionAt(*model, pt);
    }
}

void Canvas::ExtendTextSelection(IPoint pt) {
    if (FixedPageModel* model = ShownModel(frame_)) {
        ExtendTextSelectionTo(*model, pt);
        RepaintCanvas(0);
    }
}

void Canvas::FinishTextSelection(bool aborted) {
    // An aborted selection is dropped from the model, a finished one kept; both repaint so the
    // change shows.
    FixedPageModel* model = ShownModel(frame_);
    if (model && aborted) {
        model->textSelection().Reset();
    }
    RepaintCanvas(0);
}

bool Canvas::SelectWordAt(IPoint pt) {
    FixedPageModel* model = ShownModel(frame_);
    // Without a model nothing is selected and the result is false.
    return model && SelectWordAtPoint(*model, pt);
}

void Canvas::SelectLinkText(const PageElement& link) {
    if (FixedPageModel* model = ShownModel(frame_)) {
        SelectTextInPageRect(*model, link.GetPageNo(), link.GetRect());
        RepaintCanvas(0);
    }
}

bool Canvas::HasTextSelection() const {
    FixedPageModel* model = ShownModel(frame_);
    return model && model->textSelection().HasResult();
}

void Canvas::ClearTextSelection() {
    if (FixedPageModel* model = ShownModel(frame_)) {
        model->textSelection().Reset();
    }
}

// ---- forward and inverse search ----

bool Canvas::RemovePermanentForwardSearchMark() {
    // The leading :: calls the free function of the same name rather than this member.
    return ::RemovePermanentForwardSearchMark(frame_);
}

bool Canvas::InverseSearchAt(IPoint pt) {
    // With TeX enhancements off this returns false without searching.
    return CurrentSettings().EnableTeXEnhancements && ::InverseSearchAt(frame_, pt);
}
