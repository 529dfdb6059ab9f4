/*
 * Splits a byte buffer into tag, text and error tokens on demand. Next() advances pos_ and refills
 * the tokenizer's single HtmlToken, and that token's NextAttr() scans attributes lazily from its
 * tag span, keeping a cursor inside the token. A 256-entry class table built at compile time tells
 * whether a byte is white space, a name character, or may follow "<" to start a tag. Comments,
 * declarations and processing instructions are skipped without a token.
 */
#include "ebook/HtmlTokenizer.h"

#include <array>
#include <cstring>

namespace {

enum : unsigned char { kSpace = 1, kName = 2, kTagStart = 4 };

// Byte classes. Name characters: ASCII letters, digits, "-", ".", ":", "_".
// A "<" starts a tag only when followed by a name character, "/", "!" or "?".
constexpr std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> t{};
    for (int c = 9; c <= 13; c++) t[c] = kSpace;
    t[' '] = kSpace;
    auto name = [&](int c) { t[c] = kName | kTagStart; };
    for (int c = 'a'; c <= 'z'; c++) name(c);
    for (int c = 'A'; c <= 'Z'; c++) name(c);
    for (int c = '0'; c <= '9'; c++) name(c);
    for (char c : {'-', '.', ':', '_'}) name(c);
    for (char c : {'/', '!', '?'}) t[(unsigned char)c] = kTagStart;
    return t;
}
constexpr std::array<unsigned char, 256> kClass = MakeClasses();

inline bool IsSpace(char c) { return kClass[(unsigned char)c] & kSpace; }
inline bool IsNameChar(char c) { return kClass[(unsigned char)c] & kName; }
inline bool IsTagStart(char c) { return kClass[(unsigned char)c] & kTagStart; }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

bool EqualsI(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view AfterColon(std::string_view name) {
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const char* SkipSpace(const char* p, const char* e) {
    while (p < e && IsSpace(*p)) p++;
    return p;
}

// The "-->" whose three bytes all lie before `e`, or nullptr.
const char* FindCommentEnd(const char* p, const char* e) {
    // The memchr length stops three bytes short of e, so dash[1] and dash[2] are always readable.
    // A dash that does not begin "-->" resumes the search one byte later, so in "--->" the match
    // is found at the second dash.
    while (e - p >= 3) {
        auto* dash = (const char*)std::memchr(p, '-', (size_t)(e - p - 2));
        if (!dash) return nullptr;
        if (dash[1] == '-' && dash[2] == '>') return dash;
        p = dash + 1;
    }
    return nullptr;
}

}  // namespace

bool HtmlAttr::NameIs(std::string_view s) const { return EqualsI(AfterColon(Name()), s); }
bool HtmlAttr::ValIs(std::string_view s) const { return EqualsI(Val(), s); }

bool HtmlToken::NameIs(std::string_view name) const { return EqualsI(Name(), name); }
bool HtmlToken::NameIsNS(std::string_view name) const { return EqualsI(AfterColon(Name()), name); }

const HtmlAttr* HtmlToken::NextAttr() {
    if (!IsTag()) return nullptr;  // text is not to be read as attributes
    const char* e = s + sLen;
    // A null cursor means no attribute has been read yet, so scanning starts right after the tag
    // name.
    const char* p = SkipSpace(attrCursor_ ? attrCursor_ : s + nameLen, e);
    attrCursor_ = nullptr;
    const char* name = p;
    while (p < e && IsNameChar(*p)) p++;
    if (p == name) return nullptr;  // at the end, or a stray quote or "/"
    attr_.name = name;
    attr_.nameLen = (size_t)(p - name);
    p = SkipSpace(p, e);
    if (p == e || *p != '=') {
        // A bare attribute is its own value: <input checked>.
        attr_.val = name;
        attr_.valLen = attr_.nameLen;
        attrCursor_ = p;
        return &attr_;
    }
    p = SkipSpace(p + 1, e);
    const char* val = p;
    // A quoted value runs to the next identical quote with no escaping, and the cursor moves past
    // the closing quote; title='y z' gives the value y z.
    if (p < e && (*p == '"' || *p == '\'')) {
        auto* close = (const char*)std::memchr(p + 1, *p, (size_t)(e - p - 1));
        if (!close) return nullptr;  // nothing after an unclosed quote is seen
        val = p + 1;
        p = close;
        attrCursor_ = close + 1;
    } else {
        while (p < e && !IsSpace(*p)) p++;
        attrCursor_ = p;
    }
    attr_.val = val;
    attr_.valLen = (size_t)(p - val);
    return &attr_;
}

const HtmlAttr* HtmlToken::GetAttrByName(std::string_view name) {
    // Resetting the cursor makes each lookup scan the whole tag, whatever NextAttr calls came
    // before; a later NextAttr continues after the attribute found.
    attrCursor_ = nullptr;
    while (const HtmlAttr* a = NextAttr()) {
        if (EqualsI(a->Name(), name)) return a;
    }
    return nullptr;
}

const HtmlAttr* HtmlToken::GetAttrByNameNS(std::string_view name) {
    attrCursor_ = nullptr;
    while (const HtmlAttr* a = NextAttr()) {
        if (a->NameIs(name)) return a;
    }
    return nullptr;
}

HtmlToken* HtmlTokenizer::TextToken(const char* t) {
    // Assigning a fresh HtmlToken also clears the attribute cursor and tag fields, so nothing from
    // the previous token carries over.
    token_ = HtmlToken{};
    token_.type = HtmlTokenType::TextToken;
    token_.s = t;
    token_.sLen = (size_t)(pos_ - t);
    return &token_;
}

HtmlToken* HtmlTokenizer::ErrorToken(HtmlTokenError kind, const char* s, const char* e) {
    token_ = HtmlToken{};
    token_.type = HtmlTokenType::ErrorToken;
    token_.error = kind;
    token_.s = s;
    token_.sLen = (size_t)(e - s);
    return &token_;
}

HtmlToken* HtmlTokenizer::TagToken(HtmlTokenType type, const char* s, const char* e) {
    token_ = HtmlToken{};
    token_.type = type;
    token_.s = s;
    token_.sLen = (size_t)(e - s);
    // The name is the leading run of name characters, so "</ p>" gives an empty name and
    // Tag_NotFound.
    const char* n = s;
    while (n < e && IsNameChar(*n)) n++;
    token_.nameLen = (size_t)(n - s);
    token_.tag = LookupTag(s, token_.nameLen);
    return &token_;
}

// The ">" that closes a tag, skipping quoted runs; nullptr when a quote or
// the tag is left open.
const char* HtmlTokenizer::FindTagEnd(const char* p) const {
    while (p < end_) {
        char c = *p;
        if (c == '>') return p;
        // Quotes are skipped only to find the ">": in <a title="x>y"> the first ">" lies inside
        // the quotes, and the tag ends at the last one.
        if (c == '"' || c == '\'') {
            p = (const char*)std::memchr(p + 1, c, (size_t)(end_ - p - 1));
            if (!p) return nullptr;
        }
        p++;
    }
    return nullptr;
}

HtmlToken* HtmlTokenizer::Next() {
    for (;;) {
        const char* t = pos_;
        if (t >= end_) return nullptr;
        const char* q = t + 1;
        // Text starts at any byte but "<", or at a "<" whose next byte cannot start a tag. A "<"
        // as the very last byte falls through to the tag path and becomes an empty UnclosedTag
        // error.
        if (*t != '<' || (q < end_ && !IsTagStart(*q))) {
            // Text runs to the next "<" that can start a tag (or ends the
            // input), so a stray "<" in "a < b" stays part of the text.
            const char* p = t + 1;
            for (;;) {
                p = p < end_ ? (const char*)std::memchr(p, '<', (size_t)(end_ - p)) : nullptr;
                if (!p || p + 1 == end_ || IsTagStart(p[1])) break;
                p++;
            }
            pos_ = p ? p : end_;
            // Only a final run with no "<" after it is dropped when it is all white space; white
            // space between tags is still returned as text.
            if (!p && SkipSpace(t, end_) == end_) return nullptr;  // trailing white space
            return TextToken(t);
        }
        if (q < end_ && (*q == '!' || *q == '?')) {
            const char* close;
            if (end_ - t >= 4 && std::memcmp(t, "<!--", 4) == 0) {
                close = FindCommentEnd(t + 4, end_);
                // close points at the first "-" of "-->", so adding 2 moves it onto the ">".
                if (close) close += 2;
            } else {
                // <!DOCTYPE ...>, <?xml ...?>, <![CDATA[ ...: up to the first ">".
                close = (const char*)std::memchr(q, '>', (size_t)(end_ - q));
            }
            // pos_ moves to the end before the check, so an unclosed comment or declaration
            // consumes the rest of the input and the next call returns nullptr.
            pos_ = end_;
            if (!close) return ErrorToken(HtmlTokenError::UnclosedTag, q, end_);
            pos_ = close + 1;
            continue;
        }
        const char* g = q < end_ ? FindTagEnd(q) : nullptr;
        if (!g) {
            pos_ = end_;
            return ErrorToken(HtmlTokenError::UnclosedTag, q, end_);
        }
        pos_ = g + 1;
        if (g == q || (g == q + 1 && *q == '/')) continue;  // "<>" and "</>"
        if (*q == '/') {
            // A "/" both after "<" and before ">" is neither an end tag nor an empty-element tag,
            // so "</br/>" is reported as InvalidEndTag.
            if (g[-1] == '/') return ErrorToken(HtmlTokenError::InvalidEndTag, q, g);
            return TagToken(HtmlTokenType::EndTag, q + 1, g);
        }
        // The "/" is left out of the span, so "<br/>" gives an EmptyElementTag named br with sLen
        // 2.
        if (g[-1] == '/') return TagToken(HtmlTokenType::EmptyElementTag, q, g - 1);
        return TagToken(HtmlTokenType::StartTag, q, g);
    }
}
