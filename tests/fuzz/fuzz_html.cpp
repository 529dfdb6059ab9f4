// libFuzzer target: the HTML tokenizer with attribute scans and lookups,
// reference decoding and the DOM builder. Built by build.sh, not by CMake.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ebook/HtmlDomParser.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/PoolAllocator.h"

namespace {

void Tokenize(const char* data, size_t size) {
    HtmlTokenizer tok(data, size);
    PoolAllocator pool;
    while (HtmlToken* t = tok.Next()) {
        if (t->s < data || t->s + t->sLen > data + size) std::abort();
        if (t->IsText()) {
            const char* r = ResolveEntities(t->s, t->s + t->sLen, &pool);
            if (r != t->s && std::strlen(r) > t->sLen) std::abort();  // never grows
            continue;
        }
        if (!t->IsTag()) continue;
        t->NameIsNS("image");
        while (const HtmlAttr* a = t->NextAttr()) {
            if (a->val < t->s || a->val + a->valLen > t->s + t->sLen) std::abort();
            a->NameIs("href");
            const char* r = ResolveEntities(a->val, a->val + a->valLen, nullptr);
            if (r != a->val) std::free(const_cast<char*>(r));
        }
        t->GetAttrByNameNS("href");
    }
}

void BuildDom(const char* data, size_t size) {
    auto buf = std::make_unique<char[]>(size + 1);
    std::memcpy(buf.get(), data, size);
    buf[size] = 0;
    HtmlDomParser parser;
    if (!parser.Parse(buf.get(), size % 2 ? 65001 : 1252)) return;
    for (HtmlDomNode* n = nullptr; (n = parser.FindElementByNameNS("item", "opf", n));) {
        n->GetAttribute("href");
    }
    if (HtmlDomNode* root = parser.Root()) {
        for (HtmlDomAttr* a = root->attributes; a; a = a->next) root->GetAttribute(a->name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The exact span, in a buffer of its own, so ASan sees any read past it.
    auto copy = std::make_unique<char[]>(size ? size : 1);
    std::memcpy(copy.get(), data, size);
    Tokenize(copy.get(), size);
    BuildDom((const char*)data, size);
    return 0;
}
