// libFuzzer target: the TCR decompressor and the text-to-HTML conversion
// (links, e-mail addresses, form feeds, RFC headings and their contents).
// The first byte picks the file name: TCR, RFC or plain text.
// Built by build_ebook_fuzz.sh, not by CMake.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ebook/HtmlTokenizer.h"
#include "ebook/TextBook.h"

namespace {

struct CountingVisitor : TocVisitor {
    void Visit(const std::u16string&, const std::u16string&, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kNames[] = {"book.tcr", "rfc2616.txt", "notes.txt", "book.tcr"};
    const char* name = kNames[data[0] & 3];
    std::string_view text((const char*)data + 1, size - 1);

    std::string plain = TcrDecompress(text, 1 << 20);
    if (plain.size() > (1u << 20)) std::abort();

    auto book = TextBook::CreateFromData(text, name);
    if (!book) std::abort();  // text always loads
    std::string_view html = book->GetHtmlData();
    if (!html.starts_with("<pre>") || !html.ends_with("</pre>")) std::abort();
    // Our own markup must never leave a tag open.
    HtmlTokenizer tok(html.data(), html.size());
    while (HtmlToken* t = tok.Next()) {
        if (t->IsError() && t->error == HtmlTokenError::UnclosedTag) std::abort();
    }
    CountingVisitor toc;
    if (book->HasToc()) book->ParseToc(&toc);
    return 0;
}
