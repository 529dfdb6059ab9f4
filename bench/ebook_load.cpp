// Ebook loading speed: for each file, the time one reader takes to load it
// (reading the file, decompressing, decoding and writing the HTML buffer) and
// the throughput in MB/s of HTML produced. Times are the thread's CPU time,
// so other work on a shared machine does not count against us. Each file is
// loaded repeatedly for at least half a second and the fastest load is
// reported, so small books give stable figures.
//
//   build/bench/bench_ebook_load FILE...
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "ebook/EbookReaders.h"
#include "ebook/MobiBook.h"
#include "utils/FileUtil.h"

namespace {

double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

const char* KindName(EngineKind kind) {
    switch (kind) {
        case EngineKind::EPUB: return "EPUB";
        case EngineKind::FB2: return "FB2";
        case EngineKind::MOBI: return "MOBI";
        case EngineKind::PDB: return "PDB";
        case EngineKind::HTML: return "HTML";
        case EngineKind::TXT: return "TXT";
        default: return "?";
    }
}

// What compresses the text, for MOBI and Palm books.
std::string Detail(const std::string& path, EngineKind kind) {
    if (kind != EngineKind::MOBI && kind != EngineKind::PDB) return "";
    auto db = PdbReader::FromFile(path);
    auto rec0 = db ? db->Record(0) : std::nullopt;
    if (!rec0 || rec0->size() < 2) return "";
    switch (ReadBE16(rec0->data())) {
        case 1: return "none";
        case 2: return "PalmDoc";
        case 0x4448: return "HUFF/CDIC";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    printf("%-44s %-5s %-10s %10s %12s %9s\n", "file", "kind", "text", "cpu ms", "HTML bytes",
           "MB/s");
    int failures = 0;
    for (int i = 1; i < argc; i++) {
        std::string path = argv[i];
        EngineKind kind = EngineKind::None;
        if (!OpenEbookDoc(path, &kind)) {
            printf("%-44s does not load\n", std::string(file::BaseName(path)).substr(0, 44).c_str());
            failures++;
            continue;
        }
        double best = 1e9, total = 0;
        size_t htmlSize = 0;
        for (int run = 0; run < 1000 && (run < 3 || total < 500); run++) {
            double start = ThreadCpuMs();
            auto doc = CreateEbookDoc(kind, path);
            double ms = ThreadCpuMs() - start;
            htmlSize = doc ? doc->GetHtmlData().size() : 0;
            best = std::min(best, ms);
            total += ms;
        }
        double mbps = best > 0 ? (double)htmlSize / (1 << 20) / (best / 1000.0) : 0;
        printf("%-44s %-5s %-10s %10.3f %12zu %9.1f\n",
               std::string(file::BaseName(path)).substr(0, 44).c_str(), KindName(kind),
               Detail(path, kind).c_str(), best, htmlSize, mbps);
    }
    return failures ? 1 : 0;
}
