/*
 * Loads packed translation tables and maps English catalogue texts to the current UI language. A
 * table file holds one NUL-terminated translation per catalogue position. TableFor reads and
 * validates a language's table once and keeps pointers into its bytes. Translate finds the English
 * text's catalogue position and returns that language's entry or the English text. TranslateUtf16
 * additionally caches a UTF-16 copy per language and position, and texts outside the catalogue go
 * to a bounded list. A process-wide store serves the free functions. The file also has helpers for
 * UTF-8 validation, format directives, placeholder filling and moving a mnemonic off a letter that
 * carries a combining mark.
 */
#include "app/Translations.h"

#include <utf8proc.h>
#include <cctype>

#include <unistd.h>

#include <unordered_map>

#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Larger than any real table by far; protects against reading a wrong file.
constexpr int64_t kMaxTableBytes = 4 * 1024 * 1024;
// Caps the list of non-catalogue texts; once it is full, a new text gets kMissingTranslation
// instead.
constexpr size_t kMaxOtherTexts = 64;
constexpr const char* kMissingTranslation = "missing translation";

// Catalogue positions by text. Catalogue entries are unique.
const std::unordered_map<std::string_view, int>& CatalogueIndex() {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        const char* const* entries = EnglishCatalogue();
        for (size_t i = 0; i < kCatalogueSize; i++) {
            m.emplace(entries[i], (int)i);
        }
        return m;
    }();
    return index;
}

// Returns -1 for a text that is not in the catalogue.
int CataloguePosition(std::string_view text) {
    auto it = CatalogueIndex().find(text);
    return it == CatalogueIndex().end() ? -1 : it->second;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is invalid
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) return 1;
    // Lead bytes 0x80 to 0xc1 give 0, because they are continuation bytes or overlong two-byte
    // leads; those above 0xf4 would encode past U+10FFFF.
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (n == 0 || c > 0xf4 || i + n > s.size()) return 0;
    // Keeps the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    uint32_t cp = c & (0x7f >> n);
    for (size_t k = 1; k < n; k++) {
        unsigned char d = (unsigned char)s[i + k];
        if ((d & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3f);
    }
    // E0 80 80 decodes to 0 in three bytes and is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate.
    bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    bool bad = overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff);
    return bad ? 0 : n;
}

std::string ExecutableFolder() {
    std::string path = file::ExecutablePath();
    if (path.empty()) {
        return ".";
    }
    size_t slash = path.rfind('/');
    // An empty path gives "." and a file directly under the root gives "/"; otherwise the result
    // is the path up to its last slash.
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Skips the flags, width, precision and length of a C conversion; returns
// the position of its conversion letter, or npos when there is none.
size_t ConversionLetter(std::string_view f, size_t i) {
    while (i < f.size() && std::string_view("#0-+").find(f[i]) != std::string_view::npos) i++;
    while (i < f.size() && ((f[i] >= '0' && f[i] <= '9') || f[i] == '.')) i++;
    while (i < f.size() && std::string_view("hlLqjzt").find(f[i]) != std::string_view::npos) i++;
    if (i < f.size() && std::string_view("sSdiuxXoeEfFgGcp").find(f[i]) != std::string_view::npos) {
        return i;
    }
    return std::string_view::npos;
}

}  // namespace

// An empty string counts as valid.
bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string TranslationTableFileName(std::string_view code) {
    return std::string(code) + ".lang";
}

// Every position gets a terminator, so an untranslated entry is a lone NUL and the output always
// holds kCatalogueSize of them. Entries past the catalogue are ignored.
std::string PackTranslationTable(const std::vector<std::string>& entries) {
    std::string out;
    for (size_t i = 0; i < kCatalogueSize; i++) {
        if (i < entries.size()) {
            out += entries[i];
        }
        out += '\0';
    }
    return out;
}

std::optional<std::vector<std::string_view>> ParseTranslationTable(std::string_view data) {
    // The trailing NUL guarantees that the last entry is terminated too, which lets find('\0')
    // never return npos below.
    if (data.empty() || data.back() != '\0' || !IsValidUtf8(data)) {
        return std::nullopt;
    }
    std::vector<std::string_view> entries;
    entries.reserve(kCatalogueSize);
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find('\0', start);
        // A table with more entries than the catalogue is rejected here, and one with fewer below,
        // so only an exact count is accepted.
        if (entries.size() == kCatalogueSize) {
            return std::nullopt;
        }
        entries.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    if (entries.size() != kCatalogueSize) {
        return std::nullopt;
    }
    return entries;
}

std::string TranslationsFolderFor(const std::string& exeDir) {
    std::string beside = file::JoinPath(exeDir, "translations");
    // Prefers the folder beside the executable, then the installed layout. If neither exists, it
    // returns the first path anyway, and its table files simply fail to load.
    if (file::DirExists(beside)) return beside;
    // Installed: PREFIX/bin/folvanepdf reads PREFIX/share/folvanepdf/translations.
    std::string installed = file::JoinPath(exeDir, "../share/folvanepdf/translations");
    if (file::DirExists(installed)) return installed;
    return beside;
}

std::string DefaultTranslationsFolder() {
    return TranslationsFolderFor(ExecutableFolder());
}

// Replaces each conversion, whatever its type letter, with the next value in order; "%%" becomes
// "%". A missing value inserts nothing but still counts, so "Page %d of %d" with {"3"} gives "Page
// 3 of ".
std::string FillPlaceholders(std::string_view format, const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i++;
            continue;
        }
        size_t letter = ConversionLetter(format, i + 1);
        if (letter == std::string_view::npos) {
            out += '%';  // a lone percent sign stands for itself
            continue;
        }
        if (next < values.size()) {
            out += values[next];
        }
        next++;
        // Jumps to the conversion letter; the loop's increment then moves past it.
        i = letter;
    }
    return out;
}

// Lists each conversion as written, flags and width included, skipping "%%" and lone percent
// signs. For example, "%s of %5.2f" gives {"%s", "%5.2f"}.
std::vector<std::string> FormatDirectives(std::string_view format) {
    std::vector<std::string> out;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%') {
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            i++;
            continue;
        }
        size_t letter = ConversionLetter(format, i + 1);
        if (letter != std::string_view::npos) {
            out.emplace_back(format.substr(i, letter + 1 - i));
            i = letter;
        }
    }
    return out;
}

// One language's table as read from its file: the file's bytes, and per
// catalogue position the translation or null when it is empty.
struct TranslationStore::Table {
    // Owns the file's bytes. The pointers in entries point into this string, so it must not change
    // after they are set.
    std::string data;
    // Empty when the file was absent, too large or invalid, and otherwise holds exactly
    // kCatalogueSize entries. Each pointer is terminated by the NUL that follows it in data.
    std::vector<const char*> entries;
};

// A text outside the catalogue, kept so that the pointers handed out for it
// stay valid.
struct TranslationStore::OtherText {
    // Both forms are stored so that Translate and TranslateUtf16 can each return a stable pointer
    // or reference.
    std::string utf8;
    std::u16string utf16;
};

TranslationStore::TranslationStore(std::string tablesFolder) : folder_(std::move(tablesFolder)) {}

TranslationStore::~TranslationStore() = default;

void TranslationStore::SetTablesFolder(std::string folder) {
    // Tables already loaded stay cached; only languages loaded later read from the new folder.
    folder_ = std::move(folder);
}

// Caches a table per language index, including a failed load stored as a table without entries, so
// each file is read at most once.
const TranslationStore::Table* TranslationStore::TableFor(int index) {
    if (index == 0) {
        return nullptr;  // English is the catalogue itself
    }
    if (tables_[index]) {
        return tables_[index].get();
    }
    auto table = std::make_unique<Table>();
    std::string path = file::JoinPath(folder_, TranslationTableFileName(LanguageCode(index)));
    int64_t size = file::GetSize(path);
    std::optional<std::vector<uint8_t>> bytes;
    // An empty file or one over kMaxTableBytes is not read, and the table ends up without entries.
    if (size > 0 && size <= kMaxTableBytes) {
        bytes = file::ReadAll(path);
    }
    if (bytes) {
        table->data.assign(bytes->begin(), bytes->end());
    }
    std::optional<std::vector<std::string_view>> entries = ParseTranslationTable(table->data);
    if (entries) {
        for (std::string_view e : *entries) {
            table->entries.push_back(e.empty() ? nullptr : e.data());
        }
    }
    // Stored even without entries, so a missing file is not looked up again.
    tables_[index] = std::move(table);
    return tables_[index].get();
}

bool TranslationStore::SetUiLanguage(std::string_view code) {
    // Selecting the current language again changes nothing.
    if (current_ >= 0 && code == LanguageCode(current_)) {
        return true;
    }
    int index = LanguageIndex(code);
    if (index < 0) {
        return false;
    }
    current_ = index;
    // May be a table without entries; Translate then falls back to English for every text.
    currentTable_ = TableFor(index);
    // The UTF-16 cache row is sized once per language and kept across switches, so conversions
    // survive switching back.
    if (converted_[index].empty()) {
        converted_[index].resize(kCatalogueSize);
    }
    return true;
}

void TranslationStore::EnsureLanguage() {
    // The first translation without an earlier SetUiLanguage selects English.
    if (current_ < 0) {
        SetUiLanguage("en");
    }
}

int TranslationStore::CurrentLanguageIndex() const {
    return current_ < 0 ? 0 : current_;
}

const char* TranslationStore::CurrentLanguageCode() const {
    return LanguageCode(CurrentLanguageIndex());
}

bool TranslationStore::IsUiRightToLeft() const {
    return IsRightToLeftLanguage(CurrentLanguageIndex());
}

bool TranslationStore::HasTable() const {
    // True for English, which needs no file, or for a table that loaded with all its entries.
    return CurrentLanguageIndex() == 0 || (currentTable_ && !currentTable_->entries.empty());
}

// A linear search through the list. Entries are never removed, so returned pointers stay valid for
// the store's lifetime.
TranslationStore::OtherText* TranslationStore::FindOtherText(std::string_view text) {
    for (const std::unique_ptr<OtherText>& o : others_) {
        if (o->utf8 == text) {
            return o.get();
        }
    }
    if (others_.size() >= kMaxOtherTexts) {
        return nullptr;
    }
    auto o = std::make_unique<OtherText>();
    o->utf8 = text;
    o->utf16 = str::ToUtf16(text);
    others_.push_back(std::move(o));
    return others_.back().get();
}

const char* TranslationStore::Translate(const char* english) {
    EnsureLanguage();
    // A null argument is looked up as the empty text.
    std::string_view text = english ? english : "";
    int pos = CataloguePosition(text);
    if (pos < 0) {
        OtherText* o = FindOtherText(text);
        return o ? o->utf8.c_str() : kMissingTranslation;
    }
    // The fallback is per entry, so a partly translated table shows English only where its entries
    // are empty.
    if (currentTable_ && !currentTable_->entries.empty() && currentTable_->entries[pos]) {
        return currentTable_->entries[pos];
    }
    return EnglishCatalogue()[pos];
}

const std::u16string& TranslationStore::TranslateUtf16(const char* english) {
    static const std::u16string missing = str::ToUtf16(kMissingTranslation);
    EnsureLanguage();
    std::string_view text = english ? english : "";
    int pos = CataloguePosition(text);
    if (pos < 0) {
        OtherText* o = FindOtherText(text);
        return o ? o->utf16 : missing;
    }
    // Cached per language and position, converting the result of Translate, so English fallbacks
    // are cached too. The unique_ptr keeps each returned reference valid while the store lives.
    std::unique_ptr<std::u16string>& slot = converted_[current_][pos];
    if (!slot) {
        slot = std::make_unique<std::u16string>(str::ToUtf16(Translate(english)));
    }
    return *slot;
}

TranslationStore& GlobalTranslations() {
    // Created on first use, with the folder resolved at that point.
    static TranslationStore store(DefaultTranslationsFolder());
    return store;
}

bool SetUiLanguage(std::string_view code) {
    return GlobalTranslations().SetUiLanguage(code);
}

const char* Translate(const char* english) {
    return GlobalTranslations().Translate(english);
}

const std::u16string& TranslateUtf16(const char* english) {
    return GlobalTranslations().TranslateUtf16(english);
}

bool IsUiRightToLeft() {
    return GlobalTranslations().IsUiRightToLeft();
}

const char* CurrentUiLanguage() {
    return GlobalTranslations().CurrentLanguageCode();
}

void SetTranslationsFolder(std::string folder) {
    GlobalTranslations().SetTablesFolder(std::move(folder));
}

// Finds the first single "&". If the code point it marks is followed by a combining mark (Mn, Mc
// or Me), it removes that "&". When the English label's mnemonic sits on an ASCII letter or digit,
// it appends "(&X)" with that character upper-cased, placed before the accelerator. For example,
// with English "&Open\tCtrl+O", such a translation ends in "(&O)\tCtrl+O".
std::string KeepMnemonicClustersWhole(std::string_view translated, std::string_view english) {
    size_t amp = 0;
    while ((amp = translated.find('&', amp)) != std::string_view::npos && amp + 1 < translated.size() &&
           translated[amp + 1] == '&') {
        amp += 2;  // "&&" is a literal ampersand
    }
    // With no single "&", or with "&" as the last byte, the text is returned unchanged.
    if (amp == std::string_view::npos || amp + 1 >= translated.size()) return std::string(translated);
    // The marked character, then the one after it.
    auto* p = (const utf8proc_uint8_t*)translated.data() + amp + 1;
    auto left = (utf8proc_ssize_t)(translated.size() - amp - 1);
    utf8proc_int32_t marked = 0, next = 0;
    utf8proc_ssize_t len = utf8proc_iterate(p, left, &marked);
    // Both the marked code point and the one after it must decode; otherwise the text is returned
    // unchanged.
    if (len <= 0 || len >= left || utf8proc_iterate(p + len, left - len, &next) <= 0) return std::string(translated);
    utf8proc_category_t cat = utf8proc_category(next);
    if (cat != UTF8PROC_CATEGORY_MN && cat != UTF8PROC_CATEGORY_MC && cat != UTF8PROC_CATEGORY_ME) {
        return std::string(translated);
    }
    std::string text(translated.substr(0, amp));
    text.append(translated.substr(amp + 1));
    size_t tab = text.find('\t');
    std::string accel = tab == std::string::npos ? std::string() : text.substr(tab);
    if (tab != std::string::npos) text.resize(tab);
    size_t e = english.find('&');
    while (e != std::string_view::npos && e + 1 < english.size() && english[e + 1] == '&') e = english.find('&', e + 2);
    // When the English has no single "&" on a letter or digit, the result keeps no mnemonic at
    // all.
    if (e != std::string_view::npos && e + 1 < english.size() && isalnum((unsigned char)english[e + 1])) {
        text += "(&";
        text.push_back((char)toupper((unsigned char)english[e + 1]));
        text += ")";
    }
    return text + accel;
}
