// libFuzzer target: the DjVu engine's own readers. The input is read twice:
// as an s-expression (through the library's reader, as the engine receives
// hidden text, annotations and outlines) walked by the text, hyperlink and
// outline readers; and as a file whose chunk headers give page sizes.
// Built by build_djvu_fuzz.sh, not by CMake.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libdjvu/miniexp.h>

#include "engines/DjVuParsing.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size, pos;
};

miniexp_t ReadExpression(const uint8_t* data, size_t size) {
    Source src{data, size, 0};
    miniexp_io_t io;
    miniexp_io_init(&io);
    io.data[0] = &src;
    io.fgetc = [](miniexp_io_t* io) -> int {
        auto* s = static_cast<Source*>(io->data[0]);
        return s->pos < s->size ? s->data[s->pos++] : EOF;
    };
    io.ungetc = [](miniexp_io_t* io, int c) -> int {
        auto* s = static_cast<Source*>(io->data[0]);
        if (c != EOF && s->pos > 0) s->pos--;
        return c;
    };
    return miniexp_read_r(&io);
}

void CheckToc(const TocItem* item, int& lastId) {
    for (; item; item = item->next.get()) {
        if (item->id <= lastId) std::abort();  // ids run in pre-order
        lastId = item->id;
        CheckToc(item->child.get(), lastId);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    miniexp_t expr = ReadExpression(data, size);
    for (int rotation = 0; rotation < 4; rotation += 3) {
        djvu::PixelMapper mapper{1000, 700, 0, rotation};
        std::vector<IRect> coords;
        std::u16string text = djvu::ExtractText(expr, u"\r\n", mapper, &coords);
        if (coords.size() != text.size()) std::abort();
        for (const djvu::MapArea& a : djvu::ParseHyperlinks(expr, mapper)) {
            djvu::ClassifyUrl(a.url);
        }
    }
    std::vector<djvu::Bookmark> outline = djvu::ParseOutline(expr);
    std::vector<djvu::PageFile> files = {{1, "p1.djvu", "One"}, {2, "p2", "p2"}};
    std::unique_ptr<TocItem> toc = djvu::BuildToc(outline, files);
    int lastId = 0;
    CheckToc(toc.get(), lastId);

    djvu::ReadAt read = [&](uint64_t off, void* buf, size_t len) {
        if (off > size || len > size - off) return false;
        memcpy(buf, data + off, len);
        return true;
    };
    std::vector<djvu::PageInfo> infos;
    int pages = size > 0 ? data[0] % 8 + 1 : 1;
    if (djvu::ReadPageInfos(read, pages, infos) && (int)infos.size() != pages) std::abort();
    for (const djvu::PageInfo& info : infos) {
        DRect box = djvu::PageBoxFromInfo(info);
        if (!(box.dx >= 0 && box.dy >= 0)) std::abort();
    }
    return 0;
}
