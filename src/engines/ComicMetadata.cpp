/*
 * Fills ComicMetadata from two sources that share one vocabulary, the ComicBookInfo JSON paths.
 * The JSON reader hands each value to Set by its path, and ComicInfo.xml tags are translated to
 * the same paths, so both sources feed one set of rules for title, date, authors and the rest. Set
 * reports whether more is still wanted, and the XML reader stops at the first value after which it
 * is not.
 */
#include "engines/ComicMetadata.h"

#include <algorithm>

#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"
#include "utils/JsonParser.h"
#include "utils/StrUtil.h"

namespace {

constexpr std::string_view kInfo = "/ComicBookInfo/1.0";
// Prefix of every credits entry; Set and ReadComicInfoXml test it with rfind(..., 0) == 0 as a
// starts-with check.
constexpr std::string_view kCredits = "/ComicBookInfo/1.0/credits[";

// Fewer than ten digits keeps std::stoi within int range; the round trip through stoi drops
// leading zeros, so "03" becomes "3".
bool IsWholeNumber(const std::string& s) {
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool ComicMetadata::Set(const std::string& path, const std::string& value, bool isNumber) {
    if (path == std::string(kInfo) + "/title") {
        title = value;
    } else if (path == std::string(kInfo) + "/publicationYear" && isNumber && IsWholeNumber(value)) {
        // Year and month may come in either order: month 3 and then year 1999 give "3" and then
        // "3/1999"; year first gives "/1999" and then "3/1999".
        date = date + "/" + std::to_string(std::stoi(value));
    } else if (path == std::string(kInfo) + "/publicationMonth" && isNumber && IsWholeNumber(value)) {
        date = std::to_string(std::stoi(value)) + date;
    } else if (path == "/appID") {
        creator = value;
    } else if (path == "/lastModified") {
        modified = value;
    } else if (path == "/X-summary") {
        summary = value;
    } else if (path.rfind(kCredits, 0) == 0) {
        // ".../credits[N]/person" names someone; ".../credits[N]/primary"
        // true makes the last one named an author.
        size_t close = path.find("]/", kCredits.size());
        // For ".../credits[0]/person" the text after "]/" is "person"; a path with no "]/" gets an
        // empty field and sets nothing.
        std::string_view field =
            close == std::string::npos ? std::string_view() : std::string_view(path).substr(close + 2);
        if (field == "person") {
            creditPerson_ = value;
        } else if (field == "primary" && value == "true" && !creditPerson_.empty() &&
                   std::find(authors.begin(), authors.end(), creditPerson_) == authors.end()) {
            authors.push_back(creditPerson_);
        }
    }
    // Only a "/" at index 1 or later shows that both month and year are in, so "/1999" alone does
    // not count.
    bool done = !title.empty() && !authors.empty() && !creator.empty() &&
                date.find('/', 1) != std::string::npos;
    return !done;
}

void ComicMetadata::ReadComicBookInfoJson(std::string_view text) {
    json::Parse(text, [this](const std::string& path, const std::string& value, json::Type type) {
        // A JSON true arrives as the text "true", which is the value the "primary" rule compares
        // against.
        std::string v = type == json::Type::True ? "true" : value;
        return Set(path, v, type == json::Type::Number);
    });
}

void ComicMetadata::ReadComicInfoXml(std::string_view xml) {
    struct TagPath {
        const char* tag;
        std::string path;
    };
    const TagPath map[] = {
        {"Title", std::string(kInfo) + "/title"},
        {"Year", std::string(kInfo) + "/publicationYear"},
        {"Month", std::string(kInfo) + "/publicationMonth"},
        {"Summary", "/X-summary"},
        {"Writer", std::string(kCredits) + "0]/person"},
        {"Penciller", std::string(kCredits) + "1]/person"},
    };
    HtmlTokenizer tokenizer(xml.data(), xml.size());
    // The map entry of the last start tag. Only the text right after that tag is taken as its
    // value, and any other tag forgets it.
    const TagPath* pending = nullptr;
    while (HtmlToken* t = tokenizer.Next()) {
        if (t->IsStartTag()) {
            pending = nullptr;
            for (const TagPath& m : map) {
                if (t->NameIs(m.tag)) pending = &m;
            }
            continue;
        }
        if (!t->IsText() || !pending) {
            if (t->IsTag()) pending = nullptr;
            continue;
        }
        std::string value = ResolveEntities(t->Span());
        const TagPath* m = pending;
        pending = nullptr;
        bool number = m->path.find("/publication") != std::string::npos;
        if (number) {
            // Numbers as the JSON form gives them: digits only.
            int n = str::ParseLeadingInt(value);
            if (n <= 0) continue;
            value = std::to_string(n);
        }
        bool more = Set(m->path, value, number);
        if (m->path.rfind(kCredits, 0) == 0) {
            // Swaps "person" (6 characters) for "primary" and marks it true, so every Writer and
            // Penciller becomes an author, once each.
            std::string primary = m->path.substr(0, m->path.size() - 6) + "primary";
            more = Set(primary, "true", false);
        }
        if (!more) break;
    }
}

std::string ComicMetadata::AuthorList() const {
    std::string out;
    for (const std::string& a : authors) {
        if (!out.empty()) out += ", ";
        out += a;
    }
    return out;
}
