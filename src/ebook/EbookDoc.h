// The reader interface every ebook container implements (EPUB, FB2, HTML,
// plain text and TCR, MOBI, PalmDoc and TealDoc): a reader turns one book file
// into what the typesetter and the ebook engines consume.
//
// 1. One UTF-8 HTML buffer with the whole book (GetHtmlData). Readers add a
//    few markup conventions of our own, which the typesetter gives meaning:
//    - <pagebreak page_path="PATH" page_marker /> starts each content file of
//      an EPUB book; PATH is the file's path inside the archive (UTF-8, double
//      quotes replaced by apostrophes). Links and image references inside
//      that file are relative to PATH.
//    - <pagebreak /> forces a new page (between FB2 bodies, at form feeds of
//      plain text).
//    - Anchors named "ToC!Entry!N" (N = 1, 2, 3 ... in document order) are
//      the destinations of contents entries the book itself does not name:
//      FB2 section titles (the typesetter numbers the <title> elements) and
//      PalmDoc bookmarks (written as <a name=ToC!Entry!N>).
//    - <b id='sectionN' title="..."> marks the section headings of RFC texts.
//    - MOBI text is the book's own HTML: "filepos" links are byte offsets
//      into the text as the book stores it (MobiBook::HtmlOffsetOfFilepos
//      gives the offset in this buffer),
//      <mbp:pagebreak> breaks pages and <img recindex="N"> names image N.
//    The buffer is followed by a NUL byte, so the tokenizer may read one byte
//    past its end. Readers stop adding to it at kMaxBookHtml (closing a
//    block they opened may add a few bytes).
// 2. The book's images, looked up by name (GetImageData). Names are per
//    format: the full archive path (EPUB, resolved against the page path),
//    "#id" (FB2), the resolved path or data URI (HTML), the recindex number
//    (MOBI).
// 3. A walk over the table of contents (HasToc, ParseToc with a TocVisitor).
// 4. Document properties by DocumentProperty, UTF-8.
// Whether a path belongs to a reader's format (by name, or by content) is
// answered in one place for every kind: EngineFactory::IsKind.
//
// Lifecycle: a reader is made by its class's Create(path, error), which loads
// everything and returns nothing when the file cannot be read, is not of the
// format, is encrypted, or yields an empty book; `error` then says which, so
// the engine can tell the user (an encrypted EPUB or MOBI is not "damaged").
// After creation a reader is immutable except for the image caches of
// EpubBook and HtmlBook, which fill on demand.
//
// Threading: GetHtmlData, GetProperty, HasToc and ParseToc may be called from
// any thread at once. GetImageData may be called from several threads; the
// readers that load images lazily guard their caches with their own lock.
// Returned BookImage pointers stay valid as long as the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/DocEngine.h"

// No reader produces more HTML than this: a bound against decompression
// bombs (ZIP entries, TCR dictionaries, Huffman dictionaries). Books stop
// growing there; what was read so far stays.
constexpr size_t kMaxBookHtml = 256u << 20;

// Why a reader's Create returned nothing.
enum class BookError {
    None = 0,
    CannotRead,     // the file (or archive) cannot be opened or read
    NotThisFormat,  // readable, but not a book of this kind
    Damaged,        // of this kind, but a structure is broken
    Encrypted,      // DRM: content documents or text records are encrypted
    Empty,          // nothing to show
};

// Sets *error when error is not null; returns nullptr for the caller's
// convenience.
template <typename T>
std::unique_ptr<T> FailBook(BookError* error, BookError why) {
    if (error) *error = why;
    return nullptr;
}

// One image known to a reader.
struct BookImage {
    std::string name;  // the UTF-8 key it is found by
    // The bytes; empty until first loaded for archive-backed images. Points
    // into `storage` or into data the reader keeps (MOBI records).
    std::span<const uint8_t> data;
    // The archive entry the bytes come from (EPUB); none otherwise.
    std::optional<size_t> archiveEntry;
    std::vector<uint8_t> storage;
};

// Receives the entries of a table of contents in document order. Level 1 is
// the outermost; FB2 titles directly inside a body have level 0. The
// destination is a link target in the same form as the book's own links: a
// path with an optional "#fragment", a "ToC!Entry!N" name, an id, or a MOBI
// filepos number.
class TocVisitor {
  public:
    virtual ~TocVisitor() = default;
    virtual void Visit(const std::u16string& title, const std::u16string& dest, int level) = 0;
};

class EbookDoc {
  public:
    virtual ~EbookDoc() = default;
    EbookDoc(const EbookDoc&) = delete;
    EbookDoc& operator=(const EbookDoc&) = delete;

    // The whole book as UTF-8 HTML; a NUL byte follows the view.
    std::string_view GetHtmlData() const { return html_; }

    // The image called `name`, or nullptr. `pagePath` is the content file the
    // reference stands in (EPUB: the page_path of the enclosing pagebreak);
    // readers that do not need it ignore it.
    virtual const BookImage* GetImageData(std::string_view name, std::string_view pagePath);

    // A filled property slot in UTF-8, or nothing. FontList is answered by
    // the engine, never by a reader.
    std::optional<std::string> GetProperty(DocumentProperty prop) const;

    // The book's language as its metadata names it (FB2 title-info lang), or
    // empty; the typesetter also reads the lang attribute of the HTML.
    const std::string& Language() const { return language_; }

    virtual bool HasToc() const { return false; }
    // Reports every entry to the visitor; false when there is no table.
    virtual bool ParseToc(TocVisitor* visitor) const { return false; }

  protected:
    EbookDoc() = default;
    // Fills a slot unless it already holds a value (the first value wins).
    void SetPropertyIfEmpty(DocumentProperty prop, std::string value);
    void SetProperty(DocumentProperty prop, std::string value);
    bool HasProperty(DocumentProperty prop) const;

    std::string html_;
    std::string language_;

  private:
    static constexpr size_t kSlots = 8;  // Title .. UnsupportedFeatures
    std::array<std::optional<std::string>, kSlots> props_;
};
