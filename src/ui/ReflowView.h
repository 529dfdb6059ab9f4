// The reading view of reflowed books: one or two pages sized to the window,
// page-turn arrows on both sides, a thin progress bar and a status line.
// It draws whatever the frame's active ReflowController shows and turns
// clicks and keys into its operations; all state lives in the controller.
//
// One view per frame, laid over the canvas while the active tab holds a
// ReflowController.
//
// Threading: UI thread only.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

class FrameWindow;
class ReflowController;
struct TypesetPage;

class ReflowView : public QWidget {
    Q_OBJECT
  public:
    explicit ReflowView(FrameWindow* frame);

    // The controller to show; null hides the view.
    void SetController(ReflowController* ctrl);
    ReflowController* Controller() const { return ctrl_; }
    // Lays every reflowed tab of the frame out again after `delayMs`.
    void ScheduleRelayout(int delayMs);

    // Where the parts are, in view coordinates (for tests).
    QRect PageRect(int slot) const { return slot == 0 ? page1_ : page2_; }
    QRect ProgressRect() const { return progress_; }
    QString StatusText() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Arrange();
    void PaintPage(QPainter& p, int slot, uint32_t text, uint32_t background);
    // The link target under a view point, with the page number it is on.
    bool LinkAt(QPoint pt, std::string* target, int* pageNo) const;

    FrameWindow* frame_;
    ReflowController* ctrl_ = nullptr;
    QRect prev_, next_, page1_, page2_, progress_, status_;
    QSize laidOutSize_;  // the page size last told to the controller
    bool overProgress_ = false;
    bool overNext_ = false, overPrev_ = false;
    QTimer relayoutTimer_;
    // The bitmaps of the visible pages, kept while page, size and colours stay.
    struct Shown {
        const TypesetPage* page = nullptr;
        QSize size;
        uint32_t text = 0, background = 0;
        QImage image;
    } shown_[2];
};

// Shows the view over the frame's canvas when the active tab holds a
// ReflowController, hides it otherwise.
void SyncReflowView(FrameWindow* frame);
// The frame's view; made on first use.
ReflowView* ReflowViewOf(FrameWindow* frame);
