/*
 * Turns the text of a PalmDoc or TealDoc book into HTML for the typesetter. Create opens the
 * database, CreateFromMobi checks its type and sets the title, and CreateFromText decodes the text
 * before ConvertText copies it into html_. ConvertText escapes "&" and stray "<", turns line ends
 * into "<br>" and hands each markup word to ConvertTag. Each BOOKMARK becomes an anchor named
 * "ToC!Entry!n", with n counting from 1, and its name is kept in bookmarks_ so that ParseToc can
 * later report it with the same n.
 */
#include "ebook/PalmBook.h"

#include "ebook/EbookUtil.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/MobiBook.h"
#include "utils/CodePage.h"
#include "utils/StrUtil.h"

namespace {

// The markup words; a "<" followed by anything else is text.
constexpr std::string_view kTagPrefixes[] = {"<BOOKMARK", "<HEADER", "<HRULE",
                                             "<LABEL",    "<LINK",   "<TEALPAINT"};
// The shortest tag ("<HRULE>" is 7) still needs this much text left to be
// read as markup; shorter remainders are text.
constexpr size_t kMinTagRemainder = 9;

// Marks the bytes that ConvertText must handle one at a time. All other bytes are copied in runs.
struct SpecialBytes {
    bool table[256] = {};
    constexpr explicit SpecialBytes(bool high) {
        for (unsigned char c : {'&', '\n', '\r', '<'}) table[c] = true;
        // High bytes are marked only when a code-page table exists. This is why ConvertText's
        // default case, which reads the table, is only reached with one.
        for (int c = 0x80; c < 0x100; c++) table[c] = high;
    }
    constexpr bool operator[](uint8_t c) const { return table[c]; }
};
constexpr SpecialBytes kSpecial(false);
// Text still in a single-byte code page also stops at bytes above 127.
constexpr SpecialBytes kSpecialOrHigh(true);

// An attribute value of text still in a single-byte code page, as UTF-8.
std::string ToUtf8(std::string_view raw, const codepage::Utf8Table* table) {
    // A null table means the value is already UTF-8.
    if (!table) return std::string(raw);
    std::string out;
    out.reserve(raw.size() * 3);
    for (unsigned char c : raw) out.append(table->bytes[c], table->len[c]);
    return out;
}

bool StartsWithTagPrefix(std::string_view s) {
    // Most "<" in text begin none of the words: their first letter says so.
    char first = s.size() > 1 ? (char)(s[1] | 0x20) : 0;
    if (first != 'b' && first != 'h' && first != 'l' && first != 't') return false;
    for (std::string_view p : kTagPrefixes) {
        if (str::StartsWithI(s, p)) return true;
    }
    return false;
}

std::string_view Value(HtmlToken* t, std::string_view name) {
    const HtmlAttr* a = t->GetAttrByName(name);
    return a ? a->Val() : std::string_view();
}

bool HasAttr(HtmlToken* t, std::string_view name) {
    return t->GetAttrByName(name) != nullptr;
}

// Maps a HEADER's FONT to a heading level. With no FONT it gives h2, "0…" gives h5, "2…" gives h1,
// and anything else gives h3.
int HeaderLevel(std::string_view font) {
    if (font.empty()) return 2;
    if (font[0] == '0') return 5;
    if (font[0] == '2') return 1;
    return 3;
}

}  // namespace

std::unique_ptr<PalmBook> PalmBook::Create(const std::string& path, BookError* error) {
    auto db = MobiBook::Create(path, error);
    if (!db) return nullptr;
    return CreateFromMobi(*db, error);
}

std::unique_ptr<PalmBook> PalmBook::CreateFromMobi(const MobiBook& db, BookError* error) {
    if (db.DocType() != PalmDocType::PalmDoc && db.DocType() != PalmDocType::TealDoc) {
        return FailBook<PalmBook>(error, BookError::NotThisFormat);
    }
    std::unique_ptr<PalmBook> book = CreateFromText(db.Text());
    // CreateFromText always returns a book, so the Empty error is decided by the converted HTML
    // alone.
    if (book->html_.empty()) return FailBook<PalmBook>(error, BookError::Empty);
    std::string title = ebook::DecodeTextToUtf8(db.DatabaseName(), false);
    if (!title.empty()) book->SetProperty(DocumentProperty::Title, std::move(title));
    if (error) *error = BookError::None;
    return book;
}

std::unique_ptr<PalmBook> PalmBook::CreateFromText(std::string_view text) {
    std::unique_ptr<PalmBook> book(new PalmBook());
    std::string converted;
    const codepage::Utf8Table* table = nullptr;
    // s may point into converted, which therefore must outlive ConvertText. The table stays null
    // when s is already UTF-8.
    std::string_view s = ebook::DecodeTextToUtf8(text, converted, &table);
    book->ConvertText(s, table);
    return book;
}

void PalmBook::ConvertText(std::string_view s, const codepage::Utf8Table* table) {
    // The extra eighth leaves room for escapes and inserted tags.
    html_.reserve(s.size() + s.size() / 8);
    const SpecialBytes& special = table ? kSpecialOrHigh : kSpecial;
    size_t i = 0;
    // The limit is checked only between steps, so the last step can take html_ somewhat past
    // kMaxBookHtml.
    while (i < s.size() && html_.size() < kMaxBookHtml) {
        // Copy the run of bytes that need nothing done in one go.
        size_t run = i;
        while (run < s.size() && !special[(uint8_t)s[run]]) run++;
        html_.append(s.data() + i, run - i);
        i = run;
        // Without this break, the switch would read one byte past the end.
        if (i == s.size()) break;
        switch (s[i]) {
            case '&': html_.append("&amp;"); break;
            case '\n': html_.append("\n<br>"); break;
            case '\r':
                // "\r\n" keeps its carriage return; a lone one ends a line.
                if (i + 1 < s.size() && s[i + 1] == '\n') {
                    html_.push_back('\r');
                } else {
                    html_.append("\n<br>");
                }
                break;
            case '<': {
                size_t consumed = 0;
                std::string_view rest = s.substr(i);
                if (rest.size() >= kMinTagRemainder && StartsWithTagPrefix(rest) &&
                    ConvertTag(rest, consumed, table)) {
                    // consumed covers the whole tag, so the loop's i++ is skipped.
                    i += consumed;
                    continue;
                }
                // A "<" that is not converted is escaped, so the typesetter reads it as text and
                // not as a tag.
                html_.append("&lt;");
                break;
            }
            default: {
                uint8_t c = (uint8_t)s[i];
                html_.append(table->bytes[c], table->len[c]);
                break;
            }
        }
        i++;
    }
}

// Replaces the markup tag at the start of `rest`; false (nothing written)
// when it is not one of ours or lacks a required attribute.
bool PalmBook::ConvertTag(std::string_view rest, size_t& consumed,
                          const codepage::Utf8Table* table) {
    HtmlTokenizer tok(rest.data(), rest.size());
    HtmlToken* t = tok.Next();
    if (!t || !(t->IsStartTag() || t->IsEmptyElementTag())) return false;
    // consumed is set before the checks below. When the answer is false, the caller ignores it.
    consumed = (size_t)(tok.Pos() - rest.data());
    if (t->NameIs("BOOKMARK")) {
        std::string_view name = Value(t, "NAME");
        if (name.empty()) return false;
        bookmarks_.push_back(ToUtf8(name, table));
        // The number is 1-based and must match the destinations that ParseToc builds.
        html_.append("<a name=ToC!Entry!" + std::to_string(bookmarks_.size()) + ">");
    } else if (t->NameIs("HEADER")) {
        if (!HasAttr(t, "TEXT")) return false;
        std::string level = std::to_string(HeaderLevel(Value(t, "FONT")));
        html_.append("<h" + level + ">");
        ebook::AppendHtmlEscaped(html_, ToUtf8(Value(t, "TEXT"), table));
        html_.append("</h" + level + ">");
    } else if (t->NameIs("HRULE")) {
        html_.append("<hr>");
    } else if (t->NameIs("LABEL")) {
        std::string_view name = Value(t, "NAME");
        if (name.empty()) return false;
        html_.append("<a name=\"");
        ebook::AppendHtmlEscaped(html_, ToUtf8(name, table));
        html_.append("\">");
    } else if (t->NameIs("LINK")) {
        if (!HasAttr(t, "TAG") || !HasAttr(t, "TEXT")) return false;
        // A FILE link is consumed and writes nothing, and neither does TEALPAINT below.
        if (HasAttr(t, "FILE")) return true;  // links into other files go nowhere here
        html_.append("<a href=\"#");
        ebook::AppendHtmlEscaped(html_, ToUtf8(Value(t, "TAG"), table));
        html_.append("\">");
        ebook::AppendHtmlEscaped(html_, ToUtf8(Value(t, "TEXT"), table));
        html_.append("</a>");
    } else if (!t->NameIs("TEALPAINT")) {
        return false;
    }
    return true;
}

bool PalmBook::ParseToc(TocVisitor* visitor) const {
    // A book without bookmarks reports no table of contents.
    if (bookmarks_.empty()) return false;
    for (size_t i = 0; i < bookmarks_.size(); i++) {
        // Every entry is at level 1 and points at the anchor that ConvertTag wrote for bookmark i
        // + 1.
        std::u16string dest = u"ToC!Entry!" + str::ToUtf16(std::to_string(i + 1));
        visitor->Visit(str::ToUtf16(bookmarks_[i]), dest, 1);
    }
    return true;
}
