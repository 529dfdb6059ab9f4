// User-interface translations: the 56 languages, the current language, and
// the lookup of an English catalogue text in it.
//
// Every text the user interface shows is written in the code as its English
// catalogue text and passed through Translate. Texts are UTF-8 in the core:
// Translate returns UTF-8, TranslateUtf16 the same text as UTF-16 for callers
// that count UTF-16 units. Both hand out strings owned by the store that stay
// valid, unchanged, until the process exits (also across language changes).
//
// Language tables are data files, one per language, named "<code>.lang" in the
// translations folder: kCatalogueSize zero-terminated UTF-8 strings in
// catalogue order (the file ends with the last terminator). An empty string
// means "not translated" and shows the English text. A table that is missing,
// too large, has another entry count or holds invalid UTF-8 is ignored as a
// whole: the language stays selected and shows English.
//
// Threading: UI thread only; nothing here is locked. The language table,
// detection and table packing functions are pure and may run anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/TranslationCatalogue.h"

constexpr int kLanguageCount = 56;

// The language table, in its fixed order (index 0 is English).
// -1 when the code is not one of the 56 (exact, case-sensitive match).
int LanguageIndex(std::string_view code);
// The code ("de") and display name ("German (Deutsch)", UTF-8); nullptr when
// the index is out of range.
const char* LanguageCode(int index);
const char* LanguageName(int index);
// Arabic, Hebrew, Kurdish and Persian.
bool IsRightToLeftLanguage(int index);

// Detection. A Windows-style language identifier selects the first language
// with that identifier, else the first whose identifier is its primary part
// (low 10 bits), else "en". "ca-xv" is only ever reached by choice.
const char* UiLanguageFromLanguageId(uint32_t langId);
// The identifier standing for a POSIX locale name such as "de_AT.UTF-8" or
// "sr_RS@latin"; 0 for "C", "POSIX", unknown languages and malformed names.
uint32_t LanguageIdFromLocale(std::string_view locale);
// The language of the locale environment: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG; "en" when none is set or it names no known language.
const char* DetectUiLanguage();

// Language table files.
std::string TranslationTableFileName(std::string_view code);  // "<code>.lang"
// The file contents for these entries (missing entries are written empty,
// extra ones dropped).
std::string PackTranslationTable(const std::vector<std::string>& entries);
// The entries of a table's contents (views into `data`), or none when the
// data is not a well-formed table for this catalogue.
std::optional<std::vector<std::string_view>> ParseTranslationTable(std::string_view data);
// The tables' folder for a program in `exeDir`: "translations" beside it (a
// build tree or portable copy) when that exists, else the installed
// "../share/folvanepdf/translations" when that exists, else the first.
std::string TranslationsFolderFor(const std::string& exeDir);
// TranslationsFolderFor(<folder of the executable>).
std::string DefaultTranslationsFolder();

// Formats a translated text. Each C placeholder (%s, %d, %u, %i, %x, %#x, %f
// and similar) is replaced, in order, by the next of `values`, which the
// caller has already turned into text; "%%" gives "%". Placeholders beyond
// the values become empty. Translations are data files, so they are never
// handed to printf.
std::string FillPlaceholders(std::string_view format, const std::vector<std::string>& values);

// A menu text whose "&" marks a letter followed by a combining mark
// ("&\u092b\u093c..." in Hindi): the toolkit underlines the letter alone and
// so tears its cluster apart, drawing the mark on a dotted circle. Such a
// mnemonic moves to the end as "(&X)" with the English text's letter, or is
// dropped when the English text has none. Other texts come back unchanged.
std::string KeepMnemonicClustersWhole(std::string_view translated, std::string_view english);
// The C placeholders of `format` in order, each as written ("%s", "%#x");
// "%%" and a lone "%" are not placeholders.
std::vector<std::string> FormatDirectives(std::string_view format);
// Whether `data` is well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view data);

// The current language and its converted texts.
class TranslationStore {
  public:
    // `tablesFolder` holds the "<code>.lang" files; it is read the first
    // time each language is made current.
    explicit TranslationStore(std::string tablesFolder);
    ~TranslationStore();
    TranslationStore(const TranslationStore&) = delete;
    TranslationStore& operator=(const TranslationStore&) = delete;

    // Makes the language current; false (and no change) for an unknown code.
    // Callers fall back to a detected language themselves.
    bool SetUiLanguage(std::string_view code);
    // The language made current, "en" until another one is.
    int CurrentLanguageIndex() const;
    const char* CurrentLanguageCode() const;
    bool IsUiRightToLeft() const;
    // Whether the current language's table file was read (always true for
    // English).
    bool HasTable() const;

    // The text in the current language; the English text when it has no
    // translation. A text that is not in the catalogue is returned as it is,
    // for up to 64 distinct such texts; after that new ones give
    // "missing translation". Null is taken as "".
    const char* Translate(const char* english);
    const std::u16string& TranslateUtf16(const char* english);

    // Only affects languages not made current yet.
    void SetTablesFolder(std::string folder);

  private:
    struct Table;
    struct OtherText;
    const Table* TableFor(int index);
    OtherText* FindOtherText(std::string_view text);
    void EnsureLanguage();

    std::string folder_;
    int current_ = -1;
    const Table* currentTable_ = nullptr;
    // Per language: its table once read (entries may be null), and its
    // UTF-16 texts, converted on first use and never freed.
    std::array<std::unique_ptr<Table>, kLanguageCount> tables_;
    std::array<std::vector<std::unique_ptr<std::u16string>>, kLanguageCount> converted_;
    std::vector<std::unique_ptr<OtherText>> others_;
};

// The process-wide store, reading tables from DefaultTranslationsFolder().
TranslationStore& GlobalTranslations();
// Shorthands on the global store.
bool SetUiLanguage(std::string_view code);
const char* Translate(const char* english);
const std::u16string& TranslateUtf16(const char* english);
bool IsUiRightToLeft();
const char* CurrentUiLanguage();
void SetTranslationsFolder(std::string folder);
