// The child window in which a frame's active document is drawn: pages from
// the render cache, the waiting and error texts, and the scroll bars.
//
// Threading: UI thread only. Repaints asked for from other threads arrive
// through PostToUiThread.
#pragma once

#include <QGuiApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

class FrameWindow;
class FixedPageModel;

class Canvas : public QWidget {
    Q_OBJECT
  public:
    explicit Canvas(FrameWindow* frame);

    // delayMs 0 repaints now; otherwise once after the delay (a pending
    // delayed repaint is not pushed back).
    void RepaintCanvas(int delayMs);
    // Sets both scroll bars from the model's viewport and document size.
    void UpdateScrollbars(FixedPageModel* model);
    // The area pages may use: the widget minus nothing (scroll bars overlay
    // the edges the model keeps free for them).
    QSize ClientSize() const { return size(); }
    // The text drawn for a tab whose document failed to load; empty for none.
    void SetLoadError(const QString& text);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void PaintDocument(QPainter& p, FixedPageModel* model);
    void OnVScroll(int value);
    void OnHScroll(int value);
    void PlaceScrollbars();

    FrameWindow* frame_;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    QTimer repaintTimer_;
    QString loadError_;
    bool updatingBars_ = false;
    int wheelRemainder_ = 0;
};
