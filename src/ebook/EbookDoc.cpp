#include "ebook/EbookDoc.h"

#include "ebook/Fb2Book.h"
#include "ebook/HtmlBook.h"
#include "ebook/MobiBook.h"
#include "ebook/PalmBook.h"
#include "ebook/TextBook.h"

const BookImage* EbookDoc::GetImageData(std::string_view, std::string_view) {
    return nullptr;
}

std::optional<std::string> EbookDoc::GetProperty(DocumentProperty prop) const {
    size_t i = (size_t)prop;
    if (i >= kSlots) return std::nullopt;
    return props_[i];
}

void EbookDoc::SetPropertyIfEmpty(DocumentProperty prop, std::string value) {
    if (!HasProperty(prop)) SetProperty(prop, std::move(value));
}

void EbookDoc::SetProperty(DocumentProperty prop, std::string value) {
    size_t i = (size_t)prop;
    if (i < kSlots) props_[i] = std::move(value);
}

bool EbookDoc::HasProperty(DocumentProperty prop) const {
    size_t i = (size_t)prop;
    return i < kSlots && props_[i].has_value();
}

std::unique_ptr<EbookDoc> CreateEbookDoc(EngineKind kind, const std::string& path,
                                         BookError* error) {
    switch (kind) {
        case EngineKind::FB2: return Fb2Book::Create(path, error);
        case EngineKind::MOBI: {
            auto book = MobiBook::Create(path, error);
            if (book && book->DocType() != PalmDocType::Mobi) {
                return FailBook<EbookDoc>(error, BookError::NotThisFormat);
            }
            return book;
        }
        case EngineKind::PDB: return PalmBook::Create(path, error);
        case EngineKind::HTML: return HtmlBook::Create(path, error);
        case EngineKind::TXT: return TextBook::Create(path, error);
        default: return FailBook<EbookDoc>(error, BookError::NotThisFormat);
    }
}
