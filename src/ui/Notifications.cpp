/*
 * Shows and stacks the notification boxes of a canvas. A NotificationWnd sizes itself from its
 * text, close button and progress bar, paints itself, and on a close click or a timeout posts its
 * dismissal to its owner. The NotificationList, the usual owner, keeps QPointers to its boxes
 * oldest first, restacks them vertically after each removal, and re-places them horizontally on
 * every canvas resize through an event filter. Setters must run before Start, because Start's
 * first Measure reads them. Start must run before the list's Add, which moves the box below the
 * last one after Start has put it at the top.
 */
#include "ui/Notifications.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <functional>

#include "app/Translations.h"

namespace {

constexpr int kPadding = 6;
constexpr int kMargin = 8;          // from the canvas edges and between boxes
constexpr int kCloseButtonSize = 16;
// Width reserved beside the text for the close button: its 16 pixels plus a gap.
constexpr int kCloseButtonSpace = 20;
constexpr int kProgressBarSpace = 20;  // text area lost to the progress bar
// Progress bar width in pixels at 96 dpi; the constructor scales it by the screen's logical dpi.
constexpr int kBaseProgressWidth = 188;

constexpr Qt::TextFlag kTextFlags = Qt::TextSingleLine;

// Calls back after each resize of the watched widget.
class ResizeWatcher : public QObject {
  public:
    explicit ResizeWatcher(std::function<void()> onResize) : onResize_(std::move(onResize)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            onResize_();
        }
        // Returning false lets the resize still reach the canvas itself.
        return false;
    }

  private:
    std::function<void()> onResize_;
};

}  // namespace

NotificationWnd::NotificationWnd(QWidget* canvas) : QWidget(canvas), canvas_(canvas) {
    setObjectName(kNotificationClassName);
    setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFont(QApplication::font("QMessageBox"));
    // At 144 dpi this gives 188 * 144 / 96 = 282 pixels.
    progressWidth_ = kBaseProgressWidth * logicalDpiY() / 96;
    // Single-shot: a timeout dismisses the box once, and UpdateMessage can restart it.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NotificationWnd::DismissLater);
    // Kept hidden until Start has measured and placed it.
    hide();
}

NotificationWnd::~NotificationWnd() = default;

void NotificationWnd::SetProgress(const QString& format) {
    hasProgress_ = true;
    progressFormat_ = format;
}

void NotificationWnd::Start(const QString& text, int timeoutMs) {
    text_ = text;
    // Start always places the box at the top. The list's Add moves it below older boxes
    // afterwards, and ApplyDirection mirrors x in right-to-left languages.
    move(kMargin, kMargin);
    Measure(true);
    raise();
    show();
    // A timeout of 0 leaves the timer off, so persistent and progress boxes stay until they are
    // closed.
    if (timeoutMs > 0) {
        timer_.start(timeoutMs);
    }
}

void NotificationWnd::Measure(bool first) {
    // The text's size on a single line in the box's own font, before padding and the close button
    // are added.
    QSize s = QFontMetrics(font()).size(kTextFlags, text_);
    int w = s.width();
    int h = s.height();
    if (hasCloseButton_) {
        w += kCloseButtonSpace;
        h = std::max(h, kCloseButtonSize);
    }
    w += 2 * kPadding;
    h += 2 * kPadding;
    // Small shrinks keep the width, so that a changing text does not flicker.
    if (!first && shrinkLimit_ < 1.0f && w < width() && w > width() * shrinkLimit_) {
        // With the cursor-position limit of 0.7 and a box 200 wide, a new width of 160 keeps 200,
        // while 130 shrinks the box to 130. A limit of 1.0 turns this off.
        w = width();
    }
    // A progress box is never narrower than its bar plus padding.
    int minWidthWithBar = progressWidth_ + 2 * kPadding;
    if (!hasProgress_) {
        resize(w, h);
    } else if (first) {
        resize(std::max(w, minWidthWithBar), h + 8);
    } else if (w > minWidthWithBar) {
        resize(w, height());
    }
    // Runs after every resize, because right-to-left placement depends on the box's new width.
    ApplyDirection();
}

void NotificationWnd::ApplyDirection() {
    if (IsUiRightToLeft()) {
        setLayoutDirection(Qt::RightToLeft);
        // Only right-to-left needs re-placing; left-to-right keeps the x the box already has.
        PlaceHorizontally();
    } else {
        setLayoutDirection(Qt::LeftToRight);
    }
}

void NotificationWnd::PlaceHorizontally() {
    int x = kMargin;
    if (IsUiRightToLeft() && canvas_) {
        // Places the box against the right edge, clear of a visible vertical scroll bar: a canvas
        // 800 wide, a box 200 wide and a bar 16 wide give x = 800 - 200 - 16 - 8 = 576.
        x = canvas_->width() - width() - VerticalScrollBarWidth(canvas_) - kMargin;
    }
    move(x, y());
}

void NotificationWnd::UpdateProgress(int current, int total) {
    // A total of 0 or below divides by 1, and the 64-bit product keeps current * 100 from
    // overflowing. Progress 3 of 0 gives 300, clamped to 100.
    int64_t divisor = std::max(total, 1);
    int64_t percent = (int64_t)current * 100 / divisor;
    progressPercent_ = (int)std::clamp<int64_t>(percent, 0, 100);
    // With an empty format only the bar moves; the text and the size stay as they are.
    if (!progressFormat_.isEmpty()) {
        text_ = FormatProgressText(progressFormat_, current, total);
        highlight_ = false;
        Measure(false);
    }
    update();
}

void NotificationWnd::UpdateMessage(const QString& text, int timeoutMs, bool highlight) {
    text_ = text;
    highlight_ = highlight;
    if (timeoutMs > 0) {
        // A timed message drops the close button, so a persistent box that now shows a result goes
        // away by itself. Measure then takes back the button's space.
        hasCloseButton_ = false;
        timer_.start(timeoutMs);
    }
    Measure(false);
    update();
}

void NotificationWnd::Dismiss() {
    // Stopping first keeps a pending timeout from dismissing the box a second time.
    timer_.stop();
    if (owner_) {
        // The list's handler removes and deletes the box, so nothing may touch this object after
        // the call.
        owner_->NotificationDismissed(this);
    } else {
        delete this;
    }
}

// The box may be destroyed by its dismissal, so that runs after the timer or
// mouse handler that asked for it has returned.
void NotificationWnd::DismissLater() {
    timer_.stop();
    // Posted to the application object, not the box, and guarded by a QPointer, so the call is
    // dropped if the box is deleted before the queue reaches it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [box = QPointer<NotificationWnd>(this)] {
            if (box) {
                box->Dismiss();
            }
        },
        Qt::QueuedConnection);
}

QRect NotificationWnd::TextRect() const {
    // With a close button, a box 200 wide leaves 200 - 12 - 20 = 168 pixels for text.
    int w = width() - 2 * kPadding - (hasCloseButton_ ? kCloseButtonSpace : 0);
    // A progress box measured at text height t is t + 20 high, so this leaves t - 12.
    int h = height() - 2 * kPadding - (hasProgress_ ? kProgressBarSpace : 0);
    // visualRect mirrors the rectangle horizontally inside the box under right-to-left layout.
    return QStyle::visualRect(layoutDirection(), rect(), QRect(kPadding, kPadding, w, h));
}

QRect NotificationWnd::CloseButtonRect() const {
    if (!hasCloseButton_) {
        return QRect();
    }
    // 22 is the button's 16 pixels plus the 6 pixels of padding from the right edge.
    QRect r(width() - 22, kPadding, kCloseButtonSize, kCloseButtonSize);
    return QStyle::visualRect(layoutDirection(), rect(), r);
}

void NotificationWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(palette().color(QPalette::Mid));
    // Adjusted by -1 so that the one-pixel border lies inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    QRect tr = TextRect();
    int align = Qt::AlignLeft | Qt::AlignTop | kTextFlags;
    if (highlight_) {
        // The highlight covers only the text's actual extent, clipped to the text area, not the
        // whole box.
        p.fillRect(p.boundingRect(tr, align, text_) & tr, palette().highlight());
        p.setPen(palette().color(QPalette::HighlightedText));
    } else {
        p.setPen(palette().color(QPalette::WindowText));
    }
    // A progress box's text area is shorter than a line (the bar takes its
    // lower part); the text runs over it, above the bar.
    p.drawText(tr, align | Qt::TextDontClip, text_);

    if (hasCloseButton_) {
        PaintCloseButton(p);
    }
    if (hasProgress_) {
        PaintProgress(p);
    }
}

void NotificationWnd::PaintCloseButton(QPainter& p) const {
    // An inset of 4.5 in the 16-pixel button leaves a 7-pixel cross; the half pixel centres the
    // 1.5-wide antialiased lines.
    QRectF r = QRectF(CloseButtonRect()).adjusted(4.5, 4.5, -4.5, -4.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::ButtonText), 1.5));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

void NotificationWnd::PaintProgress(QPainter& p) const {
    Qt::LayoutDirection dir = layoutDirection();
    // The outline is 4 pixels high and sits 11 pixels above the bottom edge, inside the height
    // that the first Measure added for it.
    QRect outline(kPadding, height() - 11, progressWidth_, 4);
    // The fill sits 2 pixels inside the outline. At 50% of a bar 188 wide it is (188 - 3) * 50 /
    // 100 = 92 pixels.
    int barWidth = (progressWidth_ - 3) * progressPercent_ / 100;
    QRect bar(kPadding + 2, outline.top() + 2, barWidth, 2);
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QStyle::visualRect(dir, rect(), outline).adjusted(0, 0, -1, -1));
    if (barWidth > 0) {
        // Skipped at 0%, so no empty rectangle is filled.
        p.fillRect(QStyle::visualRect(dir, rect(), bar), Qt::black);
    }
}

void NotificationWnd::mouseMoveEvent(QMouseEvent* e) {
    // The mouse tracking set in the constructor makes this run without a pressed button. An empty
    // close rectangle never contains the point.
    bool overClose = CloseButtonRect().contains(e->position().toPoint());
    setCursor(overClose ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void NotificationWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && CloseButtonRect().contains(e->position().toPoint())) {
        // Deferred, because dismissal through the list deletes the box, and that must not happen
        // inside the box's own event handler.
        DismissLater();
    }
}

NotificationList::NotificationList(QWidget* canvas) : canvas_(canvas) {
    if (canvas_) {
        // The watcher calls back into this list, so the list owns it and it goes with the list.
        // Without a canvas there is nothing to follow.
        resizeWatcher_ = std::make_unique<ResizeWatcher>([this] { Relayout(); });
        canvas_->installEventFilter(resizeWatcher_.get());
    }
}

NotificationList::~NotificationList() {
    for (QPointer<NotificationWnd>& box : boxes_) {
        // Deleting the data of a null QPointer does nothing, so boxes already deleted elsewhere
        // are skipped.
        delete box.data();
    }
}

void NotificationList::Prune() {
    // Drops the entries whose box was deleted by anyone, so back() and the stacking below see only
    // live boxes.
    std::erase_if(boxes_, [](const QPointer<NotificationWnd>& b) { return b.isNull(); });
}

void NotificationList::Add(NotificationWnd* box, NotificationGroup group) {
    // A box already in the list is neither added twice nor moved.
    if (!box || Contains(box)) {
        return;
    }
    if (group != NotificationGroup::GroupNone) {
        // The group's older boxes go first, so the new box stacks under what remains.
        RemoveGroup(group);
    }
    box->SetGroup(group);
    Prune();
    if (!boxes_.empty()) {
        NotificationWnd* last = boxes_.back();
        // Only y changes; Start already set x, mirrored or not. When there are no older boxes, the
        // box keeps Start's y of 8.
        box->move(box->x(), last->y() + last->height() + kMargin);
    }
    boxes_.emplace_back(box);
}

void NotificationList::Remove(NotificationWnd* box) {
    Prune();
    auto it = std::find(boxes_.begin(), boxes_.end(), box);
    if (!box || it == boxes_.end()) {
        return;
    }
    // Recorded before the erase, which invalidates the iterator.
    bool wasFirst = it == boxes_.begin();
    boxes_.erase(it);
    // Restack sees only the remaining boxes; the removed one is deleted afterwards.
    Restack(wasFirst);
    delete box;
}

void NotificationList::Restack(bool removedFirst) {
    if (boxes_.empty()) {
        return;
    }
    if (removedFirst) {
        // A new first box goes back to the top margin. Otherwise the first box keeps its y, and
        // the chain below it closes the gap.
        boxes_[0]->move(boxes_[0]->x(), kMargin);
    }
    for (size_t i = 1; i < boxes_.size(); i++) {
        NotificationWnd* prev = boxes_[i - 1];
        // Each box goes 8 pixels under the one above it, so boxes of different heights stack
        // without overlapping.
        boxes_[i]->move(boxes_[i]->x(), prev->y() + prev->height() + kMargin);
    }
}

void NotificationList::RemoveGroup(NotificationGroup group) {
    std::vector<NotificationWnd*> doomed;
    // Collected first, because each Remove changes boxes_.
    for (NotificationWnd* box : Boxes()) {
        if (box->Group() == group) {
            doomed.push_back(box);
        }
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        Remove(*it);  // newest first
    }
}

void NotificationList::RemoveAll() {
    std::vector<NotificationWnd*> all = Boxes();
    // Cleared before the deletes, and Remove is not used, so no restacking runs for boxes that are
    // all about to go.
    boxes_.clear();
    for (NotificationWnd* box : all) {
        delete box;
    }
}

NotificationWnd* NotificationList::GetForGroup(NotificationGroup group) const {
    // Boxes() is oldest first, so the oldest box of the group is the one returned.
    for (NotificationWnd* box : Boxes()) {
        if (box->Group() == group) {
            return box;
        }
    }
    return nullptr;
}

bool NotificationList::Contains(const NotificationWnd* box) const {
    return box && std::find(boxes_.begin(), boxes_.end(), box) != boxes_.end();
}

std::vector<NotificationWnd*> NotificationList::Boxes() const {
    std::vector<NotificationWnd*> out;
    for (const QPointer<NotificationWnd>& b : boxes_) {
        if (b) {
            out.push_back(b.data());
        }
    }
    return out;
}

void NotificationList::Relayout() {
    for (NotificationWnd* box : Boxes()) {
        box->PlaceHorizontally();
    }
}

bool NotificationList::HandleEscape(bool findRunning) {
    // A running find keeps Escape for itself, even while boxes are shown.
    if (findRunning) {
        return false;
    }
    for (NotificationGroup g :
         {NotificationGroup::GroupPersistentWarning, NotificationGroup::GroupPageInfo,
          NotificationGroup::GroupCursorPosition}) {
        // Only the first group found is removed, so each press clears one kind of box.
        if (GetForGroup(g)) {
            RemoveGroup(g);
            return true;
        }
    }
    return false;
}

NotificationWnd* ShowNotification(NotificationList& list, const QString& text, int options,
                                  NotificationGroup group) {
    // A persistent box gets a close button and a timeout of 0, which leaves its timer off.
    bool persistent = (options & kNotifPersistent) != 0;
    auto* box = new NotificationWnd(list.Canvas());
    box->SetHasCloseButton(persistent);
    box->SetHighlight((options & kNotifHighlight) != 0);
    // Only cursor-position boxes keep their width through small shrinks, since that text changes
    // with every move.
    box->SetShrinkLimit(group == NotificationGroup::GroupCursorPosition ? 0.7f : 1.0f);
    box->SetOwner(&list);
    box->Start(text, persistent ? 0 : kNotifDefaultTimeoutMs);
    // Add runs after Start: Start puts the box at the top, and Add then moves it under the older
    // boxes.
    list.Add(box, group);
    return box;
}

NotificationWnd* CreateProgressNotification(NotificationList& list, const QString& progressFormat,
                                            NotificationOwner* owner, NotificationGroup group) {
    auto* box = new NotificationWnd(list.Canvas());
    box->SetHasCloseButton(true);
    // Set before Start, so that the first Measure gives the bar its room and height.
    box->SetProgress(progressFormat);
    // A print job passes its own owner, so closing the box also cancels the job; otherwise the
    // list removes the box.
    box->SetOwner(owner ? owner : &list);
    box->Start(QString(), 0);
    list.Add(box, group);
    return box;
}

QString FormatProgressText(const QString& format, int current, int total) {
    // Current and total go in as decimal strings, current first, for the format's two
    // placeholders.
    std::string text = FillPlaceholders(format.toStdString(),
                                        {std::to_string(current), std::to_string(total)});
    return QString::fromStdString(text);
}

int VerticalScrollBarWidth(const QWidget* canvas) {
    if (!canvas) {
        return 0;
    }
    // Only direct children are searched, and the first visible vertical bar counts; a hidden bar
    // takes no room.
    for (QScrollBar* bar : canvas->findChildren<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->orientation() == Qt::Vertical && !bar->isHidden()) {
            return bar->width();
        }
    }
    return 0;
}
