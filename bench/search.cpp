// Searches a document forward from page 1 for a word it does not contain,
// through the page text store and the searcher the find thread uses, and
// prints the times of the passes and the size of the text kept:
//
//   pages: N
//   open: T ms
//   first pass: N ms        (every page's text extracted and scanned)
//   second pass: M ms       (a new search over the text already kept)
//   repeat: R ms            (the same search again: pages known to hold no
//                            match are skipped)
//   text store: B bytes for C units (X bytes per unit)
//
// Usage: bench_search FILE WORD
// bench/search.sh runs it beside `mutool draw -F txt` on a long PDF.
#include <cstdio>
#include <string>

#include "display/PageTextStore.h"
#include "display/TextSearcher.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_search FILE WORD\n");
        return 2;
    }
    Stopwatch open;
    std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(argv[1]);
    if (!engine) {
        fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    double openMs = open.ElapsedMs();
    std::u16string word = str::ToUtf16(argv[2]);
    PageTextStore store(engine.get(), engine->PageCount());

    TextSearcher first(engine.get(), &store);
    first.SetText(word);
    Stopwatch w1;
    bool found1 = first.FindFrom(1, nullptr);
    double ms1 = w1.ElapsedMs();

    TextSearcher second(engine.get(), &store);
    second.SetText(word);
    Stopwatch w2;
    bool found2 = second.FindFrom(1, nullptr);
    double ms2 = w2.ElapsedMs();

    Stopwatch w3;
    first.FindFrom(1, nullptr);
    double ms3 = w3.ElapsedMs();

    size_t bytes = store.MemoryUsed(), units = store.CharCount();
    printf("pages: %d\n", engine->PageCount());
    printf("open: %.0f ms\n", openMs);
    printf("first pass: %.0f ms%s\n", ms1, found1 ? " (found)" : "");
    printf("second pass: %.1f ms%s\n", ms2, found2 ? " (found)" : "");
    printf("repeat: %.2f ms\n", ms3);
    printf("text store: %zu bytes for %zu units (%.1f bytes per unit)\n", bytes, units,
           units ? (double)bytes / (double)units : 0.0);
    return 0;
}
