/*
 * Checks the file helpers inside a fresh temporary folder. ReplaceFile must leave exactly the new
 * bytes. It must not touch a sibling named like its temporary file, and it must leave no extra
 * file behind. It must write empty data and fail when the folder is missing. ReadAll must return
 * whole files of several sizes, including /proc files that report size 0, and must return nothing
 * for folders and missing paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "utils/FileUtil.h"

namespace fs = std::filesystem;

TEST(FileUtil, ReplaceFileWritesInOneStepAndTouchesNothingElse) {
    std::string dir = testsupport::MakeTempDir();
    std::string path = dir + "/copy.djvu";
    // A neighbour named like a naive temporary file survives.
    ASSERT_TRUE(testsupport::WriteFile(path + ".tmp", "not mine"));
    ASSERT_TRUE(testsupport::WriteFile(path, "old"));
    // The zero byte would break a comparison if the bytes were written or read as a C string.
    std::vector<uint8_t> data = {'n', 'e', 'w', 0, 1, 2};
    ASSERT_TRUE(file::ReplaceFile(path, data));
    EXPECT_EQ(file::ReadAll(path), data);
    EXPECT_EQ(file::ReadAll(path + ".tmp"), (std::vector<uint8_t>{'n', 'o', 't', ' ', 'm', 'i', 'n', 'e'}));
    int files = 0;
    // Only copy.djvu and copy.djvu.tmp should exist, so a third entry means a leftover.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) files++;
    EXPECT_EQ(files, 2);  // no temporary file left behind

    EXPECT_TRUE(file::ReplaceFile(dir + "/fresh.bin", {}));
    EXPECT_EQ(file::GetSize(dir + "/fresh.bin"), 0);
    EXPECT_FALSE(file::ReplaceFile(dir + "/no/such/folder/x.bin", data));
}

TEST(FileUtil, ReadAllReadsWholeFilesWithOrWithoutAStatedSize) {
    std::string dir = testsupport::MakeTempDir();
    // The sizes are empty, one byte, exactly 16 KiB, and 100007, which is not a multiple of any
    // power of two.
    for (size_t size : {0u, 1u, 16u * 1024, 100u * 1000 + 7}) {
        std::vector<uint8_t> data(size);
        // The i / 251 term stops the pattern from repeating every 256 bytes, so a misplaced chunk
        // cannot compare equal.
        for (size_t i = 0; i < size; i++) data[i] = (uint8_t)(i * 7 + i / 251);
        std::string path = dir + "/f" + std::to_string(size);
        ASSERT_TRUE(file::ReplaceFile(path, data));
        EXPECT_EQ(file::ReadAll(path), data) << size;
    }
    // /proc files state a size of 0 but have content.
    auto status = file::ReadAll("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(std::string(status->begin(), status->end()).find("Name:"), std::string::npos);
    EXPECT_FALSE(file::ReadAll(dir));  // a folder
    EXPECT_FALSE(file::ReadAll(dir + "/missing"));
}
