/*
 * Looks up installed font files through fontconfig for fonts that documents name without
 * embedding. Each function that creates or frees fontconfig objects takes gFontconfigMutex and
 * calls FcInit first, and gives no result when fontconfig cannot start. A document's font name is
 * first reduced by ParsePdfFontName to a family and style hints. Lookups then build a pattern from
 * family, weight and slant, let the configuration and defaults fill it in, and ask fontconfig for
 * its best match. The match is accepted only when its family agrees with the request under
 * FamilyKey's loose comparison. FontFallbackList keeps a ranked set of scalable fonts together
 * with referenced character sets, and releases them under the lock.
 */
#include "engines/SystemFonts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <mutex>
#include <vector>

#include "utils/StrUtil.h"

namespace {

// Serialises every fontconfig call in this file except FcCharSetHasChar in FirstHolding, whose
// character sets are only read.
std::mutex gFontconfigMutex;

// Lower case without spaces, hyphens or underscores: "Times New Roman" and
// "TimesNewRoman" compare equal.
std::string FamilyKey(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c != ' ' && c != '-' && c != '_') {
            // The cast to unsigned char keeps bytes above 127 from turning negative before the
            // case conversion.
            key.push_back((char)str::ToLowerAscii((unsigned char)c));
        }
    }
    return key;
}

// Family and style hints read from a document's font name. The flags are ORed with the caller's
// own bold and italic, so they can add style but never remove it.
struct ParsedName {
    std::string family;
    bool bold = false;
    bool italic = false;
};

// Example: "ABCDEF+TimesNewRomanPS-BoldItalicMT" loses its tag and splits at the hyphen into
// family "TimesNewRomanPS" and style "bolditalicmt". The "PS" suffix is then dropped, giving
// family "TimesNewRoman" with both bold and italic set.
ParsedName ParsePdfFontName(std::string name) {
    // A subset tag is six capitals and a plus sign.
    if (name.size() > 7 && name[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6; i++) tag &= name[i] >= 'A' && name[i] <= 'Z';
        if (tag) name = name.substr(7);
    }
    ParsedName parsed;
    // Only the first comma or hyphen splits the name; with neither, the style is empty and the
    // whole name is the family.
    size_t sep = name.find_first_of(",-");
    std::string style = sep == std::string::npos ? "" : str::ToLowerAscii(name.substr(sep + 1));
    std::string family = name.substr(0, sep);
    // "PSMT" is tried before its parts so that "ArialPSMT" becomes "Arial". At most one suffix is
    // removed, and at least three characters must remain.
    for (const char* suffix : {"PSMT", "PS", "MT"}) {
        if (family.size() > strlen(suffix) + 2 && family.ends_with(suffix)) {
            family.resize(family.size() - strlen(suffix));
            break;
        }
    }
    parsed.family = family;
    // These are substring tests, so "semibold" and "extrabold" also count as bold; any other
    // weight or slant word is ignored.
    parsed.bold = style.find("bold") != std::string::npos || style.find("black") != std::string::npos;
    parsed.italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
    return parsed;
}

// Lets PatternPtr own the patterns fontconfig creates or returns, destroying each exactly once.
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Runs a match for `pattern`; returns the matched font's pattern.
PatternPtr Match(FcPattern* pattern) {
    // Substitution must fill in the pattern before FcFontMatch runs; the null configuration means
    // fontconfig's current one.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    return PatternPtr(FcFontMatch(nullptr, pattern, &result));
}

// A missing face index leaves 0, the first face, and a missing path gives none. The path is copied
// into a std::string because FcChar8 points into the pattern, which its owner destroys later.
std::optional<SystemFontFile> FileOf(FcPattern* match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        return std::nullopt;
    }
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    return SystemFontFile{(const char*)file, index};
}

}  // namespace

// Refuses fontconfig's substitute for an unknown name: the match counts only when one of its
// family names equals the parsed family under FamilyKey.
std::optional<SystemFontFile> FindSystemFont(const std::string& pdfName, bool bold, bool italic) {
    ParsedName name = ParsePdfFontName(pdfName);
    if (name.family.empty()) {
        return std::nullopt;
    }
    std::lock_guard lock(gFontconfigMutex);
    if (!FcInit()) {
        return std::nullopt;
    }
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, (const FcChar8*)name.family.c_str());
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold || name.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic || name.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    PatternPtr match = Match(pattern.get());
    if (!match) {
        return std::nullopt;
    }
    std::string wanted = FamilyKey(name.family);
    FcChar8* family = nullptr;
    // A matched font may list several family names; each index is tried until fontconfig reports
    // no more.
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &family) == FcResultMatch; i++) {
        if (FamilyKey((const char*)family) == wanted) {
            return FileOf(match.get());
        }
    }
    return std::nullopt;
}


// Unlike FindSystemFont, substitution runs on the pattern before matching, so the accepted
// families can be read from the substituted pattern together with their bindings.
std::optional<SystemFontFile> FindFontForFamily(const std::string& family, bool bold, bool italic,
                                                bool anyMatch) {
    if (family.empty()) {
        return std::nullopt;
    }
    std::lock_guard lock(gFontconfigMutex);
    if (!FcInit()) {
        return std::nullopt;
    }
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, (const FcChar8*)family.c_str());
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    // The requested family and the stand-ins the configuration declares for
    // it are bound strongly; the fonts of the generic default are weak.
    std::vector<std::string> accepted;
    FcPatternIter iter;
    FcPatternIterStart(pattern.get(), &iter);
    // After substitution the family values hold the request, the configured aliases and the
    // generic defaults. Strong and same bindings are kept as keys; weak ones are skipped.
    if (FcPatternFindIter(pattern.get(), &iter, FC_FAMILY)) {
        int count = FcPatternIterValueCount(pattern.get(), &iter);
        for (int i = 0; i < count; i++) {
            FcValue value;
            FcValueBinding binding;
            if (FcPatternIterGetValue(pattern.get(), &iter, i, &value, &binding) == FcResultMatch &&
                value.type == FcTypeString && binding != FcValueBindingWeak) {
                accepted.push_back(FamilyKey((const char*)value.u.s));
            }
        }
    }
    FcChar8* name = nullptr;
    FcResult result;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) {
        return std::nullopt;
    }
    // anyMatch skips the family comparison, but a file path is still required.
    if (anyMatch) {
        return FileOf(match.get());
    }
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; i++) {
        std::string key = FamilyKey((const char*)name);
        for (const std::string& a : accepted) {
            if (a == key) return FileOf(match.get());
        }
    }
    return std::nullopt;
}

std::optional<SystemFontFile> FindSystemCjkFont(const std::string& lang, bool serif) {
    std::lock_guard lock(gFontconfigMutex);
    if (!FcInit()) {
        return std::nullopt;
    }
    PatternPtr pattern(FcPatternCreate());
    // The language set makes fontconfig prefer fonts that cover `lang` within the generic serif or
    // sans-serif family.
    FcPatternAddString(pattern.get(), FC_FAMILY, (const FcChar8*)(serif ? "serif" : "sans-serif"));
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, (const FcChar8*)lang.c_str());
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    // FcPatternAddLangSet stores a copy, so the local set can be destroyed at once.
    FcLangSetDestroy(langs);
    PatternPtr match = Match(pattern.get());
    if (!match) {
        return std::nullopt;
    }
    // fontconfig always answers; only a font that covers the language helps.
    FcLangSet* has = nullptr;
    // FcLangEqual demands the exact language with its territory, so a font for "zh-cn" does not
    // pass for "zh-tw".
    if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &has) != FcResultMatch ||
        FcLangSetHasLang(has, (const FcChar8*)lang.c_str()) != FcLangEqual) {
        return std::nullopt;
    }
    return FileOf(match.get());
}

// FcFontSort with trimming set drops fonts that add no characters to the better-ranked ones, which
// gives the list its order and its pruning. Each kept entry takes its own reference to the
// character set with FcCharSetCopy, because the font set is destroyed before returning.
std::unique_ptr<FontFallbackList> FontFallbackList::Create(const std::string& family, bool bold, bool italic,
                                                           const std::string& lang) {
    std::unique_ptr<FontFallbackList> list(new FontFallbackList());
    std::lock_guard lock(gFontconfigMutex);
    if (!FcInit()) {
        return list;
    }
    PatternPtr pattern(FcPatternCreate());
    if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, (const FcChar8*)family.c_str());
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only well-formed language tags reach fontconfig: a book names its
    // language however it likes.
    bool langOk = !lang.empty() && lang.size() < 36 &&
                  std::all_of(lang.begin(), lang.end(), [](char c) { return isalnum((unsigned char)c) || c == '-' || c == '_'; });
    // A tag that fails the check is simply left out of the pattern; it is not an error.
    if (langOk) FcPatternAddString(pattern.get(), FC_LANG, (const FcChar8*)lang.c_str());
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result;
    FcFontSet* set = FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result);
    if (!set) {
        return list;
    }
    for (int i = 0; i < set->nfont; i++) {
        FcCharSet* charset = nullptr;
        std::optional<SystemFontFile> file = FileOf(set->fonts[i]);
        // Fonts without a file or a character set are skipped, since each entry must be both
        // testable by FirstHolding and loadable.
        if (!file || FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch || !charset) {
            continue;
        }
        // Only files FreeType reads as outlines are any use for drawing.
        FcBool scalable = FcTrue;
        // A font that lacks the FC_SCALABLE property keeps the FcTrue default and stays in the
        // list.
        FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable);
        if (!scalable) continue;
        list->fonts_.push_back({*file, FcCharSetCopy(charset)});
    }
    FcFontSetDestroy(set);
    return list;
}

FontFallbackList::~FontFallbackList() {
    std::lock_guard lock(gFontconfigMutex);
    // Releases the references taken in Create, under the lock because fontconfig objects are
    // freed.
    for (Entry& e : fonts_) FcCharSetDestroy((FcCharSet*)e.charset);
}

std::optional<SystemFontFile> FontFallbackList::FirstHolding(char32_t cp) const {
    // Character sets are only read here, never changed: no lock needed.
    for (const Entry& e : fonts_) {
        // A linear scan, so the best-ranked font that holds cp wins.
        if (FcCharSetHasChar((const FcCharSet*)e.charset, (FcChar32)cp)) return e.file;
    }
    return std::nullopt;
}

void WarmUpSystemFonts() {
    std::lock_guard lock(gFontconfigMutex);
    FcInit();
}
