// Plain text books (".txt", ".log", ".nfo", "file_id.diz", "Read.me") and
// TCR-compressed text (".tcr"), shown as one <pre> block.
//
// Web addresses, e-mail addresses and, in RFC texts (files named
// "rfcN.txt"), references to other RFCs become links; a form feed at the
// start of a line becomes <pagebreak />. RFC section headings are marked
// <b id='sectionN' title="..."> and make up the table of contents.
//
// Threading: immutable after Create.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ebook/EbookDoc.h"

// TCR: "!!8-Bit!!", a dictionary of 256 entries (a length byte and that
// many bytes each), then one dictionary index per byte. The decompressed
// text, cut at `maxOut` bytes; a file that ends inside the dictionary, or
// has no TCR header, is returned unchanged.
std::string TcrDecompress(std::string_view data, size_t maxOut = kMaxBookHtml);

class TextBook : public EbookDoc {
  public:
    static std::unique_ptr<TextBook> Create(const std::string& path, BookError* error = nullptr);
    // `fileName` decides TCR decompression (".tcr") and RFC treatment.
    static std::unique_ptr<TextBook> CreateFromData(std::string_view data,
                                                    std::string_view fileName,
                                                    BookError* error = nullptr);

    // "rfc" + decimal number + ".txt" and nothing else (the file name
    // without its folder).
    static bool IsRfcFileName(std::string_view fileName);

    // The RFC section headings; other texts have no table of contents.
    bool HasToc() const override { return isRfc_; }
    bool ParseToc(TocVisitor* visitor) const override;

  private:
    TextBook() = default;

    bool isRfc_ = false;
};
