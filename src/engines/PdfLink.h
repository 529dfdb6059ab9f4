// Links, comments and images of PDF pages as PageElement objects, and where
// links and outline entries lead (PageDestination).
//
// The engine reads a link's /Dest or /A into a PdfLinkTarget (PdfLinks.cpp);
// everything a caller asks of the destination then follows from the target
// and a few facts the engine supplies through PdfElementHost. Elements and
// destinations refer to the engine through that host: they must not outlive
// the engine that made them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/DocEngine.h"

// An explicit destination: a page and a view of it (PDF 1.7 table 151).
// Coordinates are in the target page's PDF user space.
struct PdfExplicitDest {
    enum class Fit { XYZ, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV };
    int pageIndex = -1;  // 0-based; -1 when the page is unknown
    Fit fit = Fit::Fit;
    // A coordinate given as null (or not at all) is not valid.
    double left = 0, bottom = 0, right = 0, top = 0;
    bool leftValid = false, bottomValid = false, rightValid = false, topValid = false;
};

// What a link annotation, an outline entry or a named destination does.
struct PdfLinkTarget {
    enum class Kind { None, GoTo, URI, Launch, Named, GoToR };
    Kind kind = Kind::None;
    PdfExplicitDest dest;   // GoTo, GoToR (pageIndex -1 for a named remote destination)
    std::string uri;        // URI (UTF-8)
    bool isMap = false;     // URI: append the click position
    std::string file;       // Launch, GoToR: the file specification's name (UTF-8)
    bool isUri = false;     // Launch: the file specification is a URL
    bool newWindow = false;
    int embeddedNum = 0;    // Launch: object number of an embedded file stream, 0 when none
    int embeddedGen = 0;
    std::string name;       // Named: the action name; GoToR: a named destination in `file`
};

// The engine's side of a link. Calls may come from any thread; the engine
// takes its own locks.
class PdfElementHost {
  public:
    virtual ~PdfElementHost() = default;
    // The transform from the PDF space of page `pageIndex` to page
    // coordinates; false when the page is out of range or cannot be read.
    struct Matrix {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        DPoint Apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
    };
    virtual bool PageTransform(int pageIndex, Matrix* out) = 0;
    // /Root/URI/Base, for relative web links; empty when absent.
    virtual std::string BaseUri() = 0;
    virtual const std::string& DocumentPath() const = 0;
    // Decodes the stream num/gen and hands its bytes to `saver`.
    virtual bool SaveEmbeddedStream(int num, int gen,
                                    const std::function<bool(const std::vector<uint8_t>&)>& saver) = 0;
};

// The view a destination asks for, in the target page's coordinates:
// /XYZ gives x and/or y only; /FitR a rectangle (0.1 x 0.1 at least);
// /FitH and /FitBH y only; anything else nothing (all kDestUnset).
DRect PdfDestRect(const PdfExplicitDest& dest, const PdfElementHost::Matrix& toPage);

// The destination type of a named action ("NextPage", "Print", ...).
PageDestType PdfNamedActionType(const std::string& name);

// A link on a page, in the outline or from a named destination.
class PdfLink : public PageElement, public PageDestination {
  public:
    PdfLink(PdfElementHost* host, PdfLinkTarget target, int pageNo = 0, DRect rect = {});

    // Where the user clicked (page coordinates); image maps pass it on.
    void SetClickPos(DPoint pt) { clickPos_ = pt; }
    const PdfLinkTarget& Target() const { return target_; }

    // PageElement
    PageElementType GetType() const override { return PageElementType::Link; }
    int GetPageNo() const override { return pageNo_; }
    DRect GetRect() const override { return rect_; }
    std::string GetValue() const override { return GetDestValue(); }
    PageDestination* AsLink() override { return this; }

    // PageDestination
    PageDestType GetDestType() const override;
    int GetDestPageNo() const override;
    DRect GetDestRect() const override;
    // A web link (made absolute with the document's base URI), a file, or
    // for an embedded PDF "document.pdf:num:gen", which the engine factory
    // opens as that embedded document.
    std::string GetDestValue() const override;
    std::string GetDestName() const override;
    bool SaveEmbedded(const std::function<bool(const std::vector<uint8_t>&)>& saver) override;

  private:
    PdfElementHost* host_;
    PdfLinkTarget target_;
    int pageNo_;
    DRect rect_;
    std::optional<DPoint> clickPos_;
};

// An annotation's text (/Contents) or a form field's tooltip (/TU).
class PdfComment : public PageElement {
  public:
    PdfComment(int pageNo, DRect rect, std::string text)
        : pageNo_(pageNo), rect_(rect), text_(std::move(text)) {}
    PageElementType GetType() const override { return PageElementType::Comment; }
    int GetPageNo() const override { return pageNo_; }
    DRect GetRect() const override { return rect_; }
    std::string GetValue() const override { return text_; }

  private:
    int pageNo_;
    DRect rect_;
    std::string text_;
};

// An outline entry or an attachment in the table of contents.
class PdfTocItem : public TocItem {
  public:
    PdfTocItem(std::u16string title, PdfElementHost* host, PdfLinkTarget target)
        : TocItem(std::move(title)), link_(host, std::move(target)) {
        if (link_.Target().kind == PdfLinkTarget::Kind::GoTo) {
            pageNo = link_.GetDestPageNo();
        }
    }
    PageDestination* GetLink() override { return &link_; }

  private:
    PdfLink link_;
};
