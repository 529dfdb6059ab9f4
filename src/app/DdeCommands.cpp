/*
 * Parses and runs bracketed command text such as [Open("a.pdf")][GotoPage("a.pdf",3)].
 * ParseDdeCommand tries each entry of kForms at one position with MatchForm, whose readers collect
 * strings and numbers into a FormValues, and MakeCommand turns the first full match into a
 * DdeCommand. RunDdeCommands walks the text command by command and hands each parsed one to its
 * Run function through std::visit. It ORs kDdeAck into the status whenever one succeeds. The
 * payload functions convert between that text and the UTF-16LE bytes, ended by a zero unit, that
 * travel between instances.
 */
#include "app/DdeCommands.h"

#include "app/Settings.h"
#include "utils/StrUtil.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Values collected while matching one form.
struct FormValues {
    // Quoted strings in match order; the views point into the parsed text, so they must be
    // converted to UTF-8, as MakeCommand does, while that text lives.
    std::vector<std::u16string_view> strings;
    std::vector<int64_t> ints;  // %u and %d, in order
    // Set only by %f; no form has more than one.
    std::optional<float> real;
};

bool IsSpace(char16_t c) {
    // Space plus the controls from tab through carriage return, as isspace counts them in the C
    // locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

size_t SkipSpace(std::u16string_view t, size_t p) {
    while (p < t.size() && IsSpace(t[p])) p++;
    return p;
}

bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

// The number readers skip leading white space, as the C library's do.
bool MatchInt(std::u16string_view t, size_t& p, bool isSigned, FormValues& v) {
    // Only q moves while reading, and p is updated at the end, so a failed read leaves the
    // caller's position untouched.
    size_t q = SkipSpace(t, p);
    bool neg = false;
    // A '+' is always accepted, a '-' only for %d, so %u fails on "-1".
    if (q < t.size() && (t[q] == '+' || (isSigned && t[q] == '-'))) {
        neg = t[q] == '-';
        q++;
    }
    if (q >= t.size() || !IsDigit(t[q])) return false;
    int64_t n = 0;
    // The extra 1 lets a negative number reach INT_MIN: "-2147483648" saturates at 2147483648 and
    // is stored as -2147483648. For %u the cap is UINT_MAX, so "99999999999" gives 4294967295.
    // Because n never exceeds UINT_MAX, n * 10 cannot overflow int64_t.
    const int64_t limit = isSigned ? (int64_t)INT_MAX + (neg ? 1 : 0) : (int64_t)UINT_MAX;
    for (; q < t.size() && IsDigit(t[q]); q++) {
        n = std::min(n * 10 + (t[q] - '0'), limit);  // saturates
    }
    // Every stored value fits int or unsigned as its conversion asks, so the casts in MakeCommand
    // keep it.
    v.ints.push_back(neg ? -n : n);
    p = q;
    return true;
}

bool MatchReal(std::u16string_view t, size_t& p, FormValues& v) {
    size_t q = SkipSpace(t, p);
    // std::from_chars takes a '-' but not a '+', so a '+' is stepped over here.
    if (q < t.size() && t[q] == '+') q++;
    std::string ascii;
    // Copies at most 64 units and stops at the first non-ASCII one; each copied unit is one char,
    // so a count of chars consumed is also a count of UTF-16 units.
    for (size_t i = q; i < t.size() && i - q < 64 && t[i] < 0x80; i++) ascii += (char)t[i];
    float f = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), f);
    // Out-of-range values come back with an error code, and "inf" or "nan", which from_chars
    // reads, are refused by isfinite.
    if (ec != std::errc() || end == ascii.data() || !std::isfinite(f)) return false;
    v.real = f;
    // Example: at "1.5,0,0)]" from_chars consumes "1.5", so p moves 3 units to the ','.
    p = q + (size_t)(end - ascii.data());
    return true;
}

// A quoted string's inside: at least one character, up to the next quote.
bool MatchString(std::u16string_view t, size_t& p, FormValues& v) {
    // p sits just past the form's opening quote; there are no escapes, so a string can never hold
    // a quote.
    size_t q = t.find(u'"', p);
    if (q == std::u16string_view::npos || q == p) return false;
    v.strings.push_back(t.substr(p, q - p));
    // p is left on the closing quote, which the form's literal '"' then matches.
    p = q;
    return true;
}

// `form` is ASCII: literal characters, %S, %u, %d, %f and "%?c" for an
// optional character c.
bool MatchForm(std::u16string_view t, size_t pos, std::string_view form, FormValues& v, size_t* next) {
    size_t p = pos;
    for (size_t i = 0; i < form.size(); i++) {
        // A '%' as the form's last character falls through and is matched literally.
        if (form[i] == '%' && i + 1 < form.size()) {
            char conv = form[++i];
            bool ok = true;
            if (conv == 'S') {
                ok = MatchString(t, p, v);
            } else if (conv == 'u' || conv == 'd') {
                ok = MatchInt(t, p, conv == 'd', v);
            } else if (conv == 'f') {
                ok = MatchReal(t, p, v);
            } else if (conv == '?' && i + 1 < form.size()) {
                // "%? " in kForms makes one space optional: the unit is consumed when present, and
                // i skips it in the form either way.
                if (p < t.size() && t[p] == (char16_t)form[i + 1]) p++;
                i++;
            }
            if (!ok) return false;
            continue;
        }
        // Every other form character must equal the text exactly, one UTF-16 unit for one ASCII
        // character.
        if (p >= t.size() || t[p] != (char16_t)form[i]) return false;
        p++;
    }
    *next = p;
    return true;
}

std::string Utf8(std::u16string_view s) {
    return str::ToUtf8(s);
}

enum class Form {
    FwdSearch2,
    FwdSearch4,
    FwdSearchNoPath2,
    FwdSearchNoPath4,
    Open,
    OpenFlags,
    GotoNamedDest,
    GotoPage,
    SetView,
    SetViewScroll,
};

struct FormDef {
    Form form;
    const char* text;
};

// The order in which the forms are tried at each position.
constexpr FormDef kForms[] = {
    {Form::FwdSearch2, "[ForwardSearch(\"%S\",%? \"%S\",%u,%u)]"},
    {Form::FwdSearch4, "[ForwardSearch(\"%S\",%? \"%S\",%u,%u,%u,%u)]"},
    {Form::FwdSearchNoPath2, "[ForwardSearch(\"%S\",%u,%u)]"},
    {Form::FwdSearchNoPath4, "[ForwardSearch(\"%S\",%u,%u,%u,%u)]"},
    {Form::Open, "[Open(\"%S\")]"},
    {Form::OpenFlags, "[Open(\"%S\",%u,%u,%u)]"},
    {Form::GotoNamedDest, "[GotoNamedDest(\"%S\",%? \"%S\")]"},
    {Form::GotoPage, "[GotoPage(\"%S\",%u)]"},
    {Form::SetView, "[SetView(\"%S\",%? \"%S\",%f)]"},
    {Form::SetViewScroll, "[SetView(\"%S\",%? \"%S\",%f,%d,%d)]"},
};

// The two path forms put the path in strings[0] and the source in strings[1]; the others hold only
// the source. ints holds line and column, then newWindow and setFocus for the four-number forms.
DdeCommand MakeForwardSearch(Form form, const FormValues& v) {
    DdeForwardSearchCmd c;
    size_t s = 0;
    if (form == Form::FwdSearch2 || form == Form::FwdSearch4) c.path = Utf8(v.strings[s++]);
    c.source = Utf8(v.strings[s]);
    c.line = (unsigned)v.ints[0];
    c.column = (unsigned)v.ints[1];
    // Four ints mark FwdSearch4 and FwdSearchNoPath4; the two-number forms keep the default flags.
    if (v.ints.size() == 4) {
        c.newWindow = v.ints[2] != 0;
        c.setFocus = v.ints[3] != 0;
    }
    return c;
}

DdeCommand MakeCommand(Form form, const FormValues& v) {
    switch (form) {
    case Form::Open:
    case Form::OpenFlags: {
        // Open leaves all three flags false; OpenFlags reads them from its three %u values.
        DdeOpenCmd c{Utf8(v.strings[0])};
        if (form == Form::OpenFlags) {
            c.newWindow = v.ints[0] != 0;
            c.setFocus = v.ints[1] != 0;
            c.forceRefresh = v.ints[2] != 0;
        }
        return c;
    }
    case Form::GotoNamedDest:
        return DdeGotoNamedDestCmd{Utf8(v.strings[0]), Utf8(v.strings[1])};
    case Form::GotoPage:
        return DdeGotoPageCmd{Utf8(v.strings[0]), (unsigned)v.ints[0]};
    case Form::SetView:
    case Form::SetViewScroll: {
        // Both SetView forms contain %f, so real is set whenever either one matched.
        DdeSetViewCmd c{Utf8(v.strings[0]), Utf8(v.strings[1]), *v.real};
        if (form == Form::SetViewScroll) {
            // %d accepts negative numbers, so an explicit -1 here means the same as no scroll in
            // RunSetView.
            c.scrollX = (int)v.ints[0];
            c.scrollY = (int)v.ints[1];
        }
        return c;
    }
    // Only the four forward-search forms reach here.
    default:
        return MakeForwardSearch(form, v);
    }
}

}  // namespace

std::optional<DdeCommand> ParseDdeCommand(std::u16string_view text, size_t pos, size_t* next) {
    // Every form starts with "[", which also keeps the failed tries short.
    if (pos >= text.size() || text[pos] != u'[') return std::nullopt;
    // The first form that matches wins; with four numbers FwdSearch2 fails on the ',' after its
    // second %u, so FwdSearch4 is tried next.
    for (const FormDef& def : kForms) {
        // A fresh FormValues for each try, because a form that fails part-way has already pushed
        // values.
        FormValues v;
        if (MatchForm(text, pos, def.text, v, next)) return MakeCommand(def.form, v);
    }
    return std::nullopt;
}

namespace {

// The frame showing `path` with a document, reloading a frame whose earlier
// load failed; null when there is none.
FrameWindow* ReachDocument(DdeHost& host, const std::string& path) {
    // selectTab is true, so a match in another tab is selected.
    FrameWindow* w = host.FindFrameForFile(path, true);
    if (!w) return nullptr;
    // A frame whose load failed is reloaded once; if it still shows no document the command fails.
    if (!host.HasController(w)) {
        host.ReloadDocument(w, false);
        if (!host.HasController(w)) return nullptr;
    }
    return w;
}

// Open and a forward search with a path find or open the document alike.
// `reloaded` tells that a failed frame was reloaded.
FrameWindow* FindOrOpen(DdeHost& host, const std::string& path, bool newWindow, bool* reloaded) {
    // With newWindow no tab is selected and a new window is opened whatever frame exists.
    FrameWindow* w = host.FindFrameForFile(path, !newWindow);
    if (newWindow || !w) return host.OpenDocument(path, newWindow);
    if (!host.HasController(w)) {
        // reloaded lets RunOpen skip its forced refresh after this reload.
        host.ReloadDocument(w, false);
        *reloaded = true;
    }
    return w;
}

bool RunOpen(const DdeOpenCmd& c, DdeHost& host) {
    bool reloaded = false;
    FrameWindow* w = FindOrOpen(host, c.path, c.newWindow, &reloaded);
    if (!w) return false;
    // Skipped after a reload in FindOrOpen so the document is not loaded twice in a row.
    if (c.forceRefresh && !reloaded) host.ReloadDocument(w, true);
    if (c.setFocus) host.BringToForeground(w);
    return true;
}

bool RunGotoPage(const DdeGotoPageCmd& c, DdeHost& host) {
    FrameWindow* w = ReachDocument(host, c.path);
    // Valid pages run from 1 to PageCount; a negative count is taken as 0, which rejects every
    // page. Example: with 3 pages, 0 and 4 are refused.
    if (!w || c.page < 1 || c.page > (unsigned)std::max(host.PageCount(w), 0)) return false;
    host.GoToPage(w, (int)c.page);
    host.BringToForeground(w);
    return true;
}

bool RunGotoNamedDest(const DdeGotoNamedDestCmd& c, DdeHost& host) {
    FrameWindow* w = ReachDocument(host, c.path);
    if (!w) return false;
    host.GoToNamedDest(w, c.name);
    host.BringToForeground(w);
    return true;
}

bool RunSetView(const DdeSetViewCmd& c, DdeHost& host) {
    FrameWindow* w = ReachDocument(host, c.path);
    if (!w) return false;
    // A result of 0 leaves the display mode as it is.
    int mode = settings::DisplayModeFromName(c.displayMode);
    if (mode != 0) host.SetDisplayMode(w, mode);
    if (c.zoom != settings::kZoomInvalid) host.SetZoom(w, c.zoom);
    // -1 on both axes means no scroll was given; scrolling happens only on fixed-page documents,
    // and the command succeeds either way.
    if ((c.scrollX != -1 || c.scrollY != -1) && host.IsFixedPage(w)) {
        host.ScrollTo(w, c.scrollX, c.scrollY);
    }
    return true;
}

bool RunForwardSearch(const DdeForwardSearchCmd& c, DdeHost& host) {
    FrameWindow* w = nullptr;
    if (c.path) {
        bool reloaded = false;
        w = FindOrOpen(host, *c.path, c.newWindow, &reloaded);
    } else {
        // Without a path the frame is found by the source file.
        w = host.FindFrameForSource(c.source);
        // newWindow opens the found frame's current document in another window, and the search
        // runs there.
        if (w && c.newWindow) w = host.OpenDocument(host.CurrentFilePath(w), true);
    }
    // Line and column are clamped before the cast to int: 3000000000 becomes 2147483647. A host
    // that cannot search makes the command fail.
    if (!w || !host.ForwardSearch(w, c.source, (int)std::min(c.line, (unsigned)INT_MAX),
                                  (int)std::min(c.column, (unsigned)INT_MAX))) {
        return false;
    }
    if (c.setFocus) host.BringToForeground(w);
    return true;
}

// Merges the lambdas into one callable whose overloads std::visit picks by the held type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide, so Overloaded{...} takes its bases from the lambdas' types.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

bool RunDdeCommand(const DdeCommand& cmd, DdeHost& host) {
    return std::visit(Overloaded{
                          [&](const DdeOpenCmd& c) { return RunOpen(c, host); },
                          [&](const DdeGotoPageCmd& c) { return RunGotoPage(c, host); },
                          [&](const DdeGotoNamedDestCmd& c) { return RunGotoNamedDest(c, host); },
                          [&](const DdeSetViewCmd& c) { return RunSetView(c, host); },
                          [&](const DdeForwardSearchCmd& c) { return RunForwardSearch(c, host); },
                      },
                      cmd);
}

uint16_t RunDdeCommands(std::u16string_view text, DdeHost& host) {
    // The text is a C string to its senders: it ends at its first zero.
    text = text.substr(0, text.find(u'\0'));
    uint16_t status = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        std::optional<DdeCommand> cmd = ParseDdeCommand(text, pos, &next);
        if (cmd) {
            // The status only gains kDdeAck; a failing command never clears it.
            if (RunDdeCommand(*cmd, host)) status |= kDdeAck;
            pos = next;
            continue;
        }
        // Any position that does not parse, an unknown command or stray text, is skipped through
        // the next ']'. Example: in "[Bad][Open("a")]" parsing fails at 0, the ']' at 4 moves pos
        // to 5, and the Open is parsed there.
        size_t close = text.find(u']', pos);
        if (close == std::u16string_view::npos) break;
        pos = close + 1;
    }
    return status;
}

std::string CommandPayload(std::u16string_view text) {
    std::string out;
    // Two bytes per unit plus two for the terminator.
    out.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        // Low byte first, so the bytes are UTF-16LE.
        out += (char)(c & 0xff);
        out += (char)(c >> 8);
    }
    out.append(2, '\0');
    return out;
}

std::optional<std::u16string> CommandTextFromPayload(std::string_view payload) {
    // An odd trailing byte is dropped.
    size_t n = payload.size() & ~(size_t)1;
    if (n < 2 || payload[n - 2] != 0 || payload[n - 1] != 0) return std::nullopt;
    // The length leaves out the terminator. Example: the 5 bytes 'a',0,0,0,'X' round to 4, bytes 2
    // and 3 are zero, and the text is "a". Zero units inside the text are kept; RunDdeCommands
    // stops at the first.
    std::u16string text(n / 2 - 1, u'\0');
    for (size_t i = 0; i < text.size(); i++) {
        text[i] = (char16_t)((unsigned char)payload[2 * i] | ((unsigned char)payload[2 * i + 1] << 8));
    }
    return text;
}

uint16_t RunCommandPayload(std::string_view payload, DdeHost& host) {
    std::optional<std::u16string> text = CommandTextFromPayload(payload);
    return text ? RunDdeCommands(*text, host) : 0;
}
