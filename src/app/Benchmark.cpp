#include "app/Benchmark.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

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
    bmp.reset();
    fprintf(out, "pagerender %3d: %.2f ms\n", pageNo, render.ElapsedMs());
}

void BenchFile(const std::string& path, const std::optional<std::string>& spec, FILE* out) {
    if (!file::Exists(path)) {
        return;
    }
    Stopwatch total;
    fprintf(out, "Starting: %s\n", path.c_str());
    Stopwatch load;
    std::unique_ptr<DocEngine> engine =
        EngineFactory::CreateEngine(path, nullptr, nullptr, true, true);
    if (!engine) {
        fprintf(out, "Error: failed to load %s\n", path.c_str());
        return;
    }
    fprintf(out, "load: %.2f ms\n", load.ElapsedMs());
    int count = engine->PageCount();
    fprintf(out, "page count: %d\n", count);

    if (!spec) {
        for (int pageNo = 1; pageNo <= count; pageNo++) {
            BenchPage(*engine, pageNo, out);
        }
    } else if (auto ranges = ParsePageRanges(*spec)) {
        // "loadonly" is not a range list: only the load is timed.
        for (const PageRange& r : *ranges) {
            for (int pageNo = std::max(r.first, 1); pageNo <= std::min(r.last, count); pageNo++) {
                BenchPage(*engine, pageNo, out);
            }
        }
    }
    engine.reset();
    fprintf(out, "Finished (in %.2f ms): %s\n", total.ElapsedMs(), path.c_str());
}

bool IsBenchableByName(const std::string& path) {
    static const char* const kEbookExts[] = {".epub", ".fb2", ".fb2z", ".zfb2", ".fb2.zip",
                                             ".mobi", ".prc", ".pdb"};
    if (EngineFactory::IsSupportedFile(path, false, true)) {
        return true;
    }
    return std::any_of(std::begin(kEbookExts), std::end(kEbookExts),
                       [&](const char* ext) { return str::EndsWithI(path, ext); });
}

// Regular files only: devices, sockets and symbolic links are skipped. Names
// are sorted so that runs are comparable.
void CollectFiles(const std::string& dir, std::vector<std::string>& files, int depth = 0) {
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
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = file::JoinPath(dir, name);
        struct stat st;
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
    // Ebook and CHM files take the fixed-page road through the engine
    // factory until their own readers exist.
    (void)settings;
    for (const BenchJob& job : jobs) {
        if (file::Exists(job.path)) {
            BenchFile(job.path, job.pageSpec, out);
        } else if (file::DirExists(job.path)) {
            std::vector<std::string> files;
            CollectFiles(job.path, files);
            for (const std::string& f : files) {
                BenchFile(f, std::nullopt, out);
            }
        } else {
            fprintf(out, "Error: file or dir %s doesn't exist\n", job.path.c_str());
        }
        fflush(out);
    }
}
