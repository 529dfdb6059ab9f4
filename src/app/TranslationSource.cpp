/*
 * Reads and writes a language's editable source file and checks each translation against its
 * English catalogue text. ParseTranslationSource splits the text into lines and unescapes each
 * English line and its following "=" line. It stores the translation at the English text's
 * catalogue position and collects header comments, unknown texts, errors and missing positions.
 * FormatTranslationSource writes the same structure back in catalogue order, so parsing and then
 * formatting normalises a file. CheckTranslation compares format directives, the accelerator after
 * the tab, the number of line breaks and the "&" mnemonic, and CheckTranslationTable runs it over
 * a whole table.
 */
#include "app/TranslationSource.h"

#include <algorithm>
#include <unordered_map>

#include "app/TranslationCatalogue.h"
#include "app/Translations.h"
#include "utils/StrUtil.h"

namespace {

// Undoes EscapeSourceText; false on a backslash before anything else, which
// is almost always a typing slip ("\T", a Windows path) worth pointing out.
bool UnescapeSourceText(std::string_view s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            *out += s[i];
            continue;
        }
        // A backslash at the very end sees '\0' as its follower and so fails.
        char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (next == 't') {
            *out += '\t';
        } else if (next == 'n') {
            *out += '\n';
        } else if (next == '\\') {
            *out += '\\';
        } else {
            return false;
        }
        // An escape uses two input characters, so this steps past the second one.
        i++;
    }
    return true;
}

// Splits on LF, keeping a last line that has no LF. A trailing LF adds no empty line: "a\nb\n"
// gives {"a","b"}, while "a\n\nb" gives {"a","","b"}.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);  // written by an editor that uses CR LF
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Built once, on first use. The keys view the catalogue's strings rather than copies. If two
// catalogue texts were equal, emplace would keep the first position.
const std::unordered_map<std::string_view, int>& CataloguePositions() {
    static const std::unordered_map<std::string_view, int> positions = [] {
        std::unordered_map<std::string_view, int> m;
        for (size_t i = 0; i < kCatalogueSize; i++) {
            m.emplace(EnglishCatalogue()[i], (int)i);
        }
        return m;
    }();
    return positions;
}

// Converts through UTF-16 and rejoins surrogate pairs, so each element is one code point; a lone
// surrogate passes through unchanged. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600.
std::u32string ToCodePoints(std::string_view utf8) {
    std::u16string s = str::ToUtf16(utf8);
    std::u32string out;
    for (size_t i = 0; i < s.size(); i++) {
        char32_t c = s[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            i++;
        }
        out += c;
    }
    return out;
}

// A character a mnemonic can underline: a letter of some script, not a
// digit, punctuation, space, or a combining mark or vowel sign that would
// be underlined apart from its base letter.
bool IsMnemonicLetter(char32_t c) {
    // In ASCII, only the 52 Latin letters qualify.
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kNotLetters[] = {
        {0x80, 0xbf},     {0xd7, 0xd7},     {0xf7, 0xf7},     {0x300, 0x36f},   // Latin-1 signs, marks
        {0x55a, 0x55f},   {0x589, 0x58a},                                       // Armenian punctuation
        {0x591, 0x5cf},   {0x5f3, 0x5f4},                                       // Hebrew points
        {0x600, 0x61f},   {0x64b, 0x66d},   {0x670, 0x670},   {0x6d4, 0x6d4},   // Arabic signs, digits
        {0x6d6, 0x6ed},   {0x6f0, 0x6f9},
        {0x900, 0x903},   {0x93a, 0x94f},   {0x951, 0x957},   {0x962, 0x970},   // Devanagari signs
        {0xb82, 0xb83},   {0xbbe, 0xbcd},   {0xbd7, 0xbd7},   {0xbe6, 0xbfa},   // Tamil signs, digits
        {0x10fb, 0x10fb},                                                       // Georgian punctuation
        {0x2000, 0x2bff}, {0x3000, 0x303f}, {0xfe00, 0xfe0f}, {0xfeff, 0xfeff},
        {0xff01, 0xff20}, {0xff3b, 0xff40}, {0xff5b, 0xff65},                   // full-width signs
    };
    // Any code point above 0x7f that falls outside every listed range counts as a letter.
    for (const Range& r : kNotLetters) {
        if (c >= r.first && c <= r.last) {
            return false;
        }
    }
    return true;
}

struct Mnemonics {
    int count = 0;
    size_t at = 0;  // the position of the last one's "&"
};

// Single "&"s of the label; "&&" is a literal ampersand.
Mnemonics FindMnemonics(std::u32string_view label) {
    Mnemonics m;
    for (size_t i = 0; i < label.size(); i++) {
        if (label[i] != U'&') {
            continue;
        }
        // A doubled ampersand is skipped whole. For example, "A&&&B" has one mnemonic, at index 3.
        if (i + 1 < label.size() && label[i + 1] == U'&') {
            i++;
            continue;
        }
        m.count++;
        m.at = i;
    }
    return m;
}

bool IsOpenParen(char32_t c) {
    return c == U'(' || c == U'\uff08';
}

bool IsCloseParen(char32_t c) {
    return c == U')' || c == U'\uff09';
}

// What may follow a trailing "(&X)": an ellipsis or a colon.
bool IsLabelEnding(std::u32string_view rest) {
    for (char32_t c : rest) {
        if (c != U'.' && c != U'\u2026' && c != U':' && c != U'\uff1a' && c != U' ') {
            return false;
        }
    }
    return true;
}

void CheckMnemonic(std::u32string_view english, std::u32string_view translated, bool trailingMnemonic,
                   std::vector<std::string>& problems) {
    Mnemonics want = FindMnemonics(english);
    Mnemonics got = FindMnemonics(translated);
    // A count mismatch is the only mnemonic problem reported for this entry; the later checks need
    // equal counts.
    if (got.count != want.count) {
        problems.push_back("has " + std::to_string(got.count) + " '&' mnemonics, the English has " +
                           std::to_string(want.count));
        return;
    }
    if (got.count == 0) {
        return;
    }
    // When there are several, only the last mnemonic's letter and form are checked.
    size_t i = got.at;
    if (i + 1 >= translated.size() || !IsMnemonicLetter(translated[i + 1])) {
        problems.push_back("the '&' mnemonic is not on a letter");
        return;
    }
    // True when exactly one code point after "&" sits between an ASCII or full-width opening and
    // closing parenthesis.
    bool parenthesised = i > 0 && IsOpenParen(translated[i - 1]) && i + 2 < translated.size() &&
                         IsCloseParen(translated[i + 2]);
    if (!parenthesised) {
        return;
    }
    if (!trailingMnemonic) {
        problems.push_back("the '(&X)' mnemonic form is only for Chinese, Japanese and Korean");
    } else if (!IsLabelEnding(translated.substr(i + 3))) {
        problems.push_back("the '(&X)' mnemonic is not at the end of the label");
    }
}

// Joins the directives with single spaces and writes "none" for an empty list, so the message
// always names something.
std::string JoinDirectives(const std::vector<std::string>& d) {
    std::string out;
    for (const std::string& s : d) {
        out += out.empty() ? s : " " + s;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

// The inverse of UnescapeSourceText, so any text, including one with real tabs or line breaks,
// survives a write and a re-read.
std::string EscapeSourceText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

TranslationSource ParseTranslationSource(std::string_view text) {
    TranslationSource src;
    // Every position exists from the start, so an empty file still yields kCatalogueSize empty
    // entries. seen marks which positions a valid entry filled.
    src.entries.resize(kCatalogueSize);
    std::vector<bool> seen(kCatalogueSize);
    if (text.substr(0, 3) == "\xef\xbb\xbf") {
        text.remove_prefix(3);  // byte order mark
    }
    std::vector<std::string_view> lines = SplitLines(text);
    bool inHeader = true;
    auto error = [&](size_t lineIndex, const std::string& what) {
        src.errors.push_back("line " + std::to_string(lineIndex + 1) + ": " + what);
    };
    for (size_t i = 0; i < lines.size(); i++) {
        std::string_view line = lines[i];
        // The header is the run of "#" lines before the first blank or entry line. "#" lines after
        // that are skipped and are not kept when the file is rewritten.
        if (line.empty() || line[0] == '#') {
            if (inHeader && !line.empty()) {
                src.header.emplace_back(line);
            }
            inHeader = inHeader && !line.empty();
            continue;
        }
        inHeader = false;
        if (!IsValidUtf8(line)) {
            error(i, "invalid UTF-8");
            continue;
        }
        // A paired "=" line is consumed together with its English line, so any "=" line reaching
        // this point stands alone.
        if (line[0] == '=') {
            error(i, "a translation without its English line");
            continue;
        }
        std::string english, translated;
        if (!UnescapeSourceText(line, &english)) {
            error(i, "a backslash not followed by t, n or another backslash");
            continue;
        }
        // On this error only the English line is consumed, so the next line is parsed afresh as a
        // possible English line.
        if (i + 1 >= lines.size() || lines[i + 1].empty() || lines[i + 1][0] != '=') {
            error(i, "the English text is not followed by a line starting with '='");
            continue;
        }
        // Consumes the "=" line. The single space after "=" is optional: "=x" and "= x" both give
        // "x", and "=" alone gives "" (untranslated).
        std::string_view value = lines[++i].substr(1);
        if (!value.empty() && value[0] == ' ') {
            value.remove_prefix(1);
        }
        if (!IsValidUtf8(value)) {
            error(i, "invalid UTF-8");
            continue;
        }
        if (!UnescapeSourceText(value, &translated)) {
            error(i, "a backslash not followed by t, n or another backslash");
            continue;
        }
        // Looks up the unescaped English, which is the form the catalogue stores.
        auto it = CataloguePositions().find(english);
        if (it == CataloguePositions().end()) {
            src.unknown.push_back(english);
            continue;
        }
        // i now points at the "=" line, so i - 1 reports the English line. The first entry for a
        // text wins.
        if (seen[it->second]) {
            error(i - 1, "a second entry for \"" + std::string(line) + "\"");
            continue;
        }
        seen[it->second] = true;
        src.entries[it->second] = std::move(translated);
    }
    // Positions whose entries failed with an error are listed as missing too.
    for (size_t i = 0; i < kCatalogueSize; i++) {
        if (!seen[i]) {
            src.missing.push_back((int)i);
        }
    }
    return src;
}

std::string FormatTranslationSource(const TranslationSource& source) {
    std::string out;
    for (const std::string& line : source.header) {
        out += line + "\n";
    }
    for (size_t i = 0; i < kCatalogueSize; i++) {
        // Copes with an entries vector shorter than the catalogue by treating absent positions as
        // untranslated.
        const std::string& t = i < source.entries.size() ? source.entries[i] : std::string();
        out += "\n" + EscapeSourceText(EnglishCatalogue()[i]) + "\n";
        // An empty translation is written as "=" alone, which ParseTranslationSource reads back as
        // "".
        out += t.empty() ? "=\n" : "= " + EscapeSourceText(t) + "\n";
    }
    if (!source.unknown.empty()) {
        // Unknown texts follow a blank line as "#" comments. A re-parse therefore skips them and
        // does not take them into the header.
        out += "\n# Texts that are no longer in the catalogue:\n";
        for (const std::string& u : source.unknown) {
            out += "# " + EscapeSourceText(u) + "\n";
        }
    }
    return out;
}

std::vector<std::string> CheckTranslation(std::string_view english, std::string_view translated,
                                          bool trailingMnemonic) {
    std::vector<std::string> problems;
    // Returns before any check, so an untranslated entry never produces a problem.
    if (translated.empty()) {
        return problems;
    }
    std::vector<std::string> wantDirectives = FormatDirectives(english);
    std::vector<std::string> gotDirectives = FormatDirectives(translated);
    if (gotDirectives != wantDirectives) {
        problems.push_back("format directives " + JoinDirectives(gotDirectives) + ", the English has " +
                           JoinDirectives(wantDirectives));
    }
    size_t wantTab = english.find('\t');
    size_t gotTab = translated.find('\t');
    // The accelerator is everything from the first tab onward; "&Open\tCtrl+O" gives "\tCtrl+O".
    // It must match the English byte for byte, including when one side has none.
    std::string_view wantKey = wantTab == std::string_view::npos ? "" : english.substr(wantTab);
    std::string_view gotKey = gotTab == std::string_view::npos ? "" : translated.substr(gotTab);
    if (gotKey != wantKey) {
        problems.push_back("accelerator \"" + EscapeSourceText(gotKey) + "\", the English has \"" +
                           EscapeSourceText(wantKey) + "\"");
    }
    auto lineBreaks = [](std::string_view s) { return std::count(s.begin(), s.end(), '\n'); };
    if (lineBreaks(translated) != lineBreaks(english)) {
        problems.push_back("has " + std::to_string(lineBreaks(translated)) + " line breaks, the English has " +
                           std::to_string(lineBreaks(english)));
    }
    // The mnemonic check sees only the label before the tab. substr(0, npos) is the whole text
    // when there is no tab.
    CheckMnemonic(ToCodePoints(english.substr(0, wantTab)), ToCodePoints(translated.substr(0, gotTab)),
                  trailingMnemonic, problems);
    return problems;
}

// Only these four codes select the trailing "(&X)" form.
bool UsesTrailingMnemonic(std::string_view code) {
    return code == "cn" || code == "tw" || code == "ja" || code == "kr";
}

std::vector<std::string> CheckTranslationTable(std::string_view code, const std::vector<std::string>& entries) {
    std::vector<std::string> problems;
    bool trailing = UsesTrailingMnemonic(code);
    // Stops at the shorter of the catalogue and the given table.
    for (size_t i = 0; i < kCatalogueSize && i < entries.size(); i++) {
        for (const std::string& p : CheckTranslation(EnglishCatalogue()[i], entries[i], trailing)) {
            problems.push_back(EscapeSourceText(EnglishCatalogue()[i]) + ": " + p);
        }
    }
    return problems;
}
