/*
 * Draws a frame's active document into the canvas widget and keeps its two scroll bars in step
 * with the model. paintEvent has three outcomes. A black or white presentation state paints a
 * plain screen. With no fixed-page model it paints the canvas colour plus any load error.
 * Otherwise PaintDocument asks the shared RenderCache to paint each visible page and writes a wait
 * or failure text over pages that aren't ready. Pages still rendering set off one delayed repaint
 * through repaintTimer_, so painting polls until their tiles arrive. UpdateScrollbars writes
 * ranges while updatingBars_ is set, so the bars' own valueChanged handlers ignore those values;
 * scrolling by the user reaches the model as a delta from the viewport origin.
 */
#include "ui/Canvas.h"

#include "display/CanvasPaint.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QKeyEvent>
#include <QWheelEvent>

#include "app/DocumentColors.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "display/RenderCache.h"
#include "ui/AfterFirstPaint.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/QtDrawTarget.h"
#include "ui/UiText.h"
#include "utils/Timeline.h"

namespace {

// The built-in grey around pages, for the default MainWindowBackground.
constexpr uint32_t kBuiltInCanvasColor = 0x999999;

// Read from the current settings on every call, so a changed background shows on the next paint
// without any extra notification.
QColor CanvasColor() {
    return QColor::fromRgb(CanvasBackgroundColor(CurrentSettings(), kBuiltInCanvasColor));
}

// Texts on pages use the document colours, so they stay readable inverted.
QColor PageTextColor() {
    // Taken from the global render cache on each call, so it follows the same colours the page
    // tiles are drawn with.
    return QColor::fromRgb(RenderCache::Global().DocumentTextColor());
}

// Waits up to this long show stale tiles only; longer ones say so.
constexpr uint32_t kShowWaitTextAfterMs = 999;
// Each paint that still has a short wait (delay 1 to kShowWaitTextAfterMs) schedules one more
// repaint after this interval, so the canvas polls at this rate until the tiles are ready.
constexpr int kRepaintWhileWaitingMs = 250;

// IRect carries origin plus width and height (dx, dy), which map one to one onto QRect's (x, y, w,
// h) constructor.
QRect ToQRect(const IRect& r) {
    return QRect(r.x, r.y, r.dx, r.dy);
}

// The application's default font enlarged to 14 points, shared by the wait and error texts.
QFont MessageFont() {
    QFont font;
    font.setPointSize(14);
    return font;
}

// save/restore keep the font and pen from leaking into the page painting that follows; the layout
// direction follows the application so right-to-left languages align and wrap correctly.
void DrawCenteredText(QPainter& p, const QRect& r, const QString& text) {
    p.save();
    p.setFont(MessageFont());
    p.setPen(PageTextColor());
    Qt::LayoutDirection dir = QGuiApplication::layoutDirection();
    p.setLayoutDirection(dir);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
    p.restore();
}

}  // namespace

// The scroll bars start hidden and only appear through UpdateScrollbars; WA_OpaquePaintEvent makes
// Qt skip erasing the widget before paintEvent, and StrongFocus lets both clicks and Tab give the
// canvas keyboard focus.
Canvas::Canvas(FrameWindow* frame) : QWidget(frame), frame_(frame) {
    setObjectName("FOLVANE_PDF_CANVAS");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_->hide();
    hbar_->hide();
    connect(vbar_, &QScrollBar::valueChanged, this, &Canvas::OnVScroll);
    connect(hbar_, &QScrollBar::valueChanged, this, &Canvas::OnHScroll);
    repaintTimer_.setSingleShot(true);
    // The single-shot timer just calls update(), which Qt merges with any other pending update of
    // the widget.
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { update(); });
    InitInput();
}

// input_ was built with a reference to this canvas, so its state is dropped here while the canvas
// is still whole.
Canvas::~Canvas() {
    input_.Reset();
}

// Example: RepaintCanvas(250) with the timer idle starts it; another call 100 ms later finds it
// active and does nothing, so the repaint still happens at 250 ms.
void Canvas::RepaintCanvas(int delayMs) {
    if (delayMs <= 0) {
        update();
        return;
    }
    if (!repaintTimer_.isActive()) {
        repaintTimer_.start(delayMs);
    }
}

void Canvas::SetLoadError(const QString& text) {
    loadError_ = text;
    update();
}

void Canvas::paintEvent(QPaintEvent*) {
    // QWidget paints into a back buffer, so partly rendered pages do not flicker.
    QPainter p(this);
    // A blacked-out or whited-out presentation screen shows no page at all.
    PresentationState pres = Presentation();
    if (pres == PresentationState::Black || pres == PresentationState::White) {
        p.fillRect(rect(), pres == PresentationState::Black ? Qt::black : Qt::white);
        return;
    }
    // Both a missing controller and one that isn't a fixed-page model (AsFixedPage gives null)
    // land in the plain-colour branch.
    FixedPageModel* model = frame_->ctrl ? frame_->ctrl->AsFixedPage() : nullptr;
    if (!model) {
        p.fillRect(rect(), CanvasColor());
        if (!loadError_.isEmpty()) {
            DrawCenteredText(p, rect(), loadError_);
        }
        // A window without a document, or the reason a file did not open,
        // is all there is to show.
        if (!frame_->currentTab || !loadError_.isEmpty()) NoteFirstPaint();
        return;
    }
    PaintDocument(p, model);
}

// Walks pages 1..PageCount and skips any that are hidden, have no visible part, or clip to nothing
// against the viewport-sized area, which starts at the canvas origin.
void Canvas::PaintDocument(QPainter& p, FixedPageModel* model) {
    PaintBackground(p, model, CanvasColor());
    const IRect& vp = model->viewport();
    IRect area(0, 0, vp.dx, vp.dy);
    QtDrawTarget target(p);
    RenderCache& cache = RenderCache::Global();
    bool waiting = false;
    bool complete = true;
    for (int pageNo = 1; pageNo <= model->PageCount(); pageNo++) {
        const PageLayoutInfo* info = model->PageInfo(pageNo);
        if (!info || !info->shown || info->visibleRatio == 0) {
            continue;
        }
        IRect r = info->pageOnScreen.Intersect(area);
        if (r.dx <= 0 || r.dy <= 0) {
            continue;
        }
        // Image collections keep the black background PaintBackground gave them instead of a page
        // colour.
        if (!model->engine()->IsImageCollection()) {
            target.FillRect(r, cache.DocumentBackgroundColor());
        }
        bool outOfDate = false;
        // The returned delay picks the branch below: the failure and abort markers draw an error,
        // waits over kShowWaitTextAfterMs draw the wait text, shorter waits only set waiting, and
        // 0 means a finished paint, marked with the cue when outOfDate. Example: 1200 draws the
        // wait text, 300 just polls.
        uint32_t delay = cache.PaintPage(target, r, model, pageNo, *info, &outOfDate);
        // Stays true only if every page painted here returned 0, so the debug outlines are drawn
        // only over a fully rendered view.
        complete = complete && delay == 0;
        if (delay == kRenderDelayFailed) {
            DrawCenteredText(p, ToQRect(r), Tr("Couldn't render the page"));
        } else if (delay == kRenderDelayAborted) {
            // Ran past its time budget; the catalogue has no entry for the
            // reason, so it stays in English under the translated message.
            DrawCenteredText(p, ToQRect(r), Tr("Couldn't render the page") + QStringLiteral("\nrender aborted"));
        } else if (delay > kShowWaitTextAfterMs) {
            DrawCenteredText(p, ToQRect(r), Tr("Please wait - rendering..."));
        } else if (delay > 0) {
            waiting = true;
        } else if (outOfDate) {
            PaintOutOfDateCue(p, r);
        } else {
            NoteFirstPaint();
            if (TimelineFirst("page painted")) TimelineMarkf("page %d painted", pageNo);
        }
    }
    // Drawn after all pages so the selection and search mark lie on top of them.
    PaintOverlays(p, model);
    if (complete && DebugShowLinks()) {
        for (const DebugOutline& o : DebugOutlines(*model)) {
            p.setPen(QColor(QRgb(o.rgb)));
            p.setBrush(Qt::NoBrush);
            p.drawRect(o.rect.x, o.rect.y, o.rect.dx - 1, o.rect.dy - 1);
        }
    }
    // Pages showing the wait text don't set waiting, so only short waits schedule a repaint from
    // this paint.
    if (waiting) {
        RepaintCanvas(kRepaintWhileWaitingMs);
    }
}

void Canvas::UpdateScrollbars(FixedPageModel* model) {
    // setRange and setValue emit valueChanged; with this flag set OnVScroll and OnHScroll return
    // at once instead of scrolling the model to the value it just supplied.
    updatingBars_ = true;
    // QScrollBar's maximum is the last thumb position, not the range end.
    auto apply = [](QScrollBar* bar, const ScrollbarInfo& info, int lineStep) {
        bar->setVisible(info.shown);
        if (info.shown) {
            bar->setRange(info.min, info.Limit());
            bar->setPageStep(info.page);
            bar->setSingleStep(lineStep);
            bar->setValue(info.pos);
        }
    };
    // The horizontal line step is a fixed 16 pixels; the vertical one comes from the model.
    apply(hbar_, HorizontalScrollbar(*model), 16);
    apply(vbar_, VerticalScrollbar(*model), VerticalLineStep(*model));
    PlaceScrollbars();
    updatingBars_ = false;
}

// Each bar sits on its edge at the style's thickness and is shortened by the other's thickness
// when that one shows. Example: 800x600 canvas, extent 16, both visible: vertical bar at (784, 0,
// 16, 584), horizontal at (0, 584, 784, 16).
void Canvas::PlaceScrollbars() {
    int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int w = width(), h = height();
    int right = vbar_->isVisible() ? extent : 0;
    int bottom = hbar_->isVisible() ? extent : 0;
    vbar_->setGeometry(w - extent, 0, extent, h - bottom);
    hbar_->setGeometry(0, h - extent, w - right, extent);
}

void Canvas::OnVScroll(int value) {
    FixedPageModel* model = frame_->ctrl ? frame_->ctrl->AsFixedPage() : nullptr;
    if (updatingBars_ || !model) {
        return;
    }
    // The bar gives an absolute position, the model takes a relative scroll. Example: viewport y
    // 400, value 520 scrolls by 120.
    model->ScrollYBy(value - model->viewport().y, false);
    update();
}

void Canvas::OnHScroll(int value) {
    FixedPageModel* model = frame_->ctrl ? frame_->ctrl->AsFixedPage() : nullptr;
    if (updatingBars_ || !model) {
        return;
    }
    model->ScrollXBy(value - model->viewport().x);
    update();
}

void Canvas::resizeEvent(QResizeEvent* e) {
    // The bars are placed for the new size before the frame reacts to the resize.
    QWidget::resizeEvent(e);
    PlaceScrollbars();
    frame_->CanvasResized();
}
