/*
 * Implements the document tab bar. Tab sizes come from the TabWidth setting scaled to the screen's
 * DPI and shared out over the bar's width. The middle button closes a tab only when it is pressed
 * and released on the same tab. Left-dragging moves tabs one step at a time, and the tabMoved
 * handler keeps the frame's tab vector in the bar's order. Free functions supply labels,
 * visibility, queued closing and the previously used tab from the bar's history.
 */
#include "ui/TabBar.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "app/SettingsStore.h"
#include "ui/FrameWindow.h"
#include "utils/FileUtil.h"

namespace {

float BarDpi(const QWidget* w) {
    const QScreen* screen = w->screen();
    // Falls back to 96 dpi when the widget has no screen yet.
    return screen ? (float)screen->logicalDotsPerInchX() : 96.0f;
}

}  // namespace

DocTabBar::DocTabBar(FrameWindow* frame, QWidget* parent) : QTabBar(parent), frame(frame) {
    setObjectName("TabBar");
    setTabsClosable(true);
    // Dragging is ours: the dragged tab changes places with the one under
    // the pointer, and the frame's list follows.
    setMovable(false);
    setExpanding(false);
    setDocumentMode(true);
    setElideMode(Qt::ElideMiddle);
    setUsesScrollButtons(false);
    connect(this, &QTabBar::tabMoved, this, [this](int from, int to) {
        // Mirrors the bar's move in frame->tabs: moving index 0 to 2 in [A, B, C] erases A to give
        // [B, C], then inserts it at 2 to give [B, C, A]. Out-of-range indices leave the vector
        // unchanged.
        auto& tabs = this->frame->tabs;
        if (from < 0 || to < 0 || from >= (int)tabs.size() || to >= (int)tabs.size()) return;
        std::unique_ptr<DocTab> moved = std::move(tabs[(size_t)from]);
        tabs.erase(tabs.begin() + from);
        tabs.insert(tabs.begin() + to, std::move(moved));
    });
}

QSize DocTabBar::tabSizeHint(int index) const {
    const AppSettings& s = CurrentSettings();
    float dpi = BarDpi(this);
    TabSize size = TabSizeFor(s.PrereleaseSettings.TabWidth, dpi);
    // The parent's width is used when there is one, since the bar's own width follows its tabs.
    int barWidth = parentWidget() ? parentWidget()->width() : width();
    return QSize(TabWidthInBar(s.PrereleaseSettings.TabWidth, dpi, barWidth, count()), size.dy);
}

void DocTabBar::resizeEvent(QResizeEvent* e) {
    QTabBar::resizeEvent(e);
    // The tabs share the width of the bar.
    QMetaObject::invokeMethod(this, [this] { updateGeometry(); }, Qt::QueuedConnection);
}

void DocTabBar::mousePressEvent(QMouseEvent* e) {
    int index = tabAt(e->position().toPoint());
    if (e->button() == Qt::MiddleButton) {
        // The press is remembered and not passed on to QTabBar; the close happens on release.
        closePressed_ = index;
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) dragged_ = index;
    QTabBar::mousePressEvent(e);
}

void DocTabBar::mouseMoveEvent(QMouseEvent* e) {
    int over = tabAt(e->position().toPoint());
    if (closePressed_ >= 0 && over != closePressed_) {
        closePressed_ = -1;  // moving off cancels the close
    }
    if (dragged_ >= 0 && (e->buttons() & Qt::LeftButton) && over >= 0 && over != dragged_) {
        moveTab(dragged_, over);
        // dragged_ follows the tab to its new index, so the next move starts from there.
        dragged_ = over;
    }
    QTabBar::mouseMoveEvent(e);
}

void DocTabBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        int index = closePressed_;
        closePressed_ = -1;
        // Closes only when the release lands on the tab the press started on and that index is
        // still within the frame's tabs.
        if (index >= 0 && index == tabAt(e->position().toPoint()) && index < (int)frame->tabs.size()) {
            CloseTabFromBar(frame, frame->tabs[(size_t)index].get());
        }
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) dragged_ = -1;
    QTabBar::mouseReleaseEvent(e);
}

QString TabLabel(const DocTab* tab) {
    if (CurrentSettings().FullPathInTitle) return QString::fromStdString(tab->filePath);
    return QString::fromStdString(std::string(file::BaseName(tab->filePath)));
}

void UpdateTabBarVisibility(FrameWindow* frame) {
    const AppSettings& s = CurrentSettings();
    bool visible = TabBarVisible((int)frame->tabs.size(), s.UseTabs, false) && !frame->fullScreen &&
                   !frame->presentation;
    frame->tabBar->setVisible(visible);
}

void CloseTabFromBar(FrameWindow* frame, DocTab* tab) {
    QPointer<FrameWindow> guard(frame);
    // After the bar's own mouse handling has finished.
    QMetaObject::invokeMethod(
        frame,
        [guard, tab] {
            // The closure runs later, so it checks that the frame still exists and still holds the
            // tab.
            if (!guard || guard->TabIndex(tab) < 0) return;
            if (guard->tabs.size() == 1) {
                guard->close();
            } else {
                CloseTab(guard, tab);
            }
        },
        Qt::QueuedConnection);
}

DocTab* TabUsedBefore(FrameWindow* frame) {
    auto* bar = qobject_cast<DocTabBar*>(frame->tabBar);
    while (bar) {
        // Entries for tabs that are no longer in the frame are taken and dropped until an open one
        // turns up or the history is empty.
        DocTab* tab = bar->history.TakeMostRecent(nullptr);
        if (!tab) break;
        if (frame->TabIndex(tab) >= 0) return tab;
    }
    return nullptr;
}
