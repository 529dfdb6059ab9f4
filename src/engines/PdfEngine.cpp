#include "engines/PdfEngine.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}
#include <utf8proc.h>

#include "engines/EngineFactory.h"
#include "engines/MuPdfBase.h"
#include "engines/MuPdfFileStream.h"
#include "engines/PdfDocEngine.h"
#include "utils/FileUtil.h"
#include "utils/Timeline.h"

namespace {

// Files up to this size are parsed from memory, larger ones from disk.
constexpr int64_t kMaxInMemoryFile = 10 * 1024 * 1024 - 1;

using PdfDocument = FzHandle<pdf_document, pdf_drop_document>;
void DropPdfPage(fz_context* ctx, pdf_page* page) {
    fz_drop_page(ctx, (fz_page*)page);
}
using PdfPage = FzHandle<pdf_page, DropPdfPage>;
// Holds MuPDF's cached map of the page tree (not a reference to the document).
using PdfPageTreeMap = FzHandle<pdf_document, pdf_drop_page_tree>;

// Per-page state. `page` is published once (under both locks) and may be
// read without a lock; `owner` keeps it alive. `box` and `toPage` are
// published through `boxKnown`, which loading sets for every page that has
// an object, so the UI thread reads geometry without waiting for a page load
// or render that holds the engine's locks.
struct PageInfo {
    pdf_obj* ref = nullptr;
    PdfPage owner;
    std::atomic<pdf_page*> page{nullptr};
    std::atomic<bool> boxKnown{false};
    DRect box;
    fz_matrix toPage = fz_identity;  // PDF space to page coordinates
    bool toPageKnown = false;        // false when the page's entries could not be read
};

const char* UsageFor(RenderTarget target) {
    switch (target) {
        case RenderTarget::Print: return "Print";
        case RenderTarget::Export: return "Export";
        case RenderTarget::View: break;
    }
    return "View";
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

class PdfEngineImpl : public PdfDocEngine {
  public:
    ~PdfEngineImpl() override;

    bool LoadFromFile(const std::string& path, PasswordUI* pwdUI);
    bool LoadFromData(std::vector<uint8_t> data, PasswordUI* pwdUI);

    std::unique_ptr<DocEngine> Clone() override;
    int PageCount() const override { return pageCount_; }
    DRect PageMediabox(int pageNo) override;
    std::vector<uint8_t> GetFileData() override;
    // Read while loading: opening asks for it while page 1 may be rendering.
    int PreferredLayout() override { return preferredLayout_; }
    float GetFileDPI() const override { return 72.0f; }
    const char* GetDefaultFileExt() const override { return ".pdf"; }
    bool IsPasswordProtected() const override { return isProtected_; }
    std::string GetDecryptionKey() const override { return decryptionKey_; }
    bool LoadPageForBench(int pageNo) override { return GetPdfPage(pageNo, false) != nullptr; }

  protected:
    bool PreparePage(int pageNo) override { return GetPdfPage(pageNo, false) != nullptr; }
    bool IsPagePrepared(int pageNo) override { return GetPdfPage(pageNo, true) != nullptr; }
    bool PageBounds(fz_context* ctx, int pageNo, fz_rect* bounds) override;
    void RunPageContent(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm, RenderTarget target,
                        fz_cookie* cookie) override;
    bool PageUsesTransparency(int pageNo) override;
    fz_matrix LibraryToPage(fz_context* ctx, int pageNo, fz_rect bounds) override;
    pdf_document* Doc() override { return doc_.get(); }
    pdf_obj* PageRef(int pageNo) override { return pages_[pageNo - 1].ref; }
    const uint8_t* KeyInUse() override { return encrypted_ ? keyInUse_ : nullptr; }
    bool PdfToPage(fz_context* ctx, int pageNo, fz_matrix* out) override;

  private:
    bool OpenStream(fz_context* ctx, FzBuffer buf, const std::string& diskPath);
    bool OpenEmbedded(fz_context* ctx, const EmbeddedObjectRef& ref);
    bool Authenticate(fz_context* ctx, PasswordUI* pwdUI);
    bool TryPassword(fz_context* ctx, const std::string& password);
    void ComputeFingerprint(fz_context* ctx, uint8_t digest[16]);
    bool FinishLoading(fz_context* ctx);
    void CollectPageRefs(fz_context* ctx);
    pdf_page* GetPdfPage(int pageNo, bool failIfBusy);
    void ComputeGeometry(fz_context* ctx, int pageNo);
    int ReadPreferredLayout(fz_context* ctx);

    // Members below are guarded by ctxAccess_ unless noted. Declared in
    // dropping order: pages before the document, the document before its data.
    FzBuffer data_;              // the document's bytes when parsed from memory
    PdfDocument doc_;
    PdfPageTreeMap pageTreeMap_;  // set when MuPDF could map the page tree
    std::string diskPath_;       // the file part of the path, read when data_ is null
    bool fromData_ = false;      // made from memory, not from a file

    int pageCount_ = 0;          // fixed after loading
    int preferredLayout_ = 0;    // fixed after loading
    std::unique_ptr<PageInfo[]> pages_;
    bool isProtected_ = false;
    bool encrypted_ = false;
    std::string decryptionKey_;
    uint8_t keyInUse_[32] = {};
};

PdfEngineImpl::~PdfEngineImpl() {
    std::lock_guard pagesLock(pagesAccess_);
    std::lock_guard ctxLock(ctxAccess_);
    DropDisplayLists();
    pages_.reset();
}

bool PdfEngineImpl::LoadFromFile(const std::string& path, PasswordUI* pwdUI) {
    if (!HasContext()) {
        return false;
    }
    fz_context* ctx = Ctx();
    fileName_ = path;
    auto [filePart, refs] = SplitEmbeddedSuffixes(path);
    diskPath_ = filePart;
    std::lock_guard lock(ctxAccess_);
    FzBuffer buf;
    fz_var(buf);
    int64_t size = file::GetSize(filePart);
    if (size >= 1 && size <= kMaxInMemoryFile) {
        fz_try(ctx) {
            buf.reset(ctx, fz_read_file(ctx, filePart.c_str()));
        }
        fz_catch(ctx) {
            return false;
        }
    } else if (size < 0) {
        fz_warn(ctx, "cannot open file %s", filePart.c_str());
        return false;
    }
    if (!OpenStream(ctx, std::move(buf), filePart) || !Authenticate(ctx, pwdUI)) {
        return false;
    }
    for (const EmbeddedObjectRef& ref : refs) {
        if (!OpenEmbedded(ctx, ref) || !Authenticate(ctx, pwdUI)) {
            return false;
        }
    }
    return FinishLoading(ctx);
}

bool PdfEngineImpl::LoadFromData(std::vector<uint8_t> data, PasswordUI* pwdUI) {
    if (!HasContext() || data.empty()) {
        return false;
    }
    fz_context* ctx = Ctx();
    fromData_ = true;
    std::lock_guard lock(ctxAccess_);
    FzBuffer buf;
    fz_var(buf);
    fz_try(ctx) {
        buf.reset(ctx, fz_new_buffer_from_copied_data(ctx, data.data(), data.size()));
    }
    fz_catch(ctx) {
        return false;
    }
    return OpenStream(ctx, std::move(buf), {}) && Authenticate(ctx, pwdUI) && FinishLoading(ctx);
}

// Without `buf` the file is streamed from disk. The new document replaces
// the old one only when it opened.
bool PdfEngineImpl::OpenStream(fz_context* ctx, FzBuffer buf, const std::string& diskPath) {
    FzStream stm;
    PdfDocument doc;
    fz_var(stm);
    fz_var(doc);
    fz_try(ctx) {
        stm.reset(ctx, buf ? fz_open_buffer(ctx, buf.get()) : OpenWindowedFileStream(ctx, diskPath.c_str()));
        doc.reset(ctx, pdf_open_document_with_stream(ctx, stm.get()));
    }
    fz_catch(ctx) {
        return false;
    }
    doc_ = std::move(doc);
    data_ = std::move(buf);
    return true;
}

bool PdfEngineImpl::OpenEmbedded(fz_context* ctx, const EmbeddedObjectRef& ref) {
    FzBuffer buf;
    fz_var(buf);
    pdf_document* doc = doc_.get();
    fz_try(ctx) {
        if (ref.objNum < 1 || ref.objNum >= pdf_xref_len(ctx, doc) || !pdf_obj_num_is_stream(ctx, doc, ref.objNum)) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "no embedded stream %d", ref.objNum);
        }
        buf.reset(ctx, pdf_load_stream_number(ctx, doc, ref.objNum));
    }
    fz_catch(ctx) {
        return false;
    }
    if (!buf || fz_buffer_storage(ctx, buf.get(), nullptr) == 0) {
        return false;
    }
    return OpenStream(ctx, std::move(buf), {});
}

void PdfEngineImpl::ComputeFingerprint(fz_context* ctx, uint8_t digest[16]) {
    std::vector<uint8_t> data = GetFileData();
    if (data.empty()) {
        fz_warn(ctx, "couldn't read stream data, using a nullptr fingerprint instead");
        memset(digest, 0, 16);
        return;
    }
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data.data(), data.size());
    fz_md5_final(&md5, digest);
}

bool PdfEngineImpl::TryPassword(fz_context* ctx, const std::string& password) {
    volatile int ok = 0;
    fz_try(ctx) {
        ok = pdf_authenticate_password(ctx, doc_.get(), password.c_str());
    }
    fz_catch(ctx) {
        ok = 0;
    }
    return ok != 0;
}

// Called with ctxAccess held.
bool PdfEngineImpl::Authenticate(fz_context* ctx, PasswordUI* pwdUI) {
    volatile int needs = 0;
    fz_try(ctx) {
        needs = pdf_needs_password(ctx, doc_.get());
    }
    fz_catch(ctx) {
        return false;
    }
    if (!needs) {
        return true;
    }
    encrypted_ = true;
    if (TryPassword(ctx, "")) {
        memcpy(keyInUse_, pdf_crypt_key(ctx, doc_.get()->crypt), 32);
        return true;
    }
    isProtected_ = true;
    if (!pwdUI) {
        return false;
    }
    uint8_t digest[16];
    ComputeFingerprint(ctx, digest);
    uint8_t* key = pdf_crypt_key(ctx, doc_.get()->crypt);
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
        bool ok = TryPassword(ctx, *pwd);
        if (!ok) {
            // Passwords typed in another normalisation form (accents, ligatures).
            if (char* nfkc = (char*)utf8proc_NFKC((const utf8proc_uint8_t*)pwd->c_str())) {
                std::string normalised = nfkc;
                free(nfkc);
                ok = normalised != *pwd && TryPassword(ctx, normalised);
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

bool PdfEngineImpl::FinishLoading(fz_context* ctx) {
    volatile int count = 0;
    fz_try(ctx) {
        count = pdf_count_pages(ctx, doc_.get());
    }
    fz_catch(ctx) {
        count = 0;
    }
    if (count <= 0) {
        fz_warn(ctx, "document has no pages");
        return false;
    }
    // Every page is an object of its own, so a tree that claims more pages
    // than the file has objects lies; its leaves are counted instead of
    // reserving room for the claim (a small file could ask for gigabytes).
    bool countLies = count > pdf_xref_len(ctx, doc_.get());
    if (countLies) {
        count = pdf_xref_len(ctx, doc_.get());
    }
    pages_.reset(new (std::nothrow) PageInfo[count]);
    if (!pages_ || !InitPageState(count)) {
        return false;
    }
    pageCount_ = count;
    TimelineMarkf("pdf: %d pages counted", count);
    CollectPageRefs(ctx);
    TimelineMark("pdf: page tree walked");
    if (countLies) {
        int found = count;
        while (found > 0 && !pages_[found - 1].ref) {
            found--;
        }
        if (found <= 0 || !InitPageState(found)) {
            return false;
        }
        pageCount_ = found;
    } else {
        // With the tree mapped, MuPDF numbers pages by their actual leaves, as
        // our walk does, instead of trusting every /Count on the way down.
        // (MuPDF sizes its map by the claimed count, hence not for a lying one.)
        fz_try(ctx) {
            pdf_load_page_tree(ctx, doc_.get());
            pageTreeMap_.reset(ctx, doc_.get());
        }
        fz_catch(ctx) {
            // a damaged tree: pages load by lookup and are checked below
        }
    }
    for (int p = 1; p <= pageCount_; p++) {
        ComputeGeometry(ctx, p);
    }
    LoadDocumentParts(ctx);
    preferredLayout_ = ReadPreferredLayout(ctx);
    TimelineMark("pdf: document parts read");
    return true;
}

// The page as we show it, in PDF space: the media box (Letter when it is
// missing or empty) cut by the crop box, turned by quarter turns only and
// scaled by a real /UserUnit only. MuPDF reads some pages differently
// (/Rotate 45 as a quarter turn, an integer /UserUnit, boxes under one
// unit), so rendering maps the library's page space onto this box.
struct PdfPageGeometry {
    fz_rect box = fz_empty_rect;  // empty when the crop box misses the media box
    int rotate = 0;
    float userUnit = 1;
};

// Corners in order; MuPDF's "empty" rectangle stays as it is.
fz_rect Normalized(fz_rect r) {
    if (r.x0 == fz_empty_rect.x0 && r.x1 == fz_empty_rect.x1) {
        return r;
    }
    return fz_make_rect(fminf(r.x0, r.x1), fminf(r.y0, r.y1), fmaxf(r.x0, r.x1), fmaxf(r.y0, r.y1));
}

// The geometry from the page's (possibly inherited) entries.
void GeometryFromEntries(fz_context* ctx, pdf_obj* mediaObj, pdf_obj* cropObj, pdf_obj* rot, pdf_obj* unit,
                         int pageNo, PdfPageGeometry* g) {
    fz_rect media = pdf_to_rect(ctx, mediaObj);
    fz_rect crop = pdf_to_rect(ctx, cropObj);
    int rotate = pdf_is_real(ctx, rot) ? (int)lroundf(pdf_to_real(ctx, rot)) : pdf_to_int(ctx, rot);
    // Only a real number counts; an integer UserUnit is ignored.
    float userUnit = pdf_is_real(ctx, unit) ? pdf_to_real(ctx, unit) : 1.0f;
    // A missing box, or anything but an array of four numbers, comes back as
    // MuPDF's inverted "empty" rectangle, whose width is not 0.
    media = Normalized(media);
    if (fz_is_empty_rect(media) || fz_is_infinite_rect(media)) {
        fz_warn(ctx, "cannot find page size for page %d", pageNo);
        media = fz_make_rect(0, 0, 612, 792);
    }
    crop = Normalized(crop);
    if (!fz_is_empty_rect(crop) && !fz_is_infinite_rect(crop)) {
        media = fz_intersect_rect(media, crop);
    }
    g->box = media;
    g->rotate = NormalizeRotation(rotate);
    g->userUnit = userUnit > 0 && std::isfinite(userUnit) ? userUnit : 1.0f;
}

bool ReadPageGeometry(fz_context* ctx, pdf_obj* pageObj, int pageNo, PdfPageGeometry* g) {
    fz_try(ctx) {
        GeometryFromEntries(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(MediaBox)),
                            pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(CropBox)),
                            pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate)),
                            pdf_dict_get(ctx, pageObj, PDF_NAME(UserUnit)), pageNo, g);
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

// PDF space to page coordinates: y downwards from the top-left corner of
// the turned box, in user units.
fz_matrix PageMatrix(const PdfPageGeometry& g) {
    fz_matrix m = fz_concat(fz_scale(g.userUnit, -g.userUnit), fz_rotate((float)g.rotate));
    fz_rect turned = fz_transform_rect(g.box, m);
    return fz_concat(m, fz_translate(-turned.x0, -turned.y0));
}

// The page box in page coordinates; empty when the crop box misses the
// media box.
DRect BoxOf(const PdfPageGeometry& g) {
    if (fz_is_empty_rect(g.box)) {
        return {};
    }
    fz_rect r = fz_transform_rect(g.box, PageMatrix(g));
    return {0, 0, r.x1 - r.x0, r.y1 - r.y0};
}

// The same object, looked through references.
bool SameObject(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
    return a && b && pdf_resolve_indirect(ctx, a) == pdf_resolve_indirect(ctx, b);
}

// The inheritable entries of the page tree's root, which may itself name a
// /Parent; false when they cannot be read (a cycle of parents).
bool RootEntries(fz_context* ctx, pdf_obj* root, pdf_obj** mediaBox, pdf_obj** cropBox, pdf_obj** rotate) {
    fz_try(ctx) {
        *mediaBox = pdf_dict_get_inheritable(ctx, root, PDF_NAME(MediaBox));
        *cropBox = pdf_dict_get_inheritable(ctx, root, PDF_NAME(CropBox));
        *rotate = pdf_dict_get_inheritable(ctx, root, PDF_NAME(Rotate));
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

// Loads the page whose object the tree walk found. MuPDF loads by number,
// so the number is looked up from the object, and a page that still comes
// out as another object is refused rather than shown in its place.
pdf_page* LoadPageFromObject(fz_context* ctx, pdf_document* doc, pdf_obj* ref) {
    pdf_page* volatile page = nullptr;
    fz_var(page);
    fz_try(ctx) {
        int number = pdf_lookup_page_number(ctx, doc, ref);
        if (number < 0) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "page object not in the page tree");
        }
        pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
        int refsBefore = pdf_obj_refs(ctx, dict);
        page = pdf_load_page(ctx, doc, number);
        if (pdf_resolve_indirect(ctx, page->obj) != dict) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "page %d is another object", number + 1);
        }
        // With the page tree mapped, MuPDF 1.21 hands the page's dictionary
        // to the page with one reference more than the page keeps, which
        // nobody drops: the dictionary (and all it holds) then outlived its
        // document. Only that surplus reference is dropped.
        if (pdf_obj_refs(ctx, dict) - refsBefore > 1) {
            pdf_drop_obj(ctx, dict);
        }
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, (fz_page*)page);
        return nullptr;
    }
    return page;
}

// Walks the page tree iteratively, so a deep or cyclic tree cannot exhaust
// the stack. A node promising more pages than it holds leaves the missing
// pages empty so that later pages keep their numbers.
//
// The walk also works out every page box, carrying the inheritable entries
// down the tree: looking each page's entries up through its parents later
// would cost a large document far more, before its first page can be laid
// out. That holds only while each /Parent names the node the walk came
// from; below a node where it does not, boxes are left to PageMediabox.
void PdfEngineImpl::CollectPageRefs(fz_context* ctx) {
    struct Frame {
        pdf_obj* kids;
        int index;
        int expectedEnd;
        pdf_obj* owner;  // the node whose /Kids these are
        bool inherits;   // the inherited entries below hold for the kids of owner
        pdf_obj* mediaBox;
        pdf_obj* cropBox;
        pdf_obj* rotate;
    };
    std::vector<Frame> stack;
    // Growing the stack must not throw through fz_try: a failure becomes a
    // MuPDF error instead.
    auto push = [&stack](Frame f) noexcept {
        try {
            stack.push_back(f);
            return true;
        } catch (...) {
            return false;
        }
    };
    int t = 0;
    int* volatile pt = &t;  // read after a longjmp, so kept in memory
    fz_try(ctx) {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_.get()), "Root/Pages/Kids");
        if (!pdf_is_array(ctx, root)) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
        }
        pdf_mark_obj(ctx, root);
        pdf_obj* rootNode = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_.get()), "Root/Pages");
        Frame first{root, 0, pageCount_, rootNode, false, nullptr, nullptr, nullptr};
        first.inherits = RootEntries(ctx, rootNode, &first.mediaBox, &first.cropBox, &first.rotate);
        if (!push(first)) {
            fz_throw(ctx, FZ_ERROR_MEMORY, "page tree too deep");
        }
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.index >= pdf_array_len(ctx, top.kids)) {
                pdf_unmark_obj(ctx, top.kids);
                if (*pt < top.expectedEnd) {
                    *pt = top.expectedEnd;
                }
                stack.pop_back();
                continue;
            }
            pdf_obj* kid = pdf_array_get(ctx, top.kids, top.index++);
            // What the kid inherits, when its /Parent agrees with the walk.
            Frame below{nullptr, 0, 0, kid, top.inherits && SameObject(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Parent)), top.owner),
                        pdf_dict_get(ctx, kid, PDF_NAME(MediaBox)), pdf_dict_get(ctx, kid, PDF_NAME(CropBox)),
                        pdf_dict_get(ctx, kid, PDF_NAME(Rotate))};
            if (!below.mediaBox) below.mediaBox = top.mediaBox;
            if (!below.cropBox) below.cropBox = top.cropBox;
            if (!below.rotate) below.rotate = top.rotate;
            pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
            const char* typeName = pdf_to_name(ctx, type);
            bool isNode;
            if (*typeName) {
                isNode = strcmp(typeName, "Pages") == 0;
            } else {
                isNode = pdf_dict_get(ctx, kid, PDF_NAME(Kids)) &&
                         !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
            }
            if (!isNode) {
                if (*typeName ? strcmp(typeName, "Page") != 0
                              : !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox))) {
                    fz_warn(ctx, "non-page object in page tree (%s)", typeName);
                }
                if (*pt >= pageCount_) {
                    fz_throw(ctx, FZ_ERROR_GENERIC, "found more /Page objects than anticipated");
                }
                PageInfo& info = pages_[*pt];
                info.ref = kid;
                (*pt)++;
                if (below.inherits) {
                    PdfPageGeometry g;
                    GeometryFromEntries(ctx, below.mediaBox, below.cropBox, below.rotate,
                                        pdf_dict_get(ctx, kid, PDF_NAME(UserUnit)), *pt, &g);
                    info.box = BoxOf(g);
                    info.toPage = PageMatrix(g);
                    info.toPageKnown = true;
                    info.boxKnown.store(true, std::memory_order_release);
                }
            }
            pdf_obj* countObj = pdf_dict_get(ctx, kid, PDF_NAME(Count));
            int count = pdf_is_real(ctx, countObj) ? (int)lroundf(pdf_to_real(ctx, countObj))
                                                     : pdf_to_int(ctx, countObj);
            pdf_obj* kidKids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
            if (count > 0 && pdf_is_array(ctx, kidKids)) {
                if (pdf_mark_obj(ctx, kidKids)) {
                    fz_throw(ctx, FZ_ERROR_GENERIC, "cycle in page tree");
                }
                below.kids = kidKids;
                below.expectedEnd = *pt + count;
                if (!push(below)) {
                    fz_throw(ctx, FZ_ERROR_MEMORY, "page tree too deep");
                }
            }
        }
    }
    fz_catch(ctx) {
        for (const Frame& f : stack) {
            pdf_unmark_obj(ctx, f.kids);
        }
        fz_warn(ctx, "Couldn't load all page objects");
    }
}

// For a page the tree walk could not work out (its /Parent disagrees with
// the walk): its entries are looked up through its own parents. Called with
// ctxAccess_ held, while loading.
void PdfEngineImpl::ComputeGeometry(fz_context* ctx, int pageNo) {
    PageInfo& info = pages_[pageNo - 1];
    if (info.boxKnown.load(std::memory_order_relaxed) || !info.ref) {
        return;
    }
    PdfPageGeometry g;
    // Kept even when empty (a crop box outside the media box): the document
    // does not change.
    if (ReadPageGeometry(ctx, info.ref, pageNo, &g)) {
        info.box = BoxOf(g);
        info.toPage = PageMatrix(g);
        info.toPageKnown = true;
    }
    info.boxKnown.store(true, std::memory_order_release);
}

DRect PdfEngineImpl::PageMediabox(int pageNo) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return {};
    }
    PageInfo& info = pages_[pageNo - 1];
    return info.boxKnown.load(std::memory_order_acquire) ? info.box : DRect();
}

// With failIfBusy, only a page already loaded: no lock, so the UI thread
// never waits for the render thread.
pdf_page* PdfEngineImpl::GetPdfPage(int pageNo, bool failIfBusy) {
    if (pageNo < 1 || pageNo > pageCount_) {
        return nullptr;
    }
    PageInfo& info = pages_[pageNo - 1];
    if (failIfBusy || !info.ref) {
        return info.page.load(std::memory_order_acquire);
    }
    std::unique_lock pagesLock = LockUnlessAborted(pagesAccess_);
    if (!pagesLock.owns_lock()) {
        return nullptr;
    }
    if (pdf_page* page = info.page.load(std::memory_order_acquire)) {
        return page;
    }
    fz_context* ctx = Ctx();
    std::unique_lock ctxLock = LockUnlessAborted(ctxAccess_);
    if (!ctxLock.owns_lock()) {
        return nullptr;
    }
    info.owner.reset(ctx, LoadPageFromObject(ctx, doc_.get(), info.ref));
    if (!info.owner) {
        return nullptr;
    }
    if (!LoadPageParts(ctx, pageNo, info.owner.get())) {
        info.owner.reset();
        return nullptr;
    }
    info.page.store(info.owner.get(), std::memory_order_release);
    return info.owner.get();
}

bool PdfEngineImpl::PageBounds(fz_context* ctx, int pageNo, fz_rect* bounds) {
    pdf_page* page = GetPdfPage(pageNo, true);
    if (!page || !pdf_is_dict(ctx, page->obj)) {
        return false;
    }
    fz_try(ctx) {
        *bounds = fz_bound_page(ctx, (fz_page*)page);
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

// MuPDF draws a page in its own page space; this maps that space onto our
// page box, so that pixels agree with PageMediabox.
fz_matrix PdfEngineImpl::LibraryToPage(fz_context* ctx, int pageNo, fz_rect bounds) {
    pdf_page* page = GetPdfPage(pageNo, true);
    PdfPageGeometry g;
    fz_matrix libCtm = fz_identity;
    if (!page || !ReadPageGeometry(ctx, pages_[pageNo - 1].ref, pageNo, &g)) {
        return MuPdfEngine::LibraryToPage(ctx, pageNo, bounds);
    }
    fz_try(ctx) {
        pdf_page_transform(ctx, page, nullptr, &libCtm);
    }
    fz_catch(ctx) {
        return MuPdfEngine::LibraryToPage(ctx, pageNo, bounds);
    }
    if (libCtm.a * libCtm.d - libCtm.b * libCtm.c == 0) {
        return MuPdfEngine::LibraryToPage(ctx, pageNo, bounds);
    }
    return fz_concat(fz_invert_matrix(libCtm), PageMatrix(g));
}

bool PdfEngineImpl::PdfToPage(fz_context*, int pageNo, fz_matrix* out) {
    const PageInfo& info = pages_[pageNo - 1];
    if (!info.ref || !info.boxKnown.load(std::memory_order_acquire) || !info.toPageKnown) {
        return false;
    }
    *out = info.toPage;
    return true;
}

void PdfEngineImpl::RunPageContent(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                                   RenderTarget target, fz_cookie* cookie) {
    pdf_run_page_with_usage(ctx, GetPdfPage(pageNo, true), dev, ctm, UsageFor(target), cookie);
}

bool PdfEngineImpl::PageUsesTransparency(int pageNo) {
    pdf_page* page = GetPdfPage(pageNo, true);
    return page && page->transparency;
}


// Called while loading, with ctxAccess_ held.
int PdfEngineImpl::ReadPreferredLayout(fz_context* ctx) {
    volatile int layout = 0;
    fz_try(ctx) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc_.get()), PDF_NAME(Root));
        const char* name = pdf_to_name(ctx, pdf_dict_gets(ctx, root, "PageLayout"));
        size_t len = strlen(name);
        if (len > 4 && strcmp(name + len - 5, "Right") == 0) {
            layout = Layout::BookView;
        } else if (strncmp(name, "Two", 3) == 0) {
            layout = Layout::Facing;
        }
        pdf_obj* prefs = pdf_dict_gets(ctx, root, "ViewerPreferences");
        if (strcmp(pdf_to_name(ctx, pdf_dict_gets(ctx, prefs, "Direction")), "R2L") == 0) {
            layout = layout | Layout::RightToLeft;
        }
    }
    fz_catch(ctx) {
        // keep what was read so far
    }
    return layout;
}

// data_ is fixed once loading ends: no lock, so saving or printing a copy
// never waits for a render.
std::vector<uint8_t> PdfEngineImpl::GetFileData() {
    {
        if (data_) {
            unsigned char* bytes = nullptr;
            size_t len = fz_buffer_storage(Ctx(), data_.get(), &bytes);
            return std::vector<uint8_t>(bytes, bytes + len);
        }
    }
    if (diskPath_.empty()) {
        return {};
    }
    return file::ReadAll(diskPath_).value_or(std::vector<uint8_t>());
}

std::unique_ptr<DocEngine> PdfEngineImpl::Clone() {
    // The key is fixed once loading ends: no lock, so a copy can be made
    // while a page renders.
    std::unique_ptr<KeyPasswordUI> keyUI;
    if (encrypted_) {
        keyUI = std::make_unique<KeyPasswordUI>(keyInUse_);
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
    std::vector<UserAnnotation> annots = UserAnnotationsCopy();
    clone->UpdateUserAnnotations(&annots);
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
