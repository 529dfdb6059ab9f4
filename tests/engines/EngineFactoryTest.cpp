/*
 * Tests how EngineFactory decides a document's kind and which engine it creates. IsKind is checked
 * three ways: by the path string alone, by sniffing the bytes of files written to temporary
 * folders, and through folders and zip archives. FactoryWithStubs replaces the real engine
 * creators so that CreateEngine's order of attempts and its final kind can be observed without
 * real decoders. The remaining tests cover splitting object-reference suffixes off paths, and
 * cross-check FileNameRules against the desktop entry and the MIME globs.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <filesystem>

#include "TestSupport.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

using testsupport::MakeTempDir;
using testsupport::WriteFile;

// A stand-in engine that remembers which kind made it.
class StubEngine : public DocEngine {
  public:
    // Keeps the path in the inherited fileName_; every other override returns a fixed value,
    // describing a single page of 100 by 100.
    explicit StubEngine(std::string path) { fileName_ = std::move(path); }
    std::unique_ptr<DocEngine> Clone() override { return nullptr; }
    int PageCount() const override { return 1; }
    DRect PageMediabox(int) override { return {0, 0, 100, 100}; }
    std::unique_ptr<RenderedBitmap> RenderBitmap(int, float, int, const DRect*, RenderTarget,
                                                 AbortCookie*) override {
        return nullptr;
    }
    std::vector<uint8_t> GetFileData() override { return {}; }
    bool SaveFileAs(const std::string&, bool) override { return false; }
    const char* GetDefaultFileExt() const override { return ""; }
    bool LoadPageForBench(int) override { return true; }
};

// Installs stand-in creators for the duration of a test: `succeed` kinds make
// an engine, every other kind fails. Records the order of attempts.
class FactoryWithStubs {
  public:
    // Each installed lambda captures this, so the object must outlive every CreateEngine call made
    // while it is in scope; attempts is appended in the order the factory calls the creators.
    explicit FactoryWithStubs(std::vector<EngineKind> succeed) {
        // Walks every kind whose value runs from 1 up to TXT, so a kind outside that range keeps
        // its real creator.
        for (int k = 1; k <= (int)EngineKind::TXT; k++) {
            EngineKind kind = (EngineKind)k;
            bool ok = std::find(succeed.begin(), succeed.end(), kind) != succeed.end();
            EngineFactory::SetEngineCreatorForTests(
                kind, [this, kind, ok](const std::string& path, PasswordUI*) -> std::unique_ptr<DocEngine> {
                    attempts.push_back(kind);
                    return ok ? std::make_unique<StubEngine>(path) : nullptr;
                });
        }
    }
    // Passes nullptr for the same range of kinds the constructor set, since each lambda installed
    // there holds this object's pointer.
    ~FactoryWithStubs() {
        for (int k = 1; k <= (int)EngineKind::TXT; k++) {
            EngineFactory::SetEngineCreatorForTests((EngineKind)k, nullptr);
        }
    }
    std::vector<EngineKind> attempts;
};

// Each int is truncated to a char, then the result is padded with 'x' up to padTo; a longer list
// is never cut. For example, Bytes({1, 2}, 4) gives 1, 2, 'x', 'x'.
std::string Bytes(std::initializer_list<int> bytes, size_t padTo = 0) {
    std::string s;
    for (int b : bytes) s.push_back((char)b);
    if (s.size() < padTo) s.resize(padTo, 'x');
    return s;
}

// Eleven listed bytes padded with 'x' to 64, so content sniffing has more than just the leading
// bytes to read.
const std::string kJpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, 64);

}  // namespace

// The third argument is false, so only the path string is judged and none of these files needs to
// exist; suffixes such as ":12:0" must come in complete number pairs.
TEST(EngineFactory, KindsByName) {
    struct Case {
        const char* path;
        EngineKind kind;
        bool expected;
    } cases[] = {
        {"a.PDF", EngineKind::PDF, true},
        {"doc.pdf:12:0", EngineKind::PDF, true},
        {"doc.bin:3:0:12:0", EngineKind::PDF, true},
        {"doc.pdf:12", EngineKind::PDF, false},
        {"doc.pdf:a:0", EngineKind::PDF, false},
        {"x.oxps", EngineKind::XPS, true},
        {"x.djvu", EngineKind::DjVu, true},
        {"x.djv", EngineKind::DjVu, false},
        {"x.JPeG", EngineKind::Image, true},
        {"x.webp", EngineKind::Image, true},
        {"x.cbz", EngineKind::ComicBook, true},
        {"x.zip", EngineKind::ComicBook, true},
        {"book.fb2.zip", EngineKind::ComicBook, false},
        {"book.fb2.zip", EngineKind::FB2, true},
        {"x.chm", EngineKind::CHM, true},
        {"x.epub", EngineKind::EPUB, true},
        {"x.prc", EngineKind::MOBI, true},
        {"x.prc", EngineKind::PDB, true},
        {"x.xhtml", EngineKind::HTML, true},
        {"dir/file_id.diz", EngineKind::TXT, true},
        {"dir/READ.ME", EngineKind::TXT, true},
        {"dir/unread.me", EngineKind::TXT, false},
        {"x.tcr", EngineKind::TXT, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineFactory::IsKind(c.kind, c.path, false), c.expected)
            << c.path << " as kind " << (int)c.kind;
    }
}

// Every file carries 2000 trailing 'x' bytes, so only the offset of the header decides: 1019 still
// passes and 1020 fails.
TEST(EngineFactory, PdfHeaderFoundWithinFirst1020Bytes) {
    std::string dir = MakeTempDir();
    for (size_t offset : {0, 500, 1019, 1020, 1200}) {
        std::string path = dir + "/doc" + std::to_string(offset);
        WriteFile(path, std::string(offset, ' ') + "%PDF-1.4\n" + std::string(2000, 'x'));
        EXPECT_EQ(EngineFactory::IsKind(EngineKind::PDF, path, true), offset <= 1019) << offset;
    }
    // A short file is zero-filled, not rejected for being short.
    WriteFile(dir + "/short", "%PDF");
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::PDF, dir + "/short", true));
}

// Files are named f0, f1 and so on; the message prints n - 1 because n has already been
// incremented when the check runs.
TEST(EngineFactory, MagicTestsByContent) {
    std::string dir = MakeTempDir();
    struct Case {
        std::string data;
        EngineKind kind;
        bool expected;
    } cases[] = {
        {"AT&TFORM", EngineKind::DjVu, true},
        {"AT&", EngineKind::DjVu, false},  // shorter than the magic
        {"ITSF\x03", EngineKind::CHM, true},
        {Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}), EngineKind::ComicBook, true},
        {Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}), EngineKind::ComicBook, true},
        {Bytes({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}), EngineKind::ComicBook, true},
        {"PK\x03\x04", EngineKind::ComicBook, false},  // plain ZIP only by name
        {kJpeg, EngineKind::Image, true},
        {Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 40), EngineKind::Image, true},
        {"GIF89a" + std::string(30, 0), EngineKind::Image, true},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), EngineKind::Image, true},
        {"just some text here, nothing else", EngineKind::Image, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = dir + "/f" + std::to_string(n++);
        WriteFile(path, c.data);
        EXPECT_EQ(EngineFactory::IsKind(c.kind, path, true), c.expected) << n - 1;
    }
}

// The whole test is skipped unless IsGhostscriptAvailable returns true, so these content checks
// only run on such machines.
TEST(EngineFactory, PostScriptSniffing) {
    if (!IsGhostscriptAvailable()) {
        GTEST_SKIP() << "gs not on PATH";
    }
    std::string dir = MakeTempDir();
    // epsHeader and epsBadOffset share their first 40 bytes and differ only in the text after that
    // padding; epsFarOffset changes bytes 4 and 5 and has nothing after the padding.
    std::string epsHeader = Bytes({0xC5, 0xD0, 0xD3, 0xC6, 40, 0, 0, 0}, 40) + "%!PS-Adobe-3.0 EPSF";
    std::string epsBadOffset = Bytes({0xC5, 0xD0, 0xD3, 0xC6, 40, 0, 0, 0}, 40) + "garbage";
    std::string epsFarOffset = Bytes({0xC5, 0xD0, 0xD3, 0xC6, 0x00, 0x10, 0, 0}, 40);
    struct Case {
        std::string data;
        bool expected;
    } cases[] = {
        {"%!PS-Adobe-3.0\n", true},
        {"%!\n", true},
        {epsHeader, true},
        {epsBadOffset, false},
        {epsFarOffset, true},  // beyond what is read: taken on trust
        {"\x1B%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n", true},
        {"\x1B%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=PCL\n", false},
        {"%PDF-1.4", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = dir + "/p" + std::to_string(n++);
        WriteFile(path, c.data);
        EXPECT_EQ(EngineFactory::IsKind(EngineKind::PS, path, true), c.expected) << n - 1;
    }
}

// The folder checks come before the skip for a missing zip tool, so they still run where zip is
// absent.
TEST(EngineFactory, ZipAndFolderContainers) {
    std::string dir = MakeTempDir();
    // XPS and EPUB are recognised inside unpacked folders too.
    std::filesystem::create_directories(dir + "/xps/_rels");
    WriteFile(dir + "/xps/_rels/.rels", "<Relationships/>");
    WriteFile(dir + "/xps/notes.txt", "text");
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::XPS, dir + "/xps", true));
    std::filesystem::create_directories(dir + "/epub");
    // The trailing "XYZ" shows that the folder check accepts content that merely begins with the
    // EPUB type string.
    WriteFile(dir + "/epub/mimetype", "application/epub+zipXYZ");
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::EPUB, dir + "/epub", true));
    EXPECT_FALSE(EngineFactory::IsKind(EngineKind::XPS, dir + "/epub", true));

    // system returns non-zero when the shell cannot find zip, and the rest of the test is skipped.
    if (system("command -v zip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zip not installed";
    }
    // Running zip inside the folder stores the entries under relative names such as _rels/.rels,
    // matching the layout the folder check accepted.
    std::string cmd = "cd '" + dir + "/xps' && zip -q -r ../doc.zip _rels notes.txt";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::XPS, dir + "/doc.zip", true));
    WriteFile(dir + "/epub/mimetype", "application/epub+zip\n");
    // The archive is named .bin, so only its contents can make it EPUB; -X leaves out extra file
    // attributes.
    cmd = "cd '" + dir + "/epub' && zip -q -X ../book.bin mimetype";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::EPUB, dir + "/book.bin", true));
    EXPECT_FALSE(EngineFactory::IsKind(EngineKind::XPS, dir + "/book.bin", true));
}

TEST(EngineFactory, PalmDatabaseKinds) {
    std::string dir = MakeTempDir();
    // Builds a zero-filled file with typeCreator at offset 60 and the record count in bytes 76 and
    // 77, high byte first. For example, records 2 gives 78 + 16 + 16 = 110 bytes with bytes 76 and
    // 77 set to 0 and 2.
    auto palm = [](const char* typeCreator, int records) {
        std::string s(78 + 8 * records + 16, '\0');
        memcpy(&s[60], typeCreator, 8);
        s[76] = (char)(records >> 8);
        s[77] = (char)records;
        return s;
    };
    WriteFile(dir + "/a", palm("BOOKMOBI", 2));
    WriteFile(dir + "/b", palm("TEXtREAd", 1));
    // The zero-record file has the same type string as b, so the record count alone makes it fail
    // as PDB.
    WriteFile(dir + "/c", palm("TEXtREAd", 0));
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::MOBI, dir + "/a", true));
    EXPECT_FALSE(EngineFactory::IsKind(EngineKind::PDB, dir + "/a", true));
    EXPECT_TRUE(EngineFactory::IsKind(EngineKind::PDB, dir + "/b", true));
    EXPECT_FALSE(EngineFactory::IsKind(EngineKind::PDB, dir + "/c", true));
}

// Only the Image stub succeeds, so the engine returned for a .pdf name shows that a content pass
// followed the failed PDF attempt.
TEST(EngineFactory, PdfFileHoldingJpegOpensAsImageInSecondPass) {
    std::string dir = MakeTempDir();
    WriteFile(dir + "/scan.pdf", kJpeg);
    FactoryWithStubs stubs({EngineKind::Image});
    EngineKind kind;
    auto engine = EngineFactory::CreateEngine(dir + "/scan.pdf", nullptr, &kind);
    ASSERT_TRUE(engine);
    EXPECT_EQ(kind, EngineKind::Image);
    // PDF by name fails and is not retried by content.
    EXPECT_EQ(stubs.attempts, (std::vector<EngineKind>{EngineKind::PDF, EngineKind::Image}));
}

// The folder holds no images; ImageDir is tried first, fails, and the factory falls through to
// XPS.
TEST(EngineFactory, FolderWithoutImagesOpensAsXps) {
    std::string dir = MakeTempDir();
    std::filesystem::create_directories(dir + "/doc/_rels");
    WriteFile(dir + "/doc/_rels/.rels", "<Relationships/>");
    FactoryWithStubs stubs({EngineKind::XPS});
    EngineKind kind;
    auto engine = EngineFactory::CreateEngine(dir + "/doc", nullptr, &kind);
    ASSERT_TRUE(engine);
    EXPECT_EQ(kind, EngineKind::XPS);
    EXPECT_EQ(stubs.attempts, (std::vector<EngineKind>{EngineKind::ImageDir, EngineKind::XPS}));
}

// The results show that the fourth argument of CreateEngine gates CHM and the fifth gates FB2, and
// that the third argument of IsSupportedFile gates FB2 in the same way.
TEST(EngineFactory, DisabledKindsAreSkipped) {
    std::string dir = MakeTempDir();
    WriteFile(dir + "/book.fb2.zip", "PK\x03\x04");
    WriteFile(dir + "/help.chm", "ITSF");
    FactoryWithStubs stubs({EngineKind::FB2, EngineKind::CHM, EngineKind::ComicBook});
    EngineKind kind;
    // ComicBook succeeds as a stub but neither the name nor the four-byte content matches it, so
    // disabling FB2 leaves no kind at all.
    EXPECT_FALSE(EngineFactory::CreateEngine(dir + "/book.fb2.zip", nullptr, &kind, true, false));
    EXPECT_EQ(kind, EngineKind::None);
    EXPECT_TRUE(EngineFactory::CreateEngine(dir + "/book.fb2.zip", nullptr, &kind, true, true));
    EXPECT_EQ(kind, EngineKind::FB2);
    EXPECT_FALSE(EngineFactory::CreateEngine(dir + "/help.chm", nullptr, &kind, false, true));
    EXPECT_EQ(kind, EngineKind::None);
    EXPECT_TRUE(EngineFactory::IsSupportedFile(dir + "/help.chm", false));
    EXPECT_FALSE(EngineFactory::IsSupportedFile(dir + "/book.fb2.zip", false, false));
    EXPECT_TRUE(EngineFactory::IsSupportedFile(dir + "/book.fb2.zip", false, true));
}

TEST(EngineFactory, KindsWithoutEnginesFailCleanly) {
    std::string dir = MakeTempDir();
    WriteFile(dir + "/a.djvu", "AT&TFORM0000DJVU");
    WriteFile(dir + "/garbage.pdf", "not a pdf");
    // kind starts as PDF to show that a failed CreateEngine overwrites it with None.
    EngineKind kind = EngineKind::PDF;
    EXPECT_FALSE(EngineFactory::CreateEngine(dir + "/a.djvu", nullptr, &kind));
    EXPECT_EQ(kind, EngineKind::None);
    EXPECT_FALSE(EngineFactory::CreateEngine(dir + "/garbage.pdf", nullptr, &kind));
    // A path with no file behind it also returns no engine.
    EXPECT_FALSE(EngineFactory::CreateEngine(dir + "/missing.pdf", nullptr, &kind));
}

// The real engines of the corpus's kinds, by name and (renamed) by content.
TEST(EngineFactory, CorpusDocumentsByNameAndContent) {
    struct Case {
        const char* file;
        EngineKind kind;
    } cases[] = {
        {"djvu/links.djvu", EngineKind::DjVu},
        {"xps/mb09.xps", EngineKind::XPS},
        {"xps/mb08.oxps", EngineKind::XPS},
        {"ps/snowflak.ps", EngineKind::PS},
    };
    std::string dir = MakeTempDir();
    for (const Case& c : cases) {
        std::string path = testsupport::CorpusPath(c.file);
        // A single absent corpus file skips the whole test, including the cases that already
        // passed.
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        if (c.kind == EngineKind::PS && !IsGhostscriptAvailable()) continue;
        // Appending .bin hides the original extension, so the second check must find the kind from
        // the content.
        std::string renamed = dir + "/" + std::filesystem::path(path).filename().string() + ".bin";
        std::filesystem::copy_file(path, renamed);
        for (const std::string& p : {path, renamed}) {
            EngineKind kind = EngineKind::None;
            EXPECT_TRUE(EngineFactory::CreateEngine(p, nullptr, &kind)) << p;
            EXPECT_EQ(kind, c.kind) << p;
        }
    }
}

// Each ":obj:gen" pair after the file name becomes one reference, in order.
TEST(EmbeddedSuffix, Split) {
    auto [file, refs] = SplitEmbeddedSuffixes("dir/doc.pdf:12:0:7:1");
    EXPECT_EQ(file, "dir/doc.pdf");
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].objNum, 12);
    EXPECT_EQ(refs[0].genNum, 0);
    EXPECT_EQ(refs[1].objNum, 7);
    EXPECT_EQ(refs[1].genNum, 1);
    // Only one numeric pair is returned for this path; the ":x" part yields no reference.
    EXPECT_TRUE(SplitEmbeddedSuffixes("doc.pdf:x:12:0").second.size() == 1);
    EXPECT_TRUE(SplitEmbeddedSuffixes("doc.pdf").second.empty());
}

// The desktop entry offers the program for every file type the factory
// claims, and each claimed type is the one the MIME database (the system's,
// or our package for types it lacks) gives that file name.
TEST(EngineFactory, DesktopEntryListsEveryClaimedFileType) {
    // The resources folder is found relative to the fixtures directory compiled into the test.
    std::string root = std::string(FOLVANE_FIXTURES_DIR) + "/../../resources/desktop/";
    std::optional<std::vector<uint8_t>> desktop = file::ReadAll(root + "folvanepdf.desktop");
    ASSERT_TRUE(desktop);
    std::string text(desktop->begin(), desktop->end());
    // Searching with the leading newline matches MimeType= only at the start of a line.
    size_t at = text.find("\nMimeType=");
    ASSERT_NE(at, std::string::npos);
    // 10 is the length of "\nMimeType=". For "\nMimeType=a;b;\n", the substring runs from just
    // after '=' up to the next newline, giving "a;b;".
    std::string line = text.substr(at + 10, text.find('\n', at + 1) - at - 10);
    std::set<std::string> listed;
    // Splits on ';' and skips empty pieces, so "a;b;" yields {a, b}.
    for (size_t start = 0; start < line.size();) {
        size_t end = line.find(';', start);
        if (end == std::string::npos) end = line.size();
        if (end > start) listed.insert(line.substr(start, end - start));
        start = end + 1;
    }
    // glob -> types, from the system's database and from our package.
    std::multimap<std::string, std::string> globs;
    if (auto db = file::ReadAll("/usr/share/mime/globs2")) {
        std::string all(db->begin(), db->end());
        size_t pos = 0;
        while (pos < all.size()) {
            size_t nl = all.find('\n', pos);
            std::string row = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? all.size() : nl + 1;
            // globs2 rows have the form weight:type:glob with optional further fields. For
            // "50:image/png:*.png", the type is image/png and the key is "*.png", cut at any later
            // colon and lowercased.
            size_t c1 = row.find(':'), c2 = row.find(':', c1 + 1);
            // Skips blank lines, comment lines and rows with fewer than two colons.
            if (row.empty() || row[0] == '#' || c2 == std::string::npos) continue;
            std::string glob = row.substr(c2 + 1);
            globs.emplace(str::ToLowerAscii(glob.substr(0, glob.find(':'))), row.substr(c1 + 1, c2 - c1 - 1));
        }
    }
    std::optional<std::vector<uint8_t>> ours = file::ReadAll(root + "folvanepdf-mime.xml");
    ASSERT_TRUE(ours);
    std::string xml(ours->begin(), ours->end());
    for (size_t type = xml.find("<mime-type type=\""); type != std::string::npos;
         type = xml.find("<mime-type type=\"", type + 1)) {
        // 17 is the length of the opening text searched for, so the name runs from just after it
        // up to the closing quote.
        std::string name = xml.substr(type + 17, xml.find('"', type + 17) - type - 17);
        size_t end = xml.find("</mime-type>", type);
        // Only globs that come before this type's closing tag are paired with name; 15 is the
        // length of the glob opening text.
        for (size_t g = xml.find("<glob pattern=\"", type); g < end; g = xml.find("<glob pattern=\"", g + 1)) {
            globs.emplace(xml.substr(g + 15, xml.find('"', g + 15) - g - 15), name);
        }
    }
    int claimed = 0;
    // Only rules that carry a MIME type are counted and checked.
    for (const EngineFactory::FileNameRule& r : EngineFactory::FileNameRules()) {
        if (!r.mimeType) continue;
        claimed++;
        EXPECT_TRUE(listed.count(r.mimeType)) << r.suffix << " " << r.mimeType << " missing from the desktop entry";
        if (globs.empty()) continue;  // no shared-mime-info here
        bool known = false;
        // The rule's suffix is prefixed with "*" to match the glob keys; a match holds when any
        // type listed for that glob equals the rule's type.
        auto range = globs.equal_range(std::string("*") + r.suffix);
        for (auto it = range.first; it != range.second; ++it) known |= it->second == r.mimeType;
        EXPECT_TRUE(known) << r.suffix << " is not " << r.mimeType << " in the MIME database";
    }
    // At least 25 rules must carry a MIME type, so an empty or truncated rule table fails here.
    EXPECT_GE(claimed, 25);
    // The readers of books and comics are among them.
    for (const char* type : {"application/epub+zip", "application/x-fictionbook+xml", "application/x-mobipocket-ebook",
                             "application/vnd.comicbook+zip", "image/png", "image/webp"}) {
        EXPECT_TRUE(listed.count(type)) << type;
    }
}
