/*
 * Shows DjVu documents through the DjVu library, which decodes on its own threads and reports by
 * messages. One process-wide context (DjVuLibrary) owns a recursive lock that every document takes
 * around each library call, and a pump that drains messages while waiting for a job, giving up
 * after a quiet spell. Load waits for the document, reads its page files for labels, measures
 * every page and reads the outline. Rendering, text, links and the outline then go through the
 * djvu parsing helpers, with link areas read lazily and cached per page. User annotations are
 * painted onto each rendered bitmap.
 */
#include "engines/DjVuEngine.h"

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include <libdjvu/ddjvuapi.h>
#include <libdjvu/miniexp.h>

#include "engines/AnnotationPainter.h"
#include "engines/DjVuParsing.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

using namespace std::chrono_literals;

// Waiting gives up when the library has neither finished nor posted a
// message for this long: a decoder thread that stalls on a damaged file
// must not hold every DjVu document (and the render thread) forever.
constexpr auto kIdleTimeout = 10s;

// The process's one library context, its lock and its message pump.
class DjVuLibrary {
  public:
    // Created on first use; none when the library cannot make a context.
    static DjVuLibrary* Get() {
        // Built once by a thread-safe function-local static. A failed context is deleted and null
        // is cached, so later calls never retry. The instance lives for the rest of the process.
        static DjVuLibrary* instance = [] {
            auto* lib = new DjVuLibrary();
            if (!lib->ctx) {
                delete lib;
                return (DjVuLibrary*)nullptr;
            }
            return lib;
        }();
        return instance;
    }

    // Guards every library call of every DjVu document.
    std::recursive_mutex lock;
    ddjvu_context_t* ctx = nullptr;

    // Pumps the message queue until `done` holds. False when the library
    // stays silent for kIdleTimeout without `done` becoming true. Called
    // with `lock` held.
    template <class Done>
    bool WaitUntil(Done done) {
        // The timeout counts from the last message, not from the start, so a long decode is not
        // cut off while it keeps posting messages.
        auto lastActivity = std::chrono::steady_clock::now();
        for (;;) {
            if (done()) {
                return true;
            }
            if (Pump() > 0) {
                lastActivity = std::chrono::steady_clock::now();
                continue;
            }
            // Checked again before sleeping, since a library thread can finish the job between the
            // first check and an empty pump.
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() - lastActivity > kIdleTimeout) {
                return false;
            }
            // Sleeps at most 20 ms, or until OnMessage sets posted_. The short cap keeps done()
            // polled even when no message is posted.
            std::unique_lock l(signalMutex_);
            signal_.wait_for(l, 20ms, [this] { return posted_; });
            // Cleared after waking so that the next wait can sleep again. A message posted before
            // a wait leaves posted_ true and ends that wait at once.
            posted_ = false;
        }
    }

    // Handles every queued message; returns how many there were.
    int Pump() {
        int count = 0;
        while (const ddjvu_message_t* msg = ddjvu_message_peek(ctx)) {
            if (msg->m_any.tag == DDJVU_NEWSTREAM && msg->m_any.document) {
                // Documents are opened by file name, so the library reads
                // its own data; a stream it asks for has nothing to come.
                ddjvu_stream_close(msg->m_any.document, msg->m_newstream.streamid, 0);
            }
            ddjvu_message_pop(ctx);
            count++;
        }
        return count;
    }

  private:
    DjVuLibrary() {
        // Creating the context sets the C locale from the environment; the
        // rest of the program expects the locale it had (number formats).
        std::string locale = setlocale(LC_ALL, nullptr) ? setlocale(LC_ALL, nullptr) : "C";
        ctx = ddjvu_context_create("DjVuEngine");
        setlocale(LC_ALL, locale.c_str());
        if (ctx) {
            // Messages from library threads then wake WaitUntil instead of leaving it to wait out
            // its 20 ms poll.
            ddjvu_message_set_callback(ctx, OnMessage, this);
        }
    }

    // Runs on library threads: only wakes a waiting pump.
    static void OnMessage(ddjvu_context_t*, void* closure) {
        auto* self = static_cast<DjVuLibrary*>(closure);
        {
            std::lock_guard l(self->signalMutex_);
            self->posted_ = true;
        }
        // The waiter is notified after the mutex is released, so the woken pump can take the mutex
        // straight away.
        self->signal_.notify_all();
    }

    std::mutex signalMutex_;
    std::condition_variable signal_;
    // Guarded by signalMutex_. It stays true until the pump clears it, so a wake-up posted before
    // the wait is not lost.
    bool posted_ = false;
};

// Per page, fixed at load.
struct PageData {
    djvu::PageInfo info;  // stored size, resolution, orientation
    DRect box;            // empty when the page could not be measured
};

// One open document. Every library call, and doc_, mapAreas_ and userAnnots_, sit behind
// lib_->lock, which all documents share. pages_, files_ and the outline stay fixed once Load
// returns.
class DjVuEngineImpl : public DocEngine {
  public:
    explicit DjVuEngineImpl(DjVuLibrary* lib) : lib_(lib) {}
    ~DjVuEngineImpl() override;

    bool Load(const std::string& path);

    std::unique_ptr<DocEngine> Clone() override;
    int PageCount() const override { return (int)pages_.size(); }
    DRect PageMediabox(int pageNo) override;
    DRect PageContentBox(int pageNo, RenderTarget target) override;
    std::unique_ptr<RenderedBitmap> RenderBitmap(int pageNo, float zoom, int rotation,
                                                 const DRect* pageRect, RenderTarget target,
                                                 AbortCookie* cookie) override;
    std::vector<uint8_t> GetFileData() override;
    bool SaveFileAs(const std::string& path, bool includeUserAnnots) override;
    std::u16string ExtractPageText(int pageNo, std::u16string_view lineSep,
                                   std::vector<IRect>* coords, RenderTarget target) override;
    bool HasClipOptimizations(int pageNo) override { return false; }
    // Annotations can be shown but not saved; SaveFileAs writes the file's own bytes.
    bool SupportsAnnotation(bool forSaving) const override { return !forSaving; }
    void UpdateUserAnnotations(const std::vector<UserAnnotation>* list) override;
    float GetFileDPI() const override { return (float)djvu::kPageUnitsPerInch; }
    const char* GetDefaultFileExt() const override { return ".djvu"; }
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override;
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override;
    std::unique_ptr<PageDestination> GetNamedDest(const std::string& name) override;
    bool HasTocTree() const override { return hasOutline_; }
    std::unique_ptr<TocItem> GetTocTree() override;
    bool HasPageLabels() const override { return hasPageLabels_; }
    std::string GetPageLabel(int pageNo) const override;
    int GetPageByLabel(const std::string& label) const override;
    bool LoadPageForBench(int pageNo) override { return true; }

  private:
    // Page numbers start at 1, while indexes into pages_ start at 0.
    bool ValidPage(int pageNo) const { return pageNo >= 1 && pageNo <= PageCount(); }
    void ReadFileList();
    bool MeasurePages();
    void LoadOutline();
    // A decoded page, or none when it fails. Called with the lock held.
    ddjvu_page_t* DecodePage(int pageNo);
    // storedCoords applies the page's own rotation, for coordinates given before its orientation;
    // false maps the page as shown.
    djvu::PixelMapper MapperFor(int pageNo, bool storedCoords) const;
    const std::vector<djvu::MapArea>& MapAreas(int pageNo);
    djvu::LinkTarget TargetFor(const std::string& url) const;
    // The link of a map area; its comment, else its address, is the tooltip.
    std::unique_ptr<PageElement> LinkFor(int pageNo, const djvu::MapArea& area) const;

    DjVuLibrary* lib_;
    ddjvu_document_t* doc_ = nullptr;  // lib_->lock
    std::vector<PageData> pages_;
    std::vector<djvu::PageFile> files_;
    bool hasPageLabels_ = false;
    bool hasOutline_ = false;
    std::vector<djvu::Bookmark> outline_;
    // One slot per page. An empty optional means the areas have not been read yet; MapAreas fills
    // the slot on first use.
    std::vector<std::optional<std::vector<djvu::MapArea>>> mapAreas_;  // lib_->lock
    std::vector<UserAnnotation> userAnnots_;                          // lib_->lock
};

// The document is released under the lock, and the pump then drains the messages that the release
// leaves behind.
DjVuEngineImpl::~DjVuEngineImpl() {
    std::lock_guard lock(lib_->lock);
    if (doc_) {
        ddjvu_document_release(doc_);
        lib_->Pump();  // drop the messages about it
    }
}

bool DjVuEngineImpl::Load(const std::string& path) {
    // Set before anything else because MeasurePages reads the file by this name and Clone reloads
    // from it. A failed Load leaves doc_ for the destructor to release.
    fileName_ = path;
    std::lock_guard lock(lib_->lock);
    doc_ = ddjvu_document_create_by_filename_utf8(lib_->ctx, path.c_str(), 1);
    if (!doc_) {
        return false;
    }
    ddjvu_job_t* job = ddjvu_document_job(doc_);
    // Fails on a stalled decoder (timeout) as well as on an error the job reports.
    if (!lib_->WaitUntil([&] { return ddjvu_job_done(job); }) || ddjvu_job_error(job)) {
        return false;
    }
    int count = ddjvu_document_get_pagenum(doc_);
    if (count <= 0) {
        return false;
    }
    // Sized before MeasurePages indexes pages_ and before any MapAreas call indexes mapAreas_.
    pages_.resize(count);
    mapAreas_.resize(count);
    ReadFileList();
    if (!MeasurePages()) {
        return false;
    }
    LoadOutline();
    return true;
}

// Keeps only page files ('P') that the library places on a page, numbering them from 1; a missing
// id or title becomes an empty string. Labels exist once any page's title differs from its id,
// because a title equal to the id is no label.
void DjVuEngineImpl::ReadFileList() {
    int n = ddjvu_document_get_filenum(doc_);
    for (int i = 0; i < n; i++) {
        ddjvu_fileinfo_t info;
        if (ddjvu_document_get_fileinfo(doc_, i, &info) != DDJVU_JOB_OK) {
            continue;
        }
        if (info.type != 'P' || info.pageno < 0) {
            continue;
        }
        djvu::PageFile f;
        f.pageNo = info.pageno + 1;
        f.id = info.id ? info.id : "";
        f.title = info.title ? info.title : "";
        hasPageLabels_ |= f.title != f.id;
        files_.push_back(std::move(f));
    }
}

// False when no page at all can be measured: then nothing could be shown.
bool DjVuEngineImpl::MeasurePages() {
    std::vector<djvu::PageInfo> infos;
    // Reading the page headers straight from the file fills every page from infos in one go. If
    // that fails, the slower per-page path below is used.
    if (djvu::ReadPageInfosFromFile(fileName_, PageCount(), infos)) {
        for (int i = 0; i < PageCount(); i++) {
            pages_[i].info = infos[i];
            pages_[i].box = djvu::PageBoxFromInfo(infos[i]);
        }
        return true;
    }
    // Indirect documents keep their pages in other files (which may be
    // missing): ask the library page by page.
    bool any = false;
    for (int i = 0; i < PageCount(); i++) {
        ddjvu_pageinfo_t info;
        ddjvu_status_t status = DDJVU_JOB_NOTSTARTED;
        // The page info is asked for again on each wake-up. A status of DDJVU_JOB_OK or above
        // means the library has finished, successfully or not.
        bool done = lib_->WaitUntil([&] {
            status = ddjvu_document_get_pageinfo(doc_, i, &info);
            return status >= DDJVU_JOB_OK;
        });
        if (!done || status != DDJVU_JOB_OK || info.width <= 0 || info.height <= 0) {
            continue;  // the page shows as an error
        }
        djvu::PageInfo& pi = pages_[i].info;
        int rotation = info.rotation & 3;
        // The library gives the size as shown; keep it as stored.
        pi.width = rotation % 2 ? info.height : info.width;
        pi.height = rotation % 2 ? info.width : info.height;
        pi.dpi = djvu::SaneDpi(info.dpi);
        pi.rotation = rotation;
        pages_[i].box = djvu::PageBoxFromInfo(pi);
        any = true;
    }
    return any;
}

// The outline comes back as miniexp_dummy while it is pending. After a timeout it stays that way,
// and the document then has no outline.
void DjVuEngineImpl::LoadOutline() {
    miniexp_t outline = miniexp_dummy;
    lib_->WaitUntil([&] {
        outline = ddjvu_document_get_outline(doc_);
        return outline != miniexp_dummy;
    });
    if (outline == miniexp_dummy) {
        return;
    }
    outline_ = djvu::ParseOutline(outline);
    // Only an expression headed by the symbol "bookmarks" counts as an outline. The expression is
    // released next, so what is kept lives in outline_.
    hasOutline_ = miniexp_consp(outline) && miniexp_symbolp(miniexp_car(outline)) &&
                  strcmp(miniexp_to_name(miniexp_car(outline)), "bookmarks") == 0;
    ddjvu_miniexp_release(doc_, outline);
}

// Empty for a page out of range or a page that MeasurePages could not measure.
DRect DjVuEngineImpl::PageMediabox(int pageNo) {
    return ValidPage(pageNo) ? pages_[pageNo - 1].box : DRect();
}

// Unmeasured pages are not even tried. On success the caller owns the page and must release it; on
// failure it is released here.
ddjvu_page_t* DjVuEngineImpl::DecodePage(int pageNo) {
    if (!ValidPage(pageNo) || pages_[pageNo - 1].box.IsEmpty()) {
        return nullptr;
    }
    ddjvu_page_t* page = ddjvu_page_create_by_pageno(doc_, pageNo - 1);
    if (!page) {
        return nullptr;
    }
    ddjvu_job_t* job = ddjvu_page_job(page);
    if (!lib_->WaitUntil([&] { return ddjvu_job_done(job); }) || ddjvu_job_error(job)) {
        ddjvu_page_release(page);
        return nullptr;
    }
    return page;
}

namespace {

std::vector<uint32_t> GreyRamp() {
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; i++) {
        // Palette entry i is the grey i,i,i, so index 255 is white; for example, i = 0x80 gives
        // 0x808080.
        ramp[i] = i << 16 | i << 8 | i;
    }
    return ramp;
}

struct FormatDeleter {
    void operator()(ddjvu_format_t* f) const { ddjvu_format_release(f); }
};
using Format = std::unique_ptr<ddjvu_format_t, FormatDeleter>;

Format MakeFormat(bool grey) {
    // GREY8 for bitonal pages and BGR24 otherwise, with no extra format arguments.
    Format fmt(ddjvu_format_create(grey ? DDJVU_FORMAT_GREY8 : DDJVU_FORMAT_BGR24, 0, nullptr));
    if (fmt) {
        ddjvu_format_set_row_order(fmt.get(), 1);  // top-down rows
    }
    return fmt;
}

// Counter-clockwise quarter turns that show the page as its file asks and
// then turned clockwise by `rotation` degrees.
ddjvu_page_rotation_t LibraryRotation(ddjvu_page_t* page, int rotation) {
    // Example: a page that the file turns 1 step, viewed at a rotation of 90, gives (1 + 4 − 1) %
    // 4 = 0. Adding 4 keeps the sum non-negative before the modulo.
    int clockwiseTurns = NormalizeRotation(rotation) / 90;
    int turns = (ddjvu_page_get_initial_rotation(page) + 4 - clockwiseTurns) % 4;
    return (ddjvu_page_rotation_t)turns;
}

}  // namespace

std::unique_ptr<RenderedBitmap> DjVuEngineImpl::RenderBitmap(int pageNo, float zoom, int rotation,
                                                             const DRect* pageRect,
                                                             RenderTarget target,
                                                             AbortCookie* cookie) {
    DRect box = PageMediabox(pageNo);
    if (box.IsEmpty() || !(zoom > 0)) {
        return nullptr;
    }
    // full is the whole page in device pixels and area is the requested part clipped to it; the
    // bitmap covers only area.
    IRect full = TransformRect(box, pageNo, zoom, rotation).Round();
    IRect area = pageRect ? TransformRect(*pageRect, pageNo, zoom, rotation).Round().Intersect(full)
                          : full;
    if (area.dx <= 0 || area.dy <= 0) {
        return nullptr;
    }

    // Held until the function returns, so decoding, rendering and reading userAnnots_ all happen
    // under the lock.
    std::lock_guard lock(lib_->lock);
    ddjvu_page_t* page = DecodePage(pageNo);
    if (!page) {
        return nullptr;
    }
    ddjvu_page_set_rotation(page, LibraryRotation(page, rotation));
    // Bitonal pages render into an 8-bit grey palette, and all other pages into 24-bit colour.
    bool grey = ddjvu_page_get_type(page) == DDJVU_PAGETYPE_BITONAL;
    auto layout = grey ? RenderedBitmap::Layout::Palette8 : RenderedBitmap::Layout::Bgr24;
    auto bmp = RenderedBitmap::CreateUninitialized(layout, area.dx, area.dy,
                                                   grey ? GreyRamp() : std::vector<uint32_t>());
    Format fmt = MakeFormat(grey);
    if (!bmp || !fmt) {
        ddjvu_page_release(page);
        return nullptr;
    }
    // The library's rectangles are bottom-up within the whole page.
    ddjvu_rect_t pageR{0, 0, (unsigned)full.dx, (unsigned)full.dy};
    // Flipped to count from the bottom. With full.y 0 and full.dy 1000, an area at y 100 that is
    // 200 high starts at 1000 − 100 − 200 = 700.
    ddjvu_rect_t renderR{area.x - full.x, full.dy - (area.y - full.y) - area.dy, (unsigned)area.dx,
                         (unsigned)area.dy};
    ddjvu_render_mode_t mode = grey ? DDJVU_RENDER_BLACK : DDJVU_RENDER_COLOR;
    if (!ddjvu_page_render(page, mode, &pageR, &renderR, fmt.get(), bmp->Stride(),
                           (char*)bmp->Data())) {
        // Decoded but not drawable: a white page rather than none.
        bmp = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Palette8, area.dx,
                                                  area.dy, GreyRamp());
        if (bmp) {
            // 0xFF is palette index 255, which is white in the grey ramp.
            memset(bmp->Data(), 0xFF, bmp->ByteSize());
        }
    }
    ddjvu_page_release(page);

    // Only this page's annotations are copied, so painting works on its own list.
    std::vector<UserAnnotation> annots;
    for (const UserAnnotation& a : userAnnots_) {
        if (a.pageNo == pageNo) annots.push_back(a);
    }
    if (bmp && !annots.empty()) {
        auto toBitmap = [&](const DRect& r) {
            DRect t = TransformRect(r, pageNo, zoom, rotation);
            // Turns a page rectangle into pixels relative to the bitmap, whose origin is the
            // corner of area.
            return DRect(t.x - area.x, t.y - area.y, t.dx, t.dy);
        };
        bmp = PaintUserAnnotations(std::move(bmp), annots, toBitmap, zoom);
    }
    return bmp;
}

DRect DjVuEngineImpl::PageContentBox(int pageNo, RenderTarget target) {
    DRect box = PageMediabox(pageNo);
    if (box.IsEmpty()) {
        return box;
    }
    // A small black-and-white rendering is enough to find the ink.
    double scale = std::min({250.0 / box.dx, 250.0 / box.dy, 1.0});
    // Example: a 1000×500 box gives a scale of 0.25 and a 250×125 rendering. The scale never
    // exceeds 1, and each side is at least 1 pixel.
    int w = std::max(1, (int)(box.dx * scale)), h = std::max(1, (int)(box.dy * scale));
    std::vector<uint8_t> pixels;
    // Rows are padded to a multiple of 4 bytes, so a width of 250 gives a stride of 252.
    int stride = (w + 3) & ~3;
    {
        std::lock_guard lock(lib_->lock);
        ddjvu_page_t* page = DecodePage(pageNo);
        if (!page) {
            return box;
        }
        // Rotation 0 shows the page as the file asks for it, without any view rotation.
        ddjvu_page_set_rotation(page, LibraryRotation(page, 0));
        Format fmt = MakeFormat(true);
        pixels.resize((size_t)stride * h);
        ddjvu_rect_t r{0, 0, (unsigned)w, (unsigned)h};
        bool ok = fmt && ddjvu_page_render(page, DDJVU_RENDER_BLACK, &r, &r, fmt.get(), stride,
                                           (char*)pixels.data());
        ddjvu_page_release(page);
        if (!ok) {
            return box;
        }
    }
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; y++) {
        const uint8_t* row = pixels.data() + (size_t)y * stride;
        for (int x = 0; x < w; x++) {
            // Any pixel that is not pure white counts as ink.
            if (row[x] != 255) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // A page with no ink keeps its full box.
    if (maxX < 0) {
        return box;
    }
    // Converts back to page units. The +1 takes in the last ink pixel, and the intersection trims
    // anything that rounding pushed past the box.
    DRect ink(minX / scale, minY / scale, (maxX + 1 - minX) / scale, (maxY + 1 - minY) / scale);
    return ink.Intersect(box);
}

// Sizes are in pixels as shown, so a page stored 600×800 with rotation 1 maps as 800 wide and 600
// high.
djvu::PixelMapper DjVuEngineImpl::MapperFor(int pageNo, bool storedCoords) const {
    const djvu::PageInfo& info = pages_[pageNo - 1].info;
    djvu::PixelMapper m;
    bool turned = info.rotation % 2 != 0;
    m.widthPx = turned ? info.height : info.width;
    m.heightPx = turned ? info.width : info.height;
    m.dpi = info.dpi;
    m.rotation = storedCoords ? info.rotation : 0;
    return m;
}

std::u16string DjVuEngineImpl::ExtractPageText(int pageNo, std::u16string_view lineSep,
                                               std::vector<IRect>* coords, RenderTarget target) {
    if (coords) {
        // Cleared first so that every early return leaves no stale coordinates.
        coords->clear();
    }
    if (!ValidPage(pageNo) || pages_[pageNo - 1].box.IsEmpty()) {
        return {};
    }
    std::lock_guard lock(lib_->lock);
    miniexp_t text = miniexp_dummy;
    // As with the outline, pending text is miniexp_dummy; a timeout or a failure gives empty text.
    lib_->WaitUntil([&] {
        text = ddjvu_document_get_pagetext(doc_, pageNo - 1, nullptr);
        return text != miniexp_dummy;
    });
    if (text == miniexp_dummy) {
        return {};
    }
    // Hidden text is placed on the page as stored, before its orientation.
    std::u16string result = djvu::ExtractText(text, lineSep, MapperFor(pageNo, true), coords);
    ddjvu_miniexp_release(doc_, text);
    return result;
}

// Called with the lock held.
const std::vector<djvu::MapArea>& DjVuEngineImpl::MapAreas(int pageNo) {
    std::optional<std::vector<djvu::MapArea>>& areas = mapAreas_[pageNo - 1];
    if (!areas) {
        areas.emplace();
        miniexp_t anno = miniexp_dummy;
        if (!pages_[pageNo - 1].box.IsEmpty()) {
            lib_->WaitUntil([&] {
                anno = ddjvu_document_get_pageanno(doc_, pageNo - 1);
                return anno != miniexp_dummy;
            });
        }
        if (anno != miniexp_dummy) {
            // Map areas are placed on the page as shown.
            *areas = djvu::ParseHyperlinks(anno, MapperFor(pageNo, false));
            ddjvu_miniexp_release(doc_, anno);
        }
    }
    return *areas;
}

djvu::LinkTarget DjVuEngineImpl::TargetFor(const std::string& url) const {
    // The link is first resolved against the page files, then classified.
    djvu::LinkTarget t = djvu::ClassifyUrl(djvu::ResolveNameLink(url, files_));
    if (t.type == PageDestType::ScrollTo && !ValidPage(t.pageNo)) {
        t = {};  // a page the document does not have
    }
    return t;
}

std::unique_ptr<PageElement> DjVuEngineImpl::LinkFor(int pageNo, const djvu::MapArea& area) const {
    // The value shown and copied is the comment, else a web or mail address;
    // an internal "#..." reference means nothing to the user.
    djvu::LinkTarget target = TargetFor(area.url);
    std::string value = area.comment.empty() ? target.value : area.comment;
    return std::make_unique<LinkElement>(pageNo, DRect(area.rect), djvu::MakeDestination(target),
                                         std::move(value));
}

std::vector<std::unique_ptr<PageElement>> DjVuEngineImpl::GetElements(int pageNo) {
    std::vector<std::unique_ptr<PageElement>> out;
    if (!ValidPage(pageNo)) {
        return out;
    }
    std::lock_guard lock(lib_->lock);
    for (const djvu::MapArea& a : MapAreas(pageNo)) {
        out.push_back(LinkFor(pageNo, a));
    }
    return out;
}

// Where areas overlap, the first area that contains the point wins.
std::unique_ptr<PageElement> DjVuEngineImpl::GetElementAtPos(int pageNo, DPoint pt) {
    if (!ValidPage(pageNo)) {
        return nullptr;
    }
    std::lock_guard lock(lib_->lock);
    for (const djvu::MapArea& a : MapAreas(pageNo)) {
        if (DRect(a.rect).Contains(pt)) {
            return LinkFor(pageNo, a);
        }
    }
    return nullptr;
}

std::unique_ptr<PageDestination> DjVuEngineImpl::GetNamedDest(const std::string& name) {
    // A bare name gets a "#" so that it reads as an internal link; a name that does not resolve
    // gives no destination.
    std::string url = name.starts_with("#") ? name : "#" + name;
    bool resolved = false;
    url = djvu::ResolveNameLink(url, files_, &resolved);
    if (!resolved) {
        return nullptr;
    }
    return djvu::MakeDestination(TargetFor(url));
}

// Walks the tree with an explicit stack: the inner loop follows siblings through next and queues
// each child list for later.
std::unique_ptr<TocItem> DjVuEngineImpl::GetTocTree() {
    if (!hasOutline_) {
        return nullptr;
    }
    std::unique_ptr<TocItem> root = djvu::BuildToc(outline_, files_);
    // Entries pointing past the last page lead nowhere.
    std::vector<TocItem*> pending{root.get()};
    while (!pending.empty()) {
        TocItem* item = pending.back();
        pending.pop_back();
        for (; item; item = item->next.get()) {
            if (item->pageNo > PageCount()) item->pageNo = 0;
            if (item->child) pending.push_back(item->child.get());
        }
    }
    return root;
}

// A page's title is its label only when it differs from the file id; otherwise the label is the
// number, such as "3".
std::string DjVuEngineImpl::GetPageLabel(int pageNo) const {
    for (const djvu::PageFile& f : files_) {
        if (f.pageNo == pageNo && f.title != f.id) {
            return f.title;
        }
    }
    return std::to_string(pageNo);
}

int DjVuEngineImpl::GetPageByLabel(const std::string& label) const {
    for (const djvu::PageFile& f : files_) {
        // Titles are compared without regard to case; a label that matches no titled page falls to
        // the base class.
        if (f.title != f.id && str::EqualsI(f.title, label)) {
            return f.pageNo;
        }
    }
    return DocEngine::GetPageByLabel(label);
}

void DjVuEngineImpl::UpdateUserAnnotations(const std::vector<UserAnnotation>* list) {
    std::lock_guard lock(lib_->lock);
    // A null list clears the annotations. The lock is taken because RenderBitmap reads them while
    // holding it.
    userAnnots_ = list ? *list : std::vector<UserAnnotation>();
}

std::vector<uint8_t> DjVuEngineImpl::GetFileData() {
    // Empty when the file cannot be read.
    return file::ReadAll(fileName_).value_or(std::vector<uint8_t>());
}

bool DjVuEngineImpl::SaveFileAs(const std::string& path, bool includeUserAnnots) {
    std::vector<uint8_t> data = GetFileData();
    // Empty data counts as failure, so an unreadable source never overwrites path with nothing.
    return !data.empty() && file::ReplaceFile(path, data);
}

std::unique_ptr<DocEngine> DjVuEngineImpl::Clone() {
    // Makes a fresh load of the same file on the shared context; the annotations are copied under
    // the lock once the load succeeds.
    auto clone = std::make_unique<DjVuEngineImpl>(lib_);
    if (!clone->Load(fileName_)) {
        return nullptr;
    }
    std::lock_guard lock(lib_->lock);
    clone->userAnnots_ = userAnnots_;
    return clone;
}

}  // namespace

namespace DjVuEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path) {
    // Returns no engine when the process has no library context or the file does not load.
    DjVuLibrary* lib = DjVuLibrary::Get();
    if (!lib) {
        return nullptr;
    }
    auto engine = std::make_unique<DjVuEngineImpl>(lib);
    if (!engine->Load(path)) {
        return nullptr;
    }
    return engine;
}

}  // namespace DjVuEngine
