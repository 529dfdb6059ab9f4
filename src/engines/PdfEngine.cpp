#include "engines/PdfEngine.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <mutex>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}
#include <utf8proc.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engines/EngineFactory.h"
#include "engines/MuPdfRecordingDevice.h"
#include "engines/SystemFonts.h"
#include "utils/FileUtil.h"

// MuPDF reports errors with setjmp/longjmp (fz_try). Every function below
// that uses fz_try keeps objects with destructors outside the try block, so
// a thrown error never skips one.

namespace {

// Files up to this size are parsed from memory, larger ones from disk.
constexpr int64_t kMaxInMemoryFile = 10 * 1024 * 1024 - 1;
constexpr size_t kStoreLimit = 256 << 20;
// The display-list cache keeps the two newest lists, then adds lists while
// their total stays below this size, and never more than 7 entries.
constexpr size_t kMaxListCacheBytes = 40 << 20;
constexpr size_t kMaxListCacheEntries = 7;

// ---- context with our locks and an allocation counter ----

// Counts live bytes so that the display-list cache can tell how large a
// recorded list is (MuPDF does not expose that).
struct AllocCounter {
    std::atomic<int64_t> live{0};
};

void* CountingMalloc(void* user, size_t size) {
    void* p = malloc(size);
    if (p) static_cast<AllocCounter*>(user)->live += (int64_t)malloc_usable_size(p);
    return p;
}

void* CountingRealloc(void* user, void* old, size_t size) {
    int64_t before = old ? (int64_t)malloc_usable_size(old) : 0;
    void* p = realloc(old, size);
    if (p) static_cast<AllocCounter*>(user)->live += (int64_t)malloc_usable_size(p) - before;
    else if (size == 0) static_cast<AllocCounter*>(user)->live -= before;
    return p;
}

void CountingFree(void* user, void* p) {
    if (p) static_cast<AllocCounter*>(user)->live -= (int64_t)malloc_usable_size(p);
    free(p);
}

// Every MuPDF lock maps onto the engine's one re-entrant context lock.
void LockContext(void* user, int) {
    static_cast<std::recursive_mutex*>(user)->lock();
}
void UnlockContext(void* user, int) {
    static_cast<std::recursive_mutex*>(user)->unlock();
}

// ---- installed fonts for fonts a document names but does not embed ----

fz_font* LoadFontFile(fz_context* ctx, const std::optional<SystemFontFile>& file) {
    if (!file) {
        return nullptr;
    }
    fz_font* volatile font = nullptr;
    fz_try(ctx) {
        font = fz_new_font_from_file(ctx, nullptr, file->path.c_str(), file->index, 0);
    }
    fz_catch(ctx) {
        font = nullptr;  // MuPDF's own substitutes take over
    }
    return font;
}

fz_font* LoadSystemFont(fz_context* ctx, const char* name, int bold, int italic, int) {
    return LoadFontFile(ctx, FindSystemFont(name ? name : "", bold != 0, italic != 0));
}

fz_font* LoadSystemCjkFont(fz_context* ctx, const char*, int ordering, int serif) {
    static const char* const kLangs[] = {"zh-tw", "zh-cn", "ja", "ko"};
    if (ordering < 0 || ordering > 3) {
        return nullptr;
    }
    return LoadFontFile(ctx, FindSystemCjkFont(kLangs[ordering], serif != 0));
}

struct DisplayListEntry {
    int pageNo = 0;
    fz_display_list* list = nullptr;
    int refs = 0;
    size_t bytes = 0;
    bool removed = false;  // no longer in the cache; freed when refs drops to 0
};

// Per-page state. `page` is written once under both locks and may be read
// without a lock; `box` is published through `boxKnown`.
struct PageInfo {
    pdf_obj* ref = nullptr;
    std::atomic<pdf_page*> page{nullptr};
    std::atomic<bool> boxKnown{false};
    DRect box;
    bool imagesKnown = false;  // guarded by pagesAccess
    std::vector<fz_rect> imageRects;
};

const char* UsageFor(RenderTarget target) {
    switch (target) {
        case RenderTarget::Print: return "Print";
        case RenderTarget::Export: return "Export";
        case RenderTarget::View: break;
    }
    return "View";
}

DRect ToDRect(fz_rect r) {
    return DRect::FromXY(r.x0, r.y0, r.x1, r.y1);
}

fz_rect ToFzRect(const DRect& r) {
    return fz_make_rect((float)r.x, (float)r.y, (float)(r.x + r.dx), (float)(r.y + r.dy));
}

fz_matrix ToFzMatrix(const ViewTransform& m) {
    return fz_make_matrix(m.a, m.b, m.c, m.d, m.e, m.f);
}

std::string HexKey(const uint8_t digest[16], const uint8_t key[32]) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 48; i++) {
        uint8_t b = i < 16 ? digest[i] : key[i - 16];
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// Hands a known key to the library without asking (used by Clone).
class KeyPasswordUI : public PasswordUI {
  public:
    explicit KeyPasswordUI(const uint8_t key[32]) { memcpy(key_, key, 32); }
    std::optional<std::string> GetPassword(const std::string&, const uint8_t*, uint8_t decryptionKey[32],
                                           bool* saveKey) override {
        memcpy(decryptionKey, key_, 32);
        *saveKey = true;
        return std::nullopt;
    }

  private:
    uint8_t key_[32];
};

class PdfEngineImpl : public DocEngine {
  public:
    PdfEngineImpl();
    ~PdfEngineImpl() override;

    bool LoadFromFile(const std::string& path, PasswordUI* pwdUI);
    bool LoadFromData(std::vector<uint8_t> data, PasswordUI* pwdUI);

    std::unique_ptr<DocEngine> Clone() override;
    int PageCount() const override { return pageCount_; }
    DRect PageMediabox(int pageNo) override;
    DRect PageContentBox(int pageNo, RenderTarget target) override;
    std::unique_ptr<RenderedBitmap> RenderBitmap(int pageNo, float zoom, int rotation,
                                                 const DRect* pageRect, RenderTarget target,
                                                 AbortCookie* cookie) override;
    std::vector<uint8_t> GetFileData() override;
    bool SaveFileAs(const std::string& path, bool includeUserAnnots) override;
    bool HasClipOptimizations(int pageNo) override;
    int PreferredLayout() override;
    bool SupportsAnnotation(bool forSaving) const override { return !forSaving; }
    void UpdateUserAnnotations(const std::vector<UserAnnotation>* list) override;
    float GetFileDPI() const override { return 72.0f; }
    const char* GetDefaultFileExt() const override { return ".pdf"; }
    bool IsPasswordProtected() const override { return isProtected_; }
    std::string GetDecryptionKey() const override { return decryptionKey_; }
    bool LoadPageForBench(int pageNo) override { return GetPdfPage(pageNo, false) != nullptr; }

  private:
    bool OpenStream(fz_buffer* buf, const std::string& diskPath);
    bool OpenEmbedded(const EmbeddedObjectRef& ref);
    bool Authenticate(PasswordUI* pwdUI);
    bool TryPassword(const std::string& password);
    void ComputeFingerprint(uint8_t digest[16]);
    bool FinishLoading();
    void CollectPageRefs();
    pdf_page* GetPdfPage(int pageNo, bool failIfBusy);
    DRect ComputeMediabox(pdf_obj* pageObj, int pageNo);
    DisplayListEntry* FindDisplayList(int pageNo);
    DisplayListEntry* AddDisplayList(int pageNo, fz_display_list* list, size_t bytes,
                                     std::vector<fz_rect> imageRects);
    void ReleaseDisplayList(DisplayListEntry* entry);
    void TrimDisplayListCache();
    bool RunPage(int pageNo, pdf_page* page, fz_device* dev, fz_matrix ctm, RenderTarget target,
                 const fz_rect* clip, bool allowCache, fz_cookie* cookie);
    void DrawUserAnnotations(fz_device* dev, fz_matrix ctm, const fz_rect* clip,
                             const std::vector<UserAnnotation>& annots, fz_cookie* cookie);
    std::unique_ptr<RenderedBitmap> ToRenderedBitmap(std::unique_ptr<RenderedBitmap> bgra);

    mutable std::recursive_mutex ctxAccess_;
    mutable std::recursive_mutex pagesAccess_;
    AllocCounter allocCounter_;
    fz_context* ctx_ = nullptr;
    pdf_document* doc_ = nullptr;
    fz_buffer* data_ = nullptr;  // the document's bytes when parsed from memory
    std::string diskPath_;       // the file part of the path, read when data_ is null
    bool fromData_ = false;      // made from memory, not from a file

    int pageCount_ = 0;
    std::unique_ptr<PageInfo[]> pages_;
    bool isProtected_ = false;
    bool encrypted_ = false;
    std::string decryptionKey_;
    uint8_t keyInUse_[32] = {};

    std::vector<DisplayListEntry*> lists_;  // most recently used first; pagesAccess
    std::vector<UserAnnotation> userAnnots_;  // ctxAccess
};

PdfEngineImpl::PdfEngineImpl() {
    fz_alloc_context alloc = {&allocCounter_, CountingMalloc, CountingRealloc, CountingFree};
    fz_locks_context locks = {&ctxAccess_, LockContext, UnlockContext};
    ctx_ = fz_new_context(&alloc, &locks, kStoreLimit);
    if (ctx_) {
        fz_install_load_system_font_funcs(ctx_, LoadSystemFont, LoadSystemCjkFont, nullptr);
    }
}

PdfEngineImpl::~PdfEngineImpl() {
    std::lock_guard pagesLock(pagesAccess_);
    std::lock_guard ctxLock(ctxAccess_);
    if (!ctx_) {
        return;
    }
    for (DisplayListEntry* e : lists_) {
        fz_drop_display_list(ctx_, e->list);
        delete e;
    }
    lists_.clear();
    for (int i = 0; pages_ && i < pageCount_; i++) {
        fz_drop_page(ctx_, (fz_page*)pages_[i].page.load());
    }
    pages_.reset();
    pdf_drop_document(ctx_, doc_);
    fz_drop_buffer(ctx_, data_);
    fz_drop_context(ctx_);
}

bool PdfEngineImpl::LoadFromFile(const std::string& path, PasswordUI* pwdUI) {
    if (!ctx_) {
        return false;
    }
    fileName_ = path;
    auto [filePart, refs] = SplitEmbeddedSuffixes(path);
    diskPath_ = filePart;
    std::lock_guard lock(ctxAccess_);
    fz_buffer* volatile buf = nullptr;
    int64_t size = file::GetSize(filePart);
    if (size >= 1 && size <= kMaxInMemoryFile) {
        fz_try(ctx_) {
            buf = fz_read_file(ctx_, filePart.c_str());
        }
        fz_catch(ctx_) {
            return false;
        }
    } else if (size < 0) {
        fz_warn(ctx_, "cannot open file %s", filePart.c_str());
        return false;
    }
    if (!OpenStream(buf, filePart) || !Authenticate(pwdUI)) {
        return false;
    }
    for (const EmbeddedObjectRef& ref : refs) {
        if (!OpenEmbedded(ref) || !Authenticate(pwdUI)) {
            return false;
        }
    }
    return FinishLoading();
}

bool PdfEngineImpl::LoadFromData(std::vector<uint8_t> data, PasswordUI* pwdUI) {
    if (!ctx_ || data.empty()) {
        return false;
    }
    fromData_ = true;
    std::lock_guard lock(ctxAccess_);
    fz_buffer* volatile buf = nullptr;
    fz_try(ctx_) {
        buf = fz_new_buffer_from_copied_data(ctx_, data.data(), data.size());
    }
    fz_catch(ctx_) {
        return false;
    }
    return OpenStream(buf, {}) && Authenticate(pwdUI) && FinishLoading();
}

// Takes ownership of `buf` (may be null: then the file is streamed from disk).
bool PdfEngineImpl::OpenStream(fz_buffer* buf, const std::string& diskPath) {
    fz_stream* volatile stm = nullptr;
    pdf_document* volatile doc = nullptr;
    fz_var(stm);
    fz_var(doc);
    fz_try(ctx_) {
        stm = buf ? fz_open_buffer(ctx_, buf) : fz_open_file(ctx_, diskPath.c_str());
        doc = pdf_open_document_with_stream(ctx_, stm);
    }
    fz_always(ctx_) {
        fz_drop_stream(ctx_, stm);
    }
    fz_catch(ctx_) {
        fz_drop_buffer(ctx_, buf);
        return false;
    }
    pdf_drop_document(ctx_, doc_);
    fz_drop_buffer(ctx_, data_);
    doc_ = doc;
    data_ = buf;
    return true;
}

bool PdfEngineImpl::OpenEmbedded(const EmbeddedObjectRef& ref) {
    fz_buffer* volatile buf = nullptr;
    fz_var(buf);
    fz_try(ctx_) {
        if (ref.objNum < 1 || ref.objNum >= pdf_xref_len(ctx_, doc_) ||
            !pdf_obj_num_is_stream(ctx_, doc_, ref.objNum)) {
            fz_throw(ctx_, FZ_ERROR_GENERIC, "no embedded stream %d", ref.objNum);
        }
        buf = pdf_load_stream_number(ctx_, doc_, ref.objNum);
    }
    fz_catch(ctx_) {
        return false;
    }
    if (!buf || fz_buffer_storage(ctx_, buf, nullptr) == 0) {
        fz_drop_buffer(ctx_, buf);
        return false;
    }
    return OpenStream(buf, {});
}

void PdfEngineImpl::ComputeFingerprint(uint8_t digest[16]) {
    std::vector<uint8_t> data = GetFileData();
    if (data.empty()) {
        fz_warn(ctx_, "couldn't read stream data, using a nullptr fingerprint instead");
        memset(digest, 0, 16);
        return;
    }
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data.data(), data.size());
    fz_md5_final(&md5, digest);
}

bool PdfEngineImpl::TryPassword(const std::string& password) {
    volatile int ok = 0;
    fz_try(ctx_) {
        ok = pdf_authenticate_password(ctx_, doc_, password.c_str());
    }
    fz_catch(ctx_) {
        ok = 0;
    }
    return ok != 0;
}

// Called with ctxAccess held.
bool PdfEngineImpl::Authenticate(PasswordUI* pwdUI) {
    volatile int needs = 0;
    fz_try(ctx_) {
        needs = pdf_needs_password(ctx_, doc_);
    }
    fz_catch(ctx_) {
        return false;
    }
    if (!needs) {
        return true;
    }
    encrypted_ = true;
    if (TryPassword("")) {
        memcpy(keyInUse_, pdf_crypt_key(ctx_, doc_->crypt), 32);
        return true;
    }
    isProtected_ = true;
    if (!pwdUI) {
        return false;
    }
    uint8_t digest[16];
    ComputeFingerprint(digest);
    uint8_t* key = pdf_crypt_key(ctx_, doc_->crypt);
    for (;;) {
        bool saveKey = false;
        std::optional<std::string> pwd = pwdUI->GetPassword(fileName_, digest, key, &saveKey);
        if (!pwd) {
            // A remembered key is used as it is; without one the user cancelled.
            if (saveKey) {
                memcpy(keyInUse_, key, 32);
            }
            return saveKey;
        }
        bool ok = TryPassword(*pwd);
        if (!ok) {
            // Passwords typed in another normalisation form (accents, ligatures).
            if (char* nfkc = (char*)utf8proc_NFKC((const utf8proc_uint8_t*)pwd->c_str())) {
                std::string normalised = nfkc;
                free(nfkc);
                ok = normalised != *pwd && TryPassword(normalised);
            }
        }
        if (ok) {
            memcpy(keyInUse_, key, 32);
            if (saveKey) {
                decryptionKey_ = HexKey(digest, key);
            }
            return true;
        }
    }
}

bool PdfEngineImpl::FinishLoading() {
    volatile int count = 0;
    fz_try(ctx_) {
        count = pdf_count_pages(ctx_, doc_);
    }
    fz_catch(ctx_) {
        count = 0;
    }
    if (count <= 0) {
        fz_warn(ctx_, "document has no pages");
        return false;
    }
    pages_.reset(new (std::nothrow) PageInfo[count]);
    if (!pages_) {
        return false;
    }
    pageCount_ = count;
    CollectPageRefs();
    return true;
}

// Walks the page tree iteratively, so a deep or cyclic tree cannot exhaust
// the stack. A node promising more pages than it holds leaves the missing
// pages empty so that later pages keep their numbers.
void PdfEngineImpl::CollectPageRefs() {
    struct Frame {
        pdf_obj* kids;
        int index;
        int expectedEnd;
    };
    std::vector<Frame> stack;
    stack.reserve(16);
    int t = 0;
    int* volatile pt = &t;  // read after a longjmp, so kept in memory
    fz_try(ctx_) {
        pdf_obj* root = pdf_dict_getp(ctx_, pdf_trailer(ctx_, doc_), "Root/Pages/Kids");
        if (!pdf_is_array(ctx_, root)) {
            fz_throw(ctx_, FZ_ERROR_GENERIC, "no page tree");
        }
        pdf_mark_obj(ctx_, root);
        stack.push_back({root, 0, pageCount_});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.index >= pdf_array_len(ctx_, top.kids)) {
                pdf_unmark_obj(ctx_, top.kids);
                if (*pt < top.expectedEnd) {
                    *pt = top.expectedEnd;
                }
                stack.pop_back();
                continue;
            }
            pdf_obj* kid = pdf_array_get(ctx_, top.kids, top.index++);
            pdf_obj* type = pdf_dict_get(ctx_, kid, PDF_NAME(Type));
            const char* typeName = pdf_to_name(ctx_, type);
            bool isNode;
            if (*typeName) {
                isNode = strcmp(typeName, "Pages") == 0;
            } else {
                isNode = pdf_dict_get(ctx_, kid, PDF_NAME(Kids)) &&
                         !pdf_dict_get(ctx_, kid, PDF_NAME(MediaBox));
            }
            if (!isNode) {
                if (*typeName ? strcmp(typeName, "Page") != 0
                              : !pdf_dict_get(ctx_, kid, PDF_NAME(MediaBox))) {
                    fz_warn(ctx_, "non-page object in page tree (%s)", typeName);
                }
                if (*pt >= pageCount_) {
                    fz_throw(ctx_, FZ_ERROR_GENERIC, "found more /Page objects than anticipated");
                }
                pages_[*pt].ref = kid;
                (*pt)++;
            }
            pdf_obj* countObj = pdf_dict_get(ctx_, kid, PDF_NAME(Count));
            int count = pdf_is_real(ctx_, countObj) ? (int)lroundf(pdf_to_real(ctx_, countObj))
                                                     : pdf_to_int(ctx_, countObj);
            pdf_obj* kidKids = pdf_dict_get(ctx_, kid, PDF_NAME(Kids));
            if (count > 0 && pdf_is_array(ctx_, kidKids)) {
                if (pdf_mark_obj(ctx_, kidKids)) {
                    fz_throw(ctx_, FZ_ERROR_GENERIC, "cycle in page tree");
                }
                stack.push_back({kidKids, 0, *pt + count});
            }
        }
    }
    fz_catch(ctx_) {
        for (const Frame& f : stack) {
            pdf_unmark_obj(ctx_, f.kids);
        }
        fz_warn(ctx_, "Couldn't load all page objects");
    }
}

DRect PdfEngineImpl::ComputeMediabox(pdf_obj* pageObj, int pageNo) {
    fz_rect media = fz_empty_rect, crop = fz_empty_rect;
    volatile float userUnit = 1.0f;
    volatile int rotate = 0;
    fz_try(ctx_) {
        media = pdf_to_rect(ctx_, pdf_dict_get_inheritable(ctx_, pageObj, PDF_NAME(MediaBox)));
        crop = pdf_to_rect(ctx_, pdf_dict_get_inheritable(ctx_, pageObj, PDF_NAME(CropBox)));
        pdf_obj* rot = pdf_dict_get_inheritable(ctx_, pageObj, PDF_NAME(Rotate));
        rotate = pdf_is_real(ctx_, rot) ? (int)lroundf(pdf_to_real(ctx_, rot)) : pdf_to_int(ctx_, rot);
        pdf_obj* unit = pdf_dict_get(ctx_, pageObj, PDF_NAME(UserUnit));
        // Only a real number counts; an integer UserUnit is ignored.
        if (pdf_is_real(ctx_, unit)) {
            userUnit = pdf_to_real(ctx_, unit);
        }
    }
    fz_catch(ctx_) {
        return {};
    }
    if (media.x1 - media.x0 == 0 || media.y1 - media.y0 == 0) {
        fz_warn(ctx_, "cannot find page size for page %d", pageNo);
        media = fz_make_rect(0, 0, 612, 792);
    }
    media = fz_make_rect(fminf(media.x0, media.x1), fminf(media.y0, media.y1),
                         fmaxf(media.x0, media.x1), fmaxf(media.y0, media.y1));
    if (crop.x1 - crop.x0 != 0 && crop.y1 - crop.y0 != 0) {
        crop = fz_make_rect(fminf(crop.x0, crop.x1), fminf(crop.y0, crop.y1),
                            fmaxf(crop.x0, crop.x1), fmaxf(crop.y0, crop.y1));
        fz_rect inter = fz_intersect_rect(media, crop);
        if (fz_is_empty_rect(inter)) {
            return {};
        }
        media = inter;
    }
    int r = rotate % 360;
    if (r < 0) r += 360;
    if (r % 90 != 0) r = 0;
    media = fz_transform_rect(media, fz_rotate((float)r));
    float u = userUnit;
    if (!(u > 0) || !std::isfinite(u)) u = 1.0f;
    return {0, 0, (media.x1 - media.x0) * u, (media.y1 - media.y0) * u};
}

DRect PdfEngineImpl::PageMediabox(int pageNo) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return {};
    }
    PageInfo& info = pages_[pageNo - 1];
    if (info.boxKnown.load(std::memory_order_acquire)) {
        return info.box;
    }
    if (!info.ref) {
        return {};
    }
    std::lock_guard lock(ctxAccess_);
    if (info.boxKnown.load(std::memory_order_acquire)) {
        return info.box;
    }
    DRect box = ComputeMediabox(info.ref, pageNo);
    // An empty box (crop outside the media box) is computed again next time.
    if (!box.IsEmpty()) {
        info.box = box;
        info.boxKnown.store(true, std::memory_order_release);
    }
    return box;
}

pdf_page* PdfEngineImpl::GetPdfPage(int pageNo, bool failIfBusy) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return nullptr;
    }
    PageInfo& info = pages_[pageNo - 1];
    if (failIfBusy || !info.ref) {
        return info.page.load(std::memory_order_acquire);
    }
    std::lock_guard pagesLock(pagesAccess_);
    if (pdf_page* page = info.page.load(std::memory_order_acquire)) {
        return page;
    }
    std::lock_guard ctxLock(ctxAccess_);
    pdf_page* volatile page = nullptr;
    fz_try(ctx_) {
        page = pdf_load_page(ctx_, doc_, pageNo - 1);
    }
    fz_catch(ctx_) {
        return nullptr;
    }
    info.page.store(page, std::memory_order_release);
    return page;
}

void PdfEngineImpl::TrimDisplayListCache() {
    size_t total = 0;
    std::vector<DisplayListEntry*> kept;
    for (size_t i = 0; i < lists_.size(); i++) {
        DisplayListEntry* e = lists_[i];
        if (i < 2 || total + e->bytes < kMaxListCacheBytes) {
            total += e->bytes;
            kept.push_back(e);
        } else {
            e->removed = true;
            if (e->refs == 0) {
                std::lock_guard ctxLock(ctxAccess_);
                fz_drop_display_list(ctx_, e->list);
                delete e;
            }
        }
    }
    if (kept.size() > kMaxListCacheEntries) {
        DisplayListEntry* e = kept.back();
        kept.pop_back();
        e->removed = true;
        if (e->refs == 0) {
            std::lock_guard ctxLock(ctxAccess_);
            fz_drop_display_list(ctx_, e->list);
            delete e;
        }
    }
    lists_ = std::move(kept);
}

// Called with pagesAccess held: the page's cached list with a new reference,
// or null.
DisplayListEntry* PdfEngineImpl::FindDisplayList(int pageNo) {
    for (size_t i = 0; i < lists_.size(); i++) {
        if (lists_[i]->pageNo == pageNo) {
            DisplayListEntry* e = lists_[i];
            lists_.erase(lists_.begin() + (long)i);
            lists_.insert(lists_.begin(), e);
            e->refs++;
            return e;
        }
    }
    return nullptr;
}

// Called with both locks held, after a recording run. A list from a failed
// or aborted run is incomplete and never cached.
DisplayListEntry* PdfEngineImpl::AddDisplayList(int pageNo, fz_display_list* list, size_t bytes,
                                                std::vector<fz_rect> imageRects) {
    PageInfo& info = pages_[pageNo - 1];
    if (!info.imagesKnown) {
        info.imageRects = std::move(imageRects);
        info.imagesKnown = true;
    }
    auto* e = new DisplayListEntry{pageNo, list, 1, bytes, false};
    lists_.insert(lists_.begin(), e);
    return e;
}

void PdfEngineImpl::ReleaseDisplayList(DisplayListEntry* entry) {
    if (!entry) {
        return;
    }
    std::lock_guard pagesLock(pagesAccess_);
    entry->refs--;
    if (entry->refs == 0 && entry->removed) {
        std::lock_guard ctxLock(ctxAccess_);
        fz_drop_display_list(ctx_, entry->list);
        delete entry;
    }
}

void PdfEngineImpl::DrawUserAnnotations(fz_device* dev, fz_matrix ctm, const fz_rect* clip,
                                        const std::vector<UserAnnotation>& annots,
                                        fz_cookie* cookie) {
    fz_path* volatile path = nullptr;
    fz_stroke_state* volatile dashed = nullptr;
    fz_var(path);
    fz_var(dashed);
    fz_try(ctx_) {
        for (const UserAnnotation& a : annots) {
            if (cookie && cookie->abort) {
                break;
            }
            fz_rect r = ToFzRect(a.rect);
            if (clip && fz_is_empty_rect(fz_intersect_rect(fz_transform_rect(r, ctm), *clip))) {
                continue;
            }
            float color[3] = {a.r / 255.0f, a.g / 255.0f, a.b / 255.0f};
            fz_drop_path(ctx_, path);
            path = fz_new_path(ctx_);
            switch (a.type) {
                case UserAnnotationType::Highlight:
                    fz_rectto(ctx_, path, r.x0, r.y0, r.x1, r.y1);
                    fz_begin_group(ctx_, dev, fz_transform_rect(r, ctm), nullptr, 0, 0,
                                   FZ_BLEND_MULTIPLY, 1);
                    fz_fill_path(ctx_, dev, path, 0, ctm, fz_device_rgb(ctx_), color, a.a / 255.0f,
                                 fz_default_color_params);
                    fz_end_group(ctx_, dev);
                    break;
                case UserAnnotationType::Underline:
                    fz_moveto(ctx_, path, r.x0, r.y1 - 0.25f);
                    fz_lineto(ctx_, path, r.x1, r.y1 - 0.25f);
                    fz_stroke_path(ctx_, dev, path, &fz_default_stroke_state, ctm,
                                   fz_device_rgb(ctx_), color, 1, fz_default_color_params);
                    break;
                case UserAnnotationType::StrikeOut:
                    fz_moveto(ctx_, path, r.x0, (r.y0 + r.y1) / 2);
                    fz_lineto(ctx_, path, r.x1, (r.y0 + r.y1) / 2);
                    fz_stroke_path(ctx_, dev, path, &fz_default_stroke_state, ctm,
                                   fz_device_rgb(ctx_), color, 1, fz_default_color_params);
                    break;
                case UserAnnotationType::Squiggly:
                    if (!dashed) {
                        dashed = fz_new_stroke_state_with_dash_len(ctx_, 2);
                        dashed->dash_len = 2;
                        dashed->dash_list[0] = 1;
                        dashed->dash_list[1] = 1;
                        dashed->dash_phase = 0.5f;
                    }
                    fz_moveto(ctx_, path, r.x0 + 1, r.y1);
                    fz_lineto(ctx_, path, r.x1, r.y1);
                    fz_moveto(ctx_, path, r.x0, r.y1 - 0.5f);
                    fz_lineto(ctx_, path, r.x1, r.y1 - 0.5f);
                    fz_stroke_path(ctx_, dev, path, dashed, ctm, fz_device_rgb(ctx_), color, 1,
                                   fz_default_color_params);
                    break;
            }
        }
    }
    fz_always(ctx_) {
        fz_drop_path(ctx_, path);
        fz_drop_stroke_state(ctx_, dashed);
    }
    fz_catch(ctx_) {
        fz_warn(ctx_, "couldn't draw user annotations");
    }
}

// For the view, a page's first render records its display list in the same
// pass (see MuPdfRecordingDevice.h); later renders replay the list.
bool PdfEngineImpl::RunPage(int pageNo, pdf_page* page, fz_device* dev, fz_matrix ctm,
                            RenderTarget target, const fz_rect* clip, bool allowCache,
                            fz_cookie* cookie) {
    DisplayListEntry* volatile entry = nullptr;
    volatile bool record = false;
    // Held while recording so that no second list of the page is made.
    std::unique_lock pagesLock(pagesAccess_, std::defer_lock);
    if (target == RenderTarget::View) {
        pagesLock.lock();
        entry = FindDisplayList(pageNo);
        if (!entry && allowCache) {
            TrimDisplayListCache();
            record = true;
        } else {
            pagesLock.unlock();
        }
    }
    std::vector<UserAnnotation> annots;
    std::vector<fz_rect> imageRects;
    volatile bool ok = true;
    {
        std::lock_guard ctxLock(ctxAccess_);
        bool highlight = false;
        for (const UserAnnotation& a : userAnnots_) {
            if (a.pageNo == pageNo) {
                annots.push_back(a);
                highlight |= a.type == UserAnnotationType::Highlight;
            }
        }
        // Highlights multiply with the page, which needs a group around it.
        volatile bool group = highlight && !page->transparency;
        fz_rect area = clip ? *clip : fz_infinite_rect;
        fz_display_list* volatile list = nullptr;
        fz_device* volatile listDev = nullptr;
        fz_device* volatile recDev = nullptr;
        int64_t before = allocCounter_.live.load();
        fz_try(ctx_) {
            if (group) {
                fz_begin_group(ctx_, dev, area, nullptr, 1, 0, FZ_BLEND_NORMAL, 1);
            }
            if (entry) {
                fz_run_display_list(ctx_, entry->list, dev, ctm, area, cookie);
            } else if (record) {
                list = fz_new_display_list(ctx_, fz_bound_page(ctx_, (fz_page*)page));
                listDev = fz_new_list_device(ctx_, list);
                recDev = NewRecordingDevice(ctx_, listDev, dev, ctm, &imageRects);
                pdf_run_page_with_usage(ctx_, page, recDev, fz_identity, "View", cookie);
                fz_close_device(ctx_, recDev);
            } else {
                pdf_run_page_with_usage(ctx_, page, dev, ctm, UsageFor(target), cookie);
            }
            if (group) {
                fz_end_group(ctx_, dev);
            }
        }
        fz_always(ctx_) {
            fz_drop_device(ctx_, recDev);
            fz_drop_device(ctx_, listDev);
        }
        fz_catch(ctx_) {
            ok = false;
        }
        if (record) {
            if (ok && !(cookie && cookie->abort)) {
                int64_t grown = allocCounter_.live.load() - before;
                entry = AddDisplayList(pageNo, list, grown > 0 ? (size_t)grown : 0, std::move(imageRects));
            } else {
                fz_drop_display_list(ctx_, list);
            }
        }
        if (ok && !annots.empty()) {
            DrawUserAnnotations(dev, ctm, clip, annots, cookie);
        }
        fz_try(ctx_) {
            fz_close_device(ctx_, dev);
        }
        fz_catch(ctx_) {
            ok = false;
        }
    }
    if (pagesLock.owns_lock()) {
        pagesLock.unlock();
    }
    ReleaseDisplayList(entry);
    return ok && !(cookie && cookie->abort);
}

DRect PdfEngineImpl::PageContentBox(int pageNo, RenderTarget target) {
    DRect mediabox = PageMediabox(pageNo);
    pdf_page* page = GetPdfPage(pageNo, false);
    if (!page) {
        return mediabox;
    }
    fz_rect bbox = fz_empty_rect;
    fz_rect bounds;
    fz_device* dev = nullptr;
    {
        std::lock_guard ctxLock(ctxAccess_);
        fz_try(ctx_) {
            bounds = fz_bound_page(ctx_, (fz_page*)page);
            dev = fz_new_bbox_device(ctx_, &bbox);
        }
        fz_catch(ctx_) {
            return mediabox;
        }
    }
    fz_matrix toOrigin = fz_translate(-bounds.x0, -bounds.y0);
    fz_rect clip = fz_transform_rect(bounds, toOrigin);
    bool ok = RunPage(pageNo, page, dev, toOrigin, target, &clip, false, nullptr);
    {
        std::lock_guard ctxLock(ctxAccess_);
        fz_drop_device(ctx_, dev);
    }
    if (!ok || bbox.x1 < bbox.x0 || bbox.y1 < bbox.y0) {
        return mediabox;
    }
    return ToDRect(bbox).Intersect(mediabox);
}

std::unique_ptr<RenderedBitmap> PdfEngineImpl::RenderBitmap(int pageNo, float zoom, int rotation,
                                                            const DRect* pageRect,
                                                            RenderTarget target,
                                                            AbortCookie* cookie) {
    pdf_page* page = GetPdfPage(pageNo, false);
    if (!page) {
        return nullptr;
    }
    fz_matrix ctm;
    fz_irect ibox;
    {
        std::lock_guard ctxLock(ctxAccess_);
        if (!pdf_is_dict(ctx_, page->obj)) {
            return nullptr;
        }
        fz_rect bounds;
        fz_try(ctx_) {
            bounds = fz_bound_page(ctx_, (fz_page*)page);
        }
        fz_catch(ctx_) {
            return nullptr;
        }
        // Page coordinates start at the top-left of the page bounds.
        DSize size{bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
        ViewTransform view = ViewTransform::Make(size, zoom, rotation);
        ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), ToFzMatrix(view));
        fz_rect area = pageRect ? fz_transform_rect(ToFzRect(*pageRect), ToFzMatrix(view))
                                : fz_transform_rect(bounds, ctm);
        ibox = fz_round_rect(area);
    }
    int w = ibox.x1 - ibox.x0, h = ibox.y1 - ibox.y0;
    // MuPDF clears the pixmap, so the memory needs no clearing of its own.
    std::unique_ptr<RenderedBitmap> bmp =
        RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Bgrx32, w, h);
    if (!bmp) {
        return nullptr;
    }

    fz_pixmap* volatile pix = nullptr;
    fz_device* volatile dev = nullptr;
    {
        std::lock_guard ctxLock(ctxAccess_);
        fz_var(pix);
        fz_try(ctx_) {
            pix = fz_new_pixmap_with_bbox_and_data(ctx_, fz_device_bgr(ctx_), ibox, nullptr, 1,
                                                   bmp->Data());
            // White and opaque: every byte 255. A plain memset is much
            // faster than MuPDF's per-pixel clear of pixmaps with alpha.
            memset(bmp->Data(), 0xFF, bmp->ByteSize());
            dev = fz_new_draw_device(ctx_, fz_identity, pix);
        }
        fz_catch(ctx_) {
            fz_drop_pixmap(ctx_, pix);
            return nullptr;
        }
    }

    fz_cookie fzCookie;
    memset(&fzCookie, 0, sizeof(fzCookie));
    if (cookie) {
        cookie->SetAbortHook([&fzCookie] { fzCookie.abort = 1; });
    }
    fz_rect clip = fz_rect_from_irect(ibox);
    bool ok = RunPage(pageNo, page, dev, ctm, target, &clip, true, &fzCookie);
    if (cookie) {
        cookie->ClearAbortHook();
        ok = ok && !cookie->IsAborted();
    }
    {
        std::lock_guard ctxLock(ctxAccess_);
        fz_drop_device(ctx_, dev);
        fz_drop_pixmap(ctx_, pix);
    }
    if (!ok) {
        return nullptr;
    }
    return ToRenderedBitmap(std::move(bmp));
}

// The first x at or after `x` whose 4-byte pixel differs from `pixel`.
int SameRunEnd(const uint8_t* row, int x, int w, uint32_t pixel) {
#ifdef __SSE2__
    __m128i want = _mm_set1_epi32((int)pixel);
    for (; x + 4 <= w; x += 4) {
        __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (size_t)x * 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(got, want)) != 0xFFFF) {
            break;
        }
    }
#endif
    for (; x < w; x++) {
        uint32_t px;
        memcpy(&px, row + (size_t)x * 4, 4);
        if (px != pixel) {
            break;
        }
    }
    return x;
}

// Grey-only pages (most text) map each pixel to its grey value in a full
// grey ramp: no palette search needed. False when a pixel has a colour.
bool ToGreyRamp(const RenderedBitmap& bgra, RenderedBitmap& out) {
    int w = bgra.Width(), h = bgra.Height();
    for (int y = 0; y < h; y++) {
        const uint8_t* row = bgra.Row(y);
        uint8_t* dst = out.Row(y);
        int x = 0;
#ifdef __SSE2__
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
        for (; x + 4 <= w; x += 4) {
            __m128i px = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (size_t)x * 4)), rgb);
            __m128i b = _mm_and_si128(px, low);
            __m128i grey = _mm_or_si128(b, _mm_or_si128(_mm_slli_epi32(b, 8), _mm_slli_epi32(b, 16)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(grey, px)) != 0xFFFF) {
                return false;
            }
            __m128i packed = _mm_packs_epi32(b, b);  // values fit: 0..255
            packed = _mm_packus_epi16(packed, packed);
            int four = _mm_cvtsi128_si32(packed);
            memcpy(dst + x, &four, 4);
        }
#endif
        for (; x < w; x++) {
            const uint8_t* p = row + (size_t)x * 4;
            if (p[0] != p[1] || p[1] != p[2]) {
                return false;
            }
            dst[x] = p[0];
        }
    }
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; i++) {
        ramp[i] = i << 16 | i << 8 | i;
    }
    out.SetPalette(std::move(ramp));
    return true;
}

// Pages with at most 256 colours (text, greyscale scans) are kept at one
// byte per pixel; anything else stays 32-bit. Runs of one colour are the
// common case, so the loop compares whole pixels first.
std::unique_ptr<RenderedBitmap> PdfEngineImpl::ToRenderedBitmap(std::unique_ptr<RenderedBitmap> bgra) {
    int w = bgra->Width(), h = bgra->Height();
    auto pal = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Palette8, w, h);
    if (!pal) {
        return bgra;
    }
    if (ToGreyRamp(*bgra, *pal)) {
        return pal;
    }
    int16_t greyIndex[256];
    memset(greyIndex, -1, sizeof(greyIndex));
    std::vector<uint32_t> palette;
    palette.reserve(256);
    uint32_t lastPixel = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (int y = 0; y < h; y++) {
        const uint8_t* row = bgra->Row(y);
        uint8_t* out = pal->Row(y);
        int x = 0;
        while (x < w) {
            // Rendering on an opaque page keeps the fourth byte at 255, so
            // whole pixels compare equal exactly when their colours do.
            if (haveLast) {
                int end = SameRunEnd(row, x, w, lastPixel);
                if (end - x > 16) {
                    memset(out + x, lastIndex, (size_t)(end - x));
                    x = end;
                } else {
                    for (; x < end; x++) out[x] = lastIndex;
                }
                if (x == w) {
                    break;
                }
            }
            uint32_t raw;
            memcpy(&raw, row + (size_t)x * 4, 4);
            uint32_t px = raw & 0x00FFFFFF;
            uint8_t b = (uint8_t)px, g = (uint8_t)(px >> 8), r = (uint8_t)(px >> 16);
            int idx = -1;
            if (r == g && g == b) {
                idx = greyIndex[b];
            } else {
                for (size_t i = 0; i < palette.size(); i++) {
                    if (palette[i] == px) {
                        idx = (int)i;
                        break;
                    }
                }
            }
            if (idx < 0) {
                if (palette.size() == 256) {
                    return bgra;
                }
                idx = (int)palette.size();
                palette.push_back(px);
                if (r == g && g == b) {
                    greyIndex[b] = (int16_t)idx;
                }
            }
            lastPixel = raw;
            lastIndex = (uint8_t)idx;
            haveLast = true;
            out[x++] = lastIndex;
        }
    }
    pal->SetPalette(std::move(palette));
    return pal;
}

bool PdfEngineImpl::HasClipOptimizations(int pageNo) {
    if (!GetPdfPage(pageNo, true)) {
        return true;
    }
    DRect box = PageMediabox(pageNo);
    double area = box.dx * box.dy;
    std::lock_guard pagesLock(pagesAccess_);
    const PageInfo& info = pages_[pageNo - 1];
    if (!info.imagesKnown || area <= 0) {
        return true;
    }
    for (const fz_rect& r : info.imageRects) {
        DRect inter = ToDRect(r).Intersect(box);
        if (inter.dx * inter.dy / area >= 0.9) {
            return false;
        }
    }
    return true;
}

int PdfEngineImpl::PreferredLayout() {
    std::lock_guard ctxLock(ctxAccess_);
    volatile int layout = 0;
    fz_try(ctx_) {
        pdf_obj* root = pdf_dict_get(ctx_, pdf_trailer(ctx_, doc_), PDF_NAME(Root));
        const char* name = pdf_to_name(ctx_, pdf_dict_gets(ctx_, root, "PageLayout"));
        size_t len = strlen(name);
        if (len > 4 && strcmp(name + len - 5, "Right") == 0) {
            layout = Layout::BookView;
        } else if (strncmp(name, "Two", 3) == 0) {
            layout = Layout::Facing;
        }
        pdf_obj* prefs = pdf_dict_gets(ctx_, root, "ViewerPreferences");
        if (strcmp(pdf_to_name(ctx_, pdf_dict_gets(ctx_, prefs, "Direction")), "R2L") == 0) {
            layout = layout | Layout::RightToLeft;
        }
    }
    fz_catch(ctx_) {
        // keep what was read so far
    }
    return layout;
}

void PdfEngineImpl::UpdateUserAnnotations(const std::vector<UserAnnotation>* list) {
    std::lock_guard ctxLock(ctxAccess_);
    userAnnots_ = list ? *list : std::vector<UserAnnotation>();
}

std::vector<uint8_t> PdfEngineImpl::GetFileData() {
    {
        std::lock_guard ctxLock(ctxAccess_);
        if (data_) {
            unsigned char* bytes = nullptr;
            size_t len = fz_buffer_storage(ctx_, data_, &bytes);
            return std::vector<uint8_t>(bytes, bytes + len);
        }
    }
    if (diskPath_.empty()) {
        return {};
    }
    return file::ReadAll(diskPath_).value_or(std::vector<uint8_t>());
}

bool PdfEngineImpl::SaveFileAs(const std::string& path, bool includeUserAnnots) {
    // User annotations are not written into files yet: this is a plain copy.
    std::vector<uint8_t> data = GetFileData();
    if (data.empty()) {
        return false;
    }
    std::string tmp = path + ".tmp";
    if (!file::WriteAll(tmp, data.data(), data.size())) {
        remove(tmp.c_str());
        return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
}

std::unique_ptr<DocEngine> PdfEngineImpl::Clone() {
    std::unique_ptr<KeyPasswordUI> keyUI;
    std::vector<uint8_t> data;
    {
        std::lock_guard ctxLock(ctxAccess_);
        if (encrypted_) {
            keyUI = std::make_unique<KeyPasswordUI>(keyInUse_);
        }
    }
    auto clone = std::make_unique<PdfEngineImpl>();
    bool ok;
    if (fromData_) {
        ok = clone->LoadFromData(GetFileData(), keyUI.get());
    } else {
        ok = clone->LoadFromFile(fileName_, keyUI.get());
    }
    if (!ok) {
        return nullptr;
    }
    // The clone never offers a key the user did not ask to remember.
    clone->decryptionKey_ = decryptionKey_;
    clone->isProtected_ = isProtected_;
    std::lock_guard ctxLock(ctxAccess_);
    clone->userAnnots_ = userAnnots_;
    return clone;
}

}  // namespace

namespace PdfEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path, PasswordUI* pwdUI) {
    auto engine = std::make_unique<PdfEngineImpl>();
    if (!engine->LoadFromFile(path, pwdUI)) {
        return nullptr;
    }
    return engine;
}

std::unique_ptr<DocEngine> CreateFromData(std::vector<uint8_t> data, PasswordUI* pwdUI) {
    auto engine = std::make_unique<PdfEngineImpl>();
    if (!engine->LoadFromData(std::move(data), pwdUI)) {
        return nullptr;
    }
    return engine;
}

}  // namespace PdfEngine
