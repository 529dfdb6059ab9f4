/*
 * Stores document properties in a fixed array of optional strings indexed by the property's value;
 * indices at or past kSlots are ignored on write and read back as empty, and the base reader has
 * no images.
 */
#include "ebook/EbookDoc.h"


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
