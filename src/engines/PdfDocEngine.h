// Everything the PDF engine offers besides geometry and pixels: page
// elements (links, comments, images) with automatic links found in the page
// text, named destinations, the table of contents (outline plus embedded
// files), page labels, document properties with the font list, and saving a
// copy with the user's annotations appended as an incremental update.
//
// PdfEngine derives from this class and supplies the document through the
// hooks below; opening, passwords, the page tree and page boxes stay there.
//
// Threading (as MuPdfEngine): ctxAccess_ guards every use of the document.
// - The document parts (contents, labels, properties, page numbering) are
//   read once while loading and are immutable afterwards: no lock.
// - A page's links and comments are read when the engine loads the page,
//   before the page is published; GetElements and GetElementAtPos read them
//   without a lock once IsPagePrepared() says so, and never load a page, so
//   the UI thread never waits for the render thread.
// - Named destinations and the font list read the document; they turn to a
//   copy of it rather than wait for a page load (ReadDocument).
// - Elements, destinations and contents items refer back to this engine
//   (PdfElementHost): they must not outlive it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/MuPdfBase.h"
#include "engines/PdfDocParts.h"
#include "engines/PdfLink.h"
#include "engines/PdfPageLabels.h"

class PdfDocEngine : public MuPdfEngine, public PdfElementHost {
  public:
    ~PdfDocEngine() override;

    // A copy of the file; with `includeUserAnnots` the user annotations are
    // appended as an incremental update. Written to a temporary file beside
    // `path` and renamed over it only when every step succeeded, so a failed
    // save leaves `path` untouched and no half-written file behind.
    bool SaveFileAs(const std::string& path, bool includeUserAnnots) override;
    // Annotations can be saved when every page is an indirect object.
    bool SupportsAnnotation(bool forSaving) const override;
    // Uses the text read when the page was loaded, when it is still at hand.
    std::u16string ExtractPageText(int pageNo, std::u16string_view lineSep, std::vector<IRect>* coords,
                                   RenderTarget target) override;

    // Links first (the page's link list reversed), then comments, then
    // images; none for a page that is not loaded yet.
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override;
    // The topmost link under the point, else a comment, else an image.
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override;
    // A ScrollTo destination, or none when the name leads to no page.
    std::unique_ptr<PageDestination> GetNamedDest(const std::string& name) override;
    bool HasTocTree() const override { return !toc_.empty(); }
    // The outline, then the embedded files; ids count through both.
    std::unique_ptr<TocItem> GetTocTree() override;
    bool HasPageLabels() const override { return labels_.HasLabels(); }
    std::string GetPageLabel(int pageNo) const override { return labels_.Get(pageNo); }
    int GetPageByLabel(const std::string& label) const override { return labels_.PageByLabel(label); }
    std::string GetProperty(DocumentProperty prop) override;

    // PdfElementHost
    bool PageTransform(int pageIndex, Matrix* out) override;
    std::string BaseUri() override { return props_.baseUri; }
    const std::string& DocumentPath() const override { return fileName_; }
    bool SaveEmbeddedStream(int num, int gen,
                            const std::function<bool(const std::vector<uint8_t>&)>& saver) override;

  protected:
    // The open document; called with ctxAccess_ held.
    virtual pdf_document* Doc() = 0;
    // The page object collected from the page tree; null for a missing page.
    // Called with ctxAccess_ held.
    virtual pdf_obj* PageRef(int pageNo) = 0;
    // The 32-byte key the document is decrypted with; null when it is not
    // encrypted. Called with ctxAccess_ held.
    virtual const uint8_t* KeyInUse() = 0;
    // The transform from the page's PDF space to page coordinates (the
    // space of PageMediabox); false for a missing page. Fixed at load and
    // read without locks (`ctx` may be null).
    virtual bool PdfToPage(fz_context* ctx, int pageNo, fz_matrix* out) = 0;

    // Reads the document parts; called once the page objects are collected,
    // with ctxAccess_ held. Failures leave the part empty (with a warning).
    void LoadDocumentParts(fz_context* ctx);
    // Reads the links and comments of a page just loaded; called with both
    // locks held, before the page is published. False when the calling
    // thread's AbortScope stopped it: the page must not be published then
    // (its links would stay incomplete), and the next use loads it again.
    bool LoadPageParts(fz_context* ctx, int pageNo, pdf_page* page);

  private:
    struct PageParts {
        std::vector<pdfdoc::PageAnnots::Link> links;  // topmost first, found links in front
        std::vector<pdfdoc::PageAnnots::Comment> comments;
    };
    struct Properties {
        std::string info[8];  // Title, Author, Subject, Copyright, CreationDate, ModDate, Creator, Producer
        bool linearized = false;
        bool marked = false;
        bool xfa = false;
        std::vector<std::string> outputIntents;
        int version = 0;
        int cryptRevision = 0;
        std::string baseUri;
    };
    // The page text with "\n" separators, as read at load.
    struct LoadText {
        int pageNo = 0;
        std::u16string text;
        std::vector<IRect> rects;
    };

    // Runs `read` on the document with both engine locks held. Named
    // destinations and the font list are asked for on the UI thread while a
    // page may load or render for seconds (a hostile page until its budget
    // runs out): when the locks stay taken for kBusyWaitMs, `read` runs on a
    // second copy of the document instead, opened on first need. False when
    // that copy cannot be opened.
    bool ReadDocument(const std::function<void(PdfDocEngine&)>& read);
    static constexpr int kBusyWaitMs = 50;

    // The page's image rectangles (page coordinates), when known.
    std::vector<DRect> ImageRects(int pageNo);
    void ReadProperties(fz_context* ctx);
    std::string FontList();
    bool AppendUserAnnotations(const std::string& copyPath, const std::vector<UserAnnotation>& annots);

    pdfdoc::PageIndex pageIndex_;
    bool allPagesIndirect_ = false;
    std::vector<pdfdoc::TocEntry> toc_;
    PageLabels labels_;
    Properties props_;
    std::unique_ptr<PageParts[]> parts_;  // per page; see the threading notes
    std::mutex textAccess_;
    std::deque<LoadText> loadTexts_;  // the newest few; textAccess_
    std::mutex twinAccess_;
    std::unique_ptr<PdfDocEngine> twin_;  // twinAccess_; see ReadDocument
    bool twinFailed_ = false;             // twinAccess_
    bool isTwin_ = false;                 // this is such a copy: it always waits
};
