/*
 * Resolves HTML character references in two forms: in byte strings, where references become UTF-8
 * and unresolved ones stay as text, and in UTF-16 strings after a code-page conversion. Named
 * references are found by binary search in the sorted kEntities table. Numeric ones are read by
 * ParseNumber for bytes or ParseWideNumeric for UTF-16, both saturating instead of overflowing.
 * ResolveEntity reads one reference after its '&' and reports the bytes it used, and DecodeInto
 * drives it across a span, copying the text between references unchanged.
 */
#include "ebook/HtmlEntities.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ebook/PoolAllocator.h"
#include "utils/CodePage.h"
#include "utils/StrUtil.h"

namespace {

struct EntityDef {
    const char* name;
    int codepoint;
};

// The 252 entities of HTML 4.01 and 143 more names from HTML5, sorted by
// byte value for binary search.
constexpr EntityDef kEntities[] = {
    {"AElig", 0x00C6}, {"Aacute", 0x00C1}, {"Abreve", 0x0102}, {"Acirc", 0x00C2},
    {"Agrave", 0x00C0}, {"Alpha", 0x0391}, {"Amacr", 0x0100}, {"Aogon", 0x0104}, {"Aring", 0x00C5},
    {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Beta", 0x0392}, {"Breve", 0x02D8}, {"Cacute", 0x0106},
    {"Ccaron", 0x010C}, {"Ccedil", 0x00C7}, {"Ccirc", 0x0108}, {"Cdot", 0x010A},
    {"Cedilla", 0x00B8}, {"Chi", 0x03A7}, {"Dagger", 0x2021}, {"Dcaron", 0x010E},
    {"Delta", 0x0394}, {"DiacriticalDot", 0x02D9}, {"DiacriticalDoubleAcute", 0x02DD},
    {"DiacriticalTilde", 0x02DC}, {"DoubleDot", 0x00A8}, {"DownBreve", 0x0311}, {"Dstrok", 0x0110},
    {"ENG", 0x014A}, {"ETH", 0x00D0}, {"Eacute", 0x00C9}, {"Ecaron", 0x011A}, {"Ecirc", 0x00CA},
    {"Edot", 0x0116}, {"Egrave", 0x00C8}, {"Emacr", 0x0112}, {"Eogon", 0x0118},
    {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB}, {"Gamma", 0x0393}, {"Gammad", 0x03DC},
    {"Gbreve", 0x011E}, {"Gcedil", 0x0122}, {"Gcirc", 0x011C}, {"Gdot", 0x0120}, {"Hacek", 0x02C7},
    {"Hcirc", 0x0124}, {"Hstrok", 0x0126}, {"IJlig", 0x0132}, {"Iacute", 0x00CD},
    {"Icirc", 0x00CE}, {"Idot", 0x0130}, {"Igrave", 0x00CC}, {"Imacr", 0x012A}, {"Iogon", 0x012E},
    {"Iota", 0x0399}, {"Itilde", 0x0128}, {"Iuml", 0x00CF}, {"Jcirc", 0x0134}, {"Kappa", 0x039A},
    {"Kcedil", 0x0136}, {"Lacute", 0x0139}, {"Lambda", 0x039B}, {"Lcaron", 0x013D},
    {"Lcedil", 0x013B}, {"Lmidot", 0x013F}, {"Lstrok", 0x0141}, {"Mu", 0x039C}, {"Nacute", 0x0143},
    {"Ncaron", 0x0147}, {"Ncedil", 0x0145}, {"Ntilde", 0x00D1}, {"Nu", 0x039D}, {"OElig", 0x0152},
    {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Odblac", 0x0150}, {"Ograve", 0x00D2},
    {"Omacr", 0x014C}, {"Omega", 0x03A9}, {"Omicron", 0x039F}, {"Oslash", 0x00D8},
    {"Otilde", 0x00D5}, {"Ouml", 0x00D6}, {"OverBar", 0x00AF}, {"Phi", 0x03A6}, {"Pi", 0x03A0},
    {"PlusMinus", 0x00B1}, {"Prime", 0x2033}, {"Psi", 0x03A8}, {"Racute", 0x0154},
    {"Rcaron", 0x0158}, {"Rcedil", 0x0156}, {"Rho", 0x03A1}, {"Sacute", 0x015A},
    {"Scaron", 0x0160}, {"Scedil", 0x015E}, {"Scirc", 0x015C}, {"Sigma", 0x03A3},
    {"THORN", 0x00DE}, {"Tau", 0x03A4}, {"Tcaron", 0x0164}, {"Tcedil", 0x0162}, {"Theta", 0x0398},
    {"Tstrok", 0x0166}, {"Uacute", 0x00DA}, {"Ubreve", 0x016C}, {"Ucirc", 0x00DB},
    {"Udblac", 0x0170}, {"Ugrave", 0x00D9}, {"Umacr", 0x016A}, {"UnderBar", 0x0332},
    {"Uogon", 0x0172}, {"Upsi", 0x03D2}, {"Upsilon", 0x03A5}, {"Uring", 0x016E},
    {"Utilde", 0x0168}, {"Uuml", 0x00DC}, {"Wcirc", 0x0174}, {"Xi", 0x039E}, {"Yacute", 0x00DD},
    {"Ycirc", 0x0176}, {"Yuml", 0x0178}, {"Zacute", 0x0179}, {"Zcaron", 0x017D}, {"Zdot", 0x017B},
    {"Zeta", 0x0396}, {"aacute", 0x00E1}, {"abreve", 0x0103}, {"acirc", 0x00E2}, {"acute", 0x00B4},
    {"aelig", 0x00E6}, {"agrave", 0x00E0}, {"alefsym", 0x2135}, {"alpha", 0x03B1},
    {"amacr", 0x0101}, {"amp", 0x0026}, {"and", 0x2227}, {"ang", 0x2220}, {"aogon", 0x0105},
    {"apos", 0x0027}, {"aring", 0x00E5}, {"asymp", 0x2248}, {"atilde", 0x00E3}, {"auml", 0x00E4},
    {"backepsilon", 0x03F6}, {"bdquo", 0x201E}, {"beta", 0x03B2}, {"brvbar", 0x00A6},
    {"bull", 0x2022}, {"cacute", 0x0107}, {"cap", 0x2229}, {"ccaron", 0x010D}, {"ccedil", 0x00E7},
    {"ccirc", 0x0109}, {"cdot", 0x010B}, {"cedil", 0x00B8}, {"cent", 0x00A2}, {"chi", 0x03C7},
    {"circ", 0x02C6}, {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9}, {"crarr", 0x21B5},
    {"cup", 0x222A}, {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193},
    {"dcaron", 0x010F}, {"deg", 0x00B0}, {"delta", 0x03B4}, {"diams", 0x2666}, {"digamma", 0x03DD},
    {"divide", 0x00F7}, {"dstrok", 0x0111}, {"eacute", 0x00E9}, {"ecaron", 0x011B},
    {"ecirc", 0x00EA}, {"edot", 0x0117}, {"egrave", 0x00E8}, {"emacr", 0x0113}, {"empty", 0x2205},
    {"emsp", 0x2003}, {"eng", 0x014B}, {"ensp", 0x2002}, {"eogon", 0x0119}, {"epsilon", 0x03B5},
    {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0}, {"euml", 0x00EB}, {"euro", 0x20AC},
    {"exist", 0x2203}, {"fnof", 0x0192}, {"forall", 0x2200}, {"frac12", 0x00BD},
    {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"frasl", 0x2044}, {"gacute", 0x01F5},
    {"gamma", 0x03B3}, {"gbreve", 0x011F}, {"gcirc", 0x011D}, {"gdot", 0x0121}, {"ge", 0x2265},
    {"gt", 0x003E}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hcirc", 0x0125}, {"hearts", 0x2665},
    {"hellip", 0x2026}, {"hstrok", 0x0127}, {"iacute", 0x00ED}, {"icirc", 0x00EE},
    {"iexcl", 0x00A1}, {"igrave", 0x00EC}, {"ijlig", 0x0133}, {"imacr", 0x012B}, {"image", 0x2111},
    {"imped", 0x01B5}, {"infin", 0x221E}, {"int", 0x222B}, {"iogon", 0x012F}, {"iota", 0x03B9},
    {"iquest", 0x00BF}, {"isin", 0x2208}, {"itilde", 0x0129}, {"iuml", 0x00EF}, {"jcirc", 0x0135},
    {"kappa", 0x03BA}, {"kcedil", 0x0137}, {"kgreen", 0x0138}, {"lArr", 0x21D0},
    {"lacute", 0x013A}, {"lambda", 0x03BB}, {"lang", 0x2329}, {"laquo", 0x00AB}, {"larr", 0x2190},
    {"lcaron", 0x013E}, {"lcedil", 0x013C}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264},
    {"lfloor", 0x230A}, {"lmidot", 0x0140}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E},
    {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lstrok", 0x0142}, {"lt", 0x003C}, {"macr", 0x00AF},
    {"mdash", 0x2014}, {"micro", 0x00B5}, {"middot", 0x00B7}, {"minus", 0x2212}, {"mu", 0x03BC},
    {"nabla", 0x2207}, {"nacute", 0x0144}, {"napos", 0x0149}, {"nbsp", 0x00A0}, {"ncaron", 0x0148},
    {"ncedil", 0x0146}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0x00AC},
    {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"oacute", 0x00F3},
    {"ocirc", 0x00F4}, {"odblac", 0x0151}, {"oelig", 0x0153}, {"ogon", 0x02DB}, {"ograve", 0x00F2},
    {"oline", 0x203E}, {"omacr", 0x014D}, {"omega", 0x03C9}, {"omicron", 0x03BF},
    {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8},
    {"otilde", 0x00F5}, {"otimes", 0x2297}, {"ouml", 0x00F6}, {"para", 0x00B6}, {"part", 0x2202},
    {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x03C6}, {"pi", 0x03C0}, {"piv", 0x03D6},
    {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D},
    {"psi", 0x03C8}, {"quot", 0x0022}, {"rArr", 0x21D2}, {"racute", 0x0155}, {"radic", 0x221A},
    {"rang", 0x232A}, {"raquo", 0x00BB}, {"rarr", 0x2192}, {"rcaron", 0x0159}, {"rcedil", 0x0157},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0x00AE}, {"rfloor", 0x230B},
    {"rho", 0x03C1}, {"ring", 0x02DA}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019},
    {"sacute", 0x015B}, {"sbquo", 0x201A}, {"scaron", 0x0161}, {"scedil", 0x015F},
    {"scirc", 0x015D}, {"sdot", 0x22C5}, {"sect", 0x00A7}, {"shy", 0x00AD}, {"sigma", 0x03C3},
    {"sigmaf", 0x03C2}, {"sim", 0x223C}, {"spades", 0x2660}, {"straightepsilon", 0x03F5},
    {"straightphi", 0x03D5}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283},
    {"sup1", 0x00B9}, {"sup2", 0x00B2}, {"sup3", 0x00B3}, {"supe", 0x2287}, {"szlig", 0x00DF},
    {"tau", 0x03C4}, {"tcaron", 0x0165}, {"tcedil", 0x0163}, {"there4", 0x2234}, {"theta", 0x03B8},
    {"thetasym", 0x03D1}, {"thinsp", 0x2009}, {"thorn", 0x00FE}, {"tilde", 0x02DC},
    {"times", 0x00D7}, {"trade", 0x2122}, {"tstrok", 0x0167}, {"uArr", 0x21D1}, {"uacute", 0x00FA},
    {"uarr", 0x2191}, {"ubreve", 0x016D}, {"ucirc", 0x00FB}, {"udblac", 0x0171},
    {"ugrave", 0x00F9}, {"umacr", 0x016B}, {"uml", 0x00A8}, {"uogon", 0x0173}, {"upsih", 0x03D2},
    {"upsilon", 0x03C5}, {"uring", 0x016F}, {"utilde", 0x0169}, {"uuml", 0x00FC},
    {"varepsilon", 0x03B5}, {"varkappa", 0x03F0}, {"varphi", 0x03C6}, {"varpi", 0x03D6},
    {"varrho", 0x03F1}, {"varsigma", 0x03C2}, {"vartheta", 0x03D1}, {"wcirc", 0x0175},
    {"weierp", 0x2118}, {"xi", 0x03BE}, {"yacute", 0x00FD}, {"ycirc", 0x0177}, {"yen", 0x00A5},
    {"yuml", 0x00FF}, {"zacute", 0x017A}, {"zcaron", 0x017E}, {"zdot", 0x017C}, {"zeta", 0x03B6},
    {"zwj", 0x200D}, {"zwnj", 0x200C},
};
static_assert(std::size(kEntities) == 395);

// Compares a table name with the first `len` bytes of `name` by byte value, the order the table is
// sorted in, so "Alpha" comes before "alpha". Against "ampx" (len 4) the entry "amp" gives -1,
// because its terminating 0 is below 'x'. Against "am" (len 2) it gives 1, being the longer name.
// Only an exact full-length match returns 0.
int CompareName(const char* entry, const char* name, size_t len) {
    for (size_t i = 0; i < len; i++) {
        unsigned char a = (unsigned char)entry[i], b = (unsigned char)name[i];
        if (a != b) return a < b ? -1 : 1;  // also covers the entry ending (a == 0)
    }
    return entry[len] == 0 ? 0 : 1;
}

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(int c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The set C's isspace accepts in the C locale: space plus bytes 9 to 13 (tab, LF, VT, FF, CR).
inline bool IsSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline int HexValue(int c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a number the way strtol/strtoul do (leading white space, a sign,
// and for base 16 an optional "0x"), saturating instead of overflowing, and
// without reading past `len`. Returns the bytes used, 0 when there is no digit.
size_t ParseNumber(const char* s, size_t len, int base, int64_t& value) {
    size_t i = 0;
    while (i < len && IsSpace((unsigned char)s[i])) i++;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // "0x" is skipped only when a hex digit follows it. In "0x" alone, the "0" is the number, one
    // byte is used and the 'x' is left.
    if (base == 16 && i + 2 < len && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        HexValue((unsigned char)s[i + 2]) >= 0) {
        i += 2;
    }
    size_t digitsStart = i;
    int64_t v = 0;
    for (; i < len; i++) {
        int d = base == 16 ? HexValue((unsigned char)s[i]) : (IsDigit((unsigned char)s[i]) ? s[i] - '0' : -1);
        if (d < 0) break;
        // Capping at INT_MAX + 1 keeps v * base + d within int64_t (at most 2^31 * 16 + 15) and
        // lets a negative number reach INT_MIN exactly.
        v = std::min<int64_t>(v * base + d, (int64_t)INT_MAX + 1);
    }
    // The count includes skipped white space and the sign, so " -12" gives 4. With no digit
    // nothing is used and `value` is left as it was.
    if (i == digitsStart) return 0;
    value = negative ? -v : v;
    return i;
}

// Turns the saturated 2^31 into INT_MAX; -2^31 already fits as INT_MIN.
inline int ClampToInt(int64_t v) { return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX); }

}  // namespace

int LookupEntity(const char* name, size_t len) {
    if (!name || len == 0) return -1;
    // Case-sensitive binary search over the 395 names: "amp" gives 0x26, while "AMP" and "ampx"
    // give -1, as do a null name and length 0.
    size_t lo = 0, hi = std::size(kEntities);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareName(kEntities[mid].name, name, len);
        if (c == 0) return kEntities[mid].codepoint;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

int LookupEntity(const char16_t* name, size_t len) {
    // Only names of at most 8 ASCII characters are narrowed and looked up. A longer or non-ASCII
    // name gives -1 without a search.
    if (!name || len > 8) return -1;
    char narrow[8];
    for (size_t i = 0; i < len; i++) {
        if (name[i] >= 128) return -1;
        narrow[i] = (char)name[i];
    }
    return LookupEntity(narrow, len);
}

std::optional<ResolvedEntity> ResolveEntity(const char* text, size_t len) {
    if (!text || len == 0) return std::nullopt;
    int64_t value = 0;
    size_t used = 0;
    // `text` starts just after the '&'. "#65;" parses 2 digits, then adds 1 for '#' and 1 for ';',
    // giving {65, 4}. A hex reference fails the decimal parse at its 'x' and takes the second
    // branch: "#x41" gives {65, 4}. Only a lowercase 'x' means hex: "#X41" reaches the named
    // branch, where '#' is not alphanumeric, so it is not a reference.
    if (text[0] == '#' && (used = ParseNumber(text + 1, len - 1, 10, value)) > 0) {
        used += 1;
    } else if (len > 1 && text[0] == '#' && text[1] == 'x' &&
               (used = ParseNumber(text + 2, len - 2, 16, value)) > 0) {
        used += 2;
    } else {
        while (used < len && IsAlnum((unsigned char)text[used])) used++;
        // The whole alphanumeric run must be a name, so "ampx;" is not found rather than read as
        // "amp" plus text. The ';' is optional: "amp" alone gives {38, 3}.
        if (used == 0) return std::nullopt;
        value = LookupEntity(text, used);
        if (value < 0) return std::nullopt;
    }
    if (used < len && text[used] == ';') used++;
    // ParseNumber accepts white space and a sign after '#', so "# -5;" yields {-5, 5}, which
    // EncodeUtf8 writes as U+FFFD. Larger values clamp to the int range.
    return ResolvedEntity{ClampToInt(value), used};
}

size_t EncodeUtf8(int cp, char* out) {
    // Zero, negatives, surrogates and values past U+10FFFF become U+FFFD, so each call writes 1 to
    // 4 bytes of valid UTF-8 and `out` needs room for 4.
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    auto* o = (unsigned char*)out;
    if (cp < 0x80) {
        o[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        // U+00E9 gives 0xC3 0xA9: 0xC0 | (0xE9 >> 6) is 0xC3, and 0x80 | (0xE9 & 0x3F) is 0xA9.
        o[0] = (unsigned char)(0xC0 | (cp >> 6));
        o[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = (unsigned char)(0xE0 | (cp >> 12));
        o[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        o[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = (unsigned char)(0xF0 | (cp >> 18));
    o[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    o[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    o[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

namespace {

// Writes the decoded form of [begin, end) to `out`, which has room for the
// span's length plus 8 bytes: no decodable reference is shorter than its
// UTF-8 form (the shortest, "&#0", and its U+FFFD are both three bytes).
// Returns the bytes written, without a terminator.
size_t DecodeInto(const char* begin, const char* end, char* out) {
    char* o = out;
    const char* p = begin;
    while (p < end) {
        // Text between references is copied in one piece. An '&' that starts no reference is
        // written as is, and the scan resumes at the byte after it, so "a & b&amp;c" gives "a &
        // b&c".
        const char* amp = (const char*)std::memchr(p, '&', (size_t)(end - p));
        if (!amp) amp = end;
        std::memcpy(o, p, (size_t)(amp - p));
        o += amp - p;
        if (amp == end) break;
        auto ref = ResolveEntity(amp + 1, (size_t)(end - amp - 1));
        if (ref) {
            o += EncodeUtf8(ref->codepoint, o);
            p = amp + 1 + ref->consumed;
        } else {
            *o++ = '&';
            p = amp + 1;
        }
    }
    return (size_t)(o - out);
}

}  // namespace

const char* ResolveEntities(const char* begin, const char* end, Allocator* alloc) {
    if (!begin || end < begin) return nullptr;
    size_t len = (size_t)(end - begin);
    // With no '&', the input pointer itself is returned: not a copy, and not necessarily
    // NUL-terminated at `end`. Otherwise the result is a new NUL-terminated block from `alloc` or
    // malloc, so a caller releasing it must first check that it differs from `begin`. A bad range
    // or a failed allocation gives nullptr.
    if (!std::memchr(begin, '&', len)) return begin;
    size_t cap = len + 8;
    auto* out = (char*)(alloc ? alloc->Alloc(cap) : std::malloc(cap));
    if (!out) return nullptr;
    out[DecodeInto(begin, end, out)] = 0;
    return out;
}

std::string ResolveEntities(std::string_view text) {
    // Sized for the worst case first, then shrunk to what DecodeInto wrote.
    std::string out(text.size() + 8, '\0');
    out.resize(DecodeInto(text.data(), text.data() + text.size(), out.data()));
    return out;
}

namespace {

// "&#n;" or "&#xh;" at s[i] == '&' (";" required); the value or -1.
int ParseWideNumeric(const std::u16string& s, size_t i, size_t& next) {
    // Starts past "&#". Only a lowercase 'x' selects hex, and any non-ASCII unit ends the digits.
    // The value saturates at 0x110000, one past the last code point, so an overlong number stays
    // out of range. "&#x41;" gives 65 with `next` after the ';', while "&#x41" with no ';' gives
    // -1.
    size_t k = i + 2;
    bool hex = k < s.size() && s[k] == u'x';
    if (hex) k++;
    size_t digits = k;
    int64_t v = 0;
    for (; k < s.size(); k++) {
        int c = s[k] < 128 ? (int)s[k] : -1;
        int d = hex ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
        if (d < 0) break;
        v = std::min<int64_t>(v * (hex ? 16 : 10) + d, 0x110000);
    }
    if (k == digits || k >= s.size() || s[k] != u';') return -1;
    next = k + 1;
    return (int)v;
}

}  // namespace

std::optional<std::u16string> DecodeWithEntities(const char* s, unsigned codePage) {
    if (!s) return std::nullopt;
    auto wide = codepage::ToUtf16(s, codePage);
    // The converted string comes back unchanged when conversion fails or contains no '&'.
    // References are resolved after conversion, so names are compared as UTF-16 units.
    if (!wide || wide->find(u'&') == std::u16string::npos) return wide;
    const std::u16string& in = *wide;
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        if (in[i] != u'&') {
            out.push_back(in[i++]);
            continue;
        }
        size_t next = 0;
        int cp = -1;
        if (i + 1 < in.size() && in[i + 1] == u'#') {
            cp = ParseWideNumeric(in, i, next);
        } else {
            // As in the byte version, a named reference takes the whole ASCII alphanumeric run and
            // an optional ';'. Here, though, the lookup only finds names of up to 8 characters.
            size_t k = i + 1;
            while (k < in.size() && in[k] < 128 && IsAlnum((int)in[k])) k++;
            if (k > i + 1) cp = LookupEntity(in.data() + i + 1, k - i - 1);
            next = (k < in.size() && in[k] == u';') ? k + 1 : k;
        }
        if (cp < 0) {
            out.push_back(in[i++]);  // keep the "&", go on after it
            continue;
        }
        // Only values 1 to 0xFFFF are kept, as one UTF-16 unit. 0 and anything higher, such as
        // "&#x1F600;", become '?'.
        out.push_back(cp >= 1 && cp <= 0xFFFF ? (char16_t)cp : u'?');
        i = next;
    }
    return out;
}
