// The PDF engine's text, elements and table of contents on the real
// documents of the shared corpus, compared with MuPDF's own tool.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "engines/PdfEngine.h"
#include "utils/StrUtil.h"

namespace {

std::vector<std::string> CorpusPdfs() {
    std::vector<std::string> files;
    std::string dir = testsupport::CorpusPath("pdf");
    if (dir.empty() || !std::filesystem::is_directory(dir)) {
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".pdf") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The words of a text: runs of anything but white space.
std::vector<std::u16string> Words(const std::u16string& text) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : text) {
        if (str::IsWhiteSpace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// What our page text makes of MuPDF's characters: control characters
// other than white space, and the non-characters U+FDD0..U+FDEF, U+FFFE,
// U+FFFF (and the lone surrogates U+DFFE, U+DFFF), show as "?". White
// space and line ends only separate words, so they need no mapping here.
std::u16string ApplyTextRules(std::u16string text) {
    for (char16_t& c : text) {
        bool control = c < 0x20 && !(c == ' ' || (c >= '\t' && c <= '\r'));
        if (control || c == 0xDFFE || c == 0xDFFF || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE ||
            c == 0xFFFF) {
            c = u'?';
        }
    }
    return text;
}

}  // namespace

// Each page's words, in order, are those `mutool draw -F txt` prints for
// the page once the rules above are applied to its characters.
TEST(PdfCorpus, TextAgreesWithMutool) {
    std::vector<std::string> files = CorpusPdfs();
    if (files.empty()) {
        GTEST_SKIP() << "corpus not present";
    }
    if (!testsupport::HaveTool("mutool")) {
        GTEST_SKIP() << "mutool not installed (scripts/install-deps.sh)";
    }
    int comparedPages = 0;
    for (const std::string& file : files) {
        auto engine = PdfEngine::CreateFromFile(file, nullptr);
        if (!engine) {
            continue;  // damaged beyond repair, or needs a password
        }
        for (int p = 1; p <= engine->PageCount(); p++) {
            std::u16string ours = engine->ExtractPageText(p, u"\n");
            std::string theirs =
                testsupport::ToolOutput({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file, std::to_string(p)});
            std::vector<std::u16string> a = Words(ours), b = Words(ApplyTextRules(str::ToUtf16(theirs)));
            EXPECT_EQ(a, b) << file << " page " << p;
            comparedPages++;
        }
    }
    EXPECT_GT(comparedPages, 15);
}

// Links, comments and contents of the corpus: whatever the files hold, the
// engine answers without failing, and the files known to have them show them.
TEST(PdfCorpus, ElementsAndContents) {
    std::vector<std::string> files = CorpusPdfs();
    if (files.empty()) {
        GTEST_SKIP() << "corpus not present";
    }
    for (const std::string& file : files) {
        auto engine = PdfEngine::CreateFromFile(file, nullptr);
        if (!engine) {
            continue;
        }
        for (int p = 1; p <= engine->PageCount(); p++) {
            engine->LoadPageForBench(p);
            for (const auto& el : engine->GetElements(p)) {
                EXPECT_EQ(el->GetPageNo(), p);
                el->GetValue();
                if (PageDestination* d = el->AsLink()) {
                    d->GetDestRect();
                    d->GetDestName();
                }
            }
            engine->GetPageLabel(p);
        }
        if (auto toc = engine->GetTocTree()) {
            EXPECT_TRUE(engine->HasTocTree());
        }
        for (int prop = 0; prop <= (int)DocumentProperty::PdfFileStructure; prop++) {
            engine->GetProperty((DocumentProperty)prop);
        }
    }

    auto links = PdfEngine::CreateFromFile(testsupport::CorpusPath("pdf/annotation-link-text-popup.pdf"), nullptr);
    ASSERT_TRUE(links);
    ASSERT_TRUE(links->LoadPageForBench(1));
    int linkCount = 0, comments = 0;
    for (const auto& el : links->GetElements(1)) {
        linkCount += el->GetType() == PageElementType::Link;
        comments += el->GetType() == PageElementType::Comment;
    }
    EXPECT_GT(linkCount, 0);
    EXPECT_GT(comments, 0);

    auto outline = PdfEngine::CreateFromFile(testsupport::CorpusPath("pdf/outlines_se.pdf"), nullptr);
    ASSERT_TRUE(outline);
    ASSERT_TRUE(outline->HasTocTree());
    auto toc = outline->GetTocTree();
    ASSERT_TRUE(toc);
    EXPECT_FALSE(toc->title.empty());
    EXPECT_EQ(toc->id, 1);

    auto xfa = PdfEngine::CreateFromFile(testsupport::CorpusPath("pdf/xfa_filled_imm1344e.pdf"), nullptr);
    ASSERT_TRUE(xfa);
    EXPECT_EQ(xfa->GetProperty(DocumentProperty::UnsupportedFeatures), "XFA");
    EXPECT_FALSE(xfa->GetProperty(DocumentProperty::FontList).empty());
}
