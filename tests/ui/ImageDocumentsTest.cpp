// Images, image folders and comic books through the frame's document
// loader and the canvas, as a user opens them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "ArchiveFixtures.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "utils/FileUtil.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

// Fixture for these tests. It turns tabs on and per-document state off so each open starts from
// the defaults, resets manga mode and the default display mode, and gives each test its own temp
// folder; TearDown puts those settings back.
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
        CloseAllFrames();
        AppSettings& s = CurrentSettings();
        s.ComicBookUI.CbxMangaMode = false;
        s.DefaultDisplayModeValue = 0;
        s.RememberStatePerDocument = true;
    }

    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 600, 400);
    }
    // Creates parent folders, so names such as "folder/p1.png" build an image folder. A failed
    // write is only an expectation failure and the path is still returned.
    std::string Write(const std::string& name, const std::string& data) {
        std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(testsupport::WriteFile(path, data));
        return path;
    }
    static FixedPageModel* ModelOf(FrameWindow* frame) {
        return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    }
    // Maps the page point to the canvas at the current zoom and layout, and masks the alpha byte.
    static QRgb PixelAt(FrameWindow* frame, int pageNo, DPoint pt) {
        IPoint p = ModelOf(frame)->PageToScreen(pageNo, pt);
        return frame->canvas->grab().toImage().pixel(p.x, p.y) & 0xFFFFFF;
    }
    // Waits for the render thread to deliver the page's colour at `pt`.
    static bool ShowsColor(FrameWindow* frame, int pageNo, DPoint pt, QRgb rgb) {
        // qWaitFor keeps processing events while it polls, for up to 10 s, since pages render on
        // another thread.
        return QTest::qWaitFor([&] { return PixelAt(frame, pageNo, pt) == rgb; }, 10000);
    }

    // Whether the canvas shows page 1 as the engine draws it at the
    // model's zoom: the mean colour of the visible part of the page, on
    // screen and in the engine's own bitmap, within a few levels.
    static bool ShowsPageOne(FrameWindow* frame) {
        FixedPageModel* model = ModelOf(frame);
        DocEngine* engine = model->engine();
        // The reference: page 1 rendered by the engine itself at the model's zoom with rotation 0.
        auto bmp = engine->RenderBitmap(1, model->ZoomForPage(1), 0);
        if (!bmp) return false;
        // The media box on screen. Bitmap pixel (x - page.x, y - page.y) lines up with canvas
        // pixel (x, y).
        IRect page = model->PageToScreen(1, engine->PageMediabox(1));
        auto matches = [&] {
            QImage shot = frame->canvas->grab().toImage();
            // The compared area is clipped to the canvas, the bitmap and the page rectangle. Fewer
            // than 4 pixels either way counts as not shown yet.
            int x0 = std::max(page.x, 0), y0 = std::max(page.y, 0);
            int x1 = std::min({page.x + bmp->Width(), shot.width(), page.x + page.dx});
            int y1 = std::min({page.y + bmp->Height(), shot.height(), page.y + page.dy});
            if (x1 - x0 < 4 || y1 - y0 < 4) return false;
            double screen[3] = {}, drawn[3] = {};
            for (int y = y0; y < y1; y++) {
                for (int x = x0; x < x1; x++) {
                    QRgb s = shot.pixel(x, y);
                    uint32_t d = bmp->PixelRgb(x - page.x, y - page.y);
                    screen[0] += qRed(s), screen[1] += qGreen(s), screen[2] += qBlue(s);
                    drawn[0] += d >> 16, drawn[1] += (d >> 8) & 0xFF, drawn[2] += d & 0xFF;
                }
            }
            // Mean per channel is the sum divided by n. For a 100 x 100 area, n is 10000, so the
            // channel sums may differ by up to 40000 before the means differ by more than 4.
            double n = (double)(x1 - x0) * (y1 - y0);
            for (int c = 0; c < 3; c++) {
                if (std::abs(screen[c] - drawn[c]) / n > 4) return false;
            }
            return true;
        };
        // Retried for up to 15 s until the canvas matches.
        return QTest::qWaitFor(matches, 15000);
    }

    std::string dir_;
};

using testsupport::MakePng;

// A TGA header claiming `width` x `height` 24-bit pixels, and `body`.
std::string TgaHeader(int width, int height, const std::string& body) {
    // A standard 18-byte TGA header: byte 2 = 2 is uncompressed true colour, bytes 12-15 hold
    // width and height little-endian, and byte 16 is bits per pixel. A width of 4000 (0x0FA0)
    // gives h[12] = 0xA0 and h[13] = 0x0F.
    std::string h(18, '\0');
    h[2] = 2;
    h[12] = (char)(width & 0xFF), h[13] = (char)(width >> 8);
    h[14] = (char)(height & 0xFF), h[15] = (char)(height >> 8);
    h[16] = 24;
    return h + body;
}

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
    // Each of the corpus GIF's 31 frames is a page.
    EXPECT_EQ(ModelOf(frame)->PageCount(), 31);
}

TEST_F(ImageDocumentsTest, ImageFolderShowsFilesInNaturalOrder) {
    // Written out of order. Natural order gives p1 (red), p2, p10 (blue) as pages 1 to 3, where
    // plain string order would put p10 before p2.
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

    // The corpus half is skipped when absent; the checks above have already run.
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
    // For this corpus comic the title carries the bracketed text between the file name and the
    // program name.
    EXPECT_EQ(frame->windowTitle(), "Captain Science #001.cbz - [The Beginning; The End] - FolvanePDF");

    // A zip whose name holds both ".cbr" and ".cbz"; it must open and show its single green page.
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
    // Facing mode puts pages 1 and 2 side by side; manga mode decides which one has the larger x.
    CurrentSettings().DefaultDisplayModeValue = (int)DisplayMode::Facing;
    for (bool manga : {false, true}) {
        SCOPED_TRACE(manga ? "manga" : "left to right");
        CurrentSettings().ComicBookUI.CbxMangaMode = manga;
        FrameWindow* frame = Open(path);
        FixedPageModel* model = ModelOf(frame);
        ASSERT_TRUE(model);
        // The same page point on both pages: x1 > x2 must hold exactly when manga mode is on.
        int x1 = model->PageToScreen(1, DPoint{50, 75}).x;
        int x2 = model->PageToScreen(2, DPoint{50, 75}).x;
        EXPECT_EQ(x1 > x2, manga) << x1 << " " << x2;
        EXPECT_TRUE(ShowsColor(frame, 1, DPoint{50, 75}, 0xFF0000));
        EXPECT_TRUE(ShowsColor(frame, 2, DPoint{50, 75}, 0x0000FF));
        // Closed each time so the next pass opens a new frame under the changed setting.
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

// Each kind of picture document through the frame and the canvas: every
// image format (BMP, JPEG 2000 and PNG made here, the rest from the corpus),
// a folder, and every archive kind. The canvas must show page 1 as the
// engine draws it.
TEST_F(ImageDocumentsTest, EveryKindShowsOnTheCanvas) {
    // The JPEG 2000 bytes come from a fixture file; the other made cases are generated here.
    std::vector<uint8_t> jp2 = file::ReadAll(testsupport::FixturePath("images/halves.jp2")).value_or(std::vector<uint8_t>());
    Write("folder/b.png", MakePng(40, 60, 0x0000FF));
    Write("folder/a.png", MakePng(40, 60, 0x00FF00));
    struct Case {
        std::string path;
        EngineKind kind;
        int pages;
    } made[] = {
        {Write("two.bmp", testsupport::MakeBmp(61, 40, 0xFF0000, 0x00FFFF)), EngineKind::Image, 1},
        {Write("halves.jp2", std::string(jp2.begin(), jp2.end())), EngineKind::Image, 1},
        {Write("red.png", MakePng(50, 50, 0xFF0000)), EngineKind::Image, 1},
        {dir_ + "/folder", EngineKind::ImageDir, 2},
    };
    struct CorpusCase {
        const char* path;
        EngineKind kind;
        int pages;
    } corpus[] = {
        {"images/testJPEG_EXIF.jpg", EngineKind::Image, 1},
        {"images/testGIF.gif", EngineKind::Image, 1},
        {"images/mandrill.tiff", EngineKind::Image, 1},
        {"images/ctc24.tga", EngineKind::Image, 1},
        {"images/testWEBP.webp", EngineKind::Image, 1},
        {"images/Lenna.jxr", EngineKind::Image, 1},
        {"imagefolder/haruko-manga", EngineKind::ImageDir, 12},
        {"cbz/haruko-manga.cbz", EngineKind::ComicBook, 12},
        {"cbr/komga-rar4.cbr", EngineKind::ComicBook, 3},
        {"cbr/Captain Science #001-cbi.cbr", EngineKind::ComicBook, 5},  // RAR 5
        {"cbr/komga-rar5-solid.cbr", EngineKind::ComicBook, 3},
        {"cb7/Captain Science #001.cb7", EngineKind::ComicBook, 5},
        {"cbt/Captain Science #001-cix.cbt", EngineKind::ComicBook, 5},
    };
    // Made cases always run. Corpus cases run only when CorpusPath returns a non-empty path.
    std::vector<Case> cases(std::begin(made), std::end(made));
    for (const CorpusCase& c : corpus) {
        std::string path = testsupport::CorpusPath(c.path);
        if (!path.empty()) cases.push_back({path, c.kind, c.pages});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FrameWindow* frame = Open(c.path);
        ASSERT_TRUE(ModelOf(frame));
        EXPECT_EQ(ModelOf(frame)->engineKind(), c.kind);
        EXPECT_EQ(ModelOf(frame)->PageCount(), c.pages);
        EXPECT_TRUE(ShowsPageOne(frame));
        // Each case's frame is closed before the next opens.
        CloseFrame(frame, false, true);
    }
}

// Damaged and refused files open no document: the tab shows the load error
// and the program goes on.
TEST_F(ImageDocumentsTest, DamagedFilesGiveALoadError) {
    std::string page = MakePng(20, 20, 0xFF0000);
    // Each file is broken a different way: a zip cut to 80 bytes, an archive with no images, an
    // empty archive, and a PNG header claiming 30000 x 30000. Then a TGA header claiming 4000 x
    // 3000 24-bit pixels (36,000,000 bytes) with only 300 behind it, and a GIF cut to 20 bytes.
    std::vector<std::string> paths = {
        Write("truncated.cbz", testsupport::MakeZip({{"1.png", page}, {"2.png", page}}).substr(0, 80)),
        Write("text-only.cbz", testsupport::MakeZip({{"readme.txt", "words"}, {"ComicInfo.xml", "<ComicInfo/>"}})),
        Write("empty.cbz", testsupport::MakeZip({})),
        Write("huge.png", testsupport::MakePngHeaderOnly(30000, 30000)),
        Write("short.tga", TgaHeader(4000, 3000, std::string(300, '\x7f'))),
        Write("cut.gif", testsupport::MakeGif(8, 8, {testsupport::GifFrame{0, 0, 8, 8, 1}}).substr(0, 20)),
    };
    // The two encrypted corpus archives join the list only when present.
    for (const char* name : {"cbz/komga-zip-encrypted.cbz", "cbr/komga-rar4-encrypted.cbr"}) {
        std::string path = testsupport::CorpusPath(name);
        if (!path.empty()) paths.push_back(path);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        FrameWindow* frame = Open(path);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->ctrl, nullptr);
        // The frame shows the path as it resolved it.
        QString error = frame->canvas->LoadError();
        std::string name = std::filesystem::path(path).filename().string();
        // The message starts with an absolute path and ends with the file's name.
        EXPECT_TRUE(error.startsWith("Error loading /") && error.endsWith(QString::fromStdString(name)))
            << error.toStdString();
    }
}

// A page that cannot be decoded shows as an error page; its neighbours
// render.
TEST_F(ImageDocumentsTest, CorruptPageInAGoodComic) {
    std::string good = MakePng(200, 300, 0x00FF00);
    // The first 40 bytes are kept and the rest overwritten, so page 2 is taken for a PNG but
    // cannot be decoded.
    std::string bad = good.substr(0, 40) + std::string(good.size() - 40, 'x');  // header intact
    std::string path = Write("one-bad.cbz", testsupport::MakeZip({{"1.png", good}, {"2.png", bad}, {"3.png", good}}));
    // Continuous layout at 25% zoom lets all three pages be on screen at once.
    CurrentSettings().DefaultDisplayModeValue = (int)DisplayMode::Continuous;
    FrameWindow* frame = Open(path);
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->PageCount(), 3);
    model->SetZoom(25.0f);
    for (int pageNo : {1, 3}) {
        EXPECT_TRUE(ShowsColor(frame, pageNo, DPoint{100, 150}, 0x00FF00)) << pageNo;
    }
    EXPECT_TRUE(model->IsPageVisible(2));
    QRgb middle = PixelAt(frame, 2, DPoint{100, 150});
    // The bad page must not show the good pages' green, and the document stays open.
    EXPECT_NE(middle, 0x00FF00u);
    EXPECT_TRUE(frame->ctrl);
}

// 10,000 GIF frames are 10,000 pages; the last one is reached directly.
TEST_F(ImageDocumentsTest, GifWithTenThousandFrames) {
    // 10,000 identical 40 x 40 frames. Only the last differs, in its colorIndex, and page 10000
    // must show blue.
    std::vector<testsupport::GifFrame> frames(10000, testsupport::GifFrame{0, 0, 40, 40, 2, 1, -1});
    frames.back().colorIndex = 3;
    FrameWindow* frame = Open(Write("many.gif", testsupport::MakeGif(40, 40, frames)));
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->PageCount(), 10000);
    // Jumps straight to the last page, with no paging through the others.
    model->ShowPage(10000, false);
    EXPECT_TRUE(ShowsColor(frame, 10000, DPoint{20, 20}, 0x0000FF));
}
