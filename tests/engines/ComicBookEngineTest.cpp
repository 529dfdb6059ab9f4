/*
 * Checks the comic-archive and image-folder engines, and how EngineFactory picks among the image
 * kinds. Archives are either corpus files found through CorpusPath, and the tests skip when it
 * returns empty, or ZIPs built in memory with MakeZip. Those ZIPs hold solid-colour PNGs, so a
 * page's top-left pixel shows which entry it came from. ComicFrom opens such bytes directly
 * through ComicBookEngine::CreateFromData, and TopLeft renders a page at zoom 1 and reads its
 * first pixel. Further tests cover metadata parsing in ComicMetadata, the decoded-page cache
 * through ImagesEngine's counters, and saving an image folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiveFixtures.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "engines/ComicMetadata.h"
#include "engines/EngineFactory.h"
#include "engines/ImageEngine.h"
#include "engines/ImagesEngine.h"
#include "utils/FileUtil.h"

using testsupport::MakeZip;
using testsupport::ZipEntry;

namespace {

// Passes the optional error pointer through so a caller can read why opening failed.
std::unique_ptr<DocEngine> ComicFrom(const std::string& zip, ArchiveError* error = nullptr) {
    return ComicBookEngine::CreateFromData(testsupport::ToBytes(zip), error);
}

// Every pixel of the image is rgb; the image is 4 x 4 unless given otherwise.
std::string Png(uint32_t rgb, int w = 4, int h = 4) {
    return testsupport::MakePng(w, h, rgb);
}

std::string ReadString(const std::string& path) {
    // A missing file yields an empty string here, and the engine check that follows reports the
    // failure.
    std::vector<uint8_t> data = file::ReadAll(path).value_or(std::vector<uint8_t>());
    return std::string(data.begin(), data.end());
}

uint32_t TopLeft(DocEngine& e, int page) {
    auto bmp = e.RenderBitmap(page, 1.0f, 0);
    // A failed render returns 0xDEADBEEF, which none of the expected colours in these tests equal,
    // so it can never pass as a match.
    return bmp ? bmp->PixelRgb(0, 0) : 0xDEADBEEF;
}

}  // namespace

// Every comic archive of the corpus: kind, pages, first page size and
// metadata; every page renders at its box's size.
TEST(ComicBookEngine, CorpusArchives) {
    // Expected values per archive; an empty string means the property must be empty.
    struct Case {
        const char* path;
        int pages;
        const char* ext;
        const char* title;
        const char* author;
        const char* date;
    } cases[] = {
        {"cbz/Captain Science #001.cbz", 5, ".cbz", "The Beginning; The End", "Joe Orlando, Wally Wood",
         "11/1950"},
        {"cbz/haruko-manga.cbz", 12, ".cbz", "", "", ""},
        {"cbz/komga-zip-copy.cbz", 1, ".cbz", "", "", ""},
        {"cbz/komga-zip-ppmd.cbz", 1, ".cbz", "", "", ""},
        {"cbz/manga-merged.cbz", 4, ".cbz", "", "", ""},
        {"cbz/manga-unmerged.cbz", 6, ".cbz", "", "", ""},
        {"cbz/page-blanche.cbz", 9, ".cbz", "", "", ""},
        // ComicBookInfo in the RAR 5 archive comment.
        {"cbr/Captain Science #001-cbi.cbr", 5, ".cbr", "The Beginning", "Joe Orlando", "11/1950"},
        {"cbr/komga-rar4.cbr", 3, ".cbr", "", "", ""},
        {"cbr/komga-rar5-solid.cbr", 3, ".cbr", "", "", ""},
        {"cbr/testfile.rar3.av.cbr", 2, ".cbr", "", "", ""},
        {"cbr/testfile.rar3.locked.cbr", 2, ".cbr", "", "", ""},
        {"cbr/testfile.rar3.solid.cbr", 2, ".cbr", "", "", ""},
        {"cbr/testfile.rar5.locked.cbr", 2, ".cbr", "", "", ""},
        {"cbr/testfile.rar5.solid.cbr", 2, ".cbr", "", "", ""},
        // ComicInfo.xml in the folder the pages are in, naming the penciller
        // first.
        {"cb7/Captain Science #001.cb7", 5, ".cb7", "The Beginning; The End", "Wally Wood, Joe Orlando",
         "11/1950"},
        {"cb7/komga-7zip.cb7", 1, ".cb7", "", "", ""},
        {"cbt/Captain Science #001-cix.cbt", 5, ".cbt", "The Beginning; The End",
         "Wally Wood, Joe Orlando", "11/1950"},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::CorpusPath(c.path);
        // GTEST_SKIP returns from the whole test body, so a missing corpus also skips every
        // remaining case.
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.path);
        EngineKind kind = EngineKind::None;
        // kind receives the engine kind the factory chose.
        auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
        ASSERT_TRUE(engine);
        EXPECT_EQ(kind, EngineKind::ComicBook);
        ASSERT_EQ(engine->PageCount(), c.pages);
        EXPECT_STREQ(engine->GetDefaultFileExt(), c.ext);
        // Every comic archive, whatever its container, reports 96 DPI.
        EXPECT_EQ(engine->GetFileDPI(), 96.0f);
        EXPECT_EQ(engine->GetProperty(DocumentProperty::Title), c.title);
        EXPECT_EQ(engine->GetProperty(DocumentProperty::Author), c.author);
        EXPECT_EQ(engine->GetProperty(DocumentProperty::CreationDate), c.date);
        // Page numbers are 1-based, up to PageCount inclusive.
        for (int p = 1; p <= c.pages; p++) {
            DRect box = engine->PageMediabox(p);
            ASSERT_FALSE(box.IsEmpty()) << p;
            auto bmp = engine->RenderBitmap(p, 1.0f, 0);
            ASSERT_TRUE(bmp) << p;
            // At zoom 1 the bitmap's size equals the mediabox size truncated to int.
            EXPECT_EQ(bmp->Width(), (int)box.dx) << p;
            EXPECT_EQ(bmp->Height(), (int)box.dy) << p;
        }
    }
}

TEST(ComicBookEngine, CorpusFilesThatDoNotOpen) {
    struct Case {
        const char* path;
        ArchiveError error;
    } cases[] = {
        {"cbz/komga-zip-encrypted.cbz", ArchiveError::Encrypted},
        {"cbr/komga-rar4-encrypted.cbr", ArchiveError::Encrypted},
        // Metadata files only: no page.
        {"cbz/Captain Science #001 (1950) The Beginning - multi.cbz", ArchiveError::None},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::CorpusPath(c.path);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        // Preset to Damaged so the check below can tell whether CreateFromFile wrote the expected
        // error.
        ArchiveError error = ArchiveError::Damaged;
        EXPECT_FALSE(ComicBookEngine::CreateFromFile(path, &error)) << c.path;
        // The metadata-only archive only has to fail; no particular error value is required.
        if (c.error != ArchiveError::None) {
            EXPECT_EQ(error, c.error) << c.path;
        }
        // The factory must refuse the file as well, rather than open it with another engine.
        EXPECT_FALSE(EngineFactory::CreateEngine(path)) << c.path;
    }
}

// Archive pages follow the code-unit order of their names (p1, p10, p2);
// hidden files and non-images are not pages.
TEST(ComicBookEngine, PageOrderAndCandidates) {
    // The entries' archive order differs from the expected page order, so a result that kept
    // archive order would put p10 first.
    std::string zip = MakeZip({
        {"p10.png", Png(0x0000FF)},
        {"p2.png", Png(0x00FF00)},
        {"info.txt", "not a page"},
        {".hidden.png", Png(0x000000)},
        {"__MACOSX/._p1.png", "resource fork"},
        {"p1.png", Png(0xFF0000)},
    });
    auto engine = ComicFrom(zip);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 3);
    EXPECT_EQ(TopLeft(*engine, 1), 0xFF0000u);
    EXPECT_EQ(TopLeft(*engine, 2), 0x0000FFu);
    EXPECT_EQ(TopLeft(*engine, 3), 0x00FF00u);
}

TEST(ComicBookEngine, RefusedArchives) {
    std::string page = Png(0xFF0000);
    const std::string cases[] = {
        MakeZip({{"_rels/.rels", "<Relationships/>"}, {"p1.png", page}}),  // an XPS document
        MakeZip({{"readme.txt", "text"}, {"ComicInfo.xml", "<ComicInfo/>"}}),  // no images
        MakeZip({}),                                                         // empty
        MakeZip({{"p1.png", page}, {"p2.png", page}}).substr(0, 60),         // truncated
        "not an archive at all",
    };
    // Every one of these byte strings must yield no engine.
    for (const std::string& zip : cases) {
        EXPECT_FALSE(ComicFrom(zip));
    }
}

// A damaged page shows as an error page (no box, no bitmap); the others
// render.
TEST(ComicBookEngine, CorruptPageInGoodArchive) {
    std::string good = Png(0x00FF00, 6, 3);
    // Keeps the first 30 bytes of a valid PNG and fills the rest with 'x' at the same length, so
    // the entry starts like the good image but cannot decode.
    std::string bad = good.substr(0, 30) + std::string(good.size() - 30, 'x');
    // 3.png passes a third ZipEntry field as true, and it must still render like page 1.
    auto engine = ComicFrom(MakeZip({{"1.png", good}, {"2.png", bad}, {"3.png", good, true}}));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 3);
    EXPECT_EQ(TopLeft(*engine, 1), 0x00FF00u);
    // A page that fails to decode yields no bitmap, but the engine and its other pages stay
    // usable.
    EXPECT_FALSE(engine->RenderBitmap(2, 1.0f, 0));
    EXPECT_EQ(TopLeft(*engine, 3), 0x00FF00u);
    // LoadPageForBench reports the same failure for page 2.
    EXPECT_FALSE(engine->LoadPageForBench(2));
}

// Entry names with "../" are only names: their pages are read from the
// archive and nothing is written anywhere.
TEST(ComicBookEngine, DotDotNamesAreOnlyRead) {
    std::string dir = testsupport::MakeTempDir();
    std::string zip = MakeZip({{"../../escape.png", Png(0xFF0000)}, {"a/../../b.png", Png(0x0000FF)}});
    std::string path = dir + "/inner/comic.cbz";
    std::filesystem::create_directories(dir + "/inner");
    ASSERT_TRUE(testsupport::WriteFile(path, zip));
    auto engine = EngineFactory::CreateEngine(path);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 2);
    EXPECT_EQ(TopLeft(*engine, 1), 0xFF0000u);
    EXPECT_EQ(TopLeft(*engine, 2), 0x0000FFu);
    size_t files = 0;
    // Counts regular files anywhere below dir, including in inner.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) files += e.is_regular_file();
    // Only comic.cbz itself exists: opening and rendering the pages created no file from the entry
    // names.
    EXPECT_EQ(files, 1u);
}

TEST(ComicMetadata, ComicBookInfoJson) {
    struct Case {
        const char* name;
        const char* json;
        const char* title;
        const char* authors;
        const char* date;
    } cases[] = {
        {"month then year",
         R"({"ComicBookInfo/1.0": {"publicationMonth": 3, "publicationYear": 2001}})", "", "", "3/2001"},
        {"year then month",
         R"({"ComicBookInfo/1.0": {"publicationYear": 2001, "publicationMonth": 3}})", "", "", "3/2001"},
        {"primary credits only, no duplicates",
         R"({"ComicBookInfo/1.0": {"title": "T\u00e9", "credits": [
             {"person": "A", "primary": true}, {"person": "B"}, {"person": "A", "primary": true},
             {"person": "C", "role": "x", "primary": true}]}})",
         "T\xC3\xA9", "A, C", ""},
        {"strings are not years", R"({"ComicBookInfo/1.0": {"publicationYear": "2001"}})", "", "", ""},
        {"malformed keeps what came before", R"({"ComicBookInfo/1.0": {"title": "X", "oops})", "X",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComicMetadata m;
        m.ReadComicBookInfoJson(c.json);
        EXPECT_EQ(m.title, c.title);
        // AuthorList joins names with ", ": only primary credits count, and a repeated person
        // appears once, so A, B, A, C gives "A, C".
        EXPECT_EQ(m.AuthorList(), c.authors);
        // The date is month/year, so publicationMonth 3 and publicationYear 2001 give "3/2001"
        // whichever key comes first.
        EXPECT_EQ(m.date, c.date);
    }
    ComicMetadata m;
    // Top-level keys outside the "ComicBookInfo/1.0" object fill creator, modified and summary.
    m.ReadComicBookInfoJson(R"({"appID": "app/1", "lastModified": "2020-01-02", "X-summary": "S"})");
    EXPECT_EQ(m.creator, "app/1");
    EXPECT_EQ(m.modified, "2020-01-02");
    EXPECT_EQ(m.summary, "S");
}

TEST(ComicMetadata, ComicInfoXml) {
    ComicMetadata m;
    // Element names match in any case (TITLE), entities are decoded, and a person listed under two
    // roles (W as Writer and Penciller) is named once.
    m.ReadComicInfoXml(R"(<?xml version="1.0"?><ComicInfo><TITLE>Tom &amp; Jerry</TITLE>
        <Year>1999</Year><Month>7</Month><Summary>Cat &lt;and&gt; mouse</Summary>
        <Writer>W</Writer><Penciller>P</Penciller><Penciller>W</Penciller><Notes>n</Notes></ComicInfo>)");
    EXPECT_EQ(m.title, "Tom & Jerry");
    // Year 1999 and Month 7 combine as month/year, as in the JSON reader.
    EXPECT_EQ(m.date, "7/1999");
    EXPECT_EQ(m.summary, "Cat <and> mouse");
    // Authors keep the order they appear in, Writer then Penciller, and Notes is not one of them.
    EXPECT_EQ(m.AuthorList(), "W, P");
}

TEST(ComicBookEngine, MetadataFromArchive) {
    std::string xml = "<ComicInfo><Title>Made</Title><Writer>Ann</Writer></ComicInfo>";
    std::string json = R"({"appID": "maker", "ComicBookInfo/1.0": {"publicationMonth": 3, "publicationYear": 2001}})";
    // The JSON goes in as MakeZip's second argument, and the XML entry's name differs in case from
    // ComicInfo.xml yet is still read.
    auto engine = ComicFrom(MakeZip({{"comicinfo.XML", xml}, {"p.png", Png(0)}}, json));
    ASSERT_TRUE(engine);
    // Title and author come from the XML; the date and the creator app come from the JSON.
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Title), "Made");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::Author), "Ann");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::CreationDate), "3/2001");
    EXPECT_EQ(engine->GetProperty(DocumentProperty::CreatorApp), "maker");
}

// Decoded pages stay within the cache's bounds: ten pages, and beyond the
// newest page at most 256 MB of pixels.
TEST(ComicBookEngine, DecodedPageCacheIsBounded) {
    std::vector<ZipEntry> small, large;
    for (int i = 0; i < 30; i++) {
        char name[16];
        // Zero-padded names keep page order equal to i, and each page gets its own colour.
        snprintf(name, sizeof(name), "%02d.png", i);
        small.push_back({name, Png(0x102030 + i)});
    }
    // 4000 x 4000 RGB: 48 MB each when decoded.
    std::string big = Png(0x808080, 4000, 4000);
    for (int i = 0; i < 8; i++) large.push_back({std::to_string(i) + ".png", big});
    // Runs the same checks on both archives: many small pages push against the entry count, the
    // large pages against the byte total.
    for (auto* entries : {&small, &large}) {
        auto engine = ComicFrom(MakeZip(*entries));
        ASSERT_TRUE(engine);
        // The cache counters live on ImagesEngine, so the comic engine must derive from it.
        auto* images = dynamic_cast<ImagesEngine*>(engine.get());
        ASSERT_TRUE(images);
        for (int p = 1; p <= engine->PageCount(); p++) {
            ASSERT_TRUE(engine->LoadPageForBench(p));
            // Both bounds are checked after every load, not only at the end.
            EXPECT_LE(images->CachedPageCount(), PageImageCache::kMaxEntries);
            EXPECT_LE(images->CachedPageBytes(), PageImageCache::kMaxBytes);
        }
        // At least ten small pages stay cached; at 48 MB each, five large pages make 240 MB, so at
        // least five must remain.
        EXPECT_GE(images->CachedPageCount(), entries == &small ? 10u : 5u);
    }
}

// Laying a comic out reads only the headers of its pages.
TEST(ComicBookEngine, PageBoxesDoNotDecode) {
    std::vector<ZipEntry> entries;
    // Widths 10 to 49 give each page a distinct box.
    for (int i = 0; i < 40; i++) entries.push_back({std::to_string(100 + i) + ".png", Png(0, 10 + i, 20)});
    auto engine = ComicFrom(MakeZip(entries));
    ASSERT_TRUE(engine);
    auto* images = dynamic_cast<ImagesEngine*>(engine.get());
    for (int p = 1; p <= 40; p++) {
        // Page p holds entry 100 + p - 1, whose width is 10 + p - 1.
        EXPECT_EQ(engine->PageMediabox(p), DRect(0, 0, 10 + p - 1, 20));
    }
    // Answering all forty mediabox queries put no decoded page in the cache.
    EXPECT_EQ(images->CachedPageCount(), 0u);
}

TEST(ImageDirEngine, FolderInNaturalOrder) {
    std::string dir = testsupport::MakeTempDir();
    struct File {
        const char* name;
        uint32_t rgb;
    } files[] = {{"p10.png", 0x0000FF}, {"p2.png", 0x00FF00}, {"p1.png", 0xFF0000}};
    for (const File& f : files) {
        ASSERT_TRUE(testsupport::WriteFile(dir + "/" + f.name, Png(f.rgb)));
    }
    // A text file and a directory with an image extension must not become pages.
    ASSERT_TRUE(testsupport::WriteFile(dir + "/notes.txt", "not an image"));
    std::filesystem::create_directories(dir + "/sub.png");
    EngineKind kind = EngineKind::None;
    auto engine = EngineFactory::CreateEngine(dir, nullptr, &kind);
    ASSERT_TRUE(engine);
    EXPECT_EQ(kind, EngineKind::ImageDir);
    ASSERT_EQ(engine->PageCount(), 3);
    EXPECT_EQ(TopLeft(*engine, 1), 0xFF0000u);
    EXPECT_EQ(TopLeft(*engine, 2), 0x00FF00u);
    EXPECT_EQ(TopLeft(*engine, 3), 0x0000FFu);
    // Labels are file names without extension; lookup ignores case and a trailing extension, and a
    // plain number falls back to the page number.
    EXPECT_TRUE(engine->HasPageLabels());
    EXPECT_EQ(engine->GetPageLabel(3), "p10");
    EXPECT_EQ(engine->GetPageByLabel("P10.PNG"), 3);
    EXPECT_EQ(engine->GetPageByLabel("p2"), 2);
    EXPECT_EQ(engine->GetPageByLabel("3"), 3);
    EXPECT_STREQ(engine->GetDefaultFileExt(), "");
    // The table of contents has one entry per image, chained through next in page order.
    auto toc = engine->GetTocTree();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->title, u"p1");
    ASSERT_TRUE(toc->next && toc->next->next);
    EXPECT_EQ(toc->next->next->title, u"p10");
    EXPECT_EQ(toc->next->next->GetLink()->GetDestPageNo(), 3);

    // Saving copies the images into a new folder and never overwrites.
    std::string copy = testsupport::MakeTempDir() + "/copy";
    EXPECT_TRUE(engine->SaveFileAs(copy));
    EXPECT_TRUE(file::Exists(copy + "/p10.png"));
    EXPECT_FALSE(file::Exists(copy + "/notes.txt"));
    // The second save fails because copy now exists.
    EXPECT_FALSE(engine->SaveFileAs(copy));
}

TEST(ImageDirEngine, CorpusFolder) {
    std::string dir = testsupport::CorpusPath("imagefolder/haruko-manga");
    if (dir.empty()) GTEST_SKIP() << "no corpus";
    auto engine = ImageDirEngine::CreateFromDir(dir);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 12);
    EXPECT_EQ(engine->GetPageLabel(1), "01");
    EXPECT_EQ(engine->GetPageLabel(12), "12");
    for (int p = 1; p <= 12; p++) {
        ASSERT_TRUE(engine->RenderBitmap(p, 0.25f, 0)) << p;
    }
    // An empty folder yields no engine.
    EXPECT_FALSE(ImageDirEngine::CreateFromDir(testsupport::MakeTempDir()));
}

// The factory finds the three kinds by name and, failing that, by content.
TEST(EngineFactory, ImageKindsByNameAndContent) {
    std::string rar = testsupport::CorpusPath("cbr/komga-rar4.cbr");
    std::string sevenZip = testsupport::CorpusPath("cb7/komga-7zip.cb7");
    if (rar.empty()) GTEST_SKIP() << "no corpus";
    std::string dir = testsupport::MakeTempDir();
    std::string png = Png(0xFF0000);
    std::string zip = MakeZip({{"p1.png", png}});
    struct Case {
        const char* name;
        std::string data;
        EngineKind kind;
    } cases[] = {
        {"a.png", png, EngineKind::Image},
        {"picture.dat", png, EngineKind::Image},        // by content
        {"mislabelled.cbz", png, EngineKind::Image},    // the comic fails, content says image
        {"a.cbz", zip, EngineKind::ComicBook},
        {"a.zip", zip, EngineKind::ComicBook},
        {"zipped.dat", zip, EngineKind::None},          // ZIP content alone is no comic
        {"book.rar.bin", ReadString(rar), EngineKind::ComicBook},
        {"book.7z.bin", ReadString(sevenZip), EngineKind::ComicBook},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name;
        ASSERT_TRUE(testsupport::WriteFile(path, c.data));
        // Preset to PDF so the check also sees the factory write None when it fails.
        EngineKind kind = EngineKind::PDF;
        auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
        EXPECT_EQ(kind, c.kind) << c.name;
        // An engine exists exactly when a kind other than None is reported.
        EXPECT_EQ(engine != nullptr, c.kind != EngineKind::None) << c.name;
    }
}
