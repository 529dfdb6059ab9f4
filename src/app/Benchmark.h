// Benchmark mode: loads documents, renders their pages and prints timings to
// the standard error stream. Runs without any user interface.
#pragma once

#include <cstdio>
#include <vector>

#include "app/CommandLine.h"

struct BenchSettings {
    // When false, ebooks and CHM files get their own benchmarks instead of
    // the fixed-page one (once those readers exist).
    bool ebookUseFixedPageUI = false;
    bool chmUseFixedPageUI = false;
};

void RunBenchmarks(const std::vector<BenchJob>& jobs, const BenchSettings& settings = {},
                   FILE* out = stderr);
