/*
 * Implements the table-of-contents pane: a lazily filled item model over the pane's outline data,
 * a tree view that records whether the latest change came from the mouse or the keyboard, and the
 * pane that keeps the tree's open rows in step with the outline's stored expansion state. Rows
 * reach the tree in batches through fetchMore and Expose, and each batch calls onExposed so the
 * new rows open as the state says. Navigation is queued until the tree's own event handling has
 * finished, then re-checks the frame, controller, pane and item. The frame functions load, clear,
 * show, colour and sync the selection with the page, and keep expansion state in the current tab.
 */
#include "ui/TocPane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "display/DocController.h"
#include "ui/AfterFirstPaint.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/LinkFollower.h"
#include "ui/Menus.h"
#include "ui/ToolbarIcons.h"
#include "ui/UiText.h"

namespace {

// Rows handed to the tree widget per batch, counting the children of open
// entries in the batch.
constexpr int kFetchRows = 300;

// Outlines nested deeper than this are not opened by themselves: the tree
// widget lays out expanded rows recursively.
constexpr int kMaxAutoExpandLevel = 64;

TocPane* PaneOf(FrameWindow* frame) {
    return frame ? frame->tocPane : nullptr;
}

// Queued closures hold a raw frame pointer, so they check it against the list of open frames.
bool IsLiveFrame(FrameWindow* frame) {
    const auto& frames = Frames();
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

QColor FromColorRef(uint32_t c) {
    // Settings colours are 0xRRGGBB as written ("#rrggbb").
    return QColor((int)((c >> 16) & 0xFF), (int)((c >> 8) & 0xFF), (int)(c & 0xFF));
}

// The text the entry's tooltip shows: its destination, with the full title
// first when the row cuts it off.
QString TooltipFor(TocItem* item, const QString& shownText, bool cutOff) {
    PageDestination* dest = item->GetLink();
    std::string value = dest ? dest->GetDestValue() : std::string();
    // An entry without a destination value gets no tooltip at all, even when its title is cut off.
    if (value.empty()) {
        return QString();
    }
    QString text = cutOff ? shownText + "\n" : QString();
    if (dest->GetDestType() == PageDestType::LaunchEmbedded) {
        return text + TrFormat("Attachment: %s", {value});
    }
    return text + QString::fromStdString(value);
}

// Arrowing over entries that launch files or URLs does not launch them.
bool KeyboardMayFollow(TocItem* item) {
    PageDestination* dest = item->GetLink();
    // Follows only scroll-to destinations or entries with a positive page number.
    return (dest && dest->GetDestType() == PageDestType::ScrollTo) || item->pageNo > 0;
}

}  // namespace

// ---- model ----

void TocModel::Reload(TocItem* root, const std::vector<int>& state) {
    beginResetModel();
    tree_->Reset(root, state);
    // exposed_ keeps, for each node, how many of its children the view has been given, plus slot 0
    // for the invisible root (node -1). After a reset all counts are 0, so the first batch of
    // top-level rows is handed over at once.
    exposed_.assign((size_t)tree_->Count() + 1, 0);
    endResetModel();
    if (canFetchMore(QModelIndex())) fetchMore(QModelIndex());
}

QModelIndex TocModel::IndexOf(int node) const {
    // Gives an invalid index for a node whose row is not yet exposed under its parent, so the view
    // never receives an index for a row it was not told about. Node -1 gives the invalid index,
    // which stands for the root.
    if (node < 0 || node >= tree_->Count() || tree_->Row(node) >= Exposed(tree_->Parent(node))) return {};
    return createIndex(tree_->Row(node), 0, (quintptr)node);
}

QModelIndex TocModel::Expose(int node) {
    if (node < 0 || node >= tree_->Count()) return {};
    std::vector<int> path;
    // Collects the path from the node up to the top level, then exposes rows from the top down.
    // For example, a node at row 450 under a parent with 300 exposed rows needs ExposeRows(parent,
    // 151), which adds rows 300 to 450.
    for (int n = node; n >= 0; n = tree_->Parent(n)) path.push_back(n);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        int parent = tree_->Parent(*it);
        if (Exposed(parent) <= tree_->Row(*it)) ExposeRows(parent, tree_->Row(*it) + 1 - Exposed(parent));
    }
    return IndexOf(node);
}

void TocModel::ExposeRows(int parent, int count) {
    int first = Exposed(parent);
    // The count is clamped to the children left. A parent that has no index in the view gets
    // nothing, which keeps the counts in step with what the view knows.
    count = std::min(count, tree_->ChildCount(parent) - first);
    if (count <= 0) return;
    QModelIndex parentIndex = IndexOf(parent);
    if (parent >= 0 && !parentIndex.isValid()) return;
    beginInsertRows(parentIndex, first, first + count - 1);
    // The count changes between beginInsertRows and endInsertRows, so rowCount already reports it
    // when the view asks after the insert.
    exposed_[(size_t)(parent + 1)] = first + count;
    endInsertRows();
    // Runs after endInsertRows so the pane can expand rows that now exist.
    if (onExposed) onExposed(parent, first, first + count - 1);
}

bool TocModel::canFetchMore(const QModelIndex& parent) const {
    int node = NodeOf(parent);
    return !exposed_.empty() && Exposed(node) < tree_->ChildCount(node);
}

void TocModel::fetchMore(const QModelIndex& parent) {
    int node = NodeOf(parent);
    int first = Exposed(node), total = tree_->ChildCount(node);
    int count = 0, rows = 0;
    // Takes at least one child per batch and stops once the rows reach 300, where each child
    // counts 1 plus up to 300 of its own children when it is expanded. With every child collapsed,
    // a batch holds 300 children. When each child is expanded with 1000 children, the first one
    // already counts 301, so a batch holds one child.
    while (first + count < total && (count == 0 || rows < kFetchRows)) {
        int child = tree_->Child(node, first + count);
        rows += 1 + (tree_->Expanded(child) ? std::min(tree_->ChildCount(child), kFetchRows) : 0);
        count++;
    }
    ExposeRows(node, count);
}

QModelIndex TocModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0) return {};
    int node = tree_->Child(NodeOf(parent), row);
    // A negative node from Child, such as an out-of-range row, gives an invalid index.
    return node < 0 ? QModelIndex() : createIndex(row, 0, (quintptr)node);
}

QModelIndex TocModel::parent(const QModelIndex& child) const {
    int node = NodeOf(child);
    return node < 0 ? QModelIndex() : IndexOf(tree_->Parent(node));
}

int TocModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    // Only exposed rows are reported, which is what makes the view ask canFetchMore and fetchMore
    // for the rest.
    return Exposed(NodeOf(parent));
}

bool TocModel::hasChildren(const QModelIndex& parent) const {
    int node = NodeOf(parent);
    // Real children are reported, so the expand arrow shows before any child rows are exposed.
    return node < 0 ? tree_->Count() > 0 : tree_->HasChildren(node);
}

QVariant TocModel::data(const QModelIndex& index, int role) const {
    int node = NodeOf(index);
    if (node < 0) return {};
    if (role == Qt::DisplayRole) {
        return QString::fromStdU16String(tree_->Title(node));
    }
    if (role == Qt::ToolTipRole) {
        // This tooltip never carries the title line; the view builds the fuller one in
        // viewportEvent.
        return TooltipFor(tree_->Item(node), QString(), false);
    }
    return {};
}

// ---- tree view ----

TocTreeView::TocTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName("TOC");
    setWindowTitle("TOC");
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::StyledPanel);
    setTextElideMode(Qt::ElideRight);
}

void TocTreeView::mousePressEvent(QMouseEvent* e) {
    lastInput = Input::Mouse;
    // lastInput is Mouse during the base handling, so OnCurrentChanged, which the base call can
    // trigger, treats the change as a click.
    QModelIndex hit = indexAt(e->pos());
    // The row's own rectangle, without the expand button in front of it.
    bool onLabel = hit.isValid() && visualRect(hit).contains(e->pos());
    // Worked out before the base call changes the current index. Clicking the label of the row
    // that is already current changes nothing, so onReactivate is what navigates again.
    bool reactivate = onLabel && hit == currentIndex() && e->button() == Qt::LeftButton;
    QTreeView::mousePressEvent(e);
    // Later selection changes (focus, a reset) are not the user's choice.
    lastInput = Input::None;
    if (reactivate && onReactivate) onReactivate();
}

void TocTreeView::keyPressEvent(QKeyEvent* e) {
    lastInput = Input::Keyboard;
    // The pane's keys go first, then Enter. Otherwise the base handling runs with lastInput set to
    // Keyboard, so arrow-driven moves navigate only as KeyboardMayFollow allows.
    if (onKey && onKey(e)) {
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter) {
        onEnter();
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
    lastInput = Input::None;
}

bool TocTreeView::viewportEvent(QEvent* e) {
    if (e->type() != QEvent::ToolTip) {
        return QTreeView::viewportEvent(e);
    }
    auto* help = static_cast<QHelpEvent*>(e);
    QModelIndex index = indexAt(help->pos());
    auto* m = qobject_cast<TocModel*>(model());
    int node = m ? m->NodeOf(index) : -1;
    if (node < 0) {
        QToolTip::hideText();
        return true;
    }
    QString text = index.data(Qt::DisplayRole).toString();
    QRect row = visualRect(index);
    // The title counts as cut off when it would run more than 2 pixels past the viewport's width.
    bool cutOff = row.left() + fontMetrics().horizontalAdvance(text) > viewport()->width() + 2;
    auto* pane = qobject_cast<TocPane*>(parentWidget());
    // The tree is created by its pane, so the item comes from the pane's outline data. The event
    // is always consumed, so the base tooltip is never shown.
    TocItem* item = pane ? pane->data.Item(node) : nullptr;
    QString tip = item ? TooltipFor(item, text, cutOff) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), tip, this, row);
    }
    return true;
}

// ---- pane ----

TocPane::TocPane(FrameWindow* frame) : QWidget(nullptr), frame(frame) {
    setObjectName("TocContainer");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    label = new QWidget(this);
    label->setObjectName("LabelWithCloseWndClass");
    label->setAutoFillBackground(true);
    auto* labelLayout = new QHBoxLayout(label);
    labelLayout->setContentsMargins(4, 2, 2, 2);
    title = new QLabel(Tr("Bookmarks"), label);
    title->setFont(QApplication::font("QMessageBox"));
    closeButton = new QToolButton(label);
    closeButton->setObjectName("TocClose");
    closeButton->setAutoRaise(true);
    closeButton->setIcon(PlaceholderIcon(16));
    // A placeholder icon is shown first and the real icon is set after the first paint, if the
    // button still exists then.
    RunAfterFirstPaint([button = QPointer<QToolButton>(closeButton)] {
        if (button) button->setIcon(ToolbarIcon("window-close", 16, button->devicePixelRatioF()));
    });
    closeButton->setToolTip(Tr("Close"));
    labelLayout->addWidget(title, 1);
    labelLayout->addWidget(closeButton);
    layout->addWidget(label);

    tree = new TocTreeView(this);
    model = new TocModel(&data, this);
    tree->setModel(model);
    layout->addWidget(tree, 1);

    connect(closeButton, &QToolButton::clicked, this, [this] { ToggleToc(this->frame); });
    connect(tree, &QTreeView::expanded, this, &TocPane::OnExpanded);
    connect(tree, &QTreeView::collapsed, this, &TocPane::OnCollapsed);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { OnCurrentChanged(current); });
    tree->onReactivate = [this] {
        int node = model->NodeOf(tree->currentIndex());
        if (node >= 0) NavigateToTocItem(this->frame, data.Item(node));
    };
    // Enter does the same as clicking the current row again: it navigates to that row's item.
    tree->onEnter = tree->onReactivate;
    tree->onKey = [this](QKeyEvent* e) { return OnKey(e); };
    // Rows handed over later (scrolling, a jump) open as the outline says.
    model->onExposed = [this](int parent, int first, int last) {
        // Rows under a collapsed parent are skipped here; they are handled when that parent is
        // expanded.
        if (parent < 0 || tree->isExpanded(model->IndexOf(parent))) ShowExpansion(parent, first, last);
    };
    hide();
}

void TocPane::ShowExpansion(int node) {
    ShowExpansion(node, 0, model->Exposed(node) - 1);
}

void TocPane::ShowExpansion(int node, int firstRow, int lastRow) {
    // Works from a list instead of recursing. While expanding_ is set, a call that re-enters
    // through expand and OnExpanded only adds its range, and the outer loop drains it. For each
    // child with children: stored open and shown open queues its rows, stored open but shown
    // closed is expanded, and stored closed but shown open is collapsed.
    pendingExpand_.push_back({node, firstRow, lastRow});
    if (expanding_) return;
    expanding_ = true;
    while (!pendingExpand_.empty()) {
        Rows rows = pendingExpand_.back();
        pendingExpand_.pop_back();
        int n = rows.node;
        // Nodes at level 64 or deeper are not opened any further.
        if (n >= 0 && data.Level(n) >= kMaxAutoExpandLevel) continue;
        // Rows not yet exposed are left alone; they are handled when onExposed reports them.
        for (int r = rows.first; r <= rows.last && r < model->Exposed(n); r++) {
            int child = data.Child(n, r);
            if (!data.HasChildren(child)) continue;
            QModelIndex index = model->IndexOf(child);
            if (data.Expanded(child)) {
                if (tree->isExpanded(index)) {
                    pendingExpand_.push_back({child, 0, model->Exposed(child) - 1});
                } else {
                    tree->expand(index);  // comes back through OnExpanded
                }
            } else if (tree->isExpanded(index)) {
                tree->collapse(index);
            }
        }
    }
    expanding_ = false;
}

void TocPane::ExpandSubtree(int node, bool expand) {
    data.SetSubtreeExpanded(node, expand);
    // Exposing gives the node a valid index even if its row was never fetched. An already open
    // node is walked directly; otherwise expand calls OnExpanded, which walks it.
    QModelIndex index = model->Expose(node);
    if (expand) {
        if (tree->isExpanded(index)) ShowExpansion(node);
        else tree->expand(index);
    } else {
        tree->collapse(index);
    }
}

void TocPane::ExpandAll(bool expand) {
    if (expand) {
        data.SetAllExpanded(true);
    } else if (data.ChildCount(-1) > 1) {
        for (int r = 1; r < data.ChildCount(-1); r++) data.SetSubtreeExpanded(data.Child(-1, r), false);
    } else if (data.ChildCount(-1) == 1) {
        int root = data.Child(-1, 0);
        for (int r = 0; r < data.ChildCount(root); r++) data.SetSubtreeExpanded(data.Child(root, r), false);
    }
    ShowExpansion(-1);
}

void TocPane::OnExpanded(const QModelIndex& index) {
    int node = model->NodeOf(index);
    if (node < 0) return;
    data.SetExpanded(node, true);
    // Expanded before its first layout, the widget did not ask for rows.
    if (model->Exposed(node) == 0 && model->canFetchMore(index)) model->fetchMore(index);
    ShowExpansion(node);
    // Expansion done by ShowExpansion (expanding_ set) is not saved; only the user's expands reach
    // the tab's state.
    if (!expanding_ && frame->currentTab) frame->currentTab->tocState = data.CollectState();
}

void TocPane::OnCollapsed(const QModelIndex& index) {
    int node = model->NodeOf(index);
    if (node < 0) return;
    data.SetExpanded(node, false);
    if (!expanding_ && frame->currentTab) frame->currentTab->tocState = data.CollectState();
}

void TocPane::OnCurrentChanged(const QModelIndex& current) {
    int node = model->NodeOf(current);
    // syncing marks selection changes made by UpdateTocSelection, so they do not navigate back.
    // With lastInput None (focus changes, a reset) nothing is followed either.
    if (syncing || node < 0) return;
    TocItem* item = data.Item(node);
    if (tree->lastInput == TocTreeView::Input::Mouse ||
        (tree->lastInput == TocTreeView::Input::Keyboard && KeyboardMayFollow(item))) {
        NavigateToTocItem(frame, item);
    }
}

bool TocPane::OnKey(QKeyEvent* e) {
    // The keypad flag is stripped so that Tab is compared on the other modifiers only. Keypad *
    // opens and keypad / closes: with Shift the whole outline, else the current subtree.
    Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    bool keypad = e->modifiers().testFlag(Qt::KeypadModifier);
    int node = model->NodeOf(tree->currentIndex());
    if (keypad && (e->key() == Qt::Key_Asterisk || e->key() == Qt::Key_Slash)) {
        bool expand = e->key() == Qt::Key_Asterisk;
        if (mods.testFlag(Qt::ShiftModifier)) {
            ExpandAll(expand);
        } else if (node >= 0) {
            ExpandSubtree(node, expand);
        }
        tree->scrollTo(tree->currentIndex());
        if (frame->currentTab) frame->currentTab->tocState = data.CollectState();
        return true;
    }
    // Plain Tab moves focus to the canvas.
    if (e->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
        frame->canvas->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (e->key() == Qt::Key_Escape || (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        // Ctrl+Tab between tabs, Escape as on the document.
        if (HandleFrameKeyEvent(frame, e)) return true;
        if (e->key() == Qt::Key_Escape) {
            // When the frame does not take Escape, a new key event with the same key, modifiers
            // and text is sent to the canvas.
            QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
            QApplication::sendEvent(frame->canvas, &copy);
            return true;
        }
    }
    return false;
}

// ---- frame operations ----

void NavigateToTocItem(FrameWindow* frame, TocItem* item) {
    if (!frame || !item) return;
    // The controller is captured now, so a document switch before the queued call runs is
    // detected.
    DocController* ctrl = frame->ctrl;
    TocPane* pane = PaneOf(frame);
    QPointer<TocPane> guard(pane);
    // After the tree's own handling of the click or key has finished.
    QMetaObject::invokeMethod(
        qApp,
        [frame, ctrl, item, guard] {
            // Drops the jump if the pane is gone, the frame has closed, the frame now has another
            // controller, the tree was unloaded, or the item is no longer in the loaded outline.
            if (!guard || !IsLiveFrame(frame) || frame->ctrl != ctrl || !ctrl || !guard->loaded ||
                guard->data.NodeOfItem(item) < 0) {
                return;
            }
            // While navigating is set, UpdateTocSelection returns early, so any page change during
            // the jump leaves the chosen entry selected.
            guard->navigating = true;
            if (PageDestination* dest = item->GetLink()) {
                FollowLinkInFrame(frame, dest);
            } else if (item->pageNo > 0) {
                ctrl->ShowPage(item->pageNo, true);
            }
            // The guard is checked again because the pane could be gone by the time the jump
            // returns.
            if (guard) guard->navigating = false;
        },
        Qt::QueuedConnection);
}

void LoadTocTree(FrameWindow* frame) {
    TocPane* pane = PaneOf(frame);
    // Loads once until ClearTocTree. Updates are off during the reload and the first expansion
    // pass, and the selection is synced to the current page at the end.
    if (!pane || pane->loaded || !frame->ctrl || !frame->currentTab) return;
    TocItem* root = frame->ctrl->OutlineRoot();
    if (!root) return;
    pane->tree->setUpdatesEnabled(false);
    pane->model->Reload(root, frame->currentTab->tocState);
    pane->tree->setLayoutDirection(pane->data.RightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    pane->loaded = true;
    pane->ShowExpansion(-1);
    UpdateTocColors(frame);
    pane->tree->setUpdatesEnabled(true);
    UpdateTocSelection(frame, frame->ctrl->CurrentPage());
}

void ClearTocTree(FrameWindow* frame) {
    TocPane* pane = PaneOf(frame);
    if (!pane || !pane->loaded) return;
    pane->tree->setUpdatesEnabled(false);
    // A null root with empty state empties the model; loaded turns false so the next LoadTocTree
    // builds it again.
    pane->model->Reload(nullptr, {});
    pane->loaded = false;
    pane->tree->setUpdatesEnabled(true);
}

void SetSidebarVisible(FrameWindow* frame, bool showToc, bool showFavorites) {
    (void)showFavorites;  // the favorites pane comes with the favorites
    TocPane* pane = PaneOf(frame);
    if (!pane) return;
    // The tab remembers the requested state even when the pane can't show, that is without an
    // outline or during a presentation.
    if (frame->currentTab) frame->currentTab->showToc = showToc;
    bool canShow = frame->ctrl && frame->ctrl->HasOutline() && !frame->presentation;
    pane->shown = showToc && canShow;
    if (pane->shown) LoadTocTree(frame);
    pane->setVisible(pane->shown);
}

void ToggleToc(FrameWindow* frame) {
    TocPane* pane = PaneOf(frame);
    if (!pane) return;
    bool show = !pane->shown;
    // The setting is written, then focus goes to the tree when the pane shows, or back to the
    // canvas if it was inside the hidden pane.
    CurrentSettings().ShowToc = show;
    SetSidebarVisible(frame, show, CurrentSettings().ShowFavorites);
    if (pane->shown) {
        pane->tree->setFocus(Qt::OtherFocusReason);
    } else if (pane->isAncestorOf(QApplication::focusWidget())) {
        frame->canvas->setFocus(Qt::OtherFocusReason);
    }
}

void UpdateTocSelection(FrameWindow* frame, int page) {
    TocPane* pane = PaneOf(frame);
    if (!pane || !pane->shown || !pane->loaded || pane->navigating) return;
    int node = pane->data.NodeForPage(page);
    if (node < 0) return;
    // Exposing first makes the row exist in the view even when it is deep or not yet fetched.
    // syncing stops OnCurrentChanged from navigating while the selection moves.
    QModelIndex index = pane->model->Expose(node);
    if (index == pane->tree->currentIndex()) return;
    pane->syncing = true;
    pane->tree->setCurrentIndex(index);
    pane->tree->scrollTo(index);
    pane->syncing = false;
}

std::vector<int> CollectTocState(FrameWindow* frame) {
    TocPane* pane = PaneOf(frame);
    // Taken from the live outline while loaded; otherwise the tab's saved state is returned.
    if (pane && pane->loaded) return pane->data.CollectState();
    return frame && frame->currentTab ? frame->currentTab->tocState : std::vector<int>();
}

void UpdateTocColors(FrameWindow* frame) {
    TocPane* pane = PaneOf(frame);
    if (!pane) return;
    const AppSettings& s = CurrentSettings();
    QPalette treePal = QApplication::palette(pane->tree);
    QPalette labelPal = QApplication::palette(pane->label);
    labelPal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    labelPal.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
    // Ebook colours apply only to reflowed documents with UseSysColors off. Otherwise the label
    // takes the button colours, and the tree frame is dropped only for ebooks.
    bool ebook = frame->ctrl && frame->ctrl->AsReflow() && !s.UseSysColors;
    if (ebook) {
        QColor bg = FromColorRef(s.EbookUI.BackgroundColor), fg = FromColorRef(s.EbookUI.TextColor);
        labelPal.setColor(QPalette::Window, bg);
        labelPal.setColor(QPalette::WindowText, fg);
        treePal.setColor(QPalette::Base, bg);
        treePal.setColor(QPalette::Text, fg);
    }
    pane->label->setPalette(labelPal);
    pane->title->setPalette(labelPal);
    pane->tree->setPalette(treePal);
    pane->tree->setFrameShape(ebook ? QFrame::NoFrame : QFrame::StyledPanel);
}
