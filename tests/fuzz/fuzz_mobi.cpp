// libFuzzer target: Palm databases through MobiBook and PalmBook (PalmDOC
// and HUFF/CDIC text, trailing entries, EXTH, image records, the book's own
// contents), plus the two decompressors on raw input. The first byte picks
// the path:
//   0..127  the input is a whole database (whose name starts with ASCII,
//           so real books serve as seeds unchanged)
//   128..191  the rest is one PalmDOC record
//   192..255  the rest is "HUFF length (2 bytes), CDIC length (2 bytes),
//             HUFF record, CDIC record, text"
// Built by build_ebook_fuzz.sh, not by CMake.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ebook/MobiBook.h"
#include "ebook/PalmBook.h"
#include "ebook/PalmDecompress.h"

namespace {

// Keep each input cheap: a few MB of text is plenty to reach every branch.
constexpr size_t kMaxText = 4 << 20;

struct CountingVisitor : TocVisitor {
    size_t entries = 0;
    void Visit(const std::u16string&, const std::u16string&, int) override { entries++; }
};

void Database(const uint8_t* data, size_t size) {
    auto book = MobiBook::CreateFromData(std::vector<uint8_t>(data, data + size), nullptr, kMaxText);
    if (!book) return;
    std::string_view html = book->GetHtmlData();
    if (html.size() > kMaxText) std::abort();
    if (html.data()[html.size()] != '\0') std::abort();
    CountingVisitor toc;
    if (book->HasToc()) book->ParseToc(&toc);
    for (size_t i = 0; i <= book->ImageCount(); i++) {
        auto img = book->GetImage(i);
        volatile uint8_t sink = img.empty() ? 0 : img[img.size() - 1];
        (void)sink;
        book->GetImageData(std::to_string(i + 1), "");
    }
    book->CoverImageIndex();
    if (book->HtmlOffsetOfFilepos(html.size()) < html.size()) std::abort();
    if (book->DocType() == PalmDocType::PalmDoc || book->DocType() == PalmDocType::TealDoc) {
        auto palm = PalmBook::CreateFromMobi(*book);
        if (palm && palm->HasToc()) palm->ParseToc(&toc);
    }
}

void PalmDocRecord(const uint8_t* data, size_t size) {
    std::string out = "prefix";
    bool ok = PalmDocDecompress(std::span<const uint8_t>(data, size), out, 4096);
    if (out.compare(0, 6, "prefix") != 0) std::abort();
    if (!ok && out.size() != 6) std::abort();
    if (ok && out.size() > 6 + 4096) std::abort();
}

void HuffCdic(const uint8_t* data, size_t size) {
    if (size < 4) return;
    size_t huffLen = (size_t)data[0] << 8 | data[1];
    size_t cdicLen = (size_t)data[2] << 8 | data[3];
    data += 4;
    size -= 4;
    if (huffLen > size || cdicLen > size - huffLen) return;
    // Copies, so that reading past a record is caught by the sanitizer.
    std::vector<uint8_t> huff(data, data + huffLen), cdic(data + huffLen, data + huffLen + cdicLen);
    std::vector<uint8_t> text(data + huffLen + cdicLen, data + size);
    HuffCdicDecoder dec;
    if (!dec.SetHuffData(huff) || !dec.AddCdicData(cdic)) return;
    std::string out;
    if (dec.Decode(text, out, 8192) && out.size() > 8192) std::abort();
    dec.Decode(text, out, 8192);  // a second record reuses remembered entries
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    if (mode < 128) {
        Database(data, size);
    } else if (mode < 192) {
        PalmDocRecord(data + 1, size - 1);
    } else {
        HuffCdic(data + 1, size - 1);
    }
    return 0;
}
