/*
 * Builds an HtmlBook from one HTML file or buffer. The text is capped at kMaxBookHtml and decoded
 * to UTF-8, the page path is kept with '/' separators, and ReadHead fills the properties from the
 * head. Images are fetched later by GetImageData, which caches each loaded one under its
 * normalized name behind imagesMutex_.
 */
#include "ebook/HtmlBook.h"

#include <algorithm>

#include "ebook/EbookUtil.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Images beside a page are read whole; anything larger is not an image we
// could show anyway.
constexpr int64_t kMaxImageFile = 256 << 20;

struct MetaProperty {
    const char* name;
    DocumentProperty prop;
};
constexpr MetaProperty kMetaProperties[] = {
    {"author", DocumentProperty::Author},
    {"date", DocumentProperty::CreationDate},
    {"copyright", DocumentProperty::Copyright},
};

}  // namespace

std::unique_ptr<HtmlBook> HtmlBook::Create(const std::string& path, BookError* error) {
    auto data = ebook::ReadFileUpTo(path, kMaxBookHtml);
    if (!data) return FailBook<HtmlBook>(error, BookError::CannotRead);
    std::string_view bytes((const char*)data->data(), data->size());
    return CreateFromData(bytes, path, error);
}

std::unique_ptr<HtmlBook> HtmlBook::CreateFromData(std::string_view data, std::string pagePath,
                                                   BookError* error) {
    std::unique_ptr<HtmlBook> book(new HtmlBook());
    // Buffers passed in directly are capped here too, not only files read by Create.
    book->html_ = ebook::DecodeTextToUtf8(data.substr(0, kMaxBookHtml), true);
    if (book->html_.empty()) return FailBook<HtmlBook>(error, BookError::Empty);
    // The stored page path, and PagePath(), use '/' only.
    std::replace(pagePath.begin(), pagePath.end(), '\\', '/');
    book->pagePath_ = std::move(pagePath);
    book->ReadHead();
    if (error) *error = BookError::None;
    return book;
}

// Properties come from the head only: the scan stops at <body> or the
// first <p>, so a long book is not tokenized twice.
void HtmlBook::ReadHead() {
    HtmlTokenizer tok(html_.data(), html_.size());
    while (HtmlToken* t = tok.Next()) {
        if (t->IsError()) break;
        if (!t->IsTag()) continue;
        if (t->tag == Tag_Body || t->tag == Tag_P) break;
        if (t->tag == Tag_Title && t->IsStartTag()) {
            // Only the text token right after <title> counts. The next token is consumed either
            // way, even when it is not text, and SetPropertyIfEmpty keeps the first title.
            HtmlToken* text = tok.Next();
            if (!text) break;
            if (text->IsText()) {
                std::string title = ebook::CollapseWhitespace(ResolveEntities(text->Span()));
                if (!title.empty()) SetPropertyIfEmpty(DocumentProperty::Title, title);
            }
            continue;
        }
        if (t->tag != Tag_Meta) continue;
        const HtmlAttr* name = t->GetAttrByName("name");
        if (!name) continue;
        std::string nameText(name->Val());
        const HtmlAttr* content = t->GetAttrByName("content");
        if (!content) continue;
        // Names compare ignoring case, so <meta name="Author" content="A &amp; B"> sets Author to
        // "A & B". A repeated meta name does not replace the first one.
        for (const MetaProperty& m : kMetaProperties) {
            if (str::EqualsI(nameText, m.name)) {
                SetPropertyIfEmpty(m.prop, ResolveEntities(content->Val()));
            }
        }
    }
}

const BookImage* HtmlBook::GetImageData(std::string_view src, std::string_view) {
    // The normalized name is the cache key. A failed load is not cached, so a missing image is
    // searched for again on each call.
    std::string name = ebook::NormalizeURL(src, pagePath_);
    std::lock_guard<std::mutex> lock(imagesMutex_);
    for (const BookImage& img : images_) {
        if (img.name == name) return &img;
    }
    std::optional<std::vector<uint8_t>> bytes;
    // A data: URI is decoded. A name with no ':' is a file path, tried as written and then
    // percent-decoded. Files that are empty or larger than kMaxImageFile are not read.
    if (str::StartsWithI(name, "data:")) {
        bytes = ebook::DecodeDataUri(name);
    } else if (name.find(':') == std::string::npos) {
        // Another scheme (http:, file:) is not ours to fetch.
        std::string path = name;
        if (!file::Exists(path)) path = ebook::PercentDecode(name);  // "my%20image.png"
        int64_t size = file::GetSize(path);
        if (size > 0 && size <= kMaxImageFile) bytes = file::ReadAll(path);
    }
    if (!bytes || bytes->empty()) return nullptr;
    BookImage& img = images_.emplace_back();
    img.name = std::move(name);
    img.storage = std::move(*bytes);
    img.data = img.storage;
    return &img;
}
