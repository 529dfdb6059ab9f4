#include "ebook/BookTypesetter.h"

#include <algorithm>

#include "ebook/EpubBook.h"
#include "ebook/Fb2Book.h"
#include "ebook/MobiBook.h"

namespace {

std::span<const uint8_t> DataOf(const BookImage* img) { return img ? img->data : std::span<const uint8_t>(); }

// Answers the typesetter's questions from a reader.
class DocSource : public TypesetBookSource {
  public:
    DocSource(EngineKind kind, EbookDoc& doc) : kind_(kind), doc_(doc) {}

    std::span<const uint8_t> GetImage(std::string_view url, std::string_view pagePath) override {
        return DataOf(doc_.GetImageData(url, pagePath));
    }

    std::string ReadStyleSheet(std::string_view href, std::string_view pagePath) override {
        if (kind_ == EngineKind::EPUB) {
            auto data = static_cast<EpubBook&>(doc_).ReadBookFile(href, pagePath);
            return data ? std::string(data->begin(), data->end()) : std::string();
        }
        // An HTML file's style sheets are read as its images are: from disk
        // beside it, or from a data URI.
        std::span<const uint8_t> css = GetImage(href, pagePath);
        return std::string(css.begin(), css.end());
    }

    std::span<const uint8_t> GetCoverImage() override {
        if (kind_ == EngineKind::FB2) {
            const std::string& name = static_cast<Fb2Book&>(doc_).CoverImage();
            return name.empty() ? std::span<const uint8_t>() : GetImage(name, {});
        }
        if (kind_ == EngineKind::MOBI) {
            auto& mobi = static_cast<MobiBook&>(doc_);
            std::optional<size_t> index = mobi.CoverImageIndex();
            return index ? mobi.GetImage(*index) : std::span<const uint8_t>();
        }
        return {};
    }

    int ImageRecordCount() override {
        return kind_ == EngineKind::MOBI ? (int)static_cast<MobiBook&>(doc_).ImageCount() : 0;
    }

    std::span<const uint8_t> GetImageRecord(int index) override {
        if (kind_ != EngineKind::MOBI || index < 0) return {};
        return static_cast<MobiBook&>(doc_).GetImage((size_t)index);
    }

  private:
    EngineKind kind_;
    EbookDoc& doc_;
};

// Books in Chinese, Japanese or Korean that name no language: the first
// ideographs would otherwise come from whichever font ranks first, often a
// Japanese one without the simplified forms, and a Chinese line would mix
// two fonts. Kana mean Japanese, Hangul Korean, ideographs alone Chinese.
std::string GuessCjkLanguage(std::string_view text) {
    size_t han = 0;
    char32_t chunk[512];
    while (!text.empty()) {
        size_t count = 0;
        size_t used = DecodeTextChunk(text.data(), text.data() + text.size(), chunk, 512, count);
        for (size_t i = 0; i < count; i++) {
            char32_t c = chunk[i];
            if (c >= 0x3040 && c <= 0x30FF) return "ja";
            if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF)) return "ko";
            han += c >= 0x4E00 && c <= 0x9FFF;
        }
        text.remove_prefix(std::max<size_t>(used, 1));
    }
    return han > 0 ? "zh-cn" : std::string();
}

// The language a book's metadata names, else the lang (or xml:lang) of
// its first html element, looked for among the first tokens only, else a
// guess for Chinese, Japanese and Korean text.
std::string BookLanguage(const EbookDoc& doc, std::string_view html) {
    if (!doc.Language().empty()) return doc.Language();
    HtmlTokenizer tok(html.data(), std::min<size_t>(html.size(), 64 * 1024));
    for (int i = 0; i < 64; i++) {
        HtmlToken* t = tok.Next();
        if (!t || t->IsError()) break;
        if (!t->IsStartTag() || !t->NameIs("html")) continue;
        const HtmlAttr* lang = t->GetAttrByName("lang");
        if (!lang) lang = t->GetAttrByName("xml:lang");
        if (lang && !lang->Val().empty()) return std::string(lang->Val());
        break;
    }
    return GuessCjkLanguage(html.substr(0, std::min<size_t>(html.size(), 64 * 1024)));
}

}  // namespace

BookTypesetter::BookTypesetter(EngineKind kind, EbookDoc& doc, TypesetterArgs args)
    : source_(std::make_unique<DocSource>(kind, doc)) {
    if (!args.htmlText) {
        std::string_view html = doc.GetHtmlData();
        args.htmlText = html.data();
        args.htmlLength = html.size();
    }
    if (args.lang.empty()) args.lang = BookLanguage(doc, std::string_view(args.htmlText, args.htmlLength));
    switch (kind) {
        case EngineKind::EPUB: typesetter_ = std::make_unique<EpubTypesetter>(args, *source_); break;
        case EngineKind::FB2: typesetter_ = std::make_unique<Fb2Typesetter>(args, *source_); break;
        case EngineKind::MOBI: typesetter_ = std::make_unique<MobiTypesetter>(args, *source_); break;
        case EngineKind::HTML: typesetter_ = std::make_unique<HtmlTypesetter>(args, *source_); break;
        case EngineKind::TXT: typesetter_ = std::make_unique<TxtTypesetter>(args); break;
        default: typesetter_ = std::make_unique<PageTypesetter>(args); break;
    }
}

BookTypesetter::~BookTypesetter() = default;
