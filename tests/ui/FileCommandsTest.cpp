// Save As (Ctrl+S) and Rename (F2) on a frame with a real PDF, the save
// dialog answered by the test: the copy, the text export, the warning on
// failure, and a renamed document that keeps its place and history entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/FileHistory.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FileCommands.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "utils/FileUtil.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

// A failed read gives the marker text instead of bytes, so a failed comparison shows it.
std::string Read(const std::string& path) {
    auto data = file::ReadAll(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
}

// Three pages, each with a line of text.
std::string WriteTextPdf(const std::string& dir, const std::string& name) {
    // Each page is 300 by 200 with Helvetica at 14 pt, drawing its one line at (20, 150), so text
    // extraction finds a known line per page.
    const std::string font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    std::vector<TestPage> pages;
    for (const char* line : {"Alpha page", "Beta page", "Gamma page"}) {
        pages.push_back({"[0 0 300 200]", font, std::string("BT /F1 14 Tf 20 150 Td (") + line + ") Tj ET"});
    }
    std::string path = dir + "/" + name;
    testsupport::WriteFile(path, MakePdf(pages));
    return path;
}

class FileCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = true;
        s.RememberStatePerDocument = true;
        s.FileStates.clear();
        Ui().quitWhenLastFrameCloses = false;
        // The tests start from the policies read from a restrictions path that does not exist;
        // SaveAsFailureWarns later replaces them.
        policy::SetCurrentPolicies(policy::ReadRestrictionsFile("/nonexistent/restrict.ini", false));
        // The real dialogs are kept here and put back in TearDown.
        saved = FileDialogs();
        // The save dialog records its title, start path and filter rows and returns answer: a path
        // and a row index, or nothing for Cancel. A path of copy with row 0 becomes copy.pdf, with
        // row 1 copy.txt.
        FileDialogs().askSavePath = [this](QWidget*, const QString& title, const std::string& start,
                                           const std::vector<SaveFilterRow>& rows)
            -> std::optional<std::pair<std::string, size_t>> {
            askedTitle = title;
            askedStart = start;
            askedRows = rows;
            return answer;
        };
        // Warnings are collected instead of shown, so tests can count and read them.
        FileDialogs().warn = [this](QWidget*, const QString& text) { warnings << text; };
        dir = testsupport::MakeTempDir();
    }
    void TearDown() override {
        CloseAllFrames();
        FileDialogs() = saved;
        CurrentSettings().FileStates.clear();
        CurrentSettings().RememberOpenedFiles = false;
    }
    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 500, 400);
    }

    FileCommandDialogs saved;
    std::optional<std::pair<std::string, size_t>> answer;
    QString askedTitle;
    std::string askedStart;
    std::vector<SaveFilterRow> askedRows;
    QStringList warnings;
    std::string dir;
};

}  // namespace

TEST_F(FileCommandsTest, SaveAsCopiesTheFileOrItsText) {
    std::string src = WriteTextPdf(dir, "book.pdf");
    FrameWindow* frame = Open(src);
    ASSERT_TRUE(frame && frame->ctrl);
    answer = std::make_pair(dir + "/copy", size_t{0});
    QTest::keyClick(frame->canvas, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(askedTitle, "Save As");
    // The dialog starts at the document's path without its extension.
    EXPECT_EQ(askedStart, dir + "/book");
    // Three rows are offered; row 0 writes a byte-for-byte copy.
    ASSERT_EQ(askedRows.size(), 3u);
    EXPECT_EQ(Read(dir + "/copy.pdf"), Read(src));

    // The text row: every page's text, with a byte-order mark.
    answer = std::make_pair(dir + "/copy", size_t{1});
    QTest::keyClick(frame->canvas, Qt::Key_S, Qt::ControlModifier);
    std::string text = Read(dir + "/copy.txt");
    // rfind at position 0 checks that the file begins with the UTF-8 byte-order mark.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    size_t a = text.find("Alpha page"), b = text.find("Beta page"), g = text.find("Gamma page");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && g != std::string::npos) << text;
    // The pages' text appears in page order.
    EXPECT_TRUE(a < b && b < g) << text;
    EXPECT_TRUE(warnings.isEmpty());

    // Cancelled: nothing written, nothing said.
    answer.reset();
    QTest::keyClick(frame->canvas, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(FileCommandsTest, SaveAsFailureWarns) {
    FrameWindow* frame = Open(WriteTextPdf(dir, "book.pdf"));
    answer = std::make_pair(dir + "/missing/folder/copy.pdf", size_t{0});
    QTest::keyClick(frame->canvas, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Failed to save a file\n\n")) << warnings[0].toStdString();
    // The message must carry more after the fixed heading, not only the heading.
    EXPECT_GT(warnings[0].size(), (qsizetype)strlen("Failed to save a file\n\n"));
    // Without disk access the command does not run at all.
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile("", true));
    // Clearing the title first means an empty one proves the dialog never opened.
    askedTitle.clear();
    QTest::keyClick(frame->canvas, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(askedTitle.isEmpty());
}

TEST_F(FileCommandsTest, RenameMovesTheFileAndKeepsThePlace) {
    std::string src = WriteTextPdf(dir, "draft.pdf");
    FrameWindow* frame = Open(src);
    ASSERT_TRUE(frame && frame->ctrl);
    // The document is moved to page 3 so the rename can be checked to keep the place; before
    // records that state.
    frame->ctrl->ShowPage(3, true);
    ControllerState before;
    frame->ctrl->SaveStateTo(before);
    DocTab* tab = frame->currentTab;
    answer = std::make_pair(dir + "/final", size_t{0});
    QTest::keyClick(frame->canvas, Qt::Key_F2);
    EXPECT_EQ(askedTitle, "Rename To");
    EXPECT_EQ(askedStart, dir + "/draft");
    // Rename offers one row only, so the file keeps its type: final becomes final.pdf.
    ASSERT_EQ(askedRows.size(), 1u);
    std::string renamed = dir + "/final.pdf";
    EXPECT_FALSE(file::Exists(src));
    EXPECT_TRUE(file::Exists(renamed));
    // The same tab shows it from its new name, where it was.
    ASSERT_EQ(frame->tabs.size(), 1u);
    EXPECT_EQ(frame->currentTab, tab);
    EXPECT_EQ(tab->filePath, renamed);
    ASSERT_TRUE(frame->ctrl);
    // The reloaded document comes back on page 3.
    EXPECT_EQ(frame->ctrl->CurrentPage(), 3);
    AppSettings& s = CurrentSettings();
    // The history entry moves from the old path to the new one and keeps its page number.
    EXPECT_FALSE(FileHistory::Find(s, src));
    ASSERT_TRUE(FileHistory::Find(s, renamed));
    EXPECT_EQ(FileHistory::Find(s, renamed)->PageNo, before.pageNo);
}

TEST_F(FileCommandsTest, FailedRenameBringsTheDocumentBack) {
    std::string src = WriteTextPdf(dir, "draft.pdf");
    FrameWindow* frame = Open(src);
    // The target folder does not exist, so the move fails.
    answer = std::make_pair(dir + "/no/such/folder/final.pdf", size_t{0});
    QTest::keyClick(frame->canvas, Qt::Key_F2);
    EXPECT_TRUE(file::Exists(src));
    ASSERT_TRUE(frame->ctrl);
    // The tab keeps the original path, and the file is still there.
    EXPECT_EQ(frame->currentTab->filePath, src);
    NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupActionResponse);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Text(), "Failed to rename the file!");
}
