// Books of the shared corpus opened through the frame window as a user opens
// them: as fixed pages when the ebook setting asks for it, and a book that
// cannot be read ends in an error tab beside the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTest>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ebook/ReflowController.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/FrameWindow.h"
#include "ui/ReflowView.h"
#include "utils/StrUtil.h"
#include "utils/UiThread.h"

using testsupport::CloseAllFrames;

namespace {

namespace fs = std::filesystem;
using testsupport::CorpusPath;

// Fixture shared by the book tests. Tabs are on, no files or per-file states are remembered, there
// is no password prompt, and closing the last frame does not quit, so each test opens and closes
// frames freely.
class EbookDocumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = false;
        s.FileStates.clear();
        // saved_ holds the ebook UI choice as it was before the test, since each test sets
        // UseFixedPageUI to pick between fixed pages and the reflow view; TearDown writes it back
        // so the choice does not carry into the next test.
        saved_ = s.EbookUI.UseFixedPageUI;
        Ui().askPassword = nullptr;
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        CloseAllFrames();
        CurrentSettings().EbookUI.UseFixedPageUI = saved_;
    }
    bool saved_ = false;
};

// Dark pixels of the canvas: text ink of the shown page.
int DarkPixels(QWidget* w) {
    QImage shot = w->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); y++) {
        // Each comparison adds 0 or 1, so the sum counts pixels with grey under 100 over the whole
        // grabbed widget; an all-white canvas gives 0.
        for (int x = 0; x < shot.width(); x++) dark += qGray(shot.pixel(x, y)) < 100;
    }
    return dark;
}

// The readers refuse these: not books, DRM, or nothing a reader can show.
const char* const kNotBooks[] = {"mobi/sample-drm-v2-pid.mobi",
                                 "pdb/English_US_hyphen_Alan.pdb"};
// Compares the folder-relative path exactly with each kNotBooks entry, so a refused file only
// counts as refused under that precise folder and name.
bool IsNotBook(const std::string& rel) {
    return std::find_if(std::begin(kNotBooks), std::end(kNotBooks), [&](const char* n) { return rel == n; }) !=
           std::end(kNotBooks);
}

// Opens every file of the corpus folders in a frame of its own and hands
// the frames of books to `check`; what the readers refuse must end in an
// error tab. Returns how many books opened; -1 without the corpus.
int ForEachCorpusBook(std::initializer_list<const char*> folders, QSize size,
                      const std::function<void(FrameWindow*)>& check) {
    // CorpusPath("") gives the corpus root; an empty root is reported as -1, apart from 0 opened
    // books, so callers can skip instead of failing.
    std::string root = CorpusPath("");
    if (root.empty()) return -1;
    int opened = 0;
    for (const char* folder : folders) {
        fs::path dir = fs::path(root) / folder;
        // A missing folder is passed over without a failure; it only lowers the count the caller
        // checks.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            // rel has the same folder/name form as kNotBooks and labels every failure for this
            // file through SCOPED_TRACE.
            std::string rel = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(rel);
            // No window is given in the request, so each file gets a frame of its own; it is sized
            // and shown before any check so the canvas has pixels to grab.
            FrameWindow* frame = OpenDocument({.path = entry.path().string()});
            EXPECT_TRUE(frame);
            if (!frame) continue;
            frame->resize(size);
            frame->show();
            // A refused file must still give a frame, with a null ctrl: the error tab. A refused
            // file that opens with a controller fails here.
            if (IsNotBook(rel)) {
                EXPECT_EQ(frame->ctrl, nullptr);
            } else if (frame->ctrl) {
                opened++;
                check(frame);
            } else {
                // A file not on the refused list that gets no controller is a failure, but the
                // loop goes on with the next file.
                ADD_FAILURE() << "did not open";
            }
            // Each frame is closed before the next file is opened.
            CloseFrame(frame, false, true);
        }
    }
    // Only files handed to check are counted; refused files and failures are left out.
    return opened;
}

}  // namespace

TEST_F(EbookDocumentsTest, EveryCorpusBookOpensAsFixedPagesWithInk) {
    CurrentSettings().EbookUI.UseFixedPageUI = true;
    int opened = ForEachCorpusBook({"epub", "fb2", "mobi", "pdb", "tcr", "html", "txt"}, QSize(700, 800),
                                   [](FrameWindow* frame) {
        // An ASSERT inside the lambda returns from the lambda only, so a failure ends this book's
        // check and the loop carries on with the next file.
        ASSERT_TRUE(frame->ctrl->AsFixedPage());
        // The page is painted once the render thread has drawn it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return DarkPixels(frame->canvas) > 0; }, 20000));
    });
    if (opened < 0) GTEST_SKIP() << "corpus not present";
    // The seven folders must yield at least 25 opened books.
    EXPECT_GE(opened, 25);
}

TEST_F(EbookDocumentsTest, ABookThatFailsToLoadLeavesTheOtherTabsAlone) {
    std::string good = CorpusPath("fb2/help_template_en.fb2");
    std::string drm = CorpusPath("mobi/sample-drm-v2-pid.mobi");
    if (good.empty() || drm.empty()) GTEST_SKIP() << "corpus not present";
    CurrentSettings().EbookUI.UseFixedPageUI = true;
    FrameWindow* frame = OpenDocument({.path = good});
    ASSERT_TRUE(frame && frame->ctrl);
    DocController* first = frame->ctrl;
    // Passing .window = frame adds a tab to that frame, so the same frame pointer must come back.
    ASSERT_EQ(OpenDocument({.path = drm, .window = frame}), frame);
    EXPECT_EQ(frame->tabs.size(), 2u);
    // The failed book's tab is now the current one, and an error tab has no controller.
    EXPECT_EQ(frame->ctrl, nullptr) << "the failed book gets an error tab";
    // The first tab still holds the very controller it had, so the failed load neither replaced
    // nor reloaded it.
    EXPECT_EQ(frame->tabs[0]->ctrl.get(), first);
    SwitchToTab(frame, frame->tabs[0].get());
    EXPECT_EQ(frame->ctrl, first);
    EXPECT_GT(frame->ctrl->PageCount(), 1);
}

// A word whose first appearance is on a later page: the find box finds it
// there, selects it, and the selection copies the book's text.
TEST_F(EbookDocumentsTest, SearchFindsAWordOnALaterPageAndCopiesIt) {
    std::string path = CorpusPath("epub/The Incomplete Theft - Ralph Burke.epub");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    CurrentSettings().EbookUI.UseFixedPageUI = true;
    FrameWindow* frame = OpenDocument({.path = path});
    FixedPageModel* model = frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    ASSERT_TRUE(model);
    frame->resize(900, 700);
    frame->show();
    DocEngine* engine = model->engine();
    int count = engine->PageCount();
    ASSERT_GT(count, 10);
    auto lower = [](std::u16string t) {
        for (char16_t& c : t) c = str::ToLowerAscii(c);
        return t;
    };
    std::u16string before;
    // before gathers the lowercased text of pages 1 up to count/2 - 1; with 20 pages that is pages
    // 1 to 9, and page 10 is the middle page.
    for (int p = 1; p < count / 2; p++) before += lower(engine->ExtractPageText(p)) + u"\n";
    // The longest word of the middle page that no earlier page has.
    std::u16string middle = engine->ExtractPageText(count / 2), word;
    size_t i = 0;
    // Words are runs of ASCII letters; any other character ends a word and i = j + 1 steps past
    // it. A word is kept when it is longer than the best so far and its lowercase form appears
    // nowhere in before, not even inside a longer word; on a tie the first one stays.
    while (i < middle.size()) {
        size_t j = i;
        while (j < middle.size() && middle[j] < 0x80 && isalpha(middle[j])) j++;
        std::u16string w = middle.substr(i, j - i);
        if (w.size() > word.size() && before.find(lower(w)) == std::u16string::npos) word = w;
        i = j + 1;
    }
    // A word of at least 5 letters keeps the search from matching short common strings.
    ASSERT_GE(word.size(), 5u);

    FindRequest r;
    r.text = QString::fromStdU16String(word);
    ASSERT_TRUE(StartFind(frame, r));
    QElapsedTimer t;
    t.start();
    while (IsFindRunning(frame) && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupFindProgress);
    ASSERT_TRUE(box);
    // The word occurs on no page before count/2, so the first hit must be page count/2, which the
    // progress notification names.
    EXPECT_EQ(box->Text(), QString("Found text at page %1").arg(count / 2));
    ASSERT_TRUE(HasSelection(frame));
    // The selection is the match with the case of the page text, because word was taken from the
    // page unlowered.
    EXPECT_EQ(SelectionTextForFind(frame), QString::fromStdU16String(word));
    // Clearing first means the comparison below sees only what the copy command wrote.
    QApplication::clipboard()->clear();
    EXPECT_TRUE(DispatchCommand(frame, CmdCopySelection));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdU16String(word));
}

namespace {

ReflowController* ReflowOf(FrameWindow* frame) {
    // Null for an error tab (no controller) and for a controller that is not a reflow one.
    return frame && frame->ctrl ? frame->ctrl->AsReflow() : nullptr;
}

// Pixels of the view's first page that differ from the page background:
// text and pictures.
int PageInk(ReflowView* view) {
    QImage shot = view->grab().toImage();
    QRect page = view->PageRect(0).intersected(shot.rect());
    if (page.isEmpty()) return 0;
    // The background is the pixel 2 px inside the page's top-left corner; a pixel is ink when its
    // grey differs from it by more than 40, so with a background of 255 a pixel of 200 counts and
    // one of 230 does not.
    QRgb bg = shot.pixel(page.left() + 2, page.top() + 2);
    int ink = 0;
    for (int y = page.top(); y <= page.bottom(); y++) {
        for (int x = page.left(); x <= page.right(); x++) {
            QRgb c = shot.pixel(x, y);
            ink += std::abs(qGray(c) - qGray(bg)) > 40;
        }
    }
    return ink;
}

bool WaitForLayout(ReflowController* rc) {
    // Both must hold within 30 s: no formatting under way and a first visible page to inspect.
    return QTest::qWaitFor([&] { return !rc->IsFormatting() && rc->VisiblePage(0); }, 30000);
}

// Only a whole text op equal to word counts, so a word split across ops or inside a longer op is
// not found; a null page shows nothing.
bool PageShowsWord(const TypesetPage* page, const std::string& word) {
    if (!page) return false;
    for (const DrawOp& op : page->ops) {
        if (op.IsText() && op.Text() == word) return true;
    }
    return false;
}

}  // namespace

TEST_F(EbookDocumentsTest, BooksOpenInTheReflowViewByDefault) {
    CurrentSettings().EbookUI.UseFixedPageUI = false;
    int opened = ForEachCorpusBook({"epub", "fb2", "mobi", "pdb"}, QSize(900, 700), [](FrameWindow* frame) {
        ReflowController* rc = ReflowOf(frame);
        ASSERT_TRUE(rc);
        ASSERT_TRUE(WaitForLayout(rc));
        ReflowView* view = ReflowViewOf(frame);
        EXPECT_TRUE(view->isVisible());
        EXPECT_GT(PageInk(view), 0);
        // A freshly opened book is on page 1, and the status text shows it over the page count, as
        // in " 1 / 412".
        EXPECT_TRUE(view->StatusText().contains(QString(" 1 / %1").arg(rc->PageCount())))
            << view->StatusText().toStdString();
    });
    if (opened < 0) GTEST_SKIP() << "corpus not present";
    EXPECT_GE(opened, 20);
}

TEST_F(EbookDocumentsTest, TheReflowViewKeepsItsPlaceAcrossResizeAndReopen) {
    std::string path = CorpusPath("pdb/pride_and_prejudice-txt2pdbdoc.pdb");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    AppSettings& s = CurrentSettings();
    s.EbookUI.UseFixedPageUI = false;
    // With opened files and per-document state remembered, closing stores the reading position
    // that the reopen below reads back.
    s.RememberOpenedFiles = true;
    s.RememberStatePerDocument = true;
    FrameWindow* frame = OpenDocument({.path = path});
    ASSERT_TRUE(frame);
    frame->resize(800, 600);
    frame->show();
    ReflowController* rc = ReflowOf(frame);
    ASSERT_TRUE(rc);
    // The first size of the window starts another layout; waiting 300 ms first keeps WaitForLayout
    // from ending on the layout before it.
    QTest::qWait(300);  // the first size of the window lays out again
    ASSERT_TRUE(WaitForLayout(rc));
    ASSERT_GT(rc->PageCount(), 300);
    rc->ShowPage(100, false);
    ASSERT_EQ(rc->CurrentPage(), 100);
    const TypesetPage* page = rc->VisiblePage(0);
    std::string word;
    // The first text op of page 100 becomes a marker of the reading place.
    for (const DrawOp& op : page->ops) {
        if (op.IsText()) {
            word = std::string(op.Text());
            break;
        }
    }
    ASSERT_FALSE(word.empty());

    frame->resize(1000, 650);
    QApplication::processEvents();
    // The wider window must start a new layout within 2 s; otherwise the following wait could pass
    // on the old layout and prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rc->IsFormatting(); }, 2000)) << "the resize lays the book out again";
    ASSERT_TRUE(WaitForLayout(rc));
    // After the new layout the marker may sit on either visible page, so the place is checked by
    // text, not by page number.
    EXPECT_TRUE(PageShowsWord(rc->VisiblePage(0), word) || PageShowsWord(rc->VisiblePage(1), word)) << word;
    // The position after the resize is what the reopen at the same 1000 by 650 size must reproduce
    // exactly.
    int pos = rc->CurrentPos();
    int pageNo = rc->CurrentPage();

    // Closing remembers the position; opening again comes back to it.
    CloseFrame(frame, false, true);
    frame = OpenDocument({.path = path});
    ASSERT_TRUE(frame);
    frame->resize(1000, 650);
    frame->show();
    rc = ReflowOf(frame);
    ASSERT_TRUE(rc);
    QTest::qWait(300);
    ASSERT_TRUE(WaitForLayout(rc));
    EXPECT_EQ(rc->CurrentPos(), pos);
    EXPECT_EQ(rc->CurrentPage(), pageNo);
    EXPECT_TRUE(PageShowsWord(rc->VisiblePage(0), word) || PageShowsWord(rc->VisiblePage(1), word));
}

TEST_F(EbookDocumentsTest, ReflowKeysTurnPagesAndClosingDuringALayoutIsClean) {
    std::string path = CorpusPath("pdb/textread_prc.prc");
    std::string other = CorpusPath("fb2/help_template_en.fb2");
    if (path.empty() || other.empty()) GTEST_SKIP() << "corpus not present";
    CurrentSettings().EbookUI.UseFixedPageUI = false;
    // The fb2 book opens first, in its own tab, so one tab remains after the prc tab is closed
    // below.
    FrameWindow* frame = OpenDocument({.path = other});
    ASSERT_TRUE(frame);
    frame->resize(800, 600);
    frame->show();
    ASSERT_EQ(OpenDocument({.path = path, .window = frame}), frame);
    ReflowController* rc = ReflowOf(frame);
    ASSERT_TRUE(rc);
    ASSERT_TRUE(WaitForLayout(rc));
    ReflowView* view = ReflowViewOf(frame);
    int first = rc->CurrentPage();
    QTest::keyClick(view, Qt::Key_Right);
    // Right moves one spread: two pages when two are shown, else one.
    EXPECT_EQ(rc->CurrentPage(), first + (rc->TwoPages() ? 2 : 1));
    QTest::keyClick(view, Qt::Key_End);
    // End goes to the last spread; with two pages it begins at PageCount - 1, so 400 pages gives
    // 399.
    EXPECT_EQ(rc->CurrentPage(), rc->PageCount() - (rc->TwoPages() ? 1 : 0));
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(rc->CurrentPage(), 1);

    // A resize starts a layout; the tab closes while it runs.
    frame->resize(700, 640);
    // The close must happen while the layout started by the resize is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rc->IsFormatting(); }, 2000));
    CloseTab(frame, frame->currentTab);
    // Queued UI tasks are run and a short wait follows, so anything pending from the interrupted
    // layout is handled before the checks.
    PumpUiTasks();
    QTest::qWait(50);
    ASSERT_EQ(frame->tabs.size(), 1u) << "the other tab stays";
    // The fb2 tab is the one left, it becomes current, and its reflow controller is intact.
    ASSERT_TRUE(ReflowOf(frame));
    EXPECT_GT(frame->ctrl->PageCount(), 1);
}

namespace {

// An Arabic EPUB whose pages progress right to left: a full first chapter
// and a second of one word, each starting a page.
std::string RightToLeftEpub() {
    // The paragraph is used four times in the first chapter to give a well-filled page, against a
    // one-word second chapter.
    std::string para = "<p>\u0643\u0627\u0646 \u0627\u0644\u0628\u062d\u0631 \u0647\u0627\u062f\u0626\u0627 "
                       "\u0641\u064a \u0630\u0644\u0643 \u0627\u0644\u0635\u0628\u0627\u062d \u0648\u0627\u0644"
                       "\u0645\u0631\u0627\u0643\u0628 \u0627\u0644\u0635\u063a\u064a\u0631\u0629.</p>";
    auto chapter = [](const std::string& body) {
        return "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"ar\"><body>" + body + "</body></html>";
    };
    // The spine's page-progression-direction of rtl is what RightToLeft() reports below; a spine
    // of two itemrefs gives the two chapters, each starting a page.
    return testsupport::MakeZip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", testsupport::kEpubContainerXml},
        {"content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Bahr</dc:title></metadata>"
         "<manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
         "<item id=\"b\" href=\"b.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
         "<spine page-progression-direction=\"rtl\"><itemref idref=\"a\"/><itemref idref=\"b\"/></spine></package>"},
        {"a.xhtml", chapter(para + para + para + para)},
        {"b.xhtml", chapter("<p>\u0628\u062d\u0631</p>")},
    });
}

int DarkPixelsIn(const QImage& shot, QRect r) {
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); y++) {
        for (int x = r.left(); x <= r.right(); x++) dark += qGray(shot.pixel(x, y)) < 100;
    }
    return dark;
}

}  // namespace

TEST_F(EbookDocumentsTest, RightToLeftBooksShowTheirFirstPageOnTheRightAndTurnLeft) {
    // The book is built in a fresh temporary folder, so this test needs no corpus.
    std::string path = testsupport::MakeTempDir() + "/bahr.epub";
    ASSERT_TRUE(testsupport::WriteFile(path, RightToLeftEpub()));
    CurrentSettings().EbookUI.UseFixedPageUI = false;
    FrameWindow* frame = OpenDocument({.path = path});
    ASSERT_TRUE(frame);
    frame->resize(900, 600);
    frame->show();
    ReflowController* rc = ReflowOf(frame);
    ASSERT_TRUE(rc);
    ASSERT_TRUE(WaitForLayout(rc));
    ASSERT_TRUE(rc->RightToLeft());
    ASSERT_TRUE(rc->TwoPages());
    ASSERT_GE(rc->PageCount(), 2);
    ReflowView* view = ReflowViewOf(frame);
    QImage shot;
    // Drawing can lag behind the layout, so the view is grabbed again until any ink shows, for up
    // to 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = view->grab().toImage();
        return DarkPixelsIn(shot, shot.rect()) > 0;
    }, 10000));
    // The two halves of the view, each leaving out the bottom 40 rows of pixels.
    QRect left(0, 0, shot.width() / 2, shot.height() - 40), right(shot.width() / 2, 0, shot.width() / 2, shot.height() - 40);
    // The full first chapter has far more ink than the one-word page, so the right half must hold
    // more than three times the left half's dark pixels.
    EXPECT_GT(DarkPixelsIn(shot, right), 3 * DarkPixelsIn(shot, left)) << "page 1, the full one, stands on the right";
    QTest::keyClick(view, Qt::Key_Left);
    // In a right-to-left book Left turns one spread forward, from page 1 to 3, capped at PageCount
    // - 1 for a short book.
    EXPECT_EQ(rc->CurrentPage(), std::min(3, rc->PageCount() - 1)) << "left turns forward";
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(rc->CurrentPage(), 1);
}
