// The table-of-contents pane at the side of a frame: the "Bookmarks" title
// with its close button and the tree of the document's outline. Choosing an
// entry moves the document there; the tree follows the reading position and
// its expansion state is remembered per document. The tree widget asks the
// model only for the rows it shows, so long outlines fill without a stall.
//
// Threading: UI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/TocTree.h"

class FrameWindow;
class DocController;
class QKeyEvent;
class QLabel;
class QToolButton;

// The outline as the tree widget sees it; the rows come from a TocTree.
// Rows are handed to the widget in batches (fetchMore) as it scrolls down or
// expands an entry, so it lays out only about what it shows, however long
// the outline is.
class TocModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit TocModel(TocTree* tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {}
    void Reload(TocItem* root, const std::vector<int>& state);
    // The index of a node the widget already has (invalid otherwise).
    QModelIndex IndexOf(int node) const;
    // The index of a node, handing the widget the rows up to it first.
    QModelIndex Expose(int node);
    // How many children of `node` (-1: the top level) the widget has.
    int Exposed(int node) const { return exposed_.empty() ? 0 : exposed_[(size_t)(node + 1)]; }
    int NodeOf(const QModelIndex& index) const { return index.isValid() ? (int)index.internalId() : -1; }
    // Rows first..last of `parent` were handed over.
    std::function<void(int parent, int first, int last)> onExposed;

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    void ExposeRows(int parent, int count);
    TocTree* tree_;
    std::vector<int> exposed_;  // per node (index node + 1), the children handed over
};

class TocTreeView : public QTreeView {
    Q_OBJECT
  public:
    explicit TocTreeView(QWidget* parent);
    // How the last selection change came about.
    enum class Input { None, Mouse, Keyboard };
    Input lastInput = Input::None;
    // Set by a click on the label of the entry already selected.
    std::function<void()> onReactivate;
    std::function<void()> onEnter;
    std::function<bool(QKeyEvent*)> onKey;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool viewportEvent(QEvent* e) override;
};

class TocPane : public QWidget {
    Q_OBJECT
  public:
    explicit TocPane(FrameWindow* frame);

    FrameWindow* frame;
    QWidget* label = nullptr;  // the title with its close button
    QLabel* title = nullptr;
    QToolButton* closeButton = nullptr;
    TocTreeView* tree = nullptr;
    TocTree data;
    TocModel* model = nullptr;
    bool loaded = false;      // the tree holds the current document's entries
    bool shown = false;       // the pane is meant to show (the widget may be hidden with its frame)
    bool navigating = false;  // an entry is being followed: the tree does not re-sync meanwhile
    bool syncing = false;     // the selection is being set from the reading position

    // Expands, in the widget, the children of `node` the model marks
    // expanded, and theirs in turn (iteratively: outlines can be deep).
    void ShowExpansion(int node);
    void ShowExpansion(int node, int firstRow, int lastRow);
    // Expands or collapses a subtree, or the whole tree, in both.
    void ExpandSubtree(int node, bool expand);
    void ExpandAll(bool expand);

  private:
    void OnExpanded(const QModelIndex& index);
    void OnCollapsed(const QModelIndex& index);
    void OnCurrentChanged(const QModelIndex& current);
    bool OnKey(QKeyEvent* e);
    struct Rows {
        int node, first, last;
    };
    std::vector<Rows> pendingExpand_;
    bool expanding_ = false;
};

// Fills the tree from the controller's outline once per document.
void LoadTocTree(FrameWindow* frame);
// Empties the tree (the document closes or is replaced).
void ClearTocTree(FrameWindow* frame);
// Hides the pane when it shows; else shows it and focuses the tree. The
// ShowToc setting and the tab remember the choice.
void ToggleToc(FrameWindow* frame);
// Shows or hides the sidebar: the pane shows when asked for and the
// document has an outline (never in presentation).
void SetSidebarVisible(FrameWindow* frame, bool showToc, bool showFavorites);
// Selects the entry of `page` (the current page changed).
void UpdateTocSelection(FrameWindow* frame, int page);
// The tab's expansion state to remember; the tab's own list when the tree
// does not hold its document.
std::vector<int> CollectTocState(FrameWindow* frame);
// System colours, or the ebook colours for reflowed books.
void UpdateTocColors(FrameWindow* frame);
// Follows an entry, after the tree's own event handling has finished.
void NavigateToTocItem(FrameWindow* frame, TocItem* item);
