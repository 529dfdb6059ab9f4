/*
 * Maps ASCII names of HTML tags, CSS properties and alignment keywords to their enum numbers. Each
 * table's index is the enum value, and one past its last index is that enum's NotFound value. Tag
 * lookup searches only the names that share the first letter, using a per-letter range table built
 * at compile time; the two shorter tables are scanned from the start. Two switch predicates sort
 * tag numbers into void and inline elements.
 */
#include "ebook/HtmlTags.h"

#include <array>
#include <cstdint>

namespace {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// `lower` is already lower case; `s` is compared case-insensitively.
bool EqualsLowerI(const char* s, size_t len, std::string_view lower) {
    if (len != lower.size()) return false;
    for (size_t i = 0; i < len; i++) {
        if (LowerAscii(s[i]) != lower[i]) return false;
    }
    return true;
}

// Index i holds the name of value i; the names are sorted.
constexpr std::string_view kTagNames[] = {
    "a", "abbr", "acronym", "area", "audio", "b", "base", "basefont",
    "blockquote", "body", "br", "center", "code", "col", "dd", "div",
    "dl", "dt", "em", "font", "frame", "h1", "h2", "h3",
    "h4", "h5", "h6", "head", "hr", "html", "i", "image",
    "img", "input", "lh", "li", "link", "mbp:pagebreak", "meta", "nav",
    "object", "ol", "p", "pagebreak", "param", "pre", "s", "script",
    "section", "small", "span", "strike", "strong", "style", "sub", "subtitle",
    "sup", "svg", "svg:image", "table", "td", "th", "title", "tr",
    "tt", "u", "ul", "video",
};
// This ties the table length to Tag_NotFound, so adding a name without its enum value, or the
// reverse, fails to compile; the order must still match the enum by hand.
static_assert(std::size(kTagNames) == Tag_NotFound);

constexpr std::string_view kCssPropNames[] = {
    "color", "display", "font", "font-family", "font-size", "font-style",
    "font-weight", "list-style", "margin", "margin-bottom", "margin-left",
    "margin-right", "margin-top", "max-width", "opacity", "padding",
    "padding-bottom", "padding-left", "padding-right", "padding-top",
    "page-break-after", "page-break-before", "text-align", "text-decoration",
    "text-indent", "text-underline", "white-space", "word-wrap",
};
static_assert(std::size(kCssPropNames) == Css_NotFound);

// The four entries follow AlignAttr order, so a miss returns 4, which is AlignAttr::NotFound.
constexpr std::string_view kAlignNames[] = {"center", "justify", "left", "right"};

// Tags are looked up once per tag token, so the tag table is indexed by the
// first letter: [first, end) of the sorted names starting with each letter.
struct LetterRange {
    uint8_t first = 0, end = 0;
};

// Because the names are sorted, each letter's names are contiguous: the first name sets a range
// and every later one stretches it. A letter with no names keeps {0, 0}, so its loop runs zero
// times. Example: the h names sit at indices 21 to 29, giving {21, 30}. Every name must start with
// a lowercase letter to stay inside the 26 slots.
constexpr std::array<LetterRange, 26> MakeTagIndex() {
    std::array<LetterRange, 26> idx{};
    for (size_t i = 0; i < std::size(kTagNames); i++) {
        LetterRange& r = idx[kTagNames[i][0] - 'a'];
        if (r.first == r.end) r.first = (uint8_t)i;
        r.end = (uint8_t)(i + 1);
    }
    return idx;
}
constexpr std::array<LetterRange, 26> kTagIndex = MakeTagIndex();

// Returns the index of the first match, or N on a miss, which each caller casts to its NotFound
// value.
template <size_t N>
int LookupLinear(const std::string_view (&names)[N], const char* s, size_t len) {
    for (size_t i = 0; i < N; i++) {
        if (EqualsLowerI(s, len, names[i])) return (int)i;
    }
    return (int)N;
}

}  // namespace

HtmlTag LookupTag(const char* name, size_t len) {
    // An empty name, or one not starting with an ASCII letter, can match nothing; rejecting it
    // here also keeps c - 'a' inside the 26 ranges.
    if (len == 0 || !name) return Tag_NotFound;
    char c = LowerAscii(name[0]);
    if (c < 'a' || c > 'z') return Tag_NotFound;
    LetterRange r = kTagIndex[c - 'a'];
    for (size_t i = r.first; i < r.end; i++) {
        if (EqualsLowerI(name, len, kTagNames[i])) return (HtmlTag)i;
    }
    return Tag_NotFound;
}

CssProp LookupCssProp(const char* name, size_t len) {
    if (!name) return Css_NotFound;
    return (CssProp)LookupLinear(kCssPropNames, name, len);
}

AlignAttr LookupAlign(const char* name, size_t len) {
    if (!name) return AlignAttr::NotFound;
    return (AlignAttr)LookupLinear(kAlignNames, name, len);
}

bool IsSelfClosingTag(HtmlTag tag) {
    switch (tag) {
        case Tag_Area: case Tag_Base: case Tag_Basefont: case Tag_Br: case Tag_Col:
        case Tag_Frame: case Tag_Hr: case Tag_Img: case Tag_Input: case Tag_Link:
        case Tag_MbpPagebreak: case Tag_Meta: case Tag_Pagebreak: case Tag_Param:
            return true;
        default:
            return false;
    }
}

bool IsInlineTag(HtmlTag tag) {
    switch (tag) {
        case Tag_A: case Tag_Abbr: case Tag_Acronym: case Tag_Audio: case Tag_B:
        case Tag_Code: case Tag_Em: case Tag_Font: case Tag_I: case Tag_S: case Tag_Small:
        case Tag_Span: case Tag_Strike: case Tag_Strong: case Tag_Sub: case Tag_Sup:
        case Tag_Tt: case Tag_U: case Tag_Video:
            return true;
        default:
            return false;
    }
}
