// The first document opened early on a worker: start-up shows the same
// document in the same state as opening it the usual way, still asks for
// passwords on the UI thread, and takes damaged or vanished files calmly.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/FileHistory.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/FrameWindow.h"
#include "app/StartupPreload.h"
#include "ui/UiStartup.h"
#include "utils/FileUtil.h"

using testsupport::CloseAllFrames;

namespace {

class StartupPreloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings& s = CurrentSettings();
        s.UseTabs = true;
        s.RememberOpenedFiles = true;
        s.RememberStatePerDocument = true;
        s.FileStates.clear();
        s.SessionData.clear();
        Ui().askPassword = nullptr;
        Ui().quitWhenLastFrameCloses = false;
    }
    void TearDown() override {
        DiscardPreload();
        CloseAll();
        Ui().askPassword = nullptr;
    }
    static void CloseAll() {
        CloseAllFrames();
    }
    // Start-up as the program runs it: the worker first, then the windows.
    // Returns start-up's exit code when it ends there, else -1.
    static int StartWith(const std::string& path, bool expectPreload = true) {
        StartupOptions opts;
        opts.filesToOpen = {path};
        SessionPlan plan;
        std::optional<PreloadRequest> req = PlanPreload(opts, CurrentSettings());
        EXPECT_EQ(req.has_value(), expectPreload) << path;
        if (req) StartPreload(*req);
        std::optional<int> code = OpenStartupWindows(opts, plan);
        return code ? *code : -1;
    }
};

FixedPageModel* ModelOf(FrameWindow* frame) {
    return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

struct Shown {
    int pages = 0;
    std::vector<DRect> boxes;
    int page = 0;
    float zoom = 0;
    int rotation = 0;
    std::vector<uint8_t> firstPagePixels;
};

Shown WhatIsShown(FrameWindow* frame) {
    Shown s;
    FixedPageModel* m = ModelOf(frame);
    if (!m) return s;
    s.pages = m->PageCount();
    for (int p = 1; p <= s.pages; p++) s.boxes.push_back(m->PageInfo(p)->page);
    s.page = m->CurrentPage();
    s.zoom = m->ZoomSetting();
    s.rotation = m->rotation();
    if (auto bmp = m->engine()->RenderBitmap(s.page, 1.0f, 0)) {
        s.firstPagePixels.assign(bmp->Data(), bmp->Data() + bmp->ByteSize());
    }
    return s;
}

// Opening at start-up through the worker and opening the usual way show
// the same pages, boxes, remembered place, zoom and rotation, and the same
// pixels: real documents of every kind that opens early, and one with a
// remembered state.
TEST_F(StartupPreloadTest, ShowsWhatTheUsualOpenShows) {
    struct Case {
        std::string path;
        int page;  // the remembered page (0: none)
    };
    std::vector<Case> cases = {{WriteTestPdf("preload-state.pdf", 6, kTwoColorContent), 4}};
    for (const char* rel : {"pdf/sizes.pdf", "pdf/rotation.pdf", "pdf/outlines_se.pdf", "xps/mb06.xps",
                            "djvu/djvu3spec.djvu", "cbz/Captain Science #001.cbz", "images/baseball.gif",
                            "ps/alphabet.ps"}) {
        std::string p = testsupport::CorpusPath(rel);
        if (file::Exists(p)) cases.push_back({p, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CurrentSettings().FileStates.clear();
        FrameWindow* frame = OpenDocument({.path = c.path});
        ASSERT_TRUE(ModelOf(frame));
        if (c.page) {
            ModelOf(frame)->SetZoom(150);
            ModelOf(frame)->RotateBy(90);
            ModelOf(frame)->ShowPage(c.page, true);
        }
        CloseAll();
        frame = OpenDocument({.path = c.path});
        Shown usual = WhatIsShown(frame);
        CloseAll();

        ASSERT_EQ(StartWith(c.path), -1);
        ASSERT_EQ(Frames().size(), 1u);
        Shown early = WhatIsShown(Frames()[0]);
        EXPECT_GT(early.pages, 0);
        EXPECT_EQ(early.pages, usual.pages);
        EXPECT_EQ(early.boxes, usual.boxes);
        EXPECT_EQ(early.page, usual.page);
        EXPECT_EQ(early.zoom, usual.zoom);
        EXPECT_EQ(early.rotation, usual.rotation);
        EXPECT_FALSE(early.firstPagePixels.empty());
        EXPECT_TRUE(early.firstPagePixels == usual.firstPagePixels);
        if (c.page) {
            EXPECT_EQ(early.page, c.page);
            EXPECT_EQ(early.zoom, 150);
            EXPECT_EQ(early.rotation, 90);
        }
        CloseAll();
    }
}

// The worker opens the file the start-up plan names, at the remembered
// page; a request for another file gets nothing and drops it.
TEST_F(StartupPreloadTest, WorkerOpensThePlannedFileOnly) {
    std::string path = WriteTestPdf("preload-plan.pdf", 5, kTwoColorContent);
    DocState* ds = FileHistory::MarkOpened(CurrentSettings(), path);
    ds->PageNo = 3;
    StartupOptions opts;
    opts.filesToOpen = {path};
    std::optional<PreloadRequest> req = PlanPreload(opts, CurrentSettings());
    ASSERT_TRUE(req);
    EXPECT_EQ(req->path, path);
    EXPECT_EQ(req->page, 3);
    opts.startPage = 5;
    EXPECT_EQ(PlanPreload(opts, CurrentSettings())->page, 5) << "the command line wins";
    CurrentSettings().ReopenOnce = {"SessionData"};
    EXPECT_FALSE(PlanPreload(opts, CurrentSettings())) << "a session opens first";
    CurrentSettings().ReopenOnce.clear();
    // Kinds that need the UI (ebook fonts, help windows) open on its thread.
    struct KindCase {
        const char* name;
        bool early;
    };
    for (KindCase k : {KindCase{"a.xps", true}, {"a.oxps", true}, {"a.djvu", true}, {"a.cbz", true},
                       {"a.cbr", true}, {"a.png", true}, {"a.ps", true}, {"a.epub", false},
                       {"a.mobi", false}, {"a.fb2", false}, {"a.chm", false}, {"a.html", false},
                       {"a.txt", false}}) {
        opts.filesToOpen = {WriteTestPdf(std::string("preload-kind-") + k.name)};
        EXPECT_EQ(PlanPreload(opts, CurrentSettings()).has_value(), k.early) << k.name;
    }
    opts.filesToOpen = {path};

    StartPreload(*req);
    EngineKind kind = EngineKind::None;
    std::unique_ptr<DocEngine> engine = TakePreloadedEngine(path, &kind);
    ASSERT_TRUE(engine);
    EXPECT_EQ(kind, EngineKind::PDF);
    EXPECT_EQ(engine->PageCount(), 5);
    EXPECT_FALSE(TakePreloadedEngine(path, &kind)) << "taken once";

    StartPreload(*req);
    EXPECT_FALSE(TakePreloadedEngine(path + ".other", &kind));
    EXPECT_FALSE(TakePreloadedEngine(path, &kind)) << "dropped with the wrong request";
}

// A document with a password: the worker gives up, and the frame asks on
// the UI thread exactly as for any file; a remembered key needs no asking.
TEST_F(StartupPreloadTest, PasswordIsAskedOnTheUiThread) {
    std::string path = WriteTestPdf("preload-locked.pdf");
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({TestPage{"[0 0 200 100]", "", kTwoColorContent}}), path, "pw"));
    int asked = 0;
    Ui().askPassword = [&](QWidget*, const QString& name, bool) -> std::optional<PasswordAnswer> {
        EXPECT_EQ(name, "preload-locked.pdf");
        asked++;
        return PasswordAnswer{"pw", true};
    };
    ASSERT_EQ(StartWith(path), -1);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(ModelOf(Frames()[0]));
    EXPECT_EQ(ModelOf(Frames()[0])->PageCount(), 1);
    CloseAll();

    asked = 0;
    ASSERT_EQ(StartWith(path), -1);
    EXPECT_EQ(asked, 0) << "the remembered key opens it";
    EXPECT_TRUE(ModelOf(Frames()[0]));
    CloseAll();

    // Cancelled: nothing opens, and start-up ends with the failure count.
    CurrentSettings().FileStates.clear();
    Ui().askPassword = [&](QWidget*, const QString&, bool) -> std::optional<PasswordAnswer> {
        asked++;
        return std::nullopt;
    };
    EXPECT_EQ(StartWith(path), 2);
    EXPECT_EQ(asked, 1);
}

// A damaged file gets the load-error tab it gets without the worker; a file
// gone before the window opens it is reported missing; neither crashes.
TEST_F(StartupPreloadTest, DamagedOrVanishedFile) {
    std::string damaged = WriteTestPdf("preload-damaged.pdf");
    testsupport::WriteFile(damaged, "%PDF-1.4 nothing useful here");
    ASSERT_EQ(StartWith(damaged), -1);
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0]->ctrl, nullptr);
    ASSERT_EQ(Frames()[0]->tabs.size(), 1u);
    EXPECT_EQ(Frames()[0]->currentTab->filePath, damaged);
    CloseAll();

    std::string corpusDamaged = testsupport::CorpusPath("pdf/helloworld-bad.pdf");
    if (file::Exists(corpusDamaged)) {
        ASSERT_EQ(StartWith(corpusDamaged), -1);
        ASSERT_EQ(Frames().size(), 1u);
        CloseAll();
    }

    // Removed while the worker may be reading it.
    std::string gone = WriteTestPdf("preload-gone.pdf", 40, kTwoColorContent);
    StartupOptions opts;
    opts.filesToOpen = {gone};
    std::optional<PreloadRequest> req = PlanPreload(opts, CurrentSettings());
    ASSERT_TRUE(req);
    StartPreload(*req);
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    EXPECT_EQ(OpenStartupWindows(opts, SessionPlan{}), 2);
    EXPECT_TRUE(Frames().empty());
}

}  // namespace
