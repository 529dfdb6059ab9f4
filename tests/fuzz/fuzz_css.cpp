// libFuzzer target: the CSS reader, lengths and the style rule table. Built
// by build.sh, not by CMake.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ebook/CssReader.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/StyleRules.h"

namespace {

void ReadRules(const char* data, size_t size) {
    CssReader r(data, size);
    int rules = 0;
    while (r.NextRule()) {
        if (++rules > (int)size + 1) std::abort();  // every rule consumes a "{"
        while (const CssSelector* s = r.NextSelector()) {
            if (s->s < data || s->s + s->sLen > data + size) std::abort();
        }
        while (const CssProperty* p = r.NextProperty()) {
            if (p->s < data || p->s + p->sLen > data + size) std::abort();
            ParseLength(p->Value());
        }
    }
}

void ReadInline(const char* data, size_t size) {
    CssReader r(data, size);
    while (const CssProperty* p = r.NextProperty()) ParseLength(p->Value());
    if (r.NextRule()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto copy = std::make_unique<char[]>(size ? size : 1);
    std::memcpy(copy.get(), data, size);
    const char* text = copy.get();
    ReadRules(text, size);
    ReadInline(text, size);

    StyleRuleTable table;
    table.AddStyleSheet(text, size);
    // The same bytes as a style attribute of an element with a class.
    std::string tag = "<p class=note style='";
    tag.append(text, size);
    tag += "'>";
    HtmlTokenizer tok(tag.data(), tag.size());
    if (HtmlToken* t = tok.Next(); t && t->IsTag()) table.ComputeElementStyle(*t);
    return 0;
}
