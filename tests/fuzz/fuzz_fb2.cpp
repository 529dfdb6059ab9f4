// libFuzzer target: FictionBook 2 books (description, bodies, base64
// binaries, contents), plain or as a ZIP archive in memory.
// Built by build_ebook_fuzz.sh, not by CMake.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ebook/Fb2Book.h"
#include "ebook/HtmlTokenizer.h"

namespace {

struct CountingVisitor : TocVisitor {
    void Visit(const std::u16string& title, const std::u16string&, int) override {
        if (title.empty()) std::abort();  // empty titles are never reported
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto book = Fb2Book::CreateFromData(std::vector<uint8_t>(data, data + size));
    if (!book) return 0;
    std::string_view html = book->GetHtmlData();
    if (html.empty() || html.data()[html.size()] != '\0') std::abort();
    CountingVisitor toc;
    if (book->HasToc()) book->ParseToc(&toc);
    book->GetImageData(book->CoverImage(), "");
    book->GetImageData("#1", "");
    for (auto p : {DocumentProperty::Title, DocumentProperty::Author, DocumentProperty::CreationDate}) {
        book->GetProperty(p);
    }
    return 0;
}
