/*
 * Checks PsEngine, which has Ghostscript convert PostScript, EPS or gzipped PostScript into PDF in
 * a child process and then serves that PDF as the document. The pure helpers are tested directly:
 * BoundingBoxSize, GhostscriptArgs, FindGhostscript and RunProgram. Tests that need a real gs
 * start with REQUIRE_GS and are skipped without it. ScopedEnv changes PATH or TMPDIR for one
 * block, so the lookup and temporary-file behaviour can be observed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <zlib.h>

#include "TestSupport.h"
#include "engines/EngineFactory.h"
#include "engines/PsEngine.h"
#include "utils/FileUtil.h"

namespace fs = std::filesystem;
using testsupport::CorpusPath;
using testsupport::MakeTempDir;
using testsupport::WriteFile;

namespace {

// Skips the current test when no gs is found on the PATH.
#define REQUIRE_GS() \
    if (PsEngine::FindGhostscript().empty()) GTEST_SKIP() << "gs missing (scripts/install-deps.sh)"

// A one-page PostScript program that draws a filled square.
const char kSquare[] =
    "%!PS-Adobe-3.0\n"
    "%%Title: square\n"
    "%%BoundingBox: 0 0 200 100\n"
    "%%EndComments\n"
    "0 0 1 setrgbcolor 20 20 60 60 rectfill\n"
    "/Helvetica findfont 12 selectfont 100 50 moveto (Folvane) show\n"
    "showpage\n";

// Writes data gzip-compressed via zlib. It returns true only when every byte was written and the
// close succeeded, and the close runs either way.
bool WriteGzip(const std::string& path, const std::string& data) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = gzwrite(f, data.data(), (unsigned)data.size()) == (int)data.size();
    return gzclose(f) == Z_OK && ok;
}

// Environment change for one test.
class ScopedEnv {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // string literals. The old value is remembered so the destructor can restore it, or unset the
    // variable if it did not exist before.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// Rules shown by the table. A size is read only after a "%!PS-Adobe" header, only from a box at
// origin 0 0, and only within the opening comment block and its first 1023 bytes. "(atend)" means
// keep looking. Sides are rounded to the nearest integer, and zero, negative or absurdly large
// sides give nothing.
TEST(PsEngine, BoundingBoxComments) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        {"EPS at the origin", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n", {{200, 100}}},
        {"rounded to nearest", "%!PS-Adobe-3.0\n%%Creator: x\n%%BoundingBox: 0 0 199.6 99.4\n", {{200, 99}}},
        {"CR LF lines", "%!PS-Adobe-3.0\r\n%%BoundingBox: 0 0 30 40\r\n", {{30, 40}}},
        {"not at the origin", "%!PS-Adobe-3.0\n%%BoundingBox: 0 25 570 767\n", std::nullopt},
        {"given at the end", "%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%BoundingBox: 0 0 5 6\n", {{5, 6}}},
        {"after the comments", "%!PS-Adobe-3.0\n%%Title: x\nnewpath\n%%BoundingBox: 0 0 5 6\n", std::nullopt},
        {"zero side", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 0 100\n", std::nullopt},
        {"negative side", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 -10 100\n", std::nullopt},
        {"absurd side", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1e30 100\n", std::nullopt},
        {"no DSC header", "%!\n%%BoundingBox: 0 0 200 100\n", std::nullopt},
        {"beyond 1023 bytes", "%!PS-Adobe-3.0\n%" + std::string(1030, 'x') + "\n%%BoundingBox: 0 0 9 9\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PsEngine::BoundingBoxSize(c.head), c.size) << c.name;
    }
}

TEST(PsEngine, GhostscriptArguments) {
    // No shell: every argument is one string, the file names stay whole
    // whatever they hold. The page size comes before the file, without the
    // operator Ghostscript 10 no longer has.
    auto args = PsEngine::GhostscriptArgs("/usr/bin/gs", "/tmp/PsE1", {{200, 100}}, "/d/a b;$(x).ps");
    std::vector<std::string> expected = {
        "/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-dEPSCrop", "-sOutputFile=/tmp/PsE1",
        "-sDEVICE=pdfwrite", "-c", "<< /PageSize [200 100] >> setpagedevice", "-f", "/d/a b;$(x).ps"};
    EXPECT_EQ(args, expected);
    // Without a size there is no -c section, and the file still comes last.
    auto plain = PsEngine::GhostscriptArgs("/usr/bin/gs", "/tmp/PsE1", std::nullopt, "/d/a.ps");
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "-c"), 0);
    EXPECT_EQ(plain.back(), "/d/a.ps");
}

// The fake gs is a shell script that exits 0; owner_all makes it executable. Only absolute PATH
// entries are searched. In the last block, "." and "relative/bin" and the empty entry are all
// ignored even though the current folder holds a gs.
TEST(PsEngine, GhostscriptIsFoundOnAbsolutePathsOnly) {
    std::string dir = MakeTempDir();
    std::string fake = dir + "/gs";
    ASSERT_TRUE(WriteFile(fake, "#!/bin/sh\nexit 0\n"));
    fs::permissions(fake, fs::perms::owner_all);
    {
        ScopedEnv path("PATH", (dir + ":/nonexistent").c_str());
        EXPECT_EQ(PsEngine::FindGhostscript(), fake);
        EXPECT_TRUE(IsGhostscriptAvailable());
    }
    {
        // Without gs, PostScript is not recognised by name or content.
        ScopedEnv path("PATH", "/nonexistent");
        EXPECT_EQ(PsEngine::FindGhostscript(), "");
        EXPECT_FALSE(IsGhostscriptAvailable());
        EXPECT_FALSE(EngineFactory::IsKind(EngineKind::PS, "x.ps", false));
        std::string ps = dir + "/x.ps";
        ASSERT_TRUE(WriteFile(ps, kSquare));
        EXPECT_FALSE(EngineFactory::IsKind(EngineKind::PS, ps, true));
        EXPECT_FALSE(EngineFactory::IsSupportedFile(ps, false));
    }
    {
        // Not even from the current folder.
        fs::path before = fs::current_path();
        fs::current_path(dir);
        ScopedEnv path("PATH", ".:relative/bin:");
        EXPECT_EQ(PsEngine::FindGhostscript(), "");
        // The working directory is put back so later tests see the original one.
        fs::current_path(before);
    }
}

// RunProgram returns the child's exit status. It returns -1 when the program cannot be started, or
// when the deadline passes and the child is stopped: the 30-second sleep given 300 ms must end
// well within 5 seconds.
TEST(PsEngine, ProgramsRunWithoutAShellAndEndAtTheDeadline) {
    EXPECT_EQ(PsEngine::RunProgram({"/bin/sh", "-c", "exit 3"}, 5000), 3);
    EXPECT_EQ(PsEngine::RunProgram({"/nonexistent/program"}, 5000), -1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PsEngine::RunProgram({"/bin/sleep", "30"}, 300), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// TMPDIR points at a fresh empty folder, so the final is_empty check shows that the gz inflation
// copy and the converted PDF are deleted. The same program is opened as .ps, .EPS and .ps.gz. The
// uppercase .EPS still reports ".eps".
TEST(PsEngine, ConvertsPostScriptEpsAndGzip) {
    REQUIRE_GS();
    std::string dir = MakeTempDir();
    std::string tmp = MakeTempDir();
    ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    std::string ps = dir + "/square.ps", eps = dir + "/square.EPS", gz = dir + "/square.ps.gz";
    ASSERT_TRUE(WriteFile(ps, kSquare));
    ASSERT_TRUE(WriteFile(eps, kSquare));
    ASSERT_TRUE(WriteGzip(gz, kSquare));
    for (const std::string& path : {ps, eps, gz}) {
        EngineKind kind = EngineKind::None;
        auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
        ASSERT_TRUE(engine) << path;
        EXPECT_EQ(kind, EngineKind::PS);
        EXPECT_EQ(engine->FileName(), path);
        ASSERT_EQ(engine->PageCount(), 1);
        // The bounding box comment sets the page size.
        EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 200, 100));
        auto bmp = engine->RenderBitmap(1, 1.0f, 0);
        ASSERT_TRUE(bmp);
        // The bitmap is 200 x 100 and PostScript y runs upwards. Pixel (50, 50) falls in the
        // 20..80 square, while (150, 10) lies to its right and is white.
        EXPECT_EQ(bmp->PixelRgb(50, 50), 0x0000FFu);  // inside the square (y flipped)
        EXPECT_EQ(bmp->PixelRgb(150, 10), 0xFFFFFFu);
        EXPECT_NE(engine->ExtractPageText(1, u"\n", nullptr).find(u"Folvane"), std::u16string::npos);
        EXPECT_STREQ(engine->GetDefaultFileExt(), path == eps ? ".eps" : ".ps");
        auto clone = engine->Clone();
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->FileName(), path);
        EXPECT_EQ(clone->PageCount(), 1);
    }
    // The temporary files (the inflated copy, the converted PDF) are gone.
    EXPECT_TRUE(fs::is_empty(tmp));
}

// GetFileData and SaveFileAs hand back the original PostScript bytes, overwriting an existing
// file. SaveFileAsPdf writes the converted PDF instead, which starts with "%PDF-" and keeps the
// 200 x 100 page box.
TEST(PsEngine, SavesThePostScriptOrTheConvertedPdf) {
    REQUIRE_GS();
    std::string dir = MakeTempDir();
    std::string ps = dir + "/square.ps";
    ASSERT_TRUE(WriteFile(ps, kSquare));
    auto engine = PsEngine::CreateFromFile(ps);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->GetFileData(), *file::ReadAll(ps));
    std::string copy = dir + "/copy.ps";
    ASSERT_TRUE(WriteFile(copy, "old contents"));
    ASSERT_TRUE(engine->SaveFileAs(copy, false));  // overwrites
    EXPECT_EQ(file::ReadAll(copy), file::ReadAll(ps));
    std::string pdf = dir + "/copy.pdf";
    ASSERT_TRUE(engine->SaveFileAsPdf(pdf, false));
    std::vector<uint8_t> head = file::ReadPrefix(pdf, 5);
    EXPECT_EQ(std::string(head.begin(), head.end()), "%PDF-");
    auto reopened = EngineFactory::CreateEngine(pdf);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->PageMediabox(1), DRect(0, 0, 200, 100));
}

// Every program must fail to open. Afterwards the victim file still holds its text, and neither
// new.txt nor the piped marker exists. A gzip cut in half and a missing file must also fail.
TEST(PsEngine, FailingConversionsOpenNothing) {
    REQUIRE_GS();
    std::string dir = MakeTempDir();
    std::string victim = dir + "/victim.txt";
    ASSERT_TRUE(WriteFile(victim, "keep me"));
    struct Case {
        const char* name;
        std::string program;
    } cases[] = {
        {"syntax error", "%!PS\n/x { \n"},
        // Safe mode refuses file access outside the document, and the
        // temporary folder (where it would allow it) is a private one.
        {"deletes a file", "%!PS\n(" + victim + ") deletefile\n10 10 moveto 50 50 lineto stroke showpage\n"},
        {"reads a file", "%!PS\n(/etc/passwd) (r) file 100 string readstring pop pop\nshowpage\n"},
        {"writes a file", "%!PS\n(" + dir + "/new.txt) (w) file (x) writestring\nshowpage\n"},
        {"runs a command", "%!PS\n(%pipe%touch " + dir + "/piped) (w) file closefile\nshowpage\n"},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/bad.ps";
        ASSERT_TRUE(WriteFile(path, c.program));
        EXPECT_FALSE(PsEngine::CreateFromFile(path)) << c.name;
    }
    std::optional<std::vector<uint8_t>> kept = file::ReadAll(victim);
    ASSERT_TRUE(kept);  // still there
    EXPECT_EQ(std::string(kept->begin(), kept->end()), "keep me");
    EXPECT_FALSE(fs::exists(dir + "/new.txt"));
    EXPECT_FALSE(fs::exists(dir + "/piped"));

    std::string gz = dir + "/broken.ps.gz";
    std::string packed = dir + "/good.ps.gz";
    ASSERT_TRUE(WriteGzip(packed, kSquare));
    std::vector<uint8_t> bytes = *file::ReadAll(packed);
    ASSERT_TRUE(file::WriteAll(gz, bytes.data(), bytes.size() / 2));  // truncated
    EXPECT_FALSE(PsEngine::CreateFromFile(gz));
    EXPECT_FALSE(PsEngine::CreateFromFile(dir + "/missing.ps"));
}

// The endless loop runs until the timeout. The open must take at least kTimeoutMs and end less
// than 5 seconds after it.
TEST(PsEngine, EndlessProgramIsEndedByTheTimeout) {
    REQUIRE_GS();
    std::string path = MakeTempDir() + "/loop.ps";
    ASSERT_TRUE(WriteFile(path, "%!PS\n{ 1 pop } loop\nshowpage\n"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PsEngine::CreateFromFile(path));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(PsEngine::kTimeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(PsEngine::kTimeoutMs + 5000));
}

// Each corpus file must open with its page count and render page 1 at half scale. The test is
// skipped when the corpus is absent.
TEST(PsEngine, CorpusFiles) {
    REQUIRE_GS();
    struct Case {
        const char* file;
        int pages;
    } cases[] = {
        {"ps/golfer.eps", 1},
        {"ps/snowflak.ps", 1},
        {"ps/alphabet.ps", 1},
    };
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) GTEST_SKIP() << "corpus not present";
        auto engine = PsEngine::CreateFromFile(path);
        ASSERT_TRUE(engine) << c.file;
        EXPECT_EQ(engine->PageCount(), c.pages) << c.file;
        EXPECT_TRUE(engine->RenderBitmap(1, 0.5f, 0)) << c.file;
    }
}
