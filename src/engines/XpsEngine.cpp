/*
 * Opens XPS documents with MuPDF's XPS reader: from a file, from an unpacked folder repacked as an
 * in-memory ZIP, or from given bytes. It serves pages, sizes, links, outline, named destinations,
 * properties and fonts through the MuPdfEngine interface. Open builds the document and a separate
 * ZIP archive over the same bytes; xps::Package reads FixedPage names, link targets and core
 * properties from that archive. Pages load lazily into PageInfo slots under pagesAccess_ and then
 * ctxAccess_, and are published through atomics for lock-free reads. Each page's links are
 * resolved once and cached under linksAccess_.
 */
#include "engines/XpsEngine.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "engines/AutoLinks.h"
#include "engines/MuPdfBase.h"
#include "engines/TocBuilder.h"
#include "engines/XpsPackage.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

// MuPDF reports errors with setjmp/longjmp (fz_try). Functions below keep
// objects with destructors outside their fz_try blocks.

// MuPDF's XPS reader; only it is registered with the engine's context.
extern "C" fz_document_handler xps_document_handler;

namespace {

// Files up to this size are parsed from memory, larger ones from disk.
constexpr int64_t kMaxInMemoryFile = 10 * 1024 * 1024 - 1;

using FzArchive = FzHandle<fz_archive, fz_drop_archive>;
using FzOutline = FzHandle<fz_outline, fz_drop_outline>;
using FzLinks = FzHandle<fz_link, fz_drop_link>;

// Where a link or an outline entry leads.
class XpsDestination : public PageDestination {
  public:
    XpsDestination(PageDestType type, int pageNo, DRect rect, std::string value)
        : type_(type), pageNo_(pageNo), rect_(rect), value_(std::move(value)) {}
    PageDestType GetDestType() const override { return type_; }
    int GetDestPageNo() const override { return pageNo_; }
    DRect GetDestRect() const override { return rect_; }
    std::string GetDestValue() const override { return value_; }

  private:
    PageDestType type_;
    int pageNo_;
    DRect rect_;
    std::string value_;
};

struct LinkInfo {
    DRect rect;  // page coordinates
    std::string uri;
    PageDestType type = PageDestType::None;
    int pageNo = 0;
    // All four coordinates set to kDestUnset means no spot on the page is known. ResolveUri and
    // GetNamedDest overwrite destRect only when they find a position.
    DRect destRect{kDestUnset, kDestUnset, kDestUnset, kDestUnset};

    std::unique_ptr<PageDestination> Destination() const {
        // Only LaunchURL destinations carry the uri as their value. Jumps inside the document give
        // an empty value and rely on pageNo and destRect.
        return std::make_unique<XpsDestination>(type, pageNo, destRect,
                                                type == PageDestType::LaunchURL ? uri : "");
    }
};

// Per page. `page` and `box` are published once (under both locks / under
// ctxAccess_) and read without a lock afterwards.
struct PageInfo {
    // LoadPage stores this with release only after owner holds the page. A non-null value seen
    // through an acquire load therefore points at a fully loaded page.
    std::atomic<fz_page*> page{nullptr};
    FzPage owner;
    // Set once in PageMediabox after box is written, so box can be read without a lock once this
    // is true.
    std::atomic<bool> boxKnown{false};
    DRect box;
    bool linksKnown = false;  // linksAccess_
    std::vector<LinkInfo> links;
};

// The regular files below `dir` (symbolic links left out), as package part
// names relative to it.
std::vector<std::pair<std::string, std::string>> FolderParts(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> parts;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    // Any error, including one from symlink_status or relative, ends the walk; the parts gathered
    // before it are returned.
    for (; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a symbolic link to a file is not a regular file
        // here and is skipped.
        fs::file_status st = it->symlink_status(ec);
        if (!ec && fs::is_regular_file(st)) {
            // generic_string gives forward slashes whatever the platform, the form that ZIP entry
            // names use.
            std::string rel = fs::relative(it->path(), dir, ec).generic_string();
            if (!ec) parts.emplace_back(rel, it->path().string());
        }
    }
    return parts;
}

// An unpacked package as an in-memory ZIP, each part deflated (or stored
// when deflating fails), so it opens and saves like a packaged one.
FzBuffer PackFolder(fz_context* ctx, const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> parts = FolderParts(dir);
    FzBuffer zipData;
    // volatile because these are assigned inside fz_try and read in fz_catch after a longjmp.
    fz_output* volatile out = nullptr;
    fz_zip_writer* volatile zip = nullptr;
    fz_var(zipData);
    fz_try(ctx) {
        zipData.reset(ctx, fz_new_buffer(ctx, 64 << 10));
        out = fz_new_output_with_buffer(ctx, zipData.get());
        zip = fz_new_zip_writer_with_output(ctx, out);
        out = nullptr;  // the writer owns it now
    }
    fz_catch(ctx) {
        // out is non-null here only when creating the zip writer failed, leaving the output
        // unowned.
        fz_drop_output(ctx, out);
        return {};
    }
    volatile bool ok = true;
    for (const auto& [name, path] : parts) {
        // A file that cannot be read is left out of the package without failing it.
        std::optional<std::vector<uint8_t>> bytes = file::ReadAll(path);
        if (!bytes) {
            continue;
        }
        fz_buffer* volatile buf = nullptr;
        fz_var(buf);
        fz_try(ctx) {
            buf = fz_new_buffer_from_copied_data(ctx, bytes->data(), bytes->size());
            // If deflating throws, the inner catch writes the entry stored instead. Only a failure
            // of both, or of copying the bytes, reaches the outer catch.
            fz_try(ctx) {
                fz_write_zip_entry(ctx, zip, name.c_str(), buf, 1);
            }
            fz_catch(ctx) {
                fz_write_zip_entry(ctx, zip, name.c_str(), buf, 0);
            }
        }
        // The copied buffer is dropped whether or not writing threw.
        fz_always(ctx) {
            fz_drop_buffer(ctx, buf);
        }
        fz_catch(ctx) {
            // A failed entry does not stop the loop. The remaining parts are still written, but
            // the whole buffer is discarded at the end.
            ok = false;
        }
    }
    fz_try(ctx) {
        fz_close_zip_writer(ctx, zip);
    }
    fz_catch(ctx) {
        ok = false;
    }
    // The writer is dropped even when closing it failed.
    fz_drop_zip_writer(ctx, zip);
    // An empty FzBuffer makes Load fail for this folder.
    return ok ? std::move(zipData) : FzBuffer();
}

class XpsEngineImpl : public MuPdfEngine {
  public:
    ~XpsEngineImpl() override;

    bool Load(const std::string& path);
    bool LoadFromData(const std::string& path, std::vector<uint8_t> data);

    std::unique_ptr<DocEngine> Clone() override;
    int PageCount() const override { return pageCount_; }
    DRect PageMediabox(int pageNo) override;
    std::vector<uint8_t> GetFileData() override;
    bool SaveFileAs(const std::string& path, bool includeUserAnnots) override;
    bool SupportsAnnotation(bool forSaving) const override { return !forSaving; }
    float GetFileDPI() const override { return 72.0f; }
    const char* GetDefaultFileExt() const override { return ".xps"; }
    std::string GetProperty(DocumentProperty prop) override;
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override;
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override;
    std::unique_ptr<PageDestination> GetNamedDest(const std::string& name) override;
    bool HasTocTree() const override { return (bool)outline_; }
    std::unique_ptr<TocItem> GetTocTree() override;
    bool LoadPageForBench(int pageNo) override { return LoadPage(pageNo, false) != nullptr; }

  protected:
    bool PreparePage(int pageNo) override { return LoadPage(pageNo, false) != nullptr; }
    // Checks only the already published pointer (failIfBusy); it never loads the page or takes a
    // lock.
    bool IsPagePrepared(int pageNo) override { return LoadPage(pageNo, true) != nullptr; }
    bool PageBounds(fz_context* ctx, int pageNo, fz_rect* bounds) override;
    void RunPageContent(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                        RenderTarget target, fz_cookie* cookie) override;

  private:
    bool Open(fz_context* ctx);
    fz_page* LoadPage(int pageNo, bool failIfBusy);
    LinkInfo ResolveUri(fz_context* ctx, const char* uri);
    const std::vector<LinkInfo>& Links(int pageNo);
    std::optional<DPoint> TargetPosition(fz_context* ctx, const xps::LinkTarget& target);
    std::string FontList();

    // Guarded by ctxAccess_ unless noted; declared in dropping order
    // reversed (the document goes before its archive and data).
    FzBuffer data_;  // the package when parsed from memory
    std::string diskPath_;  // read when data_ is null
    // Set for folders and for given bytes, so Clone reloads from GetFileData instead of reopening
    // fileName_.
    bool fromFolder_ = false;
    FzArchive archive_;
    FzDocument doc_;
    FzOutline outline_;
    xps::CoreProperties props_;
    std::vector<std::string> pageParts_;  // FixedPage names, when they match the pages
    std::vector<xps::LinkTarget> targets_;  // named elements, when pageParts_ is known
    // Misses are cached as nullopt too, so a name whose element cannot be found is searched for
    // only once.
    std::map<std::string, std::optional<DPoint>> targetPositions_;  // by target name
    int pageCount_ = 0;                   // fixed after loading
    // One slot per page, indexed by page number minus one; allocated in Open and never resized
    // afterwards.
    std::unique_ptr<PageInfo[]> pages_;
    std::mutex linksAccess_;  // innermost: guards PageInfo::links*
};

// Takes both locks in LoadPage's order, pages first and then context. The pages' owners are
// dropped before the document they came from.
XpsEngineImpl::~XpsEngineImpl() {
    std::lock_guard pagesLock(pagesAccess_);
    std::lock_guard ctxLock(ctxAccess_);
    DropDisplayLists();
    pages_.reset();
    outline_.reset();
    doc_.reset();
    archive_.reset();
}

bool XpsEngineImpl::Load(const std::string& path) {
    if (!HasContext()) {
        return false;
    }
    fileName_ = path;
    fz_context* ctx = Ctx();
    std::lock_guard lock(ctxAccess_);
    // A directory is an unpacked package. It is zipped into memory so that MuPDF reads it like a
    // packaged file.
    if (file::DirExists(path)) {
        fromFolder_ = true;
        data_ = PackFolder(ctx, path);
        return data_ && Open(ctx);
    }
    int64_t size = file::GetSize(path);
    // A size below 1, whether from an empty file or no size reported, fails the load.
    if (size < 1) {
        return false;
    }
    // kMaxInMemoryFile is one byte under 10 MiB. A file of 10,485,759 bytes is read into memory,
    // while one of 10,485,760 bytes is read from disk.
    if (size <= kMaxInMemoryFile) {
        fz_try(ctx) {
            data_.reset(ctx, fz_read_file(ctx, path.c_str()));
        }
        fz_catch(ctx) {
            return false;
        }
    } else {
        diskPath_ = path;
    }
    return Open(ctx);
}

bool XpsEngineImpl::LoadFromData(const std::string& path, std::vector<uint8_t> data) {
    if (!HasContext() || data.empty()) {
        return false;
    }
    fileName_ = path;
    fromFolder_ = true;
    fz_context* ctx = Ctx();
    std::lock_guard lock(ctxAccess_);
    fz_try(ctx) {
        // The bytes are copied into a MuPDF buffer, so the vector can go when this function
        // returns.
        data_.reset(ctx, fz_new_buffer_from_copied_data(ctx, data.data(), data.size()));
    }
    fz_catch(ctx) {
        return false;
    }
    return Open(ctx);
}

// Called with ctxAccess_ held.
bool XpsEngineImpl::Open(fz_context* ctx) {
    // The document and the package reader each read through a stream of
    // their own over the same bytes.
    FzStream docStream, pkgStream;
    // volatile so that the page count set inside fz_try survives a longjmp into fz_catch.
    volatile int count = 0;
    fz_var(docStream);
    fz_var(pkgStream);
    fz_try(ctx) {
        fz_register_document_handler(ctx, &xps_document_handler);
        docStream.reset(ctx, data_ ? fz_open_buffer(ctx, data_.get()) : fz_open_file(ctx, diskPath_.c_str()));
        doc_.reset(ctx, fz_open_document_with_stream(ctx, "xps", docStream.get()));
        count = fz_count_pages(ctx, doc_.get());
        pkgStream.reset(ctx, data_ ? fz_open_buffer(ctx, data_.get()) : fz_open_file(ctx, diskPath_.c_str()));
        archive_.reset(ctx, fz_open_zip_archive_with_stream(ctx, pkgStream.get()));
    }
    fz_catch(ctx) {
        return false;
    }
    if (count <= 0) {
        fz_warn(ctx, "document has no pages");
        return false;
    }
    // nothrow, so a huge page count makes Open fail instead of throwing a C++ exception.
    pages_.reset(new (std::nothrow) PageInfo[count]);
    if (!pages_ || !InitPageState(count)) {
        return false;
    }
    // pageCount_ stays 0 on each earlier failure. The range checks in the other methods then
    // reject every page.
    pageCount_ = count;

    xps::Package pkg(archive_.get());
    // FixedPageNames also fills targets_ with the named elements it finds.
    pageParts_ = pkg.FixedPageNames(ctx, &targets_);
    // A name list that disagrees with MuPDF's count, such as 9 names for 10 pages, cannot be
    // indexed by page number. Both it and its targets are dropped.
    if ((int)pageParts_.size() != count) {
        pageParts_.clear();  // measure by loading pages instead
        targets_.clear();
    }
    // A missing or broken outline and unreadable properties only warn; the document still opens.
    fz_try(ctx) {
        outline_.reset(ctx, fz_load_outline(ctx, doc_.get()));
    }
    fz_catch(ctx) {
        fz_warn(ctx, "Couldn't load outline");
    }
    if (!pkg.ReadCoreProperties(ctx, &props_)) {
        fz_warn(ctx, "Couldn't load document properties");
    }
    return true;
}

fz_page* XpsEngineImpl::LoadPage(int pageNo, bool failIfBusy) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return nullptr;
    }
    PageInfo& info = pages_[pageNo - 1];
    // Never blocks: returns the page only if one was already published, otherwise null.
    if (failIfBusy) {
        return info.page.load(std::memory_order_acquire);
    }
    // When LockUnlessAborted leaves the lock unowned, the call gives up with null rather than
    // loading the page.
    std::unique_lock pagesLock = LockUnlessAborted(pagesAccess_);
    if (!pagesLock.owns_lock()) {
        return nullptr;
    }
    // Checked again under pagesAccess_, since another thread may have loaded the page meanwhile.
    // pagesAccess_ is held for the whole load, so only one thread loads at a time.
    if (fz_page* page = info.page.load(std::memory_order_acquire)) {
        return page;
    }
    fz_context* ctx = Ctx();
    std::unique_lock ctxLock = LockUnlessAborted(ctxAccess_);
    if (!ctxLock.owns_lock()) {
        return nullptr;
    }
    fz_try(ctx) {
        info.owner.reset(ctx, fz_load_page(ctx, doc_.get(), pageNo - 1));
    }
    fz_catch(ctx) {
        return nullptr;
    }
    // Published only after owner holds the page; this release store pairs with the acquire loads
    // that read it.
    info.page.store(info.owner.get(), std::memory_order_release);
    return info.owner.get();
}

DRect XpsEngineImpl::PageMediabox(int pageNo) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return {};
    }
    PageInfo& info = pages_[pageNo - 1];
    // Fast path, without locks, once a size has been stored.
    if (info.boxKnown.load(std::memory_order_acquire)) {
        return info.box;
    }
    fz_context* ctx = Ctx();
    std::optional<DRect> box;
    fz_page* page = info.page.load(std::memory_order_acquire);
    if (!page && !pageParts_.empty()) {
        // Most pages are measured from their FixedPage part, without loading.
        std::lock_guard ctxLock(ctxAccess_);
        xps::Package pkg(archive_.get());
        if (auto bytes = pkg.ReadPart(ctx, pageParts_[pageNo - 1])) {
            if (auto size = xps::FixedPageSize(xps::PartTextAsUtf8(bytes->data(), bytes->size()))) {
                box = DRect(0, 0, size->dx, size->dy);
            }
        }
    }
    if (!box) {
        // LoadPage runs before ctxAccess_ is taken here because it takes pagesAccess_ and then
        // ctxAccess_ itself, keeping the lock order.
        page = LoadPage(pageNo, false);
        std::lock_guard ctxLock(ctxAccess_);
        fz_rect b;
        if (page && PageBounds(ctx, pageNo, &b)) {
            // The box is moved to the origin: bounds from (10,20) to (610,820) give a box at 0,0
            // that is 600 by 800.
            box = DRect(0, 0, b.x1 - b.x0, b.y1 - b.y0);
        } else {
            box = DRect();  // a page that cannot be loaded has no size
        }
    }
    std::lock_guard ctxLock(ctxAccess_);
    // Two threads may measure the same page at once. Only the first result is stored, so every
    // caller sees the same box.
    if (!info.boxKnown.load(std::memory_order_relaxed)) {
        info.box = *box;
        info.boxKnown.store(true, std::memory_order_release);
    }
    return info.box;
}

bool XpsEngineImpl::PageBounds(fz_context* ctx, int pageNo, fz_rect* bounds) {
    // Bounds only a page that is already loaded; PageMediabox loads it first.
    fz_page* page = LoadPage(pageNo, true);
    if (!page) {
        return false;
    }
    fz_try(ctx) {
        *bounds = fz_bound_page(ctx, page);
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

void XpsEngineImpl::RunPageContent(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                                   RenderTarget target, fz_cookie* cookie) {
    fz_run_page_contents(ctx, LoadPage(pageNo, true), dev, ctm, cookie);
}

// Called with ctxAccess_ held.
LinkInfo XpsEngineImpl::ResolveUri(fz_context* ctx, const char* uri) {
    LinkInfo link;
    // A null uri is treated as empty, which returns a link of type None.
    link.uri = uri ? uri : "";
    if (link.uri.empty()) {
        return link;
    }
    if (fz_is_external_link(ctx, uri)) {
        link.type = PageDestType::LaunchURL;
        return link;
    }
    // A named target the package lists: its page, and where on it the
    // element stands (the library puts every target at the page's top).
    if (size_t hash = link.uri.find('#'); hash != std::string::npos) {
        // fragment keeps its '#', e.g. "#intro". A target with exactly the uri's name is tried
        // first, then any target whose name ends with the fragment.
        std::string_view fragment = std::string_view(link.uri).substr(hash);
        auto target = std::find_if(targets_.begin(), targets_.end(),
                                   [&](const xps::LinkTarget& t) { return t.name == link.uri; });
        if (target == targets_.end()) {
            target = std::find_if(targets_.begin(), targets_.end(),
                                  [&](const xps::LinkTarget& t) { return std::string_view(t.name).ends_with(fragment); });
        }
        // A target whose page lies past pageCount_ falls through to MuPDF's own resolution below.
        if (target != targets_.end() && target->pageIndex < pageCount_) {
            link.type = PageDestType::ScrollTo;
            link.pageNo = target->pageIndex + 1;
            if (std::optional<DPoint> at = TargetPosition(ctx, *target)) {
                link.destRect = DRect(at->x, at->y, 0, 0);
            }
            return link;
        }
    }
    // Reached when no listed target matched, including bare page references and packages without
    // targets.
    float x = 0, y = 0;
    // volatile so the value assigned inside fz_try is reliable in and after fz_catch.
    volatile int pageIndex = -1;
    fz_try(ctx) {
        fz_location loc = fz_resolve_link(ctx, doc_.get(), uri, &x, &y);
        // A negative loc.page becomes -1, which leaves the link with type None.
        pageIndex = loc.page < 0 ? -1 : fz_page_number_from_location(ctx, doc_.get(), loc);
    }
    fz_catch(ctx) {
        pageIndex = -1;
    }
    if (pageIndex >= 0 && pageIndex < pageCount_) {
        link.type = PageDestType::ScrollTo;
        link.pageNo = pageIndex + 1;
        // A named target gives the spot to show; a bare page reference none.
        if (link.uri.find('#') != std::string::npos) {
            link.destRect = DRect(x, y, 0, 0);
        }
    }
    return link;
}

// Called with ctxAccess_ held.
std::optional<DPoint> XpsEngineImpl::TargetPosition(fz_context* ctx, const xps::LinkTarget& target) {
    // Callers check target.pageIndex < pageCount_, and targets_ is kept only when pageParts_ has
    // one name per page, so the index below is in range.
    auto cached = targetPositions_.find(target.name);
    if (cached != targetPositions_.end()) {
        return cached->second;
    }
    // The element name follows the first '#': "p.fpage#intro" gives "intro". A name without '#' is
    // used whole, because npos + 1 wraps to 0.
    std::string_view name = std::string_view(target.name).substr(target.name.find('#') + 1);
    xps::Package pkg(archive_.get());
    std::optional<DPoint> at = pkg.ElementPosition(ctx, pageParts_[target.pageIndex], name);
    targetPositions_.emplace(target.name, at);
    return at;
}

const std::vector<LinkInfo>& XpsEngineImpl::Links(int pageNo) {
    // Callers have already checked that pageNo lies within 1..pageCount_.
    PageInfo& info = pages_[pageNo - 1];
    {
        // The cache is checked here and the lock released before the slow work, so linksAccess_ is
        // never held while loading a page or extracting text.
        std::lock_guard lock(linksAccess_);
        if (info.linksKnown) {
            return info.links;
        }
    }
    std::vector<LinkInfo> links;
    if (fz_page* page = LoadPage(pageNo, false)) {
        fz_context* ctx = Ctx();
        // Link rects are shifted by the page bounds' origin so they match the mediabox at 0,0: x0
        // = 110 on a page whose bounds start at x = 10 becomes 100.
        std::lock_guard ctxLock(ctxAccess_);
        FzLinks list;
        fz_rect bounds = fz_empty_rect;
        fz_var(list);
        fz_try(ctx) {
            bounds = fz_bound_page(ctx, page);
            list.reset(ctx, fz_load_links(ctx, page));
        }
        fz_catch(ctx) {
            // On failure no document links are used, but the auto-detected links below are still
            // added.
            list.reset();
        }
        for (fz_link* l = list.get(); l; l = l->next) {
            LinkInfo link = ResolveUri(ctx, l->uri);
            link.rect = DRect::FromXY(l->rect.x0 - bounds.x0, l->rect.y0 - bounds.y0,
                                      l->rect.x1 - bounds.x0, l->rect.y1 - bounds.y0);
            links.push_back(std::move(link));
        }
    }
    // Web and mail addresses in the text that the document does not link.
    std::vector<IRect> coords;
    std::u16string text = ExtractPageText(pageNo, u"\n", &coords, RenderTarget::View);
    std::vector<DRect> linked;
    for (const LinkInfo& l : links) linked.push_back(l.rect);
    // An auto link may span several rects. Each becomes its own LinkInfo with the same URL, unless
    // IsCoveredByLink reports it against the document's links.
    for (const AutoLink& a : FindAutoLinks(text, coords)) {
        for (const DRect& r : a.rects) {
            if (IsCoveredByLink(r, linked)) continue;
            LinkInfo link;
            link.uri = a.url;
            link.type = PageDestType::LaunchURL;
            link.rect = r;
            links.push_back(std::move(link));
        }
    }
    std::lock_guard lock(linksAccess_);
    // If another thread finished first, its list is kept and this one discarded. The vector is
    // never replaced afterwards, so the returned reference stays valid.
    if (!info.linksKnown) {
        info.links = std::move(links);
        info.linksKnown = true;
    }
    return info.links;
}

std::vector<std::unique_ptr<PageElement>> XpsEngineImpl::GetElements(int pageNo) {
    std::vector<std::unique_ptr<PageElement>> out;
    if (pageNo < 1 || pageNo > pageCount_) {
        return out;
    }
    // Links first, then the pictures the page draws (known once it rendered).
    for (const LinkInfo& l : Links(pageNo)) {
        out.push_back(std::make_unique<LinkElement>(pageNo, l.rect, l.Destination(), l.uri));
    }
    if (const std::vector<DRect>* images = PageImageRects(pageNo)) {
        // Images are added in reverse drawing order, so the one drawn last comes first.
        for (auto r = images->rbegin(); r != images->rend(); ++r) {
            out.push_back(std::make_unique<PageImageElement>(this, pageNo, *r));
        }
    }
    return out;
}

std::unique_ptr<PageElement> XpsEngineImpl::GetElementAtPos(int pageNo, DPoint pt) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return nullptr;
    }
    for (const LinkInfo& l : Links(pageNo)) {
        // Links are tested before images, and the first link whose rect contains pt is returned.
        if (l.rect.Contains(pt)) {
            return std::make_unique<LinkElement>(pageNo, l.rect, l.Destination(), l.uri);
        }
    }
    if (const std::vector<DRect>* images = PageImageRects(pageNo)) {
        for (const DRect& r : *images) {
            if (r.Contains(pt)) {
                return std::make_unique<PageImageElement>(this, pageNo, r);
            }
        }
    }
    return nullptr;
}

std::unique_ptr<PageDestination> XpsEngineImpl::GetNamedDest(const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    // A missing leading '#' is added, so "intro" and "#intro" look up the same target.
    std::string uri = name[0] == '#' ? name : "#" + name;
    fz_context* ctx = Ctx();
    std::lock_guard ctxLock(ctxAccess_);
    // The first target whose name ends with the asked one, in any case.
    for (const xps::LinkTarget& t : targets_) {
        // EndsWithI ignores case, so "#Intro" matches a target named "p.fpage#intro".
        if (str::EndsWithI(t.name, uri) && t.pageIndex < pageCount_) {
            LinkInfo found;
            found.type = PageDestType::ScrollTo;
            found.pageNo = t.pageIndex + 1;
            if (std::optional<DPoint> at = TargetPosition(ctx, t)) {
                found.destRect = DRect(at->x, at->y, 0, 0);
            }
            return found.Destination();
        }
    }
    // When the package lists targets, a name not among them is not found. MuPDF is asked only when
    // targets_ is empty.
    if (!targets_.empty()) {
        return nullptr;
    }
    LinkInfo target = ResolveUri(ctx, uri.c_str());
    if (target.type != PageDestType::ScrollTo) {
        return nullptr;
    }
    // The spot MuPDF reports is dropped, so the destination only names the page.
    target.destRect = {kDestUnset, kDestUnset, kDestUnset, kDestUnset};
    return target.Destination();
}

std::unique_ptr<TocItem> XpsEngineImpl::GetTocTree() {
    fz_context* ctx = Ctx();
    std::lock_guard ctxLock(ctxAccess_);
    if (!outline_) {
        return nullptr;
    }
    // Pre-order walk with an explicit stack: outlines may nest deeply.
    TocTreeBuilder builder;
    std::vector<std::pair<fz_outline*, int>> pending{{outline_.get(), 0}};
    while (!pending.empty()) {
        // next is pushed before down, so children pop before siblings, which gives the pre-order
        // that TocTreeBuilder expects.
        auto [node, depth] = pending.back();
        pending.pop_back();
        // Nulls come from a last sibling's next and a leaf's down; they are skipped.
        if (!node) {
            continue;
        }
        pending.emplace_back(node->next, depth);
        pending.emplace_back(node->down, depth + 1);
        LinkInfo target = ResolveUri(ctx, node->uri);
        auto item = std::make_unique<LinkTocItem>(CleanTocTitle(str::ToUtf16(node->title ? node->title : "")),
                                                  target.type == PageDestType::ScrollTo ? target.pageNo : 0,
                                                  target.Destination());
        item->open = node->is_open != 0;
        builder.Add(std::move(item), depth);
    }
    return builder.Finish();
}

std::string XpsEngineImpl::GetProperty(DocumentProperty prop) {
    std::lock_guard ctxLock(ctxAccess_);
    const std::optional<std::string>* value = nullptr;
    switch (prop) {
        case DocumentProperty::Title: value = &props_.title; break;
        case DocumentProperty::Author: value = &props_.creator; break;
        case DocumentProperty::Subject: value = &props_.subject; break;
        case DocumentProperty::CreationDate: value = &props_.created; break;
        case DocumentProperty::ModificationDate: value = &props_.modified; break;
        case DocumentProperty::FontList: return FontList();
        default: break;
    }
    // A property the package did not give, or one not handled in the switch, returns an empty
    // string.
    return value && *value ? **value : std::string();
}

// The name MuPDF gives the font in `data` (face `index`); empty when it
// cannot be read.
static std::string FontNameOf(fz_context* ctx, const std::vector<uint8_t>& data, int index) {
    fz_buffer* volatile buf = nullptr;
    fz_font* volatile font = nullptr;
    const char* volatile name = nullptr;
    volatile int face = index;
    fz_try(ctx) {
        // The buffer shares the vector's bytes without copying, so the font is dropped before this
        // function returns, while data still lives.
        buf = fz_new_buffer_from_shared_data(ctx, data.data(), data.size());
        font = fz_new_font_from_buffer(ctx, nullptr, buf, face, 0);
        name = fz_font_name(ctx, font);
    }
    fz_catch(ctx) {
        name = nullptr;
    }
    std::string out = name ? name : "";
    // The drops come after fz_try/fz_catch so they run whether or not loading succeeded.
    fz_drop_font(ctx, font);
    fz_drop_buffer(ctx, buf);
    return out;
}

// "Name (part file)" per font the pages' text uses, in natural order.
std::string XpsEngineImpl::FontList() {
    fz_context* ctx = Ctx();
    std::vector<std::string> lines;
    std::lock_guard ctxLock(ctxAccess_);
    xps::Package pkg(archive_.get());
    std::vector<std::string> parts;
    // Fonts are found only through pageParts_, so a package whose page list did not match gives an
    // empty list.
    for (const std::string& page : pageParts_) {
        for (std::string& font : pkg.FontParts(ctx, page)) {
            // A linear search keeps the first-seen order while skipping repeated references.
            if (std::find(parts.begin(), parts.end(), font) == parts.end()) {
                parts.push_back(std::move(font));
            }
        }
    }
    for (const std::string& ref : parts) {
        std::string part = ref.substr(0, ref.find('#'));
        // A reference such as "Fonts/a.odttf#2" names face 2 of that part. A negative or
        // unparsable index becomes 0, and no '#' means face 0.
        int index = ref.size() > part.size() ? std::max(0, atoi(ref.c_str() + part.size() + 1)) : 0;
        std::optional<std::vector<uint8_t>> data = pkg.ReadPart(ctx, part);
        if (!data) {
            continue;
        }
        if (str::EndsWithI(part, ".odttf")) {
            xps::DeobfuscateFont(part, *data);
        }
        std::string name = FontNameOf(ctx, *data, index);
        if (!name.empty()) {
            // Each line is the font's name and the part's file name without folders, e.g. "Arial
            // (font1.ttf)".
            lines.push_back(name + " (" + part.substr(part.rfind('/') + 1) + ")");
        }
    }
    // Sorted and deduplicated, since different references can yield the same line.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return FontListText(std::move(lines));
}

std::vector<uint8_t> XpsEngineImpl::GetFileData() {
    {
        std::lock_guard ctxLock(ctxAccess_);
        // From memory when the package was read or packed into data_; otherwise the file on disk
        // is read again.
        if (data_) {
            unsigned char* bytes = nullptr;
            size_t len = fz_buffer_storage(Ctx(), data_.get(), &bytes);
            return std::vector<uint8_t>(bytes, bytes + len);
        }
    }
    // An unreadable file gives an empty vector, which SaveFileAs treats as failure.
    return file::ReadAll(diskPath_).value_or(std::vector<uint8_t>());
}

bool XpsEngineImpl::SaveFileAs(const std::string& path, bool includeUserAnnots) {
    // User annotations are shown over XPS pages but never written into them.
    std::vector<uint8_t> data = GetFileData();
    return !data.empty() && file::ReplaceFile(path, data);
}

std::unique_ptr<DocEngine> XpsEngineImpl::Clone() {
    auto clone = std::make_unique<XpsEngineImpl>();
    // Folders and given bytes are reloaded from this engine's own bytes; files are reopened by
    // name.
    bool ok = fromFolder_ ? clone->LoadFromData(fileName_, GetFileData()) : clone->Load(fileName_);
    if (!ok) {
        return nullptr;
    }
    // User annotations belong to the engine, not the file, so they are copied into the clone.
    std::vector<UserAnnotation> annots = UserAnnotationsCopy();
    clone->UpdateUserAnnotations(&annots);
    return clone;
}

}  // namespace

namespace XpsEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path) {
    auto engine = std::make_unique<XpsEngineImpl>();
    // Fails when there is no context, the file is empty or unreadable, or the document has no
    // pages.
    if (!engine->Load(path)) {
        return nullptr;
    }
    return engine;
}

}  // namespace XpsEngine
