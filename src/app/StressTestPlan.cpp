/*
 * Plans a stress run without windows: CollectStressFiles turns a path into a naturally sorted,
 * optionally shuffled file list, StressPages filters page numbers through ranges, and
 * FormatStressDuration words elapsed seconds; the three share no state.
 */
#include "app/StressTestPlan.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <random>

#include "engines/EngineFactory.h"
#include "utils/StrUtil.h"

StressFileList CollectStressFiles(const std::string& path, const std::optional<std::string>& filter,
                                  bool shuffle, uint32_t seed, FILE* out) {
    namespace fs = std::filesystem;
    StressFileList list;
    std::error_code ec;
    // A single file is returned as given, with no filter, support check or output applied to it.
    if (fs::is_regular_file(path, ec)) {
        list.files.push_back(path);
        return list;
    }
    // Any other path that is not a folder, including one whose status cannot be read, sets
    // pathMissing.
    if (!fs::is_directory(path, ec)) {
        list.pathMissing = true;
        return list;
    }
    if (out) fprintf(out, "Scanning for files in directory %s\n", path.c_str());
    // Links are not followed, so a link to a parent folder cannot loop.
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    // A scan error ends the loop and keeps the files found so far; entries whose type cannot be
    // read are skipped.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string file = it->path().string();
        std::string name = it->path().filename().string();
        bool take = filter ? fnmatch(filter->c_str(), name.c_str(), FNM_CASEFOLD) == 0
                           : EngineFactory::IsSupportedFile(file, false, true);
        if (take) list.files.push_back(file);
    }
    // Sorting before the shuffle makes the shuffled order depend only on the seed, not on the
    // order the folder lists its entries.
    std::sort(list.files.begin(), list.files.end(),
              [](const std::string& a, const std::string& b) { return str::NaturalCompare(a, b) < 0; });
    if (out) fprintf(out, "Found %d files", (int)list.files.size());
    if (shuffle) {
        std::mt19937 rng(seed);
        std::shuffle(list.files.begin(), list.files.end(), rng);
        if (out) fprintf(out, "\nAfter randomization: %d files", (int)list.files.size());
    }
    if (out) {
        fputc('\n', out);
        if (list.files.empty() && filter) fprintf(out, "Didn't find any files matching filter '%s'\n", filter->c_str());
        fflush(out);
    }
    return list;
}

std::vector<int> StressPages(int pageCount, const std::optional<PageRangeList>& ranges) {
    std::vector<int> pages;
    // Each page is tested once, so overlapping ranges add no duplicates: 5 pages with ranges 2-3
    // and 3-9 give 2, 3, 4, 5.
    for (int p = 1; p <= pageCount; p++) {
        bool wanted = !ranges;
        if (ranges) {
            for (const PageRange& r : *ranges) {
                if (r.first <= p && p <= r.last) wanted = true;
            }
        }
        if (wanted) pages.push_back(p);
    }
    return pages;
}

std::string FormatStressDuration(int64_t seconds) {
    // For 3725 seconds this gives 1, 2 and 5, worded "1 hrs 2 mins 5 secs"; 65 seconds gives "1
    // mins 5 secs".
    int64_t hrs = seconds / 3600, mins = seconds % 3600 / 60, secs = seconds % 60;
    char buf[80];
    if (hrs > 0) {
        snprintf(buf, sizeof(buf), "%d hrs %d mins %d secs", (int)hrs, (int)mins, (int)secs);
    } else if (mins > 0) {
        snprintf(buf, sizeof(buf), "%d mins %d secs", (int)mins, (int)secs);
    } else {
        snprintf(buf, sizeof(buf), "%d secs", (int)secs);
    }
    return buf;
}
