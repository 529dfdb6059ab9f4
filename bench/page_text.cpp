// Extracts the text of every page of each file, as the search thread does
// (load the page, then ask for its text with one rectangle per unit), and
// prints per file its name and then "text: N pages, M ms".
//
// Usage: bench_page_text [--dump] FILE...
//   --dump  writes the text of every page (UTF-8) to standard output, each
//           page followed by a form feed; the timing lines then go to
//           standard error.
// bench/page_text.sh compares it with `mutool draw -F txt`.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

int main(int argc, char** argv) {
    bool dump = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--dump") == 0) {
            dump = true;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        fprintf(stderr, "usage: bench_page_text [--dump] FILE...\n");
        return 2;
    }
    FILE* report = dump ? stderr : stdout;
    int status = 0;
    for (const std::string& file : files) {
        Stopwatch watch;
        std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(file);
        if (!engine) {
            fprintf(report, "%s: cannot open\n", file.c_str());
            status = 1;
            continue;
        }
        int pages = engine->PageCount();
        std::vector<IRect> coords;
        for (int p = 1; p <= pages; p++) {
            std::u16string text = engine->ExtractPageText(p, u"\n", &coords);
            if (dump) {
                std::string utf8 = str::ToUtf8(text);
                fwrite(utf8.data(), 1, utf8.size(), stdout);
                fputc('\f', stdout);
            }
        }
        fprintf(report, "%s\ntext: %d pages, %.0f ms\n", file.c_str(), pages, watch.ElapsedMs());
    }
    return status;
}
