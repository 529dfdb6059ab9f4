// The contents pane's view of a document's TocItem tree: the nodes in
// pre-order with random access to children (the tree widget asks for rows
// by number), each node's expanded state, the state remembered per document
// (ids whose expansion differs from the item's own open flag), the entry
// that matches a page, and the reading direction of the titles.
//
// Building is one pass over the items and allocates a few flat arrays, so a
// tree of 100,000 entries is ready in milliseconds; titles are normalised
// only when asked for. The items are borrowed from the controller, which
// keeps them for the life of the document.
//
// Threading: owned and used by one thread (the UI thread).
#pragma once

#include <string>
#include <vector>

#include "engines/DocEngine.h"

// Leading and trailing white space dropped, every inner run of white space
// (control characters count as white space) turned into one space.
std::u16string NormalizeTocTitle(const std::u16string& title);

// More right-to-left letters (Hebrew, Arabic) than left-to-right ones
// (Latin letters and ligatures) in all titles: the pane is mirrored.
bool IsTocRightToLeft(const TocItem* root);

class TocTree {
  public:
    // `root` is the first top-level item (its siblings are the others);
    // `state` the ids remembered for the document.
    void Reset(TocItem* root, const std::vector<int>& state);
    void Clear() { Reset(nullptr, {}); }

    int Count() const { return (int)nodes_.size(); }
    // IsTocRightToLeft of the tree, worked out while building.
    bool RightToLeft() const { return rightToLeft_; }
    TocItem* Item(int node) const { return nodes_[(size_t)node].item; }
    int Parent(int node) const { return nodes_[(size_t)node].parent; }
    int Level(int node) const;
    // Index among its siblings.
    int Row(int node) const { return nodes_[(size_t)node].row; }
    // parent -1 stands for the top level.
    int ChildCount(int parent) const;
    int Child(int parent, int row) const;
    bool HasChildren(int node) const { return nodes_[(size_t)node].childCount > 0; }
    std::u16string Title(int node) const { return NormalizeTocTitle(Item(node)->title); }

    bool Expanded(int node) const { return nodes_[(size_t)node].expanded; }
    // Nodes without children never count as expanded.
    void SetExpanded(int node, bool expanded);
    // Every node with children, or the subtree of `node` (itself included).
    void SetAllExpanded(bool expanded);
    void SetSubtreeExpanded(int node, bool expanded);

    // The ids to remember: every item with children whose expansion differs
    // from its open flag, in pre-order.
    std::vector<int> CollectState() const;
    // The entry to select for `page`: among the visible entries (top level,
    // and the children of expanded ones) in order, the last one of the
    // highest page not after `page`; the first top-level entry when none
    // qualifies; -1 for an empty tree.
    int NodeForPage(int page) const;
    // The node of an item, -1 when it is not in the tree.
    int NodeOfItem(const TocItem* item) const;

  private:
    struct Node {
        TocItem* item;
        int parent;
        int row;
        int childStart;  // into children_
        int childCount;
        bool expanded;
    };
    std::vector<Node> nodes_;
    std::vector<int> children_;  // each node's children, contiguous
    std::vector<int> topLevel_;
    bool rightToLeft_ = false;
};
