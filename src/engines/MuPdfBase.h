// What every engine that draws through MuPDF shares (PDF, XPS, ebook pages):
// the library context with its locks, small RAII handles, the display-list
// cache, rendering with abort, bitmap conversion, text extraction and the
// drawing of user annotations. Opening documents, page trees, passwords,
// outlines and saving stay in each engine.
//
// MuPDF reports errors with setjmp/longjmp (fz_try). Inside an fz_try body
// keep plain C: no locals with destructors, nothing that throws a C++
// exception. Handles declared before the fz_try and marked with fz_var()
// survive a thrown error and are dropped by their destructors.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

#include "engines/DocEngine.h"
#include "engines/MuPdfRecordingDevice.h"

// ---- RAII for MuPDF handles ----

// Owns one reference to a MuPDF object. Any context of the same family can
// drop it, so the handle keeps the one it was given.
template <typename T, auto Drop>
class FzHandle {
  public:
    FzHandle() = default;
    FzHandle(fz_context* ctx, T* p) : ctx_(ctx), p_(p) {}
    ~FzHandle() { reset(); }
    FzHandle(const FzHandle&) = delete;
    FzHandle& operator=(const FzHandle&) = delete;
    FzHandle(FzHandle&& o) noexcept : ctx_(o.ctx_), p_(std::exchange(o.p_, nullptr)) {}
    FzHandle& operator=(FzHandle&& o) noexcept {
        if (this != &o) {
            reset();
            ctx_ = o.ctx_;
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }
    void reset(fz_context* ctx = nullptr, T* p = nullptr) {
        if (p_) Drop(ctx_, p_);
        if (ctx) ctx_ = ctx;
        p_ = p;
    }

  private:
    fz_context* ctx_ = nullptr;
    T* p_ = nullptr;
};

using FzBuffer = FzHandle<fz_buffer, fz_drop_buffer>;
using FzStream = FzHandle<fz_stream, fz_drop_stream>;
using FzDocument = FzHandle<fz_document, fz_drop_document>;
using FzPage = FzHandle<fz_page, fz_drop_page>;
using FzDevice = FzHandle<fz_device, fz_drop_device>;
using FzPixmap = FzHandle<fz_pixmap, fz_drop_pixmap>;
using FzDisplayList = FzHandle<fz_display_list, fz_drop_display_list>;
using FzPath = FzHandle<fz_path, fz_drop_path>;
using FzStrokeState = FzHandle<fz_stroke_state, fz_drop_stroke_state>;
using FzStextPage = FzHandle<fz_stext_page, fz_drop_stext_page>;

// ---- context ----

// MuPDF's resource store limit for one document.
constexpr size_t kMuPdfStoreLimit = 256 << 20;

// One engine's MuPDF context family.
//
// Threading: MuPDF wants one context per thread. Ctx() returns the calling
// thread's own clone of the base context, made on first use; the library's
// internal locks are FZ_LOCK_MAX std::mutex. A context does not make a
// document thread-safe: engines serialise document and page use with their
// own lock (MuPdfEngine::ctxAccess_). Clones live until this object is
// destroyed, which happens after every thread stopped using it.
class MuPdfContext {
  public:
    // Null when MuPDF cannot make a context. Installs the loader of
    // installed fonts for fonts that documents name without embedding.
    static std::unique_ptr<MuPdfContext> Create(size_t storeLimit = kMuPdfStoreLimit);
    ~MuPdfContext();
    MuPdfContext(const MuPdfContext&) = delete;
    MuPdfContext& operator=(const MuPdfContext&) = delete;

    fz_context* Ctx();

  private:
    MuPdfContext() = default;
    static void Lock(void* user, int lock) noexcept;
    static void Unlock(void* user, int lock) noexcept;

    std::mutex locks_[FZ_LOCK_MAX];
    fz_context* base_ = nullptr;
    std::mutex clonesAccess_;  // guards clones_
    std::vector<std::pair<std::thread::id, fz_context*>> clones_;
};

// Bytes MuPDF allocated minus bytes it freed on the calling thread, over all
// contexts. The difference across a recording is the size of the list made.
int64_t MuPdfThreadAllocBalance();

// ---- display lists ----

// Recorded pages, most recently used first. Keeps the two newest lists,
// then more while their total stays below kMaxBytes, and at most kMaxEntries.
//
// Threading: its own lock guards the entries and their reference counts; it
// is the innermost lock of an engine. A list handed out through a Ref stays
// valid (and may be replayed on any thread) until the Ref goes, even when
// the cache has let the entry go meanwhile.
class DisplayListCache {
  public:
    static constexpr size_t kMaxBytes = 40 << 20;
    static constexpr size_t kMaxEntries = 8;

    struct Entry;
    // A counted reference to an entry.
    class Ref {
      public:
        Ref() = default;
        ~Ref() { reset(); }
        Ref(Ref&& o) noexcept : cache_(o.cache_), entry_(std::exchange(o.entry_, nullptr)) {}
        Ref& operator=(Ref&& o) noexcept;
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        explicit operator bool() const { return entry_ != nullptr; }
        fz_display_list* list() const;
        void reset();

      private:
        friend class DisplayListCache;
        Ref(DisplayListCache* cache, Entry* entry) : cache_(cache), entry_(entry) {}
        DisplayListCache* cache_ = nullptr;
        Entry* entry_ = nullptr;
    };

    explicit DisplayListCache(MuPdfContext& ctx) : ctx_(ctx) {}
    // Every Ref must be gone.
    ~DisplayListCache();

    // The page's list, moved to the front; none when it is not cached.
    Ref Find(int pageNo);
    // Makes room for one more list (call before recording one).
    void Trim();
    // Takes over `list` (`bytes` large) as the newest entry.
    Ref Add(int pageNo, fz_display_list* list, size_t bytes);
    // Lets every entry go (those still referenced go with their last Ref).
    void Clear();

    // Pages of the cached entries, newest first.
    std::vector<int> CachedPages() const;
    // Entries not yet freed: cached ones and let-go ones still referenced.
    size_t LiveEntries() const;

  private:
    void Release(Entry* e);
    void LetGo(Entry* e);  // called with access_ held

    MuPdfContext& ctx_;
    mutable std::mutex access_;
    std::vector<Entry*> entries_;  // newest first
    size_t live_ = 0;
};

// ---- aborting ----

// A library cookie that follows an AbortCookie while it lives: `cookie`, or
// the calling thread's AbortScope cookie when that is null. Aborting stops
// the library at its next check (between content operators, display list
// nodes, form XObjects).
class LinkedFzCookie {
  public:
    explicit LinkedFzCookie(AbortCookie* cookie = nullptr);
    ~LinkedFzCookie();
    LinkedFzCookie(const LinkedFzCookie&) = delete;
    LinkedFzCookie& operator=(const LinkedFzCookie&) = delete;

    fz_cookie* get() { return &fz_; }
    bool Aborted() const { return fz_.abort != 0 || (cookie_ && cookie_->IsAborted()); }

  private:
    fz_cookie fz_{};
    AbortCookie* cookie_;
    int hookId_ = 0;
};

// ---- pixels, text and user annotations ----

// Pages with at most 256 colours (text, greyscale scans) become one byte per
// pixel with a palette; anything else keeps the 32-bit bitmap it came in.
std::unique_ptr<RenderedBitmap> CompactBitmap(std::unique_ptr<RenderedBitmap> bgrx);

// Draws user annotations (in page space, mapped to the device by `ctm`)
// on `dev`. Annotations outside `clip` (device space) are skipped; an abort
// of `cookie` stops the loop. Library errors are caught here.
void DrawUserAnnotations(fz_context* ctx, fz_device* dev, fz_matrix ctm, const fz_rect* clip,
                         const std::vector<UserAnnotation>& annots, fz_cookie* cookie);

// Page text from a structured-text page, with one rectangle per UTF-16 unit
// when `coords` is given; each line ends with `lineSep`, whose units get
// empty rectangles. This is the one place where characters become page
// text, so every MuPDF engine extracts text by the same rules.
std::u16string StextPageToText(const fz_stext_page* page, std::u16string_view lineSep,
                               std::vector<IRect>* coords);

// ---- the engine base ----

// Takes an engine lock. Work under an AbortScope stops waiting once its
// cookie is aborted and gets the lock unowned: another thread's page load may
// hold the lock for seconds, and work that can be abandoned (a render, the
// UI thread's measuring under a DeadlineCookie) should not wait that long.
std::unique_lock<std::recursive_mutex> LockUnlessAborted(std::recursive_mutex& m);

// The DocEngine operations that every MuPDF-drawn engine shares: rendering
// (with a display-list cache for the view), content boxes, text extraction,
// the clip hint and user annotations. An engine supplies its pages through
// the hooks below; it may load any fz_document/fz_page of its own, or draw
// pages from its own operations.
//
// Threading: called from the UI, render and search threads at once.
// - ctxAccess_ (re-entrant) serialises every use of the engine's document
//   and pages; derived engines take it around their own library calls.
// - pagesAccess_ (re-entrant) is held while a page's display list is
//   recorded, so a page is never recorded twice. When both are needed,
//   pagesAccess_ comes first.
// - What the UI thread needs while a page renders (the clip hint, image
//   rectangles) is published once without either lock, so it never
//   waits for a render.
// - Replaying a cached display list takes neither: each thread draws with
//   its own context, and the list is kept alive by its cache reference.
// - The user annotation list has its own lock.
// The font list property: the lines in natural order, one per line.
std::string FontListText(std::vector<std::string> lines);

class MuPdfEngine : public DocEngine {
  public:
    ~MuPdfEngine() override;

    std::unique_ptr<RenderedBitmap> RenderBitmap(int pageNo, float zoom, int rotation,
                                                 const DRect* pageRect, RenderTarget target,
                                                 AbortCookie* cookie) override;
    DRect PageContentBox(int pageNo, RenderTarget target) override;
    std::u16string ExtractPageText(int pageNo, std::u16string_view lineSep,
                                   std::vector<IRect>* coords, RenderTarget target) override;
    bool HasClipOptimizations(int pageNo) override;
    void UpdateUserAnnotations(const std::vector<UserAnnotation>* list) override;

    // For printing vector sheets: the calling thread's context, and the page
    // drawn for the Print target on `dev` (a device of that context), page
    // coordinates mapped by `ctm`. Closes the device; false when the page
    // cannot be drawn or `cookie` was aborted.
    fz_context* ThreadContext() { return Ctx(); }
    bool RunPageForPrint(int pageNo, fz_device* dev, fz_matrix ctm, AbortCookie* cookie);

  protected:
    MuPdfEngine();

    // False when no context could be made; the engine is then unusable.
    bool HasContext() const { return muctx_ != nullptr; }
    // The calling thread's context.
    fz_context* Ctx() { return muctx_->Ctx(); }
    // The context family, for helpers that keep state per family (fonts).
    MuPdfContext& Context() { return *muctx_; }
    // Sizes the per-page state of this base; call once the page count is known.
    bool InitPageState(int pageCount);
    // Lets the cached display lists go; call before dropping the document.
    void DropDisplayLists() { if (lists_) lists_->Clear(); }
    std::vector<UserAnnotation> UserAnnotationsCopy() const;
    // Where the page draws images, in page coordinates, once its first view
    // render has noted them; null before. Read without locks (the UI thread
    // may use it); never changes once published.
    const std::vector<DRect>* PageImageRects(int pageNo) const;

    // Makes the page ready to draw (loading it if needed). May take the
    // engine's locks; false when the page cannot be drawn.
    virtual bool PreparePage(int pageNo) = 0;
    // The library bounds of a prepared page: the space RunPageContent draws
    // in. Called with ctxAccess_ held; false on failure.
    virtual bool PageBounds(fz_context* ctx, int pageNo, fz_rect* bounds) = 0;
    // Maps the library's page space (of bounds `bounds`) onto page
    // coordinates, whose box is PageMediabox. Called with ctxAccess_ held.
    // By default the library's bounds are the box, moved to the origin.
    virtual fz_matrix LibraryToPage(fz_context* ctx, int pageNo, fz_rect bounds) {
        return fz_translate(-bounds.x0, -bounds.y0);
    }
    // Runs the page's content on `dev`. Called with ctxAccess_ held, inside
    // fz_try: may fz_throw, but no C++ exception may leave it (it would skip
    // MuPDF's error stack); catch them and fz_throw instead.
    virtual void RunPageContent(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                                RenderTarget target, fz_cookie* cookie) = 0;
    // Whether the page's own content uses transparency (then highlights need
    // no group of their own). Called without locks: read only what page
    // loading fixed.
    virtual bool PageUsesTransparency(int pageNo) { return false; }
    // Whether the page has been prepared already; read without locks.
    virtual bool IsPagePrepared(int pageNo) = 0;

    // Runs a prepared page on `dev` (device space by `ctm`), with its user
    // annotations on top, and closes the device. For the view, the page's
    // display list is replayed, or recorded on first use when allowCache.
    bool RunPage(int pageNo, fz_device* dev, fz_matrix ctm, RenderTarget target, const fz_rect* clip,
                 bool allowCache, fz_cookie* cookie);

    mutable std::recursive_mutex ctxAccess_;
    mutable std::recursive_mutex pagesAccess_;

  private:
    // For a prepared page: its box (PageMediabox) and the map from the
    // library's page space onto it. False when the page cannot be drawn.
    bool GetPageSpace(fz_context* ctx, int pageNo, DRect* box, fz_matrix* toPage, fz_rect* bounds = nullptr);

    // Published once by the recording of the page (under pagesAccess_):
    // `rects` is written first, then `state` leaves kUnknown with release
    // order, so readers that see the state need no lock.
    enum ImageState { kUnknown, kClipCheap, kFullPageImage };
    struct PageImages {
        std::vector<DRect> rects;
        std::atomic<int> state{kUnknown};
    };
    void PublishImages(fz_context* ctx, int pageNo, fz_rect bounds, RecordedImages& images);
    bool RecordAndDraw(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm, const fz_rect* clip,
                       bool group, fz_cookie* cookie, DisplayListCache::Ref* entry);
    bool RunContentDirect(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                          RenderTarget target, const fz_rect* clip, bool group, fz_cookie* cookie);

    std::unique_ptr<MuPdfContext> muctx_;
    std::unique_ptr<DisplayListCache> lists_;
    int pageCount_ = 0;
    std::unique_ptr<PageImages[]> images_;
    mutable std::mutex annotsAccess_;
    std::vector<UserAnnotation> userAnnots_;  // annotsAccess_
};
