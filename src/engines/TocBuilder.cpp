/*
 * Links items given in pre-order into a tree by depth. path_ holds the newest item of each level,
 * so Add takes the parent from it, clamps the depth, and cuts path_ back to end at the new item.
 * Finish gives up the root and resets the numbering.
 */
#include "engines/TocBuilder.h"

#include <algorithm>

TocItem* TocTreeBuilder::Add(std::unique_ptr<TocItem> item, int depth) {
    TocItem* added = item.get();
    added->id = nextId_++;
    // Depth 5 with two levels in path_ clamps to level 2, a child of the newest depth-1 item; a
    // negative depth becomes top level.
    size_t level = depth < 0 ? 0 : std::min((size_t)depth, path_.size());
    if (level == 0) {
        if (root_) {
            root_->AddSibling(std::move(item));
        } else {
            root_ = std::move(item);
        }
    } else {
        TocItem* parent = path_[level - 1];
        if (parent->child) {
            parent->child->AddSibling(std::move(item));
        } else {
            parent->child = std::move(item);
        }
    }
    path_.resize(level);
    path_.push_back(added);
    return added;
}

std::unique_ptr<TocItem> TocTreeBuilder::Finish() {
    path_.clear();
    nextId_ = 1;
    return std::move(root_);
}

std::u16string CleanTocTitle(std::u16string title) {
    for (char16_t& c : title) {
        if (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            c = u' ';
        }
    }
    return title;
}
