#include "ebook/TextBook.h"

#include <cstring>

#include "ebook/EbookUtil.h"
#include "ebook/HtmlDomParser.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

constexpr std::string_view kTcrMagic = "!!8-Bit!!";
constexpr size_t kNone = std::string_view::npos;
// Where RFC references lead; any mirror of the RFC texts would do.
constexpr const char* kRfcUrl = "https://www.rfc-editor.org/rfc/rfc";

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool IsDomainChar(char c) {
    return IsAsciiAlnum(c) || c == '-';
}
// Characters of the local part of an e-mail address (RFC 5322 atext and ".").
bool IsLocalPartChar(char c) {
    return IsAsciiAlnum(c) || (c != 0 && strchr(".!#$%&'*+=?^_`{|}~-", c) != nullptr);
}

// Turns text into the HTML of one <pre> block with links, page breaks and,
// for RFCs, section headings.
class TextToHtml {
  public:
    TextToHtml(std::string_view text, bool isRfc) : s_(text), isRfc_(isRfc) {
        for (unsigned char c : {'"', '&', '<', '@', '\f'}) stop_[c] = true;
        for (unsigned char c : {'h', 'w', 'm'}) wordStart_[c] = true;
        if (isRfc) {
            stop_['\n'] = true;
            wordStart_['R'] = true;
        }
    }

    std::string Convert() {
        out_.reserve(s_.size() + s_.size() / 16 + 16);
        out_.append("<pre>");
        size_t i = 0;
        while (i < s_.size() && out_.size() < kMaxBookHtml) {
            size_t end = std::min({s_.size(), linkEnd_, headingEnd_});
            size_t j = i;
            while (j < end && !IsInteresting(j)) j++;
            out_.append(s_.data() + i, j - i);
            i = j;
            if (i < s_.size()) Step(i);
        }
        if (linkEnd_ != kNone) out_.append("</a>");
        if (headingEnd_ != kNone) out_.append("</b>");
        out_.append("</pre>");
        return std::move(out_);
    }

  private:
    bool IsInteresting(size_t i) const {
        unsigned char c = (unsigned char)s_[i];
        return stop_[c] || (wordStart_[c] && IsLinkPrefix(i) && IsWordStart(i));
    }

    // Cheap test for the starts of the links TryLink knows, so that the
    // common letters h, w and m do not break up runs of plain text.
    bool IsLinkPrefix(size_t i) const {
        return At(i, "http") || At(i, "www.") || At(i, "mailto:") || At(i, "RFC ");
    }

    // Links start at the start of the text or after a byte that is neither
    // "/" nor a letter or digit, so "xhttp://" and "a/www.b" stay text.
    bool IsWordStart(size_t i) const {
        return i == 0 || (s_[i - 1] != '/' && !IsAsciiAlnum(s_[i - 1]));
    }

    bool At(size_t i, std::string_view what) const { return s_.substr(i, what.size()) == what; }

    void Step(size_t& i) {
        if (i == linkEnd_) {
            out_.append("</a>");
            linkEnd_ = kNone;
        }
        if (i == headingEnd_) {
            out_.append("</b>");
            headingEnd_ = kNone;
        }
        char c = s_[i];
        if (linkEnd_ == kNone) {
            if (c == '@') {
                TryEmail(i);
            } else if (IsWordStart(i)) {
                TryLink(i);
            }
        }
        if (c == '\f' && (i == 0 || s_[i - 1] == '\n') && TryFormFeed(i)) {
            i++;
            return;
        }
        WriteEscaped(c);
        i++;
        if (c == '\n' && isRfc_ && i < s_.size() && linkEnd_ == kNone) TryHeading(i);
    }

    void WriteEscaped(char c) {
        switch (c) {
            case '"': out_.append("&quot;"); break;
            case '&': out_.append("&amp;"); break;
            case '<': out_.append("&lt;"); break;
            default: out_.push_back(c);
        }
    }

    void WriteEscaped(std::string_view text) {
        for (char c : text) WriteEscaped(c);
    }

    void OpenLink(std::string_view hrefPrefix, std::string_view href, size_t end) {
        out_.append("<a href=\"");
        WriteEscaped(hrefPrefix);
        WriteEscaped(href);
        out_.append("\">");
        linkEnd_ = end;
    }

    // A web address runs to the next white space, without one final
    // sentence mark, without a ")" it did not open, and inside quotes only
    // to the closing quote.
    size_t WebLinkEnd(size_t start) const {
        size_t end = start;
        while (end < s_.size() && !IsSpace(s_[end])) end++;
        if (start > 0 && (s_[start - 1] == '"' || s_[start - 1] == '\'')) {
            size_t quote = s_.find(s_[start - 1], start);
            if (quote < end) end = quote;
        }
        if (end > start && strchr(".,!?", s_[end - 1])) end--;
        if (end > start && s_[end - 1] == ')' &&
            s_.substr(start, end - 1 - start).find('(') == kNone) {
            end--;
        }
        return end;
    }

    // The end of a domain of at least two labels starting at `at`, or kNone.
    size_t DomainEnd(size_t at) const {
        size_t k = at, good = kNone;
        for (int labels = 1;; labels++) {
            size_t start = k;
            while (k < s_.size() && IsDomainChar(s_[k])) k++;
            if (k == start) break;
            if (labels >= 2) good = k;
            if (k + 1 < s_.size() && s_[k] == '.' && IsDomainChar(s_[k + 1])) {
                k++;
            } else {
                break;
            }
        }
        return good;
    }

    void TryLink(size_t i) {
        char c = s_[i];
        if (c == 'h' && (At(i, "http://") || At(i, "https://"))) {
            size_t prefix = At(i, "http://") ? 7 : 8;
            size_t end = WebLinkEnd(i);
            if (end > i + prefix) OpenLink("", s_.substr(i, end - i), end);
        } else if (c == 'w' && At(i, "www.")) {
            size_t end = WebLinkEnd(i);
            if (end - i >= 5 && s_.substr(i + 5, end - i - 5).find('.') != kNone) {
                OpenLink("http://", s_.substr(i, end - i), end);
            }
        } else if (c == 'm' && At(i, "mailto:")) {
            size_t local = i + 7, k = local;
            while (k < s_.size() && IsLocalPartChar(s_[k])) k++;
            if (k == local || k >= s_.size() || s_[k] != '@') return;
            size_t end = DomainEnd(k + 1);
            if (end != kNone) OpenLink("mailto:", s_.substr(local, end - local), end);
        } else if (c == 'R' && isRfc_ && At(i, "RFC ") && i + 4 < s_.size() && IsDigit(s_[i + 4])) {
            size_t end = i + 4;
            while (end < s_.size() && IsDigit(s_[end])) end++;
            int number = str::ParseLeadingInt(s_.substr(i + 4, std::min<size_t>(end - i - 4, 9)));
            out_.append("<a href='");
            out_.append(kRfcUrl);
            out_.append(std::to_string(number));
            out_.append(".txt'>");
            linkEnd_ = end;
        }
    }

    // At "@": the local part is what was just written; it moves inside the
    // link so that the whole address is the link text.
    void TryEmail(size_t at) {
        size_t end = DomainEnd(at + 1);
        if (end == kNone) return;
        size_t local = out_.size();
        while (local > 0 && IsLocalPartChar(out_[local - 1])) local--;
        if (local == out_.size()) return;
        std::string localPart = out_.substr(local);
        out_.resize(local);
        out_.append("<a href=\"mailto:");
        out_.append(localPart);
        out_.push_back('@');
        out_.append(s_.substr(at + 1, end - at - 1));
        out_.append("\">");
        out_.append(localPart);
        linkEnd_ = end;
    }

    // A form feed alone on its line breaks the page, except at the very
    // start or end of the text, where it would only add a blank page. True
    // when the form feed is consumed.
    bool TryFormFeed(size_t i) {
        size_t next = i + 1;
        size_t afterLineEnd = next;
        if (At(next, "\r\n")) {
            afterLineEnd = next + 2;
        } else if (At(next, "\n")) {
            afterLineEnd = next + 1;
        } else if (next != s_.size()) {
            return false;
        }
        if (i != 0 && afterLineEnd != s_.size()) out_.append("<pagebreak />");
        return true;
    }

    // A line (not the first) starting with a digit or "APPENDIX" and
    // followed by an empty line is a section heading.
    void TryHeading(size_t i) {
        if (!IsDigit(s_[i]) && !At(i, "APPENDIX")) return;
        size_t lineEnd = s_.find('\n', i);
        if (lineEnd == kNone) return;
        if (!At(lineEnd + 1, "\n") && !At(lineEnd + 1, "\r\n")) return;
        size_t textEnd = lineEnd > i && s_[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        out_.append("<b id='section" + std::to_string(++sections_) + "' title=\"");
        WriteEscaped(s_.substr(i, textEnd - i));
        out_.append("\">");
        headingEnd_ = textEnd;
    }

    std::string_view s_;
    bool isRfc_;
    bool stop_[256] = {};
    bool wordStart_[256] = {};
    std::string out_;
    size_t linkEnd_ = kNone;     // where the open link's text ends
    size_t headingEnd_ = kNone;  // where the open heading ends
    int sections_ = 0;
};

// 1 plus the number of "." followed by a digit in the heading's leading
// dotted number: "4.2.1 Scope" is level 3, "4. Scope" and "APPENDIX B" 1.
int HeadingLevel(std::u16string_view title) {
    int level = 1;
    for (size_t i = 0; i < title.size() && (title[i] == u'.' || (title[i] >= u'0' && title[i] <= u'9'));
         i++) {
        if (title[i] == u'.' && i + 1 < title.size() && title[i + 1] >= u'0' && title[i + 1] <= u'9') {
            level++;
        }
    }
    return level;
}

}  // namespace

std::string TcrDecompress(std::string_view data, size_t maxOut) {
    if (!data.starts_with(kTcrMagic)) return std::string(data.substr(0, maxOut));
    std::string_view dict[256];
    size_t pos = kTcrMagic.size();
    for (std::string_view& entry : dict) {
        if (pos >= data.size()) return std::string(data.substr(0, maxOut));
        size_t len = (uint8_t)data[pos];
        if (len > data.size() - pos - 1) return std::string(data.substr(0, maxOut));
        entry = data.substr(pos + 1, len);
        pos += 1 + len;
    }
    std::string_view codes = data.substr(pos);
    size_t total = 0;
    for (char c : codes) total += dict[(uint8_t)c].size();
    total = std::min(total, maxOut);
    // Entries are a few bytes long. Each short one is copied as a fixed
    // 16-byte block (a couple of register moves instead of a call), into an
    // output with 16 bytes of slack at its end.
    constexpr size_t kBlock = 16;
    char padded[256][kBlock] = {};
    for (int k = 0; k < 256; k++) memcpy(padded[k], dict[k].data(), std::min(dict[k].size(), kBlock));
    std::string out;
    out.resize(total + kBlock);
    char* o = out.data();
    char* const end = o + total;
    for (char c : codes) {
        std::string_view e = dict[(uint8_t)c];
        if ((size_t)(end - o) < e.size()) {
            memcpy(o, e.data(), (size_t)(end - o));
            o = end;
            break;
        }
        if (e.size() <= kBlock) {
            memcpy(o, padded[(uint8_t)c], kBlock);
        } else {
            memcpy(o, e.data(), e.size());
        }
        o += e.size();
    }
    out.resize(total);
    return out;
}

bool TextBook::IsRfcFileName(std::string_view name) {
    if (name.size() < 8 || !name.starts_with("rfc") || !name.ends_with(".txt")) return false;
    for (char c : name.substr(3, name.size() - 7)) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

std::unique_ptr<TextBook> TextBook::Create(const std::string& path, BookError* error) {
    auto data = ebook::ReadFileUpTo(path, kMaxBookHtml);
    if (!data) return FailBook<TextBook>(error, BookError::CannotRead);
    std::string_view bytes((const char*)data->data(), data->size());
    return CreateFromData(bytes, file::BaseName(path), error);
}

std::unique_ptr<TextBook> TextBook::CreateFromData(std::string_view data, std::string_view fileName,
                                                   BookError* error) {
    std::string tcr;
    if (str::EndsWithI(fileName, ".tcr") && data.starts_with(kTcrMagic)) {
        tcr = TcrDecompress(data);
        data = tcr;
    }
    std::string converted;
    std::string_view text = ebook::DecodeTextToUtf8(data, false, converted);
    std::unique_ptr<TextBook> book(new TextBook());
    book->isRfc_ = IsRfcFileName(fileName);
    book->html_ = TextToHtml(text, book->isRfc_).Convert();
    if (error) *error = BookError::None;
    return book;
}

bool TextBook::ParseToc(TocVisitor* visitor) const {
    if (!isRfc_) return false;
    HtmlDomParser parser;
    auto buffer = std::make_unique<char[]>(html_.size() + 1);
    memcpy(buffer.get(), html_.c_str(), html_.size() + 1);
    if (!parser.Parse(std::move(buffer), 65001)) return false;
    for (HtmlDomNode* b = parser.FindElementByName("b"); b; b = parser.FindElementByName("b", b)) {
        auto title = b->GetAttribute("title");
        auto id = b->GetAttribute("id");
        if (!title || !id) continue;
        visitor->Visit(*title, *id, HeadingLevel(*title));
    }
    return true;
}
