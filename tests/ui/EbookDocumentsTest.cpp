// Books of the shared corpus opened through the frame window as a user opens
// them: as fixed pages when the ebook setting asks for it, and a book that
// cannot be read ends in an error tab beside the others.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QTest>

#include "TestSupport.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "utils/StrUtil.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CorpusPath;

class EbookDocumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = false;
        s.FileStates.clear();
        saved_ = s.EbookUI.UseFixedPageUI;
        Ui().askPassword = nullptr;
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        while (!Frames().empty()) CloseFrame(Frames().back(), false, true);
        CurrentSettings().EbookUI.UseFixedPageUI = saved_;
    }
    bool saved_ = false;
};

// Dark pixels of the canvas: text ink of the shown page.
int DarkPixels(QWidget* w) {
    QImage shot = w->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); y++) {
        for (int x = 0; x < shot.width(); x++) dark += qGray(shot.pixel(x, y)) < 100;
    }
    return dark;
}

const char* const kFolders[] = {"epub", "fb2", "mobi", "pdb", "tcr", "html", "txt"};
// The readers refuse these: not books, DRM, or nothing a reader can show.
const char* const kNotBooks[] = {"epub/svg-in-spine.epub", "mobi/sample-drm-v2-pid.mobi",
                                 "pdb/English_US_hyphen_Alan.pdb"};
bool IsNotBook(const std::string& rel) {
    return std::find_if(std::begin(kNotBooks), std::end(kNotBooks), [&](const char* n) { return rel == n; }) !=
           std::end(kNotBooks);
}

}  // namespace

TEST_F(EbookDocumentsTest, EveryCorpusBookOpensAsFixedPagesWithInk) {
    std::string root = CorpusPath("");
    if (root.empty()) GTEST_SKIP() << "corpus not present";
    CurrentSettings().EbookUI.UseFixedPageUI = true;
    int opened = 0;
    for (const char* folder : kFolders) {
        fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string rel = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(rel);
            FrameWindow* frame = OpenDocument({.path = entry.path().string()});
            ASSERT_TRUE(frame);
            frame->resize(700, 800);
            frame->show();
            if (IsNotBook(rel)) {
                EXPECT_EQ(frame->ctrl, nullptr);
                CloseFrame(frame, false, true);
                continue;
            }
            FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
            ASSERT_TRUE(model);
            opened++;
            // The page is painted once the render thread has drawn it.
            bool inked = QTest::qWaitFor([&] { return DarkPixels(frame->canvas) > 0; }, 20000);
            EXPECT_TRUE(inked);
            CloseFrame(frame, false, true);
        }
    }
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
    ASSERT_EQ(OpenDocument({.path = drm, .window = frame}), frame);
    EXPECT_EQ(frame->tabs.size(), 2u);
    EXPECT_EQ(frame->ctrl, nullptr) << "the failed book gets an error tab";
    EXPECT_EQ(frame->tabs[0]->ctrl.get(), first);
    SwitchToTab(frame, frame->tabs[0].get());
    EXPECT_EQ(frame->ctrl, first);
    EXPECT_GT(frame->ctrl->PageCount(), 1);
}
