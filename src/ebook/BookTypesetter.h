// Typesetting a book that one of the readers has loaded: the typesetter
// variant for its kind, fed from the reader.
//
// Use (an ebook engine, the benchmark, the reflow view):
//   BookTypesetter t(EngineKind::EPUB, *doc, args);   // args.htmlText unset:
//   auto pages = t.Get().FormatAllPages(false);       // the reader's HTML
//
// Threading: as PageTypesetter; the reader must outlive the pages.
#pragma once

#include <memory>

#include "ebook/EbookDoc.h"
#include "ebook/TypesetterVariants.h"

class BookTypesetter {
  public:
    // EPUB, FB2, MOBI, HTML and TXT get their variants; PDB (and any other
    // kind) the plain typesetter. When args.htmlText is null the reader's
    // HTML is typeset.
    BookTypesetter(EngineKind kind, EbookDoc& doc, TypesetterArgs args);
    ~BookTypesetter();

    PageTypesetter& Get() { return *typesetter_; }

  private:
    std::unique_ptr<TypesetBookSource> source_;
    std::unique_ptr<PageTypesetter> typesetter_;
};
