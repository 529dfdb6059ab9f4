/*
 * Tests the translation layer: the fixed English catalogue and the language table, how numeric
 * language identifiers and locale variables map to UI language codes, and a TranslationStore that
 * reads a packed per-language table from a folder and hands out strings that stay valid. It also
 * covers placeholder filling, the choice of language at startup, where the tables folder is found,
 * and how mnemonics are moved in translated menu texts. GermanTable puts German texts at the
 * catalogue indexes that CatalogueIndexOf finds and packs them with PackTranslationTable.
 * FolderWithTable writes the packed table into a fresh temporary folder under the name that
 * TranslationTableFileName gives. LocaleEnv scopes changes to the environment, so each detection
 * case starts from known variables.
 */
#include "app/Translations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include "TestSupport.h"
#include "app/Settings.h"
#include "app/StartupSettings.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Sets the three locale variables for one test and restores them after.
class LocaleEnv {
  public:
    // Each Set records the earlier value before it changes the variable, so the destructor can
    // restore it. A null argument unsets the variable, which is a different case from an empty
    // string; DetectFromLocaleEnvironment tests both.
    LocaleEnv(const char* lcAll, const char* lcMessages, const char* lang) {
        Set("LC_ALL", lcAll);
        Set("LC_MESSAGES", lcMessages);
        Set("LANG", lang);
    }
    // The constructor saves each of the three names once, so the order in which they are restored
    // does not change the result.
    ~LocaleEnv() {
        for (auto& [name, value] : saved_) {
            // A nullopt means the variable did not exist before, so it is removed rather than set
            // to an empty value.
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    void Set(const char* name, const char* value) {
        const char* old = getenv(name);
        // The old value is copied into a std::string now, because the buffer that getenv returns
        // may not survive the setenv call below.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Pairs of a variable name and its earlier value, with nullopt when the variable was absent.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Linear search that compares bytes through string_view and returns -1 when the text is not a
// catalogue entry. Callers here pass only known entries.
int CatalogueIndexOf(std::string_view text) {
    for (size_t i = 0; i < kCatalogueSize; i++) {
        if (text == EnglishCatalogue()[i]) return (int)i;
    }
    return -1;
}

// A "de" table translating only the given catalogue entries.
std::string GermanTable(const std::vector<std::pair<const char*, std::string>>& translations) {
    // Every entry starts empty, and an empty entry shows the English text, as
    // TableTranslatesAndEmptyEntriesShowEnglish expects.
    std::vector<std::string> entries(kCatalogueSize);
    for (const auto& [english, german] : translations) {
        entries[CatalogueIndexOf(english)] = german;
    }
    return PackTranslationTable(entries);
}

// Returns the folder, not the file path, because TranslationStore takes a folder.
std::string FolderWithTable(const std::string& code, const std::string& data) {
    std::string dir = testsupport::MakeTempDir();
    testsupport::WriteFile(dir + "/" + TranslationTableFileName(code), data);
    return dir;
}

// The first and last entries pin the order of the catalogue. The three lookups check that entries
// with a tab accelerator, a format specifier and embedded newlines are stored exactly as written.
TEST(TranslationsTest, CatalogueIsOrderedAndUnique) {
    const char* const* c = EnglishCatalogue();
    EXPECT_STREQ(c[0], "&About");
    EXPECT_STREQ(c[kCatalogueSize - 1], "printing document");
    // A set drops duplicates, so a size equal to kCatalogueSize means every entry is distinct.
    std::set<std::string_view> seen(c, c + kCatalogueSize);
    EXPECT_EQ(seen.size(), kCatalogueSize);
    EXPECT_GE(CatalogueIndexOf("File %s not found"), 0);
    EXPECT_GE(CatalogueIndexOf("&Actual Size\tCtrl+1"), 0);
    EXPECT_GE(CatalogueIndexOf("Sorry, that shouldn't have happened!\n\nPlease press 'Cancel', if "
                               "you want to help us fix the cause of this crash."),
              0);
}

// Every index must round-trip through LanguageCode and LanguageIndex, and every code must be a
// known UI language setting. LanguageIndex matches exactly, so wrong case, prefixes, longer codes
// and trailing characters all give -1. Out-of-range indexes give nullptr.
TEST(TranslationsTest, LanguageTable) {
    for (int i = 0; i < kLanguageCount; i++) {
        ASSERT_NE(LanguageCode(i), nullptr);
        EXPECT_EQ(LanguageIndex(LanguageCode(i)), i);
        EXPECT_TRUE(settings::IsKnownUiLanguage(LanguageCode(i))) << LanguageCode(i);
    }
    EXPECT_STREQ(LanguageCode(0), "en");
    EXPECT_STREQ(LanguageCode(9), "ca-xv");
    EXPECT_STREQ(LanguageCode(55), "cy");
    EXPECT_STREQ(LanguageName(21), "German (Deutsch)");
    EXPECT_STREQ(LanguageName(10), "Chinese Simplified (简体中文)");
    for (const char* bad : {"", "DE", "c", "ca-x", "ca-xv-", "english", "de\n"}) {
        EXPECT_EQ(LanguageIndex(bad), -1) << bad;
    }
    // A string_view of length 4 keeps the NUL and the x, so a lookup that stopped at the NUL would
    // wrongly match "de".
    EXPECT_EQ(LanguageIndex(std::string_view("de\0x", 4)), -1);
    EXPECT_EQ(LanguageCode(-1), nullptr);
    EXPECT_EQ(LanguageName(kLanguageCount), nullptr);
    std::set<int> rtl;
    // The loop runs two indexes past each end to check that invalid indexes are never reported as
    // right-to-left. Exactly four languages are expected.
    for (int i = -2; i < kLanguageCount + 2; i++) {
        if (IsRightToLeftLanguage(i)) rtl.insert(i);
    }
    EXPECT_EQ(rtl, (std::set<int>{LanguageIndex("ar"), LanguageIndex("he"), LanguageIndex("ku"),
                                  LanguageIndex("fa")}));
}

// UiLanguageFromLanguageId maps identifiers to codes. Unmatched identifiers, including 0, 0xffff
// and all bits set, fall back to "en".
TEST(TranslationsTest, LanguageFromIdentifier) {
    struct Case {
        uint32_t id;
        const char* code;
    } cases[] = {
        {0x0c07, "de"},  // German (Austria), through its primary language
        {0x0407, "de"},  {0x0404, "tw"},  {0x0804, "cn"},    {0x0416, "br"},  {0x0816, "pt"},
        {0x0c1a, "sr-rs"}, {0x081a, "sp-rs"}, {0x041a, "hr"}, {0x141a, "bs"}, {0x201a, "hr"},
        {0x0492, "ku"},  {0x0414, "no"},  {0x0814, "en"},    {0x0803, "ca"},  {0x041e, "en"},
        {0x0004, "en"},  {0, "en"},       {0xffff, "en"},    {0xffffffff, "en"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(UiLanguageFromLanguageId(c.id), c.code) << std::hex << c.id;
    }
}

// Checks every identifier from 0 to 0x1ffff. ASSERT stops at the first failure, so a broken
// mapping reports one message instead of thousands.
TEST(TranslationsTest, CatalanValencianIsNeverDetected) {
    for (uint32_t id = 0; id <= 0x1ffff; id++) {
        ASSERT_STRNE(UiLanguageFromLanguageId(id), "ca-xv") << std::hex << id;
    }
}

// The expected precedence is LC_ALL, then LC_MESSAGES, then LANG. An empty value counts as unset,
// and LC_ALL set to "C" gives "en" even when LANG names German. The country part and the @
// modifier can choose a variant: "sr_RS@latin" gives "sp-rs", but "@valencia" still gives plain
// "ca". Malformed values, non-ASCII values and the 5000-character value all fall back to "en".
TEST(TranslationsTest, DetectFromLocaleEnvironment) {
    // An oversized value must fall back to English rather than be cut down until it matches.
    std::string longName(5000, 'x');
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* code;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "de_AT.UTF-8@euro", "de"},
        {nullptr, nullptr, "zh_CN", "cn"},
        {nullptr, nullptr, "zh_TW.UTF-8", "tw"},
        {nullptr, nullptr, "pt_BR.UTF-8", "br"},
        {nullptr, nullptr, "pt_PT", "pt"},
        {nullptr, nullptr, "sr_RS", "sr-rs"},
        {nullptr, nullptr, "sr_RS@latin", "sp-rs"},
        {nullptr, nullptr, "ca_ES.UTF-8@valencia", "ca"},
        {nullptr, nullptr, "hy_AM", "am"},
        {nullptr, nullptr, "am_ET", "en"},  // Amharic, not Armenian
        {nullptr, nullptr, "ko_KR.EUC-KR", "kr"},
        {nullptr, nullptr, "cs_CZ", "cz"},
        {nullptr, nullptr, "da_DK", "dk"},
        {nullptr, nullptr, "vi_VN", "vn"},
        {nullptr, nullptr, "nb_NO", "no"},
        {nullptr, nullptr, "ar_EG", "ar"},
        {nullptr, nullptr, "de", "de"},
        {nullptr, nullptr, "FR_fr", "fr"},
        {nullptr, nullptr, "th_TH", "en"},
        {"fr_FR", "de_DE", "it_IT", "fr"},
        {"", "de_DE", "it_IT", "de"},
        {nullptr, "", "it_IT", "it"},
        {"C", nullptr, "de_DE", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
        {"", "", "", "en"},
        {nullptr, nullptr, "@@@", "en"},
        {nullptr, nullptr, "_", "en"},
        {nullptr, nullptr, "de_1", "en"},
        {nullptr, nullptr, "d\xc3\xa9_DE", "en"},
        {nullptr, nullptr, longName.c_str(), "en"},
    };
    for (const Case& c : cases) {
        // LocaleEnv lives only inside the loop body, so each case restores the environment before
        // the next one starts.
        LocaleEnv env(c.lcAll, c.lcMessages, c.lang);
        EXPECT_STREQ(DetectUiLanguage(), c.code) << (c.lang ? c.lang : "(none)");
    }
}

// With no table the store starts in English. Translate returns its own stored catalogue text, so a
// different buffer with the same bytes gives the same pointer. TranslateUtf16 returns the same
// object on repeated calls, and a null text gives "".
TEST(TranslationsTest, EnglishLookupReturnsTheStoredText) {
    TranslationStore store(testsupport::MakeTempDir());
    const char* about = store.Translate("&About");
    EXPECT_STREQ(store.CurrentLanguageCode(), "en");
    EXPECT_STREQ(about, "&About");
    std::string copy = "&About";  // found by its bytes, not only by identity
    EXPECT_EQ(store.Translate(copy.c_str()), about);
    const std::u16string& a16 = store.TranslateUtf16("Zoom In");
    EXPECT_EQ(a16, u"Zoom In");
    EXPECT_EQ(&store.TranslateUtf16("Zoom In"), &a16);
    EXPECT_STREQ(store.Translate(nullptr), "");
}

// Only two entries are translated. The reference named english is taken before the switch, so the
// test can check later that it is left untouched.
TEST(TranslationsTest, TableTranslatesAndEmptyEntriesShowEnglish) {
    std::string dir = FolderWithTable("de", GermanTable({{"&About", "\xc3\x9c&ber"},
                                                         {"Zoom In", "Vergr\xc3\xb6\xc3\x9f" "ern"}}));
    TranslationStore store(dir);
    const std::u16string& english = store.TranslateUtf16("Zoom In");
    ASSERT_TRUE(store.SetUiLanguage("de"));
    EXPECT_TRUE(store.HasTable());
    EXPECT_STREQ(store.Translate("&About"), "\xc3\x9c&ber");
    EXPECT_STREQ(store.Translate("Zoom Out"), "Zoom Out");
    const std::u16string& german = store.TranslateUtf16("Zoom In");
    EXPECT_EQ(german, u"Vergr\u00f6\u00dfern");
    EXPECT_EQ(store.TranslateUtf16("Zoom Out"), u"Zoom Out");
    EXPECT_EQ(&store.TranslateUtf16("Zoom In"), &german);

    // Strings handed out earlier stay as they were across language changes.
    ASSERT_TRUE(store.SetUiLanguage("en"));
    // After switching back to English, the earlier German reference still reads German, and
    // switching to German again returns the very same object. The store therefore keeps each
    // language's converted strings rather than replacing them.
    EXPECT_EQ(store.TranslateUtf16("Zoom In"), u"Zoom In");
    EXPECT_EQ(english, u"Zoom In");
    EXPECT_EQ(german, u"Vergr\u00f6\u00dfern");
    ASSERT_TRUE(store.SetUiLanguage("de"));
    EXPECT_EQ(&store.TranslateUtf16("Zoom In"), &german);
}

// Each damaged table must leave "de" as the current language with no table loaded and English
// texts shown. The good table packs kCatalogueSize entries of "x", each followed by a terminator.
// So substr(2) drops the first "x" and its terminator, which is exactly one entry short.
TEST(TranslationsTest, DamagedTablesShowEnglish) {
    std::vector<std::string> entries(kCatalogueSize, "x");
    std::string good = PackTranslationTable(entries);
    // Replaces the single byte at the given offset; here that is always the "x" of the first
    // entry. The replacement is a byte sequence that is not valid UTF-8, in the way each case name
    // says.
    auto replaced = [&](size_t at, std::string bytes) {
        std::string t = good;
        t.replace(at, 1, bytes);
        return t;
    };
    struct Case {
        const char* name;
        std::optional<std::string> data;  // none: no file at all
    } cases[] = {
        {"no file", std::nullopt},
        {"empty file", std::string()},
        {"one entry short", good.substr(2)},
        {"one entry more", good + "y" + std::string(1, '\0')},
        {"last terminator cut", good.substr(0, good.size() - 1)},
        {"invalid byte", replaced(0, "\xff")},
        {"overlong NUL", replaced(0, "\xc0\x80")},
        {"surrogate", replaced(0, "\xed\xa0\x80")},
        {"truncated sequence", replaced(0, "\xe6\x97")},
        {"beyond U+10FFFF", replaced(0, "\xf4\x90\x80\x80")},
    };
    for (const Case& c : cases) {
        // A nullopt case gets an empty folder, so no table file exists at all.
        std::string dir = c.data ? FolderWithTable("de", *c.data) : testsupport::MakeTempDir();
        TranslationStore store(dir);
        // Choosing a known code succeeds even when its table cannot be read.
        EXPECT_TRUE(store.SetUiLanguage("de")) << c.name;
        EXPECT_STREQ(store.CurrentLanguageCode(), "de") << c.name;
        EXPECT_FALSE(store.HasTable()) << c.name;
        EXPECT_STREQ(store.Translate("&About"), "&About") << c.name;
        EXPECT_EQ(store.TranslateUtf16("&About"), u"&About") << c.name;
    }
    // The well-formed table is read.
    TranslationStore store(FolderWithTable("de", good));
    // Control case: the same folder setup with an intact table does load, so the failures above
    // come from the damage itself.
    store.SetUiLanguage("de");
    EXPECT_TRUE(store.HasTable());
    EXPECT_STREQ(store.Translate("&About"), "x");
}

// Each entry is followed by one terminator, and missing trailing entries are packed as empty. The
// size is therefore 1 + 0 + 3 bytes of text plus kCatalogueSize terminators, which is
// kCatalogueSize + 4, and the last parsed entry is "".
TEST(TranslationsTest, PackedTableRoundTrips) {
    std::vector<std::string> entries = {"a", "", "\xe4\xb8\xad"};
    std::string data = PackTranslationTable(entries);
    EXPECT_EQ(data.size(), kCatalogueSize + 4);
    std::optional<std::vector<std::string_view>> parsed = ParseTranslationTable(data);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), kCatalogueSize);
    EXPECT_EQ((*parsed)[0], "a");
    EXPECT_EQ((*parsed)[1], "");
    EXPECT_EQ((*parsed)[2], "\xe4\xb8\xad");
    EXPECT_EQ((*parsed)[kCatalogueSize - 1], "");
}

// Unknown or malformed codes make SetUiLanguage return false and leave both the language and the
// text direction as they were. "fa" is one of the four right-to-left languages from LanguageTable.
TEST(TranslationsTest, UnknownCodeChangesNothing) {
    TranslationStore store(testsupport::MakeTempDir());
    ASSERT_TRUE(store.SetUiLanguage("fa"));
    for (const char* bad : {"", "xx", "FA", "fa ", "ca-"}) {
        EXPECT_FALSE(store.SetUiLanguage(bad)) << bad;
    }
    EXPECT_STREQ(store.CurrentLanguageCode(), "fa");
    EXPECT_TRUE(store.IsUiRightToLeft());
    ASSERT_TRUE(store.SetUiLanguage("de"));
    EXPECT_FALSE(store.IsUiRightToLeft());
}

// The store keeps copies of up to 64 texts that are not in the catalogue. The 65th text gets
// "missing translation" in both forms, while the first 64 keep returning the same pointers.
TEST(TranslationsTest, SixtyFourTextsOutsideTheCatalogue) {
    TranslationStore store(testsupport::MakeTempDir());
    std::vector<std::string> texts;
    std::vector<const char*> got;
    for (int i = 0; i < 64; i++) {
        texts.push_back("not in the catalogue " + std::to_string(i));
    }
    for (const std::string& t : texts) {
        got.push_back(store.Translate(t.c_str()));
        EXPECT_STREQ(got.back(), t.c_str());
    }
    // The 64 distinct texts above have filled the cache, so this is the 65th.
    EXPECT_STREQ(store.Translate("one too many"), "missing translation");
    EXPECT_EQ(store.TranslateUtf16("one too many"), u"missing translation");
    for (size_t i = 0; i < texts.size(); i++) {
        EXPECT_EQ(store.Translate(texts[i].c_str()), got[i]);
        EXPECT_EQ(store.TranslateUtf16(texts[i].c_str()), str::ToUtf16(texts[i]));
    }
    // Catalogue texts are unaffected by the full cache.
    EXPECT_STREQ(store.Translate("Zoom In"), "Zoom In");
}

// The returned pointer still reads "Alpha" after the buffer changes, so the store returned its own
// copy, not the caller's buffer.
TEST(TranslationsTest, OtherTextsAreKeyedByTheirBytes) {
    // A buffer reused for another text must not give back the first text.
    TranslationStore store(testsupport::MakeTempDir());
    char buf[16] = "Alpha";
    const char* first = store.Translate(buf);
    // The buffer is overwritten in place, so the address is the same but the bytes differ.
    strcpy(buf, "Beta");
    EXPECT_STREQ(store.Translate(buf), "Beta");
    EXPECT_EQ(store.TranslateUtf16(buf), u"Beta");
    EXPECT_STREQ(first, "Alpha");
}

// Each printf-style conversion, with its flags, width, precision and length, is replaced by the
// next value in order. Width is not applied: "%-3s" with "ab" gives "ab". Missing values become
// empty strings, inserted values are not scanned again, and "%%" becomes "%". A "%" that does not
// start a recognised conversion stays as it is, as in "50% off" and "%n%".
TEST(TranslationsTest, FillPlaceholders) {
    struct Case {
        const char* format;
        std::vector<std::string> values;
        const char* expected;
    } cases[] = {
        {"File %s not found", {"/tmp/a b.pdf"}, "File /tmp/a b.pdf not found"},
        {"Searching %d of %d...", {"3", "10"}, "Searching 3 of 10..."},
        {"Can't connect to the Internet (error %#x).", {"0x2ee7"}, "Can't connect to the Internet (error 0x2ee7)."},
        {"No result found around line %u in file %s", {"7", "x.tex"}, "No result found around line 7 in file x.tex"},
        {"%s and %s", {"one"}, "one and "},
        {"%s", {"%s %d"}, "%s %d"},
        {"100%% done %ld", {"5"}, "100% done 5"},
        {"50% off", {"x"}, "50% off"},
        {"%n%", {"x"}, "%n%"},
        {"%5.2f|%-3s", {"1.50", "ab"}, "1.50|ab"},
        {"", {"x"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillPlaceholders(c.format, c.values), c.expected) << c.format;
    }
}

// A valid startup option wins over the setting and is written back to it. An option that is
// present but unknown or empty makes the environment decide, even over a valid setting. With no
// option, a known setting is kept and an unknown one falls back to detection. The result also
// becomes the current global language.
TEST(TranslationsTest, StartupLanguage) {
    struct Case {
        std::optional<std::string> setting;
        std::optional<std::string> option;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"fr", std::nullopt, "it_IT", "fr"},
        {"fr", "de", "it_IT", "de"},
        {"fr", "xx", "it_IT", "it"},
        {"fr", "", "pt_BR", "br"},
        {std::nullopt, std::nullopt, "pt_BR", "br"},
        {"bogus", std::nullopt, nullptr, "en"},
    };
    for (const Case& c : cases) {
        LocaleEnv env(nullptr, nullptr, c.lang);
        auto s = NewAppSettings();
        s->UiLanguage = c.setting;
        StartupOptions opts;
        opts.uiLanguageCode = c.option;
        ApplyUiLanguage(opts, *s);
        EXPECT_EQ(s->UiLanguage, c.expected);
        EXPECT_STREQ(CurrentUiLanguage(), c.expected);
    }
    // Resets the global language so that later tests start in English.
    SetUiLanguage("en");
}

// Beside the program in a build tree; under share/ once installed.
TEST(TranslationsTest, TablesFolderBesideOrInstalled) {
    // Builds a build tree, an install tree and a bare folder. The tables folder is expected beside
    // the program in the build tree and at bin/../share/<program folder>/translations in the
    // install tree, with the ".." left in the path. With neither present, the folder beside the
    // program is returned even though it does not exist.
    std::string tmp = testsupport::MakeTempDir();
    for (const char* d : {"/build", "/build/translations", "/prefix", "/prefix/bin", "/prefix/share",
                          "/prefix/share/folvanepdf", "/prefix/share/folvanepdf/translations",
                          "/bare"}) {
        ASSERT_EQ(mkdir((tmp + d).c_str(), 0700), 0) << d;
    }
    EXPECT_EQ(TranslationsFolderFor(tmp + "/build"), tmp + "/build/translations");
    EXPECT_EQ(TranslationsFolderFor(tmp + "/prefix/bin"),
              tmp + "/prefix/bin/../share/folvanepdf/translations");
    // The unnormalised ".." path must still resolve to the real folder.
    EXPECT_TRUE(file::DirExists(TranslationsFolderFor(tmp + "/prefix/bin")));
    EXPECT_EQ(TranslationsFolderFor(tmp + "/bare"), tmp + "/bare/translations");
}

}  // namespace

// When a translation starts with "&" before non-Latin text and the English text has a mnemonic,
// the "&" is removed and "(&" plus the English letter is appended. It goes before any tab
// accelerator. If the English text has no mnemonic, the "&" is simply dropped. Translations with a
// Latin mnemonic, with the parenthesised form already, with "&&" or with no "&" at all are left
// unchanged.
TEST(TranslationsTest, MnemonicsDoNotTearClustersApart) {
    const struct {
        const char* translated;
        const char* english;
        const char* shown;
    } cases[] = {
        {"&\u092b\u093c\u093e\u0907\u0932", "&File", "\u092b\u093c\u093e\u0907\u0932(&F)"},  // nukta after pha
        {"&\u0926\u0943\u0936\u094d\u092f", "&View", "\u0926\u0943\u0936\u094d\u092f(&V)"},
        {"&\u0916\u094b\u0932\u0947\u0902...\tCtrl+O", "&Open...\tCtrl+O", "\u0916\u094b\u0932\u0947\u0902...(&O)\tCtrl+O"},
        {"&\u092b\u093c\u093e\u0907\u0932", "File", "\u092b\u093c\u093e\u0907\u0932"},
        {"\u30d5\u30a1\u30a4\u30eb(&F)", "&File", "\u30d5\u30a1\u30a4\u30eb(&F)"},
        {"&Datei", "&File", "&Datei"},
        {"Ein && &Aus", "On && &Off", "Ein && &Aus"},
        {"\u0938\u0939\u093e\u092f\u0924\u093e", "&Help", "\u0938\u0939\u093e\u092f\u0924\u093e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeepMnemonicClustersWhole(c.translated, c.english), c.shown) << c.translated;
    }
}
