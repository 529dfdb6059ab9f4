// The canvas driven by real Qt mouse, wheel and key events on a frame that
// holds a real multi-page PDF: what each action does to the page, the scroll
// position, the zoom and the rotation, links followed through the frame and
// the external-open policy, and events that arrive at awkward moments.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "PdfFixtures.h"
#include "TestLinks.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/ExternalOpen.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/CanvasPaint.h"
#include "display/FixedPageModel.h"
#include "engines/EngineFactory.h"
#include "engines/PdfEngine.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/LinkFollower.h"
#include "ui/Notifications.h"
#include "ui/Toolbar.h"
#include "utils/FileUtil.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

// The real PDF engine with links laid over its pages from a table (the PDF
// engine's own links are read elsewhere; here only the canvas matters).
class LinkedPdfEngine : public DocEngine {
  public:
    // Wraps a real engine and overrides only the element queries; every rendering, geometry and
    // file call passes to the inner engine, and FileName() answers as the inner engine's does.
    LinkedPdfEngine(std::unique_ptr<DocEngine> inner, std::vector<TestLinkSpec> links)
        : inner_(std::move(inner)), links_(std::move(links)) {
        fileName_ = inner_->FileName();
    }
    // The clone comes from the inner engine alone, so it carries none of the table's links.
    std::unique_ptr<DocEngine> Clone() override { return inner_->Clone(); }
    int PageCount() const override { return inner_->PageCount(); }
    DRect PageMediabox(int n) override { return inner_->PageMediabox(n); }
    DRect PageContentBox(int n, RenderTarget t) override { return inner_->PageContentBox(n, t); }
    std::unique_ptr<RenderedBitmap> RenderBitmap(int n, float z, int r, const DRect* pr, RenderTarget t,
                                                 AbortCookie* c) override {
        return inner_->RenderBitmap(n, z, r, pr, t, c);
    }
    DRect TransformRect(DRect rect, int n, double z, int r, bool inv) override {
        return inner_->TransformRect(rect, n, z, r, inv);
    }
    DPoint TransformPoint(DPoint pt, int n, double z, int r, bool inv) override {
        return inner_->TransformPoint(pt, n, z, r, inv);
    }
    std::vector<uint8_t> GetFileData() override { return inner_->GetFileData(); }
    bool SaveFileAs(const std::string& p, bool u) override { return inner_->SaveFileAs(p, u); }
    float GetFileDPI() const override { return inner_->GetFileDPI(); }
    const char* GetDefaultFileExt() const override { return inner_->GetDefaultFileExt(); }
    int PreferredLayout() override { return inner_->PreferredLayout(); }
    bool LoadPageForBench(int n) override { return inner_->LoadPageForBench(n); }
    // Hit tests are answered from the link table, never from the PDF's own annotations.
    std::unique_ptr<PageElement> GetElementAtPos(int n, DPoint pt) override { return FindTestLink(links_, n, pt); }
    // A fresh TestLink is built for each table entry on page n; a page with no entries gives an
    // empty list.
    std::vector<std::unique_ptr<PageElement>> GetElements(int n) override {
        std::vector<std::unique_ptr<PageElement>> out;
        for (const TestLinkSpec& l : links_) {
            if (l.pageNo == n) out.push_back(std::make_unique<TestLink>(l));
        }
        return out;
    }

  private:
    std::unique_ptr<DocEngine> inner_;
    std::vector<TestLinkSpec> links_;
};

// The page count of every document Open makes; the tests compare PageCount() and the last page
// against it.
constexpr int kPages = 12;

class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Escape must not exit here, since several tests press it to clear a selection, a
        // notification or the presentation.
        testsupport::UseWindowTestSettings();
        AppSettings& s = CurrentSettings();
        s.EscToExit = false;
        // Rereading from a file that does not exist replaces whatever an earlier test restricted,
        // such as the disk access removed in the URL test.
        policy::SetCurrentPolicies(policy::ReadRestrictionsFile("/nonexistent/restrict.ini", false));
        // Launch requests are recorded instead of run and reported as successful, so tests can
        // check the argv a link would start.
        SetExternalLauncher([this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        });
    }
    void TearDown() override {
        // Frames close first; then every hook the fixture or a test installed is removed and the
        // display defaults are put back, so nothing leaks into the next test.
        CloseAllFrames();
        EngineFactory::SetEngineCreatorForTests(EngineKind::PDF, nullptr);
        SetExternalLauncher(nullptr);
        SetSaveAttachmentAsker(nullptr);
        Ui().askPassword = nullptr;
        AppSettings& s = CurrentSettings();
        s.DefaultDisplayModeValue = 0;
        s.DefaultZoomValue = kZoomFitPage;
    }

    // Opens a 12-page PDF (200 x 100 pages) with these links in a shown frame.
    FrameWindow* Open(std::vector<TestLinkSpec> links = {}, const std::string& name = "canvas.pdf") {
        // The creator is kept and called for each PDF opened later, so the links are captured by
        // value; a null from the real engine is passed on, so the open fails.
        EngineFactory::SetEngineCreatorForTests(EngineKind::PDF, [links](const std::string& p, PasswordUI* pwd) {
            std::unique_ptr<DocEngine> real = PdfEngine::CreateFromFile(p, pwd);
            return real ? std::make_unique<LinkedPdfEngine>(std::move(real), links) : nullptr;
        });
        return ShowFile(WriteTestPdf(name, kPages, kTwoColorContent));
    }
    // Opens a file with the real engines in a shown frame of this size.
    FrameWindow* ShowFile(const std::string& path, int width = 500, int height = 400) {
        // frame and canvas point at the newest frame; canvas is updated only when a frame opened.
        frame = OpenShown(path, width, height);
        if (frame) canvas = frame->canvas;
        return frame;
    }
    // Null without a frame or controller; otherwise whatever AsFixedPage returns.
    FixedPageModel* Model() const { return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr; }
    // Converts page coordinates to canvas pixels under the current zoom, rotation and scroll, so a
    // point must be computed again after any of these change, as the link-drag check does.
    QPoint OnPage(int n, DPoint pt) const {
        IPoint p = Model()->PageToScreen(n, pt);
        return QPoint(p.x, p.y);
    }
    // The viewport's origin is the scroll position within the whole canvas of pages.
    int Y() const { return Model()->viewport().y; }
    int X() const { return Model()->viewport().x; }
    void Wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButtons buttons = Qt::NoButton) {
        // With no pixel delta, only the angle delta counts: 120 is one notch, and a negative y
        // scrolls down. sendEvent delivers the event synchronously, so its effect is visible on
        // return.
        QWheelEvent e(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), angle, buttons, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &e);
    }
    void Click(QPoint at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(canvas, b, mods, at);
    }

    FrameWindow* frame = nullptr;
    Canvas* canvas = nullptr;
    // Argument lists of the launches requested through the recording launcher, in order.
    std::vector<std::vector<std::string>> launched;
};

QString LastNotification(FrameWindow* frame) {
    // Text of the action-response notification, where link failures are reported, or empty when
    // none shows.
    NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupActionResponse);
    return box ? box->Text() : QString();
}

}  // namespace

TEST_F(CanvasTest, WheelScrollsByLinesAndCtrlWheelZoomsAroundThePointer) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(Model()->PageCount(), kPages);
    // One notch scrolls wheelScrollLines lines of 16 pixels each; with Qt's default of 3 lines,
    // 120 angle units move 48 pixels.
    int lines = QApplication::wheelScrollLines();
    Wheel({100, 100}, {0, -120});
    EXPECT_EQ(Y(), lines * 16);
    Wheel({100, 100}, {0, 120});
    EXPECT_EQ(Y(), 0);

    // Rotated and wider than the view, so both axes can keep the point.
    Model()->RotateBy(90);
    Model()->SetZoom(400);
    Model()->ShowPage(2, false);
    QPoint pointer = OnPage(2, {100, 50});
    // Ctrl with a positive notch zooms in one step, from 400 to 600 here. The page's middle, (100,
    // 50) on a 200 x 100 page, must stay under the pointer within a pixel on both axes.
    Wheel(pointer, {0, 120}, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(Model()->ZoomSetting(), 600);
    EXPECT_EQ(Model()->rotation(), 90);
    QPoint after = OnPage(2, {100, 50});
    EXPECT_NEAR(after.x(), pointer.x(), 1);
    EXPECT_NEAR(after.y(), pointer.y(), 1);
}

TEST_F(CanvasTest, LeftAndRightDragsMoveTheDocument) {
    ASSERT_TRUE(Open());
    // At 400% the page is wider and taller than the 500 x 400 view, and scrolling 1000 down leaves
    // room to move either way.
    Model()->SetZoom(400);
    Model()->ScrollYBy(1000, false);
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        int x = X(), y = Y();
        // The pointer goes 30 left and 80 up over two moves; the viewport moves 30 right and 80
        // down, so the document follows the hand, and both buttons behave alike.
        QTest::mousePress(canvas, b, Qt::NoModifier, {200, 200});
        QTest::mouseMove(canvas, {180, 150});
        QTest::mouseMove(canvas, {170, 120});
        QTest::mouseRelease(canvas, b, Qt::NoModifier, {170, 120});
        EXPECT_EQ(X(), x + 30) << b;
        EXPECT_EQ(Y(), y + 80) << b;
        EXPECT_EQ(canvas->Input().mouseAction(), MouseAction::Idle);
    }
}

TEST_F(CanvasTest, RightClickAsksForTheContextMenu) {
    ASSERT_TRUE(Open());
    std::vector<QPoint> menus;
    canvas->onContextMenu = [&](const QPoint& p) { menus.push_back(p); };
    Click({120, 80}, Qt::RightButton);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], QPoint(120, 80));
}

TEST_F(CanvasTest, NavigationAndCharacterKeys) {
    ASSERT_TRUE(Open());
    // Bottom means the scroll offset equals the canvas height less the viewport height.
    auto atBottom = [&] { return Y() == Model()->canvasSize().dy - Model()->viewport().dy; };
    QTest::keyClick(canvas, Qt::Key_End);
    EXPECT_TRUE(atBottom());
    EXPECT_TRUE(Model()->IsPageVisible(kPages));
    QTest::keyClick(canvas, Qt::Key_Home);
    EXPECT_EQ(Y(), 0);
    EXPECT_EQ(Model()->CurrentPage(), 1);
    QTest::keyClick(canvas, Qt::Key_N);
    EXPECT_EQ(Model()->CurrentPage(), 2);
    QTest::keyClick(canvas, Qt::Key_P);
    EXPECT_EQ(Model()->CurrentPage(), 1);
    EXPECT_EQ(Y(), 0);
    QTest::keyClick(canvas, Qt::Key_Space);
    // Space scrolls by the vertical scrollbar's page size, and Shift+Space scrolls back by the
    // same amount.
    EXPECT_EQ(Y(), VerticalScrollbar(*Model()).page);
    QTest::keyClick(canvas, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(Y(), 0);
    int y = Y();
    QTest::keyClick(canvas, Qt::Key_Down);
    // Down moves one 16-pixel line, the same line the wheel uses.
    EXPECT_EQ(Y(), y + 16);
    QTest::keyClick(canvas, Qt::Key_PageDown);
    EXPECT_EQ(Y(), y + 16 + VerticalScrollbar(*Model()).page);
    // J and K move by equal amounts in opposite directions, so together they leave the view where
    // PageDown put it.
    QTest::keyClick(canvas, Qt::Key_J);
    QTest::keyClick(canvas, Qt::Key_K);
    EXPECT_EQ(Y(), y + 16 + VerticalScrollbar(*Model()).page);

    // Zooming in and out steps between 100 and 125; Z switches to fit page and C to single-page
    // mode.
    QTest::keyClick(canvas, Qt::Key_Plus);
    EXPECT_FLOAT_EQ(Model()->ZoomSetting(), 125);
    QTest::keyClick(canvas, Qt::Key_Minus);
    EXPECT_FLOAT_EQ(Model()->ZoomSetting(), 100);
    QTest::keyClick(canvas, Qt::Key_Z);
    EXPECT_FLOAT_EQ(Model()->ZoomSetting(), kZoomFitPage);
    QTest::keyClick(canvas, Qt::Key_C);
    EXPECT_EQ(Model()->CurrentDisplayMode(), DisplayMode::SinglePage);
    // A page shown whole has no bars: the arrows turn pages.
    int page = Model()->CurrentPage();
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_EQ(Model()->CurrentPage(), page + 2);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(Model()->CurrentPage(), page + 1);
    EXPECT_EQ(Model()->rotation(), 0);
}

TEST_F(CanvasTest, PageInfoAndEscapeWithNotifications) {
    // A toolbar that shows has the page in its box: "i" is for windows without.
    CurrentSettings().ShowToolbar = false;
    ASSERT_TRUE(Open());
    CurrentSettings().ShowToolbar = true;
    // Page 3 is made current so the page-info text can be checked for its number.
    Model()->ShowPage(3, false);
    QTest::keyClick(canvas, Qt::Key_I);
    NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupPageInfo);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->Text().contains("3")) << box->Text().toStdString();
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_FALSE(frame->notifications->GetForGroup(NotificationGroup::GroupPageInfo));
}

TEST_F(CanvasTest, CtrlDragSelectsARectangleThatEscapeClears) {
    ASSERT_TRUE(Open());
    // Ctrl turns a left drag into a rectangle selection: dragging from (50, 40) to (150, 120)
    // gives a 100 x 80 rectangle at (50, 40) in canvas pixels.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, {50, 40});
    QTest::mouseMove(canvas, {150, 120});
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ControlModifier, {150, 120});
    EXPECT_TRUE(canvas->Input().showSelection());
    EXPECT_EQ(canvas->Input().SelectionOnScreen(), IRect(50, 40, 100, 80));
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas->Input().showSelection());
}

TEST_F(CanvasTest, AutoScrollStartsAndStopsWithTheMiddleButton) {
    ASSERT_TRUE(Open());
    // A middle click without a drag starts auto-scroll.
    QTest::mousePress(canvas, Qt::MiddleButton, Qt::NoModifier, {200, 100});
    QTest::mouseRelease(canvas, Qt::MiddleButton, Qt::NoModifier, {200, 100});
    EXPECT_EQ(canvas->Input().mouseAction(), MouseAction::AutoScroll);
    // With the pointer 60 pixels below where auto-scroll began, the view scrolls down over time;
    // up to five seconds are allowed for it to reach 60.
    QTest::mouseMove(canvas, {200, 160});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Y() >= 60; }, 5000)) << Y();
    QTest::mousePress(canvas, Qt::MiddleButton, Qt::NoModifier, {200, 160});
    EXPECT_EQ(canvas->Input().mouseAction(), MouseAction::Idle);
    int stopped = Y();
    // After the second middle press the position must hold for 100 ms, which shows that no timer
    // keeps scrolling.
    QTest::qWait(100);
    EXPECT_EQ(Y(), stopped);
}

TEST_F(CanvasTest, PresentationClicksAndBlankScreens) {
    ASSERT_TRUE(Open());
    // presentation is 1 for the slide, 2 for a black screen and 0 outside presentation, as the
    // checks below use it.
    EnterFullScreen(frame, true);
    QApplication::processEvents();
    ASSERT_EQ(frame->presentation, 1);
    QPoint mid(canvas->width() / 2, canvas->height() / 2);
    Click(mid);
    EXPECT_EQ(Model()->CurrentPage(), 2);
    // A left click advances, a right click goes back, and Shift with a left click does not turn
    // the page.
    Click(mid, Qt::RightButton);
    EXPECT_EQ(Model()->CurrentPage(), 1);
    Click(mid, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(Model()->CurrentPage(), 1);
    QTest::keyClick(canvas, Qt::Key_Period);
    EXPECT_EQ(frame->presentation, 2);  // black
    // The low 24 bits of the grabbed pixel are its colour without alpha, and zero is black.
    EXPECT_EQ(canvas->grab().toImage().pixel(mid) & 0xFFFFFF, 0u);
    // While the screen is blanked, keys do nothing to the page, and a click only ends the
    // blanking.
    QTest::keyClick(canvas, Qt::Key_PageDown);
    EXPECT_EQ(Model()->CurrentPage(), 1) << "keys are swallowed";
    Click(mid);
    EXPECT_EQ(frame->presentation, 1);
    EXPECT_EQ(Model()->CurrentPage(), 1) << "the click only brings the slide back";
    QTest::keyClick(canvas, Qt::Key_W);
    // W blanks the screen to white; A returns to the slide and Escape leaves presentation.
    EXPECT_EQ(canvas->grab().toImage().pixel(mid) & 0xFFFFFF, 0xFFFFFFu);
    QTest::keyClick(canvas, Qt::Key_A);
    EXPECT_EQ(frame->presentation, 1);
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_EQ(frame->presentation, 0);
}

TEST_F(CanvasTest, ClickOnAnInternalLinkJumpsToItsPage) {
    // A ScrollTo link on page 1 that jumps to page 7; the point (40, 30) lies inside its
    // rectangle.
    TestLinkSpec link;
    link.pageNo = 1;
    link.rect = {20, 20, 60, 30};
    link.type = PageDestType::ScrollTo;
    link.destPage = 7;
    link.destRect = {0, 0, 0, 0};
    ASSERT_TRUE(Open({link}));
    QPoint at = OnPage(1, {40, 30});
    QTest::mouseMove(canvas, at);
    // Hovering over a link shows the pointing hand before any click.
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);
    Click(at);
    EXPECT_EQ(Model()->CurrentPage(), 7);
    // The jump is a history point: Backspace comes back.
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(Model()->CurrentPage(), 1);
    // A drag that starts on the link scrolls instead.
    Model()->SetZoom(400);
    Model()->ScrollYBy(100, false);
    int y = Y();
    at = OnPage(1, {40, 30});
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(canvas, at - QPoint(0, 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 40));
    EXPECT_EQ(Model()->CurrentPage(), 1);
    EXPECT_EQ(Y(), y + 40);
}

TEST_F(CanvasTest, UrlLinksReachTheExternalOpenPolicy) {
    struct Case {
        const char* url;
        bool launched;
    };
    // Each case puts one LaunchURL link on its own page, page i + 1, at the same spot. The web and
    // mail schemes, the latter in upper case, must reach the launcher, while the script,
    // local-file and unknown schemes must not.
    const Case cases[] = {
        {"https://example.org/page", true},
        {"MAILTO:someone@example.org", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"unknownscheme:foo", false},
    };
    std::vector<TestLinkSpec> links;
    int i = 0;
    for (const Case& c : cases) {
        TestLinkSpec l;
        l.pageNo = i + 1;
        l.rect = {20, 20, 60, 30};
        l.type = PageDestType::LaunchURL;
        l.value = c.url;
        links.push_back(l);
        i++;
    }
    ASSERT_TRUE(Open(links));
    // Fit-page single-page mode shows one page whole, so each case's link is on screen once its
    // page is shown.
    Model()->SetZoom(kZoomFitPage);
    Model()->ChangeDisplayMode(DisplayMode::SinglePage);
    i = 0;
    for (const Case& c : cases) {
        Model()->ShowPage(i + 1, false);
        launched.clear();
        Click(OnPage(i + 1, {40, 30}));
        if (c.launched) {
            ASSERT_EQ(launched.size(), 1u) << c.url;
            // An allowed URL is handed to xdg-open unchanged, as its only argument.
            EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(launched.empty()) << c.url;
        }
        i++;
    }
    // Without disk access nothing is launched.
    policy::RestrictPermissions(policy::kDiskAccess);
    launched.clear();
    Model()->ShowPage(1, false);
    Click(OnPage(1, {40, 30}));
    EXPECT_TRUE(launched.empty());
}

// With links shown for debugging, a link's rectangle is outlined in cyan on
// the painted page; without, it is not.
TEST_F(CanvasTest, DebugShowLinksOutlinesLinks) {
    TestLinkSpec link;
    link.pageNo = 1;
    link.rect = {20, 20, 60, 30};
    ASSERT_TRUE(Open({link}));
    Model()->ChangeDisplayMode(DisplayMode::SinglePage);
    Model()->SetZoom(100);
    // The link's first corner in canvas pixels, where the debug outline shows.
    QPoint corner = OnPage(1, {20, 20});
    // Grabs the painted canvas every 10 ms for up to 200 tries until the corner turns cyan, and
    // returns the last pixel; without debug links it waits the full two seconds before answering.
    auto pixelAtCorner = [&] {
        QImage img;
        // The page renders first; the outline comes with a complete paint.
        for (int i = 0; i < 200; i++) {
            img = canvas->grab().toImage();
            if ((img.pixel(corner) & 0xFFFFFF) == 0x00FFFF) break;
            QTest::qWait(10);
        }
        return img.pixel(corner) & 0xFFFFFF;
    };
    EXPECT_NE(pixelAtCorner(), 0x00FFFFu);
    SetDebugShowLinks(true);
    EXPECT_EQ(pixelAtCorner(), 0x00FFFFu);
    // The debug switch is global, so it is turned off again.
    SetDebugShowLinks(false);
}

// A link's Find action puts the keyboard in the find box; its Save As
// action opens the save dialog.
TEST_F(CanvasTest, FindAndSaveAsLinkActionsRunTheirCommands) {
    // The find box lives on the toolbar, so the toolbar must be shown.
    CurrentSettings().ShowToolbar = true;
    std::vector<TestLinkSpec> links(2);
    for (int i = 0; i < 2; i++) {
        links[i].pageNo = i + 1;
        links[i].rect = {20, 20, 60, 30};
        links[i].type = i == 0 ? PageDestType::FindDialog : PageDestType::SaveAsDialog;
    }
    ASSERT_TRUE(Open(links));
    Model()->ChangeDisplayMode(DisplayMode::SinglePage);
    Model()->SetZoom(kZoomFitPage);
    Click(OnPage(1, {40, 30}));
    QApplication::processEvents();
    ASSERT_TRUE(frame->toolbar);
    EXPECT_TRUE(frame->toolbar->findEdit->hasFocus());

    Model()->ShowPage(2, false);
    bool sawSaveDialog = false;
    // The save dialog is modal and Click does not return while it is open, so a timer queued
    // beforehand finds the dialog, checks that it saves, and rejects it so that Click can return.
    QTimer::singleShot(50, [&] {
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            sawSaveDialog = dlg->acceptMode() == QFileDialog::AcceptSave;
            dlg->reject();
        }
    });
    Click(OnPage(2, {40, 30}));
    QApplication::processEvents();
    EXPECT_TRUE(sawSaveDialog);
}

TEST_F(CanvasTest, FileLinksOpenDocumentsOrReportWhatFailed) {
    std::string other = WriteTestPdf("target.pdf", 5, kTwoColorContent);
    std::string folder = std::filesystem::path(other).parent_path().string();
    auto link = [](int page, std::string value, PageDestType type, int destPage = 0) {
        TestLinkSpec l;
        l.pageNo = page;
        l.rect = {20, 20, 60, 30};
        l.type = type;
        l.value = std::move(value);
        l.destPage = destPage;
        l.destRect = {0, 10, 0, 0};
        return l;
    };
    // The link to another document is on page 1 but is clicked last, because it opens a new tab
    // and Model() then refers to that tab.
    ASSERT_TRUE(Open({link(1, "target.pdf", PageDestType::LaunchFile, 4),
                      link(2, "missing.pdf", PageDestType::LaunchFile),
                      link(3, "/etc/hostname", PageDestType::LaunchFile),
                      link(4, "song.mp3", PageDestType::LaunchURL)}));
    Model()->ChangeDisplayMode(DisplayMode::SinglePage);
    Model()->SetZoom(kZoomFitPage);
    FrameWindow* origin = frame;

    // A missing file: the error message, nothing opened.
    Model()->ShowPage(2, false);
    Click(OnPage(2, {40, 30}));
    // The relative name is resolved against folder, the folder the PDFs were written to, as the
    // expected message shows.
    EXPECT_EQ(LastNotification(origin).toStdString(), "Error loading " + folder + "/missing.pdf");
    EXPECT_EQ(origin->tabs.size(), 1u);

    // An absolute path: nothing at all.
    Model()->ShowPage(3, false);
    // An absolute path in a file link is neither opened nor launched.
    Click(OnPage(3, {40, 30}));
    EXPECT_EQ(origin->tabs.size(), 1u);
    EXPECT_TRUE(launched.empty());

    // A sound file beside the document goes to the system's player.
    std::string song = folder + "/song.mp3";
    ASSERT_TRUE(testsupport::WriteFile(song, "ID3"));
    // The MIME query is stubbed, so the file's type is audio/mpeg whatever its content.
    SetMimeTypeQuery([](const std::string&) { return std::string("audio/mpeg"); });
    Model()->ShowPage(4, false);
    Click(OnPage(4, {40, 30}));
    SetMimeTypeQuery(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", song}));
    EXPECT_EQ(origin->tabs.size(), 1u) << "the failed tab is closed again";

    // A document beside this one opens in a new tab, at the link's page.
    Model()->ShowPage(1, false);
    Click(OnPage(1, {40, 30}));
    ASSERT_EQ(origin->tabs.size(), 2u);
    EXPECT_EQ(origin->currentTab->filePath, other);
    ASSERT_TRUE(Model());
    // The link's destPage of 4 sets the new tab's page.
    EXPECT_EQ(Model()->CurrentPage(), 4);
}

TEST_F(CanvasTest, EmbeddedAttachmentsAreOfferedForSaving) {
    // An embedded-file link. The asker stands in for the save dialog: it records the suggested
    // name and returns a path in a fresh temporary folder.
    TestLinkSpec l;
    l.rect = {20, 20, 60, 30};
    l.type = PageDestType::LaunchEmbedded;
    l.value = "report.xls";
    ASSERT_TRUE(Open({l}));
    std::string out = testsupport::MakeTempDir() + "/saved.xls";
    QString suggested;
    SetSaveAttachmentAsker([&](QWidget*, const QString& name) {
        suggested = name;
        return QString::fromStdString(out);
    });
    Click(OnPage(1, {40, 30}));
    EXPECT_EQ(suggested, "report.xls");
    auto data = file::ReadAll(out);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "embedded:report.xls");
    EXPECT_TRUE(launched.empty()) << "nothing embedded goes to another program";
}

TEST_F(CanvasTest, EventsDuringALoadOrAfterTheDocumentWentDoNotCrash) {
    ASSERT_TRUE(Open());
    // A one-page PDF encrypted with the password "pw", so opening it asks for the password.
    std::string locked = testsupport::MakeTempDir() + "/locked.pdf";
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({TestPage{"[0 0 200 100]", "", "0 0 1 rg 0 0 200 100 re f"}}), locked,
                                  "pw"));
    int prompts = 0;
    // The prompt runs inside OpenDocument, so the events it sends reach the canvas while the load
    // is in progress; it then answers with the right password.
    Ui().askPassword = [&](QWidget*, const QString&, bool) -> std::optional<PasswordAnswer> {
        // While the document loads, the user keeps clicking, scrolling and typing.
        prompts++;
        Click({100, 100});
        Wheel({100, 100}, {0, -120}, Qt::ControlModifier);
        QTest::mousePress(canvas, Qt::MiddleButton, Qt::NoModifier, {50, 50});
        QTest::keyClick(canvas, Qt::Key_End);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, {100, 100});
        return PasswordAnswer{"pw", false};
    };
    OpenRequest r;
    r.path = locked;
    r.window = frame;
    // The real engines come back, so the encrypted file loads without the link wrapper.
    EngineFactory::SetEngineCreatorForTests(EngineKind::PDF, nullptr);
    // With r.window set, the document opens in the existing frame, and that frame is returned.
    ASSERT_EQ(OpenDocument(r), frame);
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(Model());
    EXPECT_EQ(Model()->DocumentPath(), locked);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, {120, 130});

    // The press started on the document that is now closed.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, {100, 100});
    while (!frame->tabs.empty()) CloseTab(frame, frame->tabs.back().get());
    // With every tab closed the frame has no controller, so the events below reach a canvas with
    // no document.
    ASSERT_EQ(frame->ctrl, nullptr);
    QTest::mouseMove(canvas, {10, 10});
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, {10, 10});
    Click({100, 100}, Qt::RightButton);
    Wheel({100, 100}, {0, -120});
    QTest::mouseClick(canvas, Qt::MiddleButton);
    for (int key : {Qt::Key_End, Qt::Key_N, Qt::Key_Plus, Qt::Key_Space, Qt::Key_Escape}) {
        QTest::keyClick(canvas, (Qt::Key)key);
    }
    QTest::qWait(50);
    EXPECT_EQ(canvas->Input().mouseAction(), MouseAction::Idle);
}

TEST_F(CanvasTest, CorpusDocumentGoesToItsEndAndBack) {
    // Uses the shared corpus when it is present and skips the test otherwise.
    std::string path = std::string(FOLVANE_CORPUS_DIR) + "/pdf/sizes.pdf";
    if (!file::Exists(path)) GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(ShowFile(path));
    ASSERT_TRUE(Model());
    QTest::keyClick(canvas, Qt::Key_End);
    EXPECT_TRUE(Model()->IsPageVisible(Model()->PageCount()));
    QTest::keyClick(canvas, Qt::Key_Home);
    EXPECT_EQ(Model()->CurrentPage(), 1);
    Wheel({100, 100}, {0, -120});
    EXPECT_GT(Y(), 0);
}

// Links as the PDF engine reads them from real files, followed by a click:
// a /GoTo link annotation written here, and the corpus's URI link.
TEST_F(CanvasTest, RealPdfLinksAreFollowedByAClick) {
    // Builds a four-page PDF by hand. Object numbers are reserved first, so each page can name its
    // parent and page 1's link can name page 4 before those objects are written.
    PdfWriter w;
    int pagesNum = w.Reserve();
    std::vector<int> pageNums;
    for (int i = 0; i < 4; i++) pageNums.push_back(w.Reserve());
    std::string kids;
    for (int i = 0; i < 4; i++) {
        std::string annots;
        if (i == 0) {
            // The link rectangle spans x 20 to 80 and y 40 to 90 in PDF space; /XYZ 0 200 0
            // targets the top-left of page 4 and keeps the zoom.
            annots = "/Annots [<< /Type /Annot /Subtype /Link /Rect [20 40 80 90] /Border [0 0 0] /Dest [" +
                     std::to_string(pageNums[3]) + " 0 R /XYZ 0 200 0] >>]";
        }
        int content = w.AddStream("", "0 0 1 rg 10 10 50 50 re f");
        w.Set(pageNums[i], "<< /Type /Page /Parent " + std::to_string(pagesNum) +
                               " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(content) + " 0 R " +
                               annots + " >>");
        kids += std::to_string(pageNums[i]) + " 0 R ";
    }
    w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    int root = w.Add("<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R >>");
    std::string path = testsupport::MakeTempDir() + "/goto-link.pdf";
    ASSERT_TRUE(testsupport::WriteFile(path, w.Finish(root)));

    ASSERT_TRUE(ShowFile(path));
    ASSERT_TRUE(Model());
    Model()->ChangeDisplayMode(DisplayMode::SinglePage);
    Model()->SetZoom(kZoomFitPage);
    // Layout changes queued by showing the window settle before the click.
    QTest::qWait(20);
    // PDF coordinates grow upwards; the engine's page space downwards.
    QPoint at = OnPage(1, {50, 200 - 65});
    QTest::mouseMove(canvas, at);
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);
    Click(at);
    EXPECT_EQ(Model()->CurrentPage(), 4);
    EXPECT_TRUE(launched.empty());

    std::string corpus = std::string(FOLVANE_CORPUS_DIR) + "/pdf/annotation-link-text-popup.pdf";
    if (!file::Exists(corpus)) GTEST_SKIP() << "no corpus";
    // The first document's frame is closed before the corpus file opens in its own taller frame.
    CloseFrame(frame, false, true);
    ASSERT_TRUE(ShowFile(corpus, 700, 900));
    ASSERT_TRUE(Model());
    Model()->SetZoom(kZoomFitPage);
    QTest::qWait(20);
    // The link's rectangle is [68.6 726.09 122.47 748.58] on an 841.92 pt tall page.
    Click(OnPage(1, {95, 841.92 - 737}));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "http://www.mozilla.org/"}));
}
