// Forward and inverse search in real frames: the mark and its fading in the
// canvas's pixels, the three ways a forward search arrives (command line,
// command channel with and without a document), the double click that
// starts the editor, and the compile-open-edit-recompile loop on pdflatex
// output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <fstream>
#include <thread>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "TexFixtures.h"
#include "UiTestSupport.h"
#include "app/CommandLine.h"
#include "app/Commands.h"
#include "app/DdeCommands.h"
#include "app/InstanceChannel.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/CanvasPaint.h"
#include "display/DisplayMode.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/ForwardSearch.h"
#include "ui/FrameDdeHost.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/UiStartup.h"
#include "utils/StrUtil.h"

using namespace testsupport;

namespace {

// Scale from page units to the integer coordinates written in the pdfsync records below, so
// Sp(100) is 6578176.
constexpr double kSp = 65781.76;

// Rounds to the nearest integer before printing, since the records hold whole numbers; for
// example, Sp(50) gives 3289088.
std::string Sp(double units) {
    return std::to_string((long long)std::llround(units * kSp));
}

// Records 5 and 6 (line 10) on page 3 at (100, 50) and (200, 50) from the
// bottom left, record 7 (line 12) at (100, 100).
const std::string kPdfSync = "doc\nversion 1\nl 5 10\nl 6 10\nl 7 12\ns 3\np 5 " + Sp(100) + " " + Sp(50) + "\np 6 " +
                             Sp(200) + " " + Sp(50) + "\np 7 " + Sp(100) + " " + Sp(100) + "\n";

// Reads the whole file as bytes and gives an empty string when it cannot be opened, which
// WaitForFile treats as not written yet.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Delivers the text as a command message, as if another instance had sent it. Processing events
// afterwards lets any tab switch or navigation it posted happen before the caller checks. The
// status is kDdeAck when the commands were accepted and 0 otherwise, as the tests expect.
uint16_t RunCommands(const std::string& text) {
    ChannelMessage m;
    m.tag = kChannelTagCommand;
    m.payload = CommandPayload(str::ToUtf16(text));
    uint16_t status = (uint16_t)HandleInstanceMessage(m);
    QApplication::processEvents();
    return status;
}

// Each test starts with TeX enhancements off, no inverse-search command and default forward-search
// settings apart from width and colour. TearDown puts the same values back and restores PATH, so
// settings a test changes do not leak into the next one.
class ForwardSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseWindowTestSettings();
        AppSettings& s = CurrentSettings();
        s.EnableTeXEnhancements = false;
        s.InverseSearchCmdLine.reset();
        s.ForwardSearch = {};
        s.ForwardSearch.HighlightWidth = 15;
        // Blend below uses the channels red 0x65, green 0x81 and blue 0xff, so a change here needs
        // the same change there.
        s.ForwardSearch.HighlightColor = 0xff8165;  // #6581ff
        // Policies are read from a path that does not exist, so every test sees the same result of
        // that read.
        policy::SetCurrentPolicies(policy::ReadRestrictionsFile("/nonexistent/restrict.ini", false));
        // Kept so that InstallFakeEditor can prepend to it and TearDown can restore it.
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    }
    void TearDown() override {
        CloseAllFrames();
        setenv("PATH", oldPath_.c_str(), 1);
        AppSettings& s = CurrentSettings();
        s.DefaultDisplayModeValue = 0;
        s.DefaultZoomValue = kZoomFitPage;
        s.EnableTeXEnhancements = false;
        s.InverseSearchCmdLine.reset();
        s.ForwardSearch = {};
    }

    // A 4-page white Letter PDF with doc.pdfsync beside it.
    std::string WritePdfSyncDoc() {
        // Stored so tests can build full source paths such as dir_ + "/doc.tex".
        dir_ = MakeTempDir();
        std::string pdf = dir_ + "/doc.pdf";
        // The pdfsync records point at page 3 of these four 612 by 792 pages.
        EXPECT_TRUE(WriteFile(pdf, MakePdf(std::vector<TestPage>(4, TestPage{"[0 0 612 792]", "", ""}))));
        // The sync file has the PDF's base name and sits beside it; the first test checks that a
        // synchronizer is found this way.
        EXPECT_TRUE(WriteFile(dir_ + "/doc.pdfsync", kPdfSync));
        return pdf;
    }

    // A program "fake-editor" on PATH that writes its arguments, one per
    // line in brackets, to the returned file.
    std::string InstallFakeEditor() {
        std::string bin = MakeTempDir();
        std::string log = bin + "/argv.log";
        // The script writes to a temporary name and then renames it, so WaitForFile never reads a
        // log that is only half written.
        std::string script = "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + log +
                             ".tmp'\nmv '" + log + ".tmp' '" + log + "'\n";
        EXPECT_TRUE(WriteFile(bin + "/fake-editor", script));
        // Made executable so that the shell can run it by name through PATH.
        chmod((bin + "/fake-editor").c_str(), 0755);
        // Put first in PATH so that this script wins over any other program of the same name.
        setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
        return log;
    }
    // Polls every 10 ms, at most 500 times (about 5 s). It returns an empty string if the file
    // never appears, so the caller's comparison fails instead of hanging.
    static std::string WaitForFile(const std::string& path) {
        std::string text;
        for (int i = 0; i < 500 && text.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            text = ReadText(path);
        }
        return text;
    }

    // Null when there is no frame, no controller, or a document that is not fixed-page.
    FixedPageModel* Model() { return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr; }
    ForwardSearchMark* Mark() { return FrameForwardSearchMark(frame); }
    // The centre of the mark's first rectangle on screen.
    QPoint MarkCentre() {
        // Gives (-1, -1) when the mark has no rectangles, so a later pixel check fails instead of
        // indexing an empty vector.
        std::vector<IRect> r = ForwardSearchMarkRects(*Model(), Mark()->page, Mark()->rects, 0, 0);
        return r.empty() ? QPoint(-1, -1) : QPoint(r[0].x + r[0].dx / 2, r[0].y + r[0].dy / 2);
    }
    // The canvas once the page under `pt` is rendered (white at `white`).
    QImage Shot(QPoint white) {
        // Grabs up to 200 times, 20 ms apart. A white pixel at `white` means the page has been
        // painted. The last grab is returned even if it never turned white.
        QImage img;
        for (int i = 0; i < 200; i++) {
            img = frame->canvas->grab().toImage();
            if ((img.pixel(white) & 0xFFFFFF) == 0xFFFFFF) break;
            QTest::qWait(20);
        }
        return img;
    }
    // An empty string when no action-response box is shown, so expecting "" also covers the case
    // of no box at all.
    std::string Notification() {
        NotificationWnd* box = frame->notifications->GetForGroup(NotificationGroup::GroupActionResponse);
        return box ? box->Text().toStdString() : std::string();
    }
    void DoubleClick(QPoint pt) {
        // Processing events lets the double click's work, such as starting the editor or posting a
        // notification, finish before the test checks.
        QTest::mouseDClick(frame->canvas, Qt::LeftButton, Qt::NoModifier, pt);
        QApplication::processEvents();
    }

    FrameWindow* frame = nullptr;
    std::string dir_, oldPath_;
};

// The highlight colour blended over white at `alpha`.
QRgb Blend(int alpha) {
    // Alpha blend of channel c over white with rounding. For alpha 95 and red 0x65, (101*95 +
    // 255*160 + 127)/255 = 50522/255, which gives 198.
    auto ch = [&](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
    return qRgb(ch(0x65), ch(0x81), ch(0xff));
}

// Compares only the colour channels, allowing 2 per channel for rounding in painting.
bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

}  // namespace

TEST_F(ForwardSearchTest, TheMarkFadesInFourStepsAfter400Ms) {
    std::string pdf = WritePdfSyncDoc();
    frame = OpenShown(pdf, 900, 900);
    ASSERT_TRUE(Model());
    EXPECT_TRUE(Model()->synchronizer());
    // SetUp switched TeX enhancements off; opening a document that has a sync file turns them back
    // on.
    EXPECT_TRUE(CurrentSettings().EnableTeXEnhancements);
    EXPECT_EQ(RunCommands("[ForwardSearch(\"" + pdf + "\",\"doc.tex\",11,0,0,1)]"), kDdeAck);
    EXPECT_EQ(Model()->CurrentPage(), 3);
    ASSERT_TRUE(Mark()->shown);
    EXPECT_EQ(Mark()->rects.size(), 2u);
    EXPECT_TRUE(Mark()->fadeTimer.isActive());
    EXPECT_EQ(Mark()->fadeTimer.interval(), 400);
    // The probe 40 pixels below the mark is expected to be plain page, so it shows when the page
    // has been rendered.
    QPoint mark = MarkCentre(), white = mark + QPoint(0, 40);
    // FadeTick is called directly for each of the five steps instead of waiting for the timer.
    // After the first 400 ms the interval is 100 ms between steps.
    for (int step = 0; step <= 4; step++) {
        QImage img = Shot(white);
        EXPECT_TRUE(Near(img.pixel(mark), Blend(ForwardSearchMarkAlpha(step))))
            << "step " << step << ": " << std::hex << img.pixel(mark);
        Mark()->FadeTick();
        if (step < 4) {
            EXPECT_EQ(Mark()->fadeTimer.interval(), 100);
        }
    }
    // After the tick that follows step 4, the mark is hidden, its timer is stopped and the page is
    // white again.
    EXPECT_FALSE(Mark()->shown);
    EXPECT_FALSE(Mark()->fadeTimer.isActive());
    EXPECT_EQ(Shot(white).pixel(mark) & 0xFFFFFF, 0xFFFFFFu);
}

// A permanent mark starts no fade timer. The 900 ms wait is longer than the first fade interval.
TEST_F(ForwardSearchTest, APermanentMarkStaysUntilAClick) {
    CurrentSettings().ForwardSearch.HighlightPermanent = true;
    std::string pdf = WritePdfSyncDoc();
    frame = OpenShown(pdf, 900, 900);
    ASSERT_TRUE(ForwardSearchInFrame(frame, dir_ + "/doc.tex", 12, 0));
    ASSERT_TRUE(Mark()->shown);
    EXPECT_FALSE(Mark()->fadeTimer.isActive());
    QPoint mark = MarkCentre();
    EXPECT_TRUE(Near(Shot(mark + QPoint(0, 40)).pixel(mark), Blend(95)));
    QTest::qWait(900);
    EXPECT_TRUE(Mark()->shown);
    // A click away from the mark is enough to clear it.
    QTest::mouseClick(frame->canvas, Qt::LeftButton, Qt::NoModifier, mark + QPoint(200, 0));
    EXPECT_FALSE(Mark()->shown);
}

TEST_F(ForwardSearchTest, WithAnOffsetTheMarkIsABarAtThePagesLeftEdge) {
    CurrentSettings().ForwardSearch.HighlightOffset = 10;
    CurrentSettings().ForwardSearch.HighlightWidth = 0;  // 15 units
    CurrentSettings().ForwardSearch.HighlightPermanent = true;
    std::string pdf = WritePdfSyncDoc();
    frame = OpenShown(pdf, 900, 900);
    ASSERT_TRUE(ForwardSearchInFrame(frame, "doc.tex", 12, 0));
    ASSERT_TRUE(Mark()->shown);
    float z = Model()->zoomReal();
    // Clamped at 0 for when the page begins left of the canvas.
    int pageLeft = std::max(Model()->PageInfo(3)->pageOnScreen.x, 0);
    int left = pageLeft + (int)std::lround(10 * z), right = left + (int)std::lround(15 * z);
    // Record 7 is at (100, 682) on the page: the bar spans its height, 4
    // pixels more above and below, from the left edge, not at x = 100.
    IPoint top = Model()->PageToScreen(3, DPoint{100, 682});
    // Five units below the top of record 7's 10-unit box, so the pixel is inside the bar's height.
    int y = top.y + (int)std::lround(5 * z);
    // The render probe lies to the right of the bar, where the page is expected to stay white.
    QImage img = Shot(QPoint(right + 40, y));
    EXPECT_TRUE(Near(img.pixel(left + 1, y), Blend(95))) << std::hex << img.pixel(left + 1, y);
    EXPECT_TRUE(Near(img.pixel(right - 2, y), Blend(95)));
    EXPECT_TRUE(Near(img.pixel(left + 1, top.y - 3), Blend(95)));
    EXPECT_EQ(img.pixel(left - 2, y) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(right + 1, y) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(left + 1, top.y - 6) & 0xFFFFFF, 0xFFFFFFu);
    // (105, 687) is the centre of record 7's box, well to the right of where the bar ends.
    IPoint point = Model()->PageToScreen(3, DPoint{105, 687});
    EXPECT_EQ(img.pixel(point.x, point.y) & 0xFFFFFF, 0xFFFFFFu) << "no mark at the point itself";
}

TEST_F(ForwardSearchTest, ErrorsAreNotifiedWithTheirMessage) {
    std::string pdf = WritePdfSyncDoc();
    frame = OpenShown(pdf, 900, 900);
    ASSERT_TRUE(ForwardSearchInFrame(frame, "doc.tex", 30, 0));
    EXPECT_EQ(Notification(), "No result found around line 30 in file doc.tex");
    ASSERT_TRUE(ForwardSearchInFrame(frame, "other.tex", 3, 0));
    EXPECT_EQ(Notification(), "Unknown source file (other.tex)");
    EXPECT_FALSE(Mark()->shown);
}

TEST_F(ForwardSearchTest, WithoutADocumentTheSourceFindsItsTab) {
    std::string other = WriteTestPdf("fwd-other.pdf", 2);
    std::string pdf = WritePdfSyncDoc();
    frame = OpenShown(pdf, 900, 900);
    ASSERT_EQ(RunCommands("[Open(\"" + other + "\", 0, 1, 0)]"), kDdeAck);
    ASSERT_EQ(frame->tabs.size(), 2u);
    ASSERT_EQ(frame->currentTab, frame->tabs[1].get());
    // Only the source path is given; the search finds the tab whose sync file knows doc.tex and
    // switches from tab 1 back to tab 0.
    EXPECT_EQ(RunCommands("[ForwardSearch(\"" + dir_ + "/doc.tex\",10,0,0,1)]"), kDdeAck);
    EXPECT_EQ(frame->currentTab, frame->tabs[0].get());
    EXPECT_EQ(Model()->CurrentPage(), 3);
    EXPECT_TRUE(Mark()->shown);
    // A source that no open document knows gives status 0 instead of kDdeAck.
    EXPECT_EQ(RunCommands("[ForwardSearch(\"" + dir_ + "/unknown.tex\",10,0)]"), 0);
}

TEST_F(ForwardSearchTest, TheCommandLineSearchesAfterTheFirstFileLoads) {
    std::string pdf = WritePdfSyncDoc();
    StartupOptions opts;
    opts.filesToOpen = {pdf};
    opts.forwardSearchSource = dir_ + "/doc.tex";
    opts.forwardSearchLine = 12;
    int failures = 0;
    // Counts one file opened; the forward search is queued to run after that file has loaded.
    ASSERT_EQ(OpenStartupFiles(opts, false, &failures), 1);
    frame = Frames().back();
    QApplication::processEvents();
    EXPECT_EQ(Model()->CurrentPage(), 3);
    ASSERT_TRUE(Mark()->shown);
    // Record 7 at (100, 100) from the bottom left becomes y = 792 - 100 - 10 = 682 from the top,
    // for a 10-unit box.
    EXPECT_EQ(Mark()->rects, (std::vector<IRect>{{100, 682, 10, 10}}));
}

TEST_F(ForwardSearchTest, DoubleClickStartsTheEditorAtTheLine) {
    std::string log = InstallFakeEditor();
    CurrentSettings().InverseSearchCmdLine = "fake-editor --line %l \"%f\"";
    std::string pdf = WritePdfSyncDoc();
    frame = OpenShown(pdf, 900, 900);
    ASSERT_TRUE(ForwardSearchInFrame(frame, "doc.tex", 12, 0));
    QPoint at = MarkCentre();
    DoubleClick(at);
    EXPECT_FALSE(Mark()->shown) << "an inverse search clears the mark";
    // The editor receives the full path of doc.tex, even though the forward search named it
    // relatively.
    EXPECT_EQ(WaitForFile(log), "[--line]\n[12]\n[" + dir_ + "/doc.tex]\n");
    EXPECT_FALSE(Model()->textSelection().HasResult());

    // A command that cannot start says so.
    CurrentSettings().InverseSearchCmdLine = "no-such-editor-anywhere %f";
    DoubleClick(at);
    EXPECT_EQ(Notification(), "Cannot start inverse search command. Please check the command line in the settings.");
    // Three hundred pixels down and right is away from every sync record.
    DoubleClick(at + QPoint(300, 300));
    EXPECT_EQ(Notification(), "No synchronization info at this position");
}

TEST_F(ForwardSearchTest, DoubleClickWithoutOrWithABrokenSyncFile) {
    auto project = MakeTexProject();
    if (!project) GTEST_SKIP() << "pdflatex is not installed";
    CurrentSettings().InverseSearchCmdLine = "fake-editor %f";
    InstallFakeEditor();
    std::string synctex = project->dir + "/doc.synctex.gz";
    std::string saved = ReadText(synctex);
    // The SyncTeX file is removed before opening, so the document loads with no synchronizer.
    ASSERT_EQ(unlink(synctex.c_str()), 0);

    frame = OpenShown(project->pdf, 900, 900);
    ASSERT_TRUE(Model());
    EXPECT_FALSE(Model()->synchronizer());
    // Enhancements are switched on only after opening, so double clicks try inverse search.
    CurrentSettings().EnableTeXEnhancements = true;
    Model()->ShowPage(1, false);
    QApplication::processEvents();
    // The text must be known for the double click to find a word.
    std::optional<TextLineBox> line = StextLineWith(*project, 1, "word3");
    ASSERT_TRUE(line);
    Model()->TextInRect(1, DRect{0, 0, 612, 792});
    IPoint pt = Model()->PageToScreen(1, DPoint{line->x0 + 10, (line->y0 + line->y1) / 2});
    DoubleClick(QPoint(pt.x, pt.y));
    EXPECT_TRUE(Model()->textSelection().HasResult()) << "no sync file: the word is selected";
    EXPECT_EQ(Notification(), "");

    // Garbage where the SyncTeX file should be.
    Model()->textSelection().Reset();
    // Half of the original file stands where the SyncTeX file was, so opening it fails.
    ASSERT_TRUE(WriteFile(synctex, saved.substr(0, saved.size() / 2)));
    DoubleClick(QPoint(pt.x, pt.y));
    EXPECT_EQ(Notification(), "Synchronization file cannot be opened");
    EXPECT_FALSE(Model()->textSelection().HasResult());
}

TEST_F(ForwardSearchTest, LatexLoopFollowsTheMovedLineAfterARefresh) {
    auto made = MakeTexProject();
    if (!made) GTEST_SKIP() << "pdflatex is not installed";
    if (!HaveTool("synctex")) GTEST_SKIP() << "synctex is not installed";
    TexProject p = *made;
    std::string log = InstallFakeEditor();
    CurrentSettings().InverseSearchCmdLine = "fake-editor %f %l";
    frame = OpenShown(p.pdf, 900, 900);
    ASSERT_TRUE(Model());
    // A word whose line moves to another page once 30 lines are added at the top.
    const int word = 45;
    int before = SynctexViewPage(p, p.LineOfWord(word), p.tex);
    ASSERT_TRUE(ForwardSearchInFrame(frame, p.tex, p.LineOfWord(word), 0));
    EXPECT_EQ(Mark()->page, before);
    EXPECT_EQ(Model()->CurrentPage(), before);

    // 30 lines at the top, compiled while the document is open, then Refresh.
    p.extraLines = 30;
    WriteTexSources(p);
    ASSERT_TRUE(CompileTex(p));
    // The refresh reloads the recompiled PDF and its SyncTeX data.
    ASSERT_TRUE(DispatchCommand(frame, CmdRefresh));
    QApplication::processEvents();
    int after = SynctexViewPage(p, p.LineOfWord(word), p.tex);
    ASSERT_NE(after, before) << "the added lines move the text to the next page";
    // The relative name is resolved against the document's directory, as in the earlier tests.
    ASSERT_TRUE(ForwardSearchInFrame(frame, "doc.tex", p.LineOfWord(word), 0));
    EXPECT_EQ(Mark()->page, after);
    EXPECT_EQ(Model()->CurrentPage(), after);

    // The double click on that line gives its new number.
    std::optional<TextLineBox> text = StextLineWith(p, after, "word" + std::to_string(word));
    ASSERT_TRUE(text);
    QApplication::processEvents();
    // Twenty units into the line, so the double click lands on its text.
    IPoint pt = Model()->PageToScreen(after, DPoint{text->x0 + 20, (text->y0 + text->y1) / 2});
    DoubleClick(QPoint(pt.x, pt.y));
    // The editor gets the source path and the word's new line number, as computed after the
    // recompile.
    EXPECT_EQ(WaitForFile(log), "[" + p.tex + "]\n[" + std::to_string(p.LineOfWord(word)) + "]\n");
}
