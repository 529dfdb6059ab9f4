// The menus and accelerators of a real frame on the offscreen platform: every
// accelerator sent as a key event to a frame holding a real multi-page PDF,
// with its effect on the model or the frame; which keys the canvas and text
// fields keep; the menu rows greyed out or left out for no document, an image
// collection and "-restrict"; and the menu titles in another language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QClipboard>
#include <fstream>
#include <regex>
#include <sstream>

#include "../display/FakeEngine.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/Accelerators.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "app/TranslationCatalogue.h"
#include "app/Translations.h"
#include "display/FixedPageModel.h"
#include "engines/EngineFactory.h"
#include "ui/AppShutdown.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"

using testsupport::CloseAllFrames;

namespace {

constexpr int kPages = 12;

// Installs the policy read from a restrictions path that does not exist, with false as the second
// argument. SetUp and TearDown both call it, so each test starts from that policy even after a
// test has installed the restricted one read with true.
void SetAllPermissions() {
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile("/nonexistent/restrict.ini", false));
}

class MenusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseWindowTestSettings();
        AppSettings& s = CurrentSettings();
        // The menu bar starts visible, so the F9, full-screen and presentation cases can observe
        // it being hidden.
        s.ShowMenubar = true;
        SetAllPermissions();
    }
    void TearDown() override {
        CloseAllFrames();
        // Passing null drops the fake folder engine that the image-collection and context-menu
        // tests install, so it cannot reach a later Open of a folder.
        EngineFactory::SetEngineCreatorForTests(EngineKind::ImageDir, nullptr);
        SetAllPermissions();
        // Ctrl+Q leaves a quit request behind, and clearing it here keeps QuitRequested from
        // reading true in the next test.
        ClearQuitRequest();
        AppSettings& s = CurrentSettings();
        // Restores the default display mode and zoom values in the settings that every test
        // shares.
        s.DefaultDisplayModeValue = 0;
        s.DefaultZoomValue = kZoomFitPage;
    }

    // The default argument is evaluated on every call, so each plain Open rewrites menus.pdf with
    // kPages pages. With tabs on, a later Open can return the same frame with one more tab. On
    // success the frame gets a fixed 500x400 size, is shown, and has its events processed so the
    // canvas and menu bar are live before any key arrives. On failure it returns null and nothing
    // is shown.
    FrameWindow* Open(const std::string& path = WriteTestPdf("menus.pdf", kPages, kTwoColorContent)) {
        OpenRequest r;
        r.path = path;
        FrameWindow* frame = OpenDocument(r);
        if (frame) {
            frame->resize(500, 400);
            frame->show();
            QApplication::processEvents();
        }
        return frame;
    }
};

FixedPageModel* ModelOf(FrameWindow* frame) {
    // Null when there is no frame or no controller, for example after Ctrl+W, so an effect check
    // receives null after a close.
    return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

// The row of a menu of the bar, its state brought up to date as when the
// menu opens; null when the menu or the row is not there.
QAction* Row(FrameWindow* frame, MenuKind kind, int id) {
    QMenu* menu = MenuOfKind(frame, kind);
    if (!menu) return nullptr;
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        // Rows are matched on the command id stored in each action's data. Separators are skipped
        // so that none can match an id.
        if (!a->isSeparator() && a->data().toInt() == id) return a;
    }
    return nullptr;
}

// Lists every action of the menu in order after the same refresh as Row, with 0 for each
// separator. An expectation such as {CmdProperties, 0, CmdExit} therefore pins both which rows are
// present and where the separator sits.
std::vector<int> RowIds(FrameWindow* frame, MenuKind kind) {
    std::vector<int> ids;
    QMenu* menu = MenuOfKind(frame, kind);
    if (!menu) return ids;
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 3000) {
    // Polls every 10 ms while events run, so the default 3000 ms allows at most 300 waits. The
    // predicate is checked once more at the end, so a condition that turns true on the last wait
    // still counts.
    for (int waited = 0; waited < timeoutMs && !pred(); waited += 10) QTest::qWait(10);
    return pred();
}

// The texts keep their '&' mnemonic markers, so the expectations spell titles as "&File" and not
// "File".
QStringList Titles(FrameWindow* frame) {
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions()) titles << a->text();
    return titles;
}

// One accelerator case: the key and modifiers sent to the canvas, an optional setup run on the
// freshly opened document, and the check that must then hold.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::function<void(FrameWindow*, FixedPageModel*)> before;  // may be empty
    // Checked after the key; the model may be gone (close).
    std::function<bool(FrameWindow*, FixedPageModel*)> effect;
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
// Combined with kCtrl, this sends a keypad digit or sign instead of the one on the main keys.
const Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

// These factories build the before and effect callables. Mode, Zoom and Rotation read the model,
// and StartIn and StartAt set it. All of them dereference the model, so they only suit cases in
// which the document stays open.
auto Mode(DisplayMode m) {
    return [m](FrameWindow*, FixedPageModel* model) { return model->CurrentDisplayMode() == m; };
}
auto StartIn(DisplayMode m) {
    return [m](FrameWindow*, FixedPageModel* model) { model->ChangeDisplayMode(m); };
}
auto Zoom(float z) {
    return [z](FrameWindow*, FixedPageModel* model) { return model->ZoomSetting() == z; };
}
auto StartAt(float z) {
    return [z](FrameWindow*, FixedPageModel* model) { model->SetZoom(z); };
}
auto Rotation(int r) {
    return [r](FrameWindow*, FixedPageModel* model) { return model->rotation() == r; };
}

}  // namespace

TEST_F(MenusTest, EveryAcceleratorReachesItsTarget) {
    // The zoom one step up or down from 100%, as the model works it out.
    float up = 0, down = 0;
    // up and down are captured by reference and refilled in the loop just before each key. Each
    // check therefore compares against the step from the zoom the model has at that moment, and
    // also requires that step to lie above or below 100.
    auto stepUp = [&](FrameWindow*, FixedPageModel* m) { return up > 100 && m->ZoomSetting() == up; };
    auto stepDown = [&](FrameWindow*, FixedPageModel* m) { return down < 100 && m->ZoomSetting() == down; };
    // Full screen and presentation are told apart by both frame flags. Presentation must also be
    // on in the model, and in both modes the menu bar must be hidden.
    auto fullScreen = [](FrameWindow* f, FixedPageModel*) {
        return f->fullScreen && !f->presentation && !f->menuBar()->isVisible();
    };
    auto presentation = [](FrameWindow* f, FixedPageModel* m) {
        return f->presentation && !f->fullScreen && m->presentation() && !f->menuBar()->isVisible();
    };
    // Only the frame is inspected, because a close leaves the window without tabs or a controller
    // and ModelOf then yields null.
    auto closed = [](FrameWindow* f, FixedPageModel*) { return f->tabs.empty() && !f->ctrl; };
    auto onPage = [](int page) {
        return [page](FrameWindow*, FixedPageModel* m) { return m->CurrentPage() == page; };
    };
    // Jumping to page 5 with true as the second argument is expected to leave page 1 behind it,
    // since Alt+Left must return there. Stepping back once more leaves page 5 ahead for the
    // forward keys.
    auto visitPage5 = [](FrameWindow*, FixedPageModel* m) { m->ShowPage(5, true); };
    auto visitPage5AndBack = [](FrameWindow*, FixedPageModel* m) {
        m->ShowPage(5, true);
        m->MoveInHistory(-1);
    };
    // Each case starts from a state the key must change. Ctrl+6 starts in Facing and expects
    // SinglePage, and Ctrl+1 starts at fit width so that 100 differs. Ctrl+7KeepsContinuous starts
    // in the Continuous mode asserted below and expects ContinuousFacing, so the facing key keeps
    // the continuous part. Rotation expects 270 for the minus keys and 90 for plus.
    const KeyCase cases[] = {
        {"Ctrl+6", Qt::Key_6, kCtrl, StartIn(DisplayMode::Facing), Mode(DisplayMode::SinglePage)},
        {"Ctrl+7KeepsContinuous", Qt::Key_7, kCtrl, {}, Mode(DisplayMode::ContinuousFacing)},
        {"Ctrl+8", Qt::Key_8, kCtrl, StartIn(DisplayMode::SinglePage), Mode(DisplayMode::BookView)},
        {"Ctrl+Keypad6", Qt::Key_6, kCtrl | kKeypad, StartIn(DisplayMode::BookView), Mode(DisplayMode::SinglePage)},
        {"Ctrl+Keypad7", Qt::Key_7, kCtrl | kKeypad, StartIn(DisplayMode::SinglePage), Mode(DisplayMode::Facing)},
        {"Ctrl+Keypad8", Qt::Key_8, kCtrl | kKeypad, {}, Mode(DisplayMode::ContinuousBookView)},
        {"Ctrl+0", Qt::Key_0, kCtrl, {}, Zoom(kZoomFitPage)},
        {"Ctrl+1", Qt::Key_1, kCtrl, StartAt(kZoomFitWidth), Zoom(100)},
        {"Ctrl+2", Qt::Key_2, kCtrl, {}, Zoom(kZoomFitWidth)},
        {"Ctrl+3", Qt::Key_3, kCtrl, {}, Zoom(kZoomFitContent)},
        {"Ctrl+Keypad0", Qt::Key_0, kCtrl | kKeypad, {}, Zoom(kZoomFitPage)},
        {"Ctrl+Keypad1", Qt::Key_1, kCtrl | kKeypad, StartAt(kZoomFitPage), Zoom(100)},
        {"Ctrl+Keypad2", Qt::Key_2, kCtrl | kKeypad, {}, Zoom(kZoomFitWidth)},
        {"Ctrl+Keypad3", Qt::Key_3, kCtrl | kKeypad, {}, Zoom(kZoomFitContent)},
        {"Ctrl+=", Qt::Key_Equal, kCtrl, {}, stepUp},
        {"Ctrl++TypedWithShift", Qt::Key_Plus, kCtrlShift, {}, stepUp},
        {"Ctrl+KeypadPlus", Qt::Key_Plus, kCtrl | kKeypad, {}, stepUp},
        {"Ctrl+-", Qt::Key_Minus, kCtrl, {}, stepDown},
        {"Ctrl+KeypadMinus", Qt::Key_Minus, kCtrl | kKeypad, {}, stepDown},
        {"Ctrl+Shift+-", Qt::Key_Underscore, kCtrlShift, {}, Rotation(270)},
        {"Ctrl+Shift+KeypadMinus", Qt::Key_Minus, kCtrlShift | kKeypad, {}, Rotation(270)},
        {"Ctrl+Shift+KeypadPlus", Qt::Key_Plus, kCtrlShift | kKeypad, {}, Rotation(90)},
        {"F11", Qt::Key_F11, Qt::NoModifier, {}, fullScreen},
        {"Ctrl+Shift+L", Qt::Key_L, kCtrlShift, {}, fullScreen},
        {"F5", Qt::Key_F5, Qt::NoModifier, {}, presentation},
        {"Ctrl+L", Qt::Key_L, kCtrl, {}, presentation},
        {"Shift+F11", Qt::Key_F11, Qt::ShiftModifier, {}, presentation},
        {"F5FromFullScreen", Qt::Key_F5, Qt::NoModifier,
         [](FrameWindow* f, FixedPageModel*) { EnterFullScreen(f, false); }, presentation},
        {"F11LeavesFullScreen", Qt::Key_F11, Qt::NoModifier,
         [](FrameWindow* f, FixedPageModel*) { EnterFullScreen(f, false); },
         [](FrameWindow* f, FixedPageModel*) { return !f->fullScreen && f->menuBar()->isVisible(); }},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, visitPage5, onPage(1)},
        {"Alt+Right", Qt::Key_Right, Qt::AltModifier, visitPage5AndBack, onPage(5)},
        {"BrowserBackKey", Qt::Key_Back, Qt::NoModifier, visitPage5, onPage(1)},
        {"BrowserForwardKey", Qt::Key_Forward, Qt::NoModifier, visitPage5AndBack, onPage(5)},
        {"F9HidesTheMenuBar", Qt::Key_F9, Qt::NoModifier, {},
         [](FrameWindow* f, FixedPageModel*) { return !f->menuBar()->isVisible(); }},
        {"Ctrl+W", Qt::Key_W, kCtrl, {}, closed},
        {"Ctrl+F4", Qt::Key_F4, kCtrl, {}, closed},
    };
    // Every case opens a fresh frame and closes it at the end, so no case inherits the display
    // mode, zoom, history or full-screen state of another.
    for (const KeyCase& c : cases) {
        FrameWindow* frame = Open();
        ASSERT_TRUE(frame) << c.name;
        FixedPageModel* model = ModelOf(frame);
        ASSERT_TRUE(model) << c.name;
        ASSERT_EQ(model->CurrentDisplayMode(), DisplayMode::Continuous);
        if (c.before) c.before(frame, model);
        // The steps are taken after the setup, so a setup that changes the zoom also moves the
        // step the check expects.
        up = model->NextZoomStep(kZoomMax);
        down = model->NextZoomStep(kZoomMin);
        // The key is sent to the canvas and not to the frame, so each accelerator has to be
        // handled even while the canvas holds the events.
        QTest::keyClick(frame->canvas, c.key, c.mods);
        QApplication::processEvents();
        // The model is fetched again because Ctrl+W and Ctrl+F4 remove it during the key.
        EXPECT_TRUE(c.effect(frame, ModelOf(frame))) << c.name;
        CloseFrame(frame, false, true);
    }
}

TEST_F(MenusTest, CtrlQQuits) {
    Open();
    // The second document opens as a tab of the same frame, which the size check confirms, so
    // Ctrl+Q must close a frame that holds two documents.
    Open(WriteTestPdf("menus-second.pdf", 2));
    ASSERT_EQ(Frames().size(), 1u);
    QTest::keyClick(Frames()[0]->canvas, Qt::Key_Q, kCtrl);
    QApplication::processEvents();
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(QuitRequested());
}

// A frame with no document still takes Ctrl+O.
TEST_F(MenusTest, CtrlOOpensTheOpenDialog) {
    FrameWindow* frame = CreateFrame();
    frame->show();
    bool sawDialog = false;
    // The modal dialog runs its own event loop inside keyClick, so the check must happen from a
    // timer that fires within that loop. Rejecting the dialog lets keyClick return. If no dialog
    // opens, sawDialog stays false.
    QTimer::singleShot(50, [&] {
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            sawDialog = true;
            dlg->reject();
        }
    });
    QTest::keyClick(frame, Qt::Key_O, kCtrl);
    EXPECT_TRUE(sawDialog);
}

TEST_F(MenusTest, CommandsOfFeaturesNotBuiltDoNothing) {
    FrameWindow* frame = Open();
    FixedPageModel* model = ModelOf(frame);
    ViewPosition before = model->CapturePosition();
    // Ctrl with D, F, Y, A and C, then four function keys. The checks after them require the frame
    // count, controller, view position and modal state to be unchanged.
    for (Qt::Key key : {Qt::Key_D, Qt::Key_F, Qt::Key_Y, Qt::Key_A, Qt::Key_C}) {
        QTest::keyClick(frame->canvas, key, kCtrl);
    }
    for (Qt::Key key : {Qt::Key_F3, Qt::Key_F6, Qt::Key_F8, Qt::Key_F12}) {
        QTest::keyClick(frame->canvas, key);
    }
    QApplication::processEvents();
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(frame->ctrl, model);
    EXPECT_EQ(model->CapturePosition(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MenusTest, CanvasKeysAndAcceleratorsEachKeepTheirs) {
    FrameWindow* frame = Open();
    FixedPageModel* model = ModelOf(frame);
    // With a single page at fit-page zoom, Right moves exactly one page, from 1 to 2.
    model->ChangeDisplayMode(DisplayMode::SinglePage);
    model->SetZoom(kZoomFitPage);
    // Right is the canvas's own key (the Go To menu only shows it).
    QTest::keyClick(frame->canvas, Qt::Key_Right);
    EXPECT_EQ(model->CurrentPage(), 2);
    // With Alt it is the accelerator "forward", and there is no forward yet.
    QTest::keyClick(frame->canvas, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(model->CurrentPage(), 2);

    // A text field keeps the keys it handles; the others reach the frame.
    auto* edit = new QLineEdit(frame->centralWidget());
    edit->setText("page box");
    edit->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, kCtrl);
    EXPECT_EQ(edit->selectedText(), "page box");
    QTest::keyClick(edit, Qt::Key_7, kCtrl);
    EXPECT_EQ(model->CurrentDisplayMode(), DisplayMode::Facing);
}

TEST_F(MenusTest, CtrlTabGoesThroughTheTabs) {
    // Three opens land in one frame as tabs 0 to 2, and the last one opened is current.
    FrameWindow* frame = Open(WriteTestPdf("tab-a.pdf", 2));
    ASSERT_EQ(Open(WriteTestPdf("tab-b.pdf", 2)), frame);
    ASSERT_EQ(Open(WriteTestPdf("tab-c.pdf", 2)), frame);
    ASSERT_EQ(frame->TabIndex(frame->currentTab), 2);
    struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int tab;
    } const steps[] = {
        {Qt::Key_Tab, kCtrl, 0},      {Qt::Key_Tab, kCtrl, 1},     {Qt::Key_Backtab, kCtrlShift, 0},
        {Qt::Key_Tab, kCtrlShift, 2}, {Qt::Key_Tab, Qt::NoModifier, 2},
    };
    for (const auto& s : steps) {
        QTest::keyClick(frame->canvas, s.key, s.mods);
        EXPECT_EQ(frame->TabIndex(frame->currentTab), s.tab);
        EXPECT_EQ(frame->tabBar->currentIndex(), s.tab);
    }
}

TEST_F(MenusTest, WithoutADocumentTheDocumentRowsAreGreyedOut) {
    FrameWindow* frame = CreateFrame();
    frame->show();
    // With no document, the rows are still present but disabled; ASSERT_TRUE separates a missing
    // row from a greyed one.
    for (int id : {CmdViewSinglePage, CmdViewFacing, CmdRotateLeft, CmdPresentation}) {
        QAction* row = Row(frame, MenuKind::View, id);
        ASSERT_TRUE(row) << id;
        EXPECT_FALSE(row->isEnabled()) << id;
    }
    for (int id : {CmdGoToNextPage, CmdGoToLastPage, CmdGoBack, CmdFindFirst}) {
        ASSERT_TRUE(Row(frame, MenuKind::GoTo, id)) << id;
        EXPECT_FALSE(Row(frame, MenuKind::GoTo, id)->isEnabled()) << id;
    }
    ASSERT_TRUE(Row(frame, MenuKind::Zoom, CmdZoom100));
    EXPECT_FALSE(Row(frame, MenuKind::Zoom, CmdZoom100)->isEnabled());
    // The default zoom carries the mark.
    EXPECT_TRUE(Row(frame, MenuKind::Zoom, CmdZoom100)->isChecked());
    EXPECT_TRUE(Row(frame, MenuKind::Zoom, CmdZoomActualSize)->isChecked());
    // Commands that need no document stay enabled: Open, Exit and Full Screen.
    EXPECT_TRUE(Row(frame, MenuKind::File, CmdOpen)->isEnabled());
    EXPECT_FALSE(Row(frame, MenuKind::File, CmdClose)->isEnabled());
    EXPECT_TRUE(Row(frame, MenuKind::File, CmdExit)->isEnabled());
    EXPECT_TRUE(Row(frame, MenuKind::View, CmdFullScreen)->isEnabled());
    // Pressing a document key does nothing and breaks nothing.
    QTest::keyClick(frame, Qt::Key_7, kCtrl);
    QTest::keyClick(frame, Qt::Key_Equal, kCtrl);
    // The document keys must not create a controller in a frame that has none.
    EXPECT_FALSE(frame->ctrl);
}

TEST_F(MenusTest, AnImageCollectionGreysOutFindAndRename) {
    std::string folder = testsupport::MakeTempDir();
    // Opens of a folder now go through a fake engine with three 400x300 pages at 96 dpi, flagged
    // as an image collection.
    EngineFactory::SetEngineCreatorForTests(EngineKind::ImageDir, [](const std::string&, PasswordUI*) {
        auto engine = std::make_unique<FakeEngine>(std::vector<DSize>(3, DSize{400, 300}), 96.0f);
        engine->imageCollection = true;
        return engine;
    });
    FrameWindow* frame = Open(folder);
    ASSERT_TRUE(ModelOf(frame));
    ASSERT_TRUE(ModelOf(frame)->engine()->IsImageCollection());
    EXPECT_FALSE(Row(frame, MenuKind::GoTo, CmdFindFirst)->isEnabled());
    EXPECT_FALSE(Row(frame, MenuKind::File, CmdRename)->isEnabled());
    // Searching waits for its feature; the rules grey it out here even so,
    // unlike for the PDF in another window.
    CommandContext images = CommandContextFor(frame);
    EXPECT_TRUE(images.isImageCollection && images.pathIsFolder);
    EXPECT_FALSE(RulesAllow(CmdFindFirst, images));
    EXPECT_FALSE(RulesAllow(CmdRename, images));
    // With tabs off, the PDF gets its own frame, which the inequality checks. That gives a PDF
    // context to compare against while the image frame stays open.
    CurrentSettings().UseTabs = false;
    FrameWindow* pdf = Open();
    ASSERT_NE(pdf, frame);
    EXPECT_TRUE(RulesAllow(CmdFindFirst, CommandContextFor(pdf)));
    EXPECT_TRUE(RulesAllow(CmdRename, CommandContextFor(pdf)));
    // The other document rows of the image frame stay enabled, and Continuous keeps its mark.
    EXPECT_TRUE(Row(frame, MenuKind::GoTo, CmdGoToNextPage)->isEnabled());
    EXPECT_TRUE(Row(frame, MenuKind::View, CmdRotateRight)->isEnabled());
    EXPECT_TRUE(Row(frame, MenuKind::View, CmdViewContinuous)->isChecked());
    EXPECT_TRUE(Row(frame, MenuKind::File, CmdClose)->isEnabled());
    // No "Manga Mode" outside comic books.
    EXPECT_FALSE(Row(frame, MenuKind::View, CmdViewMangaMode));
}

TEST_F(MenusTest, UnderRestrictTheRowsWithoutPermissionAreAbsent) {
    // Reads an empty path with true as the second argument. The policy installed here both removes
    // menu rows and blocks their keys.
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile("", true));
    FrameWindow* frame = Open();
    ASSERT_TRUE(frame);
    // The titles list has no "F&avorites" entry, while the translated bar in the language test has
    // one.
    EXPECT_EQ(Titles(frame), (QStringList{"&File", "&View", "&Go To", "&Zoom", "&Settings", "&Help"}));
    // The File menu is reduced to Properties, a separator and Exit.
    EXPECT_EQ(RowIds(frame, MenuKind::File), (std::vector<int>{CmdProperties, 0, CmdExit}));
    std::vector<int> view = RowIds(frame, MenuKind::View);
    for (int id : {CmdPresentation, CmdFullScreen, CmdSelectAll, CmdCopySelection}) {
        EXPECT_EQ(std::count(view.begin(), view.end(), id), 0) << id;
    }
    EXPECT_EQ(RowIds(frame, MenuKind::Settings), (std::vector<int>{CmdChangeLanguage}));
    EXPECT_EQ(RowIds(frame, MenuKind::Help), (std::vector<int>{CmdAbout}));
    // Their keys do nothing either.
    QTest::keyClick(frame->canvas, Qt::Key_F11);
    QTest::keyClick(frame->canvas, Qt::Key_F5);
    EXPECT_FALSE(frame->fullScreen || frame->presentation);
}

TEST_F(MenusTest, ChoosingAMenuRowRunsItsCommand) {
    FrameWindow* frame = Open();
    FixedPageModel* model = ModelOf(frame);
    // Triggering Facing while in Continuous yields ContinuousFacing, and the checkmark moves from
    // Single Page to Facing.
    QAction* facing = Row(frame, MenuKind::View, CmdViewFacing);
    ASSERT_TRUE(facing);
    facing->trigger();
    QApplication::processEvents();
    EXPECT_EQ(model->CurrentDisplayMode(), DisplayMode::ContinuousFacing);
    EXPECT_TRUE(Row(frame, MenuKind::View, CmdViewFacing)->isChecked());
    EXPECT_FALSE(Row(frame, MenuKind::View, CmdViewSinglePage)->isChecked());
    Row(frame, MenuKind::Zoom, CmdZoom400)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(model->ZoomSetting(), 400);
    EXPECT_TRUE(Row(frame, MenuKind::Zoom, CmdZoom400)->isChecked());
    // Closing from the menu rebuilds the menu bar it came from.
    Row(frame, MenuKind::File, CmdClose)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(frame->tabs.empty());
    EXPECT_FALSE(Row(frame, MenuKind::View, CmdViewFacing)->isEnabled());
}

TEST_F(MenusTest, RecentFilesOpenFromTheFileMenu) {
    CurrentSettings().RememberOpenedFiles = true;
    std::string a = WriteTestPdf("recent-a.pdf", 2), b = WriteTestPdf("recent-b.pdf", 3);
    // Opening a and then b, then closing both tabs, leaves b first in the history and a second,
    // which the "&2)" prefix confirms.
    FrameWindow* frame = Open(a);
    Open(b);
    CloseTab(frame, frame->currentTab);
    CloseTab(frame, frame->currentTab);
    ASSERT_TRUE(frame->tabs.empty());
    QAction* second = Row(frame, MenuKind::File, CmdFileHistoryFirst + 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), "&2) recent-a.pdf");
    // Triggering the history row reopens a as a new tab of the same frame.
    second->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(frame->currentTab);
    EXPECT_EQ(frame->currentTab->filePath, a);
    CurrentSettings().RememberOpenedFiles = false;
}

TEST_F(MenusTest, MenuTitlesFollowTheLanguageSetting) {
    // A small German table: only the titles are translated.
    std::vector<std::string> entries(kCatalogueSize);
    const std::map<std::string, std::string> german = {
        {"&File", "&Datei"}, {"&View", "&Ansicht"}, {"&Go To", "&Gehe zu"}, {"&Zoom", "&Vergr\xC3\xB6\xC3\x9F" "erung"},
        {"F&avorites", "&Favoriten"}, {"&Settings", "&Einstellungen"}, {"&Help", "&Hilfe"},
        {"&Facing\tCtrl+7", "&Doppelseiten\tCtrl+7"},
    };
    for (size_t i = 0; i < kCatalogueSize; i++) {
        auto it = german.find(EnglishCatalogue()[i]);
        if (it != german.end()) entries[i] = it->second;
    }
    std::string dir = testsupport::MakeTempDir();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/" + TranslationTableFileName("de"), PackTranslationTable(entries)));
    SetTranslationsFolder(dir);

    FrameWindow* frame = Open();
    EXPECT_EQ(Titles(frame)[0], "&File");
    // The setting changes in the file, as another program would write it.
    ASSERT_TRUE(SaveSettings());
    std::string path = GlobalSettingsStore().FilePath();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string changed = std::regex_replace(text.str(), std::regex("UiLanguage = [a-z-]+"), "UiLanguage = de");
    ASSERT_NE(changed, text.str());
    QTest::qWait(20);  // a new modification time
    ASSERT_TRUE(testsupport::WriteFile(path, changed));
    SettingsReloadChanges changes;
    // The reload must report the language change before SettingsReloaded applies it to the open
    // frames.
    ASSERT_TRUE(GlobalSettingsStore().ReloadIfChanged(&changes));
    ASSERT_TRUE(changes.uiLanguageChanged);
    SettingsReloaded(changes);

    // The non-ASCII title is compared through fromUtf8 because the table was written as UTF-8
    // bytes.
    EXPECT_EQ(Titles(frame), (QStringList{"&Datei", "&Ansicht", "&Gehe zu", QString::fromUtf8("&Vergr\xC3\xB6\xC3\x9F" "erung"),
                                          "&Favoriten", "&Einstellungen", "&Hilfe"}));
    EXPECT_EQ(Row(frame, MenuKind::View, CmdViewFacing)->text(), "&Doppelseiten\tCtrl+7");
    // Rows without a translation stay English.
    EXPECT_EQ(Row(frame, MenuKind::View, CmdViewSinglePage)->text(), "&Single Page\tCtrl+6");
    // A new window comes up in the language too.
    FrameWindow* other = CreateFrame();
    EXPECT_EQ(Titles(other)[1], "&Ansicht");

    CurrentSettings().UiLanguage = "en";
    // Switching back goes straight through the setting, without writing the file.
    ApplyUiLanguageSetting();
    EXPECT_EQ(Titles(frame)[0], "&File");
}

TEST_F(MenusTest, AltShowsTheHiddenMenuBarUntilTheMenuIsLeft) {
    FrameWindow* frame = Open();
    // F9 hides the bar first, so that Alt has something to bring back.
    QTest::keyClick(frame->canvas, Qt::Key_F9);
    ASSERT_FALSE(frame->menuBar()->isVisible());
    QTest::keyPress(frame->canvas, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(frame->canvas, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(frame->menuBar()->isVisible());
    QMenu* file = MenuOfKind(frame, MenuKind::File);
    ASSERT_TRUE(file);
    // The File menu's popup is waited for instead of checked at once, and hiding it must hide the
    // bar again.
    EXPECT_TRUE(WaitFor([&] { return file->isVisible(); }));
    file->hide();
    EXPECT_TRUE(WaitFor([&] { return !frame->menuBar()->isVisible(); }));
    // Alt as part of a chord shows nothing.
    QTest::keyPress(frame->canvas, Qt::Key_Alt, Qt::AltModifier);
    // Left pressed while Alt is held makes Alt part of a chord, so its release must not show the
    // bar.
    QTest::keyClick(frame->canvas, Qt::Key_Left, Qt::AltModifier);
    QTest::keyRelease(frame->canvas, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_FALSE(frame->menuBar()->isVisible());
}

TEST_F(MenusTest, CanvasContextMenuCopiesTheLinkUnderThePointer) {
    std::string folder = testsupport::MakeTempDir();
    // Every point of the fake document is a link to "fake".
    EngineFactory::SetEngineCreatorForTests(EngineKind::ImageDir, [](const std::string&, PasswordUI*) {
        return std::make_unique<FakeEngine>(std::vector<DSize>(2, DSize{400, 300}), 96.0f);
    });
    FrameWindow* frame = Open(folder);
    ASSERT_TRUE(ModelOf(frame));
    // Page coordinates (50, 50) on page 1 are turned into a canvas point that lies on the fake
    // link.
    IPoint at = ModelOf(frame)->PageToScreen(1, DPoint{50, 50});
    std::unique_ptr<PageElement> element;
    // The menu is owned by the unique_ptr. The element under the pointer is returned through the
    // out parameter and used below to run the copy command.
    std::unique_ptr<QMenu> menu(BuildCanvasContextMenu(frame, QPoint(at.x, at.y), &element));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(element);
    std::vector<int> ids;
    for (QAction* a : menu->actions()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{CmdCopySelection, CmdCopyLinkTarget, 0, CmdSelectAll}));
    // Nothing is selected: nothing to copy there.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    // The clipboard is preset so that the check sees a value the copy itself wrote.
    QGuiApplication::clipboard()->setText("before");
    RunCanvasMenuCommand(frame, CmdCopyLinkTarget, element.get());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "fake");
    // Without the copy permission the rows are not offered.
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile("", true));
    // Under the restricted policy the menu is still built, with a null element, but holds no rows.
    std::unique_ptr<QMenu> restricted(BuildCanvasContextMenu(frame, QPoint(at.x, at.y), nullptr));
    ASSERT_TRUE(restricted);
    EXPECT_TRUE(restricted->isEmpty());
}
