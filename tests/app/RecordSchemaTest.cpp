/*
 * Unit tests for the bracket-text settings format: the parsers and formatters for ints, bools,
 * colours and floats, the `$` escaping of text, and whole-record writing and reading through
 * kAppSettingsSchema. Most record tests build text, parse it with ParseBracketText, fill an
 * AppSettings with ReadRecord, and write it back with WriteRecord. WriteRecord's third argument is
 * the earlier file text, or nullopt to write from scratch, so unknown keys can be carried over.
 * Byte-for-byte equality after such a round trip is the main check.
 */
#include "app/RecordSchema.h"

#include <gtest/gtest.h>

#include <clocale>

#include "app/Settings.h"
#include "TestSupport.h"
#include "utils/FileUtil.h"

namespace {

// Prefixes the three-byte UTF-8 byte order mark that written settings files start with, so
// hand-made inputs look like real files.
std::string Bom(std::string_view text) {
    return "\xEF\xBB\xBF" + std::string(text);
}

// Parses bracket text and reads its root into a fresh AppSettings; every read-back check below
// goes through this.
std::unique_ptr<AppSettings> ReadSettingsText(std::string_view text) {
    auto tree = ParseBracketText(text);
    return ReadRecord<AppSettings>(kAppSettingsSchema, tree->Root());
}

// A missing or unreadable fixture gives an empty string, which the caller asserts against.
std::string ReadFixture(const std::string& name) {
    auto data = file::ReadAll(testsupport::FixturePath(name));
    return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST(RecordSchemaTest, IntValues) {
    // Leading digits are read and the rest ignored, so "12abc" gives 12. A '+', a leading space or
    // a value outside 32-bit range gives 0; for example "2147483648" is one past INT32_MAX and
    // reads as 0.
    const std::pair<const char*, int> cases[] = {
        {"12", 12},       {"-5", -5},          {"12abc", 12},       {"99999999999", 0},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", 0},
        {"+5", 0},        {" 5", 0},           {"", 0},             {"-", 0},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(ParseBracketInt(text), expected) << text;
    }
}

TEST(RecordSchemaTest, BoolValues) {
    // "true" and "yes" match in any case, and "Yes please" still counts while "truest" does not. A
    // number is true when it is not zero, so "-3" is true, and anything else, such as "on", is
    // false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true},   {"TRUE", true}, {"yes", true},    {"Yes please", true},
        {"truest", false}, {"false", false}, {"1", true},   {"-3", true},
        {"0", false},     {"", false},    {"on", false},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(ParseBracketBool(text), expected) << text;
    }
}

TEST(RecordSchemaTest, ColorValues) {
    // Text is #RRGGBB or #AARRGGBB, and the value keeps red in the low byte, so "#ff0000" becomes
    // 0x0000ff and an alpha of 80 lands in the top byte. Fewer than six hex digits, a missing '#'
    // or a non-hex digit gives 0, while trailing junk after six good digits is ignored.
    const std::pair<const char*, ColorValue> cases[] = {
        {"#ff0000", 0x0000ff},    {"#80ff0000", 0x800000ff}, {"#FF00aa", 0xaa00ff},
        {"#ff0000zz", 0x0000ff},  {"#fff", 0},               {"ff0000", 0},
        {"#gg0000", 0},           {"", 0},                   {"#", 0},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(ParseColorValue(text), expected) << text;
    }
    // Formatting reverses the parse: six digits when the top byte is zero, eight when it holds an
    // alpha.
    EXPECT_EQ(FormatBracketColor(0x0000ff), "#ff0000");
    EXPECT_EQ(FormatBracketColor(0x800000ff), "#80ff0000");
}

TEST(RecordSchemaTest, FloatValuesIgnoreTheLocale) {
    // A locale with a decimal comma must not change the file format.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // If this locale is not installed, setlocale fails and leaves the saved locale in place, so
    // the checks still run, just without a decimal comma.
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Parsing stops at the comma, so "3,5" gives 3. NaN, infinity and values too big for a float
    // ("1e50") give 0 rather than a non-finite result.
    const std::pair<const char*, float> cases[] = {
        {"12.5", 12.5f}, {"1e3", 1000.f}, {"3,5", 3.f}, {"abc", 0.f},
        {"nan", 0.f},    {"inf", 0.f},    {"1e50", 0.f}, {"-0.25", -0.25f},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(ParseBracketFloat(text), expected) << text;
    }
    // Output keeps at most six significant digits, so 0.1234567f prints as 0.123457, and shows no
    // trailing zeros, as 33.33f shows.
    EXPECT_EQ(FormatBracketFloat(33.33f), "33.33");
    EXPECT_EQ(FormatBracketFloat(0.1234567f), "0.123457");
    setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RecordSchemaTest, TextEscaping) {
    // The pairs show the rules: `$` doubles, CR and LF become `$r` and `$n`, and leading
    // whitespace gets a `$` before it. Trailing whitespace gets a closing `$`, so " a$b " becomes
    // "$ a$$b $" and "x\n" becomes "x$n$".
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {" a$b ", "$ a$$b $"},
        {"line1\r\nline2", "line1$r$nline2"},
        {"\tx", "$\tx"},
        {"x\n", "x$n$"},
        {"$", "$$"},
        {"a $z", "a $$z"},
    };
    for (auto [text, escaped] : cases) {
        EXPECT_EQ(EscapeBracketText(text), escaped) << text;
        // Each escaped form must unescape to the exact original.
        EXPECT_EQ(UnescapeBracketText(escaped), text) << escaped;
    }
    // A `$` before any other character stays; a final `$` is dropped.
    EXPECT_EQ(UnescapeBracketText("a$xb$"), "a$xb");
}

TEST(RecordSchemaTest, TextsSurviveARoundTrip) {
    // Each text holds something the line format could misread: spaces at the edges, `$`, line
    // breaks, quotes, non-ASCII bytes, an empty string, or the start of comment, section or
    // key-value syntax.
    const char* texts[] = {" lead", "trail ", " both $ ", "cr\rlf\nmix", "quote \"q\"",
                           "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "", "#not a comment",
                           "; nor this", "[x]", "a = b", "$n literal"};
    for (const char* text : texts) {
        auto s = NewAppSettings();
        s->InverseSearchCmdLine = text;
        // Placing the text twice in a list around a plain item tests list quoting alongside single
        // values.
        s->DefaultPasswords = {text, "x", text};
        std::string written = WriteRecord(kAppSettingsSchema, *s, std::nullopt);
        auto back = ReadSettingsText(written);
        EXPECT_EQ(back->InverseSearchCmdLine, std::string(text)) << text;
        EXPECT_EQ(back->DefaultPasswords, s->DefaultPasswords) << text;
    }
}

TEST(RecordSchemaTest, TextListQuotesOnlyWhatNeedsIt) {
    auto s = NewAppSettings();
    s->DefaultPasswords = {"", "a b", "x"};
    std::string written = WriteRecord(kAppSettingsSchema, *s, std::nullopt);
    // Only the empty item and the item with a space get quotes, and lines end in CRLF.
    EXPECT_NE(written.find("\r\nDefaultPasswords = \"\" \"a b\" x\r\n"), std::string::npos);
}

TEST(RecordSchemaTest, DefaultsRoundTripByteForByte) {
    auto defaults = NewAppSettings();
    std::string text = WriteRecord(kAppSettingsSchema, *defaults, std::nullopt);
    // ASSERT, so the later checks do not run on output without the expected header.
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF# For documentation, see "));
    EXPECT_TRUE(text.ends_with(
        "\r\n# Settings after this line have not been recognized by the current version\r\n"));
    auto back = ReadSettingsText(text);
    // Passing the first output back as the previous text must reproduce it unchanged, so writing
    // is stable over its own output.
    EXPECT_EQ(WriteRecord(kAppSettingsSchema, *back, text), text);
}

TEST(RecordSchemaTest, EveryKindAndUnknownEntriesRoundTripByteForByte) {
    // The fixture holds every field kind plus unknown entries; the expectations below tie its
    // content to the parsed values.
    std::string text = ReadFixture("app/settings-every-kind.txt");
    ASSERT_FALSE(text.empty());
    auto s = ReadSettingsText(text);
    EXPECT_EQ(WriteRecord(kAppSettingsSchema, *s, text), text);

    // The first occurrence of a repeated key counts; the later one is kept.
    EXPECT_TRUE(s->EscToExit);
    EXPECT_EQ(s->EbookUI.FontName, "  Noto Serif $ \xC3\x9cn\xC3\xAF" "code\t");
    EXPECT_EQ(s->InverseSearchCmdLine, "line1\r\nline2");
    EXPECT_EQ(s->DefaultPasswords,
              (std::vector<std::string>{"", "two words", "say \"hi\"", "plain", "$ecret"}));
    // Colours in a list use the same byte order as single colours, and an alpha is kept.
    EXPECT_EQ(s->FixedPageUI.GradientColors, (std::vector<ColorValue>{0x0000ff, 0x80ff0000}));
    EXPECT_EQ(s->ZoomLevels, (std::vector<float>{25, 50, 100, 133.33f}));
    // The two int parts of the time are read separately, and the low part may be negative.
    EXPECT_EQ(s->TimeOfLastUpdateCheck.DwHighDateTime, 30000000);
    EXPECT_EQ(s->TimeOfLastUpdateCheck.DwLowDateTime, -1);
    ASSERT_EQ(s->FileStates.size(), 2u);
    // The path keeps characters that elsewhere would start a comment, a key-value pair or a
    // section.
    EXPECT_EQ(s->FileStates[0]->FilePath, "/home/u/Dokumente/\xC3\x84rger #1; a=b [x].pdf");
    EXPECT_EQ(s->FileStates[0]->Favorites.size(), 2u);
    EXPECT_EQ(s->FileStates[0]->Favorites[1]->Name, " ");
    EXPECT_EQ(s->FileStates[0]->TocState, (std::vector<int>{3, -1, 12}));
    ASSERT_EQ(s->SessionData.size(), 1u);
    EXPECT_EQ(s->SessionData[0]->TabStates[0]->PageNo, 42);
    EXPECT_EQ(s->ExternalViewers[0]->CommandLine, "xdg-open \"%1\"");
}

TEST(RecordSchemaTest, UnknownEntriesMoveAfterTheLastField) {
    // The old text mixes unknown top-level keys and sections, a known key, a list element with an
    // unknown key, and a known record with an unknown key, all with LF line endings.
    std::string old = Bom(
        "Foo = raw $x\n"
        "EscToExit = true\n"
        "FileStates [\n[\nFilePath = a.pdf\nUnknownInElement = 1\n]\n]\n"
        "Bar [\n  x = 1\n]\n"
        "FixedPageUI [\nFuture = 2\n]\n");
    auto s = ReadSettingsText(old);
    std::string text = WriteRecord(kAppSettingsSchema, *s, old);
    // Unknown top-level entries follow the marker line in their original order, rewritten with
    // CRLF and tab indentation.
    EXPECT_TRUE(text.ends_with("recognized by the current version\r\n"
                               "Foo = raw $x\r\n"
                               "Bar [\r\n\tx = 1\r\n]\r\n"));
    // An unknown key inside a known record stays inside it, right after the record's last known
    // field.
    EXPECT_NE(text.find("\tPageSpacing = 4 4\r\n\tFuture = 2\r\n]"), std::string::npos);
    // Elements of lists have no previous text to keep keys from.
    EXPECT_EQ(text.find("UnknownInElement"), std::string::npos);
}

TEST(RecordSchemaTest, ReadsBothListForms) {
    // Each repeated `FileStates [` block, written without inner brackets, is read as one more
    // element.
    auto s = ReadSettingsText(Bom("FileStates [\nFilePath = a\n]\nFileStates [\nFilePath = b\n]"));
    ASSERT_EQ(s->FileStates.size(), 2u);
    EXPECT_EQ(s->FileStates[1]->FilePath, "b");
    EXPECT_EQ(s->FileStates[1]->PageNo, 1);  // missing keys take defaults
}

TEST(RecordSchemaTest, InlineTakesDefaultsForMissingTokens) {
    // WindowPos and WindowMargin each get only two of their four tokens, so the missing ones must
    // take the field's defaults.
    auto s = ReadSettingsText(Bom("WindowPos = 1 2\nFixedPageUI [\nWindowMargin = 7 x\n]"));
    EXPECT_EQ(s->WindowPos.X, 1);
    EXPECT_EQ(s->WindowPos.Dy, 0);
    EXPECT_EQ(s->FixedPageUI.WindowMargin.Top, 7);
    EXPECT_EQ(s->FixedPageUI.WindowMargin.Right, 0);  // "x" is read as an Int
    EXPECT_EQ(s->FixedPageUI.WindowMargin.Bottom, 2);
    EXPECT_EQ(s->FixedPageUI.WindowMargin.Left, 4);
}

TEST(RecordSchemaTest, EmptyListsAreKeptEmpty) {
    auto s = NewAppSettings();
    // An emptied list differs from the default list, so it has to be written out.
    s->ZoomLevels.clear();
    std::string text = WriteRecord(kAppSettingsSchema, *s, std::nullopt);
    // An empty list is written as the key with nothing after `= `, and reading it back keeps it
    // empty instead of bringing back the defaults.
    EXPECT_NE(text.find("\r\nZoomLevels = \r\n"), std::string::npos);
    EXPECT_TRUE(ReadSettingsText(text)->ZoomLevels.empty());
    // Without a default text the line is left out.
    EXPECT_EQ(text.find("DefaultPasswords"), std::string::npos);
}

TEST(RecordSchemaTest, UnsavedRecordsKeepTheirDefaults) {
    // The file sets TabWidth to 5, yet 300 is expected, so this record is read as defaults
    // whatever the file says.
    auto s = ReadSettingsText(Bom("PrereleaseSettings [\nTabWidth = 5\n]"));
    EXPECT_EQ(s->PrereleaseSettings.TabWidth, 300);
    EXPECT_TRUE(s->AnnotationDefaults.SaveIntoDocument);
    EXPECT_EQ(s->AnnotationDefaults.HighlightColor, ParseColorValue("#ffff60"));
    // Even when the old text holds the record, the new text leaves it out.
    std::string text = WriteRecord(kAppSettingsSchema, *s, Bom("PrereleaseSettings [\n]"));
    EXPECT_EQ(text.find("PrereleaseSettings"), std::string::npos);
}

}  // namespace

namespace {

// Found by fuzzing: an empty list was left out, so the key's repeated
// occurrence, kept as unrecognised, took its place at the next load.
TEST(RecordSchemaTest, EmptyListKeepsItsLineBeforeARepeatedKey) {
    // The first line is an empty list, and the second repeats the same key.
    std::string old = Bom("DefaultPasswords = \nDefaultPasswords = secret\n");
    auto s = ReadSettingsText(old);
    EXPECT_TRUE(s->DefaultPasswords.empty());
    std::string text = WriteRecord(kAppSettingsSchema, *s, old);
    // The empty list stays in its place among the known fields, so the repeat cannot be taken as
    // its value at the next load.
    EXPECT_NE(text.find("\r\nDefaultPasswords = \r\nCustomScreenDPI"), std::string::npos);
    // The repeat is kept word for word after the marker line, as an entry that was not recognised.
    EXPECT_TRUE(text.ends_with("current version\r\nDefaultPasswords = secret\r\n"));
    EXPECT_TRUE(ReadSettingsText(text)->DefaultPasswords.empty());
}

}  // namespace

namespace {

// Found by fuzzing: a section whose name holds a separator was written back
// as `name [`, which reads as a plain value, so its entries moved to the top
// level and a known key among them took effect.
TEST(RecordSchemaTest, SectionNamesWithSeparatorsStaySections) {
    // Two sections whose names contain `=` and `:`, one of them holding a known key.
    std::string old = Bom("[a=b]\nDefaultPasswords = x\n[x: y]\nd = 1\n");
    auto s = ReadSettingsText(old);
    EXPECT_TRUE(s->DefaultPasswords.empty());
    std::string text = WriteRecord(kAppSettingsSchema, *s, old);
    // They are written back with their bracketed names, the known key tab-indented inside, and a
    // closing `]`.
    EXPECT_TRUE(text.ends_with("current version\r\n[a=b]\r\n\tDefaultPasswords = x\r\n]\r\n"
                               "[x: y]\r\n\td = 1\r\n]\r\n"));
    EXPECT_TRUE(ReadSettingsText(text)->DefaultPasswords.empty());
    // A second round trip must give identical bytes.
    EXPECT_EQ(WriteRecord(kAppSettingsSchema, *ReadSettingsText(text), text), text);
}

}  // namespace
