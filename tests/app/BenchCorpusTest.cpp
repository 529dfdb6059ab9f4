// Benchmark mode over the shared corpus's DjVu, XPS and PostScript folders,
// run by the real program: every document of the kind loads and renders
// every page, except the damaged ones this table names (the corpus README
// describes them). The table is exact: a document that starts to work, or
// one that breaks, fails the test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "TestSupport.h"
#include "engines/PsEngine.h"
#include "utils/StrUtil.h"

namespace {

const std::string kProgram = FOLVANE_BINARY_DIR "/folvanepdf";

enum class Failure { Load, PageLoad, Render };

struct Expected {
    const char* path;  // below the kind's folder; a trailing "/" covers a folder
    Failure failure;
    const char* why;
};

// Error lines of a benchmark run, by the document they came from (relative
// to `dir`), for documents whose name ends with one of `exts`.
std::map<std::string, std::vector<std::string>> RunBench(const std::string& dir,
                                                         std::initializer_list<const char*> exts) {
    std::string log = testsupport::MakeTempDir() + "/bench.log";
    testsupport::RunTool({kProgram, "-bench", dir}, "", log);
    std::map<std::string, std::vector<std::string>> errors;
    std::ifstream in(log);
    std::string line, current;
    bool counted = false;
    while (std::getline(in, line)) {
        if (line.starts_with("Starting: ")) {
            current = line.substr(10);
            current = current.starts_with(dir + "/") ? current.substr(dir.size() + 1) : current;
            counted = false;
            for (const char* ext : exts) counted |= str::EndsWithI(current, ext);
        } else if (line.starts_with("Error: ") && counted) {
            errors[current].push_back(line);
        }
    }
    return errors;
}

Failure Classify(const std::string& error) {
    if (error.starts_with("Error: failed to load page")) return Failure::PageLoad;
    if (error.starts_with("Error: failed to load")) return Failure::Load;
    return Failure::Render;
}

void CheckAgainstTable(const std::map<std::string, std::vector<std::string>>& errors,
                       const std::vector<Expected>& table) {
    auto entryFor = [&](const std::string& file) -> const Expected* {
        for (const Expected& e : table) {
            std::string_view p = e.path;
            if (p.ends_with("/") ? file.starts_with(p) : file == p) return &e;
        }
        return nullptr;
    };
    std::set<const Expected*> seen;
    for (const auto& [file, lines] : errors) {
        const Expected* e = entryFor(file);
        ASSERT_TRUE(e) << file << " fails unexpectedly: " << lines[0];
        seen.insert(e);
        for (const std::string& l : lines) {
            EXPECT_EQ(Classify(l), e->failure) << file << " (" << e->why << "): " << l;
        }
    }
    for (const Expected& e : table) {
        EXPECT_TRUE(seen.count(&e)) << e.path << " no longer fails (" << e.why << "): update the table";
    }
}

}  // namespace

TEST(BenchCorpus, DjVu) {
    std::string dir = testsupport::CorpusPath("djvu");
    if (dir.empty()) GTEST_SKIP() << "corpus not present";
    CheckAgainstTable(RunBench(dir, {".djvu"}),
                      {
                          {"tika-testDJVU.djvu", Failure::Load, "indirect index whose 8 page files are all missing"},
                          // The component files need the shared dictionary
                          // that is missing too, also when opened alone.
                          {"czech_indirect/", Failure::Render, "indirect document with 95 of its 98 files missing"},
                      });
}

TEST(BenchCorpus, Xps) {
    std::string dir = testsupport::CorpusPath("xps");
    if (dir.empty()) GTEST_SKIP() << "corpus not present";
    CheckAgainstTable(RunBench(dir, {".xps", ".oxps"}),
                      {
                          {"Vector1.xps", Failure::Load, "a bare XAML fragment, not a package"},
                          {"violation_OXPS_M1.2a.oxps", Failure::Load, "plain text, not a ZIP archive"},
                          {"violation_OpenPackagingConventions_M1.1a.oxps", Failure::PageLoad,
                           "empty document sequence reference: the page part cannot be found"},
                          {"violation_OpenPackagingConventions_M2.18a.oxps", Failure::Load,
                           "the document sequence start part is stored as pieces out of order"},
                      });
}

TEST(BenchCorpus, PostScript) {
    std::string dir = testsupport::CorpusPath("ps");
    if (dir.empty()) GTEST_SKIP() << "corpus not present";
    if (PsEngine::FindGhostscript().empty()) GTEST_SKIP() << "gs missing (scripts/install-deps.sh)";
    CheckAgainstTable(RunBench(dir, {".ps", ".eps", ".ps.gz"}), {});
}

// The ebook benchmark lays every book out six times and ends with its page
// count. Books under names the folder walk does not take (".azw3") are
// recognised by content when named on the command line.
TEST(BenchCorpus, Ebooks) {
    std::string root = testsupport::CorpusPath("");
    if (root.empty()) GTEST_SKIP() << "corpus not present";
    std::map<std::string, std::vector<std::string>> errors;
    for (const char* kind : {"epub", "fb2", "mobi", "pdb"}) {
        for (auto& [file, lines] : RunBench(root + kind, {".epub", ".fb2", ".mobi", ".prc", ".pdb"})) {
            errors[std::string(kind) + "/" + file] = lines;
        }
    }
    CheckAgainstTable(errors, {
                                  {"mobi/sample-drm-v2-pid.mobi", Failure::Load, "DRM-encrypted"},
                                  {"pdb/English_US_hyphen_Alan.pdb", Failure::Load, "a hyphenation dictionary"},
                              });

    for (const char* book : {"mobi/KF8Sample.azw3", "pdb/textread_prc.prc"}) {
        std::string log = testsupport::MakeTempDir() + "/bench.log";
        testsupport::RunTool({kProgram, "-bench", root + book}, "", log);
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("Error:"), std::string::npos) << book << ":\n" << text;
        EXPECT_NE(text.find("gdi+ quick: "), std::string::npos) << book << ":\n" << text;
        size_t pages = text.find("pages: ");
        ASSERT_NE(pages, std::string::npos) << book << ":\n" << text;
        EXPECT_GT(std::atoi(text.c_str() + pages + 7), 1) << book;
    }
}
