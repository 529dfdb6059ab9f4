// MOBI books, and the Palm database loading PalmDoc and TealDoc share with
// them: recognises the three kinds, decompresses the text records (none,
// PalmDOC LZ77, HUFF/CDIC), collects the image records, reads the EXTH
// metadata and finds the book's own table of contents.
//
// MOBI text is HTML already. Its "filepos" attributes are byte offsets into
// the text as the book stores it; books in a single-byte code page are
// converted to UTF-8 here, which moves every non-ASCII byte, so users of
// filepos values map them with HtmlOffsetOfFilepos. Images are referred to
// as <img recindex="N"> with N counted from 1.
//
// Threading: immutable after Create except for the lazy search for the
// table of contents, which runs once under std::call_once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ebook/EbookDoc.h"
#include "ebook/PdbReader.h"

enum class PalmDocType { None = 0, Mobi = 1, PalmDoc = 2, TealDoc = 3 };

class MobiBook : public EbookDoc {
  public:
    // Loads a MOBI, PalmDoc or TealDoc database.
    static std::unique_ptr<MobiBook> Create(const std::string& path, BookError* error = nullptr);
    // The same over the file's bytes. `maxText` bounds the decoded text (the
    // book is cut there); tests and the fuzzer use a smaller one.
    static std::unique_ptr<MobiBook> CreateFromData(std::vector<uint8_t> data,
                                                    BookError* error = nullptr,
                                                    size_t maxText = kMaxBookHtml);

    static PalmDocType TypeFromTypeCreator(std::string_view typeCreator);

    PalmDocType DocType() const { return docType_; }
    // The decoded text: UTF-8 for MOBI books; for PalmDoc and TealDoc the
    // bytes as stored (their encoding is guessed by PalmBook). The HTML
    // buffer of a MOBI book is this text.
    std::string_view Text() const { return html_; }
    // The database name from the Palm header.
    std::string_view DatabaseName() const { return pdb_.Name(); }

    // Image `index` counted from 0 (recindex 1 is image 0); empty when the
    // record is missing or not an image.
    std::span<const uint8_t> GetImage(size_t index) const;
    std::optional<size_t> CoverImageIndex() const;
    size_t ImageCount() const { return images_.size(); }
    // MOBI images are named by their recindex, a decimal number from 1.
    const BookImage* GetImageData(std::string_view name, std::string_view pagePath) override;

    // The offset in the HTML of a filepos value (a byte offset in the text as
    // the book stores it).
    size_t HtmlOffsetOfFilepos(size_t filepos) const;

    bool HasToc() const override;
    bool ParseToc(TocVisitor* visitor) const override;

  private:
    explicit MobiBook(PdbReader pdb) : pdb_(std::move(pdb)) {}
    BookError Load(size_t maxText);
    BookError ReadHeaders(std::span<const uint8_t> rec0);
    void ReadExth(std::span<const uint8_t> exth);
    BookError LoadHuffCdic(class HuffCdicDecoder& decoder);
    void CollectImages();
    bool DecodeTextRecord(std::span<const uint8_t> rec, class HuffCdicDecoder* huff,
                          std::string& out);
    void ConvertText();
    std::optional<size_t> FindTocStart() const;

    PdbReader pdb_;
    PalmDocType docType_ = PalmDocType::None;
    uint16_t compression_ = 0;
    size_t textRecordCount_ = 0;
    uint32_t textLength_ = 0;
    unsigned codePage_ = 65001;
    bool multibyte_ = false;
    int trailingEntries_ = 0;
    size_t imageFirstRec_ = 0;
    size_t imageRecCount_ = 0;
    uint32_t huffFirstRec_ = 0;
    uint32_t huffRecCount_ = 0;
    std::optional<size_t> coverImageRec_;
    std::vector<BookImage> images_;  // one per image record, empty for non-images
    // Where converting to UTF-8 grew the text: (stored offset of a byte that
    // became several, bytes added up to and including it), in text order.
    std::vector<std::pair<uint32_t, uint32_t>> growth_;

    mutable std::once_flag tocOnce_;
    mutable std::optional<size_t> tocStart_;  // HTML offset of the contents
};
