// Page text store, selection and search over pages of plain data: a fake
// engine lays each page's text out in a grid, one 10 x 20 cell per unit,
// lines ending in "\n" with an empty rectangle.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "display/PageTextStore.h"
#include "display/TextSearcher.h"
#include "display/TextSelector.h"

namespace {

// Every page is 600 x 800 and returns its stored text; coords gets one rectangle per UTF-16 unit,
// a 10 x 20 cell at the current column and row, while "\n" gets an empty rectangle and moves to
// column 0 of the next row, so in "ab\ncd" the 'c' sits at (0, 20).
class TextEngine : public FakeEngine {
  public:
    explicit TextEngine(std::vector<std::u16string> pages)
        : FakeEngine(std::vector<DSize>(pages.size(), DSize{600, 800})), pages_(std::move(pages)) {}

    std::u16string ExtractPageText(int pageNo, std::u16string_view, std::vector<IRect>* coords,
                                   RenderTarget) override {
        // Counted before the failing check, so a page made to fail still counts as one extraction.
        extractions++;
        // Runs on whichever thread extracts and before any text is returned, so a test can block
        // or react in the middle of an extraction.
        if (onExtract) onExtract(pageNo);
        const std::u16string& text = pages_.at((size_t)pageNo - 1);
        // A failing page returns empty text and leaves coords untouched.
        if (failing == pageNo) return {};
        if (coords) {
            coords->clear();
            int x = 0, y = 0;
            for (char16_t c : text) {
                if (c == u'\n') {
                    coords->push_back({});
                    x = 0;
                    y += 20;
                } else {
                    coords->push_back({x * 10, y, 10, 20});
                    x++;
                }
            }
        }
        return text;
    }

    std::vector<std::u16string> pages_;
    std::atomic<int> extractions{0};
    // The page number whose extraction fails; 0 matches no page, since pages start at 1.
    int failing = 0;
    std::function<void(int)> onExtract;
};

// Members are built in declaration order, so the engine exists before the store and searcher that
// take its address, and is destroyed after them.
struct Doc {
    explicit Doc(std::vector<std::u16string> pages)
        : engine(std::move(pages)), store(&engine, engine.PageCount()), searcher(&engine, &store) {}
    TextEngine engine;
    PageTextStore store;
    TextSearcher searcher;
};

// The selected text of a searcher's match.
std::u16string Matched(TextSearcher& s) {
    // The "|" separator shows where a match crosses from one run to the next, as with a line
    // break.
    return s.ExtractText(u"|");
}

struct MatchCase {
    const char* name;
    std::u16string page;
    std::u16string pattern;
    bool matchCase;
    std::vector<std::u16string> expected;  // every match, forwards, in order
};

}  // namespace

// Every match on the page is collected through FindNext, so a case fails on an extra or a missing
// one; " word" on "word sword words" finds the first word and the start of "words" but not the end
// of "sword", and the space itself is not part of the match.
TEST(TextSearchTest, PatternsFindExactlyTheirMatches) {
    const MatchCase cases[] = {
        {"leading space: word starts only", u"word sword words", u" word", false, {u"word", u"word"}},
        {"trailing space: word ends only", u"word sword words", u"word ", false, {u"word", u"word"}},
        {"both spaces: whole words", u"word sword words", u" word ", false, {u"word"}},
        {"two spaces are no whole-word pattern", u"a  b", u"  ", false, {u"  "}},
        {"apostrophe finds U+2019", u"don\u2019t don't", u"don't", false, {u"don\u2019t", u"don't"}},
        {"hyphen finds U+2013", u"1\u2013Dec 1-Dec", u"1-Dec", false, {u"1\u2013Dec", u"1-Dec"}},
        {"double quote finds U+201C", u"\u201Chi\u201D", u"\"hi\"", false, {u"\u201Chi\u201D"}},
        {"space finds a line break", u"one two\nthree", u"two three", false, {u"two|three"}},
        {"comma and space find a comma alone", u"a,b a, b", u"a, b", false, {u"a,b", u"a, b"}},
        {"case-insensitive", u"Word WORD word", u"word", false, {u"Word", u"WORD", u"word"}},
        {"case-sensitive", u"Word WORD word", u"WORD", true, {u"WORD"}},
        {"non-ASCII case", u"\u00C9T\u00C9 \u00E9t\u00E9", u"\u00E9t\u00E9", false, {u"\u00C9T\u00C9", u"\u00E9t\u00E9"}},
        {"no anchor for a leading hyphen", u"x\u2014y x-y", u"-y", false, {u"\u2014y", u"-y"}},
        {"CJK characters are words of their own", u"\u4E2D\u6587\u4E2D", u" \u6587", false, {u"\u6587"}},
        {"underscore is a word character", u"a_b b", u" b", false, {u"b"}},
    };
    for (const MatchCase& c : cases) {
        // A fresh Doc per case, so no cached text or no-match flags leak between cases.
        Doc d({c.page});
        d.searcher.SetCaseSensitive(c.matchCase);
        d.searcher.SetText(c.pattern);
        std::vector<std::u16string> found;
        bool ok = d.searcher.FindFrom(1, nullptr);
        while (ok) {
            found.push_back(Matched(d.searcher));
            ok = d.searcher.FindNext(nullptr);
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

// In "Spouse spouse Spouse spouse" the words start at glyphs 0, 7, 14 and 21; with case on and
// going backwards, only the capitalised ones at 14 and 0 may match.
TEST(TextSearchTest, BackwardsTheAnchorIgnoresCaseButTheMatchDoesNot) {
    Doc d({u"Spouse spouse Spouse spouse"});
    d.searcher.SetCaseSensitive(true);
    d.searcher.SetDirection(false);
    d.searcher.SetText(u"Spouse");
    std::vector<int> starts;
    for (bool ok = d.searcher.FindFrom(1, nullptr); ok; ok = d.searcher.FindNext(nullptr)) {
        starts.push_back(d.searcher.startGlyph());
    }
    EXPECT_EQ(starts, (std::vector<int>{14, 0}));
    // Case-insensitive, every one of them, last first.
    d.searcher.SetCaseSensitive(false);
    starts.clear();
    // The same FindFrom(1) start still returns matches last first, because the direction is still
    // backwards.
    for (bool ok = d.searcher.FindFrom(1, nullptr); ok; ok = d.searcher.FindNext(nullptr)) {
        starts.push_back(d.searcher.startGlyph());
    }
    EXPECT_EQ(starts, (std::vector<int>{21, 14, 7, 0}));
}

// "gamma" is on pages 2 and 4 only, so pages 1 and 3 are flagged as holding no match; after page 4
// the search fails and findPage has moved past the last page to 5.
TEST(TextSearchTest, MatchesAcrossPagesAndTheNoMatchFlags) {
    Doc d({u"alpha", u"beta gamma", u"", u"gamma"});
    d.searcher.SetText(u"gamma");
    ASSERT_TRUE(d.searcher.FindFrom(1, nullptr));
    EXPECT_EQ(d.searcher.startPage(), 2);
    EXPECT_TRUE(d.searcher.IsNoMatch(1));
    ASSERT_TRUE(d.searcher.FindNext(nullptr));
    EXPECT_EQ(d.searcher.startPage(), 4);
    EXPECT_TRUE(d.searcher.IsNoMatch(3));
    EXPECT_FALSE(d.searcher.FindNext(nullptr));
    EXPECT_EQ(d.searcher.findPage(), 5);
    // Known-empty pages are not looked at again for the same pattern...
    int before = d.engine.extractions;
    // The second search gives the same result without any new extraction, because the store keeps
    // each page's text once read.
    ASSERT_TRUE(d.searcher.FindFrom(1, nullptr));
    EXPECT_EQ(d.engine.extractions, before);  // text is cached, never extracted twice
    // ...and a new pattern or case mode forgets them.
    d.searcher.SetText(u"alpha");
    EXPECT_FALSE(d.searcher.IsNoMatch(1));
    d.searcher.SetText(u"gamma");
    d.searcher.FindFrom(1, nullptr);
    d.searcher.SetCaseSensitive(true);
    EXPECT_FALSE(d.searcher.IsNoMatch(1));
}

namespace {

// Lists every page the job reports searching and asks it to stop once stop is set; stop is atomic
// because a test sets it from inside an extraction.
struct Recorder : FindProgress {
    bool ShouldStop() override { return stop; }
    void SearchingPage(int page, int total) override { pages.push_back(page); }
    std::atomic<bool> stop{false};
    std::vector<int> pages;
};

}  // namespace

// The find thread's steps: continue after the last match, wrap with
// "(again)", and the direction change that does not find the same match.
TEST(TextSearchTest, FindJobsContinueWrapAndTurn) {
    Doc d({u"x", u"needle here", u"y", u"needle there"});
    FindJob job;
    job.text = u"needle";
    job.currentPage = 1;
    // "needle" is on pages 2 and 4; the first job starts at page 1 with a new text, so it reaches
    // page 2 without wrapping.
    FindOutcome o = RunFindJob(d.searcher, job, nullptr);
    EXPECT_TRUE(o.found && !o.wrapped);
    EXPECT_EQ(d.searcher.startPage(), 2);

    struct Step {
        bool forward;
        int page;
        bool wrapped;
    };
    // Traced from page 2: forward finds 4; forward again wraps to 2; forward finds 4; backward
    // finds 2; backward wraps to 4; turning forward again wraps to 2 instead of finding the match
    // on 4 a second time.
    const Step steps[] = {{true, 4, false}, {true, 2, true}, {true, 4, false}, {false, 2, false},
                          {false, 4, true}, {true, 2, true}};
    for (const Step& s : steps) {
        // Each step is an unedited text with its last match visible, so the job continues from the
        // current match.
        job.textEdited = false;
        job.lastMatchVisible = true;
        job.forward = s.forward;
        o = RunFindJob(d.searcher, job, nullptr);
        EXPECT_TRUE(o.found);
        EXPECT_EQ(d.searcher.startPage(), s.page) << s.forward;
        EXPECT_EQ(o.wrapped, s.wrapped) << s.page;
    }
    // An edited text starting on page 1 does not search page 1 twice.
    Doc none({u"a", u"b"});
    job = FindJob{};
    job.text = u"zzz";
    Recorder r;
    // A fresh job carries an edited text, so searching starts at page 1, each page is reported
    // once, and the result is neither found, wrapped nor cancelled.
    o = RunFindJob(none.searcher, job, &r);
    EXPECT_FALSE(o.found || o.wrapped || o.cancelled);
    EXPECT_EQ(r.pages, (std::vector<int>{1, 2}));
}

TEST(TextSearchTest, ACancelTakesEffectAtTheNextPage) {
    std::vector<std::u16string> pages(50, u"nothing to see");
    Doc d(pages);
    Recorder r;
    int cancelledDuring = 0;
    // The hook fires while page 10 is being extracted, so stop is raised in the middle of a page.
    d.engine.onExtract = [&](int page) {
        if (page == 10) {
            r.stop = true;  // the user pressed Escape while page 10 was read
            // The count already includes page 10, since the engine bumps it before calling the
            // hook.
            cancelledDuring = d.engine.extractions;
        }
    };
    FindJob job;
    job.text = u"absent";
    FindOutcome o = RunFindJob(d.searcher, job, &r);
    EXPECT_TRUE(o.cancelled);
    EXPECT_FALSE(o.found);
    // The page being read finishes; no further page is read or searched.
    EXPECT_EQ(d.engine.extractions, cancelledDuring);
    // Page 10 is the last one reported, so the stop was seen before page 11 began.
    EXPECT_EQ(r.pages.back(), 10);
}

// Page 2 fails to extract and is stored as text of length zero, so HasText is true, the search
// skips it, a selection there has no result, and three extractions in all show it was not retried.
TEST(TextSearchTest, PagesWithoutTextBehaveAsEmpty) {
    Doc d({u"match", u"match", u"match"});
    d.engine.failing = 2;
    d.searcher.SetText(u"match");
    std::vector<int> found;
    for (bool ok = d.searcher.FindFrom(1, nullptr); ok; ok = d.searcher.FindNext(nullptr)) {
        found.push_back(d.searcher.startPage());
    }
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
    EXPECT_TRUE(d.store.HasText(2));
    EXPECT_EQ(d.store.PageText(2).len, 0);
    TextSelector sel(&d.engine, &d.store);
    sel.StartAt(2, 0);
    // A glyph index of -1 reaches the end of the page, which here is the start as well.
    sel.SelectUpTo(2, -1);
    EXPECT_FALSE(sel.HasResult());
    EXPECT_EQ(d.engine.extractions, 3);
}

TEST(TextSelectorTest, SelectionRunsLinesAndText) {
    Doc d({u"ab cd\nef", u"gh"});
    TextSelector sel(&d.engine, &d.store);
    // Selection runs from glyph 1 on page 1 to the end of page 2; "b cd" covers columns 1 to 4 (x
    // 10, width 40), "ef" is row 1 (y 20), "gh" is row 0 of page 2, and the "\n" cell adds no
    // rectangle.
    sel.StartAt(1, 1);
    sel.SelectUpTo(2, -1);
    // One rectangle per line part, page by page, line ends left out.
    EXPECT_EQ(sel.ResultPages(), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(sel.ResultRects(), (std::vector<IRect>{{10, 0, 40, 20}, {0, 20, 20, 20}, {0, 0, 20, 20}}));
    // Line ends and the page break both become the separator passed to ExtractText.
    EXPECT_EQ(sel.ExtractText(u"\r\n"), u"b cd\r\nef\r\ngh");
    // The same range selected backwards.
    sel.StartAt(2, -1);
    // Start and end swapped select the same range, giving the same text in page order.
    sel.SelectUpTo(1, 1);
    EXPECT_EQ(sel.ExtractText(u" "), u"b cd ef gh");
}

TEST(TextSelectorTest, ClosestGlyphAndWords) {
    Doc d({u"foo_bar42 baz.qux"});
    TextSelector sel(&d.engine, &d.store);
    struct Hit {
        double x, y;
        int glyph;
    };
    // Cells are 10 wide: x 2 is left of the middle of "f" (glyph 0) and x 8 right of it (glyph 1);
    // the space is glyph 9 at x 90 to 100, so x 97 gives 10; a far point gives 17, the text
    // length.
    const Hit hits[] = {
        {2, 10, 0},     // left half of "f"
        {8, 10, 1},     // right half: after it
        {97, 10, 10},   // right half of the space
        {400, 500, 17},  // far away: after the nearest (last) character
    };
    for (const Hit& h : hits) EXPECT_EQ(sel.ClosestGlyph(1, h.x, h.y), h.glyph) << h.x;
    struct Word {
        double x;
        std::u16string text;
    };
    // x 35 is the "_" in column 3, so underscores and digits join one word; x 115 and 155 fall in
    // "baz" and "qux", so the "." splits them.
    const Word words[] = {{35, u"foo_bar42"}, {115, u"baz"}, {155, u"qux"}};
    for (const Word& w : words) {
        sel.SelectWordAt(1, w.x, 10);
        EXPECT_EQ(sel.ExtractText(u""), w.text) << w.x;
    }
    EXPECT_TRUE(sel.IsOverGlyph(1, 15, 10));
    // The single row is 20 high, so y 100 is below every glyph.
    EXPECT_FALSE(sel.IsOverGlyph(1, 15, 100));
}

TEST(TextSelectorTest, TextInRectTakesCharactersMostlyInside) {
    Doc d({u"abcd\nefgh\nijkl"});
    // Columns 1..2 fully, column 3 by a quarter (under 30%), rows 0 and 1.
    EXPECT_EQ(TextInRect(d.store, 1, DRect(10, 0, 21.5, 40)), u"bc\r\nfg\r\n");
    // Widening to x 33.5 gives column 3 3.5 of its 10 units, enough for "d" and "h" to be taken.
    EXPECT_EQ(TextInRect(d.store, 1, DRect(10, 0, 23.5, 40)), u"bcd\r\nfgh\r\n");
    // A rectangle that touches no glyph yields empty text.
    EXPECT_EQ(TextInRect(d.store, 1, DRect(500, 500, 10, 10)), u"");
}

TEST(PageTextStoreTest, ExtractsOnceAndReportsItsSize) {
    Doc d({u"abc", u"de"});
    EXPECT_FALSE(d.store.HasText(1));
    // CachedText never extracts, so before PageText it returns an empty text and the engine count
    // stays at 0.
    EXPECT_EQ(d.store.CachedText(1).len, 0);
    EXPECT_EQ(d.engine.extractions, 0);
    EXPECT_EQ(d.store.PageText(1).View(), u"abc");
    d.store.PageText(1);
    EXPECT_EQ(d.engine.extractions, 1);
    EXPECT_TRUE(d.store.HasText(1));
    EXPECT_EQ(d.store.CachedText(1).View(), u"abc");
    // Page numbers outside 1 to 2 give empty text.
    EXPECT_EQ(d.store.PageText(0).len, 0);
    EXPECT_EQ(d.store.PageText(3).len, 0);
    // CharCount counts extracted pages only: 3 from "abc", while page 2's "de" was never read.
    EXPECT_EQ(d.store.CharCount(), 3u);
    // A lower bound of two bytes per UTF-16 unit plus one IRect per character.
    EXPECT_GE(d.store.MemoryUsed(), 3 * (2 + sizeof(IRect)));
}

// While another thread extracts a page (inside the store's lock), the UI
// side's questions about extracted text return at once.
TEST(PageTextStoreTest, ReadingExtractedTextNeverWaitsForAnExtraction) {
    Doc d({u"first", u"second"});
    // Page 2 is read before the hook is set, so it is already cached when page 1's extraction
    // blocks.
    d.store.PageText(2);
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    // The hook holds the extractor inside the engine until the test sets release.
    d.engine.onExtract = [&](int) {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::thread extractor([&] { d.store.PageText(1); });
    {
        std::unique_lock lock(m);
        // Waits until the extractor is inside the engine, so the checks below run while the
        // extraction is in progress.
        cv.wait(lock, [&] { return inside; });
    }
    // Page 1 is being extracted right now; none of these may wait for it.
    EXPECT_FALSE(d.store.HasText(1));
    EXPECT_EQ(d.store.CachedText(1).len, 0);
    EXPECT_EQ(d.store.CachedText(2).View(), u"second");
    TextSelector sel(&d.engine, &d.store);
    // The store holds no text for page 1 yet, so this returns false without waiting; (5, 5) lies
    // inside the first glyph of page 2.
    EXPECT_FALSE(sel.IsOverGlyph(1, 5, 5));
    EXPECT_TRUE(sel.IsOverGlyph(2, 5, 5));
    {
        std::lock_guard lock(m);
        // Set under the mutex so the blocked hook cannot miss it between its check and its wait.
        release = true;
    }
    cv.notify_all();
    extractor.join();
    // Once the extractor has joined, page 1's text is in the store.
    EXPECT_TRUE(d.store.HasText(1));
}
