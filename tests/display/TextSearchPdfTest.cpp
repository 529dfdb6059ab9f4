// Search and selection on the real PDF engine over a tax form of the corpus,
// whose text has typographic apostrophes and dashes and many short lines.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "display/FixedPageModel.h"
#include "engines/EngineFactory.h"
#include "utils/StrUtil.h"

namespace {

// Returns null when the corpus file is absent or no engine can open it, so each test skips instead
// of failing; the model has no host and an 800 x 600 viewport.
std::unique_ptr<FixedPageModel> OpenForm() {
    std::string path = testsupport::CorpusPath("pdf/prefilled_f1040.pdf");
    if (path.empty()) return nullptr;
    EngineKind kind = EngineKind::None;
    auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
    if (!engine) return nullptr;
    auto model = std::make_unique<FixedPageModel>(std::move(engine), kind, nullptr);
    model->InitLayout(DisplayMode::Continuous, 1, 800, 600, 96);
    return model;
}

}  // namespace

// Even-numbered searches are not assumed: each case starts forwards from page 1 or backwards from
// the last page, and an empty expected text means the search must fail, as with " parate", whose
// leading space asks for a word start while "parate" sits inside "separate".
TEST(TextSearchPdfTest, PatternsOnTheForm) {
    auto model = OpenForm();
    if (!model) GTEST_SKIP() << "corpus PDF missing";
    struct Case {
        const char* name;
        std::u16string pattern;
        bool matchCase, forward;
        std::u16string matched;  // the first match's text, runs joined by "|"
    };
    const Case cases[] = {
        {"apostrophe finds U+2019", u"spouse's SSN", false, true, u"spouse\u2019s SSN"},
        {"hyphen finds U+2013", u"1-Dec", false, true, u"1\u2013Dec"},
        {"backwards, case-sensitive", u"Spouse's", true, false, u"Spouse\u2019s"},
        {"leading space: word start", u" parate", false, true, u""},
        {"trailing space: word end", u"separate ", false, true, u"separate"},
    };
    // One searcher is shared by all cases, so each case sets case mode, direction and pattern
    // before searching and nothing carries over from the case before.
    for (const Case& c : cases) {
        TextSearcher& s = model->textSearcher();
        s.SetCaseSensitive(c.matchCase);
        s.SetDirection(c.forward);
        s.SetText(c.pattern);
        bool found = s.FindFrom(c.forward ? 1 : model->PageCount(), nullptr);
        EXPECT_EQ(found, !c.matched.empty()) << c.name;
        if (found) {
            // ExtractText joins the runs of the match with the given separator, so a match lying
            // on one run contains no "|".
            EXPECT_EQ(s.ExtractText(u"|"), c.matched) << c.name;
        }
    }
}

TEST(TextSearchPdfTest, AMatchAcrossALineBreakAndEveryBackwardMatchHonoursCase) {
    auto model = OpenForm();
    if (!model) GTEST_SKIP() << "corpus PDF missing";
    TextSearcher& s = model->textSearcher();
    // "See separate" ends a line; "instructions." starts the next.
    s.SetText(u"separate instructions");
    // Case mode and direction are left as the fresh model has them; only the text is set before
    // this first search.
    ASSERT_TRUE(s.FindFrom(1, nullptr));
    std::u16string first = s.ExtractText(u"|");
    // The pattern's space matched the line break, so the match comes back as two runs joined by
    // the separator instead of one string.
    EXPECT_EQ(first, u"separate|instructions");
    // Backwards with case: the anchor scan meets "spouse" in lower case
    // too, but only the capitalised ones match.
    s.SetCaseSensitive(true);
    s.SetDirection(false);
    s.SetText(u"Spouse");
    int matches = 0;
    // FindNext carries on from the previous match in the same direction and with the same case
    // mode, until it finds no further match.
    for (bool ok = s.FindFrom(model->PageCount(), nullptr); ok; ok = s.FindNext(nullptr)) {
        EXPECT_EQ(s.ExtractText(u""), u"Spouse");
        matches++;
    }
    // A lower bound, not an exact count of the capitalised occurrences on the form.
    EXPECT_GE(matches, 3);
    // With case ignored the same walk must find strictly more, which shows the lower-case words
    // were present and skipped above, not absent.
    s.SetCaseSensitive(false);
    int any = 0;
    for (bool ok = s.FindFrom(model->PageCount(), nullptr); ok; ok = s.FindNext(nullptr)) any++;
    EXPECT_GT(any, matches);
}

TEST(TextSearchPdfTest, TheSecondSearchForALoneWordWrapsAgain) {
    auto model = OpenForm();
    if (!model) GTEST_SKIP() << "corpus PDF missing";
    FindJob job;
    job.text = u"routing";
    job.currentPage = 1;
    // The first job is a fresh search from page 1, so finding the word does not count as wrapping.
    FindOutcome first = RunFindJob(model->textSearcher(), job, nullptr);
    ASSERT_TRUE(first.found);
    EXPECT_FALSE(first.wrapped);
    int page = model->textSearcher().startPage();
    // An unedited text with its last match still visible makes the job continue past that match;
    // since the word is found on only one page, the search wraps round to it.
    job.textEdited = false;
    job.lastMatchVisible = true;
    FindOutcome again = RunFindJob(model->textSearcher(), job, nullptr);
    ASSERT_TRUE(again.found);
    EXPECT_TRUE(again.wrapped);
    EXPECT_EQ(model->textSearcher().startPage(), page);
    // The job's pattern is lower case but the match keeps the document's capitalisation, so this
    // search ignores case.
    EXPECT_EQ(model->textSearcher().ExtractText(u""), u"Routing");
}

TEST(TextSearchPdfTest, DoubleClickSelectsATokenAndCopyTextHasCrLf) {
    auto model = OpenForm();
    if (!model) GTEST_SKIP() << "corpus PDF missing";
    PageTextRef t = model->textStore().PageText(1);
    size_t at = t.View().find(u"1545-0074");
    ASSERT_NE(at, std::u16string::npos);
    // rects holds one rectangle per character of the page text, so index at + 1 is the second
    // character of the token and its centre lies inside it.
    const IRect& r = t.rects[at + 1];  // inside "1545"
    TextSelector& sel = model->textSelection();
    sel.SelectWordAt(1, r.x + r.dx / 2.0, r.y + r.dy / 2.0);
    // The hyphen ends the word, so only the digits before it are selected.
    EXPECT_EQ(sel.ExtractText(u""), u"1545");
    // Two lines selected: their texts joined by CR LF.
    size_t line = t.View().find(u"See separate");
    ASSERT_NE(line, std::u16string::npos);
    sel.StartAt(1, (int)line);
    // StartAt and SelectUpTo take glyph indices; adding 12, the length of "instructions", puts the
    // end just past that word.
    sel.SelectUpTo(1, (int)(t.View().find(u"instructions", line) + 12));
    EXPECT_EQ(sel.ExtractText(u"\r\n"), u"See separate\r\ninstructions");
}

// The same searcher over the DjVu text layer and XPS page text: the match is
// on the page the format's own tools (djvutxt, mutool) put the words on.
TEST(TextSearchPdfTest, DjVuAndXpsTextIsSearchable) {
    struct Case {
        const char* file;
        std::u16string pattern;
        bool forward;
        int fromPage, foundPage;
    };
    const Case cases[] = {
        {"djvu/djvu3spec.djvu", u"coefficients numbered", true, 1, 40},
        {"djvu/djvu3spec.djvu", u"COEFFICIENTS NUMBERED", false, 71, 40},
        {"xps/mb06.xps", u"qualitylogic", true, 2, 2},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::CorpusPath(c.file);
        // A missing file skips the whole test, including any later cases not yet run.
        if (path.empty()) GTEST_SKIP() << "corpus missing";
        EngineKind kind = EngineKind::None;
        auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
        ASSERT_TRUE(engine) << c.file;
        // Each case gets its own model on the stack, destroyed at the end of its loop iteration
        // along with its engine.
        FixedPageModel model(std::move(engine), kind, nullptr);
        model.InitLayout(DisplayMode::Continuous, 1, 800, 600, 96);
        TextSearcher& s = model.textSearcher();
        s.SetDirection(c.forward);
        s.SetText(c.pattern);
        // The backward case starts from page 71 with an upper-case pattern and must still reach
        // page 40, since case mode is never turned on here.
        ASSERT_TRUE(s.FindFrom(c.fromPage, nullptr)) << c.file;
        EXPECT_EQ(s.findPage(), c.foundPage) << c.file;
        std::u16string found = s.ExtractText(u" ");
        // Both sides are lower-cased because the found text keeps the document's case while one
        // pattern is all capitals, and words are joined by single spaces.
        EXPECT_EQ(str::ToLowerAscii(str::ToUtf8(found)), str::ToLowerAscii(str::ToUtf8(c.pattern))) << c.file;
    }
}
