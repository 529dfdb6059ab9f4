// The stress test's plan, without windows: which files it renders, in what
// order, which of their pages, and how it words its results. The window side
// (src/ui/StressTest) drives the normal display through this plan.
//
// Threading: UI thread (plain functions over values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

struct StressFileList {
    std::vector<std::string> files;
    bool pathMissing = false;
};

// A file renders itself; a folder gives every file below it whose name
// matches `filter` (shell wildcards, case ignored) or, without a filter,
// every file of a kind the viewer opens. Natural order; shuffled with
// `shuffle` (seeded for repeatable tests). Writes the scan's progress lines
// to `out` when it is not null.
StressFileList CollectStressFiles(const std::string& path, const std::optional<std::string>& filter,
                                  bool shuffle, uint32_t seed, FILE* out);

// Pages 1..pageCount that `ranges` selects (all without ranges), in order.
std::vector<int> StressPages(int pageCount, const std::optional<PageRangeList>& ranges);

// "%d hrs %d mins %d secs", "%d mins %d secs" or "%d secs": larger units
// only when they are above 0.
std::string FormatStressDuration(int64_t seconds);
