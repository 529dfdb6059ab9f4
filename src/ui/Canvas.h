// The child window in which a frame's active document is drawn: pages from
// the render cache, the waiting and error texts, and the scroll bars. Mouse,
// wheel and keys go to CanvasInput (CanvasEvents.cpp maps the events).
//
// Threading: UI thread only. Repaints asked for from other threads arrive
// through PostToUiThread.
#pragma once

#include <QGuiApplication>
#include <functional>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "display/CanvasInput.h"

class FrameWindow;
class FixedPageModel;

class Canvas : public QWidget, public CanvasWindow {
    Q_OBJECT
  public:
    explicit Canvas(FrameWindow* frame);
    ~Canvas() override;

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
    const QString& LoadError() const { return loadError_; }
    // The interaction state (for the frame and tests).
    CanvasInput& Input() { return input_; }
    // Opens the context menu at a canvas point; the menus set it.
    std::function<void(const QPoint&)> onContextMenu;
    // The model goes away: drop what the interaction holds of it.
    void ControllerClosing(FixedPageModel* model) { input_.ModelClosing(model); }

    // CanvasWindow
    void SetCursor(CanvasCursor cursor) override;
    void CaptureMouse(bool capture) override {}
    void FocusFrame() override;
    void Repaint() override { RepaintCanvas(0); }
    void StartAutoScrollTimer() override;
    void RestartCursorHideTimer() override;
    void ShowContextMenu(IPoint pt) override;
    void FollowLink(PageDestination* dest) override;
    void ZoomChanged() override {}
    PresentationState Presentation() const override;
    void SetPresentation(PresentationState state) override;
    bool CanSelect() const override;
    void ShowTooltip(const std::string& text, IRect where) override;
    bool IsCursorPositionShown() const override;
    void UpdateCursorPosition(IPoint pt, DSize selSize) override;
    void StartTextSelection(IPoint pt) override;
    void ExtendTextSelection(IPoint pt) override;
    void FinishTextSelection(bool aborted) override;
    bool SelectWordAt(IPoint pt) override;
    void SelectLinkText(const PageElement& link) override;
    bool HasTextSelection() const override;
    void ClearTextSelection() override;
    bool RemovePermanentForwardSearchMark() override;
    bool InverseSearchAt(IPoint pt) override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    void PaintDocument(QPainter& p, FixedPageModel* model);
    void OnVScroll(int value);
    void OnHScroll(int value);
    void PlaceScrollbars();
    void InitInput();
    void PaintBackground(QPainter& p, FixedPageModel* model, const QColor& plain);
    void PaintOutOfDateCue(QPainter& p, const IRect& pageRect);
    void PaintOverlays(QPainter& p, FixedPageModel* model);
    // The active document's model, told to the interaction first.
    FixedPageModel* ModelForInput();
    void HandleFrameKey(FrameKeyCommand cmd);

    FrameWindow* frame_;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    QTimer repaintTimer_;
    QString loadError_;
    bool updatingBars_ = false;
    CanvasInput input_{*this};
    QTimer autoScrollTimer_;
    QTimer cursorHideTimer_;
};
