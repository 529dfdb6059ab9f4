// Inside the PDF engine: reading links, comments, the table of contents,
// page labels and properties out of MuPDF's objects, and writing user
// annotations into a saved copy. Each function is called with the engine's
// ctxAccess lock held and catches MuPDF's errors itself: damaged or hostile
// objects give empty results, never an escaping error.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "engines/PdfLink.h"
#include "engines/PdfPageLabels.h"

namespace pdfdoc {

// Runs `fn` inside fz_try; false when MuPDF raised an error. `fn` must not
// hold objects with destructors while it calls MuPDF (an error skips them).
template <typename Fn>
[[gnu::noinline]] bool Try(fz_context* ctx, Fn&& fn) {
    fz_try(ctx) {
        fn();
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

// A PDF text string (or name) as UTF-8; empty on any failure.
std::string TextString(fz_context* ctx, pdf_obj* obj);

// The engine's page numbering by page object: the engine walks the page tree
// itself (leaving gaps for missing pages), so MuPDF's numbering may differ.
class PageIndex {
  public:
    void Add(int objNum, int pageIndex) { byNum_.emplace(objNum, pageIndex); }
    void SetPageCount(int count) { pageCount_ = count; }
    int PageCount() const { return pageCount_; }
    // 0-based; -1 when `pageRef` is no page of the document.
    int Find(fz_context* ctx, pdf_obj* pageRef) const;

  private:
    std::unordered_map<int, int> byNum_;
    int pageCount_ = 0;
};

// ---- links and comments (PdfLinks.cpp) ----

// The action of an annotation or outline item: its /A, else its /Dest.
PdfLinkTarget ReadLinkTarget(fz_context* ctx, pdf_document* doc, const PageIndex& pages, pdf_obj* holder);
// A named destination (in /Dests or the /Names/Dests tree) as a GoTo
// target; kind None when the name does not lead to a page of this document.
PdfLinkTarget ReadNamedDest(fz_context* ctx, pdf_document* doc, const PageIndex& pages,
                            const std::string& name);

// The file name of a file specification (a string or a dictionary).
std::string FileSpecName(fz_context* ctx, pdf_obj* spec);

// An embedded file specification: the object number and generation of its
// file stream (/EF /F, /UF or /DOS); false when it embeds nothing.
bool EmbeddedFileStream(fz_context* ctx, pdf_obj* fileSpec, int* num, int* gen);

// What a page's annotations offer, topmost (last in /Annots) first.
struct PageAnnots {
    struct Link {
        DRect rect;
        PdfLinkTarget target;
    };
    struct Comment {
        DRect rect;
        std::string text;
    };
    std::vector<Link> links;
    std::vector<Comment> comments;
};
// `toPage` maps the page's PDF space to page coordinates.
PageAnnots ReadPageAnnots(fz_context* ctx, pdf_document* doc, const PageIndex& pages, pdf_obj* pageObj,
                          const PdfElementHost::Matrix& toPage);

// ---- table of contents and labels (PdfToc.cpp) ----

// One entry of the table of contents, in pre-order.
struct TocEntry {
    int depth = 0;
    std::u16string title;
    bool open = false;
    PdfLinkTarget target;
};
// The outline, then the embedded files as further top-level entries.
// Loops end where an entry comes round again.
std::vector<TocEntry> ReadTocEntries(fz_context* ctx, pdf_document* doc, const PageIndex& pages);
// The tree of `entries`, its items leading through `host`.
std::unique_ptr<TocItem> BuildTocTree(const std::vector<TocEntry>& entries, PdfElementHost* host);

// The /PageLabels number tree as ranges (1-based first pages).
std::vector<PageLabelRange> ReadPageLabelRanges(fz_context* ctx, pdf_document* doc);

}  // namespace pdfdoc
