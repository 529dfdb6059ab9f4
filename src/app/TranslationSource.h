// The editable form of a language table, and the rules every translation
// must keep.
//
// A source file is UTF-8 text, one per language ("de.txt"). Each entry is two
// lines: the English catalogue text, then its translation after "= ":
//
//     &Open...\tCtrl+O
//     = &Öffnen...\tCtrl+O
//
// A line "=" alone leaves the entry untranslated (it shows English). Inside
// both lines "\t" stands for a tab, "\n" for a line break and "\\" for a
// backslash. Lines starting with "#" and blank lines are comments. Entries may
// come in any order; the packing tool (tools/PackTranslations.cpp) writes the
// table in catalogue order. Entries of the catalogue that a file lacks show
// English and are reported, so that a catalogue that grew is noticed.
//
// Threading: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TranslationSource {
    // kCatalogueSize translations in catalogue order; "" where there is none.
    std::vector<std::string> entries;
    // Catalogue positions the file has no entry for.
    std::vector<int> missing;
    // English texts of entries that are not in the catalogue (any more).
    std::vector<std::string> unknown;
    // Malformed lines, duplicates and invalid UTF-8, as "line N: ...".
    std::vector<std::string> errors;
    // The leading comment lines, kept when the file is rewritten.
    std::vector<std::string> header;
};

TranslationSource ParseTranslationSource(std::string_view text);

// The file text for these translations: the header, then every catalogue
// entry in catalogue order (untranslated ones as "="), then the unknown
// English texts as comments so that nothing typed is lost.
std::string FormatTranslationSource(const TranslationSource& source);

// "\t", "\n" and "\\" as written in source files.
std::string EscapeSourceText(std::string_view text);

// What is wrong with `translated` as the translation of `english`; empty
// when it keeps the English entry's format directives in order, its
// accelerator after "\t", its number of line breaks, and exactly one "&"
// mnemonic on a letter where the English has one (none where it has none).
// `trailingMnemonic` admits the Chinese, Japanese and Korean form: the
// mnemonic as "(&X)" at the end of the label. An empty translation is fine.
std::vector<std::string> CheckTranslation(std::string_view english, std::string_view translated,
                                          bool trailingMnemonic);

// Whether a language writes its mnemonics in the trailing "(&X)" form.
bool UsesTrailingMnemonic(std::string_view code);

// The problems of every entry of a language's table, each as
// "<escaped English>: <problem>".
std::vector<std::string> CheckTranslationTable(std::string_view code,
                                               const std::vector<std::string>& entries);
