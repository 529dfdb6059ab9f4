// The base of the engines that show pictures as pages (single images,
// image folders, comic-book archives): a bounded cache of decoded pages,
// page boxes in image pixels, rendering through MuPDF's draw device, and
// the DocEngine operations the three share.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engines/DocEngine.h"
#include "engines/ImageDecoder.h"

// Decoded page pictures, most recently used first. Holds at most
// kMaxEntries pages and, beyond the newest one, at most kMaxBytes of pixels,
// so huge pages cannot pile up. A page that failed to decode is remembered
// as a null entry, so it is not decoded again on every repaint.
//
// Threading: none of its own; the engine's lock guards it. Pictures handed
// out stay valid for their holders after the cache lets them go.
class PageImageCache {
  public:
    static constexpr size_t kMaxEntries = 10;
    static constexpr size_t kMaxBytes = 256 << 20;

    // Whether the page is cached (its picture may be null), moving it first.
    bool Find(int pageNo, PageImagePtr* image);
    void Add(int pageNo, PageImagePtr image);
    void Clear() { entries_.clear(); }
    bool IsFull() const { return entries_.size() >= kMaxEntries; }
    size_t Count() const { return entries_.size(); }
    size_t Bytes() const;

  private:
    struct Entry {
        int pageNo;
        PageImagePtr image;
    };
    std::vector<Entry> entries_;  // newest first
};

// Threading: called from the UI, render and search threads at once.
// `access_` (re-entrant) guards the cache, the page boxes and whatever a
// derived engine reads its pages from (an archive, a GIF decoder); pages
// are extracted and decoded with it held, so a page is never decoded twice
// at once. Drawing happens outside the lock on a shared picture.
class ImagesEngine : public DocEngine {
  public:
    ~ImagesEngine() override;

    int PageCount() const override { return pageCount_; }
    DRect PageMediabox(int pageNo) override;
    std::unique_ptr<RenderedBitmap> RenderBitmap(int pageNo, float zoom, int rotation,
                                                 const DRect* pageRect, RenderTarget target,
                                                 AbortCookie* cookie) override;
    std::vector<uint8_t> GetFileData() override;
    bool SaveFileAs(const std::string& path, bool includeUserAnnots) override;
    bool HasClipOptimizations(int pageNo) override { return false; }
    int PreferredLayout() override { return Layout::NonContinuous; }
    bool IsImageCollection() const override { return true; }
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override;
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override;
    bool LoadPageForBench(int pageNo) override;

    // The decoded picture of a page (extracted and decoded now); null when
    // it cannot be had. Called with access_ held.
    virtual PageImagePtr LoadPageImage(int pageNo) = 0;
    // The page's box in image pixels, computed without decoding where the
    // format allows. Called with access_ held.
    virtual DRect LoadPageBox(int pageNo) = 0;

    // For tests and benchmarks: the cache's current size.
    size_t CachedPageCount() const;
    size_t CachedPageBytes() const;

  protected:
    ImagesEngine();
    // False when no MuPDF context could be made.
    bool Init(int pageCount);
    bool HasMuContext() const { return muctx_ != nullptr; }
    MuPdfContext& Mu() { return *muctx_; }
    // The page's picture, through the cache. With tryOnly, only a cached one.
    PageImagePtr GetPageImage(int pageNo, bool tryOnly = false);
    // A page box from image data: the header's size, or the decoded size
    // when the header does not tell. Called with access_ held.
    DRect BoxFromData(int pageNo, const std::vector<uint8_t>& data);
    // The size of an already cached picture of the page, else empty.
    DRect CachedBox(int pageNo);

    mutable std::recursive_mutex access_;

  private:
    // Declared first, destroyed last: every picture drops with it.
    std::unique_ptr<MuPdfContext> muctx_;
    PageImageCache cache_;     // access_
    std::vector<DRect> boxes_;  // access_; empty until known
    std::vector<bool> boxKnown_;
    int pageCount_ = 0;
};

// The image formats the image engines read, by file name.
bool IsImageFileName(std::string_view name);
