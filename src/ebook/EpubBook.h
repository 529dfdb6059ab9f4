// EPUB books (2 and 3): the ZIP container (or an unpacked book folder), the
// package file with its metadata, manifest and spine, and the contents as an
// NCX file or an EPUB 3 navigation document.
//
// The HTML buffer is every spine document in order, each introduced by
// <pagebreak page_path="PATH" page_marker />, PATH being the document's path
// inside the book; links and image references in a document are relative to
// it. Images are archive entries, loaded on first use; style sheets and other
// files are read with ReadBookFile.
//
// A book whose spine documents are encrypted (DRM) is refused with
// BookError::Encrypted; encrypted fonts are not a reason, since books are set
// in system fonts.
//
// Threading: the HTML and properties are immutable after Create. The
// archive, which keeps a read cursor, and the image list are guarded by one
// lock, held by GetImageData, ReadBookFile and ParseToc while they read.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ebook/EbookDoc.h"

class EpubFiles;

class EpubBook : public EbookDoc {
  public:
    // A ".epub" file or an unpacked book folder.
    static std::unique_ptr<EpubBook> Create(const std::string& path, BookError* error = nullptr);
    // A book held in memory (ZIP data). `maxHtml` bounds the HTML buffer:
    // spine documents that would pass it are left out (tests and the fuzzer
    // use a smaller one).
    static std::unique_ptr<EpubBook> CreateFromData(std::vector<uint8_t> data,
                                                    BookError* error = nullptr,
                                                    size_t maxHtml = kMaxBookHtml);
    ~EpubBook() override;

    // The spine's page-progression-direction is "rtl".
    bool IsRightToLeft() const { return rightToLeft_; }

    // With a pagePath, `name` is resolved against it and looked up exactly
    // (then as any file of the book); without one, the first image whose name
    // ends with `name` (ignoring case) answers.
    const BookImage* GetImageData(std::string_view name, std::string_view pagePath) override;
    // Another file of the book (a style sheet), resolved against pagePath.
    std::optional<std::vector<uint8_t>> ReadBookFile(std::string_view href, std::string_view pagePath);

    bool HasToc() const override { return !tocPath_.empty(); }
    bool ParseToc(TocVisitor* visitor) const override;

  private:
    EpubBook();
    static std::unique_ptr<EpubBook> FromFiles(std::unique_ptr<EpubFiles> files, BookError* error,
                                               size_t maxHtml);
    BookError Load(size_t maxHtml);
    void ReadMetadata(std::string_view opf);
    std::optional<std::string> ReadText(std::string_view name) const;
    void InlineSvgImages(BookImage& img);
    const BookImage* LoadImage(BookImage& img);
    void ParseNcx(std::string_view ncx, TocVisitor* visitor) const;
    void ParseNavDocument(std::string_view nav, TocVisitor* visitor) const;

    mutable std::mutex mutex_;  // guards files_ and images_
    std::unique_ptr<EpubFiles> files_;
    std::deque<BookImage> images_;  // a deque keeps handed-out pointers valid
    std::string tocPath_;
    bool tocIsNav_ = false;
    bool rightToLeft_ = false;
};
