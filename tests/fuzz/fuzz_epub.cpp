// libFuzzer target: EPUB books from ZIP data in memory: the container, the
// package's metadata, manifest and spine, encryption.xml, the NCX or
// navigation contents, and image and style-sheet lookups.
// Built by build_ebook_fuzz.sh, not by CMake.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ebook/EpubBook.h"
#include "ebook/HtmlTokenizer.h"

namespace {

struct CheckingVisitor : TocVisitor {
    void Visit(const std::u16string& title, const std::u16string&, int level) override {
        if (title.empty() || level < 0) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto book = EpubBook::CreateFromData(std::vector<uint8_t>(data, data + size), nullptr, 4 << 20);
    if (!book) return 0;
    std::string_view html = book->GetHtmlData();
    if (html.empty() || html.size() > (4u << 20) || html.data()[html.size()] != '\0') std::abort();
    CheckingVisitor toc;
    if (book->HasToc()) book->ParseToc(&toc);
    // Every image reference, against the page it stands in.
    std::string pagePath;
    HtmlTokenizer tok(html.data(), html.size());
    int lookups = 0;
    while (HtmlToken* t = tok.Next()) {
        if (!t->IsStartTag() && !t->IsEmptyElementTag()) continue;
        if (t->tag == Tag_Pagebreak) {
            if (const HtmlAttr* a = t->GetAttrByName("page_path")) pagePath = a->Val();
        } else if ((t->tag == Tag_Img || t->tag == Tag_Image) && lookups++ < 100) {
            const HtmlAttr* a = t->GetAttrByName("src");
            if (!a) a = t->GetAttrByNameNS("href");
            if (a) book->GetImageData(a->Val(), pagePath);
        } else if (t->tag == Tag_Link && lookups++ < 100) {
            if (const HtmlAttr* a = t->GetAttrByName("href")) book->ReadBookFile(a->Val(), pagePath);
        }
    }
    book->GetImageData("png", "");
    return 0;
}
