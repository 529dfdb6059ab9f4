// An XPS package on arbitrary bytes, read as the engine reads it before the
// library sees a page: the ZIP's parts (also those stored as pieces), the
// relationships, the FixedPage parts in document order with their sizes,
// and the core properties. No crash, no leak, sizes are positive.
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <mupdf/fitz.h>
}

#include "engines/XpsPackage.h"

namespace {

fz_context* Context() {
    static fz_context* ctx = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, 32 << 20);
        fz_set_warning_callback(c, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(c, [](void*, const char*) {}, nullptr);
        return c;
    }();
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz_context* ctx = Context();
    // The text helpers on the raw bytes as well.
    std::string text = xps::PartTextAsUtf8(data, size);
    if (auto s = xps::FixedPageSize(text)) {
        if (!(s->dx > 0 && s->dy > 0)) abort();
    }
    xps::ResolvePartName("Documents/1/Pages/1.fpage", text.substr(0, 200));
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    fz_archive* zip = nullptr;
    fz_var(buf);
    fz_var(stm);
    fz_var(zip);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, data, size);
        stm = fz_open_buffer(ctx, buf);
        zip = fz_open_zip_archive_with_stream(ctx, stm);
    }
    fz_catch(ctx) {
        fz_drop_archive(ctx, zip);
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
        return 0;
    }
    {
        xps::Package pkg(zip);
        std::vector<std::string> pages = pkg.FixedPageNames(ctx);
        for (size_t i = 0; i < pages.size() && i < 16; i++) {
            if (auto bytes = pkg.ReadPart(ctx, pages[i])) {
                std::string page = xps::PartTextAsUtf8(bytes->data(), bytes->size());
                if (auto s = xps::FixedPageSize(page)) {
                    if (!(s->dx > 0 && s->dy > 0)) abort();
                }
            }
        }
        xps::CoreProperties props;
        pkg.ReadCoreProperties(ctx, &props);
    }
    fz_drop_archive(ctx, zip);
    fz_drop_stream(ctx, stm);
    fz_drop_buffer(ctx, buf);
    return 0;
}
