// Saving a copy and renaming: the suggested name, the filter rows and the
// extension they add, and the files written, with the real PDF engine for
// the text export.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../display/FakeEngine.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/SaveAs.h"
#include "engines/PdfEngine.h"
#include "utils/FileUtil.h"

namespace {

// A missing file gives "<missing>", so it can never equal expected empty or real content.
std::string Read(const std::string& path) {
    auto data = file::ReadAll(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
}

// Joins each row's label and pattern with a space, so a filter list can be compared as plain
// strings.
std::vector<std::string> Labels(const std::vector<SaveFilterRow>& rows) {
    std::vector<std::string> labels;
    for (const auto& r : rows) labels.push_back(r.label + " " + r.pattern);
    return labels;
}

// Records what the engine was asked to write.
class SavingEngine : public FakeEngine {
  public:
    // One 100 by 100 page; the save tests only need an engine whose calls can be recorded.
    SavingEngine() : FakeEngine({DSize{100, 100}}) {}
    // Records the target and the annotations flag, then writes a fixed marker text, so tests can
    // tell an engine copy from a plain file copy.
    bool SaveFileAs(const std::string& path, bool annots) override {
        savedAs = path;
        savedAnnots = annots;
        return testsupport::WriteFile(path, "engine copy");
    }
    // Records only the PDF target and writes a short marker; the annots flag is not recorded.
    bool SaveFileAsPdf(const std::string& path, bool annots) override {
        savedAsPdf = path;
        return testsupport::WriteFile(path, "%PDF");
    }
    // Whether annotations are supported comes from the `annotations` field, whatever the argument.
    bool SupportsAnnotation(bool) const override { return annotations; }
    bool annotations = false;
    std::string savedAs, savedAsPdf;
    bool savedAnnots = false;
};

}  // namespace

TEST(SaveAsTest, SuggestedNames) {
    struct {
        const char* path;
        const char* name;
    } const cases[] = {
        {"/d/report.final.pdf", "report.final"}, {"/d/a.pdf:12:0", "a"},      {"/d/noext", "noext"},
        {"/d/.hidden", ".hidden"},               {"/d/Report: 2020.pdf", "Report: 2020"},
    };
    // The last extension is cut, so "report.final.pdf" gives "report.final". A trailing ":12:0"
    // object suffix goes along with the extension. A name with no extension or only a leading dot
    // stays whole, and a colon followed by a space is part of the name.
    for (const auto& c : cases) EXPECT_EQ(SuggestedSaveName(c.path), c.name) << c.path;
}

TEST(SaveAsTest, FilterRowsFollowTheDocumentKind) {
    using L = std::vector<std::string>;
    // Each list starts with the document's own kind and ends with "All files". PS also gets text
    // and PDF rows, PDF gets only a text row, TXT gets nothing extra, and the EPUB, comic and
    // image lists get neither.
    EXPECT_EQ(Labels(SaveAsFilters(EngineKind::PDF, ".pdf", true, false)),
              (L{"PDF documents *.pdf", "Text documents *.txt", "All files *"}));
    EXPECT_EQ(Labels(SaveAsFilters(EngineKind::PS, ".ps", true, false)),
              (L{"Postscript documents *.ps", "Text documents *.txt", "PDF documents *.pdf", "All files *"}));
    EXPECT_EQ(Labels(SaveAsFilters(EngineKind::ComicBook, ".cbz", true, true)),
              (L{"Comic books *.cbz", "All files *"}));
    EXPECT_EQ(Labels(SaveAsFilters(EngineKind::Image, ".png", true, true)),
              (L{"Image files (*.png) *.png", "All files *"}));
    EXPECT_EQ(Labels(SaveAsFilters(EngineKind::TXT, ".txt", true, false)),
              (L{"Text documents *.txt", "All files *"}));
    EXPECT_EQ(Labels(SaveAsFilters(EngineKind::EPUB, ".epub", false, false)), (L{"EPUB ebooks *.epub", "All files *"}));
}

TEST(SaveAsTest, ChosenRowGivesMissingExtensionAndFormat) {
    // Rows for a PS document: 0 is PS, 1 text, 2 PDF, 3 all files.
    std::vector<SaveFilterRow> rows = SaveAsFilters(EngineKind::PS, ".ps", true, false);
    struct {
        const char* typed;
        size_t row;
        const char* path;
        SaveFormat format;
    } const cases[] = {
        {"/o/copy", 0, "/o/copy.ps", SaveFormat::SameKind}, {"/o/copy", 1, "/o/copy.txt", SaveFormat::Text},
        {"/o/copy", 2, "/o/copy.pdf", SaveFormat::Pdf},     {"/o/copy.PDF", 0, "/o/copy.PDF", SaveFormat::Pdf},
        {"/o/copy", 3, "/o/copy", SaveFormat::SameKind},    {"/o/copy.text", 1, "/o/copy.text.txt", SaveFormat::Text},
    };
    for (const auto& c : cases) {
        // The chosen row's extension is added unless the name already ends with it in any case.
        // "All files" adds nothing, and "copy.text" still gets ".txt".
        std::string path = WithFilterExtension(c.typed, rows, c.row);
        EXPECT_EQ(path, c.path) << c.typed;
        // The format follows the final path's extension, not the row: "copy.PDF" chosen with row 0
        // still means a PDF conversion, and a path with no known extension is SameKind.
        EXPECT_EQ(FormatForTarget(path, rows), c.format) << c.typed;
    }
    // A PDF document named *.pdf is a copy, not a conversion.
    EXPECT_EQ(FormatForTarget("/o/x.pdf", SaveAsFilters(EngineKind::PDF, ".pdf", true, false)), SaveFormat::SameKind);
}

TEST(SaveAsTest, SameKindCopiesTheFileWritable) {
    std::string dir = testsupport::MakeTempDir();
    std::string src = dir + "/original.pdf";
    ASSERT_TRUE(testsupport::WriteFile(src, "the bytes"));
    // A read-only source shows that the copy is made writable rather than given the source's mode.
    chmod(src.c_str(), 0444);
    SavingEngine engine;
    SaveRequest r{&engine, src, dir + "/copy.pdf", SaveFormat::SameKind, false};
    std::string error;
    ASSERT_TRUE(SaveDocumentCopy(r, &error)) << error;
    EXPECT_EQ(Read(dir + "/copy.pdf"), "the bytes");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/copy.pdf").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    // A plain copy does not go through the engine.
    EXPECT_TRUE(engine.savedAs.empty());
    // Onto itself: nothing to do, nothing lost.
    r.target = src;
    // A target equal to the source returns true and leaves the file as it was.
    EXPECT_TRUE(SaveDocumentCopy(r, &error));
    EXPECT_EQ(Read(src), "the bytes");
    // With annotations to keep, the engine writes the copy.
    engine.annotations = true;
    r.saveAnnotationsIntoDocument = true;
    r.target = dir + "/annotated.pdf";
    ASSERT_TRUE(SaveDocumentCopy(r, &error));
    EXPECT_EQ(engine.savedAs, r.target);
    EXPECT_TRUE(engine.savedAnnots);
    // An object inside a file: only the engine has it.
    SavingEngine inner;
    // A path with an object suffix names no file on disk by itself, so the copy must come from the
    // engine; its marker text proves that.
    SaveRequest embedded{&inner, src + ":12:0", dir + "/embedded.pdf", SaveFormat::SameKind, false};
    ASSERT_TRUE(SaveDocumentCopy(embedded, &error));
    EXPECT_EQ(Read(dir + "/embedded.pdf"), "engine copy");
    // PDF through the engine's writer.
    SaveRequest pdf{&inner, src, dir + "/pages.pdf", SaveFormat::Pdf, false};
    ASSERT_TRUE(SaveDocumentCopy(pdf, &error));
    EXPECT_EQ(inner.savedAsPdf, dir + "/pages.pdf");
}

TEST(SaveAsTest, FailuresSayWhyAndWriteNothing) {
    std::string dir = testsupport::MakeTempDir();
    std::string src = dir + "/original.pdf";
    ASSERT_TRUE(testsupport::WriteFile(src, "x"));
    SavingEngine engine;
    std::string error;
    // The target folder does not exist, so the save must fail and explain why.
    SaveRequest r{&engine, src, dir + "/no/such/folder/copy.pdf", SaveFormat::SameKind, false};
    EXPECT_FALSE(SaveDocumentCopy(r, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // A text export to the same unreachable path also fails with a message.
    r.format = SaveFormat::Text;
    EXPECT_FALSE(SaveDocumentCopy(r, &error));
    EXPECT_FALSE(error.empty());
}

TEST(SaveAsTest, TextOfARealPdf) {
    // Each page uses the standard Helvetica font, so text can be extracted without embedded font
    // data.
    const std::string font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    std::vector<TestPage> pages = {
        {"[0 0 300 200]", font, "BT /F1 14 Tf 20 150 Td (First line) Tj 0 -30 Td (Second line) Tj ET"},
        {"[0 0 300 200]", font, "BT /F1 14 Tf 20 150 Td (Page two) Tj ET"},
    };
    std::string dir = testsupport::MakeTempDir();
    std::string src = dir + "/text.pdf";
    ASSERT_TRUE(testsupport::WriteFile(src, MakePdf(pages)));
    // The real PDF engine opens the generated file; its second argument is null here.
    std::unique_ptr<DocEngine> engine = PdfEngine::CreateFromFile(src, nullptr);
    ASSERT_TRUE(engine);
    std::string error;
    SaveRequest r{engine.get(), src, dir + "/text.txt", SaveFormat::Text, false};
    ASSERT_TRUE(SaveDocumentCopy(r, &error)) << error;
    std::string text = Read(dir + "/text.txt");
    // The exported text must begin with the byte order mark; rfind at position 0 looks only at the
    // start.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    size_t first = text.find("First line"), second = text.find("Second line"), two = text.find("Page two");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(two, std::string::npos) << text;
    // Lines must appear in reading order, across pages too.
    EXPECT_LT(first, second);
    EXPECT_LT(second, two);
    // Lines on one page are separated by CRLF.
    EXPECT_NE(text.find("First line\r\nSecond line"), std::string::npos) << text;
}

TEST(SaveAsTest, MovingReplacesTheTarget) {
    std::string dir = testsupport::MakeTempDir();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/a.pdf", "new"));
    ASSERT_TRUE(testsupport::WriteFile(dir + "/b.pdf", "old"));
    std::string error;
    // The existing b.pdf is overwritten.
    ASSERT_TRUE(MoveFileReplacing(dir + "/a.pdf", dir + "/b.pdf", &error)) << error;
    EXPECT_EQ(Read(dir + "/b.pdf"), "new");
    EXPECT_FALSE(file::Exists(dir + "/a.pdf"));
    // a.pdf has already been moved away, so a second move fails and sets an error.
    EXPECT_FALSE(MoveFileReplacing(dir + "/a.pdf", dir + "/c.pdf", &error));
    EXPECT_FALSE(error.empty());
}
