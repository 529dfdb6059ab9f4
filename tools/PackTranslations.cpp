// Packs the editable language sources ("de.txt", see
// src/app/TranslationSource.h) into the "<code>.lang" tables the program
// reads, checking every translation on the way. The build runs it, so the
// sources are what people edit and the tables always match the catalogue
// compiled into the program.
//
//   folvane_packtranslations --out DIR SOURCE...
//       writes DIR/<code>.lang for each source. Fails (exit 1) on malformed
//       sources and on translations that break their entry's format
//       directives, accelerator, mnemonic or line breaks. Entries a source
//       lacks are reported and show English.
//   folvane_packtranslations --update SOURCE...
//       rewrites each source in catalogue order, adding the entries it lacks
//       as untranslated, so that translators see what is new.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/TranslationCatalogue.h"
#include "app/TranslationSource.h"
#include "app/Translations.h"
#include "utils/FileUtil.h"

namespace {

// A source's language: its file name without ".txt".
std::string LanguageOfSource(const std::string& path) {
    std::string name(file::BaseName(path));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
        name.resize(name.size() - 4);
    }
    return name;
}

bool ReadText(const std::string& path, std::string* out) {
    std::optional<std::vector<uint8_t>> bytes = file::ReadAll(path);
    if (!bytes) {
        fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    out->assign(bytes->begin(), bytes->end());
    return true;
}

// Names a few of the missing entries; a grown catalogue leaves many.
void ReportMissing(const std::string& path, const TranslationSource& src) {
    if (src.missing.empty()) {
        return;
    }
    fprintf(stderr, "%s: %zu catalogue entries missing (shown in English):", path.c_str(), src.missing.size());
    size_t shown = 0;
    for (int pos : src.missing) {
        if (shown++ == 5) {
            fprintf(stderr, " and %zu more", src.missing.size() - 5);
            break;
        }
        fprintf(stderr, " \"%s\"", EscapeSourceText(EnglishCatalogue()[pos]).c_str());
    }
    fprintf(stderr, "; run with --update to add them\n");
}

bool PackOne(const std::string& path, const std::string& outDir) {
    std::string code = LanguageOfSource(path);
    if (LanguageIndex(code) <= 0) {
        fprintf(stderr, "%s: \"%s\" is not the code of a translated language\n", path.c_str(), code.c_str());
        return false;
    }
    std::string text;
    if (!ReadText(path, &text)) {
        return false;
    }
    TranslationSource src = ParseTranslationSource(text);
    bool ok = src.errors.empty();
    for (const std::string& e : src.errors) {
        fprintf(stderr, "%s: %s\n", path.c_str(), e.c_str());
    }
    for (const std::string& p : CheckTranslationTable(code, src.entries)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), p.c_str());
        ok = false;
    }
    for (const std::string& u : src.unknown) {
        fprintf(stderr, "%s: not in the catalogue, ignored: \"%s\"\n", path.c_str(), EscapeSourceText(u).c_str());
    }
    ReportMissing(path, src);
    if (!ok) {
        return false;
    }
    std::string table = PackTranslationTable(src.entries);
    std::string outPath = file::JoinPath(outDir, TranslationTableFileName(code));
    if (!file::WriteAll(outPath, table.data(), table.size())) {
        fprintf(stderr, "%s: cannot be written\n", outPath.c_str());
        return false;
    }
    return true;
}

bool UpdateOne(const std::string& path) {
    std::string text;
    if (!ReadText(path, &text)) {
        return false;
    }
    TranslationSource src = ParseTranslationSource(text);
    if (!src.errors.empty()) {
        for (const std::string& e : src.errors) {
            fprintf(stderr, "%s: %s\n", path.c_str(), e.c_str());
        }
        fprintf(stderr, "%s: not rewritten; mend it first\n", path.c_str());
        return false;
    }
    std::string out = FormatTranslationSource(src);
    if (out == text) {
        return true;
    }
    if (!file::WriteAll(path, out.data(), out.size())) {
        fprintf(stderr, "%s: cannot be written\n", path.c_str());
        return false;
    }
    printf("%s: rewritten, %zu entries added\n", path.c_str(), src.missing.size());
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: folvane_packtranslations --out DIR SOURCE...\n"
            "       folvane_packtranslations --update SOURCE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    bool ok = true;
    if (strcmp(argv[1], "--out") == 0) {
        if (argc < 4 || !file::DirExists(argv[2])) {
            return Usage();
        }
        for (int i = 3; i < argc; i++) {
            ok = PackOne(argv[i], argv[2]) && ok;
        }
    } else if (strcmp(argv[1], "--update") == 0) {
        for (int i = 2; i < argc; i++) {
            ok = UpdateOne(argv[i]) && ok;
        }
    } else {
        return Usage();
    }
    return ok ? 0 : 1;
}
