/*
 * Shared base of the image engines. It owns a MuPDF context, an LRU cache of decoded page images
 * and a per-page table of media boxes filled on first use. A subclass loads its data, calls Init
 * with the page count, and supplies LoadPageImage and LoadPageBox. Callers go through GetPageImage
 * and PageMediabox, which hold access_ while they call into the subclass. Rendering draws the
 * cached image scaled to the page box. File data is re-read from fileName_ unless a subclass
 * overrides GetFileData.
 */
#include "engines/ImagesEngine.h"

#include <algorithm>

#include "engines/EngineFactory.h"
#include "engines/ImageHeaders.h"
#include "utils/FileUtil.h"

// MuPDF's own store only sees transient decodes here; the page cache holds
// the pictures, so the store is kept small.
constexpr size_t kImageStoreLimit = 16 << 20;

// ---- PageImageCache ----

bool PageImageCache::Find(int pageNo, PageImagePtr* image) {
    // A hit is rotated to the front with the other entries kept in order, so the back always holds
    // the least recently used entry.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [pageNo](const Entry& e) { return e.pageNo == pageNo; });
    if (it == entries_.end()) {
        return false;
    }
    std::rotate(entries_.begin(), it, it + 1);
    *image = entries_.front().image;
    return true;
}

// GetPageImage adds only after a miss, so a page is never listed twice. A null image is stored
// too, so a failed load is not retried until it is evicted.
void PageImageCache::Add(int pageNo, PageImagePtr image) {
    entries_.insert(entries_.begin(), Entry{pageNo, std::move(image)});
    // The newest entry always stays, whatever its size.
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || Bytes() > kMaxBytes)) {
        entries_.pop_back();
    }
}

size_t PageImageCache::Bytes() const {
    size_t total = 0;
    for (const Entry& e : entries_) {
        // Null entries count zero bytes.
        total += e.image ? e.image->ByteSize() : 0;
    }
    return total;
}

// ---- ImagesEngine ----

ImagesEngine::ImagesEngine() : muctx_(MuPdfContext::Create(kImageStoreLimit)) {}

ImagesEngine::~ImagesEngine() {
    std::lock_guard lock(access_);
    cache_.Clear();
}

bool ImagesEngine::Init(int pageCount) {
    // Fails without a MuPDF context or with no pages.
    if (!muctx_ || pageCount <= 0) {
        return false;
    }
    pageCount_ = pageCount;
    boxes_.assign((size_t)pageCount, DRect());
    boxKnown_.assign((size_t)pageCount, false);
    return true;
}

PageImagePtr ImagesEngine::GetPageImage(int pageNo, bool tryOnly) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return nullptr;
    }
    // The lock is held through the decode, so LoadPageImage calls made here never overlap. tryOnly
    // returns the cached image, or null, without decoding.
    std::lock_guard lock(access_);
    PageImagePtr image;
    if (cache_.Find(pageNo, &image) || tryOnly) {
        return image;
    }
    image = LoadPageImage(pageNo);
    cache_.Add(pageNo, image);
    return image;
}

// Only the cache is consulted, so an uncached page gives an empty box.
DRect ImagesEngine::CachedBox(int pageNo) {
    PageImagePtr image = GetPageImage(pageNo, true);
    if (!image) {
        return {};
    }
    ISize size = image->Size();
    return DRect(0, 0, size.dx, size.dy);
}

DRect ImagesEngine::BoxFromData(int pageNo, const std::vector<uint8_t>& data) {
    // The header size avoids a decode; otherwise the page is fully decoded, which also caches it.
    if (std::optional<ISize> size = ImageSizeFromHeader(data.data(), data.size())) {
        return DRect(0, 0, size->dx, size->dy);
    }
    PageImagePtr image = GetPageImage(pageNo);
    if (!image) {
        return {};
    }
    ISize size = image->Size();
    return DRect(0, 0, size.dx, size.dy);
}

DRect ImagesEngine::PageMediabox(int pageNo) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return {};
    }
    std::lock_guard lock(access_);
    size_t i = (size_t)pageNo - 1;
    // An empty box is remembered too, so LoadPageBox runs at most once per page.
    if (!boxKnown_[i]) {
        boxes_[i] = LoadPageBox(pageNo);
        boxKnown_[i] = true;
    }
    return boxes_[i];
}

std::unique_ptr<RenderedBitmap> ImagesEngine::RenderBitmap(int pageNo, float zoom, int rotation,
                                                           const DRect* pageRect, RenderTarget,
                                                           AbortCookie*) {
    PageImagePtr image = GetPageImage(pageNo);
    if (!image) {
        return nullptr;
    }
    DRect box = PageMediabox(pageNo);
    if (box.IsEmpty()) {
        ISize size = image->Size();
        box = DRect(0, 0, size.dx, size.dy);
    }
    // Without a pageRect the whole page box is drawn.
    return DrawPageImage(*muctx_, *image, box.Size(), zoom, rotation, pageRect ? *pageRect : box);
}

std::vector<uint8_t> ImagesEngine::GetFileData() {
    // An unreadable file gives an empty vector, which SaveFileAs treats as failure.
    return file::ReadAll(fileName_).value_or(std::vector<uint8_t>());
}

bool ImagesEngine::SaveFileAs(const std::string& path, bool) {
    std::vector<uint8_t> data = GetFileData();
    return !data.empty() && file::ReplaceFile(path, data);
}

std::vector<std::unique_ptr<PageElement>> ImagesEngine::GetElements(int pageNo) {
    std::vector<std::unique_ptr<PageElement>> elements;
    DRect box = PageMediabox(pageNo);
    if (!box.IsEmpty()) {
        // One element covers the whole page box.
        elements.push_back(std::make_unique<PageImageElement>(this, pageNo, box, RenderTarget::Export));
    }
    return elements;
}

std::unique_ptr<PageElement> ImagesEngine::GetElementAtPos(int pageNo, DPoint pt) {
    DRect box = PageMediabox(pageNo);
    if (box.IsEmpty() || !box.Contains(pt)) {
        return nullptr;
    }
    return std::make_unique<PageImageElement>(this, pageNo, box, RenderTarget::Export);
}

bool ImagesEngine::LoadPageForBench(int pageNo) {
    return GetPageImage(pageNo) != nullptr;
}

size_t ImagesEngine::CachedPageCount() const {
    std::lock_guard lock(access_);
    return cache_.Count();
}

size_t ImagesEngine::CachedPageBytes() const {
    std::lock_guard lock(access_);
    return cache_.Bytes();
}

bool IsImageFileName(std::string_view name) {
    return EngineFactory::IsKind(EngineKind::Image, std::string(name), false);
}
