// PalmDoc ("TEXtREAd") and TealDoc ("TEXtTlDc") books: plain text with a
// small markup language of its own (bookmarks, headers, rules, labels and
// links), turned into HTML. The database is loaded by MobiBook.
//
// Bookmarks become anchors named "ToC!Entry!N" and make up the table of
// contents. The title is the database name, the only one these files carry.
//
// Threading: immutable after Create.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ebook/EbookDoc.h"

class MobiBook;
namespace codepage {
struct Utf8Table;
}

class PalmBook : public EbookDoc {
  public:
    static std::unique_ptr<PalmBook> Create(const std::string& path, BookError* error = nullptr);
    // From an already loaded database; only the PalmDoc and TealDoc kinds.
    static std::unique_ptr<PalmBook> CreateFromMobi(const MobiBook& db, BookError* error = nullptr);
    // The text as stored (any encoding) to HTML, with the markup replaced.
    static std::unique_ptr<PalmBook> CreateFromText(std::string_view text);

    bool HasToc() const override { return !bookmarks_.empty(); }
    bool ParseToc(TocVisitor* visitor) const override;

  private:
    PalmBook() = default;
    // `table` converts bytes above 127 on the way (nullptr: `s` is UTF-8).
    void ConvertText(std::string_view s, const codepage::Utf8Table* table);
    bool ConvertTag(std::string_view rest, size_t& consumed, const codepage::Utf8Table* table);

    std::vector<std::string> bookmarks_;
};
