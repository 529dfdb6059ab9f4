// Frames through quitting, saving and restoring: what the user leaves is
// what comes back, and quitting never pulls a window out from under a dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/FileHistory.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/AppShutdown.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/UiStartup.h"
#include "utils/FileUtil.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

// Fixture for these tests: each starts with tabs on, opened files and per-document state
// remembered, an empty history and session, no password callback, and closing the last frame not
// asking to quit. The current policies are copied here so TearDown can put them back after a test
// restricts them.
class FrameLifecycleTest : public ::testing::Test {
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
        savedPolicies = policy::CurrentPolicies();
        // Each save of the global store calls RecordFramesInSettings first. TearDown clears the
        // hook so it does not outlive the fixture.
        GlobalSettingsStore().beforeSave = RecordFramesInSettings;
    }
    void TearDown() override {
        // Frames close first, while the hook and the test's policies still apply. Then the quit
        // flag a test may have left set is cleared.
        CloseAllFrames();
        ClearQuitRequest();
        policy::SetCurrentPolicies(savedPolicies);
        GlobalSettingsStore().beforeSave = nullptr;
        // Resets the two settings the session test changes: its SessionData entry, and
        // RememberStatePerDocument, which it turns off.
        CurrentSettings().SessionData.clear();
        CurrentSettings().RememberStatePerDocument = true;
    }
    FrameWindow* Open(const std::string& path) {
        return OpenShown(path, 500, 400);
    }
    std::string SettingsFile() const { return GlobalSettingsStore().FilePath(); }
    // The settings as a new start would read them.
    std::unique_ptr<SettingsStore> SavedSettings() const {
        auto store = std::make_unique<SettingsStore>(SettingsFile());
        store->Load();
        return store;
    }
    policy::Policies savedPolicies;
};

// Null when the frame or its controller is null; otherwise whatever AsFixedPage gives.
FixedPageModel* ModelOf(FrameWindow* frame) {
    return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

// WriteTestPdf supplies the path, then the file is overwritten with one 200 x 100 two-colour page
// encrypted with "pw". A failed write is only an expectation failure, so the path is returned
// either way.
std::string WriteEncrypted(const std::string& name) {
    std::string path = WriteTestPdf(name);
    EXPECT_TRUE(WriteEncryptedPdf(MakePdf({TestPage{"[0 0 200 100]", "", kTwoColorContent}}), path, "pw"));
    return path;
}

// A quit while a modal dialog is up, in the running program: the dialog
// goes, then every frame, the settings are saved and the loop ends with 0.
TEST_F(FrameLifecycleTest, QuittingWhileADialogIsOpenClosesEverythingInOrder) {
    std::string plain = WriteTestPdf("quit-dialog.pdf");
    std::string locked = WriteEncrypted("quit-locked.pdf");
    // Each case names the dialog for the trace and gives the action that raises it on a frame. The
    // password case opens the encrypted file into that frame.
    struct Case {
        const char* dialog;
        std::function<void(FrameWindow*)> open;
    } cases[] = {
        {"open dialog", [](FrameWindow* frame) { ShowOpenDialog(frame); }},
        {"password prompt", [&](FrameWindow* frame) { OpenDocument({.path = locked, .window = frame}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Removing the file first makes the later Exists check prove that this quit wrote the
        // settings.
        unlink(SettingsFile().c_str());
        bool sawDialog = false;
        // A zero-delay timer runs only once RunMainEventLoop has started, so the quit happens
        // inside the real main loop.
        QTimer::singleShot(0, [&] {
            FrameWindow* frame = Open(plain);
            ASSERT_TRUE(frame);
            // Armed before c.open, because the dialog blocks in its own modal loop. After 200 ms
            // the timer records whether a modal widget is up, then requests the quit.
            QTimer::singleShot(200, [&] {
                sawDialog = QApplication::activeModalWidget() != nullptr;
                QuitApplication();
            });
            // Does not return until the quit has taken the dialog down.
            c.open(frame);
        });
        // RunMainEventLoop returns only once the quit has finished; 0 is its exit code.
        EXPECT_EQ(RunMainEventLoop(), 0);
        EXPECT_TRUE(sawDialog);
        EXPECT_TRUE(Frames().empty());
        EXPECT_TRUE(file::Exists(SettingsFile())) << "the settings were not saved";
        // The quit flag stays set after the loop ends. Clearing it lets the next case run a loop
        // of its own.
        ClearQuitRequest();
    }
}

// During start-up there is no main loop yet: the prompt goes at once, and
// start-up finishes the quit once the loader has unwound.
TEST_F(FrameLifecycleTest, QuittingDuringAStartupPasswordPrompt) {
    std::string locked = WriteEncrypted("quit-startup.pdf");
    // No loop runs yet, so this timer fires inside the prompt's modal loop, 200 ms into
    // OpenDocument.
    QTimer::singleShot(200, [] { QuitApplication(); });
    // The prompt is dismissed by the quit, so the open fails and the quit is left requested but
    // unfinished.
    EXPECT_FALSE(OpenDocument({.path = locked}));
    EXPECT_TRUE(QuitRequested());
    // Deleted only now, after the aborted open, so a file found below was written by FinishQuit.
    unlink(SettingsFile().c_str());
    FinishQuit();
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(file::Exists(SettingsFile()));
}

TEST_F(FrameLifecycleTest, SavingRecordsOpenWindowsAndTabs) {
    std::string path = WriteTestPdf("record.pdf", 5);
    FrameWindow* frame = Open(path);
    ASSERT_TRUE(ModelOf(frame));
    // processEvents lets the window apply the 600 x 500 geometry before it is saved.
    frame->setGeometry(40, 50, 600, 500);
    QApplication::processEvents();
    // Page 4 and a 90 degree rotation give the saved DocState non-default values to check.
    ModelOf(frame)->ShowPage(4, true);
    ModelOf(frame)->RotateBy(90);
    ASSERT_TRUE(SaveSettings());
    {
        auto store = SavedSettings();
        const AppSettings& s = store->Settings();
        // 1 is the state of a normal window; the maximized save below gives 2.
        EXPECT_EQ(s.WindowState, 1);
        EXPECT_EQ(s.WindowPos.Dx, frame->geometry().width());
        // Find takes a mutable AppSettings; the const_cast is only for this lookup.
        DocState* ds = FileHistory::Find(const_cast<AppSettings&>(s), path);
        ASSERT_TRUE(ds) << "the open document is not in the saved history";
        EXPECT_EQ(ds->PageNo, 4);
        EXPECT_EQ(ds->Rotation, 90);
    }

    // Maximized: the state is saved, the normal rectangle is kept.
    WindowRect normal = CurrentSettings().WindowPos;
    frame->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(frame->isMaximized());
    ASSERT_TRUE(SaveSettings());
    auto store = SavedSettings();
    EXPECT_EQ(store->Settings().WindowState, 2);
    EXPECT_EQ(store->Settings().WindowPos.X, normal.X);
    EXPECT_EQ(store->Settings().WindowPos.Dx, normal.Dx);
}

TEST_F(FrameLifecycleTest, SessionComesBackWhereAndAsItWas) {
    std::string path = WriteTestPdf("session.pdf", 5);
    AppSettings& s = CurrentSettings();
    // Without per-document state, the session's own view still counts.
    s.RememberStatePerDocument = false;
    auto sw = NewSessionWindow();
    sw->WindowState = 3;
    // A position of -5000, -5000 is off any screen; restoring must bring the window into the work
    // area.
    sw->WindowPos = WindowRect{-5000, -5000, 600, 500};
    auto ds = NewDocState(path);
    ds->PageNo = 3;
    ds->Rotation = 270;
    // Zoom is stored as text; "200" must come back as a ZoomSetting of 200.
    ds->Zoom = "200";
    ds->DisplayMode = "single page";
    ds->ScrollPos = ScrollPoint{10, 20};
    sw->TabStates.push_back(TabStateFromDocState(*ds));
    sw->TabIndex = 1;
    s.SessionData.push_back(std::move(sw));
    // One window entry in SessionData must give exactly one frame.
    RestoreSession(s);
    ASSERT_EQ(Frames().size(), 1u);
    FrameWindow* frame = Frames()[0];
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->fullScreen) << "window state 3 is full screen";
    QRect work = frame->screen()->availableGeometry();
    // savedRect is checked rather than the full-screen geometry.
    EXPECT_TRUE(work.contains(frame->savedRect.topLeft())) << "the window was left off screen";
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->CurrentPage(), 3);
    EXPECT_EQ(model->rotation(), 270);
    EXPECT_FLOAT_EQ(model->ZoomSetting(), 200);
}

TEST_F(FrameLifecycleTest, PoliciesGuardFullScreenAndTheOpenDialog) {
    // Removes full-screen and disk access; TearDown restores the policies saved in SetUp.
    policy::RestrictPermissions(policy::kFullscreenAccess | policy::kDiskAccess);
    FrameWindow* frame = Open(WriteTestPdf("policy.pdf"));
    ASSERT_TRUE(frame);
    // Both requests must be refused: false and true for the two kinds of full screen, as the
    // fullScreen and presentation checks show.
    EnterFullScreen(frame, false);
    EnterFullScreen(frame, true);
    EXPECT_FALSE(frame->fullScreen);
    EXPECT_FALSE(frame->presentation);
    bool sawDialog = false;
    // If the dialog shows anyway, this timer closes it after 300 ms. ShowOpenDialog then returns
    // and the test fails instead of hanging.
    QTimer::singleShot(300, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            sawDialog = true;
            w->close();
        }
    });
    ShowOpenDialog(frame);
    EXPECT_FALSE(sawDialog) << "the open dialog showed without disk access";
    // Without disk access the frame also refuses dropped files.
    EXPECT_FALSE(frame->acceptDrops());
}

TEST_F(FrameLifecycleTest, ClosingADocumentClearsEveryNotification) {
    FrameWindow* frame = Open(WriteTestPdf("notes-a.pdf"));
    ASSERT_TRUE(frame);
    // One persistent message in each of four groups, so the check after CloseTab covers every
    // group, not just one.
    for (NotificationGroup g : {NotificationGroup::GroupActionResponse, NotificationGroup::GroupPersistentWarning,
                                NotificationGroup::GroupPageInfo, NotificationGroup::GroupStressSummary}) {
        ShowNotification(*frame->notifications, "message", kNotifPersistent, g);
    }
    ASSERT_EQ(frame->notifications->Boxes().size(), 4u);
    CloseTab(frame, frame->currentTab);
    EXPECT_TRUE(frame->notifications->Boxes().empty());
}

// Waits until `pred` holds, pumping events (renders finish on another thread).
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    // Polls every 20 ms. qWait processes events in between, so renders delivered from the other
    // thread get painted; one last check is made after the timeout.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

QRgb CanvasPixel(FrameWindow* frame, IPoint pt) {
    // The alpha byte is masked off so colours compare as 0xRRGGBB.
    return frame->canvas->grab().toImage().pixel(pt.x, pt.y) & 0xFFFFFF;
}

// Inverted colours map black to white and white to black, and every
// channel in between the same way: red shows cyan, blue shows yellow. The
// canvas around the page takes the main window background.
TEST_F(FrameLifecycleTest, DocumentColoursReachThePagesAndTheCanvas) {
    AppSettings& s = CurrentSettings();
    FrameWindow* frame = Open(WriteTestPdf("colours.pdf", 1, kTwoColorContent));
    FixedPageModel* model = ModelOf(frame);
    ASSERT_TRUE(model);
    // At 50% zoom the canvas corner two pixels in from the edge lies off the page and shows only
    // the background.
    model->SetZoom(50);
    IPoint red = model->PageToScreen(1, DPoint{50, 50});
    IPoint blue = model->PageToScreen(1, DPoint{150, 50});
    IPoint outside{frame->canvas->width() - 2, frame->canvas->height() - 2};
    // Waits for the first render, so the later colours are a change rather than the initial paint.
    ASSERT_TRUE(WaitFor([&] { return CanvasPixel(frame, red) == 0xFF0000 && CanvasPixel(frame, blue) == 0x0000FF; }));

    s.FixedPageUI.ColorsInverted = true;
    s.MainWindowBackground = ParseColorValue("#336699");
    UpdateDocumentColors();
    // Inversion maps each channel c to 255 - c. Red 0xFF0000 becomes 0x00FFFF, and blue 0x0000FF
    // becomes 0xFFFF00.
    EXPECT_TRUE(WaitFor([&] { return CanvasPixel(frame, red) == 0x00FFFF && CanvasPixel(frame, blue) == 0xFFFF00; }))
        << std::hex << CanvasPixel(frame, red) << " " << CanvasPixel(frame, blue);
    EXPECT_EQ(CanvasPixel(frame, outside), 0x336699u);

    s.FixedPageUI.ColorsInverted = false;
    // A second background value. With inversion off, only the red point is checked, and it must go
    // back to 0xFF0000.
    s.MainWindowBackground = ParseColorValue("#80fff200");
    UpdateDocumentColors();
    EXPECT_TRUE(WaitFor([&] { return CanvasPixel(frame, red) == 0xFF0000; }));
}

}  // namespace
