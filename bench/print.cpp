// Writes a print job file for a document with the real PrintDocument, as a
// print to a queue would (without sending it), and prints
//   "print: N sheets, T ms, M ms/sheet, B bytes, vector|bitmap".
//
// Usage: bench_print FILE DPI [--image] [--pages N-M] [--scaling noscale|shrink|fit] [--paper a4]
//   DPI      the printer's resolution (bitmaps are made at most at 600 dpi)
//   --image  bitmap sheets even where vector sheets are possible
//   --paper  A4 sheets with 5 mm margins; by default the sheet is page 1's
//            own size without margins (as Ghostscript's image devices do)
// bench/print.sh runs it beside Ghostscript.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/PrintJob.h"
#include "engines/EngineFactory.h"
#include "engines/VectorSheetWriter.h"
#include "utils/FileUtil.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_print FILE DPI [--image] [--pages N-M] [--scaling noscale|shrink|fit] [--paper a4]\n");
        return 2;
    }
    std::string file = argv[1];
    double dpi = atof(argv[2]);
    bool image = false, a4 = false;
    std::string pages, scaling = "shrink";
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "--image") == 0) {
            image = true;
        } else if (strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            pages = argv[++i];
        } else if (strcmp(argv[i], "--scaling") == 0 && i + 1 < argc) {
            scaling = argv[++i];
        } else if (strcmp(argv[i], "--paper") == 0 && i + 1 < argc) {
            a4 = strcmp(argv[++i], "a4") == 0;
        }
    }
    std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(file);
    if (!engine || dpi <= 0) {
        fprintf(stderr, "%s: cannot open\n", file.c_str());
        return 1;
    }
    PrintSettings s = ParsePrintSettings(pages + "," + scaling, engine->PageCount());
    PrintJob job;
    job.engine = engine.get();
    job.ranges = s.ranges;
    job.scaling = s.scaling;
    job.asImage = image;
    job.sheet.dpi = dpi;
    if (a4) {
        job.sheet.width = 210 / 25.4 * dpi;
        job.sheet.height = 297 / 25.4 * dpi;
        double m = 5 / 25.4 * dpi;
        job.sheet.printable = DRect(m, m, job.sheet.width - 2 * m, job.sheet.height - 2 * m);
    } else {
        DSize page = engine->PageMediabox(1).Size();
        job.sheet.width = page.dx / engine->GetFileDPI() * dpi;
        job.sheet.height = page.dy / engine->GetFileDPI() * dpi;
        job.sheet.printable = DRect(0, 0, job.sheet.width, job.sheet.height);
    }
    std::string out = (std::filesystem::temp_directory_path() / "bench_print_job.pdf").string();
    job.outputPath = out;
    Stopwatch watch;
    bool ok = PrintDocument(job);
    double ms = watch.ElapsedMs();
    int sheets = PrintJobTotal(job);
    std::error_code ec;
    uintmax_t bytes = std::filesystem::file_size(out, ec);
    std::filesystem::remove(out, ec);
    bool vector = !image && CanWriteVectorSheets(engine.get());
    printf("print: %d sheets, %.0f ms, %.1f ms/sheet, %ju bytes, %s%s\n", sheets, ms, sheets ? ms / sheets : 0,
           ec ? (uintmax_t)0 : bytes, vector ? "vector" : "bitmap", ok ? "" : ", FAILED");
    return ok ? 0 : 1;
}
