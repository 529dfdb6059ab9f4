// Forward and inverse search data: hand-made .pdfsync files for the format's
// rules, damaged files, and real pdflatex output checked against the synctex
// and mutool tools.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "TexFixtures.h"
#include "app/Synchronizer.h"
#include "engines/DocEngine.h"
#include "engines/EngineFactory.h"

using namespace testsupport;

namespace {

// TeX scaled points of a PDF unit.
constexpr double kSp = 65781.76;

// Converts PDF units into whole scaled points, as text, for a .pdfsync record: Sp(100) is
// llround(6578176.0), written as 6578176.
std::string Sp(double units) {
    return std::to_string((long long)std::llround(units * kSp));
}

// Wraps the factory's engine in a shared_ptr, the form CreateSynchronizer takes.
std::shared_ptr<DocEngine> OpenEngine(const std::string& path) {
    return std::shared_ptr<DocEngine>(EngineFactory::CreateEngine(path));
}

// `pages` Letter pages (612 x 792) as dir/name.
std::string WriteLetterPdf(const std::string& dir, const std::string& name, int pages) {
    // Each page gets the box [0 0 612 792] and no content. The height 792 is what turns
    // bottom-left sync points into the top-left rectangles the tests expect.
    std::vector<TestPage> list(pages, TestPage{"[0 0 612 792]", "", ""});
    std::string path = dir + "/" + name;
    // A failed write fails the running test, but the path is still returned.
    EXPECT_TRUE(WriteFile(path, MakePdf(list)));
    return path;
}

// Keeps the PDF's folder, its engine and the synchronizer built on that engine together in one
// value.
struct SyncFixture {
    std::string dir, pdf;
    std::shared_ptr<DocEngine> engine;
    std::unique_ptr<Synchronizer> sync;
};

// doc.pdf of `pages` pages with `name` (e.g. "doc.pdfsync") holding `data`.
SyncFixture MakeSync(const std::string& name, const std::string& data, int pages = 4) {
    // The sync file is written before CreateSynchronizer runs, because creation looks for it
    // beside the PDF and reports NoSyncFile without it. Its content is judged only by the queries.
    SyncFixture f;
    f.dir = MakeTempDir();
    f.pdf = WriteLetterPdf(f.dir, "doc.pdf", pages);
    EXPECT_TRUE(WriteFile(f.dir + "/" + name, data));
    f.engine = OpenEngine(f.pdf);
    EXPECT_TRUE(f.engine);
    EXPECT_EQ(CreateSynchronizer(f.pdf, f.engine, &f.sync), SyncError::None);
    return f;
}

// Records 5 and 6 for line 10 and 7 for line 12; 5 and 6 on sheet 3 at
// (100, 50) and (200, 50) from the bottom left, 7 at (100, 100).
const std::string kPdfSync = "doc\nversion 1\nl 1 5\nl 5 10 0\nl 6 10\nl 7 12\ns 3\np 5 " + Sp(100) + " " + Sp(50) +
                             "\np* 6 " + Sp(200) + " " + Sp(50) + "\np 7 " + Sp(100) + " " + Sp(100) + "\n";

}  // namespace

TEST(SynchronizerTest, CreationLooksForTheFilesBesideThePdf) {
    std::string dir = MakeTempDir();
    std::string pdf = WriteLetterPdf(dir, "a.PDF", 1);
    auto engine = OpenEngine(pdf);
    std::unique_ptr<Synchronizer> sync;
    EXPECT_EQ(CreateSynchronizer(pdf, nullptr, &sync), SyncError::NotApplicable);
    EXPECT_EQ(CreateSynchronizer(dir + "/a.xps", engine, &sync), SyncError::NotApplicable);
    EXPECT_EQ(CreateSynchronizer(pdf, engine, &sync), SyncError::NoSyncFile);
    // The base name is matched without its extension, whatever the case, so a.PDF finds a.synctex.
    // Content that is not SyncTeX data, here one byte, is still accepted at creation.
    ASSERT_TRUE(WriteFile(dir + "/a.synctex", "x"));
    ASSERT_EQ(CreateSynchronizer(pdf, engine, &sync), SyncError::None);
    EXPECT_EQ(sync->SyncFilePath(), dir + "/a.synctex");
    // .pdfsync wins over SyncTeX.
    ASSERT_TRUE(WriteFile(dir + "/a.pdfsync", "a\nversion 1\n"));
    ASSERT_EQ(CreateSynchronizer(pdf, engine, &sync), SyncError::None);
    EXPECT_EQ(sync->SyncFilePath(), dir + "/a.pdfsync");
}

TEST(SynchronizerTest, PdfSyncForwardSearchTakesTheNearestLineAndAllItsRecords) {
    SyncFixture f = MakeSync("doc.pdfsync", kPdfSync);
    struct Case {
        const char* name;
        std::string source;
        int line;
        SyncError err;
        int page;
        std::vector<IRect> rects;
    } cases[] = {
        {"exact line", "doc.tex", 10, SyncError::None, 3, {{100, 732, 10, 10}, {200, 732, 10, 10}}},
        {"nearest line", "doc.tex", 11, SyncError::None, 3, {{100, 732, 10, 10}, {200, 732, 10, 10}}},
        {"line 12", f.dir + "/doc.tex", 12, SyncError::None, 3, {{100, 682, 10, 10}}},
        {"five lines away", "doc.tex", 17, SyncError::NoResultNear, 0, {}},
        {"record without point", "doc.tex", 5, SyncError::NoRectangle, 0, {}},
        {"unknown source", "other.tex", 10, SyncError::UnknownSource, 0, {}},
    };
    for (const Case& c : cases) {
        DocPos pos;
        // A bare source name is resolved against the PDF's folder, so doc.tex and f.dir + /doc.tex
        // name the same file.
        EXPECT_EQ(f.sync->SourceToDoc(c.source, c.line, 0, &pos), c.err) << c.name;
        if (c.err != SyncError::None) continue;
        EXPECT_EQ(pos.page, c.page) << c.name;
        EXPECT_EQ(pos.rects, c.rects) << c.name;
    }
}

TEST(SynchronizerTest, PdfSyncInverseSearchTakesTheNearestPointElseTheVerticallyNearest) {
    SyncFixture f = MakeSync("doc.pdfsync", kPdfSync);
    struct Case {
        const char* name;
        int page;
        double x, y;  // from the top left
        SyncError err;
        int line;
    } cases[] = {
        {"on a point", 3, 100, 742, SyncError::None, 10},
        {"near the second point", 3, 195, 745, SyncError::None, 10},
        {"near the upper point", 3, 104, 690, SyncError::None, 12},
        // More than 28 units from every point, 5 units below record 7.
        {"vertically nearest", 3, 400, 697, SyncError::None, 12},
        {"far from everything", 3, 400, 300, SyncError::NoInfoHere, 0},
        {"sheet without points", 2, 100, 742, SyncError::NoInfoHere, 0},
        {"page 0", 0, 100, 742, SyncError::PageOutOfRange, 0},
        {"page beyond the sheets", 4, 100, 742, SyncError::PageOutOfRange, 0},
    };
    for (const Case& c : cases) {
        SourcePos src;
        EXPECT_EQ(f.sync->DocToSource(c.page, c.x, c.y, &src), c.err) << c.name;
        if (c.err != SyncError::None) continue;
        EXPECT_EQ(src.line, c.line) << c.name;
        EXPECT_EQ(src.path, f.dir + "/doc.tex") << c.name;
    }
}

TEST(SynchronizerTest, PdfSyncVersionOtherThanOneCannotBeOpened) {
    SyncFixture f = MakeSync("doc.pdfsync", "doc\n\nversion 2\nl 5 10\ns 1\np 5 100 100\n");
    SourcePos src;
    DocPos pos;
    // Creation succeeded with this file, so the refusal shows up only in the queries, in both
    // directions.
    EXPECT_EQ(f.sync->DocToSource(1, 0, 0, &src), SyncError::CannotOpen);
    EXPECT_EQ(f.sync->SourceToDoc("doc.tex", 10, 0, &pos), SyncError::CannotOpen);
}

TEST(SynchronizerTest, PdfSyncInputFilesAndStarsInNames) {
    // Each "(" opens an input file and each ")" closes it, so records 2 to 5 belong to the named
    // files and record 1 to doc. All five points sit on sheet 1, 10 units up, at x = 10, 100, 200,
    // 300 and 400.
    std::string data = "doc\nversion 1\nl 1 3\n(\"a*b\"\nl 2 4\n)\n(c*d\nl 3 5\n)\n(caf\xe9\nl 5 7\n)\n"
                       "(sub/e.ltx\nl 4 6\ns 1\np 1 " + Sp(10) + " " + Sp(10) + "\np 2 " + Sp(100) + " " + Sp(10) +
                       "\np 3 " + Sp(200) + " " + Sp(10) + "\np 4 " + Sp(300) + " " + Sp(10) + "\np 5 " + Sp(400) + " " +
                       Sp(10) + "\n";
    SyncFixture f = MakeSync("doc.pdfsync", data);
    // A name that exists with its "*" keeps it; one that does not reads it
    // as a space. An extension is added only when there is none.
    ASSERT_TRUE(WriteFile(f.dir + "/a*b.tex", ""));
    // A name in the Windows code page finds the file of that name.
    ASSERT_TRUE(WriteFile(f.dir + "/café.tex", ""));
    struct Case {
        double x;
        std::string path;
        int line;
    } cases[] = {{10, "/doc.tex", 3}, {100, "/a*b.tex", 4}, {200, "/c d.tex", 5}, {300, "/sub/e.ltx", 6},
                 {400, "/café.tex", 7}};
    for (const Case& c : cases) {
        SourcePos src;
        // y = 782 is 792 - 10, the points' height measured from the top.
        ASSERT_EQ(f.sync->DocToSource(1, c.x, 782, &src), SyncError::None) << c.path;
        EXPECT_EQ(src.path, f.dir + c.path);
        EXPECT_EQ(src.line, c.line) << c.path;
        DocPos pos;
        // The forward search from each resolved path and line lands back on sheet 1.
        EXPECT_EQ(f.sync->SourceToDoc(f.dir + c.path, c.line, 0, &pos), SyncError::None) << c.path;
        EXPECT_EQ(pos.page, 1);
    }
    // The main file's range holds every record, but only its own lines count.
    DocPos pos;
    EXPECT_EQ(f.sync->SourceToDoc("doc.tex", 9, 0, &pos), SyncError::NoResultNear);
}

TEST(SynchronizerTest, PdfSyncHostileContent) {
    std::string longLine(10 * 1024 * 1024, 'l');
    // Each damaged line is expected to be passed over: a 10 MiB line, numbers too large for their
    // fields, sheets no page matches, a negative coordinate, bare l and p, ( without a name, more
    // ) than ( and stray carriage returns. Only the final l 5 10, with its sheet-1 point at (100,
    // 50), should yield a rectangle.
    std::string data = "doc\nversion 1\n" + longLine + "\nl 99999999999999999999 10\nl 5 4294967296\nl 5 10\n"
                       "s 99999999999\np 5 1 1\ns 4294967295\np 5 1 1\ns 1\np 5 " + Sp(100) + " " + Sp(50) +
                       "\np 5 -1 7\nl\np\n(\n)\n)\n)\n\r\r\n";
    SyncFixture f = MakeSync("doc.pdfsync", data);
    DocPos pos;
    ASSERT_EQ(f.sync->SourceToDoc("doc.tex", 10, 0, &pos), SyncError::None);
    EXPECT_EQ(pos.page, 1);
    EXPECT_EQ(pos.rects, (std::vector<IRect>{{100, 732, 10, 10}}));
    SourcePos src;
    // Only sheet 1 survives, so page 2 of the four-page PDF is out of range.
    EXPECT_EQ(f.sync->DocToSource(2, 0, 0, &src), SyncError::PageOutOfRange);
}

TEST(SynchronizerTest, PdfSyncIsReadAgainWhenRewritten) {
    SyncFixture f = MakeSync("doc.pdfsync", kPdfSync);
    f.sync->StartLoading();
    DocPos pos;
    ASSERT_EQ(f.sync->SourceToDoc("doc.tex", 10, 0, &pos), SyncError::None);
    EXPECT_EQ(pos.page, 3);
    // Same size, other sheet: the file's identity changes with the rename.
    std::string moved = kPdfSync;
    // "s 3" and "s 2" have the same length, so the new file matches the old one in size and only
    // the rename tells them apart.
    moved.replace(moved.find("s 3"), 3, "s 2");
    std::string tmp = f.dir + "/new.pdfsync";
    ASSERT_TRUE(WriteFile(tmp, moved));
    ASSERT_EQ(rename(tmp.c_str(), (f.dir + "/doc.pdfsync").c_str()), 0);
    ASSERT_EQ(f.sync->SourceToDoc("doc.tex", 10, 0, &pos), SyncError::None);
    EXPECT_EQ(pos.page, 2);
    // Broken now: reported, and read again once it is fixed.
    ASSERT_TRUE(WriteFile(f.dir + "/doc.pdfsync", "doc\nversion 9\n"));
    // The next query notices the rewrite and reports the broken version. Writing the good data
    // again makes the following query succeed.
    EXPECT_EQ(f.sync->SourceToDoc("doc.tex", 10, 0, &pos), SyncError::CannotOpen);
    ASSERT_TRUE(WriteFile(f.dir + "/doc.pdfsync", kPdfSync));
    EXPECT_EQ(f.sync->SourceToDoc("doc.tex", 10, 0, &pos), SyncError::None);
}

namespace {

// Compresses into a gzip stream at level 9. Window bits 15 + 16 ask zlib for a gzip header and
// trailer, and the 32 extra bytes beyond compressBound leave room for them. One deflate call with
// Z_FINISH then completes the stream, and total_out gives its length.
std::string Gzip(const std::string& data) {
    uLongf size = compressBound(data.size()) + 32;
    std::string out(size, '\0');
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = (Bytef*)data.data();
    zs.avail_in = (uInt)data.size();
    zs.next_out = (Bytef*)out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A fixed seed makes the same bytes on every run, so a failing case repeats.
std::string RandomBytes(size_t n) {
    std::mt19937 rng(35);
    std::string s(n, '\0');
    for (char& c : s) c = (char)(rng() & 0xff);
    return s;
}

}  // namespace

TEST(SynchronizerTest, DamagedSyncTexFilesCannotBeOpened) {
    std::string real;
    // Without pdflatex, MakeTexProject yields nothing; real then stays empty and the truncated
    // case is skipped below.
    if (auto p = MakeTexProject()) {
        std::ifstream in(p->dir + "/doc.synctex.gz", std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        const char* name;
        const char* file;
        std::string data;
    } cases[] = {
        {"empty", "doc.synctex.gz", ""},
        {"empty, not compressed", "doc.synctex", ""},
        {"random", "doc.synctex.gz", RandomBytes(5000)},
        {"random, not compressed", "doc.synctex", RandomBytes(5000)},
        {"garbage inside gzip", "doc.synctex.gz", Gzip(RandomBytes(5000))},
        {"text inside gzip", "doc.synctex.gz", Gzip("SyncTeX Version:1\nInput:1:x.tex\n{1\n[1,2:0,0:0,0,0\n")},
        {"truncated", "doc.synctex.gz", real.substr(0, real.size() / 3)},
    };
    for (const Case& c : cases) {
        if (c.data.empty() && std::string(c.name) == "truncated") continue;  // no pdflatex
        // Creation is expected to succeed for every case. The damage shows only when queries in
        // either direction report CannotOpen.
        SyncFixture f = MakeSync(c.file, c.data, 3);
        ASSERT_TRUE(f.sync) << c.name;
        SourcePos src;
        DocPos pos;
        EXPECT_EQ(f.sync->DocToSource(1, 100, 100, &src), SyncError::CannotOpen) << c.name;
        EXPECT_EQ(f.sync->SourceToDoc("doc.tex", 3, 0, &pos), SyncError::CannotOpen) << c.name;
    }
}

// ---- real pdflatex output ----

class PdfLatexSyncTest : public ::testing::Test {
  protected:
    // Builds the TeX project once for the whole suite. When there is none, an empty TexProject is
    // kept and each test skips.
    static void SetUpTestSuite() {
        project_ = MakeTexProject().value_or(TexProject{});
    }
    void SetUp() override {
        if (project_.pdf.empty()) GTEST_SKIP() << "pdflatex is not installed";
        // The synctex and mutool tools supply the reference pages, positions and text boxes that
        // the tests compare against.
        if (!HaveTool("synctex") || !HaveTool("mutool")) GTEST_SKIP() << "synctex or mutool missing";
        engine_ = OpenEngine(project_.pdf);
        ASSERT_TRUE(engine_);
        // The later tests rely on pages 2 and 3 holding text and on page 4 being out of range.
        ASSERT_EQ(engine_->PageCount(), 3);
        ASSERT_EQ(CreateSynchronizer(project_.pdf, engine_, &sync_), SyncError::None);
        sync_->StartLoading();
    }
    static TexProject project_;
    std::shared_ptr<DocEngine> engine_;
    std::unique_ptr<Synchronizer> sync_;
};
// Definition of the static project that the suite's tests share.
TexProject PdfLatexSyncTest::project_;

TEST_F(PdfLatexSyncTest, ForwardSearchFindsTheLinesTextOnTheToolsPage) {
    const TexProject& p = project_;
    struct Case {
        std::string source;
        int line;
        std::string word;
    } cases[] = {
        {p.tex, p.LineOfWord(50), "word50"},
        {p.tex, p.LineOfWord(75), "word75"},
        {p.tex, p.LineOfWord(95), "word95"},
        {p.input, TexProject::InputLineOfWord(12), "word12"},
    };
    // Each case must agree with the synctex tool on the page before its rectangles are checked
    // against the word's text line on that page.
    for (const Case& c : cases) {
        int toolPage = SynctexViewPage(p, c.line, c.source);
        ASSERT_GE(toolPage, 1) << c.word;
        DocPos pos;
        ASSERT_EQ(sync_->SourceToDoc(c.source, c.line, 0, &pos), SyncError::None) << c.word;
        EXPECT_EQ(pos.page, toolPage) << c.word;
        ASSERT_FALSE(pos.rects.empty());
        std::optional<TextLineBox> text = StextLineWith(p, pos.page, c.word);
        ASSERT_TRUE(text) << c.word;
        // The marked rectangles enclose the line's text (give or take the
        // rounding to whole units).
        IRect u = pos.rects[0];
        for (const IRect& r : pos.rects) u = u.Union(r);
        EXPECT_LE(u.y, text->y0 + 2) << c.word;
        EXPECT_GE(u.y + u.dy, text->y1 - 2) << c.word;
        EXPECT_LE(u.x, text->x0 + 2) << c.word;
        EXPECT_GE(u.x + u.dx, text->x1 - 2) << c.word;
        EXPECT_LT(u.dy, 40) << c.word << ": one line, not a paragraph";
    }
    // Pages 2 and 3 and the input file are all exercised.
    EXPECT_EQ(SynctexViewPage(p, p.LineOfWord(50), p.tex), 2);
    EXPECT_EQ(SynctexViewPage(p, p.LineOfWord(95), p.tex), 3);
}

TEST_F(PdfLatexSyncTest, RelativeAndAbsoluteSourcePathsAgree) {
    const TexProject& p = project_;
    int line = TexProject::InputLineOfWord(20);
    DocPos want;
    ASSERT_EQ(sync_->SourceToDoc(p.input, line, 0, &want), SyncError::None);
    // The same input file, given relative to the PDF's folder, with ./, with . and .. segments or
    // with a doubled slash, must resolve to the same result. The names also hold a space and
    // non-ASCII letters.
    for (std::string source : {std::string("sp ace/ünï/part ü.tex"), std::string("./sp ace/ünï/part ü.tex"),
                               p.dir + "/sp ace/./ünï/../ünï/part ü.tex", p.dir + "//sp ace/ünï/part ü.tex"}) {
        DocPos pos;
        ASSERT_EQ(sync_->SourceToDoc(source, line, 0, &pos), SyncError::None) << source;
        EXPECT_EQ(pos.page, want.page) << source;
        EXPECT_EQ(pos.rects, want.rects) << source;
    }
    DocPos pos;
    EXPECT_EQ(sync_->SourceToDoc("doc.tex", p.LineOfWord(95), 0, &pos), SyncError::None);
    // A bare file name is looked up beside the PDF, where part ü.tex is not, so it is unknown
    // rather than matched by name alone.
    EXPECT_EQ(sync_->SourceToDoc("part ü.tex", line, 0, &pos), SyncError::UnknownSource);
}

TEST_F(PdfLatexSyncTest, InverseSearchAgreesWithTheTool) {
    const TexProject& p = project_;
    for (auto [page, word] : {std::pair{3, "word95"}, std::pair{3, "word81"}, std::pair{2, "word12"}}) {
        std::optional<TextLineBox> text = StextLineWith(p, page, word);
        ASSERT_TRUE(text) << word;
        // A point 20 units into the line and halfway down it, given to both the tool and the
        // synchronizer.
        double x = text->x0 + 20, y = (text->y0 + text->y1) / 2;
        auto [toolInput, toolLine] = SynctexEdit(p, page, x, y);
        ASSERT_GT(toolLine, 0) << word;
        SourcePos src;
        ASSERT_EQ(sync_->DocToSource(page, x, y, &src), SyncError::None) << word;
        EXPECT_EQ(src.line, toolLine) << word;
        // The paths are compared as files, not as strings, yet the returned path must not contain
        // a /./ segment.
        EXPECT_TRUE(SameSourceFile(src.path, toolInput)) << src.path << " vs " << toolInput;
        EXPECT_EQ(src.path.find("/./"), std::string::npos) << src.path;
        EXPECT_EQ(src.column, -1);
    }
    SourcePos src;
    EXPECT_EQ(sync_->DocToSource(4, 100, 100, &src), SyncError::PageOutOfRange);
}

TEST_F(PdfLatexSyncTest, StaleFileWithMorePagesThanThePdf) {
    // The synchronization data of the three pages beside a one-page PDF.
    std::string dir = MakeTempDir();
    std::string pdf = WriteLetterPdf(dir, "doc.pdf", 1);
    std::filesystem::copy_file(project_.dir + "/doc.synctex.gz", dir + "/doc.synctex.gz");
    auto engine = OpenEngine(pdf);
    std::unique_ptr<Synchronizer> sync;
    ASSERT_EQ(CreateSynchronizer(pdf, engine, &sync), SyncError::None);
    DocPos pos;
    // Word 95 lies on page 3, which this PDF lacks, so its record gives no rectangle. Page 3 is
    // also out of range for inverse search, while word 5, on page 1, still works.
    EXPECT_EQ(sync->SourceToDoc(project_.tex, project_.LineOfWord(95), 0, &pos), SyncError::NoRectangle);
    SourcePos src;
    EXPECT_EQ(sync->DocToSource(3, 150, 200, &src), SyncError::PageOutOfRange);
    EXPECT_EQ(sync->SourceToDoc(project_.tex, project_.LineOfWord(5), 0, &pos), SyncError::None);
    EXPECT_EQ(pos.page, 1);
}
