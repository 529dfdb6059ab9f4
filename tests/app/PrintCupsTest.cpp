// Printing from the command line to a real CUPS server: the program prints,
// cups-pdf writes what the queue received, and the pages are compared with
// the engine's own rendering of the source pages placed where the job puts
// them.
#include "app/CupsPrinter.h"
#include "app/PrintSettings.h"
#include "engines/EngineFactory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "CupsTestServer.h"
#include "PdfFixtures.h"
#include "TestSupport.h"

namespace {

// Writes a generated PDF of `pages` text pages as text.pdf; that file name reaches the queue as
// the job name.
std::string WriteTextPdf(const std::string& dir, int pages) {
    std::string path = dir + "/text.pdf";
    testsupport::WriteFile(path, MakeTextPdf(pages));
    return path;
}

const std::string kProgram = std::string(FOLVANE_BINARY_DIR) + "/folvanepdf";
// Printed and expected sheets are both compared at this resolution.
constexpr int kRasterDpi = 40;

// Reads the whole file as bytes; an unreadable file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}


// The source page as the job places it on `sheet`, in grey at kRasterDpi.
GreyPage ExpectedSheet(DocEngine* e, int pageNo, const SheetGeometry& sheet, PrintScaling scaling,
                       int rotationOverride = -1) {
    // Places the page as the real job does, renders it at the placement's zoom scaled by f, and
    // pastes it in grey onto a white sheet. Example: Letter at 600 dpi is 5100 x 6600 px, and f =
    // 40/600 gives a 340 x 440 sheet. The -0.01 keeps a product like 340.0000001 from rounding up
    // to 341.
    DRect box = e->PageMediabox(pageNo);
    SheetPlacement place = PlacePageOnSheet(sheet, box.Size(), e->PageContentBox(pageNo, RenderTarget::Print),
                                            e->GetFileDPI(), scaling);
    // An override lets a test render the page turned another way than PlacePageOnSheet chose.
    if (rotationOverride >= 0) place.rotation = rotationOverride;
    double f = kRasterDpi / sheet.dpi;
    GreyPage g;
    g.width = (int)std::ceil(sheet.width * f - 0.01);
    g.height = (int)std::ceil(sheet.height * f - 0.01);
    g.pixels.assign((size_t)g.width * g.height, 255);
    auto bmp = e->RenderBitmap(pageNo, (float)(place.zoom * f), place.rotation, nullptr, RenderTarget::Print);
    // A failed render leaves a blank sheet, which has no ink.
    if (!bmp) return g;
    int ox = (int)std::lround(place.origin.x * f), oy = (int)std::lround(place.origin.y * f);
    for (int y = 0; y < bmp->Height(); y++) {
        for (int x = 0; x < bmp->Width(); x++) {
            int sx = ox + x, sy = oy + y;
            // Parts of the page that fall off the sheet are dropped.
            if (sx < 0 || sy < 0 || sx >= g.width || sy >= g.height) continue;
            uint32_t c = bmp->PixelRgb(x, y);
            // Grey is a 30/59/11 weighting of red, green and blue. Pure red gives 255*30/100 = 76,
            // which IsInk counts as ink.
            g.pixels[(size_t)sy * g.width + sx] = (uint8_t)(((c >> 16 & 0xFF) * 30 + (c >> 8 & 0xFF) * 59 + (c & 0xFF) * 11) / 100);
        }
    }
    return g;
}

bool IsInk(uint8_t v) {
    // Pixels darker than 160 count as ink, so a pale grey such as 0xC0 does not.
    return v < 160;
}

// Ink of `a` with no ink of `b` within a pixel.
int UnmatchedInk(const GreyPage& a, const GreyPage& b) {
    // Looks at the 3x3 block around each ink pixel, with bounds checked against b's size. The
    // count is one-sided, so Difference sums both directions.
    int n = 0;
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            if (!IsInk(a.At(x, y))) continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; dy++) {
                for (int dx = -1; dx <= 1 && !found; dx++) {
                    int bx = x + dx, by = y + dy;
                    found = bx >= 0 && by >= 0 && bx < b.width && by < b.height && IsInk(b.At(bx, by));
                }
            }
            n += !found;
        }
    }
    return n;
}

int InkCount(const GreyPage& a) {
    return (int)std::count_if(a.pixels.begin(), a.pixels.end(), IsInk);
}

// How much two sheets differ: the ink of either that the other lacks
// (allowing for a pixel of shift), as a share of all their ink; 1 when the
// sheets differ in size.
double Difference(const GreyPage& a, const GreyPage& b) {
    // A one-pixel size difference is tolerated. Example: 200 ink pixels in each sheet with 5
    // unmatched each way gives 10 / 400 = 0.025; two blank sheets give 0.
    if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) return 1;
    int all = InkCount(a) + InkCount(b);
    return all == 0 ? 0 : (UnmatchedInk(a, b) + UnmatchedInk(b, a)) / (double)all;
}

class PrintCups : public ::testing::Test {
  protected:
    // Skips the test when there is no private CUPS server or no poppler-utils. Otherwise it adds
    // the queue FQ and a temporary directory whose appdata subfolder Run passes with "-appdata".
    void SetUp() override {
        std::string why;
        server = CupsTestServer::Start(&why);
        if (!server) GTEST_SKIP() << "no private CUPS server here: " << why;
        if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "no poppler-utils";
        queue = server->AddQueue("FQ");
        ASSERT_FALSE(queue.empty());
        dir = testsupport::MakeTempDir();
        // Errors would also go to message boxes, which nobody closes here.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        appData = dir + "/appdata";
        mkdir(appData.c_str(), 0700);
    }

    struct Result {
        int exitCode = -1;
        std::string errors;
        double seconds = 0;
    };
    Result Run(std::vector<std::string> args) {
        // Puts the program and its "-appdata" option in front of the caller's arguments. Stderr
        // goes to a file that is read back.
        args.insert(args.begin(), {kProgram, "-appdata", appData});
        std::string err = dir + "/stderr.txt";
        auto start = std::chrono::steady_clock::now();
        Result r;
        r.exitCode = testsupport::RunTool(args, "", err);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.errors = ReadFile(err);
        return r;
    }

    // Prints and returns the output file of the one new job ("" when there
    // is none).
    std::string PrintAndWait(const std::vector<std::string>& args, const std::string& q, int* jobId = nullptr) {
        // Counts the queue's jobs before and after the run and expects exactly one more. The
        // newest job is taken as the last id JobIds returns, and its output is waited for.
        size_t before = server->JobIds(q).size();
        Result r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        std::vector<int> ids = server->JobIds(q);
        EXPECT_EQ(ids.size(), before + 1);
        if (ids.size() != before + 1) return "";
        if (jobId) *jobId = ids.back();
        std::string out = server->WaitForOutput(q, ids.back());
        EXPECT_FALSE(out.empty()) << "job " << ids.back() << " left no output";
        return out;
    }

    // Asks the queue for the geometry of `media` at its own resolution, or at 600 dpi when it
    // reports none. On failure it records a test failure and returns a default SheetGeometry.
    SheetGeometry Sheet(const std::string& q, const std::string& media) {
        std::unique_ptr<CupsPrinter> p = CupsPrinter::Open(q);
        EXPECT_TRUE(p);
        if (!p) return {};
        int dpi = p->Resolution();
        std::optional<SheetGeometry> g = p->Sheet(media, dpi > 0 ? dpi : 600);
        EXPECT_TRUE(g) << media;
        return g.value_or(SheetGeometry{});
    }

    std::unique_ptr<CupsTestServer> server;
    std::string queue, dir, appData;
};

// One row: the settings text, the source pages expected on the sheets, the scaling to model them
// with, the job attributes the server must have recorded, and whether the row needs the queue with
// trays.
struct TableRow {
    const char* settings;
    std::vector<int> pages;  // source pages in print order
    PrintScaling scaling;
    std::map<std::string, std::string> attributes;
    bool trays = false;
};

TEST_F(PrintCups, SettingsTextPicksPagesOrderScalingAndJobOptions) {
    std::string src = WriteTextPdf(dir, 6);
    std::unique_ptr<DocEngine> e = EngineFactory::CreateEngine(src);
    ASSERT_TRUE(e);
    // A second queue, made with trays, for the row that picks a bin.
    std::string trayQueue = server->AddQueue("FT", true);
    ASSERT_FALSE(trayQueue.empty());
    // Ranges clamp to the document, so "0-0" prints page 1 and "999" prints page 6. "5-2" prints
    // backwards, and "1-3,even" leaves only page 2.
    const TableRow rows[] = {
        {"1-3,even,fit", {2}, PrintScaling::Fit, {}},
        {"5-2", {5, 4, 3, 2}, PrintScaling::Shrink, {}},
        {"0-0", {1}, PrintScaling::Shrink, {}},
        {"999", {6}, PrintScaling::Shrink, {{"media", "na_letter_8.5x11in"}}},
        {"3x,duplexshort,bin=Tray 2,1", {1}, PrintScaling::Shrink,
         {{"copies", "3"}, {"sides", "two-sided-short-edge"}, {"media-source", "tray-2"}}, true},
        {"paper=A5,2", {2}, PrintScaling::Shrink, {{"media", "iso_a5_148x210mm"}}},
        {"monochrome,4", {4}, PrintScaling::Shrink, {{"print-color-mode", "monochrome"}}},
    };
    for (const TableRow& row : rows) {
        SCOPED_TRACE(row.settings);
        const std::string& q = row.trays ? trayQueue : queue;
        int jobId = 0;
        std::string out = PrintAndWait({"-print-to", q, "-print-settings", row.settings, src}, q, &jobId);
        if (out.empty()) continue;
        std::map<std::string, std::string> attrs = server->JobAttributes(jobId);
        for (const auto& [name, value] : row.attributes) EXPECT_EQ(attrs[name], value) << name;
        // The program selects the pages itself, so no page-ranges attribute is sent.
        EXPECT_EQ(attrs.count("page-ranges"), 0u);
        EXPECT_EQ(attrs["job-name"], "text.pdf");
        // Rows that set no media are checked against Letter.
        std::string media = attrs["media"].empty() ? "na_letter_8.5x11in" : attrs["media"];
        SheetGeometry sheet = Sheet(q, media);
        PdfInfo info = ReadPdfInfo(out);
        EXPECT_EQ(info.pages, (int)row.pages.size());
        // The output's page size in points must match the sheet; for example, 5100 px at 600 dpi
        // is 5100 * 72 / 600 = 612 points.
        EXPECT_NEAR(info.width, sheet.width * 72 / sheet.dpi, 1.5);
        EXPECT_NEAR(info.height, sheet.height * 72 / sheet.dpi, 1.5);
        std::vector<GreyPage> printed = RasterizePdf(out, kRasterDpi);
        ASSERT_EQ(printed.size(), row.pages.size());
        for (size_t i = 0; i < printed.size(); i++) {
            int pageNo = row.pages[i];
            double same = Difference(printed[i], ExpectedSheet(e.get(), pageNo, sheet, row.scaling));
            // The next source page (6 wraps to 1) must differ clearly, which shows the comparison
            // can tell pages apart.
            double other = Difference(printed[i], ExpectedSheet(e.get(), pageNo % 6 + 1, sheet, row.scaling));
            EXPECT_LT(same, 0.1) << "sheet " << i + 1 << " against page " << pageNo;
            EXPECT_GT(other, 0.3) << "sheet " << i + 1;
        }
    }
}

TEST_F(PrintCups, EveryDocumentKindPrintsARange) {
    struct Kind {
        const char* file;
        const char* range;
        int sheets;
    };
    const Kind kinds[] = {
        {"pdf/sizes.pdf", "1-2", 2},
        {"xps/mb06.xps", "1-2", 2},
        {"djvu/djvu3spec.djvu", "2-3", 2},
        {"images/portrait_2.jpg", "1", 1},
        {"cbz/Captain Science #001.cbz", "2-3", 2},
        {"epub/childrens-literature.epub", "2-3", 2},
        {"ps/tracemonkey-pdftops.ps", "1-2", 2},
    };
    // The default queue is FQ itself, so alternating between -print-to and -print-to-default sends
    // every job to the same queue.
    ASSERT_TRUE(server->SetDefault(queue));
    bool useDefault = false;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.file);
        std::string src = testsupport::CorpusPath(k.file);
        if (src.empty()) continue;
        std::vector<std::string> args = {"-print-settings", std::string(k.range) + ",fit", src};
        if (useDefault) {
            args.insert(args.begin(), "-print-to-default");
        } else {
            args.insert(args.begin(), {"-print-to", queue});
        }
        useDefault = !useDefault;
        std::string out = PrintAndWait(args, queue);
        if (out.empty()) continue;
        EXPECT_EQ(ReadPdfInfo(out).pages, k.sheets);
        std::unique_ptr<DocEngine> e = EngineFactory::CreateEngine(src);
        ASSERT_TRUE(e);
        // atoi reads the range's first number, so "2-3" gives page 2.
        int first = atoi(k.range);
        SheetGeometry sheet = Sheet(queue, server->JobAttributes(server->JobIds(queue).back())["media"]);
        // Asks for sheet 1 only, expects one image, and compares it with the range's first page on
        // the media the job recorded.
        std::vector<GreyPage> printed = RasterizePdf(out, kRasterDpi, 1, 1);
        ASSERT_EQ(printed.size(), 1u);
        GreyPage expected = ExpectedSheet(e.get(), first, sheet, PrintScaling::Fit);
        // Real ink must be expected, so an empty render cannot pass by matching a blank sheet.
        EXPECT_GT(InkCount(expected), 20);
        EXPECT_LT(Difference(printed[0], expected), 0.2)
            << printed[0].width << "x" << printed[0].height << " printed, " << expected.width << "x"
            << expected.height << " expected, media " << server->JobAttributes(server->JobIds(queue).back())["media"];
    }
}

// The queue gets vector sheets for a PDF: glyphs, no page images. (The text
// itself is checked in the job file: cups-pdf's own conversion turns the
// embedded fonts into Type 3 glyphs without their text.)
TEST_F(PrintCups, VectorJobReachesTheQueueAsGlyphs) {
    if (!testsupport::HaveTool("pdfimages") || !testsupport::HaveTool("pdffonts")) GTEST_SKIP() << "no poppler-utils";
    std::string src = WriteTextPdf(dir, 6);
    std::string out = PrintAndWait({"-print-to", queue, "-print-settings", "3-5", src}, queue);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(ReadPdfInfo(out).pages, 3);
    // pdfimages -list prints two header lines, so exactly two lines means no images. pdffonts also
    // has two header lines, so three or more means at least one font.
    std::string images = testsupport::ToolOutput({"pdfimages", "-list", out});
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;  // the header only
    std::string fonts = testsupport::ToolOutput({"pdffonts", out});
    EXPECT_GE(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;
}

TEST_F(PrintCups, LandscapePageTurnsOnPortraitPaper) {
    std::string src = testsupport::CorpusPath("pdf/sizes.pdf");
    if (src.empty()) GTEST_SKIP() << "no corpus";
    std::unique_ptr<DocEngine> e = EngineFactory::CreateEngine(src);
    ASSERT_TRUE(e);
    // Page 3 is printed on Letter with each scaling. It must match the expectation at the rotation
    // PlacePageOnSheet chooses and differ strongly from the page turned by 90, so the direction of
    // the turn is checked as well as the turn.
    for (auto [word, scaling] : {std::pair{"shrink", PrintScaling::Shrink}, {"fit", PrintScaling::Fit},
                                 {"noscale", PrintScaling::None}}) {
        SCOPED_TRACE(word);
        // Letter paper: page 1 is Letter.
        std::string out = PrintAndWait({"-print-to", queue, "-print-settings", std::string("3,paper=letter,") + word, src}, queue);
        if (out.empty()) continue;
        SheetGeometry sheet = Sheet(queue, "na_letter_8.5x11in");
        std::vector<GreyPage> printed = RasterizePdf(out, kRasterDpi);
        ASSERT_EQ(printed.size(), 1u);
        double turned = Difference(printed[0], ExpectedSheet(e.get(), 3, sheet, scaling));
        double wrongWay = Difference(printed[0], ExpectedSheet(e.get(), 3, sheet, scaling, 90));
        EXPECT_LT(turned, 0.2);
        EXPECT_GT(wrongWay, 0.8);
    }
}

TEST_F(PrintCups, BadInputFailsWithItsMessageAndSendsNothing) {
    std::string good = WriteTextPdf(dir, 3);
    std::string broken = dir + "/broken.pdf";
    testsupport::WriteFile(broken, "%PDF-1.4 this is not a document");
    std::string locked = dir + "/locked.pdf";
    // An encrypted one-page PDF that cannot be opened without its password.
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf({TestPage{"[0 0 200 100]", "", "0 0 10 10 re f"}}), locked, "secret"));
    std::string rejecting = server->AddQueue("FR");
    ASSERT_TRUE(server->RejectJobs(rejecting));

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each failure has its own message: an unknown queue, a queue rejecting jobs, an unparsable or
    // locked file, the switch that removes PrinterAccess, and settings that select no page (page 2
    // is not odd).
    const Case cases[] = {
        {{"-print-to", "NoSuchQueue", good}, "Printer with given name doesn't exist"},
        {{"-print-to", rejecting, good}, "Couldn't initialize printer"},
        {{"-print-to", queue, broken}, "Cannot print this file"},
        {{"-print-to", queue, locked}, "Cannot print this file"},
        {{"-print-to", queue, "-restrict", good}, "PrinterAccess"},
        {{"-print-to", queue, "-print-settings", "2,odd", good}, "Couldn't initialize printer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        // Jobs are counted over both queues, so a job sent to either one would show.
        size_t before = server->JobIds(queue).size() + server->JobIds(rejecting).size();
        Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_EQ(server->JobIds(queue).size() + server->JobIds(rejecting).size(), before);
    }
    // Two files, one bad: the exit code counts the failures.
    EXPECT_EQ(Run({"-print-to", queue, "-print-settings", "1", good, broken, broken}).exitCode, 2);

    // A socket nobody listens on: an error within seconds.
    std::string dead = dir + "/dead.sock";
    // The socket is bound and closed at once, so the path exists but nothing accepts connections
    // on it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", dead.c_str());
    ASSERT_EQ(bind(fd, (sockaddr*)&addr, sizeof(addr)), 0);
    close(fd);
    // CUPS_SERVER points at the dead socket for one run and is put back before the checks.
    std::string saved = getenv("CUPS_SERVER");
    setenv("CUPS_SERVER", dead.c_str(), 1);
    Result r = Run({"-print-to", queue, good});
    setenv("CUPS_SERVER", saved.c_str(), 1);
    EXPECT_EQ(r.exitCode, 1);
    // The unreachable server must be reported as a missing printer, and within seconds.
    EXPECT_LT(r.seconds, 10);
    EXPECT_NE(r.errors.find("Printer with given name doesn't exist"), std::string::npos) << r.errors;
}

}  // namespace
