/*
 * Checks ArchiveFile on zip, RAR, 7z and tar archives, opened from a path or from bytes in memory:
 * the entry list and its names, whole and prefix extraction under a size limit, archive comments,
 * encrypted entries and headers, and failures on damaged or non-archive input. Tests that need the
 * shared corpus skip when CorpusPath returns an empty path. The archives made in memory come from
 * MakeZip. The helpers at the top check file signatures and names, so image entries can be tested
 * to hold image data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "utils/ArchiveFile.h"
#include "utils/FileUtil.h"

using testsupport::MakeZip;
using testsupport::ToBytes;
using testsupport::ZipEntry;

namespace {

// 64 << 20 is 67,108,864 bytes, more than any entry here, so extraction is never cut short by the
// limit.
constexpr size_t kNoLimit = 64u << 20;

// A JPEG begins with the bytes FF D8, and a PNG begins with 0x89 followed by "PNG"; only the start
// of the data is compared.
bool IsJpegOrPng(const std::vector<uint8_t>& d) {
    return (d.size() > 2 && d[0] == 0xFF && d[1] == 0xD8) ||
           (d.size() > 8 && memcmp(d.data(), "\x89PNG", 4) == 0);
}

// Only the last four characters are compared, and case counts, so ".JPG" or ".jpeg" entries are
// not treated as images and skip the content check.
bool IsImageName(const std::string& name) {
    for (const char* ext : {".jpg", ".png"}) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0) return true;
    }
    return false;
}

}  // namespace

// Every corpus archive lists the entries it holds and extracts each of them
// whole, in archive order and backwards (which restarts the reader).
TEST(ArchiveFile, CorpusArchivesListAndExtract) {
    struct Case {
        const char* path;
        ArchiveKind kind;
        size_t count;
        const char* firstName;
        bool solid;
    } cases[] = {
        {"cbz/Captain Science #001.cbz", ArchiveKind::Zip, 8,
         "Captain Science 001/CaptainScience#1_01.jpg", false},
        {"cbz/Captain Science #001 (1950) The Beginning - multi.cbz", ArchiveKind::Zip, 4,
         "comet.xml", false},
        {"cbz/haruko-manga.cbz", ArchiveKind::Zip, 12, "01.jpg", false},
        {"cbz/komga-zip-copy.cbz", ArchiveKind::Zip, 1, "komga.png", false},
        {"cbz/komga-zip-ppmd.cbz", ArchiveKind::Zip, 1, "komga.png", false},
        {"cbz/manga-merged.cbz", ArchiveKind::Zip, 4, "004.png", false},
        {"cbz/manga-unmerged.cbz", ArchiveKind::Zip, 6, "00.png", false},
        // The folder entry "PageBlanche/" is not listed.
        {"cbz/page-blanche.cbz", ArchiveKind::Zip, 9, "PageBlanche/PageBlanche_Page_000_cover.jpg",
         false},
        {"cbr/Captain Science #001-cbi.cbr", ArchiveKind::Rar, 5,
         "Captain Science 001/CaptainScience#1_01.jpg", false},
        {"cbr/komga-rar4.cbr", ArchiveKind::Rar, 3, "komga-1.png", false},
        {"cbr/komga-rar5-solid.cbr", ArchiveKind::Rar, 3, "komga-1.png", true},
        {"cbr/testfile.rar3.av.cbr", ArchiveKind::Rar, 2, "testfile.jpg", false},
        {"cbr/testfile.rar3.locked.cbr", ArchiveKind::Rar, 2, "testfile.jpg", false},
        // Solid RAR 4: libarchive stops after the first entry, unarr reads on.
        {"cbr/testfile.rar3.solid.cbr", ArchiveKind::Rar, 2, "testfile.png", true},
        {"cbr/testfile.rar5.locked.cbr", ArchiveKind::Rar, 2, "testfile.jpg", false},
        {"cbr/testfile.rar5.solid.cbr", ArchiveKind::Rar, 2, "testfile.jpg", true},
        {"cb7/Captain Science #001.cb7", ArchiveKind::SevenZip, 7,
         "Captain Science 001/CaptainScience#1_01.jpg", true},
        {"cb7/komga-7zip.cb7", ArchiveKind::SevenZip, 1, "komga.png", true},
        // An xz-compressed tar despite its name.
        {"cbt/Captain Science #001-cix.cbt", ArchiveKind::Tar, 7,
         "Captain Science 001/CaptainScience#1_01.jpg", false},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::CorpusPath(c.path);
        // GTEST_SKIP leaves the whole test, so the cases after a missing corpus are not run
        // either.
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.path);
        std::unique_ptr<ArchiveFile> archive = ArchiveFile::Open(path);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->Kind(), c.kind);
        ASSERT_EQ(archive->Count(), c.count);
        EXPECT_EQ(archive->Name(0), c.firstName);
        EXPECT_EQ(archive->IsSolid(), c.solid);
        EXPECT_FALSE(archive->HasEncryptedEntries());
        std::vector<std::vector<uint8_t>> forward;
        for (size_t i = 0; i < archive->Count(); i++) {
            auto data = archive->Extract(i, kNoLimit);
            ASSERT_TRUE(data) << archive->Name(i);
            // Each entry must extract to exactly the size the archive lists for it.
            EXPECT_EQ(data->size(), archive->DeclaredSize(i)) << archive->Name(i);
            if (IsImageName(archive->Name(i))) {
                EXPECT_TRUE(IsJpegOrPng(*data)) << archive->Name(i);
            }
            forward.push_back(std::move(*data));
        }
        // i-- > 0 runs from Count()-1 down to 0 and stops there without the unsigned index
        // wrapping around; an empty archive runs nothing.
        for (size_t i = archive->Count(); i-- > 0;) {
            auto data = archive->Extract(i, kNoLimit);
            ASSERT_TRUE(data) << archive->Name(i);
            EXPECT_EQ(*data, forward[i]) << archive->Name(i);
        }
    }
}

TEST(ArchiveFile, EpubsAreZipsWithTheirMimetype) {
    for (const char* name : {"epub/trees.epub", "epub/okular-contents.epub",
                             "epub/The Incomplete Theft - Ralph Burke.epub",
                             "epub/haruko-html-jpeg.epub"}) {
        std::string path = testsupport::CorpusPath(name);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(name);
        auto archive = ArchiveFile::Open(path);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->Kind(), ArchiveKind::Zip);
        // With true the lookup ignores case, so the upper-case name finds the entry; the same name
        // with false must find nothing.
        auto idx = archive->Find("MIMETYPE", true);
        ASSERT_TRUE(idx);
        EXPECT_FALSE(archive->Find("MIMETYPE", false));
        // A 100-byte limit is enough for the 20-byte mimetype text.
        auto data = archive->Extract(*idx, 100);
        ASSERT_TRUE(data);
        EXPECT_EQ(std::string(data->begin(), data->end()), "application/epub+zip");
        EXPECT_TRUE(archive->Find("META-INF/container.xml", false));
    }
}

TEST(ArchiveFile, CommentsOfZipAndRar) {
    std::string multi =
        testsupport::CorpusPath("cbz/Captain Science #001 (1950) The Beginning - multi.cbz");
    std::string rar = testsupport::CorpusPath("cbr/Captain Science #001-cbi.cbr");
    if (multi.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& path : {multi, rar}) {
        auto archive = ArchiveFile::Open(path);
        ASSERT_TRUE(archive);
        std::string comment = archive->Comment();
        // rfind from position 0 returns 0 only when the comment starts with "{", a JSON object.
        EXPECT_EQ(comment.rfind("{", 0), 0u) << path;
        EXPECT_NE(comment.find("\"ComicBookInfo/1.0\""), std::string::npos) << path;
        EXPECT_NE(comment.find("\"appID\": \"comicbox dev\""), std::string::npos) << path;
    }
    auto plain = ArchiveFile::Open(testsupport::CorpusPath("cbr/komga-rar4.cbr"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Comment(), "");
    // The second MakeZip argument is the archive's comment.
    auto made = ArchiveFile::OpenFromData(ToBytes(MakeZip({{"a.txt", "x"}}, "a comment")));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Comment(), "a comment");
}

TEST(ArchiveFile, PasswordProtectedArchivesFailCleanly) {
    std::string zip = testsupport::CorpusPath("cbz/komga-zip-encrypted.cbz");
    if (zip.empty()) GTEST_SKIP() << "no corpus";
    // Entry data encrypted: the list is readable, the data is not.
    auto archive = ArchiveFile::Open(zip);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Count(), 1u);
    EXPECT_TRUE(archive->IsEncrypted(0));
    EXPECT_TRUE(archive->HasEncryptedEntries());
    // Both whole and prefix extraction must fail instead of returning undecrypted bytes.
    EXPECT_FALSE(archive->Extract(0, kNoLimit));
    EXPECT_FALSE(archive->ExtractPrefix(0, 16));

    // Headers encrypted: not even the list can be read.
    ArchiveError error = ArchiveError::None;
    // Open reports the reason through the optional error pointer.
    EXPECT_FALSE(ArchiveFile::Open(testsupport::CorpusPath("cbr/komga-rar4-encrypted.cbr"), &error));
    EXPECT_EQ(error, ArchiveError::Encrypted);
}

TEST(ArchiveFile, Deflate64FallsBackToUnarr) {
    auto archive = ArchiveFile::Open(testsupport::FixturePath("archives/deflate64.zip"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Count(), 1u);
    std::string expected;
    // The expected text is the numbers 1 to 3000, each on its own line.
    for (int i = 1; i <= 3000; i++) expected += std::to_string(i) + "\n";
    auto data = archive->Extract(0, kNoLimit);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), expected);
    // The size limit holds on the fallback path too.
    EXPECT_FALSE(archive->Extract(0, expected.size() - 1));
    auto prefix = archive->ExtractPrefix(0, 6);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(std::string(prefix->begin(), prefix->end()), "1\n2\n3\n");
}

// A small archive that inflates to far more than the caller allows stops
// decompressing at the limit instead of allocating what it declares.
TEST(ArchiveFile, SizeLimitStopsDecompression) {
    // 8 << 20 is 8,388,608 bytes of one repeated letter, which compresses to a small archive.
    std::string big(8 << 20, 'A');
    auto archive =
        ArchiveFile::OpenFromData(ToBytes(MakeZip({{"bomb.txt", big, true}, {"b.txt", "ok"}})));
    ASSERT_TRUE(archive);
    // A 1,048,576-byte limit is far below the entry's size, so extraction must fail.
    EXPECT_FALSE(archive->Extract(0, 1 << 20));
    // A limit equal to the size succeeds, so the limit is inclusive; the same holds for "ok" with
    // a limit of 2 bytes but not 1.
    auto whole = archive->Extract(0, big.size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), big.size());
    // A prefix stops after 10 bytes, however large the entry is.
    auto prefix = archive->ExtractPrefix(0, 10);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->size(), 10u);
    auto second = archive->Extract(1, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(second->begin(), second->end()), "ok");
    EXPECT_FALSE(archive->Extract(1, 1));
}

// Names come out as UTF-8 whatever the process locale (tests run in "C"):
// flagged UTF-8 names as they are, unflagged ones from code page 437.
TEST(ArchiveFile, NamesAreUtf8) {
    // The "dir/" folder entry is not listed, so only two entries count.
    std::string zip = MakeZip({
        {"dir/", ""},
        {"dir/\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8 1.png", "x", false, true},
        {"caf\x82.txt", "y"},  // 0x82 is e-acute in code page 437
    });
    auto archive = ArchiveFile::OpenFromData(ToBytes(zip));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Count(), 2u);
    EXPECT_EQ(archive->Name(0), "dir/\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8 1.png");
    // The code-page-437 byte comes back as its two-byte UTF-8 form.
    EXPECT_EQ(archive->Name(1), "caf\xC3\xA9.txt");
    EXPECT_EQ(archive->Find("CAF\xC3\xA9.TXT", true), 1u);
    // An index past the end gives an empty name and a failed extraction.
    EXPECT_EQ(archive->Name(5), "");
    EXPECT_FALSE(archive->Extract(5, kNoLimit));
}

TEST(ArchiveFile, NonArchivesAndDamagedArchivesDoNotOpen) {
    ArchiveError error = ArchiveError::None;
    EXPECT_FALSE(ArchiveFile::OpenFromData(ToBytes("just some text, not an archive"), &error));
    EXPECT_EQ(error, ArchiveError::NotArchive);
    // Empty data, a path that does not exist and a folder path must all fail to open.
    EXPECT_FALSE(ArchiveFile::OpenFromData({}));
    EXPECT_FALSE(ArchiveFile::Open("/nonexistent/file.cbz"));
    EXPECT_FALSE(ArchiveFile::Open(testsupport::MakeTempDir()));

    // Each corpus archive cut in half: no entry list, or entries that fail
    // to extract, never a crash or a wrong success.
    for (const char* name : {"cbz/Captain Science #001.cbz", "cbr/Captain Science #001-cbi.cbr",
                             "cbr/komga-rar4.cbr", "cbr/testfile.rar3.solid.cbr",
                             "cb7/Captain Science #001.cb7", "cbt/Captain Science #001-cix.cbt"}) {
        std::string path = testsupport::CorpusPath(name);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(name);
        auto whole = file::ReadAll(path);
        ASSERT_TRUE(whole);
        // Keeps the first whole->size() / 2 bytes, so the data ends partway through the archive.
        std::vector<uint8_t> half(whole->begin(), whole->begin() + whole->size() / 2);
        EXPECT_FALSE(ArchiveFile::OpenFromData(half, &error));
        EXPECT_NE(error, ArchiveError::None);
    }
}

// The same 7z read from its path and from its bytes must list the same names and give the same
// data for each entry.
TEST(ArchiveFile, FromDataMatchesFromFile) {
    std::string path = testsupport::CorpusPath("cb7/Captain Science #001.cb7");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    auto fromFile = ArchiveFile::Open(path);
    auto fromData = ArchiveFile::OpenFromData(*file::ReadAll(path));
    ASSERT_TRUE(fromFile && fromData);
    ASSERT_EQ(fromFile->Count(), fromData->Count());
    for (size_t i = 0; i < fromFile->Count(); i++) {
        EXPECT_EQ(fromFile->Name(i), fromData->Name(i));
        EXPECT_EQ(fromFile->Extract(i, kNoLimit), fromData->Extract(i, kNoLimit));
    }
}
