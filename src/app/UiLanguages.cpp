// The language table and the choice of a language from the environment.
#include <cstdlib>

#include "app/Translations.h"
#include "utils/StrUtil.h"

namespace {

struct Language {
    const char* code;
    const char* name;  // English name (native name), UTF-8
    uint32_t id;       // Windows-style language identifier, for detection
};

// 0xffff matches no language identifier: that language is only chosen by hand.
constexpr uint32_t kNeverDetected = 0xffff;

constexpr Language kLanguages[kLanguageCount] = {
    {"en", "English", 0x09},
    {"sq", "Albanian (Shqip)", 0x1c},
    {"ar", "Arabic (الْعَرَبيّة)", 0x01},
    {"am", "Armenian (Հայերեն)", 0x2b},
    {"az", "Azerbaijani (Azərbaycanca)", 0x2c},
    {"eu", "Basque (Euskara)", 0x2d},
    {"bs", "Bosnian (Bosanski)", 0x141a},
    {"bg", "Bulgarian (Български)", 0x02},
    {"ca", "Catalan (Català)", 0x03},
    {"ca-xv", "Catalan-Valencian (Català-Valencià)", 0xffff},
    {"cn", "Chinese Simplified (简体中文)", 0x804},
    {"tw", "Chinese Traditional (繁體中文)", 0x404},
    {"hr", "Croatian (Hrvatski)", 0x1a},
    {"cz", "Czech (Čeština)", 0x05},
    {"dk", "Danish (Dansk)", 0x06},
    {"nl", "Dutch (Nederlands)", 0x13},
    {"et", "Estonian (Eesti)", 0x25},
    {"fi", "Finnish (Suomi)", 0x0b},
    {"fr", "French (Français)", 0x0c},
    {"gl", "Galician (Galego)", 0x56},
    {"ka", "Georgian (ქართული)", 0x37},
    {"de", "German (Deutsch)", 0x07},
    {"el", "Greek (Ελληνικά)", 0x08},
    {"he", "Hebrew (עברית)", 0x0d},
    {"hi", "Hindi (हिंदी)", 0x39},
    {"hu", "Hungarian (Magyar)", 0x0e},
    {"id", "Indonesian (Bahasa Indonesia)", 0x21},
    {"ga", "Irish (Gaeilge)", 0x3c},
    {"it", "Italian (Italiano)", 0x10},
    {"ja", "Japanese (日本語)", 0x11},
    {"kr", "Korean (한국어)", 0x12},
    {"ku", "Kurdish (كوردی)", 0x492},
    {"lv", "Latvian (latviešu valoda)", 0x26},
    {"lt", "Lithuanian (Lietuvių)", 0x27},
    {"mk", "Macedonian (македонски)", 0x2f},
    {"my", "Malaysian (Bahasa Melayu)", 0x3e},
    {"ne", "Nepali (नेपाली)", 0x61},
    {"no", "Norwegian (Norsk)", 0x414},
    {"fa", "Persian (فارسی)", 0x29},
    {"pl", "Polish (Polski)", 0x15},
    {"br", "Portuguese - Brazil (Português)", 0x416},
    {"pt", "Portuguese - Portugal (Português)", 0x16},
    {"ro", "Romanian (Română)", 0x18},
    {"ru", "Russian (Русский)", 0x19},
    {"sr-rs", "Serbian (Cyrillic)", 0xc1a},
    {"sp-rs", "Serbian (Latin)", 0x81a},
    {"sk", "Slovak (Slovenčina)", 0x1b},
    {"sl", "Slovenian (Slovenščina)", 0x24},
    {"es", "Spanish (Español)", 0x0a},
    {"sv", "Swedish (Svenska)", 0x1d},
    {"ta", "Tamil (தமிழ்)", 0x49},
    {"tr", "Turkish (Türkçe)", 0x1f},
    {"uk", "Ukrainian (Українська)", 0x22},
    {"uz", "Uzbek (O'zbek)", 0x43},
    {"vn", "Vietnamese (Việt Nam)", 0x2a},
    {"cy", "Welsh (Cymraeg)", 0x52},
};

// Locale languages whose identifier is not simply "primary language, default
// sublanguage", and the identifiers of the languages of the table. Serbian
// uses the older identifiers that the table lists, so that Serbian is not
// taken for Croatian (which owns the bare primary identifier 0x1a).
struct LocaleLanguage {
    const char* lang;     // ISO 639 code as in locale names, lower case
    const char* country;  // "" for any
    const char* modifier; // "" for any
    uint32_t id;
};

constexpr LocaleLanguage kLocaleLanguages[] = {
    {"zh", "TW", "", 0x0404}, {"zh", "HK", "", 0x0c04}, {"zh", "MO", "", 0x1404},
    {"zh", "SG", "", 0x1004}, {"zh", "", "", 0x0804},   {"pt", "BR", "", 0x0416},
    {"pt", "", "", 0x0816},   {"sr", "", "latin", 0x081a}, {"sr", "", "", 0x0c1a},
    {"bs", "", "", 0x141a},   {"hr", "", "", 0x041a},   {"nb", "", "", 0x0414},
    {"no", "", "", 0x0414},   {"nn", "", "", 0x0814},   {"ckb", "", "", 0x0492},
    {"ku", "", "", 0x0492},   {"ca", "", "valencia", 0x0803},
    {"en", "", "", 0x0409},   {"sq", "", "", 0x041c},   {"ar", "", "", 0x0401},
    {"hy", "", "", 0x042b},   {"az", "", "", 0x042c},   {"eu", "", "", 0x042d},
    {"bg", "", "", 0x0402},   {"ca", "", "", 0x0403},   {"cs", "", "", 0x0405},
    {"da", "", "", 0x0406},   {"nl", "", "", 0x0413},   {"et", "", "", 0x0425},
    {"fi", "", "", 0x040b},   {"fr", "", "", 0x040c},   {"gl", "", "", 0x0456},
    {"ka", "", "", 0x0437},   {"de", "", "", 0x0407},   {"el", "", "", 0x0408},
    {"he", "", "", 0x040d},   {"iw", "", "", 0x040d},   {"hi", "", "", 0x0439},
    {"hu", "", "", 0x040e},   {"id", "", "", 0x0421},   {"in", "", "", 0x0421},
    {"ga", "", "", 0x043c},   {"it", "", "", 0x0410},   {"ja", "", "", 0x0411},
    {"ko", "", "", 0x0412},   {"lv", "", "", 0x0426},   {"lt", "", "", 0x0427},
    {"mk", "", "", 0x042f},   {"ms", "", "", 0x043e},   {"ne", "", "", 0x0461},
    {"fa", "", "", 0x0429},   {"pl", "", "", 0x0415},   {"ro", "", "", 0x0418},
    {"ru", "", "", 0x0419},   {"sk", "", "", 0x041b},   {"sl", "", "", 0x0424},
    {"es", "", "", 0x040a},   {"sv", "", "", 0x041d},   {"ta", "", "", 0x0449},
    {"tr", "", "", 0x041f},   {"uk", "", "", 0x0422},   {"uz", "", "", 0x0443},
    {"vi", "", "", 0x042a},   {"cy", "", "", 0x0452},
};

struct LocaleParts {
    std::string lang, country, modifier;
};

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "language[_territory][.codeset][@modifier]"; none when the language part is
// not 2 or 3 letters or the territory is not letters.
std::optional<LocaleParts> SplitLocale(std::string_view s) {
    LocaleParts p;
    size_t at = s.find('@');
    if (at != std::string_view::npos) {
        p.modifier = str::ToLowerAscii(s.substr(at + 1));
        s = s.substr(0, at);
    }
    s = s.substr(0, s.find('.'));
    size_t us = s.find('_');
    std::string_view lang = s.substr(0, us);
    std::string_view country = us == std::string_view::npos ? "" : s.substr(us + 1);
    if (lang.size() < 2 || lang.size() > 3) {
        return std::nullopt;
    }
    for (char c : lang) {
        if (!IsAsciiLetter(c)) return std::nullopt;
    }
    for (char c : country) {
        if (!IsAsciiLetter(c)) return std::nullopt;
    }
    p.lang = str::ToLowerAscii(lang);
    p.country = str::ToLowerAscii(country);
    return p;
}

}  // namespace

int LanguageIndex(std::string_view code) {
    for (int i = 0; i < kLanguageCount; i++) {
        if (code == kLanguages[i].code) {
            return i;
        }
    }
    return -1;
}

const char* LanguageCode(int index) {
    return index >= 0 && index < kLanguageCount ? kLanguages[index].code : nullptr;
}

const char* LanguageName(int index) {
    return index >= 0 && index < kLanguageCount ? kLanguages[index].name : nullptr;
}

bool IsRightToLeftLanguage(int index) {
    return index == 2 || index == 23 || index == 31 || index == 38;
}

const char* UiLanguageFromLanguageId(uint32_t langId) {
    for (const Language& l : kLanguages) {
        if (l.id == langId && l.id != kNeverDetected) {
            return l.code;
        }
    }
    uint32_t primary = langId & 0x3ff;
    for (const Language& l : kLanguages) {
        if (l.id == primary) {
            return l.code;
        }
    }
    return "en";
}

uint32_t LanguageIdFromLocale(std::string_view locale) {
    std::optional<LocaleParts> p = SplitLocale(locale);
    if (!p) {
        return 0;
    }
    for (const LocaleLanguage& l : kLocaleLanguages) {
        if (p->lang == l.lang && (!*l.country || str::EqualsI(p->country, l.country)) &&
            (!*l.modifier || p->modifier == l.modifier)) {
            return l.id;
        }
    }
    return 0;
}

const char* DetectUiLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(var);
        if (value && *value) {
            return UiLanguageFromLanguageId(LanguageIdFromLocale(value));
        }
    }
    return "en";
}
