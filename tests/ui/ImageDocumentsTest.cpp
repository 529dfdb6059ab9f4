// Images, image folders and comic books through the frame's document
// loader and the canvas, as a user opens them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "ArchiveFixtures.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"

namespace {

class ImageDocumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberStatePerDocument = false;
        s.FileStates.clear();
        s.ComicBookUI.CbxMangaMode = false;
        s.DefaultDisplayModeValue = 0;
        Ui().quitWhenLastFrameCloses = false;
        dir_ = testsupport::MakeTempDir();
    }
    void TearDown() override {
        while (!Frames().empty()) CloseFrame(Frames().back(), false, true);
        AppSettings& s = CurrentSettings();
        s.ComicBookUI.CbxMangaMode = false;
        s.DefaultDisplayModeValue = 0;
        s.RememberStatePerDocument = true;
    }

    FrameWindow* Open(const std::string& path) {
        FrameWindow* frame = OpenDocument({.path = path});
        if (frame) {
            frame->resize(600, 400);
            frame->show();
            QApplication::processEvents();
        }
        return frame;
    }
    std::string Write(const std::string& name, const std::string& data) {
        std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFile(path, data));
        return path;
    }
    static FixedPageModel* ModelOf(FrameWindow* frame) {
        return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    }
    static QRgb PixelAt(FrameWindow* frame, int pageNo, DPoint pt) {
        IPoint p = ModelOf(frame)->PageToScreen(pageNo, pt);
        return frame->canvas->grab().toImage().pixel(p.x, p.y) & 0xFFFFFF;
    }
    // Waits for the render thread to deliver the page's colour at `pt`.
    static bool ShowsColor(FrameWindow* frame, int pageNo, DPoint pt, QRgb rgb) {
        return QTest::qWaitFor([&] { return PixelAt(frame, pageNo, pt) == rgb; }, 10000);
    }

    std::string dir_;
};

using testsupport::MakePng;

}  // namespace

TEST_F(ImageDocumentsTest, SingleImageShowsItsPixels) {
    FrameWindow* frame = Open(Write("red.png", MakePng(200, 100, 0xFF0000)));
    ASSERT_TRUE(ModelOf(frame));
    EXPECT_EQ(ModelOf(frame)->engineKind(), EngineKind::Image);
    EXPECT_TRUE(ShowsColor(frame, 1, DPoint{100, 50}, 0xFF0000));
    EXPECT_EQ(frame->windowTitle(), "red.png - FolvanePDF");
}

TEST_F(ImageDocumentsTest, AnimatedGifShowsFramesAsPages) {
    std::string path = testsupport::CorpusPath("images/baseball.gif");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(ModelOf(frame));
    EXPECT_EQ(ModelOf(frame)->PageCount(), 31);
}

TEST_F(ImageDocumentsTest, ImageFolderShowsFilesInNaturalOrder) {
    Write("folder/p10.png", MakePng(100, 100, 0x0000FF));
    Write("folder/p2.png", MakePng(100, 100, 0x00FF00));
    Write("folder/p1.png", MakePng(100, 100, 0xFF0000));
    FrameWindow* frame = Open(dir_ + "/folder");
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->engineKind(), EngineKind::ImageDir);
    ASSERT_EQ(model->PageCount(), 3);
    EXPECT_TRUE(ShowsColor(frame, 1, DPoint{50, 50}, 0xFF0000));
    model->ShowPage(3, false);
    EXPECT_TRUE(ShowsColor(frame, 3, DPoint{50, 50}, 0x0000FF));

    std::string corpus = testsupport::CorpusPath("imagefolder/haruko-manga");
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    FrameWindow* manga = Open(corpus);
    ASSERT_TRUE(ModelOf(manga));
    EXPECT_EQ(ModelOf(manga)->PageCount(), 12);
}

TEST_F(ImageDocumentsTest, ComicBookShowsPagesAndTitle) {
    std::string path = testsupport::CorpusPath("cbz/Captain Science #001.cbz");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(ModelOf(frame));
    EXPECT_EQ(ModelOf(frame)->engineKind(), EngineKind::ComicBook);
    EXPECT_EQ(ModelOf(frame)->PageCount(), 5);
    EXPECT_EQ(frame->windowTitle(), "Captain Science #001.cbz - [The Beginning; The End] - FolvanePDF");

    std::string made = Write("made.cbr.cbz", testsupport::MakeZip({{"1.png", MakePng(120, 160, 0x00FF00)}}));
    FrameWindow* second = Open(made);
    ASSERT_TRUE(ModelOf(second));
    EXPECT_TRUE(ShowsColor(second, 1, DPoint{60, 80}, 0x00FF00));
}

// Manga mode lays facing pages out right to left: page 1 on the right.
TEST_F(ImageDocumentsTest, MangaModeReadsRightToLeft) {
    std::string zip = testsupport::MakeZip({
        {"1.png", MakePng(100, 150, 0xFF0000)},
        {"2.png", MakePng(100, 150, 0x0000FF)},
        {"3.png", MakePng(100, 150, 0x00FF00)},
    });
    std::string path = Write("manga.cbz", zip);
    CurrentSettings().DefaultDisplayModeValue = (int)DisplayMode::Facing;
    for (bool manga : {false, true}) {
        SCOPED_TRACE(manga ? "manga" : "left to right");
        CurrentSettings().ComicBookUI.CbxMangaMode = manga;
        FrameWindow* frame = Open(path);
        FixedPageModel* model = ModelOf(frame);
        ASSERT_TRUE(model);
        int x1 = model->PageToScreen(1, DPoint{50, 75}).x;
        int x2 = model->PageToScreen(2, DPoint{50, 75}).x;
        EXPECT_EQ(x1 > x2, manga) << x1 << " " << x2;
        EXPECT_TRUE(ShowsColor(frame, 1, DPoint{50, 75}, 0xFF0000));
        EXPECT_TRUE(ShowsColor(frame, 2, DPoint{50, 75}, 0x0000FF));
        CloseFrame(frame, false, true);
    }
}

// A password-protected comic is a load error, not a tab of blank pages.
TEST_F(ImageDocumentsTest, EncryptedComicIsALoadError) {
    std::string path = testsupport::CorpusPath("cbz/komga-zip-encrypted.cbz");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->ctrl, nullptr);
}
