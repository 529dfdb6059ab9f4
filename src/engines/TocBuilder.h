// Helpers for engines that build a TocItem tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engines/DocEngine.h"

// Links items given in pre-order, each with its depth (0 = top level), into
// a tree, and numbers them 1, 2, ... in that order. An item deeper than one
// level below its predecessor hangs one level below it. Works without
// recursion, so deep outlines cost no stack.
class TocTreeBuilder {
  public:
    // Returns the item, still owned by the tree.
    TocItem* Add(std::unique_ptr<TocItem> item, int depth);
    bool Empty() const { return !root_; }
    // The first top-level item (none when nothing was added); the builder is
    // empty afterwards.
    std::unique_ptr<TocItem> Finish();

  private:
    std::unique_ptr<TocItem> root_;
    std::vector<TocItem*> path_;  // the newest item of each level down to the newest item
    int nextId_ = 1;
};

// Outline titles are shown in a one-line tree: control characters other
// than tab, line feed and carriage return become spaces.
std::u16string CleanTocTitle(std::u16string title);
