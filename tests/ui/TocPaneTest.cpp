// The contents pane in a real frame with real PDFs: the tree's titles,
// levels and open states, following an entry, following the reading
// position, and the expansion state remembered across a reopen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/FileHistory.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/TocPane.h"
#include "ui/Toolbar.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

std::string TempPath(const std::string& name) {
    static std::string dir = testsupport::MakeTempDir();
    return dir + "/" + name;
}

class TocPaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = true;
        s.RememberStatePerDocument = true;
        s.ShowToc = true;
        s.FileStates.clear();
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        CloseAllFrames();
    }

    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 700, 500);
    }
};

// Chapter 1 (open) > 1.1, 1.2; Chapter 2 (closed) > 2.1; an odd title.
std::string WriteBookPdf(const std::string& name) {
    std::vector<OutlineEntry> outline = {
        {u"Chapter 1", 1, true, {{u"Section 1.1", 2}, {u"Section 1.2", 3}}},
        {u"Chapter 2", 4, false, {{u"Section 2.1", 5}}},
        {u"  Tabs\tand\r\nbreaks  ", 6},
        {u"\u0001", 6},
    };
    std::string path = TempPath(name);
    testsupport::WriteFile(path, MakeOutlinePdf(6, outline));
    return path;
}

struct Row {
    QString title;
    int level;
    bool expanded;
};

// The rows the tree holds, depth first, with their levels and whether the
// widget shows them expanded.
std::vector<Row> TreeRows(TocPane* pane) {
    std::vector<Row> rows;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
        // Rows of collapsed entries are handed over when asked for.
        while (pane->model->canFetchMore(parent)) pane->model->fetchMore(parent);
        for (int r = 0; r < pane->model->rowCount(parent); r++) {
            QModelIndex index = pane->model->index(r, 0, parent);
            rows.push_back({index.data().toString(), level, pane->tree->isExpanded(index)});
            walk(index, level + 1);
        }
    };
    walk(QModelIndex(), 0);
    return rows;
}

QModelIndex FindRow(TocPane* pane, const QString& title) {
    QModelIndexList hits = pane->model->match(pane->model->index(0, 0, QModelIndex()), Qt::DisplayRole, title, 1,
                                              Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (pred()) return true;
        QTest::qWait(10);
    }
    return pred();
}

void ClickRow(TocPane* pane, const QModelIndex& index) {
    pane->tree->scrollTo(index);
    QRect r = pane->tree->visualRect(index);
    QTest::mouseClick(pane->tree->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

TEST_F(TocPaneTest, OutlineFillsTheTreeWithTitlesLevelsAndOpenStates) {
    FrameWindow* frame = Open(WriteBookPdf("book.pdf"));
    ASSERT_TRUE(frame && frame->ctrl);
    TocPane* pane = frame->tocPane;
    ASSERT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->loaded);
    EXPECT_EQ(pane->title->text(), "Bookmarks");
    EXPECT_EQ(pane->label->objectName(), "LabelWithCloseWndClass");
    std::vector<Row> rows = TreeRows(pane);
    ASSERT_EQ(rows.size(), 7u);
    struct Want {
        const char* title;
        int level;
        bool expanded;
    } want[] = {
        {"Chapter 1", 0, true}, {"Section 1.1", 1, false}, {"Section 1.2", 1, false}, {"Chapter 2", 0, false},
        {"Section 2.1", 1, false}, {"Tabs and breaks", 0, false}, {"", 0, false},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].title, want[i].title) << i;
        EXPECT_EQ(rows[i].level, want[i].level) << i;
        EXPECT_EQ(rows[i].expanded, want[i].expanded) << i;
    }
    EXPECT_EQ(pane->tree->layoutDirection(), Qt::LeftToRight);
}

TEST_F(TocPaneTest, CorpusNestedOutline) {
    std::string path = testsupport::CorpusPath("pdf/outlines_se.pdf");
    if (path.empty()) GTEST_SKIP() << "corpus missing";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && frame->ctrl);
    TocPane* pane = frame->tocPane;
    ASSERT_TRUE(pane->loaded);
    std::vector<Row> rows = TreeRows(pane);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, "P tags");
    EXPECT_EQ(rows[0].level, 0);
    // Trailing spaces of the titles are not shown.
    EXPECT_EQ(rows[1].title, "Hello");
    EXPECT_EQ(rows[1].level, 1);
    EXPECT_EQ(rows[2].title, "World");
    EXPECT_EQ(rows[2].level, 1);
    // The widget shows the entry open exactly when the outline says so.
    TocItem* root = frame->ctrl->OutlineRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(rows[0].expanded, root->open);
}

TEST_F(TocPaneTest, ActivatingAnEntryMovesToItsPageAndScrollingSelectsTheEntry) {
    FrameWindow* frame = Open(WriteBookPdf("nav.pdf"));
    ASSERT_TRUE(frame && frame->ctrl);
    TocPane* pane = frame->tocPane;
    ASSERT_TRUE(pane->loaded);
    ClickRow(pane, FindRow(pane, "Section 1.2"));
    EXPECT_TRUE(WaitFor([&] { return frame->ctrl->CurrentPage() == 3; })) << frame->ctrl->CurrentPage();
    // Back with the history: the entry came with a history point.
    EXPECT_TRUE(frame->ctrl->CanMoveInHistory(-1));

    // The reading position moves: the tree follows.
    frame->ctrl->ShowPage(2, false);
    QApplication::processEvents();
    EXPECT_EQ(pane->tree->currentIndex().data().toString(), "Section 1.1");
    // Page 5's entry is hidden under the collapsed chapter: the chapter is chosen.
    frame->ctrl->ShowPage(5, false);
    QApplication::processEvents();
    EXPECT_EQ(pane->tree->currentIndex().data().toString(), "Chapter 2");
    // Following the position does not move the document.
    QTest::qWait(50);
    EXPECT_EQ(frame->ctrl->CurrentPage(), 5);

    // Clicking the selected entry again after scrolling away jumps back.
    frame->ctrl->ShowPage(6, false);
    QApplication::processEvents();
    QModelIndex chapter2 = FindRow(pane, "Chapter 2");
    pane->syncing = true;
    pane->tree->setCurrentIndex(chapter2);
    pane->syncing = false;
    ClickRow(pane, chapter2);
    EXPECT_TRUE(WaitFor([&] { return frame->ctrl->CurrentPage() == 4; })) << frame->ctrl->CurrentPage();

    // Enter on the tree follows the selected entry.
    pane->tree->setFocus();
    pane->syncing = true;
    pane->tree->setCurrentIndex(FindRow(pane, "Chapter 1"));
    pane->syncing = false;
    QTest::keyClick(pane->tree, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return frame->ctrl->CurrentPage() == 1; })) << frame->ctrl->CurrentPage();
}

// Back on a tab, the selected entry is the one of the page shown, after the
// view came back at this window's size (the other tab had no pane, so its
// canvas was wider).
TEST_F(TocPaneTest, SwitchingBackToATabSelectsTheEntryOfItsPage) {
    CurrentSettings().DefaultDisplayModeValue = (int)DisplayMode::Continuous;
    CurrentSettings().DefaultZoomValue = kZoomFitWidth;
    FrameWindow* frame = Open(WriteBookPdf("tabs-book.pdf"));
    ASSERT_TRUE(frame && frame->ctrl && frame->tocPane->shown);
    DocTab* book = frame->currentTab;
    frame->ctrl->ShowPage(3, false);
    QApplication::processEvents();
    ASSERT_EQ(frame->ctrl->CurrentPage(), 3);
    ASSERT_EQ(frame->tocPane->tree->currentIndex().data().toString(), "Section 1.2");

    ASSERT_EQ(Open(WriteTestPdf("tabs-plain.pdf", 8)), frame);
    ASSERT_FALSE(frame->tocPane->shown);
    SwitchToTab(frame, book);
    QApplication::processEvents();
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);
    EXPECT_EQ(frame->toolbar->pageEdit->text(), "3");
    EXPECT_EQ(frame->tocPane->tree->currentIndex().data().toString(), "Section 1.2");
    CurrentSettings().DefaultZoomValue = 100;
}

TEST_F(TocPaneTest, CollapsedEntryIsCollapsedAgainAfterReopening) {
    std::string path = WriteBookPdf("state.pdf");
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && frame->tocPane->loaded);
    TocPane* pane = frame->tocPane;
    pane->tree->collapse(FindRow(pane, "Chapter 1"));
    pane->tree->expand(FindRow(pane, "Chapter 2"));
    CloseTab(frame, frame->currentTab);
    DocState* ds = FileHistory::Find(CurrentSettings(), path);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->TocState.size(), 2u);

    frame = Open(path);
    ASSERT_TRUE(frame && frame->tocPane->loaded);
    pane = frame->tocPane;
    EXPECT_FALSE(pane->tree->isExpanded(FindRow(pane, "Chapter 1")));
    EXPECT_TRUE(pane->tree->isExpanded(FindRow(pane, "Chapter 2")));
    // Expanding it again forgets it.
    pane->tree->expand(FindRow(pane, "Chapter 1"));
    EXPECT_EQ(CollectTocState(frame).size(), 1u);
}

TEST_F(TocPaneTest, ClosingAndTogglingThePane) {
    FrameWindow* frame = Open(WriteBookPdf("toggle.pdf"));
    ASSERT_TRUE(frame && frame->tocPane->isVisible());
    // The close button of the title hides it and records the choice.
    QTest::mouseClick(frame->tocPane->closeButton, Qt::LeftButton);
    EXPECT_FALSE(frame->tocPane->isVisible());
    EXPECT_FALSE(CurrentSettings().ShowToc);
    EXPECT_FALSE(frame->currentTab->showToc);
    // F12 (the Bookmarks command) brings it back, focused.
    EXPECT_TRUE(DispatchCommand(frame, CmdViewBookmarks));
    EXPECT_TRUE(frame->tocPane->isVisible());
    EXPECT_TRUE(CurrentSettings().ShowToc);

    EXPECT_TRUE(StateOfCommand(CmdViewBookmarks, CommandContextFor(frame)).checked);

    // A document without an outline shows no pane, and View > Bookmarks has
    // no mark although the tab would show one.
    FrameWindow* plain = Open(WriteTestPdf("plain.pdf", 2));
    ASSERT_EQ(plain, frame);
    EXPECT_FALSE(frame->tocPane->isVisible());
    EXPECT_TRUE(frame->currentTab->showToc);
    EXPECT_FALSE(StateOfCommand(CmdViewBookmarks, CommandContextFor(frame)).checked);
    EXPECT_FALSE(DispatchCommand(frame, CmdViewBookmarks));
}

TEST_F(TocPaneTest, ArrowingOverEntriesWithoutPagesDoesNotMove) {
    std::vector<OutlineEntry> outline = {{u"First", 2}, {u"No target"}, {u"Third", 3}};
    std::string path = TempPath("arrows.pdf");
    testsupport::WriteFile(path, MakeOutlinePdf(3, outline));
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && frame->tocPane->loaded);
    TocPane* pane = frame->tocPane;
    pane->tree->setFocus();
    pane->syncing = true;
    pane->tree->setCurrentIndex(FindRow(pane, "First"));
    pane->syncing = false;
    QTest::keyClick(pane->tree, Qt::Key_Down);
    QTest::qWait(50);
    EXPECT_EQ(pane->tree->currentIndex().data().toString(), "No target");
    EXPECT_EQ(frame->ctrl->CurrentPage(), 1);
    QTest::keyClick(pane->tree, Qt::Key_Down);
    EXPECT_TRUE(WaitFor([&] { return frame->ctrl->CurrentPage() == 3; }));
}

TEST_F(TocPaneTest, ArabicOutlineIsMirroredEnglishOneIsNot) {
    struct Case {
        const char* name;
        std::vector<OutlineEntry> outline;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"arabic.pdf", {{u"\u0627\u0644\u0641\u0635\u0644 \u0627\u0644\u0623\u0648\u0644 PDF", 1}, {u"\u0645\u0642\u062f\u0645\u0629", 2}},
         Qt::RightToLeft},
        {"english.pdf", {{u"Introduction \u05e9\u05dc\u05d5\u05dd", 1}, {u"Chapter", 2}}, Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        std::string path = TempPath(c.name);
        testsupport::WriteFile(path, MakeOutlinePdf(2, c.outline));
        FrameWindow* frame = Open(path);
        ASSERT_TRUE(frame && frame->tocPane->loaded) << c.name;
        EXPECT_EQ(frame->tocPane->tree->layoutDirection(), c.direction) << c.name;
    }
}

TEST_F(TocPaneTest, KeypadStarAndSlashExpandAndCollapse) {
    FrameWindow* frame = Open(WriteBookPdf("keys.pdf"));
    ASSERT_TRUE(frame && frame->tocPane->loaded);
    TocPane* pane = frame->tocPane;
    QModelIndex chapter2 = FindRow(pane, "Chapter 2");
    pane->tree->setFocus();
    pane->syncing = true;
    pane->tree->setCurrentIndex(chapter2);
    pane->syncing = false;
    // "*" opens the selected subtree, "/" closes it.
    QTest::keyClick(pane->tree, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_TRUE(pane->tree->isExpanded(chapter2));
    QTest::keyClick(pane->tree, Qt::Key_Slash, Qt::KeypadModifier);
    EXPECT_FALSE(pane->tree->isExpanded(chapter2));
    // Shift+"*" opens everything; Shift+"/" closes all but the first entry.
    QTest::keyClick(pane->tree, Qt::Key_Asterisk, Qt::KeypadModifier | Qt::ShiftModifier);
    EXPECT_TRUE(pane->tree->isExpanded(FindRow(pane, "Chapter 1")));
    EXPECT_TRUE(pane->tree->isExpanded(chapter2));
    EXPECT_EQ(CollectTocState(frame), (std::vector<int>{4}));  // Chapter 2's id
    QTest::keyClick(pane->tree, Qt::Key_Slash, Qt::KeypadModifier | Qt::ShiftModifier);
    EXPECT_TRUE(pane->tree->isExpanded(FindRow(pane, "Chapter 1")));
    EXPECT_FALSE(pane->tree->isExpanded(chapter2));
    EXPECT_TRUE(frame->currentTab->tocState.empty());
    // Tab hands the focus to the document.
    QTest::keyClick(pane->tree, Qt::Key_Tab);
    EXPECT_TRUE(frame->canvas->hasFocus());
}

TEST_F(TocPaneTest, SidebarWidthIsKeptInTheSettings) {
    std::string path = WriteBookPdf("width.pdf");
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame && frame->tocPane->isVisible());
    int total = frame->sidebarSplitter->width();
    frame->sidebarSplitter->setSizes({260, total - 260});
    QApplication::processEvents();
    int width = frame->tocPane->width();
    AppSettings& s = CurrentSettings();
    RecordFramesInSettings(s);
    EXPECT_EQ(s.SidebarDx, width);
    DocState* ds = FileHistory::Find(s, path);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->SidebarDx, width);
    // A new frame's pane starts that wide.
    CloseFrame(frame, false, true);
    frame = Open(path);
    ASSERT_TRUE(frame && frame->tocPane->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(frame->tocPane->width(), width);
    s.SidebarDx = 0;
}
