#include "ebook/Fb2Book.h"

#include <cstring>

#include "ebook/EbookUtil.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"
#include "utils/ArchiveFile.h"
#include "utils/CodePage.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// The text tokens up to the end tag `name`, references resolved, joined by
// single spaces and with white space collapsed.
std::string JoinTextUntilEnd(HtmlTokenizer& tok, std::string_view name) {
    // Pieces are joined with a space before collapsing, so
    // "<first-name>Leo</first-name><last-name>Tolstoy</last-name>" gives "Leo Tolstoy". An error
    // token or the end of input also stops the scan, and the end tag itself is consumed.
    std::string joined;
    while (HtmlToken* t = tok.Next()) {
        if (t->IsError() || (t->IsEndTag() && t->NameIs(name))) break;
        if (!t->IsText()) continue;
        if (!joined.empty()) joined.push_back(' ');
        joined.append(ResolveEntities(t->Span()));
    }
    return ebook::CollapseWhitespace(joined);
}

// The next token's text with references resolved, when it is text.
std::optional<std::string> NextText(HtmlTokenizer& tok) {
    // Always consumes one token: for <book-title></book-title> the end tag is eaten and nullopt
    // comes back, and text that is only white space gives an empty string.
    HtmlToken* t = tok.Next();
    if (!t || !t->IsText()) return std::nullopt;
    return ebook::CollapseWhitespace(ResolveEntities(t->Span()));
}

std::optional<std::string> AttrValue(HtmlToken* t, std::string_view name) {
    const HtmlAttr* a = t->GetAttrByName(name);
    if (!a) return std::nullopt;
    return ResolveEntities(a->Val());
}

bool IsStart(HtmlToken* t, std::string_view name) {
    return t->IsStartTag() && t->NameIs(name);
}

std::string_view AsText(const std::vector<uint8_t>& bytes) {
    return std::string_view((const char*)bytes.data(), bytes.size());
}

// The book inside a ZIP: its only entry, or the first ".fb2" entry when the
// others are all ".url" files (links that come with downloaded books).
std::optional<size_t> BookEntry(const ArchiveFile& archive) {
    // A lone entry is taken whatever its name. {"book.fb2", "shop.url"} yields 0, {"a.fb2",
    // "b.fb2"} fails at the second ".fb2", and an archive without any ".fb2" entry, or with no
    // entries at all, yields nullopt.
    if (archive.Count() == 1) return 0;
    std::optional<size_t> book;
    for (size_t i = 0; i < archive.Count(); i++) {
        const std::string& name = archive.Name(i);
        if (!book && str::EndsWithI(name, ".fb2")) {
            book = i;
        } else if (!str::EndsWithI(name, ".url")) {
            return std::nullopt;
        }
    }
    return book;
}

// At most kMaxBookHtml bytes of the entry: a bomb is cut there, and the
// bodies complete before the cut still make a book.
std::optional<std::vector<uint8_t>> ReadEntry(ArchiveFile& archive, size_t i) {
    return archive.ExtractPrefix(i, kMaxBookHtml);
}

}  // namespace

std::unique_ptr<Fb2Book> Fb2Book::Create(const std::string& path, BookError* error) {
    // A path that does not open as a ZIP archive, including a failed open, is read as the book
    // itself, with the same cap.
    std::unique_ptr<ArchiveFile> archive = ArchiveFile::Open(path);
    if (archive && archive->Kind() == ArchiveKind::Zip) {
        std::optional<size_t> entry = BookEntry(*archive);
        if (!entry) return FailBook<Fb2Book>(error, BookError::NotThisFormat);
        auto bytes = ReadEntry(*archive, *entry);
        if (!bytes) return FailBook<Fb2Book>(error, BookError::Damaged);
        return FromBookBytes(AsText(*bytes), true, error);
    }
    auto data = ebook::ReadFileUpTo(path, kMaxBookHtml);
    if (!data) return FailBook<Fb2Book>(error, BookError::CannotRead);
    return FromBookBytes(AsText(*data), false, error);
}

std::unique_ptr<Fb2Book> Fb2Book::CreateFromData(std::vector<uint8_t> data, BookError* error) {
    static const uint8_t kZipMagic[] = {'P', 'K', 3, 4};
    // Only a single-entry ZIP is unpacked; any other data, including a ZIP with several entries,
    // is parsed as if it were the book text.
    if (data.size() >= 4 && memcmp(data.data(), kZipMagic, 4) == 0) {
        std::unique_ptr<ArchiveFile> archive = ArchiveFile::OpenFromData(data);
        if (archive && archive->Count() == 1) {
            auto bytes = ReadEntry(*archive, 0);
            if (!bytes) return FailBook<Fb2Book>(error, BookError::Damaged);
            return FromBookBytes(AsText(*bytes), true, error);
        }
    }
    return FromBookBytes(AsText(data), false, error);
}

std::unique_ptr<Fb2Book> Fb2Book::FromBookBytes(std::string_view bytes, bool zipped,
                                                BookError* error) {
    std::unique_ptr<Fb2Book> book(new Fb2Book());
    book->zipped_ = zipped;
    std::string xml = ebook::DecodeTextToUtf8(bytes, true);
    book->Parse(xml);
    // A book without a <body>, or whose first body alone would pass the size limit, leaves html_
    // empty.
    if (book->html_.empty()) return FailBook<Fb2Book>(error, BookError::Empty);
    if (error) *error = BookError::None;
    return book;
}

void Fb2Book::Parse(std::string_view xml) {
    HtmlTokenizer tok(xml.data(), xml.size());
    // bodyDepth counts nested <body> tags so that only the end of the outermost one copies text.
    // Inside a body every other tag is skipped except <title> start tags, so metadata and <binary>
    // elements are read only outside bodies.
    int bodyDepth = 0;
    const char* bodyStart = nullptr;
    bool inTitleInfo = false, inDocumentInfo = false;
    while (HtmlToken* t = tok.Next()) {
        if (!t->IsTag()) continue;
        if (bodyDepth > 0) {
            if (t->NameIs("body")) {
                if (t->IsStartTag()) bodyDepth++;
                if (t->IsEndTag() && --bodyDepth == 0) {
                    size_t len = (size_t)(tok.Pos() - bodyStart);
                    // The 16 bytes cover the 13-byte "<pagebreak />" separator. A body that would
                    // pass the limit stops the whole parse, so it and every element after it are
                    // dropped, and earlier bodies stay.
                    if (html_.size() + len + 16 > kMaxBookHtml) break;
                    if (!html_.empty()) html_.append("<pagebreak />");
                    html_.append(bodyStart, len);
                }
            } else if (IsStart(t, "title")) {
                hasToc_ = true;
            }
            continue;
        }
        if (t->NameIs("title-info")) {
            inTitleInfo = t->IsStartTag();
        } else if (t->NameIs("document-info")) {
            inDocumentInfo = t->IsStartTag();
        } else if (inTitleInfo) {
            ReadTitleInfo(tok, t);
        } else if (inDocumentInfo) {
            ReadDocumentInfo(tok, t);
        } else if (IsStart(t, "body")) {
            bodyDepth = 1;
            // One byte before the name t->s points at is the '<', so each copied piece is a
            // complete element, from "<body" to the end of its closing tag.
            bodyStart = t->s - 1;
        } else if (IsStart(t, "binary")) {
            ReadBinary(tok, t);
        }
    }
}

void Fb2Book::ReadTitleInfo(HtmlTokenizer& tok, HtmlToken* t) {
    // Title, dates, language aside, use SetPropertyIfEmpty, so the first value found wins. The
    // date comes from its value attribute, never from the element's text.
    if (IsStart(t, "book-title")) {
        if (auto title = NextText(tok); title && !title->empty()) {
            SetPropertyIfEmpty(DocumentProperty::Title, *title);
        }
    } else if (IsStart(t, "author")) {
        // The last author named wins.
        std::string author = JoinTextUntilEnd(tok, "author");
        if (!author.empty()) SetProperty(DocumentProperty::Author, author);
    } else if (t->NameIs("date") && !t->IsEndTag()) {
        if (auto v = AttrValue(t, "value")) SetPropertyIfEmpty(DocumentProperty::CreationDate, *v);
    } else if (IsStart(t, "lang")) {
        if (auto lang = NextText(tok)) language_ = *lang;
    } else if (IsStart(t, "coverpage")) {
        // Expects <coverpage>, optional white-space text, then a self-closing <image> with a
        // prefixed href. Any other shape leaves coverImage_ as it was.
        HtmlToken* next = tok.Next();
        if (next && next->IsText()) next = tok.Next();
        if (next && next->IsEmptyElementTag() && next->NameIs("image")) {
            if (const HtmlAttr* href = next->GetAttrByNameNS("href")) {
                coverImage_ = ResolveEntities(href->Val());
            }
        }
    }
}

void Fb2Book::ReadDocumentInfo(HtmlTokenizer& tok, HtmlToken* t) {
    // Here the author only fills a gap: an author in <title-info> wins in either order, because
    // SetProperty there overwrites.
    if (IsStart(t, "author")) {
        std::string author = JoinTextUntilEnd(tok, "author");
        if (!author.empty()) SetPropertyIfEmpty(DocumentProperty::Author, author);
    } else if (t->NameIs("date") && !t->IsEndTag()) {
        if (auto v = AttrValue(t, "value")) {
            SetPropertyIfEmpty(DocumentProperty::ModificationDate, *v);
        }
    } else if (IsStart(t, "program-used")) {
        if (auto app = NextText(tok); app && !app->empty()) {
            SetPropertyIfEmpty(DocumentProperty::CreatorApp, *app);
        }
    }
}

void Fb2Book::ReadBinary(HtmlTokenizer& tok, HtmlToken* t) {
    const HtmlAttr* id = t->GetAttrByNameNS("id");
    if (!id) return;
    // <binary id="a%20b.jpg"> is stored as "#a b.jpg". The base64 must be the one text token right
    // after the start tag.
    std::string name = "#" + ebook::PercentDecode(id->Val());
    HtmlToken* text = tok.Next();
    if (!text || !text->IsText()) return;
    auto bytes = ebook::Base64Decode(text->Span());
    if (!bytes || bytes->empty()) return;  // broken base64: the image is missing, the book is not
    BookImage& img = images_.emplace_back();
    img.name = std::move(name);
    img.storage = std::move(*bytes);
    img.data = img.storage;
}

const BookImage* Fb2Book::GetImageData(std::string_view name, std::string_view) {
    // Exact, case-sensitive match. With duplicate ids the first <binary> in the book answers.
    for (const BookImage& img : images_) {
        if (img.name == name) return &img;
    }
    return nullptr;
}

bool Fb2Book::ParseToc(TocVisitor* visitor) const {
    if (!hasToc_) return false;
    HtmlTokenizer tok(html_.data(), html_.size());
    int sectionDepth = 0, titleCount = 0;
    bool inTitle = false;
    std::u16string title;
    while (HtmlToken* t = tok.Next()) {
        if (t->IsText()) {
            if (!inTitle) continue;
            std::string raw(t->Span());
            if (auto text = DecodeWithEntities(raw.c_str(), codepage::kUtf8)) {
                if (!title.empty()) title.push_back(u' ');
                title.append(*text);
            }
            continue;
        }
        if (t->NameIs("section")) {
            if (t->IsStartTag()) sectionDepth++;
            // The depth never drops below zero on a stray </section>. A title directly in a body
            // is visited at depth 0, and one inside a single section at depth 1.
            if (t->IsEndTag() && sectionDepth > 0) sectionDepth--;
        } else if (t->NameIs("title")) {
            if (t->IsStartTag()) {
                // Every title is counted, including one whose text is empty and is not visited, so
                // numbers never shift. Titles "One", "" and "Three" are visited as "ToC!Entry!1"
                // and "ToC!Entry!3".
                titleCount++;
                inTitle = true;
                title.clear();
            } else if (t->IsEndTag() && inTitle) {
                inTitle = false;
                std::u16string text = ebook::CollapseWhitespace(title);
                if (!text.empty()) {
                    visitor->Visit(text, u"ToC!Entry!" + str::ToUtf16(std::to_string(titleCount)),
                                   sectionDepth);
                }
            }
        }
    }
    return true;
}
