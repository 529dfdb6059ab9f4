#include "engines/AutoLinks.h"

#include <utf8proc.h>

#include "utils/StrUtil.h"

namespace {

constexpr size_t npos = std::u16string_view::npos;

bool IsLetterOrDigit(char16_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return true;  // a letter outside the basic plane, most likely
    }
    switch (utf8proc_category((utf8proc_int32_t)c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

bool IsEmailLocalChar(char16_t c) {
    return IsLetterOrDigit(c) || (c < 0x80 && std::u16string_view(u".!#$%&'*+=?^_`{|}~-").find(c) != npos);
}

bool IsDomainChar(char16_t c) {
    return IsLetterOrDigit(c) || c == '-';
}

bool StartsWith(std::u16string_view text, size_t at, std::u16string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// The end of the domain that starts at `at` ("label.label..."), or npos when
// there is no label or no dot.
size_t ReadDomain(std::u16string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && IsDomainChar(text[end])) end++;
    if (end == at) {
        return npos;
    }
    bool dotted = false;
    while (end + 1 < text.size() && text[end] == '.' && IsDomainChar(text[end + 1])) {
        end++;
        while (end < text.size() && IsDomainChar(text[end])) end++;
        dotted = true;
    }
    return dotted ? end : npos;
}

// The end of an address "local@domain" whose local part starts at `at`.
size_t ReadEmailForward(std::u16string_view text, size_t at) {
    size_t sign = at;
    while (sign < text.size() && text[sign] != '@' && IsEmailLocalChar(text[sign])) sign++;
    if (sign == at || sign >= text.size() || text[sign] != '@') {
        return npos;
    }
    return ReadDomain(text, sign + 1);
}

// The end of the part of a web address that starts at `start` and lies on
// one line. `quote` is the quote character before the address, or 0.
size_t FindUrlEnd(std::u16string_view text, size_t start, char16_t quote) {
    size_t end = start;
    while (end < text.size() && !str::IsWhiteSpace(text[end])) end++;
    if (quote) {
        size_t q = text.find(quote, start);
        if (q < end) {
            end = q;
        }
    }
    // Sentence punctuation after an address is not part of it.
    if (end > start && std::u16string_view(u"!,.?").find(text[end - 1]) != npos) {
        end--;
    }
    if (end > start && text[end - 1] == ')' &&
        text.substr(start, end - 1 - start).find(u'(') == npos) {
        end--;
    }
    return end;
}

// Whether the address that ends at the line break `end` goes on at the
// start of the next line: set in the same size, right below, and not a new
// address.
bool ContinuesOnNextLine(std::u16string_view text, const std::vector<IRect>& rects, size_t end) {
    if (end == 0 || end + 1 >= text.size() || text[end] != '\n') {
        return false;
    }
    if (IsLetterOrDigit(text[end - 1]) || str::IsWhiteSpace(text[end + 1]) ||
        StartsWith(text, end + 1, u"http")) {
        return false;
    }
    const IRect& l = rects[end - 1];
    const IRect& n = rects[end + 1];
    return l.y < n.Bottom() && n.y <= l.Bottom() + 0.35 * l.dy && n.x < l.Right() &&
           n.dy >= 0.85 * l.dy && n.dy <= 1.2 * l.dy;
}

DRect UnionOf(const std::vector<IRect>& rects, size_t from, size_t to) {
    IRect u;
    for (size_t i = from; i < to; i++) {
        u = u.Union(rects[i]);
    }
    return DRect(u);
}

// A web address starting at `start` (after any scheme check): appends its
// text and rectangles to `link` and returns where it ends.
size_t ReadUrl(std::u16string_view text, const std::vector<IRect>& rects, size_t start,
               AutoLink& link, std::u16string& url, bool& continued) {
    char16_t quote = 0;
    if (start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'')) {
        quote = text[start - 1];
    }
    size_t end = FindUrlEnd(text, start, quote);
    url.append(text.substr(start, end - start));
    link.rects.push_back(UnionOf(rects, start, end));
    continued = false;
    while (ContinuesOnNextLine(text, rects, end)) {
        size_t next = end + 1;
        end = FindUrlEnd(text, next, quote);
        if (end == next) {
            break;
        }
        url.append(text.substr(next, end - next));
        link.rects.push_back(UnionOf(rects, next, end));
        continued = true;
    }
    return end;
}

}  // namespace

std::vector<AutoLink> FindAutoLinks(std::u16string_view text, const std::vector<IRect>& rects) {
    std::vector<AutoLink> links;
    if (rects.size() != text.size()) {
        return links;
    }
    size_t lastEnd = 0;  // addresses never overlap one found before
    for (size_t i = 0; i < text.size(); i++) {
        AutoLink link;
        size_t end = npos;
        char16_t c = text[i];
        if (c == '@') {
            size_t localStart = i;
            while (localStart > lastEnd && IsEmailLocalChar(text[localStart - 1])) localStart--;
            if (localStart < i) {
                end = ReadDomain(text, i + 1);
                if (end != npos) {
                    link.url = "mailto:" + str::ToUtf8(text.substr(localStart, end - localStart));
                    link.rects.push_back(UnionOf(rects, localStart, end));
                }
            }
        } else if (i == 0 || !(text[i - 1] == '/' || IsLetterOrDigit(text[i - 1]))) {
            bool http = StartsWith(text, i, u"http://") || StartsWith(text, i, u"https://");
            bool www = !http && StartsWith(text, i, u"www.");
            if (http || www) {
                std::u16string url;
                bool continued = false;
                end = ReadUrl(text, rects, i, link, url, continued);
                size_t schemeEnd = url.find(u"://");
                bool bare = http ? url.size() <= schemeEnd + 3 : url.size() <= 4;
                // "www.example" alone is more likely a word than an address.
                bool undotted = www && !continued && url.find(u'.', 5) == npos;
                if (bare || undotted) {
                    end = npos;
                } else {
                    link.url = (www ? "http://" : "") + str::ToUtf8(url);
                }
            } else if (StartsWith(text, i, u"mailto:")) {
                end = ReadEmailForward(text, i + 7);
                if (end != npos) {
                    link.url = str::ToUtf8(text.substr(i, end - i));
                    link.rects.push_back(UnionOf(rects, i, end));
                }
            }
        }
        if (end != npos) {
            links.push_back(std::move(link));
            lastEnd = end;
            i = end - 1;
        }
    }
    return links;
}

bool IsCoveredByLink(const DRect& found, const std::vector<DRect>& existing) {
    double area = found.dx * found.dy;
    if (area <= 0) {
        return false;
    }
    for (const DRect& r : existing) {
        DRect inter = found.Intersect(r);
        if (inter.dx * inter.dy / area >= 0.25) {
            return true;
        }
    }
    return false;
}
