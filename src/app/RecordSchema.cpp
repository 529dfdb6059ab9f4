/*
 * Reads typed records out of a parsed bracket tree and writes them back as text, both driven by a
 * schema's field table. Reading walks the fields in table order: ReadField dispatches on the kind,
 * value kinds go through ReadValue with the file's raw text or none, and embedded records and
 * record lists recurse through ReadRecordInto. Writing goes through Writer, which emits each field
 * in table order and deletes the matching entry from a private parse of the previous text.
 * Whatever is left in that node is then written after the record's fields, so entries the schema
 * does not know survive a save. The value encoders at the end are used in both directions and by
 * outside callers.
 */
#include "app/RecordSchema.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "utils/StrUtil.h"

namespace {

// ASCII space plus TAB, LF, VT, FF and CR (0x09 to 0x0d); no other byte counts.
bool IsWs(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

// Splits on runs of IsWs and never yields empty tokens, so "  1  2 " gives {"1", "2"} and an empty
// or all-space text gives none. The views point into `s`, which must outlive them.
std::vector<std::string_view> SplitTokens(std::string_view s) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsWs(s[i])) i++;
        size_t start = i;
        while (i < s.size() && !IsWs(s[i])) i++;
        if (i > start) {
            tokens.push_back(s.substr(start, i - start));
        }
    }
    return tokens;
}

// `member` returns the address of the field inside `rec`; T must be the type its kind stands for,
// which the schema builders check with static_assert.
template <class T>
T& At(const FieldSpec& f, void* rec) {
    return *static_cast<T*>(f.member(rec));
}

// Const is cast away only because `member` takes void*; the result is handed back as const.
template <class T>
const T& At(const FieldSpec& f, const void* rec) {
    return *static_cast<const T*>(f.member(const_cast<void*>(rec)));
}

// ---- text lists ----

// Decodes one UTF-8 sequence at s[i]; invalid bytes count as one non-space
// character each.
char32_t DecodeAt(std::string_view s, size_t i, size_t* len) {
    // The lead byte decides how many continuation bytes follow: 0xC0 and up one, 0xE0 two, 0xF0
    // three. A stray continuation byte (0x80 to 0xBF) or a sequence cut off by the end of `s`
    // consumes one byte and gives U+FFFD.
    unsigned char b = (unsigned char)s[i];
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b < 0x80 || extra == 0 || i + (size_t)extra >= s.size()) {
        *len = 1;
        return b < 0x80 ? b : 0xFFFD;
    }
    // 0x3F >> extra keeps the payload bits of the lead byte. For E2 82 AC that gives 0x2, then
    // (0x2 << 6 | 0x02) << 6 | 0x2C = 0x20AC.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
        unsigned char c = (unsigned char)s[i + (size_t)k];
        // A bad continuation byte consumes only the lead byte, so the scan resumes at the very
        // next byte.
        if ((c & 0xC0) != 0x80) {
            *len = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *len = (size_t)extra + 1;
    return cp;
}

// Code points above U+FFFF are never spaces; the rest are tested with str::IsWhiteSpace, so
// Unicode spaces separate items too, not only ASCII ones.
bool IsTextListSpace(std::string_view s, size_t i, size_t* len) {
    char32_t cp = DecodeAt(s, i, len);
    return cp <= 0xFFFF && str::IsWhiteSpace((char16_t)cp);
}

bool HasTextListSpace(std::string_view s) {
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        if (IsTextListSpace(s, i, &len)) {
            return true;
        }
    }
    return false;
}

// Items are separated by spaces; a quoted item may contain spaces, and "" inside it stands for one
// quote. `a "b c" "x""y"` gives a, b c, x"y. An unclosed quote takes the rest of the text, `""`
// gives an empty item, and an item may start right after a closing quote: `"a"b` gives a and b.
std::vector<std::string> ParseTextList(std::string_view decoded) {
    std::vector<std::string> items;
    size_t i = 0, len = 0;
    const size_t n = decoded.size();
    for (;;) {
        while (i < n && IsTextListSpace(decoded, i, &len)) i += len;
        if (i >= n) {
            return items;
        }
        std::string item;
        if (decoded[i] == '"') {
            i++;
            for (; i < n; i++) {
                if (decoded[i] == '"') {
                    if (i + 1 < n && decoded[i + 1] == '"') {
                        item.push_back('"');
                        i++;
                        continue;
                    }
                    i++;
                    break;
                }
                item.push_back(decoded[i]);
            }
        } else {
            size_t start = i;
            while (i < n && !IsTextListSpace(decoded, i, &len)) i += len;
            item.assign(decoded.substr(start, i - start));
        }
        items.push_back(std::move(item));
    }
}

// Inverse of ParseTextList: an item is quoted when it is empty, holds a space or holds a quote,
// and its quotes are doubled. {"a", "b c", ""} becomes `a "b c" ""`.
std::string FormatTextList(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); i++) {
        const std::string& item = items[i];
        if (i > 0) {
            out.push_back(' ');
        }
        if (!item.empty() && !HasTextListSpace(item) && item.find('"') == std::string::npos) {
            out += item;
            continue;
        }
        out.push_back('"');
        for (char c : item) {
            out += c == '"' ? "\"\"" : std::string(1, c);
        }
        out.push_back('"');
    }
    return out;
}

// ---- reading ----

// Scalar and list kinds; `raw` is the value as it stood in the file, or none
// for the default.
void ReadValue(const FieldSpec& f, void* rec, std::optional<std::string_view> raw);

// Every token is parsed on its own, and one that does not parse becomes whatever `parse` returns
// for it (0 for ints and floats) instead of being dropped, so the list keeps one element per
// token.
template <class T, class Parse>
std::vector<T> ParseList(std::string_view s, Parse parse) {
    std::vector<T> list;
    for (std::string_view tok : SplitTokens(s)) {
        list.push_back(parse(tok));
    }
    return list;
}

// The sub-record's value fields take one token each, in table order. Once the tokens run out, the
// remaining fields get their defaults: "true 5" for Bool, Int, Float leaves the Float at its
// default. With no raw value at all, every field is defaulted.
void ReadInline(const FieldSpec& f, void* rec, std::optional<std::string_view> raw) {
    void* sub = f.member(rec);
    std::vector<std::string_view> tokens = raw ? SplitTokens(*raw) : std::vector<std::string_view>();
    size_t next = 0;
    for (const FieldSpec& sf : f.sub->fields) {
        // Relies on the FieldKind order: Bool through TextList are exactly the value kinds.
        // Nested, NestedList, Inline, Comment and Unsaved sub-fields are skipped.
        if (sf.kind < FieldKind::Bool || sf.kind > FieldKind::TextList) {
            continue;
        }
        std::optional<std::string_view> tok;
        if (next < tokens.size()) {
            tok = tokens[next++];
        }
        ReadValue(sf, sub, tok);
    }
}

void ReadValue(const FieldSpec& f, void* rec, std::optional<std::string_view> raw) {
    // When the value is missing, Bool, Int and Color take their numeric default below, and Inline
    // hands "none" to each sub-field. Other kinds parse their default text as if the file held it.
    // Text kinds with no default become an empty optional, not an empty string. A list or Float
    // with no default parses "" and so becomes empty or 0.
    if (!raw && f.kind != FieldKind::Bool && f.kind != FieldKind::Int &&
        f.kind != FieldKind::Color && f.kind != FieldKind::Inline) {
        if (f.text) {
            raw = f.text;
        } else if (f.kind == FieldKind::WideText || f.kind == FieldKind::Utf8Text) {
            At<OptText>(f, rec).reset();
            return;
        }
    }
    std::string_view v = raw.value_or(std::string_view());
    switch (f.kind) {
        case FieldKind::Bool:
            At<bool>(f, rec) = raw ? ParseBracketBool(v) : f.value != 0;
            break;
        case FieldKind::Int:
            At<int>(f, rec) = raw ? ParseBracketInt(v) : (int)f.value;
            break;
        case FieldKind::Color:
            At<ColorValue>(f, rec) = raw ? ParseColorValue(v) : (ColorValue)f.value;
            break;
        case FieldKind::Float:
            At<float>(f, rec) = ParseBracketFloat(v);
            break;
        case FieldKind::WideText:
        case FieldKind::Utf8Text:
            At<OptText>(f, rec) = UnescapeBracketText(v);
            break;
        case FieldKind::ColorList:
            At<std::vector<ColorValue>>(f, rec) =
                ParseList<ColorValue>(v, [](std::string_view t) { return ParseColorValue(t); });
            break;
        case FieldKind::FloatList:
            At<std::vector<float>>(f, rec) = ParseList<float>(v, ParseBracketFloat);
            break;
        case FieldKind::IntList:
            At<std::vector<int>>(f, rec) = ParseList<int>(v, ParseBracketInt);
            break;
        case FieldKind::TextList:
            // The text is unescaped before splitting, so $n and $r inside a quoted item come back
            // as line breaks.
            At<std::vector<std::string>>(f, rec) = ParseTextList(UnescapeBracketText(v));
            break;
        case FieldKind::Inline:
            ReadInline(f, rec, raw);
            break;
        default:
            break;
    }
}

// The `Name [` [ ... ] [ ... ] `]` form, or repeated `Name [` ... `]` blocks.
void ReadNestedList(const FieldSpec& f, void* rec, const BracketNode* node) {
    // Clearing first makes a reread replace the list instead of appending to it. With no node, or
    // no block of this name, the list stays empty.
    void* list = f.member(rec);
    f.list->clear(list);
    if (!node) {
        return;
    }
    const BracketEntry* first = node->FindChild(f.name);
    if (!first) {
        return;
    }
    const BracketNode& c = *first->child;
    // The first block decides the form. If it is empty or holds an unnamed block, each unnamed
    // block inside it is one element, and `Name [ ]` gives none. Otherwise each `Name` block of
    // the node, starting with the first, is one element.
    bool anonymousForm = c.entries.empty() || c.FindChild("");
    const BracketNode& from = anonymousForm ? c : *node;
    std::string_view key = anonymousForm ? std::string_view() : std::string_view(f.name);
    size_t next = 0;
    while (const BracketEntry* e = from.FindChild(key, next, &next)) {
        ReadRecordInto(*f.sub, f.list->append(list), e->child.get());
    }
}

// Value kinds are looked up with FindValue and block kinds with FindChild, so a `Name = ...` line
// and a `Name [` block are never confused.
void ReadField(const FieldSpec& f, void* rec, const BracketNode* node) {
    switch (f.kind) {
        case FieldKind::Comment:
            return;
        case FieldKind::Nested: {
            const BracketEntry* e = node ? node->FindChild(f.name) : nullptr;
            ReadRecordInto(*f.sub, f.member(rec), e ? e->child.get() : nullptr);
            return;
        }
        case FieldKind::Unsaved:
            // Always read from no node, so an Unsaved record gets its defaults whatever the file
            // holds.
            ReadRecordInto(*f.sub, f.member(rec), nullptr);
            return;
        case FieldKind::NestedList:
            ReadNestedList(f, rec, node);
            return;
        default: {
            const BracketEntry* e = node ? node->FindValue(f.name) : nullptr;
            ReadValue(f, rec, e ? std::optional<std::string_view>(e->value) : std::nullopt);
        }
    }
}

// ---- writing ----

bool IsList(FieldKind k) {
    return k == FieldKind::ColorList || k == FieldKind::FloatList || k == FieldKind::IntList ||
           k == FieldKind::TextList;
}

// Appends to the caller's string, one TAB per depth. `prev` is the matching node of the previous
// text. Each field written removes its old entry from it, so Remaining later re-emits only entries
// the schema does not cover.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}
    void Fields(const RecordSchema& schema, const void* rec, BracketNode* prev, int depth);

  private:
    void Line(int depth, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        out_.append((size_t)depth, '\t');
        out_ += a;
        out_ += b;
        out_ += c;
        out_ += "\r\n";
    }
    void Field(const FieldSpec& f, const void* rec, BracketNode* prev, int depth);
    void Remaining(const BracketNode& node, int depth);
    static void RemoveFirst(BracketNode* prev, const FieldSpec& f, bool child);
    static void RemoveAllChildren(BracketNode* prev, const FieldSpec& f);

    std::string& out_;
};

bool EncodeValue(const FieldSpec& f, const void* rec, std::string& out);

// Fields that encode to nothing are skipped without a placeholder. The result is always true, so
// an Inline line is written even when it ends up empty.
bool EncodeInline(const FieldSpec& f, const void* rec, std::string& out) {
    const void* sub = f.member(const_cast<void*>(rec));
    bool any = false;
    for (const FieldSpec& sf : f.sub->fields) {
        std::string part;
        if (sf.kind < FieldKind::Bool || sf.kind > FieldKind::TextList ||
            !EncodeValue(sf, sub, part)) {
            continue;
        }
        if (any) out.push_back(' ');
        out += part;
        any = true;
    }
    return true;
}

// An empty list is written as an empty value only when the field has a default text. The present
// but empty value then reads back as an empty list instead of the default. Without a default text,
// leaving the line out reads back as empty anyway.
template <class T, class Fmt>
bool EncodeList(const FieldSpec& f, const std::vector<T>& list, std::string& out, Fmt fmt) {
    if (list.empty()) {
        return f.text != nullptr;
    }
    for (size_t i = 0; i < list.size(); i++) {
        if (i > 0) out.push_back(' ');
        out += fmt(list[i]);
    }
    return true;
}

// Returns whether a line is to be written. A text field with no value is left out and so reads
// back through its default.
bool EncodeValue(const FieldSpec& f, const void* rec, std::string& out) {
    switch (f.kind) {
        case FieldKind::Bool:
            out += At<bool>(f, rec) ? "true" : "false";
            return true;
        case FieldKind::Int:
            out += std::to_string(At<int>(f, rec));
            return true;
        case FieldKind::Color:
            out += FormatBracketColor(At<ColorValue>(f, rec));
            return true;
        case FieldKind::Float:
            out += FormatBracketFloat(At<float>(f, rec));
            return true;
        case FieldKind::WideText:
        case FieldKind::Utf8Text: {
            const OptText& t = At<OptText>(f, rec);
            if (!t) return false;
            out += EscapeBracketText(*t);
            return true;
        }
        case FieldKind::ColorList:
            return EncodeList(f, At<std::vector<ColorValue>>(f, rec), out, FormatBracketColor);
        case FieldKind::FloatList:
            return EncodeList(f, At<std::vector<float>>(f, rec), out, FormatBracketFloat);
        case FieldKind::IntList:
            return EncodeList(f, At<std::vector<int>>(f, rec), out,
                              [](int i) { return std::to_string(i); });
        case FieldKind::TextList: {
            const auto& list = At<std::vector<std::string>>(f, rec);
            if (list.empty()) return f.text != nullptr;
            out += EscapeBracketText(FormatTextList(list));
            return true;
        }
        case FieldKind::Inline:
            return EncodeInline(f, rec, out);
        default:
            return false;
    }
}

// Only the first entry of that name goes, matching FindChild or FindValue on reading. Later
// duplicates stay in `prev` and are written again by Remaining.
void Writer::RemoveFirst(BracketNode* prev, const FieldSpec& f, bool child) {
    if (!prev) return;
    const BracketEntry* e = child ? prev->FindChild(f.name) : prev->FindValue(f.name);
    if (e) prev->RemoveAt((size_t)(e - prev->entries.data()));
}

// All blocks of this name go, compared without case, because a NestedList writes every element
// itself. Value lines of the same name are kept.
void Writer::RemoveAllChildren(BracketNode* prev, const FieldSpec& f) {
    if (!prev) return;
    std::erase_if(prev->entries, [&](const BracketEntry& e) {
        return e.IsChild() && str::EqualsI(e.key, f.name);
    });
}

void Writer::Field(const FieldSpec& f, const void* rec, BracketNode* prev, int depth) {
    switch (f.kind) {
        case FieldKind::Comment:
            if (f.text) {
                Line(depth, "# ", f.text);
            } else {
                out_ += "\r\n";
            }
            return;
        case FieldKind::Nested: {
            Line(depth, f.name, " [");
            BracketNode* sub = prev ? prev->FindChildNode(f.name) : nullptr;
            // The old block of the same name is passed down so unknown entries inside it survive.
            // It is removed only after the recursion has consumed from it.
            Fields(*f.sub, f.member(const_cast<void*>(rec)), sub, depth + 1);
            Line(depth, "]");
            RemoveFirst(prev, f, true);
            return;
        }
        case FieldKind::NestedList: {
            Line(depth, f.name, " [");
            void* list = f.member(const_cast<void*>(rec));
            for (size_t i = 0; i < f.list->size(list); i++) {
                Line(depth + 1, "[");
                // List elements get no previous node, so entries the element schema does not know
                // are not carried over.
                Fields(*f.sub, f.list->at(list, i), nullptr, depth + 2);
                Line(depth + 1, "]");
            }
            Line(depth, "]");
            RemoveAllChildren(prev, f);
            return;
        }
        case FieldKind::Unsaved:
            // Nothing is written, but the old block is removed so Remaining does not copy it back.
            RemoveFirst(prev, f, true);
            return;
        default: {
            std::string value;
            bool write = EncodeValue(f, rec, value);
            // An empty list keeps the line the old file had, so that a
            // repeated occurrence further down cannot take its place at the
            // next load.
            write = write || (IsList(f.kind) && prev && prev->FindValue(f.name));
            if (write) {
                Line(depth, f.name, " = ", value);
            }
            RemoveFirst(prev, f, false);
        }
    }
}

// Only section names can hold separators; such a name written as `name [`
// would read back as a different line.
bool NeedsSectionForm(std::string_view key) {
    // Used only for top-level leftovers, which are then written in the `[name]` form.
    return key.find_first_of("=:[]") != std::string_view::npos ||
           (!key.empty() && (key[0] == '#' || key[0] == ';'));
}

// Leftover values are written back as they stood in the previous text, with no re-escaping; nested
// leftovers keep their whole block.
void Writer::Remaining(const BracketNode& node, int depth) {
    for (const BracketEntry& e : node.entries) {
        if (e.IsChild() && depth == 0 && NeedsSectionForm(e.key)) {
            Line(depth, "[", e.key, "]");
            Remaining(*e.child, depth + 1);
            Line(depth, "]");
        } else if (e.IsChild()) {
            Line(depth, e.key, " [");
            Remaining(*e.child, depth + 1);
            Line(depth, "]");
        } else {
            Line(depth, e.key, " = ", e.value);
        }
    }
}

// Schema fields come first and leftovers of `prev` after them, at the same depth, so unknown
// entries follow the record's last field.
void Writer::Fields(const RecordSchema& schema, const void* rec, BracketNode* prev, int depth) {
    for (const FieldSpec& f : schema.fields) {
        Field(f, rec, prev, depth);
    }
    if (prev) {
        Remaining(*prev, depth);
    }
}

}  // namespace

// "true" or "yes" in any case, followed by the end or white space, is true: "Yes" and "yes please"
// are true. Anything else falls back to the integer, so "2" is true while "yesno" reads as 0 and
// is false.
bool ParseBracketBool(std::string_view s) {
    for (std::string_view word : {"true", "yes"}) {
        if (str::StartsWithI(s, word) && (s.size() == word.size() || IsWs(s[word.size()]))) {
            return true;
        }
    }
    return ParseBracketInt(s) != 0;
}

// An optional '-' then leading digits; the rest is ignored, so "12px" gives 12. No digits
// (including "+5"), or a value outside 32 bits, give 0.
int ParseBracketInt(std::string_view s) {
    size_t i = 0;
    bool neg = i < s.size() && s[i] == '-';
    if (neg) i++;
    int64_t v = 0;
    size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++, digits++) {
        v = v * 10 + (s[i] - '0');
        // Stopping just past INT32_MAX + 1 keeps a long digit string from overflowing int64 while
        // still admitting "-2147483648". "2147483648" without the sign is rejected at the next
        // check.
        if (v > (int64_t)INT32_MAX + 1) {
            return 0;
        }
    }
    if (neg) v = -v;
    if (digits == 0 || v > INT32_MAX || v < INT32_MIN) {
        return 0;
    }
    return (int)v;
}

// Locale-independent (the user interface may have set a locale whose decimal
// separator is a comma). Like strtod, reads the leading number; values that
// are not finite read as 0 so that sorting zoom levels stays well defined.
float ParseBracketFloat(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsWs(s[i])) i++;
    // from_chars accepts neither leading white space nor '+', so both are skipped by hand; "1.5x"
    // still gives 1.5.
    if (i < s.size() && s[i] == '+') i++;
    double d = 0;
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), d,
                                     std::chars_format::general);
    (void)ptr;
    // inf and nan parse successfully and are rejected here, as are doubles beyond float range,
    // which would otherwise turn into infinity.
    if (ec != std::errc() || !std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        return 0;
    }
    return (float)d;
}

std::string FormatBracketFloat(float f) {
    char buf[64];
    // Six significant digits in %g style: 0.1f gives "0.1", 1e7 gives "1e+07", and 123456789 gives
    // "1.23457e+08", so precision beyond six digits is lost on a save.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), (double)f,
                                   std::chars_format::general, 6);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buf, ptr);
}

std::string FormatBracketColor(ColorValue c) {
    char buf[16];
    // Mirrors ParseColorValue: 0x80112233 gives r 0x33, g 0x22, b 0x11, a 0x80 and so "#80332211",
    // which parses back to 0x80112233. Alpha 0 writes the six-digit form.
    unsigned r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff, a = c >> 24;
    if (a == 0) {
        snprintf(buf, sizeof(buf), "#%02x%02x%02x", r, g, b);
    } else {
        snprintf(buf, sizeof(buf), "#%02x%02x%02x%02x", a, r, g, b);
    }
    return buf;
}

// Leading and trailing white space would be trimmed away by the reader, and
// line breaks would end the line: guard them with `$`.
std::string EscapeBracketText(std::string_view s) {
    // The check guards `s.front()` below: `needed` can only be true for a non-empty text, and text
    // that needs nothing is returned unchanged.
    bool needed = !s.empty() && (IsWs(s.front()) || IsWs(s.back()));
    needed = needed || s.find_first_of("\n\r$") != std::string_view::npos;
    if (!needed) {
        return std::string(s);
    }
    std::string out;
    char first = s.front();
    // A leading CR or LF needs no guard, since it becomes $r or $n below.
    if (first == ' ' || first == '\t' || first == '\v' || first == '\f') {
        out.push_back('$');
    }
    for (char c : s) {
        if (c == '\n') {
            out += "$n";
        } else if (c == '\r') {
            out += "$r";
        } else if (c == '$') {
            out += "$$";
        } else {
            out.push_back(c);
        }
    }
    // " a " becomes "$ a $" and "a$b" becomes "a$$b". A trailing line break gets both its escape
    // and the guard.
    if (IsWs(s.back())) {
        out.push_back('$');
    }
    return out;
}

std::string UnescapeBracketText(std::string_view s) {
    if (s.find('$') == std::string_view::npos) {
        return std::string(s);
    }
    // Drops a leading guard only when white space follows it, so a text starting with "$$" keeps
    // its escaped dollar.
    if (s.size() >= 2 && s[0] == '$' && IsWs(s[1])) {
        s.remove_prefix(1);
    }
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '$') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 1 == s.size()) {
            break;  // a trailing guard
        }
        char c = s[i + 1];
        if (c == '$' || c == 'n' || c == 'r') {
            out.push_back(c == '$' ? '$' : c == 'n' ? '\n' : '\r');
            i++;
        } else {
            // A '$' before any other character is kept as it stands: "$x" stays "$x".
            out.push_back('$');
        }
    }
    return out;
}

void ReadRecordInto(const RecordSchema& schema, void* record, const BracketNode* node) {
    for (const FieldSpec& f : schema.fields) {
        ReadField(f, record, node);
    }
}

std::string WriteRecordText(const RecordSchema& schema, const void* record,
                            std::optional<std::string_view> previousText) {
    // The parse is private to this call, because Writer deletes entries from it as fields consume
    // them.
    std::unique_ptr<BracketTree> prev = ParseBracketText(previousText);
    // Output starts with the UTF-8 byte-order mark.
    std::string out = "\xEF\xBB\xBF";
    Writer(out).Fields(schema, record, prev->Root(), 0);
    return out;
}
