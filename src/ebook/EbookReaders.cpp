/*
 * Finds the reader for a book file. CreateEbookDoc hands the path to the reader of one kind.
 * OpenEbookDoc tries the six ebook kinds in a fixed order: first those whose name test accepts the
 * path, then those whose content test does. It returns the first reader that loads, and a kind
 * that both tests accept is tried in each pass.
 */
#include "ebook/EbookReaders.h"

#include "ebook/EpubBook.h"
#include "ebook/Fb2Book.h"
#include "ebook/HtmlBook.h"
#include "ebook/MobiBook.h"
#include "ebook/PalmBook.h"
#include "ebook/TextBook.h"
#include "engines/EngineFactory.h"

std::unique_ptr<EbookDoc> CreateEbookDoc(EngineKind kind, const std::string& path,
                                         BookError* error) {
    switch (kind) {
        case EngineKind::EPUB: return EpubBook::Create(path, error);
        case EngineKind::FB2: return Fb2Book::Create(path, error);
        case EngineKind::MOBI: {
            auto book = MobiBook::Create(path, error);
            // A MobiBook whose database type is not Mobi is refused here, so PalmDoc and TealDoc
            // files are left to the PDB kind.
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

std::unique_ptr<EbookDoc> OpenEbookDoc(const std::string& path, EngineKind* kindOut,
                                       BookError* error) {
    static constexpr EngineKind kKinds[] = {EngineKind::EPUB, EngineKind::FB2,  EngineKind::MOBI,
                                            EngineKind::PDB,  EngineKind::HTML, EngineKind::TXT};
    BookError first = BookError::NotThisFormat;
    bool tried = false;
    // The pass by file name (sniff false) comes before the pass by content.
    for (bool sniff : {false, true}) {
        for (EngineKind kind : kKinds) {
            if (!EngineFactory::IsKind(kind, path, sniff)) continue;
            BookError why = BookError::None;
            if (auto doc = CreateEbookDoc(kind, path, &why)) {
                if (kindOut) *kindOut = kind;
                if (error) *error = BookError::None;
                return doc;
            }
            // Only the first failure is kept, so later kinds don't overwrite it. When no kind
            // accepts the path at all, the error stays NotThisFormat.
            if (!tried) first = why;
            tried = true;
        }
    }
    if (kindOut) *kindOut = EngineKind::None;
    return FailBook<EbookDoc>(error, first);
}
