// The typesetters of the book formats: each knows its format's conventions
// for images, style sheets, page breaks and special elements, and asks its
// book reader for the bytes through TypesetBookSource.
//
//   EpubTypesetter  content files start at "<pagebreak page_path=...>",
//                   images and linked style sheets resolve against them,
//                   elements with the hidden attribute are not shown
//   Fb2Typesetter   FB2 element names (section, title, emphasis, ...),
//                   "ToC!Entry!N" anchors at titles, the cover
//   MobiTypesetter  recindex images, filepos links, mbp:pagebreak, the cover
//   HtmlTypesetter  images and style sheets relative to the HTML file
//   TxtTypesetter   "<pagebreak />" at form feeds
// PalmDoc books use the plain PageTypesetter.
//
// Engines make the variant that matches their reader, e.g.
//   EpubTypesetter t(args, epubSource);
//   pages = t.FormatAllPages(false);
// and keep the reader (and so every image an Image op points to) as long as
// the pages.
//
// Threading: as PageTypesetter. The source is called from the typesetter's
// thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ebook/PageTypesetter.h"

// What the variants need of a book reader. Every answer may be empty: the
// typesetter then shows the element's alt text or nothing. Image bytes must
// stay valid as long as the reader.
class TypesetBookSource {
  public:
    virtual ~TypesetBookSource() = default;
    // The image `url` (percent-decoded) names, seen from the content file
    // `pagePath` (EPUB; empty for the other formats, whose readers resolve
    // against their own file).
    virtual std::span<const uint8_t> GetImage(std::string_view url, std::string_view pagePath) { return {}; }
    // A linked style sheet, resolved as images are.
    virtual std::string ReadStyleSheet(std::string_view href, std::string_view pagePath) { return {}; }
    // FB2 and MOBI covers.
    virtual std::span<const uint8_t> GetCoverImage() { return {}; }
    // MOBI image records, numbered from 0.
    virtual int ImageRecordCount() { return 0; }
    virtual std::span<const uint8_t> GetImageRecord(int index) { return {}; }
};

class EpubTypesetter : public PageTypesetter {
  public:
    EpubTypesetter(const TypesetterArgs& args, TypesetBookSource& book) : PageTypesetter(args), book_(book) {}

  protected:
    void HandleHtmlTag(HtmlToken& t) override;
    void HandleTagImg(HtmlToken& t) override;
    void HandleTagPagebreak(HtmlToken& t) override;
    void HandleTagLink(HtmlToken& t) override;
    bool IgnoreText() override;

  private:
    void HandleSvgImage(HtmlToken& t);

    TypesetBookSource& book_;
    bool hasPagePath_ = false;
    std::string pagePath_;  // page_path of the content file being typeset
    size_t hiddenDepth_ = 0;  // tag depth of an open hidden element, or 0
};

class Fb2Typesetter : public PageTypesetter {
  public:
    Fb2Typesetter(const TypesetterArgs& args, TypesetBookSource& book);

  protected:
    void HandleHtmlTag(HtmlToken& t) override;
    void HandleTagImg(HtmlToken& t) override;
    bool IgnoreText() override { return false; }

  private:
    void HandleAs(HtmlToken& t, HtmlTag tag, std::string_view name);
    void HandleTitle(HtmlToken& t, bool isSubtitle);

    TypesetBookSource& book_;
    int sectionDepth_ = 1;
    int titleCount_ = 0;
};

class MobiTypesetter : public PageTypesetter {
  public:
    MobiTypesetter(const TypesetterArgs& args, TypesetBookSource& book);

  protected:
    void HandleHtmlTag(HtmlToken& t) override;
    void HandleTagImg(HtmlToken& t) override;

  private:
    TypesetBookSource& book_;
};

class HtmlTypesetter : public PageTypesetter {
  public:
    HtmlTypesetter(const TypesetterArgs& args, TypesetBookSource& book) : PageTypesetter(args), book_(book) {}

  protected:
    void HandleTagImg(HtmlToken& t) override;
    void HandleTagLink(HtmlToken& t) override;

  private:
    TypesetBookSource& book_;
};

class TxtTypesetter : public PageTypesetter {
  public:
    using PageTypesetter::PageTypesetter;

  protected:
    void HandleTagPagebreak(HtmlToken& t) override { ForceNewPage(); }
};
