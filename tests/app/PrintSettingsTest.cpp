/*
 * Unit tests for the print pipeline below the printer itself. A settings text is parsed into
 * ranges, parity and job choices, which are then expanded into pages or turned into printer
 * attributes through the paper and tray helpers. The placement helpers map a page, its content box
 * or a selection onto a sheet's printable area. PrintDocument drives an engine through a PrintJob
 * into a vector or bitmap file. Most tests share the sheet from LetterSheet.
 */
#include "app/CupsPrinter.h"
#include "app/PrintJob.h"
#include "app/PrintSettings.h"
#include "engines/EngineFactory.h"
#include "engines/ImageSheetWriter.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "PdfFixtures.h"
#include "TestSupport.h"

namespace {

std::string WriteTextPdf(int pages) {
    std::string path = testsupport::MakeTempDir() + "/text.pdf";
    testsupport::WriteFile(path, MakeTextPdf(pages));
    return path;
}

struct SettingsCase {
    const char* text;
    int pageCount;
    std::vector<int> pages;
};

// A number too big for any integer still clamps to the last page, and empty text means all pages.
// A parity that removes every page leaves none, and empty items are skipped. Words ignore case,
// descending ranges stay descending through the parity filter, and ranges concatenate with repeats
// kept.
TEST(PrintSettings, RangesAndParityGiveThePagesInPrintOrder) {
    const SettingsCase cases[] = {
        {"1-3,even,fit", 10, {2}},
        {"5-2", 10, {5, 4, 3, 2}},
        {"0-0", 10, {1}},
        {"999", 10, {10}},
        {"99999999999999999999", 7, {7}},
        {"", 3, {1, 2, 3}},
        {"odd", 5, {1, 3, 5}},
        {"2,odd", 5, {}},
        {"1,,3", 5, {1, 3}},
        {"6-4,EVEN", 9, {6, 4}},
        {"1-2,2-1", 4, {1, 2, 2, 1}},
    };
    for (const SettingsCase& c : cases) {
        PrintSettings s = ParsePrintSettings(c.text, c.pageCount);
        EXPECT_EQ(PagesToPrint(s.ranges, s.parity), c.pages) << c.text;
    }
}

TEST(PrintSettings, WordsSetTheJobsChoices) {
    PrintSettings s = ParsePrintSettings("3x,duplexshort,bin=Tray2,monochrome,paper=A5,noscale", 4);
    EXPECT_EQ(s.copies, 3);
    EXPECT_EQ(s.duplex, PrintDuplex::ShortEdge);
    EXPECT_EQ(s.bin, "Tray2");
    EXPECT_EQ(s.monochrome, true);
    EXPECT_EQ(s.paperCode, kPaperA5);
    EXPECT_EQ(s.scaling, PrintScaling::None);
    EXPECT_TRUE(s.ignored.empty());

    // Copy counts 0 and 1000 are refused and are reported in ignored, along with the unknown word
    // and the malformed range. paper=B5 gives kPaperNone without being reported, and plain duplex
    // means long edge.
    s = ParsePrintSettings("0x,1000x,paper=B5,duplex,color,shrink,frobnicate,3-x", 4);
    EXPECT_FALSE(s.copies);
    EXPECT_EQ(s.paperCode, kPaperNone);
    EXPECT_EQ(s.duplex, PrintDuplex::LongEdge);
    EXPECT_EQ(s.monochrome, false);
    EXPECT_EQ(s.scaling, PrintScaling::Shrink);
    EXPECT_EQ(s.ignored, (std::vector<std::string>{"0x", "1000x", "frobnicate", "3-x"}));
}

TEST(PrintSettings, PaperBandsIncludeTheirEndsInEitherOrientation) {
    struct Case {
        double w, h;
        int code;
    };
    // Bands are in inches and include their ends: 8.26 x 11.70 is still A4, but 8.25 x 11.69 is
    // not. A square matches nothing.
    const Case cases[] = {
        {8.27, 11.69, kPaperA4},  {11.69, 8.27, kPaperA4},  {8.26, 11.70, kPaperA4},
        {8.5, 11, kPaperLetter},  {8.5, 14, kPaperLegal},   {11, 17, kPaperTabloid},
        {5.5, 8.5, kPaperStatement}, {5.83, 8.27, kPaperA5}, {11.69, 16.54, kPaperA3},
        {8.25, 11.69, kPaperNone}, {9, 9, kPaperNone},
    };
    for (const Case& c : cases) EXPECT_EQ(PaperSizeForPage(c.w, c.h), c.code) << c.w << "x" << c.h;
    EXPECT_STREQ(PaperMediaName(kPaperLetter), "na_letter_8.5x11in");
    EXPECT_EQ(PaperMediaName(kPaperNone), nullptr);
}

TEST(PrintSettings, TraysAreFoundByLooseNameOrNumber) {
    std::vector<std::string> trays = {"tray-1", "tray-2", "manual"};
    // Names match ignoring case and separators. A bare number picks the tray by 1-based position,
    // so '3' is 'manual' and '4' finds nothing.
    EXPECT_EQ(FindTray(trays, "Tray 2"), "tray-2");
    EXPECT_EQ(FindTray(trays, "TRAY_1"), "tray-1");
    EXPECT_EQ(FindTray(trays, "Manual"), "manual");
    EXPECT_EQ(FindTray(trays, "3"), "manual");
    EXPECT_FALSE(FindTray(trays, "4"));
    EXPECT_FALSE(FindTray(trays, "envelope"));

    PrintSettings s = ParsePrintSettings("3x,duplexshort,bin=Tray2,monochrome", 1);
    // bin=Tray2, with no separator at all, still finds tray-2; the media given is passed through
    // as-is.
    PrintOptions o = JobOptionsFromSettings(s, "iso_a4_210x297mm", trays);
    EXPECT_EQ(o, (PrintOptions{{"copies", "3"}, {"sides", "two-sided-short-edge"},
                               {"print-color-mode", "monochrome"}, {"media", "iso_a4_210x297mm"},
                               {"media-source", "tray-2"}}));
}

// Letter at 100 dpi with half-inch margins.
SheetGeometry LetterSheet() {
    SheetGeometry g;
    g.dpi = 100;
    g.width = 850;
    g.height = 1100;
    g.printable = DRect(50, 50, 750, 1000);
    return g;
}

TEST(PrintPlacement, LandscapePageOnPortraitPaperTurnsBy270) {
    // A 10 x 5 inch page (72 units per inch).
    SheetPlacement p = PlacePageOnSheet(LetterSheet(), {720, 360}, {}, 72, PrintScaling::Shrink);
    // The page is wider than tall on tall paper, so it turns by 270; on landscape paper a wide
    // page is not turned.
    EXPECT_EQ(p.rotation, 270);
    // Portrait on landscape paper turns by 90.
    SheetGeometry land = LetterSheet();
    land.landscape = true;
    EXPECT_EQ(PlacePageOnSheet(land, {360, 720}, {}, 72, PrintScaling::Fit).rotation, 90);
    EXPECT_EQ(PlacePageOnSheet(land, {720, 360}, {}, 72, PrintScaling::Fit).rotation, 0);
}

TEST(PrintPlacement, ShrinkNeverEnlargesFitFillsThePrintableWidthNoscaleIsRealSizeInTheCorner) {
    SheetGeometry g = LetterSheet();
    // z0 maps page units to sheet pixels at real size: 100 px per inch over 72 units per inch,
    // about 1.389.
    double z0 = 100.0 / 72;
    // A small page: shrink keeps its real size, centred.
    SheetPlacement small = PlacePageOnSheet(g, {144, 72}, {}, 72, PrintScaling::Shrink);
    EXPECT_DOUBLE_EQ(small.zoom, z0);
    EXPECT_EQ(small.rotation, 270);
    // Turned, the 2 x 1 in page is 100 x 200 px, centred at (850-100)/2 = 375 and (1100-200)/2 =
    // 450.
    EXPECT_DOUBLE_EQ(small.origin.x, (850 - 100) / 2);
    EXPECT_DOUBLE_EQ(small.origin.y, (1100 - 200) / 2);
    // Fit makes the rotated page as wide as the printable area.
    SheetPlacement fit = PlacePageOnSheet(g, {400, 350}, {}, 72, PrintScaling::Fit);
    EXPECT_EQ(fit.rotation, 270);
    // Turned, the 350-unit side runs across, so zoom is 750 / 350, about 2.14.
    EXPECT_DOUBLE_EQ(fit.zoom * 350, 750);
    EXPECT_DOUBLE_EQ(fit.origin.x, 50);
    // A big page shrinks to the printable area.
    SheetPlacement big = PlacePageOnSheet(g, {1440, 2000}, {}, 72, PrintScaling::Shrink);
    // Height limits the zoom: 2000 units at 0.5 fill the 1000 px printable height, while 720 px of
    // width fits in 750.
    EXPECT_DOUBLE_EQ(big.zoom, 1000.0 / 2000);
    // Noscale: real size at the paper's corner.
    SheetPlacement none = PlacePageOnSheet(g, {1440, 2000}, {}, 72, PrintScaling::None);
    EXPECT_DOUBLE_EQ(none.zoom, z0);
    EXPECT_EQ(none.origin, (DPoint{0, 0}));
}

TEST(PrintPlacement, ContentIsMovedIntoThePrintableArea) {
    SheetGeometry g = LetterSheet();
    // A page as big as the paper whose content hugs its left edge: the
    // content, not the page, has to fit, and is then moved right.
    SheetPlacement p = PlacePageOnSheet(g, {612, 792}, DRect(0, 100, 300, 500), 72, PrintScaling::Shrink);
    double contentLeft = p.origin.x + p.zoom * 0;
    EXPECT_GE(contentLeft + 1e-9, 50);
    double contentBottom = p.origin.y + p.zoom * 600;
    EXPECT_LE(contentBottom, 1050 + 1e-9);
}

TEST(PrintPlacement, SelectionKeepsItsLayoutAndIsCentred) {
    SheetGeometry g = LetterSheet();
    std::vector<DRect> rects = {DRect(100, 100, 200, 50), DRect(100, 200, 100, 50)};
    // The selection's bounds are 200 x 150 units, so Fit gives zoom 750 / 200 = 3.75. The 100-unit
    // gap between the rects becomes 375 px, and centring puts the top at 50 + (1000 - 562.5) / 2 =
    // 268.75.
    SelectionPlacement p = PlaceSelectionOnSheet(g, rects, 72, PrintScaling::Fit);
    EXPECT_DOUBLE_EQ(p.zoom, 750.0 / 200);
    ASSERT_EQ(p.origins.size(), 2u);
    EXPECT_DOUBLE_EQ(p.origins[0].x, 50);
    EXPECT_DOUBLE_EQ(p.origins[1].y - p.origins[0].y, 100 * p.zoom);
    EXPECT_DOUBLE_EQ(p.origins[0].y, 50 + (1000 - p.zoom * 150) / 2);
}

TEST(PrintPlacement, BitmapsStayUnderThePixelLimit) {
    // The factor divides each side, and the expected factors are powers of two. A2 at about 139 MP
    // halves per side to 34.8 MP. 120000 squared needs 16, though 15 would already give 64 MP.
    EXPECT_EQ(BitmapReduction(4960, 7016, 72e6), 1);          // A4 at 600 dpi
    EXPECT_EQ(BitmapReduction(7016, 9921, 72e6), 1);          // A3 at 600 dpi: 69.6 MP
    EXPECT_EQ(BitmapReduction(9921, 14032, 72e6), 2);         // A2
    EXPECT_EQ(BitmapReduction(120000, 120000, 72e6), 16);     // 200 inches at 600 dpi
}

// A job file written by our writer opens in our own PDF engine with the
// sheets' sizes and pixels.
TEST(ImageSheetWriter, WritesSheetsThatReadBack) {
    std::string path = testsupport::MakeTempDir() + "/sheets.pdf";
    std::unique_ptr<ImageSheetWriter> w = ImageSheetWriter::Create(path);
    ASSERT_TRUE(w);
    // Byte 2 of each Bgrx32 pixel is red, so this image is pure red. The Palette8 image uses index
    // 1, the grey entry.
    auto red = RenderedBitmap::Create(RenderedBitmap::Layout::Bgrx32, 10, 10);
    for (int y = 0; y < 10; y++) {
        for (int x = 0; x < 10; x++) red->Row(y)[x * 4 + 2] = 0xFF;
    }
    auto grey = RenderedBitmap::Create(RenderedBitmap::Layout::Palette8, 4, 4, {0x000000, 0x808080});
    for (int y = 0; y < 4; y++) memset(grey->Row(y), 1, 4);
    // Sheet 1 is 200 x 100 with red on its left half. Sheet 2 is 100 x 300 with grey at x 50..100,
    // y 200..300.
    w->BeginSheet(200, 100);
    ASSERT_TRUE(w->AddImage(*red, DRect(0, 0, 100, 100)));
    ASSERT_TRUE(w->EndSheet());
    w->BeginSheet(100, 300);
    ASSERT_TRUE(w->AddImage(*grey, DRect(50, 200, 50, 100)));
    ASSERT_TRUE(w->EndSheet());
    ASSERT_TRUE(w->Finish());

    std::unique_ptr<DocEngine> e = EngineFactory::CreateEngine(path);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->PageCount(), 2);
    EXPECT_EQ(e->PageMediabox(1).Size(), (DSize{200, 100}));
    EXPECT_EQ(e->PageMediabox(2).Size(), (DSize{100, 300}));
    // At zoom 0.5 sheet 1 renders 100 x 50, so x 10 falls in the red half and x 75 in the empty
    // half.
    auto b1 = e->RenderBitmap(1, 0.5f, 0);
    ASSERT_TRUE(b1);
    EXPECT_EQ(b1->PixelRgb(10, 25), 0xFF0000u);
    EXPECT_EQ(b1->PixelRgb(75, 25), 0xFFFFFFu);
    // The grey square lands at x 25..50, y 100..150 of the half-size render; the other two probes
    // miss it to the left and above.
    auto b2 = e->RenderBitmap(2, 0.5f, 0);
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2->PixelRgb(37, 125), 0x808080u);  // the bottom-right quarter
    EXPECT_EQ(b2->PixelRgb(10, 125), 0xFFFFFFu);
    EXPECT_EQ(b2->PixelRgb(37, 50), 0xFFFFFFu);
}


void SetUpJob(PrintJob& job, DocEngine* e, const std::string& out, std::vector<PrintRange> ranges) {
    job.engine = e;
    job.ranges = std::move(ranges);
    job.sheet = LetterSheet();
    job.outputPath = out;
}

TEST(PrintDocument, VectorSheetsKeepTextAndAreSmallerThanBitmaps) {
    std::string src = WriteTextPdf(6);
    std::unique_ptr<DocEngine> e = EngineFactory::CreateEngine(src);
    ASSERT_TRUE(e);
    std::string dir = testsupport::MakeTempDir();
    PrintJob vec;
    SetUpJob(vec, e.get(), dir + "/v.pdf", {{3, 5}});
    // The same Letter sheet at 600 dpi: every dimension times six, with 300 px margins.
    vec.sheet.dpi = 600;
    vec.sheet.width *= 6, vec.sheet.height *= 6;
    vec.sheet.printable = DRect(300, 300, 4500, 6000);
    std::vector<std::pair<int, int>> progress;
    ASSERT_TRUE(PrintDocument(vec, [&](int i, int n) { progress.push_back({i, n}); }));
    // Four calls for three sheets, with the first sheet reported twice.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {1, 3}, {2, 3}, {3, 3}}));
    PrintJob bmp;
    SetUpJob(bmp, e.get(), dir + "/b.pdf", {{3, 5}});
    bmp.sheet = vec.sheet;
    bmp.asImage = true;
    ASSERT_TRUE(PrintDocument(bmp));
    auto size = [](const std::string& p) { return std::filesystem::file_size(p); };
    EXPECT_LE(size(dir + "/v.pdf") * 10, size(dir + "/b.pdf"));
    if (testsupport::HaveTool("pdftotext")) {
        // Pages 3-5 make sheet 2 page 4, whose words must survive as text in the vector file but
        // not in the bitmap one.
        std::string text = testsupport::ToolOutput({"pdftotext", "-f", "2", "-l", "2", dir + "/v.pdf", "-"});
        EXPECT_NE(text.find("word4x"), std::string::npos) << text;
        EXPECT_EQ(testsupport::ToolOutput({"pdftotext", dir + "/b.pdf", "-"}).find("word"), std::string::npos);
    }
}

TEST(PrintDocument, CancelledJobStopsAndAJobWithoutPagesFails) {
    std::string src = WriteTextPdf(6);
    std::unique_ptr<DocEngine> e = EngineFactory::CreateEngine(src);
    ASSERT_TRUE(e);
    std::string dir = testsupport::MakeTempDir();
    PrintJob job;
    SetUpJob(job, e.get(), dir + "/c.pdf", {{1, 6}});
    int seen = 0;
    // Cancelling from inside the callback at sheet 2 stops the job before sheet 3 and makes it
    // fail.
    EXPECT_FALSE(PrintDocument(job, [&](int i, int) {
        seen = i;
        if (i == 2) job.Cancel();
    }));
    EXPECT_EQ(seen, 2);
    PrintJob none;
    SetUpJob(none, e.get(), dir + "/n.pdf", {{2, 2}});
    // Range 2-2 filtered to odd pages leaves nothing, so the job counts 0 sheets, fails and writes
    // no output file.
    none.parity = PrintParity::Odd;
    EXPECT_EQ(PrintJobTotal(none), 0);
    EXPECT_FALSE(PrintDocument(none));
    EXPECT_FALSE(std::filesystem::exists(dir + "/n.pdf"));
}

}  // namespace
