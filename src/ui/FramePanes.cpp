/*
 * Keeps the tab bar, the contents sidebar and the toolbar in step with the frame's document and
 * tab changes. The frame calls one Panes function per event. Each function refreshes the same few
 * pieces: the contents tree, the sidebar's visibility and width, the toolbar state and page box,
 * and the tab bar's visibility. The tab bar's history records tabs as they are left and drops them
 * when they are switched to or closed; this is how a closing current tab finds the one to return
 * to. The sidebar width is written to the settings whenever the user drags the splitter.
 */
#include "ui/FramePanes.h"

#include <QApplication>
#include <algorithm>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/SettingsStore.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/TabBar.h"
#include "ui/TocPane.h"
#include "ui/Toolbar.h"
#include "ui/UiText.h"

namespace {

constexpr int kDefaultSidebarDx = 200;

// A stored width wins. Otherwise 200 px is scaled by the screen's logical DPI over 96, so 144 DPI
// gives 300 px.
int SidebarWidth(FrameWindow* frame) {
    int dx = CurrentSettings().SidebarDx;
    if (dx > 0) return dx;
    const QScreen* screen = frame->screen();
    float dpi = screen ? (float)screen->logicalDotsPerInchX() : 96.0f;
    return (int)(kDefaultSidebarDx * dpi / 96.0f);
}

void ApplySidebarWidth(FrameWindow* frame) {
    QSplitter* split = frame->sidebarSplitter;
    int total = split->width();
    // The canvas keeps at least 50 px. With a 220 px splitter and a 200 px width the sidebar gets
    // 170 px; below 50 px in total it gets 0.
    int side = std::min(SidebarWidth(frame), std::max(0, total - 50));
    split->setSizes({side, std::max(0, total - side)});
}

}  // namespace

void CreateFramePanes(FrameWindow* frame, QVBoxLayout* layout) {
    frame->tocPane = new TocPane(frame);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("SplitterWndClass");
    split->setChildrenCollapsible(false);
    split->addWidget(frame->tocPane);
    split->addWidget(frame->canvas);
    // The stretch factors keep the sidebar's width when the window is resized and give all the
    // change to the canvas.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    frame->sidebarSplitter = split;
    layout->addWidget(split, 1);
    QObject::connect(split, &QSplitter::splitterMoved, frame, [frame](int, int) {
        // Drags while the pane is hidden are not recorded.
        if (frame->tocPane->isVisible()) CurrentSettings().SidebarDx = frame->tocPane->width();
    });
    frame->toolbar = new FrameToolbar(frame);
    frame->addToolBar(Qt::TopToolBarArea, frame->toolbar);
    RetranslateToolbar(frame);
    ShowOrHideToolbar(frame);
    UpdateToolbarState(frame, true);
    UpdatePageBox(frame);
}

void PanesDocumentShown(FrameWindow* frame, bool showToc) {
    ClearTocTree(frame);
    SetSidebarVisible(frame, showToc, CurrentSettings().ShowFavorites);
    if (frame->tocPane->shown) ApplySidebarWidth(frame);
    ShowOrHideToolbar(frame);
    UpdateToolbarState(frame, true);
    UpdatePageBox(frame);
    UpdateTabBarVisibility(frame);
}

void PanesDocumentClosing(FrameWindow* frame, DocTab* tab, bool keepUi, bool deleteController) {
    ClearTocTree(frame);
    auto* bar = qobject_cast<DocTabBar*>(frame->tabBar);
    // A tab being left with its controller kept enters the bar's history. With deleteController
    // the tab stays current and is not recorded.
    if (bar && tab && !deleteController) bar->history.Left(tab);
    if (!keepUi) {
        frame->tocPane->shown = false;
        frame->tocPane->hide();
        UpdateToolbarState(frame, true);
        UpdatePageBox(frame);
        UpdateTabBarVisibility(frame);
    }
}

void PanesTabSwitched(FrameWindow* frame, DocTab* tab) {
    auto* bar = qobject_cast<DocTabBar*>(frame->tabBar);
    // The tab switched to leaves the history, which then holds only tabs that were left earlier.
    if (bar) bar->history.Remove(tab);
    // In presentation the tab's separate presentation flag decides whether the sidebar shows.
    SetSidebarVisible(frame, frame->presentation ? tab->showTocInPresentation : tab->showToc,
                      CurrentSettings().ShowFavorites);
    if (frame->tocPane->shown) ApplySidebarWidth(frame);
    ShowOrHideToolbar(frame);
    UpdateToolbarState(frame, true);
    UpdatePageBox(frame);
}

void PanesPageChanged(FrameWindow* frame, int pageNo) {
    UpdateTocSelection(frame, pageNo);
    UpdatePageBox(frame);
    UpdateToolbarState(frame);
}

void PanesFullScreenChanged(FrameWindow* frame) {
    bool full = frame->fullScreen || frame->presentation;
    if (full) {
        frame->toolbar->hide();
        // Presentation also hides the sidebar; plain full screen leaves it as it is.
        if (frame->presentation) {
            frame->tocPane->shown = false;
            frame->tocPane->hide();
        }
        frame->tabBar->hide();
        return;
    }
    ShowOrHideToolbar(frame);
    UpdateTabBarVisibility(frame);
    if (frame->currentTab) {
        // On the way back, the sidebar follows the tab's normal showToc, not its presentation
        // flag.
        SetSidebarVisible(frame, frame->currentTab->showToc, CurrentSettings().ShowFavorites);
    }
}

DocTab* PanesTabClosing(FrameWindow* frame, DocTab* closing, bool wasCurrent) {
    auto* bar = qobject_cast<DocTabBar*>(frame->tabBar);
    if (bar) bar->history.Remove(closing);
    // The closing tab is taken out of the history first, so TabUsedBefore cannot return it.
    return wasCurrent ? TabUsedBefore(frame) : nullptr;
}

void PanesSettingsChanged(FrameWindow* frame) {
    RetranslateToolbar(frame);
    ShowOrHideToolbar(frame);
    frame->tocPane->title->setText(Tr("Bookmarks"));
    for (auto& tab : frame->tabs) {
        // Each label is set at the tab's index in frame->tabs; AddTabToBar appends and CloseTab
        // removes at the same index, so both keep one order.
        frame->tabBar->setTabText(frame->TabIndex(tab.get()), TabLabel(tab.get()));
    }
    UpdateTabBarVisibility(frame);
}

void MoveFrameFocus(FrameWindow* frame) {
    TocPane* pane = frame->tocPane;
    // Focus goes to the tree only when the pane shows and the tree lacks focus; every other case
    // lands on the canvas. Repeated calls therefore alternate between the two.
    if (pane->isVisible() && !pane->tree->hasFocus()) {
        pane->tree->setFocus(Qt::OtherFocusReason);
    } else {
        frame->canvas->setFocus(Qt::OtherFocusReason);
    }
}

void ToggleToolbarSetting() {
    AppSettings& s = CurrentSettings();
    s.ShowToolbar = !s.ShowToolbar;
    for (FrameWindow* frame : Frames()) {
        ShowOrHideToolbar(frame);
    }
}
