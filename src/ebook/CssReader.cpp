#include "ebook/CssReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

inline bool IsSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool IsQuote(char c) { return c == '"' || c == '\''; }
inline bool IsClassChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}
inline bool EndsName(char c) { return IsSpace(c) || c == ':' || c == ';' || c == '{' || c == '}'; }

// Start of the run of class characters that ends at `e`.
const char* ClassRunStart(const char* b, const char* e) {
    while (e > b && IsClassChar(e[-1])) e--;
    return e;
}

}  // namespace

// White space, then as long as "/*" follows, a comment up to and including
// its "*/" (an unclosed comment runs to the end), then white space again.
bool CssReader::SkipWsAndComments(const char*& p, const char* e) const {
    const char* from = p;
    for (;;) {
        while (p < e && IsSpace(*p)) p++;
        if (e - p < 2 || p[0] != '/' || p[1] != '*') break;
        const char* c = p + 2;
        while (e - c >= 2 && !(c[0] == '*' && c[1] == '/')) c++;
        p = e - c >= 2 ? c + 2 : e;
    }
    return p != from;
}

// At a quote: past the matching quote, a backslash escaping the next byte.
// False (and `p` at `e`) when the string is not closed.
bool CssReader::SkipQuoted(const char*& p, const char* e) const {
    char q = *p++;
    while (p < e) {
        if (*p == '\\') {
            p += std::min<ptrdiff_t>(2, e - p);
        } else if (*p++ == q) {
            return true;
        }
    }
    return false;
}

// At a "{": past its matching "}". Nesting is counted rather than recursed
// into, so deep nesting cannot exhaust the stack. False when not closed.
bool CssReader::SkipBlock(const char*& p, const char* e) const {
    int depth = 0;
    while (p < e) {
        char c = *p;
        if (IsQuote(c)) {
            if (!SkipQuoted(p, e)) return false;
        } else if (c == '\\') {
            p += std::min<ptrdiff_t>(2, e - p);
        } else if (c == '{') {
            depth++;
            p++;
        } else if (c == '}') {
            p++;
            if (--depth == 0) return true;
        } else if (!SkipWsAndComments(p, e)) {
            p++;
        }
    }
    return false;
}

bool CssReader::NextRule() {
    if (inRule_) {
        while (NextProperty()) {
        }
    }
    selPos_ = selEnd_ = nullptr;
    if (inline_ || pos_ >= end_) return false;
    if (pos_ == start_) {
        // A style element's content may be wrapped in "<!-- ... -->" for old
        // browsers; the "-->" ends up in a selector without "{".
        SkipWsAndComments(pos_, end_);
        if (end_ - pos_ > 4 && std::memcmp(pos_, "<!--", 4) == 0) pos_ += 4;
    }
    SkipWsAndComments(pos_, end_);
    const char* list = pos_;
    while (pos_ < end_ && *pos_ != '{') {
        char c = *pos_;
        if (IsQuote(c)) {
            SkipQuoted(pos_, end_);
        } else if (c == ';') {
            // A statement without a block (@import, @charset) ends here.
            pos_++;
            SkipWsAndComments(pos_, end_);
            list = pos_;
        } else if (!SkipWsAndComments(pos_, end_)) {
            pos_++;
        }
    }
    if (pos_ >= end_) return false;
    selPos_ = list;
    selEnd_ = pos_;
    pos_++;
    inRule_ = true;
    return true;
}

const CssSelector* CssReader::NextSelector() {
    if (!selPos_) return nullptr;
    const char* p = selPos_;
    const char* e = selEnd_;
    SkipWsAndComments(p, e);
    if (p >= e) return nullptr;
    const char* b = p;
    const char* last = p;  // after the last byte that is not white space or comment
    while (p < e && *p != ',') {
        if (IsQuote(*p)) {
            SkipQuoted(p, e);
            last = p;
        } else if (*p == '\\') {
            p += std::min<ptrdiff_t>(2, e - p);
            last = p;
        } else if (!SkipWsAndComments(p, e)) {
            last = ++p;
        }
    }
    selPos_ = p < e ? p + 1 : p;

    selector_ = CssSelector{b, (size_t)(last - b), Tag_NotFound, last, 0};
    const char* run = ClassRunStart(b, last);
    const char* nameEnd = last;
    if (run > b && run[-1] == '.') {
        selector_.clazz = run;
        selector_.clazzLen = (size_t)(last - run);
        nameEnd = run - 1;
        run = ClassRunStart(b, nameEnd);
    }
    std::string_view name(b, (size_t)(nameEnd - b));
    if (selector_.clazzLen > 0 && nameEnd == b) {
        selector_.tag = TagAny;  // .class
    } else if (name == "*") {
        selector_.tag = TagAny;  // * and *.class
    } else if (run == b && nameEnd > b) {
        selector_.tag = LookupTag(name);  // p, h1.note
    }
    return &selector_;
}

// Scans a declaration's value from `p` to the ";" or "}" that ends it (or the
// end); `lastByte` is set after its last byte that is not white space or
// comment. nullptr when a string or block in it is not closed.
const char* CssReader::ScanValueEnd(const char* p, const char*& lastByte) const {
    lastByte = p;
    while (p < end_ && *p != ';' && *p != '}') {
        char c = *p;
        if (IsQuote(c)) {
            if (!SkipQuoted(p, end_)) return nullptr;
            lastByte = p;
        } else if (c == '\\') {
            p += std::min<ptrdiff_t>(2, end_ - p);
            lastByte = p;
        } else if (c == '{') {
            if (!SkipBlock(p, end_)) return nullptr;
            lastByte = p;
        } else if (!SkipWsAndComments(p, end_)) {
            lastByte = ++p;
        }
    }
    return p;
}

const CssProperty* CssReader::NextProperty() {
    if (pos_ == start_) {
        inline_ = inRule_ = true;
    } else if (!inRule_) {
        return nullptr;
    }
    for (;;) {
        SkipWsAndComments(pos_, end_);
        if (pos_ >= end_) return nullptr;
        char c = *pos_;
        if (c == '}') {
            pos_++;
            inRule_ = false;
            return nullptr;
        }
        if (c == ';') {
            pos_++;
            continue;
        }
        if (c == '{') {
            if (!SkipBlock(pos_, end_)) {
                pos_ = end_;
                return nullptr;
            }
            continue;
        }
        const char* name = pos_;
        while (pos_ < end_ && !EndsName(*pos_)) pos_++;
        const char* nameEnd = pos_;
        SkipWsAndComments(pos_, end_);
        if (pos_ >= end_ || *pos_ != ':') continue;  // a stray word
        pos_++;
        SkipWsAndComments(pos_, end_);
        const char* value = pos_;
        const char* valueEnd = nullptr;
        const char* stop = ScanValueEnd(pos_, valueEnd);
        if (!stop) {
            pos_ = end_;
            return nullptr;
        }
        pos_ = stop;
        property_ = CssProperty{LookupCssProp(name, (size_t)(nameEnd - name)), value,
                                (size_t)(valueEnd - value)};
        return &property_;
    }
}

CssLength ParseLength(const char* s, size_t len) {
    CssLength out;
    if (!s) return out;
    const char* p = s;
    const char* e = s + len;
    while (p < e && IsSpace(*p)) p++;
    // Like strtod, but independent of the process locale.
    if (p < e && *p == '+' && e - p > 1 && p[1] != '-') p++;
    double v = 0;
    std::from_chars_result num = std::from_chars(p, e, v, std::chars_format::general);
    if (num.ec != std::errc()) return out;
    const char* after = num.ptr;
    auto unitIs = [&](const char* u) { return e - after >= 2 && after[0] == u[0] && after[1] == u[1]; };
    if (unitIs("em")) {
        out = {(float)v, LengthUnit::Em};
    } else if (unitIs("in")) {
        out = {(float)(v * 72), LengthUnit::Pt};
    } else if (unitIs("pt")) {
        out = {(float)v, LengthUnit::Pt};
    } else if (unitIs("px")) {
        out = {(float)v, LengthUnit::Px};
    }
    return out;
}
