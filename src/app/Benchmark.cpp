/*
 * Times document loading, page rendering and ebook typesetting, writing one line per measurement
 * to the given stream. RunBenchmarks treats each job as a file or a directory, and CollectFiles
 * walks directories into a sorted list of files whose names an engine supports. BenchFile sends
 * books to BenchEbook unless the fixed-page UI is requested. Otherwise it opens the file with the
 * engine factory and runs BenchPage on every page or on the pages of the job's ranges. BenchEbook
 * picks the book's kind with EbookKindsOf and typesets the whole book six times.
 */
#include "app/Benchmark.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "ebook/BookTypesetter.h"
#include "ebook/EbookEngine.h"
#include "ebook/EbookReaders.h"
#include "ebook/PoolAllocator.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Declared ahead because BenchFile calls them before their definitions.
std::vector<EngineKind> EbookKindsOf(const std::string& path);
void BenchEbook(const std::string& path, const BenchSettings& settings, FILE* out);

// Loads and then renders one page, timing each step on its own stopwatch. A failure at either step
// prints an error and ends this page only.
void BenchPage(DocEngine& engine, int pageNo, FILE* out) {
    Stopwatch load;
    if (!engine.LoadPageForBench(pageNo)) {
        fprintf(out, "Error: failed to load page %d\n", pageNo);
        return;
    }
    fprintf(out, "pageload   %3d: %.2f ms\n", pageNo, load.ElapsedMs());

    Stopwatch render;
    std::unique_ptr<RenderedBitmap> bmp = engine.RenderBitmap(pageNo, 1.0f, 0);
    if (!bmp) {
        fprintf(out, "Error: failed to render page %d\n", pageNo);
        return;
    }
    // The bitmap is freed before the render stopwatch is read, so its release counts in the render
    // time.
    bmp.reset();
    fprintf(out, "pagerender %3d: %.2f ms\n", pageNo, render.ElapsedMs());
}

void BenchFile(const std::string& path, const std::optional<std::string>& spec, const BenchSettings& settings,
               FILE* out) {
    if (!file::Exists(path)) {
        return;
    }
    // This only checks whether any ebook kind applies; BenchEbook works out which kind actually
    // opens.
    if (!settings.ebookUseFixedPageUI && !EbookKindsOf(path).empty()) {
        BenchEbook(path, settings, out);
        return;
    }
    Stopwatch total;
    fprintf(out, "Starting: %s\n", path.c_str());
    Stopwatch load;
    SetEbookFontSettings({settings.ebookFontName, settings.ebookFontSize, 96});
    std::unique_ptr<DocEngine> engine =
        EngineFactory::CreateEngine(path, nullptr, nullptr, true, true);
    if (!engine) {
        fprintf(out, "Error: failed to load %s\n", path.c_str());
        return;
    }
    fprintf(out, "load: %.2f ms\n", load.ElapsedMs());
    int count = engine->PageCount();
    fprintf(out, "page count: %d\n", count);

    // With no page spec, every page from 1 to the page count is timed. A spec that is not a range
    // list, such as "loadonly", times the load alone.
    if (!spec) {
        for (int pageNo = 1; pageNo <= count; pageNo++) {
            BenchPage(*engine, pageNo, out);
        }
    } else if (auto ranges = ParsePageRanges(*spec)) {
        // "loadonly" is not a range list: only the load is timed.
        for (const PageRange& r : *ranges) {
            // Ranges are clamped to the document. With 10 pages, "8-" (last INT_MAX) times pages 8
            // to 10, and "12-15" times none.
            for (int pageNo = std::max(r.first, 1); pageNo <= std::min(r.last, count); pageNo++) {
                BenchPage(*engine, pageNo, out);
            }
        }
    }
    // The engine is destroyed inside the total stopwatch, so teardown is part of the finished
    // time.
    engine.reset();
    fprintf(out, "Finished (in %.2f ms): %s\n", total.ElapsedMs(), path.c_str());
}

// EPUB, FB2, MOBI and Palm books get the ebook benchmark: typesetting
// the whole book, not rendering pages. The kinds a name suggests come first
// (".prc" is tried as MOBI, then as a Palm book); a book under a name we do
// not know, such as ".azw3", is recognised by its content.
std::vector<EngineKind> EbookKindsOf(const std::string& path) {
    static constexpr EngineKind kKinds[] = {EngineKind::EPUB, EngineKind::FB2, EngineKind::MOBI,
                                            EngineKind::PDB};
    std::vector<EngineKind> kinds;
    // The first pass matches by name and the second by content. The find keeps a kind found by
    // name from being added again, so name matches stay ahead of sniffed ones in the list.
    for (bool sniff : {false, true}) {
        for (EngineKind kind : kKinds) {
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end() &&
                EngineFactory::IsKind(kind, path, sniff)) {
                kinds.push_back(kind);
            }
        }
    }
    return kinds;
}

void BenchEbook(const std::string& path, const BenchSettings& settings, FILE* out) {
    fprintf(out, "Starting: %s\n", path.c_str());
    if (!file::Exists(path)) {
        fprintf(out, "Error: file doesn't exist\n");
        return;
    }
    std::vector<EngineKind> kinds = EbookKindsOf(path);
    if (kinds.empty()) {
        fprintf(out, "Error: not an ebook file\n");
        return;
    }
    Stopwatch load;
    std::unique_ptr<EbookDoc> doc;
    EngineKind kind = EngineKind::None;
    // Kinds are tried in list order. The first one that yields a document sets kind, which chooses
    // the typesetter and the empty-page rule below.
    for (EngineKind candidate : kinds) {
        if ((doc = CreateEbookDoc(candidate, path))) {
            kind = candidate;
            break;
        }
    }
    if (!doc) {
        fprintf(out, "Error: failed to load the file as doc\n");
        return;
    }
    fprintf(out, "load: %.2f ms\n", load.ElapsedMs());

    TypesetterArgs args;
    // A fixed 640 by 520 page keeps page counts and timings comparable between runs.
    args.pageDx = 640;
    args.pageDy = 520;
    args.fontName = settings.ebookFontName.empty() ? "Georgia" : settings.ebookFontName;
    float size = settings.ebookFontSize;
    // Sizes out of range fall back: 40 or 5 become 12.5, while 7 and 32 are kept.
    args.fontSize = size >= 7 && size <= 32 ? size : 12.5f;
    // The engines drop empty pages of MOBI and Palm books only.
    bool skipEmpty = kind == EngineKind::MOBI || kind == EngineKind::PDB;
    static const struct {
        MeasureMethod method;
        const char* label;
    } kRuns[] = {
        {MeasureMethod::Shaped, "gdi       "},         {MeasureMethod::GlyphAdvances, "gdi+      "},
        {MeasureMethod::CachedAdvances, "gdi+ quick"}, {MeasureMethod::Shaped, "gdi       "},
        {MeasureMethod::GlyphAdvances, "gdi+      "},  {MeasureMethod::CachedAdvances, "gdi+ quick"},
    };
    // Six runs are made: the three measuring methods in turn, then the same three again.
    size_t firstPageCount = 0;
    for (size_t i = 0; i < std::size(kRuns); i++) {
        Stopwatch layout;
        // Each run gets a fresh pool. It is declared before the typesetter, so it outlives the
        // typesetter and is destroyed at the end of each iteration.
        PoolAllocator alloc;
        args.textAllocator = &alloc;
        args.measureMethod = kRuns[i].method;
        BookTypesetter typesetter(kind, *doc, args);
        size_t pages = typesetter.Get().FormatAllPages(skipEmpty).size();
        fprintf(out, "%s: %.2f ms\n", kRuns[i].label, layout.ElapsedMs());
        // Only the first run's page count is printed.
        if (i == 0) firstPageCount = pages;
    }
    fprintf(out, "pages: %d\n", (int)firstPageCount);
}

bool IsBenchableByName(const std::string& path) {
    // Books count whatever the ebook settings say.
    return EngineFactory::IsSupportedFile(path, false, true);
}

// Regular files only: devices, sockets and symbolic links are skipped. Names
// are sorted so that runs are comparable.
void CollectFiles(const std::string& dir, std::vector<std::string>& files, int depth = 0) {
    // Descent stops past depth 64, and a directory that did open is still closed.
    DIR* d = opendir(dir.c_str());
    if (!d || depth > 64) {
        if (d) closedir(d);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    closedir(d);
    // Children are visited depth first in sorted order, so a subdirectory's files appear at the
    // subdirectory's place among its siblings.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = file::JoinPath(dir, name);
        struct stat st;
        // lstat reports a link as a link, so S_ISDIR and S_ISREG are both false for it and it is
        // never followed. Entries that fail lstat, for example because they vanished, are skipped.
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            CollectFiles(path, files, depth + 1);
        } else if (S_ISREG(st.st_mode) && IsBenchableByName(path)) {
            files.push_back(path);
        }
    }
}

}  // namespace

void RunBenchmarks(const std::vector<BenchJob>& jobs, const BenchSettings& settings, FILE* out) {
    // CHM files take the fixed-page road until the CHM reader exists.
    for (const BenchJob& job : jobs) {
        // A job path is tried as a file first, and its page spec applies to that file only. Files
        // found in a directory are always timed in full.
        if (file::Exists(job.path)) {
            BenchFile(job.path, job.pageSpec, settings, out);
        } else if (file::DirExists(job.path)) {
            std::vector<std::string> files;
            CollectFiles(job.path, files);
            for (const std::string& f : files) {
                BenchFile(f, std::nullopt, settings, out);
            }
        } else {
            fprintf(out, "Error: file or dir %s doesn't exist\n", job.path.c_str());
        }
        // Flushed after each job so its lines reach the stream before the next job starts.
        fflush(out);
    }
}
