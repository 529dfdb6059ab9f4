// FictionBook 2 books (".fb2", and zipped as ".fb2z", ".zfb2", ".fb2.zip").
//
// The HTML buffer is the book's <body> elements copied verbatim, with
// <pagebreak /> between them; the typesetter understands FB2's own element
// names (section, title, epigraph, image with l:href ...). Images are the
// base64 <binary> elements, named "#" plus their id as FB2 links name them.
// The section titles make up the table of contents; their destinations are
// "ToC!Entry!N", numbering every <title> of the bodies in order.
//
// Threading: immutable after Create.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ebook/EbookDoc.h"

struct HtmlToken;
class HtmlTokenizer;

class Fb2Book : public EbookDoc {
  public:
    static std::unique_ptr<Fb2Book> Create(const std::string& path, BookError* error = nullptr);
    // A book held in memory: a ZIP archive with exactly one entry is read
    // from that entry, anything else as the book itself. A path is opened as
    // a ZIP archive first: its only entry is the book, or the first ".fb2"
    // entry when every other entry is a ".url" link.
    static std::unique_ptr<Fb2Book> CreateFromData(std::vector<uint8_t> data,
                                                   BookError* error = nullptr);

    // Whether the book came out of a ZIP archive (saved as ".fb2z").
    bool IsZipped() const { return zipped_; }
    // The image the description names as cover ("#id"), or empty.
    const std::string& CoverImage() const { return coverImage_; }

    // `name` is an image link as the book writes it, "#id".
    const BookImage* GetImageData(std::string_view name, std::string_view) override;

    bool HasToc() const override { return hasToc_; }
    bool ParseToc(TocVisitor* visitor) const override;

  private:
    Fb2Book() = default;
    static std::unique_ptr<Fb2Book> FromBookBytes(std::string_view bytes, bool zipped,
                                                  BookError* error);
    void Parse(std::string_view xml);
    void ReadTitleInfo(HtmlTokenizer& tok, HtmlToken* t);
    void ReadDocumentInfo(HtmlTokenizer& tok, HtmlToken* t);
    void ReadBinary(HtmlTokenizer& tok, HtmlToken* t);

    bool zipped_ = false;
    bool hasToc_ = false;
    std::string coverImage_;
    std::vector<BookImage> images_;
};
