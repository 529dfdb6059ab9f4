// The row of tabs above a frame's canvas: one tab per open document with its
// name, a close button on each, the middle button closing a tab, dragging
// reordering the frame's tabs, and the tabs in the order they were last used
// (closing the current tab goes back to the one used before it).
//
// The tabs are not drawn in the window's caption: Qt leaves the caption to
// the window manager.
//
// Threading: UI thread only.
#pragma once

#include <QTabBar>

#include "app/TabRules.h"

class FrameWindow;
struct DocTab;

class DocTabBar : public QTabBar {
    Q_OBJECT
  public:
    DocTabBar(FrameWindow* frame, QWidget* parent);

    FrameWindow* frame;
    TabHistory<DocTab*> history;

  protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    int dragged_ = -1;        // the tab being dragged by the left button
    int closePressed_ = -1;   // the tab the middle button went down on
};

// The tab's label: its full path with FullPathInTitle, else its file name.
QString TabLabel(const DocTab* tab);
// Shows the bar when the frame's tab count and the settings ask for it.
void UpdateTabBarVisibility(FrameWindow* frame);
// Closes a tab the way its close button does: the only tab closes the frame.
void CloseTabFromBar(FrameWindow* frame, DocTab* tab);
// The tab to show after the current one closed: the one used before it.
DocTab* TabUsedBefore(FrameWindow* frame);
