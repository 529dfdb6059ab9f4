// Benchmark mode: loads documents, renders their pages and prints timings to
// the standard error stream. Runs without any user interface.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"

struct BenchSettings {
    // When false, ebooks and CHM files get their own benchmarks instead of
    // the fixed-page one (once those readers exist).
    bool ebookUseFixedPageUI = false;
    bool chmUseFixedPageUI = false;
    // The ebook benchmark lays books out with this font; sizes outside
    // 7..32 count as 12.5.
    std::string ebookFontName = "Georgia";
    float ebookFontSize = 12.5f;
};

void RunBenchmarks(const std::vector<BenchJob>& jobs, const BenchSettings& settings = {},
                   FILE* out = stderr);
