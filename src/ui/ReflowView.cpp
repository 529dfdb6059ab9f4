/*
 * Shows reflowed book pages from a ReflowController in a widget laid over the frame's canvas.
 * SetController attaches a controller and installs its onChanged callback, which re-runs Arrange
 * and repaints. Arrange splits the widget into arrows, one or two page slots, a progress bar and a
 * status line. When the page size changes, it hands the new size to the controller and asks the
 * frame for a relayout. paintEvent renders each visible page through a per-slot cache keyed on
 * page, size and colours. Mouse and key handlers turn pages, seek through the progress bar or
 * follow links found by LinkAt. SyncReflowView keeps the view matched to the frame's current
 * controller.
 */
#include "ui/ReflowView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QToolTip>

#include "app/DocumentColors.h"
#include "app/SettingsStore.h"
#include "ebook/EbookUtil.h"
#include "ebook/ReflowController.h"
#include "ui/AfterFirstPaint.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/UiText.h"
#include "utils/Timeline.h"

namespace {

constexpr int kButtonDx = 26;     // a 10-pixel arrow with 8 pixels on each side
constexpr int kSpaceDx = 12;      // between two pages
// The progress area keeps this full height even while the bar is drawn thin.
constexpr int kProgressDy = 12;
constexpr int kProgressThin = 5;  // the bar's height while the mouse is elsewhere
constexpr QRgb kProgressBack = 0xFFF0F0F0;
constexpr QRgb kProgressFill = 0xFF64C7EF;

struct BookColors {
    uint32_t text, background;
};

// The system palette colours or the ebook settings are masked to 0xRRGGBB. They serve both for
// painting and as part of each slot's cache key.
BookColors ColorsFromSettings() {
    const AppSettings& s = CurrentSettings();
    if (s.UseSysColors) {
        QPalette pal = QApplication::palette();
        return {pal.color(QPalette::WindowText).rgb() & 0xFFFFFF, pal.color(QPalette::Window).rgb() & 0xFFFFFF};
    }
    return {RgbFromColorValue(s.EbookUI.TextColor), RgbFromColorValue(s.EbookUI.BackgroundColor)};
}

}  // namespace

// The view stays hidden until a controller is set. The event filter on the canvas keeps it the
// canvas's size, and it is marked opaque because paintEvent fills its whole rectangle first. Mouse
// tracking lets hover states change without a pressed button.
ReflowView::ReflowView(FrameWindow* frame) : QWidget(frame->canvas), frame_(frame) {
    setObjectName("ReflowView");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
    frame->canvas->installEventFilter(this);
    relayoutTimer_.setSingleShot(true);
    // Formatting restarts for every tab holding a reflow controller, not only the current one.
    connect(&relayoutTimer_, &QTimer::timeout, this, [this] {
        for (auto& tab : frame_->tabs) {
            if (ReflowController* rc = tab->ctrl ? tab->ctrl->AsReflow() : nullptr) rc->StartFormatting();
        }
    });
}

void ReflowView::SetController(ReflowController* ctrl) {
    // The old controller's callback is cleared so it no longer reaches this view.
    if (ctrl_ && ctrl_ != ctrl) ctrl_->onChanged = nullptr;
    ctrl_ = ctrl;
    // Cached page images belong to the previous controller. Clearing laidOutSize_ makes Arrange
    // push the page size to the new controller.
    for (Shown& s : shown_) s = Shown();
    laidOutSize_ = QSize();
    if (!ctrl) {
        hide();
        return;
    }
    ctrl->onChanged = [this] {
        Arrange();
        update();
    };
    setGeometry(frame_->canvas->rect());
    show();
    raise();
    Arrange();
    update();
}

void ReflowView::ScheduleRelayout(int delayMs) {
    // Restarting the single-shot timer postpones it, so a burst of calls ends in one formatting
    // pass `delayMs` after the last.
    relayoutTimer_.start(delayMs);
}

bool ReflowView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == frame_->canvas && e->type() == QEvent::Resize) setGeometry(frame_->canvas->rect());
    // The base result is returned, so the canvas still receives its own resize.
    return QWidget::eventFilter(watched, e);
}

void ReflowView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Arrange();
}

// Column: pages row, progress bar, status line. Row: arrow, pages, arrow.
void ReflowView::Arrange() {
    QFont f = font();
    f.setPointSize(8);
    // The status line is an 8-point line plus 6 pixels. Example: 800x600 with a 13-pixel font
    // gives status at y 581, progress at 569 and pages 569 high. Prev is x 0–26 and next is
    // 774–800, leaving the pages x 26 and 748 wide.
    int statusDy = QFontMetrics(f).height() + 6;
    int w = width(), h = height();
    status_ = QRect(0, h - statusDy, w, statusDy);
    progress_ = QRect(0, status_.top() - kProgressDy, w, kProgressDy);
    // This clamps at zero when the widget is shorter than the status line and progress bar
    // together.
    int topDy = std::max(0, progress_.top());
    prev_ = QRect(0, 0, kButtonDx, topDy);
    next_ = QRect(w - kButtonDx, 0, kButtonDx, topDy);
    QRect pages(kButtonDx, 0, std::max(0, w - 2 * kButtonDx), topDy);
    if (!ctrl_ || !ctrl_->TwoPages()) {
        page1_ = pages;
        page2_ = QRect();
    } else {
        int space = kSpaceDx;
        // With the 748-pixel example, pw = 374 - 12 = 362. Page one starts at 26, page two at 400,
        // and it ends at 762, 12 pixels before the next arrow.
        int pw = pages.width() / 2 - space;
        // Example: pages 220 wide give pw 98, so space becomes 0 and pw becomes 110.
        if (pw <= 100) {
            // Too narrow for a gap: the two pages touch.
            space = 0;
            pw = pages.width() / 2;
        }
        page1_ = QRect(pages.x(), 0, pw, topDy);
        page2_ = QRect(pages.x() + pw + space, 0, pw, topDy);
        // Right-to-left books read their spread from the right page.
        if (ctrl_->RightToLeft()) std::swap(page1_, page2_);
    }
    // Both slots share one size, so page one alone decides whether the controller needs the new
    // size.
    if (ctrl_ && page1_.size() != laidOutSize_) {
        laidOutSize_ = page1_.size();
        ctrl_->SetPageWidgetSize(page1_.width(), page1_.height());
        // A size change lays the book out again once the resizing pauses.
        frame_->ScheduleRelayout(200);
    }
}

QString ReflowView::StatusText() const {
    if (!ctrl_) return {};
    int n = ctrl_->PageCount();
    // While formatting, the count shown is the number of pages laid out so far.
    if (ctrl_->IsFormatting()) return TrFormat("Formatting the book... %d pages", {std::to_string(n)});
    return QString("%1 %2 / %3").arg(Tr("Page:")).arg(ctrl_->CurrentPage()).arg(n);
}

void ReflowView::PaintPage(QPainter& p, int slot, uint32_t text, uint32_t background) {
    QRect r = slot == 0 ? page1_ : page2_;
    const TypesetPage* page = ctrl_ ? ctrl_->VisiblePage(slot) : nullptr;
    Shown& s = shown_[slot];
    if (!page || r.isEmpty()) {
        s = Shown();
        return;
    }
    // A slot re-renders only when its page, size or colours differ from the cached ones.
    if (s.page != page || s.size != r.size() || s.text != text || s.background != background) {
        s.page = page;
        s.size = r.size();
        s.text = text;
        s.background = background;
        s.image = QImage();
        // The bitmap is rendered for the device pixel ratio, and the image is tagged with the same
        // ratio so QPainter places it in logical coordinates.
        float dpr = (float)devicePixelRatioF();
        std::unique_ptr<RenderedBitmap> bmp = RenderReflowPage(*page, r.width(), r.height(), text, background, dpr);
        if (bmp) {
            QImage img((const uchar*)bmp->Data(), bmp->Width(), bmp->Height(), (qsizetype)bmp->Stride(),
                       QImage::Format_RGB32);
            // `img` only views `bmp`'s memory, which is freed when `bmp` leaves this block, hence
            // the copy.
            s.image = img.copy();
            s.image.setDevicePixelRatio(dpr);
        }
    }
    // The text area, widened by a pixel on each side, is all a page draws.
    p.save();
    p.setClipRect(QRect(r.x() + ReflowController::kPadX - 1, r.y() + ReflowController::kPadY,
                        r.width() - 2 * ReflowController::kPadX + 2, r.height() - 2 * ReflowController::kPadY));
    if (!s.image.isNull()) p.drawImage(r.topLeft(), s.image);
    p.restore();
}

void ReflowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BookColors colors = ColorsFromSettings();
    QColor background = QColor::fromRgb(colors.background);
    p.fillRect(rect(), background);
    PaintPage(p, 0, colors.text, colors.background);
    if (ctrl_ && ctrl_->TwoPages()) PaintPage(p, 1, colors.text, colors.background);
    // The first paint is noted only once page one actually has an image.
    if (!shown_[0].image.isNull()) {
        NoteFirstPaint();
        if (TimelineFirst("book page painted")) TimelineMark("book page painted");
    }

    // The arrows: triangles 10 x 26, grey, black under the mouse.
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 2; i++) {
        QRect b = i == 0 ? prev_ : next_;
        // A button area shorter than the 26-pixel triangle shows no arrow.
        if (b.height() < 26) continue;
        int x = b.x() + 8, y = b.center().y() - 13;
        QPainterPath path;
        if (i == 0) {
            path.moveTo(x + 10, y);
            path.lineTo(x, y + 13);
            path.lineTo(x + 10, y + 26);
        } else {
            path.moveTo(x, y);
            path.lineTo(x + 10, y + 13);
            path.lineTo(x, y + 26);
        }
        path.closeSubpath();
        bool over = i == 0 ? overPrev_ : overNext_;
        p.fillPath(path, over ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    }
    p.setRenderHint(QPainter::Antialiasing, false);

    // The progress bar: thin until the mouse comes over it.
    int barDy = overProgress_ ? kProgressDy : kProgressThin;
    // The bar sits on the bottom of the progress area. Example: an area at y 569, 12 high, puts
    // the thin bar at y 576, 5 high.
    QRect bar(progress_.x(), progress_.bottom() - barDy + 1, progress_.width(), barDy);
    p.fillRect(bar, QColor::fromRgba(kProgressBack));
    float fraction = ctrl_ ? ctrl_->Progress() : 0;
    // Example: progress 0.25 on an 800-pixel bar fills 200 pixels; a zero fill draws nothing.
    int filled = (int)(fraction * (float)bar.width());
    if (filled > 0) p.fillRect(QRect(bar.x(), bar.y(), filled, bar.height()), QColor::fromRgba(kProgressFill));

    QFont f = font();
    f.setPointSize(8);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(status_, Qt::AlignCenter, StatusText());
}

// The point is moved into the slot's text coordinates by subtracting the page origin and padding.
// The first LinkStart op whose half-open box holds it wins. `pageNo` is the current page plus the
// slot index.
bool ReflowView::LinkAt(QPoint pt, std::string* target, int* pageNo) const {
    if (!ctrl_) return false;
    for (int slot = 0; slot < 2; slot++) {
        QRect r = slot == 0 ? page1_ : page2_;
        const TypesetPage* page = ctrl_->VisiblePage(slot);
        if (!page || !r.contains(pt)) continue;
        float x = (float)(pt.x() - r.x() - ReflowController::kPadX);
        float y = (float)(pt.y() - r.y() - ReflowController::kPadY);
        // 2^-23, so boxes with zero or near-zero width or height never match.
        constexpr float kTiny = 1.0f / (1 << 23);
        for (const DrawOp& op : page->ops) {
            if (op.kind != DrawOpKind::LinkStart || !(op.box.dx > kTiny && op.box.dy > kTiny)) continue;
            if (op.box.x <= x && x < op.box.x + op.box.dx && op.box.y <= y && y < op.box.y + op.box.dy) {
                *target = std::string(op.Text());
                *pageNo = ctrl_->CurrentPage() + slot;
                return true;
            }
        }
    }
    return false;
}

// Left clicks only; other buttons and clicks without a controller are ignored.
void ReflowView::mousePressEvent(QMouseEvent* e) {
    if (!ctrl_ || e->button() != Qt::LeftButton) return;
    QPoint pt = e->position().toPoint();
    // The arrow on the side the book reads towards turns forward.
    bool rtl = ctrl_->RightToLeft();
    // In a right-to-left book the left arrow turns forward.
    if (prev_.contains(pt)) {
        rtl ? ctrl_->NextPage() : ctrl_->PreviousPage();
    } else if (next_.contains(pt)) {
        rtl ? ctrl_->PreviousPage() : ctrl_->NextPage();
    } else if (progress_.contains(pt)) {
        // The controller gets the click offset within the bar and the bar's width. For example, x
        // 200 on an 800-wide bar passes 200 and 800.
        ctrl_->ProgressClicked(pt.x() - progress_.x(), progress_.width());
    } else if (page1_.contains(pt) || page2_.contains(pt)) {
        frame_->FocusFrame(true);
        std::string target;
        int pageNo = 0;
        if (LinkAt(pt, &target, &pageNo)) ctrl_->OnLinkClicked(pageNo, target);
    }
    // Any handled left click takes keyboard focus so page keys work next.
    setFocus();
}

void ReflowView::mouseMoveEvent(QMouseEvent* e) {
    QPoint pt = e->position().toPoint();
    bool overProgress = progress_.contains(pt), overPrev = prev_.contains(pt), overNext = next_.contains(pt);
    // Repaint only when a hover state flips, not on every move.
    if (overProgress != overProgress_ || overPrev != overPrev_ || overNext != overNext_) {
        overProgress_ = overProgress;
        overPrev_ = overPrev;
        overNext_ = overNext;
        update();
    }
    std::string target;
    int pageNo = 0;
    if (LinkAt(pt, &target, &pageNo)) {
        setCursor(Qt::PointingHandCursor);
        // The tooltip appears only for external links; internal links just change the cursor.
        if (ebook::IsExternalLink(target)) QToolTip::showText(e->globalPosition().toPoint(), QString::fromStdString(target), this);
    } else {
        setCursor(overProgress ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QToolTip::hideText();
    }
}

void ReflowView::leaveEvent(QEvent*) {
    // Leaving the widget clears all hover states, so the bar goes thin and the arrows go grey.
    overProgress_ = overPrev_ = overNext_ = false;
    update();
}

void ReflowView::keyPressEvent(QKeyEvent* e) {
    if (!ctrl_) return QWidget::keyPressEvent(e);
    int key = e->key();
    // Left and right follow the pages: in a right-to-left book the next
    // page lies to the left.
    if (ctrl_->RightToLeft() && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        key = key == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
    }
    switch (key) {
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
        case Qt::Key_N:
            // This tests the unswapped key: Space is never swapped, and Shift+Space turns back.
            if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::ShiftModifier)) ctrl_->PreviousPage();
            else ctrl_->NextPage();
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_PageUp:
        case Qt::Key_Backspace:
        case Qt::Key_P: ctrl_->PreviousPage(); break;
        case Qt::Key_Home: ctrl_->FirstPage(); break;
        case Qt::Key_End: ctrl_->LastPage(); break;
        // Unhandled keys, and all keys without a controller, go to the base class.
        default: return QWidget::keyPressEvent(e);
    }
    e->accept();
}

ReflowView* ReflowViewOf(FrameWindow* frame) {
    // The view is found by object name among the canvas's direct children and created on first
    // use.
    ReflowView* view = frame->canvas->findChild<ReflowView*>("ReflowView", Qt::FindDirectChildrenOnly);
    return view ? view : new ReflowView(frame);
}

void SyncReflowView(FrameWindow* frame) {
    // With no reflow controller on the frame, an existing view is detached and hidden, and none is
    // created.
    ReflowController* rc = frame->ctrl ? frame->ctrl->AsReflow() : nullptr;
    ReflowView* view = frame->canvas->findChild<ReflowView*>("ReflowView", Qt::FindDirectChildrenOnly);
    if (!rc) {
        if (view) view->SetController(nullptr);
        return;
    }
    view = ReflowViewOf(frame);
    view->SetController(rc);
    // A tab switched to after the window changed size lays out again.
    rc->StartFormatting();
    view->setFocus();
}
