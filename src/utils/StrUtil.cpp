/*
 * Text helpers for converting between UTF-8, UTF-16 and legacy code pages, comparing ASCII without
 * case, parsing integers and sorting in natural order. The conversions do not fail on bad input:
 * malformed UTF-8, lone surrogates and unconvertible bytes become U+FFFD. NaturalCompare works on
 * UTF-16, so its UTF-8 overload converts both sides first. It uses utf8proc for letter classes and
 * lower case outside ASCII.
 */
#include "utils/StrUtil.h"

#include <cerrno>
#include <climits>
#include <iconv.h>
#include <utf8proc.h>

namespace str {

// Decodes each UTF-8 sequence of 1 to 4 bytes. A bad lead byte, a missing continuation byte, an
// overlong form, a surrogate or a value above U+10FFFF yields one U+FFFD. When the continuation
// bytes are missing only the lead byte is consumed, so decoding resumes at the next byte.
std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    // Each byte yields at most one unit (a 4-byte sequence gives two), so the byte count is an
    // upper bound.
    out.reserve(s.size());
    size_t i = 0, n = s.size();
    auto cont = [&](size_t k) { return k < n && ((unsigned char)s[k] & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char c = (unsigned char)s[i];
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        // Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD800
        // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 + (cp >> 10)));
            out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
    }
    return out;
}

// Converts through iconv in 256-byte output pieces. When iconv does not know the code page, the
// bytes are read as UTF-8 instead, with bad sequences replaced.
std::string LegacyToUtf8(std::string_view raw, const char* codePage) {
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == (iconv_t)-1) {
        return ToUtf8(ToUtf16(raw));
    }
    std::string out;
    char buf[256];
    char* in = const_cast<char*>(raw.data());
    size_t inLeft = raw.size();
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof(buf);
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buf, (size_t)(o - buf));
        // E2BIG only means the buffer filled, and it was flushed above, so the loop goes on; any
        // other error skips one input byte and writes U+FFFD in its place.
        if (r == (size_t)-1 && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            in++;
            inLeft--;
        }
    }
    iconv_close(cd);
    return out;
}

// A high surrogate followed by a low one joins into one code point, and any other surrogate
// becomes U+FFFD, so every code point written is a valid one.
std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back((char)cp);
        } else if (cp < 0x800) {
            out.push_back((char)(0xC0 | (cp >> 6)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back((char)(0xE0 | (cp >> 12)));
            out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            out.push_back((char)(0xF0 | (cp >> 18)));
            out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

char16_t ToLowerAscii(char16_t c) {
    return (c >= 'A' && c <= 'Z') ? (char16_t)(c + 32) : c;
}

// Only A to Z fold, so "É" and "é" differ; bytes are cast to unsigned char so that high bytes pass
// through unchanged.
bool EqualsI(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (ToLowerAscii((unsigned char)a[i]) != ToLowerAscii((unsigned char)b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithI(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsI(s.substr(0, prefix.size()), prefix);
}

bool EndsWithI(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsI(s.substr(s.size() - suffix.size()), suffix);
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = (char)ToLowerAscii((unsigned char)c);
    }
    return out;
}

// Skips spaces and tabs, takes an optional sign and stops at the first non-digit, so " -12px"
// gives -12 and "abc" gives 0. Overflow clamps to INT_MAX, or to INT_MIN when negative, so
// "-2147483648" gives INT_MIN.
int ParseLeadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        i++;
    }
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        v = v * 10 + (s[i] - '0');
        if (v > INT_MAX) {
            return neg ? INT_MIN : INT_MAX;
        }
    }
    return (int)(neg ? -v : v);
}

// The whole string must be an optional '-' followed by digits, with no spaces and no '+'; out is
// written only on success. The limit INT_MAX + 1 lets "-2147483648" through, while "2147483648"
// then fails the final range test.
bool ParseInt(std::string_view s, int& out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        i++;
    }
    if (i == s.size()) {
        return false;
    }
    long long v = 0;
    for (; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        v = v * 10 + (s[i] - '0');
        if (v > (long long)INT_MAX + 1) {
            return false;
        }
    }
    v = neg ? -v : v;
    if (v > INT_MAX || v < INT_MIN) {
        return false;
    }
    out = (int)v;
    return true;
}

// Tab through carriage return, space, no-break and the other Unicode space separators, next line
// (0x85), and the line and paragraph separators.
bool IsWhiteSpace(char16_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x2028 || c == 0x2029 ||
           c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x1680 || c == 0x202F ||
           c == 0x205F || c == 0x85;
}

static bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

static bool IsLetterOrDigit(char16_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    // A surrogate unit is not a character on its own, so it never counts as a letter.
    if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    }
    // Letters are the categories Lu through Lo, and Nd is the decimal digits.
    auto cat = utf8proc_category((utf8proc_int32_t)c);
    return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
           cat == UTF8PROC_CATEGORY_ND;
}

static char16_t ToLower(char16_t c) {
    if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) {
        return ToLowerAscii(c);
    }
    auto l = utf8proc_tolower((utf8proc_int32_t)c);
    // A lower-case form beyond U+FFFF cannot fit in one unit, so the character is kept as it is.
    return l <= 0xFFFF ? (char16_t)l : c;
}

// Orders strings as people read them: digit runs compare by value, letters and digits compare
// without case, and letters and digits sort after other characters. The result is negative when a
// sorts first. Leading and trailing whitespace is skipped, and so is whitespace in both strings at
// the same point. "file9" sorts before "file10" because the run "9" is shorter than "10".
int NaturalCompare(std::u16string_view a, std::u16string_view b) {
    size_t i = 0, j = 0;
    // The end of a string reads as code 0, as a terminated C string would.
    auto at = [](std::u16string_view s, size_t k) -> char16_t { return k < s.size() ? s[k] : 0; };
    bool start = true;
    for (;;) {
        bool aEnd = i >= a.size(), bEnd = j >= b.size();
        // Whitespace is skipped at the start, once either string has ended, or when both sides are
        // on whitespace; whitespace on one side only compares as a character.
        if (start || aEnd || bEnd || (IsWhiteSpace(at(a, i)) && IsWhiteSpace(at(b, j)))) {
            while (i < a.size() && IsWhiteSpace(a[i])) i++;
            while (j < b.size() && IsWhiteSpace(b[j])) j++;
            start = false;
        }
        // Both strings are used up and no difference was found.
        if (i >= a.size() && j >= b.size()) {
            break;
        }
        char16_t ca = at(a, i), cb = at(b, j);
        // Unless both sides are on digits, one character is compared: two letters or digits by
        // lower case, a letter or digit above anything else, and two other characters by code. A
        // string that has ended reads as 0 here.
        if (!IsDigit(ca) || !IsDigit(cb)) {
            bool la = IsLetterOrDigit(ca), lb = IsLetterOrDigit(cb);
            int diff;
            if (la && lb) {
                diff = (int)ToLower(ca) - (int)ToLower(cb);
            } else if (la) {
                diff = 1;
            } else if (lb) {
                diff = -1;
            } else {
                diff = (int)ca - (int)cb;
            }
            if (diff != 0) {
                return diff;
            }
            i++;
            j++;
            continue;
        }
        while (at(a, i) == '0') i++;
        while (at(b, j) == '0') j++;
        // Leading zeros are already skipped, so "007" and "7" are equal here. A longer run of
        // remaining digits is the larger number, and runs of equal length compare digit by digit.
        size_t ia = i, jb = j;
        while (IsDigit(at(a, i))) i++;
        while (IsDigit(at(b, j))) j++;
        size_t lenA = i - ia, lenB = j - jb;
        if (lenA != lenB) {
            return lenA < lenB ? -1 : 1;
        }
        for (size_t k = 0; k < lenA; k++) {
            if (a[ia + k] != b[jb + k]) {
                return (int)a[ia + k] - (int)b[jb + k];
            }
        }
    }
    // Strings equal under these rules, such as "a01" and "a1" or "A" and "a", are then ordered by
    // code units, so only identical strings give 0.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Both sides are converted to UTF-16 first, so invalid bytes compare as U+FFFD.
int NaturalCompare(std::string_view a, std::string_view b) {
    return NaturalCompare(ToUtf16(a), ToUtf16(b));
}

}  // namespace str
