// A document engine without a document: fixed page sizes, optional content
// boxes, a preferred layout and a file DPI, for layout tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display/DocController.h"
#include "engines/DocEngine.h"

// All page geometry comes from public fields, so a test edits sizes_, contentBoxes,
// preferredLayout or elements before handing the engine to a model. Rendering, saving and file
// data return nothing.
class FakeEngine : public DocEngine {
  public:
    // fileName_ is the path the model reports as its document path and writes into saved state.
    explicit FakeEngine(std::vector<DSize> sizes, float dpi = 72.0f) : sizes_(std::move(sizes)), dpi_(dpi) {
        fileName_ = "/docs/Fake.pdf";
    }

    // One size per page, indexed by page number minus one.
    std::vector<DSize> sizes_;
    // A non-empty vector needs an entry for every page, because PageContentBox reads it with at,
    // which throws for a missing index.
    std::vector<DRect> contentBoxes;  // per page; empty vector: the media box
    float dpi_;
    int preferredLayout = 0;
    bool imageCollection = false;
    std::string decryptionKey;
    struct ElementSpec {
        int pageNo;
        DRect rect;
        PageElementType type;
    };
    std::vector<ElementSpec> elements;  // what GetElements answers

    // Copy-constructs, so the clone carries the same sizes, boxes, layout flags and element specs.
    std::unique_ptr<DocEngine> Clone() override { return std::make_unique<FakeEngine>(*this); }
    int PageCount() const override { return (int)sizes_.size(); }
    DRect PageMediabox(int pageNo) override {
        // at throws std::out_of_range for a page outside 1..PageCount rather than reading past the
        // vector.
        const DSize& s = sizes_.at(pageNo - 1);
        return {0, 0, s.dx, s.dy};
    }
    DRect PageContentBox(int pageNo, RenderTarget) override {
        if (contentBoxes.empty()) return PageMediabox(pageNo);
        return contentBoxes.at(pageNo - 1);
    }
    std::unique_ptr<RenderedBitmap> RenderBitmap(int, float, int, const DRect*, RenderTarget,
                                                 AbortCookie*) override {
        return nullptr;
    }
    std::vector<uint8_t> GetFileData() override { return {}; }
    bool SaveFileAs(const std::string&, bool) override { return false; }
    int PreferredLayout() override { return preferredLayout; }
    bool IsImageCollection() const override { return imageCollection; }
    float GetFileDPI() const override { return dpi_; }
    const char* GetDefaultFileExt() const override { return ".pdf"; }
    std::string GetDecryptionKey() const override { return decryptionKey; }
    bool LoadPageForBench(int) override { return true; }

    // Answers every hit test with an element that remembers where it was asked.
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override;
    // Builds a fresh element for each spec whose pageNo matches. A page without specs gives an
    // empty vector.
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override;
};

// Its zero-sized rectangle sits at the queried point, so a test can read back the page and the
// page coordinates that a screen hit was converted to.
class FakeElement : public PageElement {
  public:
    FakeElement(int pageNo, DPoint pt) : pageNo(pageNo), pt(pt) {}
    PageElementType GetType() const override { return PageElementType::Link; }
    int GetPageNo() const override { return pageNo; }
    DRect GetRect() const override { return {pt.x, pt.y, 0, 0}; }
    std::string GetValue() const override { return "fake"; }
    int pageNo;
    DPoint pt;
};

inline std::unique_ptr<PageElement> FakeEngine::GetElementAtPos(int pageNo, DPoint pt) {
    // Never returns null, so when a test gets no element, the model itself decided that no page
    // lies under the point.
    return std::make_unique<FakeElement>(pageNo, pt);
}

class FakeRectElement : public PageElement {
  public:
    FakeRectElement(int pageNo, DRect rect, PageElementType type) : pageNo_(pageNo), rect_(rect), type_(type) {}
    PageElementType GetType() const override { return type_; }
    int GetPageNo() const override { return pageNo_; }
    DRect GetRect() const override { return rect_; }
    std::string GetValue() const override { return {}; }

  private:
    int pageNo_;
    DRect rect_;
    PageElementType type_;
};

inline std::vector<std::unique_ptr<PageElement>> FakeEngine::GetElements(int pageNo) {
    std::vector<std::unique_ptr<PageElement>> out;
    for (const ElementSpec& e : elements) {
        if (e.pageNo == pageNo) out.push_back(std::make_unique<FakeRectElement>(e.pageNo, e.rect, e.type));
    }
    return out;
}

class FakeDest : public PageDestination {
  public:
    FakeDest(int pageNo, DRect rect) : pageNo(pageNo), rect(rect) {}
    // Always a ScrollTo destination. The page number and rectangle are kept as constructed,
    // including page numbers outside the document.
    PageDestType GetDestType() const override { return PageDestType::ScrollTo; }
    int GetDestPageNo() const override { return pageNo; }
    DRect GetDestRect() const override { return rect; }
    int pageNo;
    DRect rect;
};

// Remembers what the model told its window.
class RecordingHost : public NullControllerHost {
  public:
    // Page numbers from PageChanged, in order; tests read back() for the latest notification.
    std::vector<int> pageChanges;
    // Pages passed to RequestPageRender in request order, with duplicates kept.
    std::vector<int> renderRequests;
    int repaints = 0;
    int scrollbarUpdates = 0;
    ISize lastCanvas;
    std::vector<DocController*> closing;
    int thumbnailRequests = 0;

    void PageChanged(DocController*, int pageNo) override { pageChanges.push_back(pageNo); }
    void RequestRepaint() override { repaints++; }
    void UpdateScrollbars(ISize canvas) override {
        scrollbarUpdates++;
        lastCanvas = canvas;
    }
    void RequestPageRender(int pageNo) override { renderRequests.push_back(pageNo); }
    void ControllerClosing(DocController* ctrl) override { closing.push_back(ctrl); }
    // Only counts calls. The callback is never invoked, so no thumbnail is delivered through this
    // host.
    void RenderThumbnail(DocController*, int, int, ThumbnailCallback) override { thumbnailRequests++; }
};

// count copies of one size, for documents whose pages are all alike.
inline std::vector<DSize> SamePages(int count, DSize size) {
    return std::vector<DSize>(count, size);
}
