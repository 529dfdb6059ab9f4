/*
 * Tests the stress-test helpers. FormatStressDuration turns a count of seconds into text, and
 * StressPages lists the pages a range selection keeps. CollectStressFiles scans a folder tree into
 * a sorted or shuffled file list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "TestSupport.h"
#include "app/StressTestPlan.h"

TEST(StressTestPlan, DurationNamesOnlyTheUnitsItNeeds) {
    struct Case {
        int64_t secs;
        const char* text;
    } cases[] = {
        {0, "0 secs"}, {59, "59 secs"}, {60, "1 mins 0 secs"}, {3599, "59 mins 59 secs"},
        {3600, "1 hrs 0 mins 0 secs"}, {90061, "25 hrs 1 mins 1 secs"},
    };
    // 90061 seconds is 25 hours (90000) plus 61, which gives 1 minute and 1 second. Hours are not
    // folded into days.
    for (const Case& c : cases) EXPECT_EQ(FormatStressDuration(c.secs), c.text) << c.secs;
}

TEST(StressTestPlan, PagesFromRanges) {
    EXPECT_EQ(StressPages(3, std::nullopt), (std::vector<int>{1, 2, 3}));
    // An open range such as 9- runs to the last page, and ranges past the page count add nothing.
    EXPECT_EQ(StressPages(10, ParsePageRanges("2-3,9-")), (std::vector<int>{2, 3, 9, 10}));
    EXPECT_EQ(StressPages(2, ParsePageRanges("5-7")), (std::vector<int>{}));
    EXPECT_EQ(StressPages(0, std::nullopt), (std::vector<int>{}));
}

TEST(StressTestPlan, FolderScanFiltersSortsAndShuffles) {
    std::string dir = testsupport::MakeTempDir();
    mkdir((dir + "/sub").c_str(), 0700);
    for (const char* name : {"a10.pdf", "a2.PDF", "notes.xyz", "sub/b1.pdf", "sub/c.djvu"}) {
        testsupport::WriteFile(dir + "/" + name, "x");
    }
    StressFileList pdfs = CollectStressFiles(dir, "*.pdf", false, 1, nullptr);
    // The filter ignores case, subfolders are searched, and names sort by their numbers, so a2
    // comes before a10.
    EXPECT_EQ(pdfs.files, (std::vector<std::string>{dir + "/a2.PDF", dir + "/a10.pdf", dir + "/sub/b1.pdf"}));

    // Without a filter: every kind the viewer opens, not the unknown file.
    StressFileList all = CollectStressFiles(dir, std::nullopt, false, 1, nullptr);
    EXPECT_EQ(all.files.size(), 4u);
    EXPECT_EQ(std::count(all.files.begin(), all.files.end(), dir + "/notes.xyz"), 0);

    // Seed 7 fixes the order. Only the set of files is compared, not their order.
    StressFileList shuffled = CollectStressFiles(dir, "*.pdf", true, 7, nullptr);
    std::vector<std::string> sorted = shuffled.files;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = pdfs.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << "shuffling lost or added files";

    // A missing path is flagged in the result, and a path that names a file yields just that file.
    EXPECT_TRUE(CollectStressFiles(dir + "/missing", std::nullopt, false, 1, nullptr).pathMissing);
    EXPECT_EQ(CollectStressFiles(dir + "/a10.pdf", std::nullopt, false, 1, nullptr).files,
              (std::vector<std::string>{dir + "/a10.pdf"}));
}
