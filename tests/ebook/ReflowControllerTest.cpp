// The reflowing reader's controller without its view: layouts on the
// background thread, the reader's place across relayouts and reopening,
// navigation, links, and closing while a layout runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "ebook/ReflowController.h"
#include "utils/UiThread.h"

using testsupport::MakeZip;

namespace {

// Records what the controller reports to its host: the last page change, and the type, page number
// and value of the last followed link. For a ScrollTo link it calls back into the controller to
// scroll there, so a click moves the view as it would in the reader. That callback needs `ctrl`,
// which the Reader sets after creation; until then links are only recorded.
class TestHost : public NullControllerHost {
  public:
    void PageChanged(DocController*, int pageNo) override { lastPageChanged = pageNo; }
    void FollowLink(PageDestination* dest) override {
        followedType = dest->GetDestType();
        followedPage = dest->GetDestPageNo();
        followedValue = dest->GetDestValue();
        if (ctrl && followedType == PageDestType::ScrollTo) ctrl->ScrollToDestination(dest);
    }
    // Each formatted batch is moved on to DeliverFormattedBatch, so the host keeps none of the
    // pages itself.
    void PagesFormatted(DocController*, std::unique_ptr<FormattingResult> result) override {
        DeliverFormattedBatch(std::move(result));
    }

    DocController* ctrl = nullptr;
    int lastPageChanged = 0;
    PageDestType followedType = PageDestType::None;
    int followedPage = 0;
    std::string followedValue;
};

// Runs the UI thread's queue until `done` holds (or 30 seconds pass).
template <typename F>
bool PumpUntil(F done) {
    // The deadline is fixed once. `done` is tested before any pumping, so a condition that already
    // holds returns true at once. Returning false on timeout lets ASSERT_TRUE report a stuck
    // layout instead of hanging the run.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        PumpUiTasks();
        if (std::chrono::steady_clock::now() > end) return false;
        // A 1 ms nap between pumps keeps the loop from spinning a core while the layout thread
        // works.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An FB2 book of numbered words, long enough for hundreds of pages.
std::string WriteLongBook(int paragraphs) {
    // Paragraph i holds the words w(12i) to w(12i+11). For example, paragraph 2 starts with w24.
    // Every word is therefore unique in the book, and finding a word on a page pins down the
    // reader's place.
    std::string fb2 = "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><body><section>";
    for (int i = 0; i < paragraphs; i++) {
        fb2 += "<p>";
        for (int w = 0; w < 12; w++) fb2 += "w" + std::to_string(i * 12 + w) + " ";
        fb2 += "</p>";
    }
    fb2 += "</section></body></FictionBook>";
    std::string path = testsupport::MakeTempDir() + "/long.fb2";
    testsupport::WriteFile(path, fb2);
    return path;
}

// The first word of a page.
std::string FirstWord(const TypesetPage* page) {
    // A null page gives an empty word, so a caller's ASSERT_FALSE(word.empty()) also catches a
    // missing page.
    if (!page) return {};
    // This is the first text op in drawing order, not necessarily the leftmost one on the page.
    for (const DrawOp& op : page->ops) {
        if (op.IsText()) return std::string(op.Text());
    }
    return {};
}

// Matches only an op whose whole text equals `word`; an op holding more than the word does not
// count.
bool PageHasWord(const TypesetPage* page, const std::string& word) {
    if (!page) return false;
    for (const DrawOp& op : page->ops) {
        if (op.IsText() && op.Text() == word) return true;
    }
    return false;
}

// `host` is declared before `ctrl`, so members are destroyed in reverse and the controller goes
// first, while the host it points to is still alive.
struct Reader {
    TestHost host;
    std::unique_ptr<ReflowController> ctrl;

    // CreateFromFile can return null. The size is set only on success, and the tests assert `ctrl`
    // themselves.
    explicit Reader(const std::string& path, int dx = 400, int dy = 500, ReflowSettings settings = {}) {
        ctrl = ReflowController::CreateFromFile(path, &host, settings);
        host.ctrl = ctrl.get();
        if (ctrl) ctrl->SetPageWidgetSize(dx, dy);
    }
    // Returns false only when the layout is still running after PumpUntil's 30 second limit.
    bool Layout(int pos, DisplayMode mode = DisplayMode::SinglePage) {
        ctrl->StartLayout(pos, mode);
        return PumpUntil([&] { return !ctrl->IsFormatting(); });
    }
};

}  // namespace

// Covers three things: a relayout at a new size keeps the same word on screen, a layout at the
// saved position reproduces the page, and reopening lands on the same page.
TEST(ReflowController, RelayoutKeepsTheReadersPlace) {
    Reader r(WriteLongBook(4500));
    ASSERT_TRUE(r.ctrl);
    ASSERT_TRUE(r.Layout(0));
    ASSERT_GT(r.ctrl->PageCount(), 300);
    r.ctrl->ShowPage(100, false);
    EXPECT_EQ(r.ctrl->CurrentPage(), 100);
    EXPECT_EQ(r.host.lastPageChanged, 100);
    std::string word = FirstWord(r.ctrl->VisiblePage(0));
    ASSERT_FALSE(word.empty());
    int pos = r.ctrl->CurrentPos();

    // A wider page: the pages at the position come first, then the book.
    r.ctrl->SetPageWidgetSize(640, 560);
    // The size changed, so a layout must start and be running on return.
    r.ctrl->StartFormatting();
    ASSERT_TRUE(r.ctrl->IsFormatting());
    // The first visible page arrives before the layout ends; this is the preview the message below
    // refers to.
    ASSERT_TRUE(PumpUntil([&] { return r.ctrl->VisiblePage(0) != nullptr; }));
    EXPECT_TRUE(PageHasWord(r.ctrl->VisiblePage(0), word)) << "the preview shows the reader's page";
    ASSERT_TRUE(PumpUntil([&] { return !r.ctrl->IsFormatting(); }));
    EXPECT_TRUE(PageHasWord(r.ctrl->VisiblePage(0), word));
    // After the relayout the position may move back to the start of the wider page holding the
    // word, never past the old one.
    EXPECT_LE(r.ctrl->CurrentPos(), pos);
    EXPECT_LT(r.ctrl->CurrentPage(), 100) << "wider pages hold more";

    // Reopening at the saved position shows the same page.
    ControllerState state;
    r.ctrl->SaveStateTo(state);
    EXPECT_EQ(state.reparseIdx, r.ctrl->CurrentPos());
    EXPECT_EQ(state.displayMode, "single page");
    // A second controller on the same file, at the same size, is laid out from the saved
    // reparseIdx.
    Reader again(r.ctrl->DocumentPath(), 640, 560);
    ASSERT_TRUE(again.Layout(state.reparseIdx));
    EXPECT_EQ(again.ctrl->CurrentPage(), r.ctrl->CurrentPage());
    EXPECT_TRUE(PageHasWord(again.ctrl->VisiblePage(0), word));
}

TEST(ReflowController, SavedPositionsOutsideTheBookOrOnItsLastPage) {
    std::string path = WriteLongBook(200);
    Reader r(path);
    ASSERT_TRUE(r.Layout(0));
    int count = r.ctrl->PageCount();
    ASSERT_GT(count, 3);
    // Page numbers start at 1, so ShowPage(count) shows the last page.
    r.ctrl->ShowPage(count, false);
    // Ten past the last page's start still lies within the last page.
    int lastPos = r.ctrl->CurrentPos() + 10;

    Reader beyond(path);
    // A position far past the end of the book falls back to page 1, not to the last page.
    ASSERT_TRUE(beyond.Layout(1 << 30));
    EXPECT_EQ(beyond.ctrl->CurrentPage(), 1);
    Reader last(path);
    ASSERT_TRUE(last.Layout(lastPos));
    EXPECT_EQ(last.ctrl->CurrentPage(), count);
}

TEST(ReflowController, FacingNavigation) {
    Reader r(WriteLongBook(200));
    ASSERT_TRUE(r.Layout(0, DisplayMode::Facing));
    // Facing pages here start at odd numbers: asking for `count` lands on count - 1, back from 2
    // gives 1, and forward from 1 gives 3.
    ASSERT_TRUE(r.ctrl->TwoPages());
    EXPECT_EQ(r.ctrl->CurrentDisplayMode(), DisplayMode::Facing);
    int count = r.ctrl->PageCount();
    r.ctrl->ShowPage(count, false);
    EXPECT_EQ(r.ctrl->CurrentPage(), count - 1) << "the last spread";
    EXPECT_FALSE(r.ctrl->NextPage());
    r.ctrl->ShowPage(2, false);
    EXPECT_TRUE(r.ctrl->PreviousPage());
    EXPECT_EQ(r.ctrl->CurrentPage(), 1);
    EXPECT_TRUE(r.ctrl->NextPage());
    EXPECT_EQ(r.ctrl->CurrentPage(), 3);
    EXPECT_NE(r.ctrl->VisiblePage(1), nullptr);

    // Leaving facing mode drops the second visible page, and the last page becomes reachable by
    // itself.
    r.ctrl->ChangeDisplayMode(DisplayMode::SinglePage);
    EXPECT_FALSE(r.ctrl->TwoPages());
    EXPECT_EQ(r.ctrl->VisiblePage(1), nullptr);
    r.ctrl->ShowPage(count, false);
    EXPECT_EQ(r.ctrl->CurrentPage(), count);
}

TEST(ReflowController, ProgressBarClicksAndHistory) {
    Reader r(WriteLongBook(1300));
    ASSERT_TRUE(r.Layout(0));
    int n = r.ctrl->PageCount();
    ASSERT_GE(n, 100);
    // A click at 500 of 1000 is half way, which this test expects to map to page n / 2 + 1.
    r.ctrl->ProgressClicked(500, 1000);
    EXPECT_EQ(r.ctrl->CurrentPage(), n / 2 + 1);
    EXPECT_TRUE(r.ctrl->CanMoveInHistory(-1));
    r.ctrl->MoveInHistory(-1);
    EXPECT_EQ(r.ctrl->CurrentPage(), 1);
    r.ctrl->MoveInHistory(1);
    EXPECT_EQ(r.ctrl->CurrentPage(), n / 2 + 1);

    // Only the 50 newest places are kept.
    for (int p = 1; p <= 60; p++) r.ctrl->ShowPage(p, true);
    int back = 0;
    while (r.ctrl->CanMoveInHistory(-1)) {
        r.ctrl->MoveInHistory(-1);
        back++;
    }
    // Fifty steps back from page 60 ends on page 10, so the older entries, including page 1, were
    // dropped.
    EXPECT_EQ(back, 50);
    EXPECT_EQ(r.ctrl->CurrentPage(), 10);
}

TEST(ReflowController, SameSizeStartsNoLayoutAndStaleBatchesAreDropped) {
    Reader r(WriteLongBook(100));
    ASSERT_TRUE(r.Layout(0));
    int count = r.ctrl->PageCount();
    // The widget size is unchanged, so no layout starts and no task id is assigned (-1).
    r.ctrl->StartFormatting();
    EXPECT_FALSE(r.ctrl->IsFormatting());
    EXPECT_EQ(r.ctrl->TaskId(), -1);

    // A batch marked final and holding a page, but carrying an unknown task id, must be ignored:
    // the page count stays the same.
    auto stale = std::make_unique<FormattedBatch>();
    stale->taskId = 123456;
    stale->final = true;
    stale->pages.pages.push_back(std::make_unique<TypesetPage>());
    r.ctrl->HandleFormattedBatch(std::move(stale));
    EXPECT_EQ(r.ctrl->PageCount(), count);
}

TEST(ReflowController, ClosingDuringALayoutStopsIt) {
    // 30000 paragraphs keep the layout busy long enough that each close happens mid-layout. The
    // sleeps of 0, 5 and 10 ms close it at different stages.
    std::string path = WriteLongBook(30000);
    for (int i = 0; i < 3; i++) {
        Reader r(path);
        ASSERT_TRUE(r.ctrl);
        r.ctrl->StartLayout(0, DisplayMode::SinglePage);
        ASSERT_TRUE(r.ctrl->IsFormatting());
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
        PumpUiTasks();
        r.ctrl.reset();  // waits for the layout thread
        // Batches posted before the close are freed unread.
        PumpUiTasks();
    }
}

TEST(ReflowController, LinksGoToPositions) {
    // Chapter one links to an anchor in chapter two and to a web address. The filler pushes
    // chapter two past page 2.
    auto page = [](const std::string& body) {
        return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body + "</body></html>";
    };
    std::string filler;
    for (int i = 0; i < 80; i++) filler += "<p>Some filler text for the first chapter.</p>";
    std::string epub = MakeZip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", testsupport::kEpubContainerXml},
        {"content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
         "<metadata/><manifest>"
         "<item id=\"a\" href=\"text/chapter1.xhtml\" media-type=\"application/xhtml+xml\"/>"
         "<item id=\"b\" href=\"text/chapter2.xhtml\" media-type=\"application/xhtml+xml\"/>"
         "</manifest><spine><itemref idref=\"a\"/><itemref idref=\"b\"/></spine></package>"},
        {"text/chapter1.xhtml", page("<p><a href=\"chapter2.xhtml#sec\">next</a> <a href=\"http://x.org/\">web</a></p>" + filler)},
        {"text/chapter2.xhtml", page("<p>Chapter two</p>")},
    });
    std::string path = testsupport::MakeTempDir() + "/links.epub";
    testsupport::WriteFile(path, epub);
    Reader r(path);
    ASSERT_TRUE(r.Layout(0));
    ASSERT_GT(r.ctrl->PageCount(), 2);
    // ResolveLink gives -1 for an unknown file (checked below). Otherwise the ScrollTo page
    // reported for the same chapter is expected to be this value plus one.
    int chapter2 = r.ctrl->ResolveLink("text/chapter2.xhtml");
    ASSERT_GT(chapter2, 0);

    // The relative href is resolved against chapter one's folder, text/.
    r.ctrl->OnLinkClicked(1, "chapter2.xhtml#sec");
    EXPECT_EQ(r.host.followedType, PageDestType::ScrollTo);
    EXPECT_EQ(r.host.followedPage, chapter2 + 1);
    EXPECT_TRUE(PageHasWord(r.ctrl->VisiblePage(0), "Chapter"));
    EXPECT_TRUE(r.ctrl->CanMoveInHistory(-1));

    // A web link is not resolved in the book: it goes to the host as LaunchURL with the href
    // unchanged.
    r.ctrl->OnLinkClicked(1, "http://x.org/");
    EXPECT_EQ(r.host.followedType, PageDestType::LaunchURL);
    EXPECT_EQ(r.host.followedValue, "http://x.org/");

    EXPECT_FALSE(r.ctrl->FindNamedDestination("nowhere"));
    EXPECT_EQ(r.ctrl->ResolveLink("text/nothere.xhtml"), -1);
}

TEST(ReflowController, CorpusBooksOpenAndLayOut) {
    const char* books[] = {"epub/The Incomplete Theft - Ralph Burke.epub", "fb2/coolreader-example.fb2",
                           "mobi/dukkehjem.mobi", "pdb/pride_and_prejudice-txt2pdbdoc.pdb", "mobi/KF8Sample.azw3"};
    for (const char* book : books) {
        std::string path = testsupport::CorpusPath(book);
        // GTEST_SKIP returns from the whole test, so one missing book skips the books after it
        // too.
        if (path.empty()) GTEST_SKIP() << "corpus missing";
        SCOPED_TRACE(book);
        EXPECT_TRUE(ReflowController::IsEbookFile(path));
        Reader r(path, 500, 700);
        ASSERT_TRUE(r.ctrl);
        ASSERT_TRUE(r.Layout(0));
        EXPECT_GT(r.ctrl->PageCount(), 1);
        EXPECT_NE(r.ctrl->VisiblePage(0), nullptr);
        // A MOBI filepos is a position of its own.
        if (std::string(book) == "mobi/dukkehjem.mobi") {
            // The ten-digit name is taken as a filepos. The destination's page number is expected
            // above 12000, so it carries a position rather than a page count. An eleven-digit name
            // yields no destination.
            auto dest = r.ctrl->FindNamedDestination("0000012345");
            ASSERT_TRUE(dest);
            EXPECT_GT(dest->GetDestPageNo(), 12000);
            EXPECT_FALSE(r.ctrl->FindNamedDestination("99999999999"));
        }
    }
    EXPECT_FALSE(ReflowController::IsEbookFile("/tmp/x.html"));
    // The DRM sample fails to open even with a null host, so creation must fail before the host is
    // ever used.
    EXPECT_FALSE(ReflowController::CreateFromFile(testsupport::CorpusPath("mobi/sample-drm-v2-pid.mobi"), nullptr, {}));
}
