// Notifications: small boxes floating in the top-left corner of a canvas
// (top-right in right-to-left languages), stacked downwards, for messages,
// results and progress that should not interrupt the user.
//
// Each canvas has one NotificationList that owns its boxes; a box is a child
// widget of the canvas with the object name "FOLVANE_PDF_NOTIFICATION_WINDOW".
//
// Threading: UI thread only. Background work (find, print) changes its
// progress box by posting to the UI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

// A new box replaces the older boxes of its group (except GroupNone).
enum class NotificationGroup : int {
    GroupNone = 0,               // not grouped (print progress)
    GroupActionResponse = 1,     // answers to an action: load errors, ...
    GroupFindProgress = 2,       // find progress and result
    GroupPersistentWarning = 3,  // unsupported document features
    GroupPageInfo = 4,           // page number while moving through pages
    GroupCursorPosition = 5,     // cursor position and selection size
    GroupStressBenchmark = 6,    // per-page timing of the stress test
    GroupStressSummary = 7,      // stress test summary and path errors
};

// Options of ShowNotification.
constexpr int kNotifPersistent = 1 << 0;  // close button, no dismissal timer
constexpr int kNotifHighlight = 1 << 1;   // drawn in the selection colours

constexpr int kNotifDefaultTimeoutMs = 3000;
constexpr const char* kNotificationClassName = "FOLVANE_PDF_NOTIFICATION_WINDOW";

class NotificationWnd;

// Told when the user closes a box or its timer runs out. The list removes and
// destroys the box; a print job cancels printing and removes its box.
class NotificationOwner {
  public:
    virtual ~NotificationOwner() = default;
    virtual void NotificationDismissed(NotificationWnd* box) = 0;
};

class NotificationWnd : public QWidget {
    Q_OBJECT
  public:
    // Not shown until Start. `canvas` is the widget the box floats in.
    explicit NotificationWnd(QWidget* canvas);
    ~NotificationWnd() override;

    // Setup before Start.
    void SetHasCloseButton(bool on) { hasCloseButton_ = on; }
    void SetHighlight(bool on) { highlight_ = on; }
    void SetShrinkLimit(float limit) { shrinkLimit_ = limit; }
    // A progress bar; `format` (may be empty) is the text shown while progress
    // advances, with two integer placeholders for current and total.
    void SetProgress(const QString& format);
    // Null: a dismissed box destroys itself.
    void SetOwner(NotificationOwner* owner) { owner_ = owner; }

    // Measures the box for `text`, places it at (8, 8) (mirrored in
    // right-to-left languages) above its siblings, shows it and starts the
    // dismissal timer when timeoutMs > 0.
    void Start(const QString& text, int timeoutMs);

    // Progress: current * 100 / total, with totals below 1 taken as 1,
    // clamped to 0..100. With a progress format the text follows it and the
    // highlight goes off.
    void UpdateProgress(int current, int total);
    // A positive timeout removes the close button and (re)starts the timer;
    // 0 leaves both as they are.
    void UpdateMessage(const QString& text, int timeoutMs, bool highlight);

    // What the close button and the timer do: tell the owner, or destroy the
    // box when there is none. Not to be called from the box's own handlers.
    void Dismiss();

    QString Text() const { return text_; }
    bool HasCloseButton() const { return hasCloseButton_; }
    bool HasProgress() const { return hasProgress_; }
    bool IsHighlighted() const { return highlight_; }
    int ProgressPercent() const { return progressPercent_; }
    int ProgressWidth() const { return progressWidth_; }
    NotificationGroup Group() const { return group_; }
    void SetGroup(NotificationGroup g) { group_ = g; }
    // The dismissal timer: inactive for persistent boxes. Tests may shorten it.
    QTimer& DismissTimer() { return timer_; }
    // The close button's rectangle in widget coordinates (mirrored in
    // right-to-left languages); empty without a close button.
    QRect CloseButtonRect() const;
    // Places the box horizontally: x = 8, or against the right edge of the
    // canvas in right-to-left languages; y is kept.
    void PlaceHorizontally();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void Measure(bool first);
    void ApplyDirection();
    void DismissLater();
    QRect TextRect() const;
    void PaintCloseButton(QPainter& p) const;
    void PaintProgress(QPainter& p) const;

    QWidget* canvas_;
    QString text_;
    QString progressFormat_;
    bool hasProgress_ = false;
    bool hasCloseButton_ = false;
    bool highlight_ = false;
    bool measured_ = false;
    int progressPercent_ = 0;
    int progressWidth_ = 188;
    float shrinkLimit_ = 1.0f;
    NotificationGroup group_ = NotificationGroup::GroupNone;
    NotificationOwner* owner_ = nullptr;
    QTimer timer_;
};

// The boxes of one canvas, oldest first (topmost on screen).
class NotificationList : public NotificationOwner {
  public:
    // `canvas` outlives the list or takes the boxes with it when it goes.
    // The boxes follow the canvas's resizes by themselves.
    explicit NotificationList(QWidget* canvas);
    ~NotificationList() override;
    NotificationList(const NotificationList&) = delete;
    NotificationList& operator=(const NotificationList&) = delete;

    QWidget* Canvas() const { return canvas_; }

    // Replaces the boxes of `group` (unless GroupNone) and stacks the box
    // 8 pixels below the last one. The list takes the box.
    void Add(NotificationWnd* box, NotificationGroup group);
    // Takes the box out, restacks the others and destroys it. Boxes the list
    // does not hold are left alone.
    void Remove(NotificationWnd* box);
    void RemoveGroup(NotificationGroup group);
    void RemoveAll();
    // The oldest box of the group, or null.
    NotificationWnd* GetForGroup(NotificationGroup group) const;
    bool Contains(const NotificationWnd* box) const;
    // Oldest first.
    std::vector<NotificationWnd*> Boxes() const;
    // Re-places the boxes horizontally for the canvas's width; done on every
    // resize of the canvas.
    void Relayout();

    // The Escape key while no find runs: removes the persistent warnings, or
    // else the page-number boxes, or else the cursor-position boxes. False
    // when there was none of these, so Escape goes on to its other meanings.
    bool HandleEscape(bool findRunning);

    void NotificationDismissed(NotificationWnd* box) override { Remove(box); }

  private:
    void Prune();
    void Restack(bool removedFirst);

    QWidget* canvas_;
    std::vector<QPointer<NotificationWnd>> boxes_;
    std::unique_ptr<QObject> resizeWatcher_;
};

// The common way to show a message: a box of `group` that goes away after
// 3 seconds unless `options` has kNotifPersistent. Returns the box, valid
// until the list removes it (check with Contains).
NotificationWnd* ShowNotification(NotificationList& list, const QString& text, int options = 0,
                                  NotificationGroup group = NotificationGroup::GroupActionResponse);

// A box with a progress bar and a close button, empty text and no timer.
// `owner` null means the list.
NotificationWnd* CreateProgressNotification(NotificationList& list, const QString& progressFormat,
                                            NotificationOwner* owner, NotificationGroup group);

// The progress format filled with current and total.
QString FormatProgressText(const QString& format, int current, int total);

// The width of the canvas's visible vertical scroll bar (a direct child
// QScrollBar), or 0; right-to-left placement keeps clear of it.
int VerticalScrollBarWidth(const QWidget* canvas);
