// A single HTML file as a book. Title, author, date and copyright come from
// the head (<title>, <meta name=... content=...>); images are loaded on
// first use, from data URIs or from files beside the page. HTML files offer
// no table of contents.
//
// Threading: the HTML and properties are immutable after Create; the image
// cache is guarded by the reader's own lock, so GetImageData may be called
// from any thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "ebook/EbookDoc.h"

class HtmlBook : public EbookDoc {
  public:
    static std::unique_ptr<HtmlBook> Create(const std::string& path, BookError* error = nullptr);
    // `pagePath` is the file the page stands for; relative image references
    // resolve against it.
    static std::unique_ptr<HtmlBook> CreateFromData(std::string_view data, std::string pagePath,
                                                    BookError* error = nullptr);

    // `name` is the src of an image, resolved against the page's own path;
    // the second argument is not used.
    const BookImage* GetImageData(std::string_view name, std::string_view) override;
    const std::string& PagePath() const { return pagePath_; }

  private:
    HtmlBook() = default;
    void ReadHead();

    std::string pagePath_;
    std::mutex imagesMutex_;
    std::deque<BookImage> images_;  // a deque keeps handed-out pointers valid
};
