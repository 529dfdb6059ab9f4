// Forward and inverse search speed on a long pdflatex document:
//   bench_synctex PDF SOURCE
// prints the first forward search with the loading of the SyncTeX file,
// then the median and maximum of 200 forward searches (lines spread over
// SOURCE) and 200 inverse searches (points spread over the pages), and the
// resident memory.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/Synchronizer.h"
#include "engines/DocEngine.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"

namespace {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    }
    return 0;
}

int CountLines(const std::string& path) {
    std::ifstream f(path);
    return (int)std::count(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>(), '\n');
}

void PrintStats(const char* what, std::vector<double> ms, int failures) {
    std::sort(ms.begin(), ms.end());
    printf("%s: median %.3f ms, max %.3f ms (%zu searches, %d without result)\n", what, ms[ms.size() / 2],
           ms.back(), ms.size(), failures);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_synctex PDF SOURCE\n");
        return 2;
    }
    std::string pdf = argv[1], source = argv[2];
    std::shared_ptr<DocEngine> engine(EngineFactory::CreateEngine(pdf));
    if (!engine) {
        fprintf(stderr, "cannot open %s\n", pdf.c_str());
        return 1;
    }
    int pages = engine->PageCount(), lines = CountLines(source);
    printf("document: %d pages, source: %d lines\n", pages, lines);

    Stopwatch first;
    std::unique_ptr<Synchronizer> sync;
    if (CreateSynchronizer(pdf, engine, &sync) != SyncError::None) {
        fprintf(stderr, "no synchronization file beside %s\n", pdf.c_str());
        return 1;
    }
    DocPos pos;
    SyncError err = sync->SourceToDoc(source, 3, 0, &pos);
    printf("first forward search (with loading): %.1f ms, page %d, error %d\n", first.ElapsedMs(), pos.page,
           (int)err);

    std::vector<double> forward, inverse;
    int forwardMisses = 0, inverseMisses = 0;
    for (int i = 0; i < 200; i++) {
        int line = 3 + (int)((int64_t)i * std::max(lines - 4, 1) / 200);
        Stopwatch t;
        forwardMisses += sync->SourceToDoc(source, line, 0, &pos) != SyncError::None;
        forward.push_back(t.ElapsedMs());
    }
    for (int i = 0; i < 200; i++) {
        int page = 1 + (int)((int64_t)i * pages / 200);
        SourcePos src;
        Stopwatch t;
        inverseMisses += sync->DocToSource(page, 200, 120 + (i * 37) % 560, &src) != SyncError::None;
        inverse.push_back(t.ElapsedMs());
    }
    PrintStats("forward search", forward, forwardMisses);
    PrintStats("inverse search", inverse, inverseMisses);
    printf("resident memory: %.1f MB (peak %.1f MB)\n", StatusMb("VmRSS"), StatusMb("VmHWM"));
    return 0;
}
