// The windowed file stream against the file's own bytes, through the seeks
// and reads a PDF parser makes, and a PDF too large to be read into memory
// opened through it.
#include <gtest/gtest.h>

#include <string>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "engines/MuPdfBase.h"
#include "engines/MuPdfFileStream.h"
#include "engines/PdfEngine.h"

using testsupport::MakeTempDir;
using testsupport::WriteFile;

namespace {

// Bytes that differ at every offset, so a read from the wrong place shows.
std::string PatternBytes(size_t n) {
    // Fills n bytes from a 32-bit state that a multiply-add advances at each step, keeping bits 16
    // to 23 of the state. For a given n the bytes are always the same, so a read can be checked
    // against data at the same offset.
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// One seek and then one read. offset and whence go to fz_seek unchanged, length is the byte count
// asked of fz_read, and what labels the step in failure messages.
struct Step {
    int64_t offset;
    int whence;
    size_t length;
    const char* what;
};

TEST(MuPdfFileStream, ReadsWhatTheFileHoldsWhereverItSeeks) {
    const size_t size = 300 * 1024;  // several windows
    std::string data = PatternBytes(size);
    std::string path = MakeTempDir() + "/pattern.bin";
    ASSERT_TRUE(WriteFile(path, data));
    auto muctx = MuPdfContext::Create();
    fz_context* ctx = muctx->Ctx();
    fz_stream* stm = OpenWindowedFileStream(ctx, path.c_str());
    const Step steps[] = {
        {0, SEEK_SET, 100, "start"},
        {50, SEEK_SET, 10, "back inside the window"},
        {65536 - 5, SEEK_SET, 20, "across the window's end"},
        {200000, SEEK_SET, 1000, "far forward"},
        {1000, SEEK_SET, 70000, "back, longer than a window"},
        {-10, SEEK_END, 10, "from the end"},
        {-5, SEEK_END, 50, "past the end: short"},
        {(int64_t)size + 100, SEEK_SET, 10, "beyond the end: nothing"},
        {10, SEEK_SET, 0, "nothing asked"},
        {100, SEEK_CUR, 30, "relative"},
    };
    // Tracks where the stream should stand after the last read, so SEEK_CUR steps can be
    // predicted. It starts at 0 to match a freshly opened stream.
    int64_t expectPos = 0;
    for (const Step& s : steps) {
        fz_seek(ctx, stm, s.offset, s.whence);
        // Example: {-10, SEEK_END} starts at 307200 - 10 = 307190. The last step, {100, SEEK_CUR},
        // follows the empty read at 10, so it starts at 110.
        int64_t start = s.whence == SEEK_END ? (int64_t)size + s.offset
                        : s.whence == SEEK_CUR ? expectPos + s.offset
                                               : s.offset;
        EXPECT_EQ(fz_tell(ctx, stm), start) << s.what;
        std::string got(s.length, '\0');
        size_t n = fz_read(ctx, stm, (unsigned char*)got.data(), s.length);
        // Nothing is available at or past the end; otherwise it is the smaller of the request and
        // what remains. {-5, SEEK_END, 50} starts at 307195 and leaves 5, so n must be 5. The step
        // at size + 100 must read 0.
        size_t avail = start < (int64_t)size ? std::min(s.length, size - (size_t)start) : 0;
        ASSERT_EQ(n, avail) << s.what;
        // The min keeps substr's start inside data for the step beyond the end, where n is 0 and
        // both sides are empty.
        EXPECT_EQ(got.substr(0, n), data.substr(std::min((size_t)start, size), n)) << s.what;
        expectPos = start + (int64_t)n;
        // The position must advance by exactly the bytes read. After the seek beyond the end it
        // stays at size + 100, and after the short read it stands at the size.
        EXPECT_EQ(fz_tell(ctx, stm), expectPos) << s.what;
    }
    // Byte by byte from the middle, as the lexer reads.
    fz_seek(ctx, stm, 131000, SEEK_SET);
    // Compares 200 consecutive bytes one call at a time, each against the pattern at the same
    // offset.
    for (size_t i = 131000; i < 131200; i++) {
        ASSERT_EQ(fz_read_byte(ctx, stm), (unsigned char)data[i]) << i;
    }
    fz_drop_stream(ctx, stm);
}

// A path that cannot exist must make the open throw through fz_try/fz_catch; the drop runs only if
// a stream came back.
TEST(MuPdfFileStream, MissingFileThrows) {
    auto muctx = MuPdfContext::Create();
    fz_context* ctx = muctx->Ctx();
    bool threw = false;
    fz_try(ctx) {
        fz_drop_stream(ctx, OpenWindowedFileStream(ctx, "/nonexistent/folvane/file.pdf"));
    }
    fz_catch(ctx) {
        threw = true;
    }
    EXPECT_TRUE(threw);
}

// Larger than what the engine reads into memory, so it is read through the
// stream; the pages' objects lie past the padding.
TEST(MuPdfFileStream, LargePdfOpensWithEveryPage) {
    // The 11 << 20 byte padding stream is added first, so its object precedes every page object in
    // the file.
    PdfWriter w;
    w.AddStream("", std::string(11 << 20, 'x'));
    // The Pages number is reserved first so each page can name its parent. Set fills it in once
    // all the kids are known.
    int pagesNum = w.Reserve();
    std::string kids;
    const int kPages = 40;
    for (int i = 0; i < kPages; i++) {
        std::string text = "BT /F1 12 Tf 20 50 Td (Page" + std::to_string(i + 1) + ") Tj ET";
        int content = w.AddStream("", text);
        // Page i + 1 gets a mediabox height of 100 + i, so page p must report 100 + p - 1, and a
        // read of the wrong page's object shows.
        int page = w.Add("<< /Type /Page /Parent " + std::to_string(pagesNum) +
                         " 0 R /MediaBox [0 0 200 " + std::to_string(100 + i) + "] /Contents " +
                         std::to_string(content) + " 0 R /Resources << /Font << /F1 << /Type /Font "
                         "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
        kids += std::to_string(page) + " 0 R ";
    }
    w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    int root = w.Add("<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R >>");
    std::string path = MakeTempDir() + "/large.pdf";
    ASSERT_TRUE(WriteFile(path, w.Finish(root)));

    std::unique_ptr<DocEngine> engine = PdfEngine::CreateFromFile(path, nullptr);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), kPages);
    // The first, a middle and the last page reach objects spread over the part of the file after
    // the padding.
    for (int page : {1, 17, kPages}) {
        EXPECT_DOUBLE_EQ(engine->PageMediabox(page).dy, 100 + page - 1) << page;
        std::u16string text = engine->ExtractPageText(page);
        std::string want = "Page" + std::to_string(page);
        // Only the leading "Page" plus number is compared, so whatever the extraction appends
        // after it does not matter.
        EXPECT_EQ(text.substr(0, want.size()), std::u16string(want.begin(), want.end())) << page;
    }
}

}  // namespace
