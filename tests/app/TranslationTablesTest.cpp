// The language sources in resources/translations, the tables the build packs
// from them, and the checks that keep a translation usable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "app/TranslationCatalogue.h"
#include "app/TranslationSource.h"
#include "app/Translations.h"
#include "ebook/TextMeasure.h"
#include "engines/SystemFonts.h"

namespace {

// All three paths come from build-time definitions. Sources are found two levels above the
// fixtures directory, while packed tables and the packing tool live in the build directory.
const std::string kSourceDir = std::string(FOLVANE_FIXTURES_DIR) + "/../../resources/translations";
const std::string kTablesDir = std::string(FOLVANE_BINARY_DIR) + "/translations";
const std::string kPackTool = std::string(FOLVANE_BINARY_DIR) + "/folvane_packtranslations";

// Reads a whole file byte for byte. A missing or unreadable file yields an empty string rather
// than an error, and callers treat empty as "no such file".
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Linear search for an English text's index in the catalogue, returning -1 when it is absent.
// Callers index `entries` with the result, so only texts known to be in the catalogue are passed.
int CataloguePos(std::string_view english) {
    for (size_t i = 0; i < kCatalogueSize; i++) {
        if (english == EnglishCatalogue()[i]) return (int)i;
    }
    return -1;
}

struct ToolRun {
    int exitCode;
    std::string errors;
};

// Runs the tool through the shell with its stderr redirected to a file in a fresh temporary
// directory, then returns that text. The exit code is the process's own when it exited normally
// and -1 otherwise, so tests can tell refused input (1) from bad use (2).
ToolRun RunPackTool(const std::string& args) {
    std::string errFile = testsupport::MakeTempDir() + "/stderr.txt";
    int status = system((kPackTool + " " + args + " 2>" + errFile).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(errFile)};
}

// Every shipped language: its source is well formed and passes the checks,
// and the build packed it into a table that the program reads as written.
TEST(TranslationTablesTest, EveryLanguageSourceAndTable) {
    // Index 0 has no packed table (the font test below reads no table for it either), so the loop
    // starts at 1.
    for (int index = 1; index < kLanguageCount; index++) {
        std::string code = LanguageCode(index);
        SCOPED_TRACE(code);
        std::string text = ReadText(kSourceDir + "/" + code + ".txt");
        ASSERT_FALSE(text.empty()) << "no source for " << code;
        TranslationSource src = ParseTranslationSource(text);
        EXPECT_EQ(src.errors, std::vector<std::string>());
        EXPECT_EQ(CheckTranslationTable(code, src.entries), std::vector<std::string>());

        // The packed table must load and hold exactly one string per catalogue entry.
        std::string table = ReadText(kTablesDir + "/" + TranslationTableFileName(code));
        std::optional<std::vector<std::string_view>> parsed = ParseTranslationTable(table);
        ASSERT_TRUE(parsed) << "the packed table does not load";
        ASSERT_EQ(parsed->size(), kCatalogueSize);

        // Through the store, each English text must come back as the source's translation. Where
        // the source entry is empty, meaning untranslated, it must come back as the English
        // itself.
        TranslationStore store(kTablesDir);
        ASSERT_TRUE(store.SetUiLanguage(code));
        ASSERT_TRUE(store.HasTable());
        for (size_t i = 0; i < kCatalogueSize; i++) {
            const char* english = EnglishCatalogue()[i];
            const std::string& want = src.entries[i].empty() ? std::string(english) : src.entries[i];
            ASSERT_EQ(store.Translate(english), want) << EscapeSourceText(english);
        }
    }
}

// Each case expects either no problems or exactly one problem whose text contains the given
// fragment. `trailing` allows a mnemonic in parentheses at the label's end, such as "(&F)" after
// Chinese text; that form is refused when `trailing` is false. A lone "&&" counts as a literal
// ampersand, not a mnemonic.
TEST(TranslationTablesTest, CheckOfOneEntry) {
    struct Case {
        const char* english;
        const char* translated;
        bool trailing;       // Chinese, Japanese, Korean
        const char* problem;  // a part of the one problem expected, or null when fine
    } cases[] = {
        {"&Open...\tCtrl+O", "\xc3\x96&""ffnen...\tCtrl+O", false, nullptr},
        {"&Open...\tCtrl+O", "", false, nullptr},  // untranslated
        {"Zoom In", "Vergr\xc3\xb6\xc3\x9f" "ern", false, nullptr},
        {"Printing page %d of %d...", "Drucke Seite %d von %d...", false, nullptr},
        {"Printing page %d of %d...", "Drucke Seite %d...", false, "format directives %d, the English has %d %d"},
        {"Bookmark shortcut to page %s of %s", "Lesezeichen %s auf Seite %d", false, "format directives"},
        {"Can't connect to the Internet (error %#x).", "Keine Verbindung (Fehler %x).", false, "format directives"},
        {"Found text at page %s", "Text auf Seite %% gefunden", false, "format directives none"},
        {"&Open...\tCtrl+O", "&\xc3\x96""ffnen...\tStrg+O", false, "accelerator"},
        {"&Open...\tCtrl+O", "&\xc3\x96""ffnen...", false, "accelerator"},
        {"Zoom In", "Vergr\xc3\xb6\xc3\x9f" "ern\tCtrl++", false, "accelerator"},
        {"&File", "Datei", false, "has 0 '&' mnemonics, the English has 1"},
        {"&File", "&Da&tei", false, "has 2 '&' mnemonics"},
        {"Zoom In", "&Vergr\xc3\xb6\xc3\x9f" "ern", false, "has 1 '&' mnemonics, the English has 0"},
        {"&Print...", "Drucken &...", false, "not on a letter"},
        {"&Print...", "Drucken&", false, "not on a letter"},
        {"&Print...", "&3 Drucken", false, "not on a letter"},
        {"&Print...", "&Drucken && mehr", false, nullptr},  // "&&" is a literal ampersand
        {"&File", "&\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb", false, nullptr},           // Cyrillic letter
        {"&File", "&\xd9\x85\xd9\x84\xd9\x81", false, nullptr},                   // Arabic letter
        {"&File", "\xe0\xa4\xab&\xe0\xa4\xbc\xe0\xa4\xbe", false, "not on a letter"},  // Devanagari sign
        {"&File", "\xe6\x96\x87\xe4\xbb\xb6(&F)", true, nullptr},
        {"&Open...\tCtrl+O", "\xe6\x89\x93\xe5\xbc\x80(&O)...\tCtrl+O", true, nullptr},
        {"&Find what:", "\xe6\x9f\xa5\xe6\x89\xbe\xe5\x86\x85\xe5\xae\xb9(&N):", true, nullptr},
        {"&File", "\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x88&F\xef\xbc\x89", true, nullptr},  // full-width
        {"&File", "(&F)\xe6\x96\x87\xe4\xbb\xb6", true, "not at the end of the label"},
        {"&File", "Datei (&D)", false, "only for Chinese, Japanese and Korean"},
        {"&File", "\xe6\x96\x87\xe4\xbb\xb6(&)", true, "not on a letter"},
        {"Sorry, that shouldn't have happened!\n\nPlease press 'Cancel'...", "Entschuldigung!\n\nBitte...", false,
         nullptr},
        {"Sorry, that shouldn't have happened!\n\nPlease press 'Cancel'...", "Entschuldigung! Bitte...", false,
         "has 0 line breaks, the English has 2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems = CheckTranslation(c.english, c.translated, c.trailing);
        if (!c.problem) {
            EXPECT_EQ(problems, std::vector<std::string>()) << c.translated;
        } else {
            // ASSERT ends the test at the first case with a different count, so `problems[0]` is
            // only read when it exists.
            ASSERT_EQ(problems.size(), 1u) << c.translated;
            EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        }
    }
}

// A small table with one broken entry of each kind among good ones: the
// check names exactly the broken ones, and the packing tool refuses it.
TEST(TranslationTablesTest, BrokenTableFailsTheCheckAndThePacking) {
    // In the source format, an English line is followed by its translation on a line starting with
    // "=". Tabs and line breaks are written as backslash escapes, and "#" lines are comments. Four
    // of the six entries are broken: Close drops its Ctrl+W accelerator, View loses its mnemonic,
    // Searching drops a %d, and the crash message has one line break where the English has two.
    const char* source =
        "# A test table.\n"
        "&File\n= &Datei\n"
        "Zoom In\n= Vergr\xc3\xb6\xc3\x9f" "ern\n"
        "Searching %d of %d...\n= Suche %d...\n"
        "&Close\\tCtrl+W\n= &Schlie\xc3\x9f" "en\\tStrg+W\n"
        "&View\n= Ansicht\n"
        "Sorry, that shouldn't have happened!\\n\\nPlease press 'Cancel', if you want to help us fix the "
        "cause of this crash.\n= Das h\xc3\xa4tte nicht passieren d\xc3\xbcrfen!\\nBitte 'Abbrechen' dr\xc3\xbc"
        "cken.\n";
    TranslationSource src = ParseTranslationSource(source);
    ASSERT_EQ(src.errors, std::vector<std::string>());
    // Each problem starts with the English text, escaped as in the source, followed by a colon.
    // The order expected here differs from the file's order (Searching comes before Close and View
    // in the file), so the check, not the source, decides the order.
    std::vector<std::string> problems = CheckTranslationTable("de", src.entries);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].rfind("&Close\\tCtrl+W: accelerator", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("&View: has 0 '&' mnemonics", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2].rfind("Searching %d of %d...: format directives", 0), 0u) << problems[2];
    EXPECT_EQ(problems[3].rfind("Sorry, that", 0), 0u) << problems[3];

    // Given the same source, the tool exits with 1 and prefixes each problem with the file name.
    // It must also write no de.lang table.
    std::string dir = testsupport::MakeTempDir();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/de.txt", source));
    ToolRun run = RunPackTool("--out " + dir + " " + dir + "/de.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("de.txt: &View: has 0 '&' mnemonics"), std::string::npos) << run.errors;
    EXPECT_FALSE(std::ifstream(dir + "/de.lang").good());
}

// A source written before the catalogue grew: the tool packs it, names the
// entries it lacks, and those show English.
TEST(TranslationTablesTest, SourceLackingEntriesIsPackedAndReported) {
    // The source has only two entries, one of them an empty "=" line, so kCatalogueSize - 2
    // entries are absent. The tool still packs the table with exit code 0 and lists the absent
    // entries on stderr, starting with "&About". Empty and absent entries both translate to the
    // English text.
    std::string dir = testsupport::MakeTempDir();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/fr.txt", "&File\n= &Fichier\nZoom In\n=\n"));
    ToolRun run = RunPackTool("--out " + dir + " " + dir + "/fr.txt");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("fr.txt: " + std::to_string(kCatalogueSize - 2) +
                              " catalogue entries missing (shown in English): \"&About\""),
              std::string::npos)
        << run.errors;
    TranslationStore store(dir);
    ASSERT_TRUE(store.SetUiLanguage("fr"));
    ASSERT_TRUE(store.HasTable());
    EXPECT_STREQ(store.Translate("&File"), "&Fichier");
    EXPECT_STREQ(store.Translate("Zoom In"), "Zoom In");
    EXPECT_STREQ(store.Translate("&About"), "&About");

    // --update writes every entry in catalogue order and keeps the translation.
    run = RunPackTool("--update " + dir + "/fr.txt");
    // After --update, the file parses with no errors and nothing missing, and &File keeps its
    // French text.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    TranslationSource updated = ParseTranslationSource(ReadText(dir + "/fr.txt"));
    EXPECT_EQ(updated.errors, std::vector<std::string>());
    EXPECT_EQ(updated.missing, std::vector<int>());
    EXPECT_EQ(updated.entries[CataloguePos("&File")], "&Fichier");
}

// English itself, an unknown code and an upper-case code are each refused with exit code 1. Exit
// code 2 comes from bad use: an output directory that does not exist, or an unknown option. A
// source file that does not exist gives 1.
TEST(TranslationTablesTest, ToolRefusesWhatIsNotALanguage) {
    std::string dir = testsupport::MakeTempDir();
    for (const char* name : {"en.txt", "xx.txt", "DE.txt"}) {
        ASSERT_TRUE(testsupport::WriteFile(dir + "/" + name, "&File\n= &Datei\n"));
        ToolRun run = RunPackTool("--out " + dir + " " + dir + "/" + name);
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_NE(run.errors.find("is not the code of a translated language"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(RunPackTool("--out " + dir + "/missing " + dir + "/en.txt").exitCode, 2);
    EXPECT_EQ(RunPackTool("--pack x").exitCode, 2);
    EXPECT_EQ(RunPackTool("--out " + dir + " " + dir + "/nl.txt").exitCode, 1);  // no such file
}

TEST(TranslationTablesTest, SourceSyntax) {
    struct Case {
        const char* text;
        const char* error;  // the first error expected, or null
        size_t count = 1;   // errors expected
    } cases[] = {
        {"\xef\xbb\xbf&File\r\n= &Datei\r\n", nullptr},
        {"# only a comment\n\n", nullptr},
        {"&File\n=&Datei\n", nullptr},
        {"&File\n= &Datei\n\n# a comment\nZoom In\n=\n", nullptr},
        {"= &Datei\n", "line 1: a translation without its English line"},
        {"&File\n\n= &Datei\n", "line 1: the English text is not followed by a line starting with '='", 2},
        {"&File\n", "line 1: the English text is not followed"},
        {"&File\n= &Datei\n&File\n= D&atei\n", "line 3: a second entry for \"&File\""},
        {"&Close\\tCtrl+W\n= &Schlie\xc3\x9f" "en\\TCtrl+W\n", "line 2: a backslash not followed"},
        {"&File\n= &D\xff" "atei\n", "line 2: invalid UTF-8"},
    };
    for (const Case& c : cases) {
        TranslationSource src = ParseTranslationSource(c.text);
        if (!c.error) {
            EXPECT_EQ(src.errors, std::vector<std::string>()) << c.text;
        } else {
            ASSERT_EQ(src.errors.size(), c.count) << c.text;
            EXPECT_EQ(src.errors[0].rfind(c.error, 0), 0u) << src.errors[0];
        }
    }
    // Escapes are decoded, so "\\t" becomes a tab and "\\\\" becomes one backslash. An English
    // text not in the catalogue goes to `unknown`, and each catalogue entry with no lines is
    // counted in `missing`.
    TranslationSource src = ParseTranslationSource(
        "# header\n&Close\\tCtrl+W\n= &Schlie\xc3\x9f" "en\\tCtrl+W\nGone \\\\ away\n= Weg\n");
    EXPECT_EQ(src.entries[CataloguePos("&Close\tCtrl+W")], "&Schlie\xc3\x9f" "en\tCtrl+W");
    EXPECT_EQ(src.unknown, std::vector<std::string>{"Gone \\ away"});
    EXPECT_EQ(src.missing.size(), kCatalogueSize - 1);

    // Formatting and reading back gives the same entries, header and
    // unknown texts (kept as comments, no longer entries).
    std::string formatted = FormatTranslationSource(src);
    // Formatting writes every catalogue entry, so reading the result back leaves nothing missing.
    // Unknown texts come out as "#" comments with their escapes kept.
    TranslationSource again = ParseTranslationSource(formatted);
    EXPECT_EQ(again.entries, src.entries);
    EXPECT_EQ(again.header, std::vector<std::string>{"# header"});
    EXPECT_TRUE(again.missing.empty());
    EXPECT_NE(formatted.find("# Gone \\\\ away\n"), std::string::npos);
    // Formatting the re-read source gives the same text as the first formatting, up to the "#
    // Texts" section.
    EXPECT_EQ(FormatTranslationSource(again).substr(0, formatted.find("\n# Texts")),
              formatted.substr(0, formatted.find("\n# Texts")));
}

}  // namespace

// Menus in Hindi or Chinese show boxes unless some installed font has each
// of their characters (scripts/install-deps.sh installs the Noto fonts).
TEST(TranslationTablesTest, EveryCharacterOfEveryTableHasAnInstalledFont) {
    // Builds the fallback list for a generic sans-serif family; at least one installed font is
    // required.
    std::unique_ptr<FontFallbackList> fonts = FontFallbackList::Create("sans-serif", false, false, "");
    ASSERT_GT(fonts->Size(), 0u);
    // Index 0 is included here: it has no table, so only its language name is checked.
    for (int index = 0; index < kLanguageCount; index++) {
        std::string code = LanguageCode(index);
        std::string text = std::string(LanguageName(index));
        // Declared outside the branch so it outlives the parsed views that point into it.
        std::string data;  // the table's views point into it
        if (index > 0) {
            data = ReadText(kTablesDir + "/" + TranslationTableFileName(code));
            std::optional<std::vector<std::string_view>> table = ParseTranslationTable(data);
            ASSERT_TRUE(table) << code;
            for (std::string_view entry : *table) text.append(entry);
        }
        std::set<char32_t> missing;
        // One slot per byte plus one is enough, since UTF-8 never spends fewer than one byte on a
        // code point. `count` receives the number decoded, and the string is cut to it.
        std::u32string chars(text.size() + 1, 0);
        size_t count = 0;
        DecodeTextChunk(text.data(), text.data() + text.size(), chars.data(), chars.size(), count);
        chars.resize(count);
        // Spaces and control characters (up to U+0020, and U+007F to U+009F) are skipped. The
        // zero-width joiners and direction marks U+200C to U+200F are skipped too. Every other
        // character needs some font in the list that holds it.
        for (char32_t c : chars) {
            if (c > 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0x200C && c != 0x200D && c != 0x200E &&
                c != 0x200F && !fonts->FirstHolding(c)) {
                missing.insert(c);
            }
        }
        // The set keeps the missing code points sorted, and each is listed as " U+" with at least
        // four hex digits, e.g. " U+0915".
        std::string list;
        char hex[16];
        for (char32_t c : missing) {
            snprintf(hex, sizeof(hex), " U+%04X", (unsigned)c);
            list += hex;
        }
        EXPECT_TRUE(missing.empty()) << code << " has characters no installed font draws:" << list;
    }
}
