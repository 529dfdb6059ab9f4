/*
 * Turns a command line into StartupOptions. SplitCommandLine breaks the string into words using
 * quote and backslash rules. ArgParser then walks those words once, starting from the second word,
 * matching options case-insensitively and consuming their arguments. Every word that matches no
 * option becomes a file to open. Helpers parse colors, zoom values, scroll offsets and page range
 * lists, and ParsePageRanges is shared with the benchmark through IsBenchPageSpec.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdlib>

#include "display/DisplayMode.h"
#include "utils/StrUtil.h"

// The default hook finds no printer, so -print-to-default falls back to showing the print dialog
// unless the hook is replaced.
std::function<std::optional<std::string>()> gDefaultPrinterQuery = [] {
    return std::optional<std::string>();
};

static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> SplitCommandLine(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0, n = s.size();
    for (;;) {
        while (i < n && IsSpace(s[i])) i++;
        if (i >= n) {
            break;
        }
        std::string word;
        bool quoted = false;
        // Inside quotes, white space is part of the word. Quote marks themselves are never copied,
        // so "" on its own yields an empty word.
        while (i < n && (quoted || !IsSpace(s[i]))) {
            if (s[i] == '\\') {
                size_t run = 0;
                while (i < n && s[i] == '\\') {
                    run++;
                    i++;
                }
                // Backslashes count only before a quote. Three backslashes then a quote give one
                // backslash and a literal quote. Two then a quote give one backslash and toggle
                // quoting. Elsewhere backslashes are copied as they are.
                if (i < n && s[i] == '"') {
                    word.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        word.push_back('"');
                        i++;
                    }
                    // an even run leaves the quote to toggle quoting below
                } else {
                    word.append(run, '\\');
                }
                continue;
            }
            if (s[i] == '"') {
                quoted = !quoted;
                i++;
                continue;
            }
            word.push_back(s[i++]);
        }
        words.push_back(std::move(word));
    }
    return words;
}

int DisplayModeFromCmdLineName(std::string_view name) {
    return (int)DisplayModeFromName(name);
}

float ZoomFromCmdLineText(std::string_view text) {
    // A name that VirtualZoomFromName knows wins. Otherwise strtod reads the number, giving 0 for
    // text with no number and reading "125%" as 125.
    if (float virtualZoom = VirtualZoomFromName(text); virtualZoom != kZoomInvalid) {
        return virtualZoom;
    }
    return (float)strtod(std::string(text).c_str(), nullptr);
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint32_t> ParseColor(std::string_view text) {
    // Accepts an optional "0x" or "#" before exactly six hex digits. The result puts red in the
    // low byte: "#112233" gives rgb 0x112233 and returns 0x332211.
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
    } else if (text.starts_with("#")) {
        text.remove_prefix(1);
    }
    if (text.size() != 6) {
        return std::nullopt;
    }
    uint32_t rgb = 0;
    for (char c : text) {
        int v = HexValue(c);
        if (v < 0) {
            return std::nullopt;
        }
        rgb = rgb << 4 | (uint32_t)v;
    }
    uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r | g << 8 | b << 16;
}

// Decimal digits only, no sign, nothing else; fits an int.
static bool ParsePositiveNumber(std::string_view s, int& out) {
    // Allowing at most ten digits keeps v far inside long long before the INT_MAX check. "0"
    // passes here, so callers reject it themselves.
    if (s.empty() || s.size() > 10) {
        return false;
    }
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (v > INT_MAX) {
        return false;
    }
    out = (int)v;
    return true;
}

std::optional<PageRangeList> ParsePageRanges(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // Every comma splits, so the empty piece from "1,,3" or from a trailing comma makes
        // parsing fail below.
        pieces.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    // Pieces are put in natural order before parsing, so "10,2-3" yields 2-3 and then 10; the
    // stable sort keeps equal pieces in input order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const std::string& a, const std::string& b) {
        return str::NaturalCompare(a, b) < 0;
    });
    PageRangeList list;
    for (const std::string& piece : pieces) {
        size_t dash = piece.find('-');
        PageRange r;
        if (dash == std::string::npos) {
            if (!ParsePositiveNumber(piece, r.first) || r.first < 1) return std::nullopt;
            r.last = r.first;
        } else {
            std::string_view firstText = std::string_view(piece).substr(0, dash);
            std::string_view lastText = std::string_view(piece).substr(dash + 1);
            if (!ParsePositiveNumber(firstText, r.first) || r.first < 1) return std::nullopt;
            if (lastText.empty()) {
                // An open end such as "5-" runs to INT_MAX, which BenchFile clamps to the page
                // count.
                r.last = INT_MAX;
            } else if (!ParsePositiveNumber(lastText, r.last) || r.last < r.first) {
                return std::nullopt;
            }
        }
        list.push_back(r);
    }
    if (list.empty()) {
        return std::nullopt;
    }
    return list;
}

bool IsBenchPageSpec(std::string_view text) {
    return str::EqualsI(text, "loadonly") || ParsePageRanges(text).has_value();
}

// On any failure x and y are left untouched and keep their previous values.
static bool ParseScroll(std::string_view text, int& x, int& y) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    int a, b;
    if (!str::ParseInt(text.substr(0, comma), a) || !str::ParseInt(text.substr(comma + 1), b)) {
        return false;
    }
    x = a;
    y = b;
    return true;
}

// Accepts words such as "5x"; "x" and "0x" are rejected.
static bool IsCyclesWord(std::string_view w, int& cycles) {
    if (w.size() < 2 || w.back() != 'x') {
        return false;
    }
    int v;
    if (!ParsePositiveNumber(w.substr(0, w.size() - 1), v) || v <= 0) {
        return false;
    }
    cycles = v;
    return true;
}

static bool StartsWithDigit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

namespace {

// Walks the words left to right. An option matches only when enough words
// follow it; otherwise it falls through and ends up a file name.
class ArgParser {
  public:
    explicit ArgParser(const std::vector<std::string>& words) : w_(words) {}

    StartupOptions Parse();

  private:
    // Also requires at least args more words after the option. For example, "-page" as the last
    // word fails here and is taken as a file name.
    bool Is(const char* name, size_t args = 0) const {
        return str::EqualsI(w_[i_], name) && i_ + args < w_.size();
    }
    bool HasNext() const { return i_ + 1 < w_.size(); }
    const std::string& Next() { return w_[++i_]; }
    const std::string& Peek() const { return w_[i_ + 1]; }
    bool NextIsArgument() const { return HasNext() && !Peek().starts_with("-"); }
    // Copies the option and its args words unparsed into settingsOverrides and leaves the cursor
    // on the last of them; the loop's increment then moves past it.
    void Defer(size_t args) {
        for (size_t k = 0; k <= args; k++) {
            o_.settingsOverrides.push_back(w_[i_ + k]);
        }
        i_ += args;
    }
    void ParseStressTest();

    const std::vector<std::string>& w_;
    // Starts at 1, so the first word is never parsed and callers must pass words that begin with
    // the program's name.
    size_t i_ = 1;
    StartupOptions o_;
};

void ArgParser::ParseStressTest() {
    o_.stressPath = Next();
    // The optional arguments must come in the order filter, page ranges, cycles, and none may
    // start with "-". For example: "-stress-test dir *.pdf 1-3 5x".
    if (NextIsArgument() && Peek().find('*') != std::string::npos) {
        o_.stressFilter = Next();
    }
    if (NextIsArgument() && ParsePageRanges(Peek())) {
        o_.stressPageRanges = Next();
    }
    int cycles;
    if (NextIsArgument() && IsCyclesWord(Peek(), cycles)) {
        o_.stressCycles = cycles;
        // The cycles word was only peeked, so the cursor is advanced by hand.
        i_++;
    }
}

StartupOptions ArgParser::Parse() {
    for (; i_ < w_.size(); i_++) {
        if (Is("-register-for-pdf")) {
            o_.registerAsDefaultReader = true;
            o_.exitImmediately = true;
            // Leaving the loop means no word after this option is parsed.
            break;
        } else if (Is("-silent")) {
            o_.silent = true;
        } else if (Is("-print-to-default")) {
            o_.printerName = gDefaultPrinterQuery();
            if (!o_.printerName) {
                o_.showPrintDialog = true;
            }
            o_.exitWhenDone = true;
        } else if (Is("-print-to", 1)) {
            o_.printerName = Next();
            o_.exitWhenDone = true;
        } else if (Is("-print-dialog")) {
            o_.showPrintDialog = true;
        } else if (Is("-print-settings", 1)) {
            // Spaces are dropped and ';' becomes ',', so "color ; duplex" becomes "color,duplex".
            std::string s;
            for (char c : Next()) {
                if (c == ' ') continue;
                s.push_back(c == ';' ? ',' : c);
            }
            o_.printSettings = s;
        } else if (Is("-exit-when-done") || Is("-exit-on-print")) {
            o_.exitWhenDone = true;
        } else if (Is("-inverse-search", 1)) {
            o_.inverseSearchCommand = Next();
        } else if (Is("-forward-search", 2) || Is("-fwdsearch", 2)) {
            o_.forwardSearchSource = Next();
            // Takes two arguments: the source file, then the line number read from the leading
            // digits of the next word.
            o_.forwardSearchLine = str::ParseLeadingInt(Next());
        } else if (Is("-nameddest", 1) || Is("-named-dest", 1)) {
            o_.namedDestination = Next();
        } else if (Is("-page", 1)) {
            o_.startPage = str::ParseLeadingInt(Next());
        } else if (Is("-restrict")) {
            o_.restrictedMode = true;
        } else if (Is("-invertcolors") || Is("-invert-colors")) {
            o_.invertColors = true;
        } else if (Is("-presentation")) {
            o_.startInPresentation = true;
        } else if (Is("-fullscreen")) {
            o_.startInFullScreen = true;
        } else if (Is("-view", 1)) {
            o_.startDisplayMode = DisplayModeFromCmdLineName(Next());
        } else if (Is("-zoom", 1)) {
            o_.startZoom = ZoomFromCmdLineText(Next());
        } else if (Is("-scroll", 1)) {
            ParseScroll(Next(), o_.startScrollX, o_.startScrollY);
        } else if (Is("-console")) {
            o_.openConsole = true;
        } else if (Is("-appdata", 1)) {
            o_.appDataDir = Next();
        } else if (Is("-plugin", 1)) {
            // A URL is taken only when two more words follow, the first not starting with a digit
            // and the second not starting with "-". "-plugin name 123" sets both; "-plugin 123"
            // sets only the parent window.
            if (i_ + 2 < w_.size() && !StartsWithDigit(w_[i_ + 1]) && !w_[i_ + 2].starts_with("-")) {
                o_.pluginUrl = Next();
            }
            o_.pluginParentWindow = str::ParseLeadingInt(Next());
        } else if (Is("-stress-test", 1)) {
            ParseStressTest();
        } else if (Is("-n", 1)) {
            o_.stressWindowCount = str::ParseLeadingInt(Next());
        } else if (Is("-rand")) {
            o_.stressShuffle = true;
        } else if (Is("-bench", 1)) {
            BenchJob job{Next(), std::nullopt};
            // A page spec, or "loadonly", binds to the bench file just before it, and each -bench
            // option adds its own job.
            if (NextIsArgument() && IsBenchPageSpec(Peek())) {
                job.pageSpec = Next();
            }
            o_.benchJobs.push_back(std::move(job));
            o_.exitImmediately = true;
        } else if (Is("-crash-on-open")) {
            o_.crashOnOpen = true;
        } else if (Is("-debug-show-links")) {
            o_.debugShowLinks = true;
        } else if (Is("-reuse-instance")) {
            o_.reuseInstance = true;
        } else if (Is("-lang", 1)) {
            o_.uiLanguageCode = Next();
        } else if (Is("-esc-to-exit")) {
            Defer(0);
        } else if (Is("-bgcolor", 1) || Is("-bg-color", 1) || Is("-fwdsearch-offset", 1) ||
                   Is("-fwdsearch-width", 1) || Is("-fwdsearch-color", 1) ||
                   Is("-fwdsearch-permanent", 1) || Is("-manga-mode", 1)) {
            Defer(1);
        } else if (Is("-set-color-range", 2)) {
            Defer(2);
        } else if (Is("-autoupdate", 1)) {
            // The option's argument is skipped and ignored.
            i_++;
        } else {
            // Shell shortcuts (".lnk") do not exist here; every word is a file.
            o_.filesToOpen.push_back(w_[i_]);
        }
    }
    // Moved out because the parser is not used after Parse returns.
    return std::move(o_);
}

}  // namespace

StartupOptions ParseCommandLineArgs(const std::vector<std::string>& words) {
    return ArgParser(words).Parse();
}

StartupOptions ParseCommandLine(const std::string& cmdLine) {
    return ParseCommandLineArgs(SplitCommandLine(cmdLine));
}
