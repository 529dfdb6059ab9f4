/*
 * Tests CanvasInput, which turns mouse, wheel, key and character events into scrolling, zooming,
 * page turns, link following, selection and presentation changes on a FixedPageModel. It reports
 * requests such as cursors, menus and followed links to a CanvasWindow. RecordingWindow records
 * those requests, and LinkedEngine supplies fake page elements from a table of links. Fixture
 * builds a laid-out, zoomed model showing page 1 and then attaches the input with a 4-pixel drag
 * threshold and three lines per wheel notch. Each test drives the input through its event methods
 * and then reads the model's viewport, page and zoom together with the window's record.
 */
#include <gtest/gtest.h>

#include "ModelFixture.h"
#include "PdfFixtures.h"
#include "TestLinks.h"
#include "TestSupport.h"
#include "display/CanvasInput.h"
#include "engines/PdfEngine.h"

namespace {

// Remembers what the interaction asked of its window.
class RecordingWindow : public CanvasWindow {
  public:
    // Each field holds the last value or the list of calls the input made. presentation and
    // canSelect work the other way: the tests set them to play the frame's state, which the input
    // then reads.
    CanvasCursor cursor = CanvasCursor::Arrow;
    bool captured = false;
    std::vector<IPoint> contextMenus;
    std::vector<PageDestType> followed;
    std::vector<int> followedPages;
    int zoomChanges = 0;
    int timerStarts = 0;
    int cursorHideRestarts = 0;
    PresentationState presentation = PresentationState::Off;
    bool canSelect = true;
    std::string tooltip;

    void SetCursor(CanvasCursor c) override { cursor = c; }
    void CaptureMouse(bool c) override { captured = c; }
    void FocusFrame() override {}
    void Repaint() override {}
    void StartAutoScrollTimer() override { timerStarts++; }
    void RestartCursorHideTimer() override { cursorHideRestarts++; }
    void ShowContextMenu(IPoint pt) override { contextMenus.push_back(pt); }
    // Copies the destination type and page number, so tests compare values instead of keeping the
    // pointer.
    void FollowLink(PageDestination* dest) override {
        followed.push_back(dest->GetDestType());
        followedPages.push_back(dest->GetDestPageNo());
    }
    void ZoomChanged() override { zoomChanges++; }
    PresentationState Presentation() const override { return presentation; }
    void SetPresentation(PresentationState s) override { presentation = s; }
    bool CanSelect() const override { return canSelect; }
    void ShowTooltip(const std::string& text, IRect) override { tooltip = text; }
};

// A fake engine whose pages carry the links of a table.
class LinkedEngine : public FakeEngine {
  public:
    using FakeEngine::FakeEngine;
    std::vector<TestLinkSpec> links;
    // Hit tests go through FindTestLink over the table, so links and comments exist wherever a
    // case puts them.
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override {
        return FindTestLink(links, pageNo, pt);
    }
};

// Defaults: continuous layout at 100%, ten 200x300 pages and a 300x400 viewport, which is narrower
// in height than the ten stacked pages.
struct CanvasSetup {
    DisplayMode mode = DisplayMode::Continuous;
    float zoom = 100;
    int pages = 10;
    DSize pageSize{200, 300};
    ISize viewport{300, 400};
    std::vector<TestLinkSpec> links;
};

// A model over a linked fake engine, with the interaction wired to it.
struct Fixture {
    RecordingHost host;
    RecordingWindow window;
    LinkedEngine* engine = nullptr;
    std::unique_ptr<FixedPageModel> model;
    std::unique_ptr<CanvasInput> input;

    explicit Fixture(const CanvasSetup& s) {
        // The same 72 dpi is given to the engine and to InitLayout.
        auto e = std::make_unique<LinkedEngine>(SamePages(s.pages, s.pageSize), 72.0f);
        e->links = s.links;
        // The raw pointer is taken before the unique_ptr moves into the model, and it stays valid
        // while the model lives.
        engine = e.get();
        model = std::make_unique<FixedPageModel>(std::move(e), EngineKind::PDF, &host);
        model->InitLayout(s.mode, 1, s.viewport.dx, s.viewport.dy, 72.0f);
        model->SetZoom(s.zoom);
        // Every fixture therefore starts with page 1 shown at the top.
        model->ShowPage(1, false);
        input = std::make_unique<CanvasInput>(window);
        input->SetModel(model.get());
        // Moves of up to 4 pixels on either axis still count as a click, as
        // RightClickOpensTheContextMenu relies on.
        input->SetDragThreshold(4, 4);
        // Three lines per notch gives DeltaPerLine(3) = 40, so a 120 notch scrolls 3 lines.
        input->SetWheelScrollLines(3);
    }
    // Scroll position of the viewport on the canvas, in pixels.
    int Y() const { return model->viewport().y; }
    int X() const { return model->viewport().x; }
    // A viewport point over page n, (fx, fy) of the way into its visible part.
    IPoint OnPage(int n, DPoint pagePt) const { return model->PageToScreen(n, pagePt); }
};

// Modifier sets passed to the event methods; each named set turns on one of the three flags.
constexpr KeyMods kNone{};
constexpr KeyMods kCtrl{true, false, false};
constexpr KeyMods kShift{false, true, false};
constexpr KeyMods kAlt{false, false, true};

}  // namespace

// DeltaPerLine divides 120 by the lines per notch, and 0 and -1 pass through as special values.
// Negative deltas scroll down by 16-pixel lines, and what does not reach a whole line is kept.
// Example: -120 gives 3 lines, then +80 gives 2 lines up, leaving 1 line down and a rest of 0.
// Eight steps of -15 add up to -120. A single -30 is below 40, so nothing scrolls and -30 stays in
// the accumulator.
TEST(CanvasInputTest, WheelNotchesBecomeLinesAndFractionsAccumulate) {
    EXPECT_EQ(DeltaPerLine(3), 40);
    EXPECT_EQ(DeltaPerLine(1), 120);
    EXPECT_EQ(DeltaPerLine(0), 0);
    EXPECT_EQ(DeltaPerLine(-1), -1);

    struct Case {
        const char* name;
        std::vector<int> deltas;
        int expectLines;  // 16-pixel lines down (negative: up)
        int expectRest;
    };
    const Case cases[] = {
        {"one notch down is three lines", {-120}, 3, 0},
        {"high-resolution eighths add up", {-15, -15, -15, -15, -15, -15, -15, -15}, 3, 0},
        {"a fraction scrolls nothing yet", {-30}, 0, -30},
        {"down then back up", {-120, 80}, 1, 0},
    };
    for (const Case& c : cases) {
        Fixture f(CanvasSetup{});
        // Starting from the middle of the canvas keeps either scroll direction clear of the top
        // and bottom limits.
        f.model->ScrollYBy(1000, false);
        int start = f.Y();
        // Going by how the other tests use them, the boolean arguments are: horizontal wheel,
        // right button held, and extra button held.
        for (int d : c.deltas) f.input->Wheel(d, false, {10, 10}, kNone, false, false);
        EXPECT_EQ(f.Y() - start, c.expectLines * 16) << c.name;
        EXPECT_EQ(f.input->wheelAccumulator(), c.expectRest) << c.name;
    }
}

// At 400% the page is wider than the view. Alt, the extra button or the horizontal wheel each move
// X by 3 lines of 16 pixels, which is 48, and leave Y unchanged.
TEST(CanvasInputTest, WheelScrollsSidewaysWithAltTheExtraButtonOrTheHorizontalWheel) {
    CanvasSetup s;
    s.zoom = 400;  // wider than the view
    for (int how = 0; how < 3; how++) {
        Fixture f(s);
        int y = f.Y();
        if (how == 0) f.input->Wheel(-120, false, {10, 10}, kAlt, false, false);
        if (how == 1) f.input->Wheel(-120, false, {10, 10}, kNone, false, true);
        if (how == 2) f.input->Wheel(-120, true, {10, 10}, kNone, false, false);
        EXPECT_EQ(f.X(), 48) << how;
        EXPECT_EQ(f.Y(), y) << how;
    }
}

// A lines value of -1 means page at a time, so one notch scrolls by the vertical scrollbar's page
// size, starting from the top.
TEST(CanvasInputTest, PageAtATimeWheelScrollsAWholePage) {
    Fixture f(CanvasSetup{});
    f.input->SetWheelScrollLines(-1);
    f.input->Wheel(-120, false, {10, 10}, kNone, false, false);
    EXPECT_EQ(f.Y(), VerticalScrollbar(*f.model).page);
}

// In single page mode with fit content, each notch turns a page, so two notches from page 1 reach
// page 3. At 200% one notch only scrolls within page 1, but from its bottom the notch turns to
// page 2.
TEST(CanvasInputTest, WheelTurnsPagesWhereAPageIsShownAlone) {
    struct Case {
        const char* name;
        float zoom;
        bool fromBottom;  // the page scrolled to its bottom first
        int notches;      // down
        int expectPage;   // after the notches
    };
    const Case cases[] = {
        // Fit content turns a page per notch.
        {"fit content", kZoomFitContent, false, 2, 3},
        // A page taller than the view scrolls first and turns at its bottom.
        {"zoomed in scrolls before turning", 200, false, 1, 1},
        {"zoomed in turns at the bottom", 200, true, 1, 2},
    };
    for (const Case& c : cases) {
        CanvasSetup s;
        s.mode = DisplayMode::SinglePage;
        s.zoom = c.zoom;
        Fixture f(s);
        if (c.fromBottom) f.input->VScroll(ScrollCode::Bottom);
        for (int i = 0; i < c.notches; i++) f.input->Wheel(-120, false, {10, 10}, kNone, false, false);
        EXPECT_EQ(f.model->CurrentPage(), c.expectPage) << c.name;
    }
    // Up at the top of page 2 goes to the bottom of page 1.
    CanvasSetup s;
    s.mode = DisplayMode::SinglePage;
    s.zoom = 200;
    Fixture f(s);
    f.model->ShowPage(2, false);
    f.input->Wheel(120, false, {10, 10}, kNone, false, false);
    EXPECT_EQ(f.model->CurrentPage(), 1);
    EXPECT_EQ(f.Y(), f.model->canvasSize().dy - f.model->viewport().dy);
}

// The 150-pixel viewport is narrower than the 200-pixel page, so the view can move sideways while
// it keeps the pointer fixed. One Ctrl notch up zooms from 100 to 125, and the page point under
// the pointer stays within one pixel. The window is told once, and one notch down returns to 100.
TEST(CanvasInputTest, CtrlWheelZoomsAroundThePointer) {
    CanvasSetup s;
    s.viewport = {150, 400};  // the page is wider: both axes can follow
    Fixture f(s);
    IPoint pointer = f.OnPage(1, {120, 90});
    f.input->Wheel(120, false, pointer, kCtrl, false, false);
    EXPECT_FLOAT_EQ(f.model->ZoomSetting(), 125);
    EXPECT_EQ(f.window.zoomChanges, 1);
    IPoint after = f.OnPage(1, {120, 90});
    EXPECT_NEAR(after.x, pointer.x, 1);
    EXPECT_NEAR(after.y, pointer.y, 1);
    f.input->Wheel(-120, false, pointer, kCtrl, false, false);
    EXPECT_FLOAT_EQ(f.model->ZoomSetting(), 100);
}

// With the right button held, the wheel zooms. The release then counts as the end of that gesture,
// not as a click, so no menu opens and the input is idle again.
TEST(CanvasInputTest, WheelWhileRightDraggingZoomsAndOpensNoMenu) {
    Fixture f(CanvasSetup{});
    f.input->RightDown({50, 50}, kNone);
    f.input->Wheel(120, false, {50, 50}, kNone, true, false);
    EXPECT_FLOAT_EQ(f.model->ZoomSetting(), 125);
    f.input->RightUp({50, 50}, kNone);
    EXPECT_TRUE(f.window.contextMenus.empty());
    EXPECT_EQ(f.input->mouseAction(), MouseAction::Idle);
}

// The content follows the pointer. Moving from (100,100) to (80,40) is -20,-60, so the viewport
// moves +20,+60. The release at (70,30) adds another 10,10. The view is scrolled first so that
// motion in either direction is not stopped at an edge. Both buttons behave the same.
TEST(CanvasInputTest, DraggingMovesTheDocumentWithThePointer) {
    CanvasSetup s;
    s.zoom = 400;
    for (bool right : {false, true}) {
        Fixture f(s);
        f.model->ScrollXBy(200);
        f.model->ScrollYBy(500, false);
        int x = f.X(), y = f.Y();
        if (right) f.input->RightDown({100, 100}, kNone); else f.input->LeftDown({100, 100}, kNone);
        EXPECT_EQ(f.input->mouseAction(), right ? MouseAction::DragRight : MouseAction::DragLeft);
        EXPECT_EQ(f.window.cursor, CanvasCursor::DragHand);
        f.input->MouseMove({90, 70}, kNone);
        f.input->MouseMove({80, 40}, kNone);
        EXPECT_EQ(f.X(), x + 20);
        EXPECT_EQ(f.Y(), y + 60);
        // The release point counts too.
        if (right) f.input->RightUp({70, 30}, kNone); else f.input->LeftUp({70, 30}, kNone);
        EXPECT_EQ(f.X(), x + 30);
        EXPECT_EQ(f.Y(), y + 70);
        EXPECT_EQ(f.input->mouseAction(), MouseAction::Idle);
        EXPECT_TRUE(f.window.contextMenus.empty()) << "a right drag is no click";
    }
}

// The pointer moves 2,1, which is within the 4-pixel threshold, so this is a click. The menu opens
// at the release point, not at the press point.
TEST(CanvasInputTest, RightClickOpensTheContextMenu) {
    Fixture f(CanvasSetup{});
    f.input->RightDown({50, 60}, kNone);
    f.input->MouseMove({52, 61}, kNone);  // within the drag threshold
    f.input->RightUp({52, 61}, kNone);
    ASSERT_EQ(f.window.contextMenus.size(), 1u);
    EXPECT_EQ(f.window.contextMenus[0], (IPoint{52, 61}));
}

// A link is followed only when both the press and the release fall inside it without a drag. A
// drag that starts on a link scrolls the view by the pointer's motion instead. In every case the
// pressed link is forgotten after the release.
TEST(CanvasInputTest, LinksAreFollowedOnlyByAClickInsideThem) {
    CanvasSetup s;
    s.links = {{1, {20, 20, 100, 30}, PageDestType::ScrollTo, "", 5, {0, 100, 0, 0}}};
    struct Case {
        const char* name;
        DPoint down, up;  // page 1 units
        bool followed;
    };
    const Case cases[] = {
        {"click", {50, 30}, {51, 31}, true},
        {"released outside the link", {115, 30}, {125, 30}, false},
        {"a drag that starts on a link scrolls", {50, 30}, {50, 5}, false},
        {"pressed beside the link", {10, 10}, {50, 30}, false},
    };
    for (const Case& c : cases) {
        Fixture f(s);
        f.model->ScrollYBy(5, false);
        int y = f.Y();
        IPoint down = f.OnPage(1, c.down), up = f.OnPage(1, c.up);
        f.input->LeftDown(down, kNone);
        f.input->MouseMove(up, kNone);
        f.input->LeftUp(up, kNone);
        EXPECT_EQ(f.window.followed.size(), c.followed ? 1u : 0u) << c.name;
        // Only the drag case, picked by its name, checks that the view scrolled.
        if (std::string(c.name).find("drag") != std::string::npos) {
            EXPECT_EQ(f.Y(), y + (down.y - up.y)) << c.name;
        }
        EXPECT_EQ(f.input->linkAtButtonDown(), nullptr) << c.name;
    }
}

// While a link is pressed, moves within the threshold leave the document still. A move beyond the
// threshold drops the link, so the gesture becomes an ordinary drag.
TEST(CanvasInputTest, PressedLinkHoldsTheDocumentUntilTheDragThreshold) {
    CanvasSetup s;
    s.links = {{1, {20, 20, 100, 100}, PageDestType::LaunchURL, "https://example.org/"}};
    Fixture f(s);
    f.model->ScrollYBy(20, false);
    int y = f.Y();
    IPoint down = f.OnPage(1, {50, 50});
    f.input->LeftDown(down, kNone);
    ASSERT_NE(f.input->linkAtButtonDown(), nullptr);
    f.input->MouseMove({down.x, down.y - 3}, kNone);  // within the threshold
    EXPECT_EQ(f.Y(), y);
    f.input->MouseMove({down.x, down.y - 10}, kNone);  // beyond: the link lets go
    EXPECT_EQ(f.input->linkAtButtonDown(), nullptr);
}

// All cases start on page 3. Left goes to the next page and Shift+left to the previous one; right
// is reversed. Ctrl+right opens the menu without turning. A click on a black or white screen only
// returns to the slide and does not turn.
TEST(CanvasInputTest, PresentationClicks) {
    struct Case {
        const char* name;
        PresentationState state;
        bool right;
        KeyMods mods;
        int expectPage;
        PresentationState expectState;
        size_t menus;
    };
    const Case cases[] = {
        {"left click: next", PresentationState::On, false, kNone, 4, PresentationState::On, 0},
        {"shift+left: previous", PresentationState::On, false, kShift, 2, PresentationState::On, 0},
        {"right click: previous", PresentationState::On, true, kNone, 2, PresentationState::On, 0},
        {"shift+right: next", PresentationState::On, true, kShift, 4, PresentationState::On, 0},
        {"ctrl+right: menu", PresentationState::On, true, kCtrl, 3, PresentationState::On, 1},
        {"left on black: back", PresentationState::Black, false, kNone, 3, PresentationState::On, 0},
        {"right on white: back", PresentationState::White, true, kNone, 3, PresentationState::On, 0},
    };
    for (const Case& c : cases) {
        CanvasSetup s;
        s.mode = DisplayMode::SinglePage;
        s.zoom = kZoomFitPage;
        Fixture f(s);
        f.model->SetPresentation(true);
        f.model->ShowPage(3, false);
        // The input reads the state through the window's Presentation(), so the case sets it there
        // after the model has entered presentation mode.
        f.window.presentation = c.state;
        IPoint pt{150, 200};
        if (c.right) {
            f.input->RightDown(pt, c.mods);
            f.input->RightUp(pt, c.mods);
        } else {
            f.input->LeftDown(pt, c.mods);
            f.input->LeftUp(pt, c.mods);
        }
        EXPECT_EQ(f.model->CurrentPage(), c.expectPage) << c.name;
        EXPECT_EQ(f.window.presentation, c.expectState) << c.name;
        EXPECT_EQ(f.window.contextMenus.size(), c.menus) << c.name;
    }
}

// The first click goes to page 2. The double click then counts as another press, and with its
// release it turns to page 3 instead of being swallowed.
TEST(CanvasInputTest, FastDoubleClicksKeepTurningSlides) {
    CanvasSetup s;
    s.mode = DisplayMode::SinglePage;
    s.zoom = kZoomFitPage;
    Fixture f(s);
    f.window.presentation = PresentationState::On;
    IPoint pt{150, 200};
    f.input->LeftDown(pt, kNone);
    f.input->LeftUp(pt, kNone);
    f.input->LeftDoubleClick(pt, kNone);
    f.input->LeftUp(pt, kNone);
    EXPECT_EQ(f.model->CurrentPage(), 3);
}

// A middle press starts auto-scrolling: it shows the MoveAll cursor and starts the timer once. A
// pointer 55 pixels below the press gives a speed of (0,5), and each tick scrolls by that speed,
// so two ticks move 10. A second middle press stops it, and the tick then returns false so the
// caller can stop the timer. A left or right press also ends auto-scrolling without starting a
// drag.
TEST(CanvasInputTest, MiddleButtonAutoScrollsUntilPressedAgain) {
    Fixture f(CanvasSetup{});
    f.input->MiddleDown({100, 100});
    EXPECT_EQ(f.input->mouseAction(), MouseAction::AutoScroll);
    EXPECT_EQ(f.window.cursor, CanvasCursor::MoveAll);
    EXPECT_EQ(f.window.timerStarts, 1);
    f.input->MouseMove({100, 155}, kNone);
    EXPECT_EQ(f.input->autoScrollSpeed(), (IPoint{0, 5}));
    int y = f.Y();
    EXPECT_TRUE(f.input->AutoScrollTick());
    EXPECT_TRUE(f.input->AutoScrollTick());
    EXPECT_EQ(f.Y(), y + 10);
    f.input->MiddleDown({100, 155});
    EXPECT_EQ(f.input->mouseAction(), MouseAction::Idle);
    EXPECT_FALSE(f.input->AutoScrollTick()) << "the timer stops";
    EXPECT_EQ(f.Y(), y + 10);
    // A left or right press ends auto-scrolling and does nothing else.
    for (bool right : {false, true}) {
        f.input->MiddleDown({100, 100});
        if (right) f.input->RightDown({100, 100}, kNone); else f.input->LeftDown({100, 100}, kNone);
        EXPECT_EQ(f.input->mouseAction(), MouseAction::Idle);
    }
}

// The screen rectangle runs exactly from the press to the release. In page units it measures 60-10
// by 100-20, which is 50 by 80, within 1. The selection is tied to the document, so scrolling by
// 30 moves it up 30 on screen. A plain click clears it. When canSelect is false, Ctrl+drag becomes
// an ordinary drag.
TEST(CanvasInputTest, CtrlDragSelectsARectangleAndAClickClearsIt) {
    Fixture f(CanvasSetup{});
    IPoint a = f.OnPage(1, {10, 20});
    IPoint b = f.OnPage(1, {60, 100});
    f.input->LeftDown(a, kCtrl);
    EXPECT_EQ(f.input->mouseAction(), MouseAction::SelectRect);
    f.input->MouseMove(b, kCtrl);
    f.input->LeftUp(b, kCtrl);
    EXPECT_TRUE(f.input->showSelection());
    IRect sel = f.input->SelectionOnScreen();
    EXPECT_EQ(sel, IRect(a.x, a.y, b.x - a.x, b.y - a.y));
    DSize units = f.input->SelectionInPageUnits();
    EXPECT_NEAR(units.dx, 50, 1);
    EXPECT_NEAR(units.dy, 80, 1);
    // The selection stays on the document while it scrolls.
    f.model->ScrollYBy(30, false);
    EXPECT_EQ(f.input->SelectionOnScreen().y, a.y - 30);
    // A plain click clears it.
    f.input->LeftDown({5, 5}, kNone);
    f.input->LeftUp({5, 5}, kNone);
    EXPECT_FALSE(f.input->showSelection());
    // Without the copy permission, Ctrl+drag drags.
    f.window.canSelect = false;
    f.input->LeftDown(a, kCtrl);
    EXPECT_EQ(f.input->mouseAction(), MouseAction::DragLeft);
}

// Over real PDF text: a press anywhere on a character, its right half too,
// starts a text selection with the text cursor; beside the text it drags.
TEST(CanvasInputTest, PressOnACharacterOfRealTextSelects) {
    // Builds a one-page PDF with a single line of 48-point text and opens it through the real PDF
    // engine.
    TestPage page;
    page.extra = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    page.content = "BT /F1 48 Tf 20 30 Td (WIDE) Tj ET";  // "W" spans x 20 to 65, baseline y 70
    std::string path = testsupport::MakeTempDir() + "/text.pdf";
    ASSERT_TRUE(testsupport::WriteFile(path, MakePdf({page})));
    RecordingHost host;
    RecordingWindow window;
    auto model = std::make_unique<FixedPageModel>(PdfEngine::CreateFromFile(path, nullptr), EngineKind::PDF, &host);
    model->InitLayout(DisplayMode::SinglePage, 1, 300, 200, 72.0f);
    model->SetZoom(100);
    model->ShowPage(1, false);
    // Loads page 1's text into the model's text store before the pointer events.
    model->textStore().PageText(1);
    CanvasInput input(window);
    input.SetModel(model.get());
    input.SetDragThreshold(4, 4);
    struct Case {
        DPoint at;  // page coordinates
        CanvasCursor cursor;
        MouseAction press;
    } cases[] = {
        {{28, 60}, CanvasCursor::IBeam, MouseAction::SelectText},  // left half of "W"
        {{58, 60}, CanvasCursor::IBeam, MouseAction::SelectText},  // right half of "W"
        {{190, 10}, CanvasCursor::Arrow, MouseAction::DragLeft},   // no text there
    };
    for (const Case& c : cases) {
        IPoint pt = model->PageToScreen(1, c.at);
        // The hover cursor is checked before the press.
        input.MouseMove(pt, kNone);
        EXPECT_EQ(window.cursor, c.cursor) << c.at.x;
        input.LeftDown(pt, kNone);
        EXPECT_EQ(input.mouseAction(), c.press) << c.at.x;
        // Each press is released so that the next case starts idle.
        input.LeftUp(pt, kNone);
    }
}

// A URL link shows the hand cursor with the URL as its tooltip. A comment shows the arrow cursor
// with its text, and empty page area clears the tooltip to "".
TEST(CanvasInputTest, CursorAndTooltipFollowPageElements) {
    CanvasSetup s;
    s.links = {{1, {20, 20, 100, 30}, PageDestType::LaunchURL, "https://example.org/"},
               {1, {20, 100, 50, 50}, PageDestType::None, "a comment", 0, {}, "", PageElementType::Comment}};
    Fixture f(s);
    f.input->MouseMove(f.OnPage(1, {50, 30}), kNone);
    EXPECT_EQ(f.window.cursor, CanvasCursor::Hand);
    EXPECT_EQ(f.window.tooltip, "https://example.org/");
    f.input->MouseMove(f.OnPage(1, {30, 120}), kNone);
    EXPECT_EQ(f.window.cursor, CanvasCursor::Arrow);
    EXPECT_EQ(f.window.tooltip, "a comment");
    f.input->MouseMove(f.OnPage(1, {150, 250}), kNone);
    EXPECT_EQ(f.window.tooltip, "");
}

// In continuous mode at 100%, Down scrolls one 16-pixel line. Page Down scrolls the scrollbar
// page, which is (int)(400 * 0.95) = 380, and Shift+Down scrolls half of that, 190. In single page
// mode at a fit zoom, where there is no scrollbar, arrow and page keys turn pages. Home and End go
// to pages 1 and 10.
TEST(CanvasInputTest, NavigationKeys) {
    struct Case {
        const char* name;
        DisplayMode mode;
        float zoom;
        NavKey key;
        KeyMods mods;
        int startPage;
        int expectPage;
        int expectDy;  // viewport.y change; -1: do not check
    };
    const Case cases[] = {
        {"down scrolls a line", DisplayMode::Continuous, 100, NavKey::Down, kNone, 1, 1, 16},
        {"shift+down half a page", DisplayMode::Continuous, 100, NavKey::Down, kShift, 1, 2, 190},
        {"page down keeps 5%", DisplayMode::Continuous, 100, NavKey::PageDown, kNone, 1, 2, 380},
        {"down without a bar turns", DisplayMode::SinglePage, kZoomFitPage, NavKey::Down, kNone, 3, 4, -1},
        {"up without a bar turns", DisplayMode::SinglePage, kZoomFitPage, NavKey::Up, kNone, 3, 2, -1},
        {"left without a bar turns", DisplayMode::SinglePage, kZoomFitPage, NavKey::Left, kNone, 3, 2, -1},
        {"right without a bar turns", DisplayMode::SinglePage, kZoomFitPage, NavKey::Right, kNone, 3, 4, -1},
        {"page down at fit page turns", DisplayMode::SinglePage, kZoomFitPage, NavKey::PageDown, kNone, 3, 4, -1},
        {"page up at fit page turns", DisplayMode::SinglePage, kZoomFitPage, NavKey::PageUp, kNone, 3, 2, -1},
        {"page down at fit content turns", DisplayMode::SinglePage, kZoomFitContent, NavKey::PageDown, kNone, 3, 4,
         -1},
        {"home", DisplayMode::Continuous, 100, NavKey::Home, kNone, 7, 1, -1},
        {"end", DisplayMode::Continuous, 100, NavKey::End, kNone, 2, 10, -1},
        {"end in single page", DisplayMode::SinglePage, kZoomFitPage, NavKey::End, kNone, 2, 10, -1},
    };
    for (const Case& c : cases) {
        CanvasSetup s;
        s.mode = c.mode;
        s.zoom = c.zoom;
        Fixture f(s);
        f.model->ShowPage(c.startPage, false);
        int y = f.Y();
        EXPECT_TRUE(f.input->KeyDown(c.key, c.mods)) << c.name;
        EXPECT_EQ(f.model->CurrentPage(), c.expectPage) << c.name;
        // The page-turning cases use -1 because in them only the page number matters.
        if (c.expectDy >= 0) {
            EXPECT_EQ(f.Y() - y, c.expectDy) << c.name;
        }
    }
}

// Already on the last page, End still scrolls that page to its bottom.
TEST(CanvasInputTest, EndOnTheLastPageScrollsToTheBottom) {
    CanvasSetup s;
    s.mode = DisplayMode::SinglePage;
    s.zoom = 200;
    Fixture f(s);
    f.model->ShowPage(10, false);
    f.input->KeyDown(NavKey::End, kNone);
    EXPECT_EQ(f.Y(), f.model->canvasSize().dy - f.model->viewport().dy);
}

// At 400% the horizontal bar is shown. Right scrolls one 16-pixel line and Shift+Right a full
// viewport width. Left then moves back one line, leaving X equal to the viewport width.
TEST(CanvasInputTest, HorizontalKeysScrollWhenTheBarIsShown) {
    CanvasSetup s;
    s.zoom = 400;
    Fixture f(s);
    f.input->KeyDown(NavKey::Right, kNone);
    EXPECT_EQ(f.X(), 16);
    f.input->KeyDown(NavKey::Right, kShift);
    EXPECT_EQ(f.X(), 16 + f.model->viewport().dx);
    f.input->KeyDown(NavKey::Left, kNone);
    EXPECT_EQ(f.X(), f.model->viewport().dx);
}

// In presentation, '.' blanks the screen to black and is not passed to the frame. While the screen
// is blank, navigation keys are consumed but do not turn the page. Any character brings the slide
// back, and 'w' blanks it to white.
TEST(CanvasInputTest, BlankPresentationScreensSwallowKeysAndCharactersBringTheSlideBack) {
    CanvasSetup s;
    s.mode = DisplayMode::SinglePage;
    s.zoom = kZoomFitPage;
    Fixture f(s);
    f.window.presentation = PresentationState::On;
    EXPECT_EQ(f.input->Char('.', kNone), FrameKeyCommand::None);
    EXPECT_EQ(f.window.presentation, PresentationState::Black);
    EXPECT_TRUE(f.input->KeyDown(NavKey::Down, kNone));
    EXPECT_EQ(f.model->CurrentPage(), 1);
    f.input->Char('x', kNone);
    EXPECT_EQ(f.window.presentation, PresentationState::On);
    f.input->Char('w', kNone);
    EXPECT_EQ(f.window.presentation, PresentationState::White);
    // Outside presentation "." and "w" do nothing.
    f.window.presentation = PresentationState::Off;
    f.input->Char('.', kNone);
    EXPECT_EQ(f.window.presentation, PresentationState::Off);
}

// Every character is handled here and returns None. n, j, space and Enter go to the next page; p,
// k and Shift+space go back. '+', '=' and the a-umlaut zoom from 100 to 125, and '-' zooms to 75.
// 'c' switches between a continuous layout and its paged form. 'z' cycles from fit page to fit
// width to fit content, and from a percentage to fit page.
TEST(CanvasInputTest, CharacterKeys) {
    struct Case {
        const char* name;
        char32_t ch;
        KeyMods mods;
        DisplayMode mode;
        float zoom;
        int startPage;
        int expectPage;
        DisplayMode expectMode;
        float expectZoom;
    };
    const Case cases[] = {
        {"n", 'n', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 4, DisplayMode::SinglePage, kZoomFitPage},
        {"p", 'p', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 2, DisplayMode::SinglePage, kZoomFitPage},
        {"j", 'j', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 4, DisplayMode::SinglePage, kZoomFitPage},
        {"k", 'k', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 2, DisplayMode::SinglePage, kZoomFitPage},
        {"space", ' ', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 4, DisplayMode::SinglePage, kZoomFitPage},
        {"shift+space", ' ', kShift, DisplayMode::SinglePage, kZoomFitPage, 3, 2, DisplayMode::SinglePage,
         kZoomFitPage},
        {"enter", '\r', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 4, DisplayMode::SinglePage, kZoomFitPage},
        {"plus", '+', kNone, DisplayMode::Continuous, 100, 1, 1, DisplayMode::Continuous, 125},
        {"equals", '=', kNone, DisplayMode::Continuous, 100, 1, 1, DisplayMode::Continuous, 125},
        {"a-umlaut", U'\u00e4', kNone, DisplayMode::Continuous, 100, 1, 1, DisplayMode::Continuous, 125},
        {"minus", '-', kNone, DisplayMode::Continuous, 100, 1, 1, DisplayMode::Continuous, 75},
        {"c to continuous", 'c', kNone, DisplayMode::Facing, 100, 1, 1, DisplayMode::ContinuousFacing, 100},
        {"c back", 'c', kNone, DisplayMode::ContinuousBookView, 100, 1, 1, DisplayMode::BookView, 100},
        {"z from fit page", 'z', kNone, DisplayMode::Continuous, kZoomFitPage, 1, 1, DisplayMode::Continuous,
         kZoomFitWidth},
        {"z from fit width", 'z', kNone, DisplayMode::Continuous, kZoomFitWidth, 1, 1, DisplayMode::Continuous,
         kZoomFitContent},
        {"z from a percentage", 'z', kNone, DisplayMode::Continuous, 150, 1, 1, DisplayMode::Continuous,
         kZoomFitPage},
        // "b" shifts the pairing of two-page spreads by one page.
        {"b facing 3-4 to book 4-5", 'b', kNone, DisplayMode::Facing, kZoomFitPage, 3, 4, DisplayMode::BookView,
         kZoomFitPage},
        {"shift+b facing 3-4 to book 2-3", 'b', kShift, DisplayMode::Facing, kZoomFitPage, 3, 2,
         DisplayMode::BookView, kZoomFitPage},
        {"b book 2-3 to facing 3-4", 'b', kNone, DisplayMode::BookView, kZoomFitPage, 2, 3, DisplayMode::Facing,
         kZoomFitPage},
        {"shift+b book 2-3 to facing 1-2", 'b', kShift, DisplayMode::BookView, kZoomFitPage, 2, 1,
         DisplayMode::Facing, kZoomFitPage},
        {"shift+b on the book cover: nothing", 'b', kShift, DisplayMode::BookView, kZoomFitPage, 1, 1,
         DisplayMode::BookView, kZoomFitPage},
        {"b in single page: nothing", 'b', kNone, DisplayMode::SinglePage, kZoomFitPage, 3, 3,
         DisplayMode::SinglePage, kZoomFitPage},
    };
    for (const Case& c : cases) {
        CanvasSetup s;
        s.mode = c.mode;
        s.zoom = c.zoom;
        Fixture f(s);
        f.model->ShowPage(c.startPage, false);
        EXPECT_EQ(f.input->Char(c.ch, c.mods), FrameKeyCommand::None) << c.name;
        EXPECT_EQ(f.model->CurrentPage(), c.expectPage) << c.name;
        EXPECT_EQ(f.model->CurrentDisplayMode(), c.expectMode) << c.name;
        EXPECT_FLOAT_EQ(f.model->ZoomSetting(), c.expectZoom) << c.name;
    }
}

TEST(CanvasInputTest, BackspaceMovesInHistoryAndFrameKeysGoToTheFrame) {
    Fixture f(CanvasSetup{});
    // The second argument records the jump in history, which Backspace then undoes back to page 1;
    // Shift+Backspace goes forward to 5 again.
    f.model->ShowPage(5, true);
    f.input->Char('\b', kNone);
    EXPECT_EQ(f.model->CurrentPage(), 1);
    f.input->Char('\b', kShift);
    EXPECT_EQ(f.model->CurrentPage(), 5);

    const std::pair<char32_t, FrameKeyCommand> frameKeys[] = {
        {0x1b, FrameKeyCommand::Escape}, {'\t', FrameKeyCommand::FocusNextPane}, {'q', FrameKeyCommand::CloseTab},
        {'r', FrameKeyCommand::Reload},  {'/', FrameKeyCommand::Find},           {'g', FrameKeyCommand::GoToPage},
        {'i', FrameKeyCommand::ShowPageInfo}, {'m', FrameKeyCommand::ShowCursorPos},
    };
    // Each of these keys is handed back as its frame command rather than handled here.
    for (auto [ch, cmd] : frameKeys) {
        EXPECT_EQ(f.input->Char(ch, kNone), cmd) << (int)ch;
    }
    // Without a document only the keys that need none reach the frame.
    f.input->SetModel(nullptr);
    EXPECT_EQ(f.input->Char('q', kNone), FrameKeyCommand::CloseTab);
    EXPECT_EQ(f.input->Char('i', kNone), FrameKeyCommand::None);
    EXPECT_EQ(f.input->Char('n', kNone), FrameKeyCommand::None);
}

// With no Ctrl, a letter typed on a known key code becomes that key's lowercase Latin letter,
// including 'N' with Shift. Keys that are not letters, such as '+', and any character typed with
// Ctrl keep what was typed.
TEST(CanvasInputTest, LettersOfOtherLayoutsActAsTheirLatinKeys) {
    struct Case {
        char32_t typed;
        int keyCode;
        KeyMods mods;
        char32_t expect;
    };
    const Case cases[] = {
        {U'\u0442', 57, kNone, 'n'},      // Cyrillic "te" on the N key
        {U'\u0437', 24, kNone, 'q'},      // on the Q key
        {U'\u0442', 57, kCtrl, U'\u0442'},  // with Ctrl it is left alone
        {U'\u20ac', 10, kNone, U'\u20ac'},  // not a letter key
        {'N', 57, kShift, 'n'},
        {'+', 21, kShift, '+'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeTypedChar(c.typed, c.keyCode, c.mods), c.expect) << (int)c.typed;
    }
}

// The page size is (int)(viewport height * 0.95). The limit equals the canvas height minus the
// viewport height, so the thumb reaches the last scroll position exactly. A 200-pixel page fits
// the 300-pixel width, so no horizontal bar is shown. VScroll returns false when the view cannot
// move, such as LineDown at the bottom. At fit page in single page mode there is no bar and the
// line step is 1.
TEST(CanvasInputTest, ScrollBarsFollowTheViewport) {
    Fixture f(CanvasSetup{});
    ScrollbarInfo v = VerticalScrollbar(*f.model);
    const IRect& vp = f.model->viewport();
    ISize canvas = f.model->canvasSize();
    EXPECT_TRUE(v.shown);
    EXPECT_EQ(v.page, (int)(vp.dy * 0.95));
    // The thumb reaches exactly the last scroll position.
    EXPECT_EQ(v.Limit(), canvas.dy - vp.dy);
    EXPECT_FALSE(HorizontalScrollbar(*f.model).shown);

    EXPECT_TRUE(f.input->VScroll(ScrollCode::Bottom));
    EXPECT_EQ(f.Y(), canvas.dy - vp.dy);
    EXPECT_FALSE(f.input->VScroll(ScrollCode::LineDown));
    EXPECT_TRUE(f.input->VScroll(ScrollCode::ThumbTrack, 100));
    EXPECT_EQ(f.Y(), 100);
    EXPECT_TRUE(f.input->VScroll(ScrollCode::Top));
    EXPECT_EQ(f.Y(), 0);

    CanvasSetup s;
    s.mode = DisplayMode::SinglePage;
    s.zoom = kZoomFitPage;
    Fixture fit(s);
    EXPECT_FALSE(VerticalScrollbar(*fit.model).shown);
    EXPECT_EQ(VerticalLineStep(*fit.model), 1);
}

// A link covering the whole page is pressed first, so the input holds an element from the model.
TEST(CanvasInputTest, NothingHappensWithoutADocumentOrAfterItClosed) {
    CanvasSetup s;
    s.links = {{1, {0, 0, 200, 300}, PageDestType::ScrollTo, "", 5, {0, 100, 0, 0}}};
    Fixture f(s);
    IPoint pt = f.OnPage(1, {50, 50});
    f.input->LeftDown(pt, kNone);
    ASSERT_NE(f.input->linkAtButtonDown(), nullptr);
    // ModelClosing must come before the model is destroyed, so the input drops the pressed link
    // while it is still valid.
    f.input->ModelClosing(f.model.get());
    EXPECT_EQ(f.input->linkAtButtonDown(), nullptr);
    f.model.reset();
    // With no model, every following event must do nothing: no link is followed, the input stays
    // idle, ticks and keys return false, and characters give None.
    f.input->LeftUp(pt, kNone);
    f.input->MouseMove({1, 1}, kNone);
    f.input->Wheel(-120, false, pt, kCtrl, false, false);
    f.input->MiddleDown(pt);
    EXPECT_FALSE(f.input->AutoScrollTick());
    EXPECT_FALSE(f.input->KeyDown(NavKey::End, kNone));
    EXPECT_EQ(f.input->Char('n', kNone), FrameKeyCommand::None);
    EXPECT_TRUE(f.window.followed.empty());
    EXPECT_EQ(f.input->mouseAction(), MouseAction::Idle);
}
