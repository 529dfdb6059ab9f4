/*
 * Flattens a TocItem tree, linked through child and next pointers, into arrays indexed by node and
 * row. Reset numbers nodes in pre-order with an explicit stack while counting each parent's
 * children, then a prefix sum gives every parent a contiguous slice of children_ that a second
 * pass fills. Expansion lives in the nodes; Reset and CollectState convert it to and from the
 * remembered id list.
 */
#include "app/TocTree.h"

#include <algorithm>

namespace {

bool IsTitleSpace(char16_t c) {
    if (c <= 0x20 || c == 0x7F || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x3000) {
        return true;
    }
    return (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F;
}

// Every item of the tree in pre-order, without recursion (outlines can be
// nested deeper than the stack allows).
template <typename Fn>
void ForEachItem(const TocItem* root, Fn fn) {
    std::vector<const TocItem*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        const TocItem* item = stack.back();
        stack.pop_back();
        fn(item);
        // The sibling is pushed before the child, so the child's whole subtree is visited before
        // the sibling.
        if (item->next) stack.push_back(item->next.get());
        if (item->child) stack.push_back(item->child.get());
    }
}

}  // namespace

std::u16string NormalizeTocTitle(const std::u16string& title) {
    std::u16string out;
    out.reserve(title.size());
    bool pendingSpace = false;
    for (char16_t c : title) {
        if (IsTitleSpace(c)) {
            // A space is queued only after text and written only before more text, so leading and
            // trailing runs vanish: "  A \t B " gives "A B".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += u' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

// Adds the title's left-to-right letters (Latin, Latin ligatures) and
// right-to-left ones (Hebrew, Arabic) to the counts.
static void CountDirectionLetters(const std::u16string& title, size_t& ltr, size_t& rtl) {
    for (char16_t c : title) {
        if (c < 0x80) {
            ltr += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        } else if (c >= 0xFB00 && c <= 0xFB06) {
            ltr++;
        } else if ((c >= 0x0590 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB50 && c <= 0xFDFF) ||
                   (c >= 0xFE70 && c <= 0xFEFF)) {
            rtl++;
        }
    }
}

bool IsTocRightToLeft(const TocItem* root) {
    size_t ltr = 0, rtl = 0;
    ForEachItem(root, [&](const TocItem* item) { CountDirectionLetters(item->title, ltr, rtl); });
    // Ties, including titles with no counted letters and an empty tree, read as left to right.
    return ltr < rtl;
}

void TocTree::Reset(TocItem* root, const std::vector<int>& state) {
    nodes_.clear();
    children_.clear();
    topLevel_.clear();
    std::vector<int> listed(state);
    std::sort(listed.begin(), listed.end());
    size_t ltr = 0, rtl = 0;
    struct Pending {
        TocItem* item;
        int parent;
    };
    std::vector<Pending> stack;
    if (root) stack.push_back({root, -1});
    int topCount = 0;
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        int node = (int)nodes_.size();
        // Siblings are popped in order, each after the previous one's subtree, so rows count 0, 1,
        // 2 under each parent, whose node is already numbered.
        int row = p.parent < 0 ? topCount++ : nodes_[(size_t)p.parent].childCount++;
        nodes_.push_back(Node{p.item, p.parent, row, 0, 0, false});
        CountDirectionLetters(p.item->title, ltr, rtl);
        if (p.item->next) stack.push_back({p.item->next.get(), p.parent});
        if (p.item->child) stack.push_back({p.item->child.get(), node});
    }
    int start = 0;
    for (Node& n : nodes_) {
        // A running total of child counts: counts 2, 0, 1 give starts 0, 2, 2, and children_ gets
        // 3 slots.
        n.childStart = start;
        start += n.childCount;
        // Expanded when the open flag and membership in the sorted state disagree: an open item
        // listed in the state starts collapsed, an unlisted one open.
        n.expanded = n.childCount > 0 &&
                     (n.item->open != std::binary_search(listed.begin(), listed.end(), n.item->id));
    }
    rightToLeft_ = ltr < rtl;
    children_.resize((size_t)start);
    topLevel_.resize((size_t)topCount);
    for (int i = 0; i < (int)nodes_.size(); i++) {
        const Node& n = nodes_[(size_t)i];
        if (n.parent < 0) {
            topLevel_[(size_t)n.row] = i;
        } else {
            children_[(size_t)(nodes_[(size_t)n.parent].childStart + n.row)] = i;
        }
    }
}

int TocTree::Level(int node) const {
    int level = 0;
    for (int p = Parent(node); p >= 0; p = Parent(p)) level++;
    return level;
}

int TocTree::ChildCount(int parent) const {
    return parent < 0 ? (int)topLevel_.size() : nodes_[(size_t)parent].childCount;
}

int TocTree::Child(int parent, int row) const {
    if (row < 0 || row >= ChildCount(parent)) return -1;
    return parent < 0 ? topLevel_[(size_t)row] : children_[(size_t)(nodes_[(size_t)parent].childStart + row)];
}

void TocTree::SetExpanded(int node, bool expanded) {
    Node& n = nodes_[(size_t)node];
    n.expanded = expanded && n.childCount > 0;
}

void TocTree::SetAllExpanded(bool expanded) {
    for (int i = 0; i < Count(); i++) SetExpanded(i, expanded);
}

void TocTree::SetSubtreeExpanded(int node, bool expanded) {
    std::vector<int> stack{node};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        SetExpanded(n, expanded);
        for (int r = 0; r < ChildCount(n); r++) stack.push_back(Child(n, r));
    }
}

std::vector<int> TocTree::CollectState() const {
    std::vector<int> ids;
    for (const Node& n : nodes_) {
        // The same disagreement test as Reset, so passing this list back to Reset restores each
        // expansion when ids are distinct.
        if (n.childCount > 0 && n.expanded != n.item->open) ids.push_back(n.item->id);
    }
    return ids;
}

int TocTree::NodeForPage(int page) const {
    if (topLevel_.empty()) return -1;
    int best = -1, bestPage = 0;
    // Pushed in reverse so the first entry pops first, and children likewise, keeping the walk in
    // display order.
    std::vector<int> stack(topLevel_.rbegin(), topLevel_.rend());
    while (!stack.empty()) {
        int node = stack.back();
        stack.pop_back();
        const Node& n = nodes_[(size_t)node];
        int p = n.item->pageNo;
        // Several entries on the current page: the last of them wins, so
        // the walk goes on until an entry of another page follows them.
        if (bestPage == page && p > 0 && p != page) break;
        // Entries with no page (0 or less) are ignored; >= lets a later entry of the same page
        // win. For page 5 and visible pages 3, 5, 5, 7 the second 5 wins and the 7 stops the walk.
        if (p > 0 && p <= page && p >= bestPage) {
            best = node;
            bestPage = p;
        }
        if (n.expanded) {
            for (int r = n.childCount - 1; r >= 0; r--) stack.push_back(children_[(size_t)(n.childStart + r)]);
        }
    }
    // With no entry at or before page, as for page 2 when the first entry is on page 3, the first
    // top-level node is chosen.
    return best >= 0 ? best : topLevel_[0];
}

int TocTree::NodeOfItem(const TocItem* item) const {
    for (int i = 0; i < Count(); i++) {
        if (nodes_[(size_t)i].item == item) return i;
    }
    return -1;
}
