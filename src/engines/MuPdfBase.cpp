/*
 * Holds the MuPDF plumbing that MuPDF-based engines share: a context with counting allocators,
 * per-thread clones and lookup of installed fonts; abort cookies linked to MuPDF's; a
 * reference-counted cache of display lists; conversion of drawn BGRX bitmaps to 8-bit palettes;
 * drawing of user annotations; and the MuPdfEngine render path. RunPage is the hub. RenderBitmap,
 * RunPageForPrint, PageContentBox and ExtractPageText each build a device and a page transform
 * through GetPageSpace. RunPage then replays a cached display list, records one while drawing, or
 * runs the page content directly, and in every case closes the device. Locks go pagesAccess_
 * first, then ctxAccess_, and annotations are copied out under annotsAccess_ so drawing never
 * holds it.
 */
#include "engines/MuPdfBase.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engines/MuPdfRecordingDevice.h"
#include "engines/PageText.h"
#include "engines/SystemFonts.h"
#include "utils/StrUtil.h"

namespace {

// ---- allocation counting ----

// Live bytes per thread: the recording thread's balance across a recording
// tells how large the list is (MuPDF does not expose that), and allocations
// of other threads drawing at the same time do not disturb it.
thread_local int64_t tlsAllocBalance = 0;

// malloc_usable_size is added rather than size, so the later free subtracts exactly what was added
// even when the allocator rounds up. The balance therefore returns to its start once every block
// is freed.
void* CountingMalloc(void*, size_t size) noexcept {
    void* p = malloc(size);
    if (p) tlsAllocBalance += (int64_t)malloc_usable_size(p);
    return p;
}

// The old block's usable size is read before realloc, since afterwards that block may be gone.
void* CountingRealloc(void*, void* old, size_t size) noexcept {
    int64_t before = old ? (int64_t)malloc_usable_size(old) : 0;
    void* p = realloc(old, size);
    // On failure with a nonzero size the old block stays and the balance is unchanged. A null
    // result for size zero is counted as the old block being freed.
    if (p) tlsAllocBalance += (int64_t)malloc_usable_size(p) - before;
    else if (size == 0) tlsAllocBalance -= before;
    return p;
}

void CountingFree(void*, void* p) noexcept {
    if (p) tlsAllocBalance -= (int64_t)malloc_usable_size(p);
    free(p);
}

// ---- installed fonts for fonts a document names but does not embed ----

fz_font* LoadFontFile(fz_context* ctx, const std::optional<SystemFontFile>& file) {
    if (!file) {
        return nullptr;
    }
    // It is volatile because it is written inside fz_try, which returns through longjmp on error;
    // the value read after fz_catch must not come from a stale register.
    fz_font* volatile font = nullptr;
    fz_try(ctx) {
        font = fz_new_font_from_file(ctx, nullptr, file->path.c_str(), file->index, 0);
    }
    fz_catch(ctx) {
        font = nullptr;  // MuPDF's own substitutes take over
    }
    return font;
}

// MuPDF calls these from C: no C++ exception may leave them. Without a
// font of our own, MuPDF's substitutes take over.
fz_font* LoadSystemFont(fz_context* ctx, const char* name, int bold, int italic, int) noexcept {
    std::optional<SystemFontFile> file;
    try {
        // A null name is passed on as an empty one. Any exception from the lookup becomes a null
        // font rather than crossing into MuPDF's C code.
        file = FindSystemFont(name ? name : "", bold != 0, italic != 0);
    } catch (...) {
        return nullptr;
    }
    return LoadFontFile(ctx, file);
}

fz_font* LoadSystemCjkFont(fz_context* ctx, const char*, int ordering, int serif) noexcept {
    // Indexed by MuPDF's CJK ordering argument; values outside 0 to 3 get no installed font.
    static const char* const kLangs[] = {"zh-tw", "zh-cn", "ja", "ko"};
    if (ordering < 0 || ordering > 3) {
        return nullptr;
    }
    std::optional<SystemFontFile> file;
    try {
        file = FindSystemCjkFont(kLangs[ordering], serif != 0);
    } catch (...) {
        return nullptr;
    }
    return LoadFontFile(ctx, file);
}

fz_rect ToFzRect(const DRect& r) {
    // DRect stores an origin and a size, fz_rect two corners, so x1 = x + dx and y1 = y + dy. For
    // example, {10, 20, 100, 50} becomes (10, 20)-(110, 70).
    return fz_make_rect((float)r.x, (float)r.y, (float)(r.x + r.dx), (float)(r.y + r.dy));
}

DRect ToDRect(fz_rect r) {
    return DRect::FromXY(r.x0, r.y0, r.x1, r.y1);
}

fz_matrix ToFzMatrix(const ViewTransform& m) {
    return fz_make_matrix(m.a, m.b, m.c, m.d, m.e, m.f);
}

}  // namespace

// Returns only the calling thread's balance. A caller reads it before and after its own work, and
// the difference is what that work left allocated.
int64_t MuPdfThreadAllocBalance() {
    return tlsAllocBalance;
}

// ---- MuPdfContext ----

// Called from C; std::mutex::lock throws only on misuse, which would end
// the program here rather than unwind through MuPDF.
void MuPdfContext::Lock(void* user, int lock) noexcept {
    static_cast<MuPdfContext*>(user)->locks_[lock].lock();
}

void MuPdfContext::Unlock(void* user, int lock) noexcept {
    static_cast<MuPdfContext*>(user)->locks_[lock].unlock();
}

std::unique_ptr<MuPdfContext> MuPdfContext::Create(size_t storeLimit) {
    // c.get() is the user pointer MuPDF passes to Lock and Unlock, so the object must exist before
    // the context does. Each lock number indexes locks_.
    std::unique_ptr<MuPdfContext> c(new MuPdfContext());
    fz_alloc_context alloc = {nullptr, CountingMalloc, CountingRealloc, CountingFree};
    fz_locks_context locks = {c.get(), Lock, Unlock};
    c->base_ = fz_new_context(&alloc, &locks, storeLimit);
    if (!c->base_) {
        return nullptr;
    }
    // Fonts a document names but does not embed are looked up among installed fonts before MuPDF
    // falls back to its own.
    fz_install_load_system_font_funcs(c->base_, LoadSystemFont, LoadSystemCjkFont, nullptr);
    return c;
}

MuPdfContext::~MuPdfContext() {
    // Clones are dropped before the base context they were cloned from.
    for (auto& [id, clone] : clones_) {
        fz_drop_context(clone);
    }
    fz_drop_context(base_);
}

fz_context* MuPdfContext::Ctx() {
    std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(clonesAccess_);
    // A linear search under clonesAccess_. An entry is added only when the thread's id is not
    // found, so there is one clone per distinct thread that has asked.
    for (auto& [id, clone] : clones_) {
        if (id == self) {
            return clone;
        }
    }
    // A thread id is reused only after its thread ended, and then its
    // clone is free for the new thread.
    fz_context* clone = fz_clone_context(base_);
    if (!clone) {
        // Out of memory: sharing the base is still correct while the
        // engine's lock serialises callers, and far better than failing.
        return base_;
    }
    clones_.emplace_back(self, clone);
    return clone;
}

// ---- LinkedFzCookie ----

LinkedFzCookie::LinkedFzCookie(AbortCookie* cookie) : cookie_(cookie ? cookie : AbortScope::Current()) {
    // Uses the cookie given, else that of the AbortScope active on this thread. With neither,
    // nothing is linked and only MuPDF's own cookie decides.
    if (cookie_) {
        // MuPDF polls a plain int; a torn read only delays the stop by one check.
        hookId_ = cookie_->AddAbortHook([this] { fz_.abort = 1; });
    }
}

LinkedFzCookie::~LinkedFzCookie() {
    // The hook captures this, so it must be removed before this object goes away.
    if (cookie_) {
        cookie_->RemoveAbortHook(hookId_);
    }
}

// ---- DisplayListCache ----

struct DisplayListCache::Entry {
    int pageNo = 0;
    fz_display_list* list = nullptr;
    int refs = 0;  // the cache's own reference plus one per Ref
    size_t bytes = 0;
};

// Resetting first releases whatever this Ref held, and exchange leaves the source empty so its
// destructor releases nothing. The self-check keeps x = std::move(x) from releasing the entry it
// still points to.
DisplayListCache::Ref& DisplayListCache::Ref::operator=(Ref&& o) noexcept {
    if (this != &o) {
        reset();
        cache_ = o.cache_;
        entry_ = std::exchange(o.entry_, nullptr);
    }
    return *this;
}

fz_display_list* DisplayListCache::Ref::list() const {
    return entry_ ? entry_->list : nullptr;
}

// Dropping the last reference frees the list. A Ref may outlive the cache's own hold on its entry
// after Trim or Clear, but not the cache itself.
void DisplayListCache::Ref::reset() {
    if (entry_) {
        cache_->Release(std::exchange(entry_, nullptr));
    }
}

// Clear drops only the cache's own references; lists still held by a Ref are freed when that Ref
// is reset.
DisplayListCache::~DisplayListCache() {
    Clear();
}

// Takes access_ itself, since a Ref may be reset on any thread. For example, an entry just added
// and handed out has refs 2; Trim drops it to 1, and this call takes it to 0, which frees the
// list.
void DisplayListCache::Release(Entry* e) {
    std::lock_guard lock(access_);
    if (--e->refs == 0) {
        fz_drop_display_list(ctx_.Ctx(), e->list);
        delete e;
        live_--;
    }
}

// The same as Release, for callers that already hold access_ (Trim and Clear).
void DisplayListCache::LetGo(Entry* e) {
    if (--e->refs == 0) {
        fz_drop_display_list(ctx_.Ctx(), e->list);
        delete e;
        live_--;
    }
}

DisplayListCache::Ref DisplayListCache::Find(int pageNo) {
    std::lock_guard lock(access_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](Entry* e) { return e->pageNo == pageNo; });
    if (it == entries_.end()) {
        return {};
    }
    Entry* e = *it;
    // Moves the hit to the front and keeps the rest in order, so [A, B, C] with C found becomes
    // [C, A, B]. Trim drops from the back, where the least recently used lists sit.
    std::rotate(entries_.begin(), it, it + 1);
    // This is the caller's reference; the entry stays alive while the Ref lives, even if Trim lets
    // it go.
    e->refs++;
    return Ref(this, e);
}

void DisplayListCache::Trim() {
    std::lock_guard lock(access_);
    size_t total = 0;
    std::vector<Entry*> kept;
    for (size_t i = 0; i < entries_.size(); i++) {
        Entry* e = entries_[i];
        // The two newest lists are kept whatever their size. After them, a list is kept while the
        // running total stays below kMaxBytes. A dropped list adds nothing to the total, so a
        // smaller, older one may still fit.
        if (i < 2 || total + e->bytes < kMaxBytes) {
            total += e->bytes;
            kept.push_back(e);
        } else {
            LetGo(e);
        }
    }
    // Room for the list about to be recorded.
    if (kept.size() >= kMaxEntries) {
        // For example, with kMaxEntries lists kept, the oldest kept one goes, leaving kMaxEntries
        // - 1 so that Add brings the count back to kMaxEntries.
        LetGo(kept.back());
        kept.pop_back();
    }
    entries_ = std::move(kept);
}

DisplayListCache::Ref DisplayListCache::Add(int pageNo, fz_display_list* list, size_t bytes) {
    std::lock_guard lock(access_);
    // Allocating before taking the list over: a failure leaves nothing behind.
    entries_.reserve(entries_.size() + 1);
    // refs starts at 2: the cache's own reference plus the returned Ref.
    auto* e = new Entry{pageNo, list, 2, bytes};
    // Newest first, matching Find's ordering. RunPage records a page only while holding
    // pagesAccess_, and only after Find missed.
    entries_.insert(entries_.begin(), e);
    live_++;
    return Ref(this, e);
}

void DisplayListCache::Clear() {
    std::lock_guard lock(access_);
    for (Entry* e : entries_) {
        LetGo(e);
    }
    entries_.clear();
}

// The pages come out newest first.
std::vector<int> DisplayListCache::CachedPages() const {
    std::lock_guard lock(access_);
    std::vector<int> pages;
    for (const Entry* e : entries_) {
        pages.push_back(e->pageNo);
    }
    return pages;
}

// Counts entries not yet freed, including ones that Trim or Clear let go but a Ref still holds, so
// it can exceed the number in entries_.
size_t DisplayListCache::LiveEntries() const {
    std::lock_guard lock(access_);
    return live_;
}

// ---- bitmap conversion ----

namespace {

// The first x at or after `x` whose 4-byte pixel differs from `pixel`.
int SameRunEnd(const uint8_t* row, int x, int w, uint32_t pixel) {
#ifdef __SSE2__
    __m128i want = _mm_set1_epi32((int)pixel);
    // Compares four pixels at once; a mismatch anywhere among them breaks out, and the plain loop
    // below finds the exact pixel. For example, with w 10 and the first mismatch at 6, block 0..3
    // passes, block 4..7 fails, and the loop stops at 6.
    for (; x + 4 <= w; x += 4) {
        __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (size_t)x * 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(got, want)) != 0xFFFF) {
            break;
        }
    }
#endif
    // Also handles the last w % 4 pixels, and is the whole search when SSE2 is absent.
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
    // Returns false at the first coloured pixel. Rows already written are then overwritten by
    // CompactBitmap's own pass.
    int w = bgra.Width(), h = bgra.Height();
    for (int y = 0; y < h; y++) {
        const uint8_t* row = bgra.Row(y);
        uint8_t* dst = out.Row(y);
        int x = 0;
#ifdef __SSE2__
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
        for (; x + 4 <= w; x += 4) {
            // The fourth byte is masked off. Copying b into the green and red bytes gives back the
            // pixel only for a grey, so any mismatch among the four pixels means colour.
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
    // Entry i is 0x00iiiiii, so each stored byte is both the palette index and the grey level.
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; i++) {
        ramp[i] = i << 16 | i << 8 | i;
    }
    out.SetPalette(std::move(ramp));
    return true;
}

}  // namespace

// Runs of one colour are the common case, so the loop compares whole pixels
// first.
std::unique_ptr<RenderedBitmap> CompactBitmap(std::unique_ptr<RenderedBitmap> bgra) {
    int w = bgra->Width(), h = bgra->Height();
    // Palette8 holds one byte per pixel, a quarter of Bgrx32. If allocation fails, the full-colour
    // bitmap is returned unchanged.
    auto pal = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Palette8, w, h);
    if (!pal) {
        return bgra;
    }
    if (ToGreyRamp(*bgra, *pal)) {
        return pal;
    }
    // greyIndex maps a grey level to its palette slot, or to -1; memset with 0xFF bytes makes each
    // int16_t -1. Greys skip the linear palette search.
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
                // Runs longer than 16 pixels are filled with memset, shorter ones by the loop.
                if (end - x > 16) {
                    memset(out + x, lastIndex, (size_t)(end - x));
                    x = end;
                } else {
                    for (; x < end; x++) out[x] = lastIndex;
                }
                // The run reached the row's end. The next row still starts by comparing against
                // lastPixel, since haveLast stays true.
                if (x == w) {
                    break;
                }
            }
            uint32_t raw;
            memcpy(&raw, row + (size_t)x * 4, 4);
            // The palette keeps colours without the fourth byte.
            uint32_t px = raw & 0x00FFFFFF;
            uint8_t b = (uint8_t)px, g = (uint8_t)(px >> 8), r = (uint8_t)(px >> 16);
            int idx = -1;
            if (r == g && g == b) {
                idx = greyIndex[b];
            } else {
                // A linear search over at most 256 entries, reached only when a pixel differs from
                // the previous run.
                for (size_t i = 0; i < palette.size(); i++) {
                    if (palette[i] == px) {
                        idx = (int)i;
                        break;
                    }
                }
            }
            if (idx < 0) {
                // A byte cannot index more than 256 distinct colours, so the original bitmap is
                // returned and the partly filled one is freed.
                if (palette.size() == 256) {
                    return bgra;
                }
                idx = (int)palette.size();
                palette.push_back(px);
                if (r == g && g == b) {
                    greyIndex[b] = (int16_t)idx;
                }
            }
            // Kept with its fourth byte, as SameRunEnd compares whole 4-byte pixels.
            lastPixel = raw;
            lastIndex = (uint8_t)idx;
            haveLast = true;
            out[x++] = lastIndex;
        }
    }
    pal->SetPalette(std::move(palette));
    return pal;
}

// ---- user annotations ----

void DrawUserAnnotations(fz_context* ctx, fz_device* dev, fz_matrix ctm, const fz_rect* clip,
                         const std::vector<UserAnnotation>& annots, fz_cookie* cookie) {
    // Path and stroke state are held by owning wrappers; fz_var keeps them valid in fz_catch after
    // a longjmp.
    FzPath path;
    FzStrokeState dashed;
    fz_var(path);
    fz_var(dashed);
    fz_try(ctx) {
        for (const UserAnnotation& a : annots) {
            // Checked before each annotation, so an aborted render stops between annotations.
            if (cookie && cookie->abort) {
                break;
            }
            fz_rect r = ToFzRect(a.rect);
            // Annotations whose device-space box misses the clip are skipped.
            if (clip && fz_is_empty_rect(fz_intersect_rect(fz_transform_rect(r, ctm), *clip))) {
                continue;
            }
            // Channels 0..255 are scaled to MuPDF's 0..1; for example, r 255 and g 128 give 1.0
            // and about 0.502.
            float color[3] = {a.r / 255.0f, a.g / 255.0f, a.b / 255.0f};
            path.reset(ctx, fz_new_path(ctx));
            switch (a.type) {
                case UserAnnotationType::Highlight:
                    fz_rectto(ctx, path.get(), r.x0, r.y0, r.x1, r.y1);
                    // A multiply blend in its own group: the colour darkens what lies under it, so
                    // the text stays readable. Alpha a.a / 255 sets its strength.
                    fz_begin_group(ctx, dev, fz_transform_rect(r, ctm), nullptr, 0, 0, FZ_BLEND_MULTIPLY, 1);
                    fz_fill_path(ctx, dev, path.get(), 0, ctm, fz_device_rgb(ctx), color, a.a / 255.0f,
                                 fz_default_color_params);
                    fz_end_group(ctx, dev);
                    break;
                case UserAnnotationType::Underline:
                    // The line sits a quarter unit above the box's bottom edge.
                    fz_moveto(ctx, path.get(), r.x0, r.y1 - 0.25f);
                    fz_lineto(ctx, path.get(), r.x1, r.y1 - 0.25f);
                    fz_stroke_path(ctx, dev, path.get(), &fz_default_stroke_state, ctm, fz_device_rgb(ctx),
                                   color, 1, fz_default_color_params);
                    break;
                case UserAnnotationType::StrikeOut:
                    fz_moveto(ctx, path.get(), r.x0, (r.y0 + r.y1) / 2);
                    fz_lineto(ctx, path.get(), r.x1, (r.y0 + r.y1) / 2);
                    fz_stroke_path(ctx, dev, path.get(), &fz_default_stroke_state, ctm, fz_device_rgb(ctx),
                                   color, 1, fz_default_color_params);
                    break;
                case UserAnnotationType::Squiggly:
                    // Made once per call and reused by every squiggly annotation in it.
                    if (!dashed) {
                        dashed.reset(ctx, fz_new_stroke_state_with_dash_len(ctx, 2));
                        // Dashes of one unit on and one unit off, with phase 0.5.
                        dashed.get()->dash_len = 2;
                        dashed.get()->dash_list[0] = 1;
                        dashed.get()->dash_list[1] = 1;
                        dashed.get()->dash_phase = 0.5f;
                    }
                    // Two dashed lines half a unit apart, the lower one starting one unit further
                    // right, so their dashes alternate between the two rows.
                    fz_moveto(ctx, path.get(), r.x0 + 1, r.y1);
                    fz_lineto(ctx, path.get(), r.x1, r.y1);
                    fz_moveto(ctx, path.get(), r.x0, r.y1 - 0.5f);
                    fz_lineto(ctx, path.get(), r.x1, r.y1 - 0.5f);
                    fz_stroke_path(ctx, dev, path.get(), dashed.get(), ctm, fz_device_rgb(ctx), color, 1,
                                   fz_default_color_params);
                    break;
            }
        }
    }
    fz_catch(ctx) {
        // Any MuPDF error stops drawing of the remaining annotations; the page itself has already
        // been drawn.
        fz_warn(ctx, "couldn't draw user annotations");
    }
}

// ---- text ----

// MuPDF merges the spans of a line and inserts spaces at gaps itself, so
// each structured-text line is one span here.
std::u16string StextPageToText(const fz_stext_page* page, std::u16string_view lineSep,
                               std::vector<IRect>* coords) {
    // Rectangles are gathered only when the caller asks for coordinates.
    PageTextBuilder builder(lineSep, coords != nullptr);
    for (const fz_stext_block* block = page ? page->first_block : nullptr; block; block = block->next) {
        // Image blocks carry no characters.
        if (block->type != FZ_STEXT_BLOCK_TEXT) {
            continue;
        }
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                // Each character's quad is reduced to its bounding rectangle.
                builder.AddChar((char32_t)ch->c, ToDRect(fz_rect_from_quad(ch->quad)));
            }
            builder.EndSpan();
            builder.EndLine();
        }
    }
    if (coords) {
        *coords = builder.TakeRects();
    }
    return builder.TakeText();
}

// ---- MuPdfEngine ----

MuPdfEngine::MuPdfEngine() : muctx_(MuPdfContext::Create()) {
    // Without a context no display-list cache is made, and lists_ stays null.
    if (muctx_) {
        lists_ = std::make_unique<DisplayListCache>(*muctx_);
    }
}

MuPdfEngine::~MuPdfEngine() {
    // Display lists are dropped through muctx_'s contexts, so they go first, while the context
    // still exists.
    lists_.reset();
}

bool MuPdfEngine::InitPageState(int pageCount) {
    // With nothrow, too large a page count yields null instead of an exception, and the engine
    // then reports zero pages.
    images_.reset(new (std::nothrow) PageImages[(size_t)pageCount]);
    pageCount_ = images_ ? pageCount : 0;
    return images_ != nullptr;
}

std::vector<UserAnnotation> MuPdfEngine::UserAnnotationsCopy() const {
    std::lock_guard lock(annotsAccess_);
    // Returns a copy, so callers use it without holding annotsAccess_.
    return userAnnots_;
}

void MuPdfEngine::UpdateUserAnnotations(const std::vector<UserAnnotation>* list) {
    std::lock_guard lock(annotsAccess_);
    // A null list clears the annotations.
    userAnnots_ = list ? *list : std::vector<UserAnnotation>();
}

bool MuPdfEngine::HasClipOptimizations(int pageNo) {
    // Out-of-range pages, and pages not yet known to be one full-page image, report true.
    if (pageNo < 1 || pageNo > pageCount_) {
        return true;
    }
    // Acquire pairs with the release store in PublishImages, so a reader that sees the state also
    // sees the filled rects.
    return images_[pageNo - 1].state.load(std::memory_order_acquire) != kFullPageImage;
}

const std::vector<DRect>* MuPdfEngine::PageImageRects(int pageNo) const {
    // Null until a complete recording has published the page's images; the state is set only after
    // the rects are filled.
    if (pageNo < 1 || pageNo > pageCount_ || images_[pageNo - 1].state.load(std::memory_order_acquire) == kUnknown) {
        return nullptr;
    }
    return &images_[pageNo - 1].rects;
}

// Called with ctxAccess_ and pagesAccess_ held. Rendering a partial page
// gains nothing when one image covers (nearly) all of it.
void MuPdfEngine::PublishImages(fz_context* ctx, int pageNo, fz_rect bounds, RecordedImages& images) {
    PageImages& info = images_[pageNo - 1];
    // Images are published once per page, and only from a recording that saw the whole content.
    if (!images.complete || info.state.load(std::memory_order_relaxed) != kUnknown) {
        return;
    }
    // Image rects are recorded in MuPDF's page space; toPage maps them into the engine's page
    // coordinates, those of the mediabox.
    fz_matrix toPage = LibraryToPage(ctx, pageNo, bounds);
    DRect box = PageMediabox(pageNo);
    double area = box.dx * box.dy;
    bool fullPage = false;
    info.rects.reserve(images.rects.size());
    for (const fz_rect& r : images.rects) {
        DRect rect = ToDRect(fz_transform_rect(r, toPage));
        DRect inter = rect.Intersect(box);
        // A page counts as full when one image covers at least 90% of the mediabox. For example, a
        // box of 600 x 800 = 480000 with an overlap of 580 x 780 = 452400 gives a ratio of 0.94,
        // which turns clip optimizations off. An empty box is never covered.
        fullPage |= area > 0 && inter.dx * inter.dy / area >= 0.9;
        info.rects.push_back(rect);
    }
    info.state.store(fullPage ? kFullPageImage : kClipCheap, std::memory_order_release);
}

// Called with ctxAccess_ and pagesAccess_ held. The first render of a page
// for the view records its display list in the same pass (see
// MuPdfRecordingDevice.h); a list from a failed or aborted run is
// incomplete and never cached.
bool MuPdfEngine::RecordAndDraw(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                                const fz_rect* clip, bool group, fz_cookie* cookie,
                                DisplayListCache::Ref* entry) {
    RecordedImages images;
    fz_rect bounds;
    if (!PageBounds(ctx, pageNo, &bounds)) {
        return false;
    }
    FzDisplayList list;
    FzDevice listDev, recDev;
    fz_var(list);
    fz_var(listDev);
    fz_var(recDev);
    volatile bool ok = true;
    fz_rect area = clip ? *clip : fz_infinite_rect;
    // The thread's allocation balance before recording; the growth afterwards approximates the
    // size of the display list.
    int64_t before = MuPdfThreadAllocBalance();
    fz_try(ctx) {
        if (group) {
            // A transparency group lets highlights multiply with the page content.
            fz_begin_group(ctx, dev, area, nullptr, 1, 0, FZ_BLEND_NORMAL, 1);
        }
        list.reset(ctx, fz_new_display_list(ctx, bounds));
        listDev.reset(ctx, fz_new_list_device(ctx, list.get()));
        // Records into the list while forwarding each call to dev with ctm, so the first view
        // render both draws and records in one pass.
        recDev.reset(ctx, NewRecordingDevice(ctx, listDev.get(), dev, ctm, &images));
        // With fz_identity the list is recorded untransformed, so it can be replayed at any zoom
        // or rotation.
        RunPageContent(ctx, pageNo, recDev.get(), fz_identity, RenderTarget::View, cookie);
        fz_close_device(ctx, recDev.get());
        if (group) {
            fz_end_group(ctx, dev);
        }
    }
    fz_catch(ctx) {
        ok = false;
    }
    // The devices are freed before measuring, so their own memory does not count towards the
    // list's size.
    recDev.reset();
    listDev.reset();
    // A failed or aborted list is dropped along with `list` here. An abort still returns true, and
    // RunPage reports it from the cookie.
    if (!ok || (cookie && cookie->abort)) {
        return ok;
    }
    // Negative growth, such as when this thread freed other memory meanwhile, counts as 0 bytes.
    int64_t grown = MuPdfThreadAllocBalance() - before;
    // The cache then takes the list over, and entry gives the caller its reference.
    PublishImages(ctx, pageNo, bounds, images);
    *entry = lists_->Add(pageNo, list.release(), grown > 0 ? (size_t)grown : 0);
    return true;
}

// Called with ctxAccess_ held.
bool MuPdfEngine::RunContentDirect(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm,
                                   RenderTarget target, const fz_rect* clip, bool group,
                                   fz_cookie* cookie) {
    // Runs non-view targets, and views with caching off; nothing is recorded.
    fz_rect area = clip ? *clip : fz_infinite_rect;
    fz_try(ctx) {
        if (group) {
            fz_begin_group(ctx, dev, area, nullptr, 1, 0, FZ_BLEND_NORMAL, 1);
        }
        RunPageContent(ctx, pageNo, dev, ctm, target, cookie);
        if (group) {
            fz_end_group(ctx, dev);
        }
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

namespace {

bool ReplayList(fz_context* ctx, fz_display_list* list, fz_device* dev, fz_matrix ctm, const fz_rect* clip,
                bool group, fz_cookie* cookie) {
    // The clip also limits which list items are run; with no clip the whole list is replayed.
    fz_rect area = clip ? *clip : fz_infinite_rect;
    fz_try(ctx) {
        if (group) {
            fz_begin_group(ctx, dev, area, nullptr, 1, 0, FZ_BLEND_NORMAL, 1);
        }
        fz_run_display_list(ctx, list, dev, ctm, area, cookie);
        if (group) {
            fz_end_group(ctx, dev);
        }
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

// Closing flushes the device; a MuPDF error here becomes false instead of propagating.
bool CloseDevice(fz_context* ctx, fz_device* dev) {
    fz_try(ctx) {
        fz_close_device(ctx, dev);
    }
    fz_catch(ctx) {
        return false;
    }
    return true;
}

}  // namespace

std::unique_lock<std::recursive_mutex> LockUnlessAborted(std::recursive_mutex& m) {
    // Tries once first. When that succeeds, or no abort scope is active, this behaves like a plain
    // blocking lock.
    std::unique_lock lock(m, std::try_to_lock);
    if (lock.owns_lock() || !AbortScope::Current()) {
        if (!lock.owns_lock()) lock.lock();
        return lock;
    }
    // Within an abort scope it polls every 500 µs, so an aborted caller gives up instead of
    // waiting behind a long render. The returned lock is then unowned, and callers test
    // owns_lock().
    while (!AbortScope::Aborted()) {
        if (lock.try_lock()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return lock;
}

bool MuPdfEngine::RunPage(int pageNo, fz_device* dev, fz_matrix ctm, RenderTarget target,
                          const fz_rect* clip, bool allowCache, fz_cookie* cookie) {
    fz_context* ctx = Ctx();
    // Only this page's annotations are copied, under annotsAccess_, so drawing runs without that
    // lock.
    std::vector<UserAnnotation> annots;
    bool highlight = false;
    {
        std::lock_guard lock(annotsAccess_);
        for (const UserAnnotation& a : userAnnots_) {
            if (a.pageNo == pageNo) {
                annots.push_back(a);
                highlight |= a.type == UserAnnotationType::Highlight;
            }
        }
    }
    // Highlights multiply with the page, which needs a group around it.
    bool group = highlight && !PageUsesTransparency(pageNo);

    DisplayListCache::Ref entry;
    bool ok = true;
    // Deferred, because only view renders take pagesAccess_, since only they use the display-list
    // cache.
    std::unique_lock pagesLock(pagesAccess_, std::defer_lock);
    if (target == RenderTarget::View) {
        // Held while recording so that no second list of the page is made.
        pagesLock = LockUnlessAborted(pagesAccess_);
        if (!pagesLock.owns_lock()) {
            // Every failure path still closes the device, so callers never need to.
            CloseDevice(ctx, dev);
            return false;
        }
        entry = lists_->Find(pageNo);
        // On a hit, or with caching off, the lock is released at once. On a miss with caching on,
        // it stays held through recording, and Trim makes room first.
        if (entry || !allowCache) {
            pagesLock.unlock();
        } else {
            lists_->Trim();
        }
    }
    if (entry) {
        ok = ReplayList(ctx, entry.list(), dev, ctm, clip, group, cookie);
    } else if (std::unique_lock ctxLock = LockUnlessAborted(ctxAccess_); !ctxLock.owns_lock()) {
        ok = false;
    } else {
        // A held pagesLock here means a view render missed the cache with caching on, so it
        // records.
        if (pagesLock.owns_lock()) {
            ok = RecordAndDraw(ctx, pageNo, dev, ctm, clip, group, cookie, &entry);
        } else {
            ok = RunContentDirect(ctx, pageNo, dev, ctm, target, clip, group, cookie);
        }
    }
    if (pagesLock.owns_lock()) {
        pagesLock.unlock();
    }
    // Annotations are drawn after the page and outside pagesAccess_, on top of a replayed or a
    // recorded page alike.
    if (ok && !annots.empty()) {
        DrawUserAnnotations(ctx, dev, ctm, clip, annots, cookie);
    }
    // The device is closed even when drawing failed.
    ok = CloseDevice(ctx, dev) && ok;
    // An abort after a complete run still reports failure, so partial output is never treated as
    // done.
    return ok && !(cookie && cookie->abort);
}

bool MuPdfEngine::GetPageSpace(fz_context* ctx, int pageNo, DRect* box, fz_matrix* toPage, fz_rect* bounds) {
    *box = PageMediabox(pageNo);
    // An empty mediabox, or a page that cannot be prepared, fails before any lock is taken. box is
    // set either way, so callers can fall back on it.
    if (box->IsEmpty() || !PreparePage(pageNo)) {
        return false;
    }
    // ctxAccess_ covers PageBounds and LibraryToPage, and is released on return.
    std::unique_lock ctxLock = LockUnlessAborted(ctxAccess_);
    if (!ctxLock.owns_lock()) {
        return false;
    }
    fz_rect libBounds;
    if (!PageBounds(ctx, pageNo, &libBounds)) {
        return false;
    }
    *toPage = LibraryToPage(ctx, pageNo, libBounds);
    if (bounds) {
        *bounds = libBounds;
    }
    return true;
}

DRect MuPdfEngine::PageContentBox(int pageNo, RenderTarget target) {
    fz_context* ctx = Ctx();
    DRect mediabox;
    fz_matrix toPage;
    // On any failure the mediabox is returned.
    if (!GetPageSpace(ctx, pageNo, &mediabox, &toPage)) {
        return mediabox;
    }
    fz_rect bbox = fz_empty_rect;
    FzDevice dev;
    fz_var(dev);
    fz_try(ctx) {
        // The bbox device unions the bounds of everything drawn into bbox, which starts out empty.
        dev.reset(ctx, fz_new_bbox_device(ctx, &bbox));
    }
    fz_catch(ctx) {
        return mediabox;
    }
    fz_rect clip = ToFzRect(mediabox);
    LinkedFzCookie cookie;
    // With allowCache false, no list is recorded for a bounds query.
    bool ok = RunPage(pageNo, dev.get(), toPage, target, &clip, false, cookie.get());
    // A page with nothing drawn leaves bbox inverted, and the mediabox is returned. For example,
    // content at (50, 60)-(550, 740) on a 600 x 800 box gives that rectangle, while content
    // reaching x 650 is cut to 600.
    if (!ok || bbox.x1 < bbox.x0 || bbox.y1 < bbox.y0) {
        return mediabox;
    }
    return ToDRect(bbox).Intersect(mediabox);
}

std::unique_ptr<RenderedBitmap> MuPdfEngine::RenderBitmap(int pageNo, float zoom, int rotation,
                                                          const DRect* pageRect, RenderTarget target,
                                                          AbortCookie* cookie) {
    // Loading the page (and reading its text for links) obeys the same cookie.
    std::optional<AbortScope> scope;
    if (cookie) {
        scope.emplace(cookie);
    }
    fz_context* ctx = Ctx();
    DRect box;
    fz_matrix toPage;
    if (!GetPageSpace(ctx, pageNo, &box, &toPage)) {
        return nullptr;
    }
    // Zoom and rotation map the page box into device pixels; the full matrix applies toPage first,
    // then the view.
    ViewTransform view = ViewTransform::Make(box.Size(), zoom, rotation);
    fz_matrix ctm = fz_concat(toPage, ToFzMatrix(view));
    fz_rect area = fz_transform_rect(ToFzRect(pageRect ? *pageRect : box), ToFzMatrix(view));
    // Rounds outward to whole pixels, and the bitmap gets the rounded size. For example, an area
    // from x 0.3 to 99.6 becomes pixels 0..100.
    fz_irect ibox = fz_round_rect(area);
    int w = ibox.x1 - ibox.x0, h = ibox.y1 - ibox.y0;
    // MuPDF does not clear a pixmap made over our memory: every byte is set below.
    std::unique_ptr<RenderedBitmap> bmp = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Bgrx32, w, h);
    if (!bmp) {
        return nullptr;
    }
    FzPixmap pix;
    FzDevice dev;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        // The pixmap draws straight into the bitmap's memory: BGR plus alpha is four bytes per
        // pixel, matching Bgrx32.
        pix.reset(ctx, fz_new_pixmap_with_bbox_and_data(ctx, fz_device_bgr(ctx), ibox, nullptr, 1, bmp->Data()));
        // White and opaque: every byte 255. A plain memset is much faster
        // than MuPDF's per-pixel clear of pixmaps with alpha.
        memset(bmp->Data(), 0xFF, bmp->ByteSize());
        dev.reset(ctx, fz_new_draw_device(ctx, fz_identity, pix.get()));
    }
    fz_catch(ctx) {
        return nullptr;
    }

    LinkedFzCookie fzCookie(cookie);
    fz_rect clip = fz_rect_from_irect(ibox);
    // The clip is the whole pixel box, so parts of the page outside pageRect are not drawn.
    bool ok = RunPage(pageNo, dev.get(), ctm, target, &clip, true, fzCookie.get()) && !fzCookie.Aborted();
    // The draw device goes before the pixmap it writes to, and both go before the bitmap is handed
    // on.
    dev.reset();
    pix.reset();
    if (!ok) {
        return nullptr;
    }
    // Returns the palette form when the page has at most 256 colours, else the bitmap as drawn.
    return CompactBitmap(std::move(bmp));
}

bool MuPdfEngine::RunPageForPrint(int pageNo, fz_device* dev, fz_matrix ctm, AbortCookie* cookie) {
    // Loading for print obeys the cookie the same way RenderBitmap does.
    std::optional<AbortScope> scope;
    if (cookie) {
        scope.emplace(cookie);
    }
    fz_context* ctx = Ctx();
    DRect box;
    fz_matrix toPage;
    if (!GetPageSpace(ctx, pageNo, &box, &toPage)) {
        // RunPage is never reached on this path, so the device is closed here instead.
        CloseDevice(ctx, dev);
        return false;
    }
    LinkedFzCookie fzCookie(cookie);
    // No clip and no caching: printing runs the page content directly, with the caller's ctm
    // applied after toPage.
    return RunPage(pageNo, dev, fz_concat(toPage, ctm), RenderTarget::Print, nullptr, false, fzCookie.get()) &&
           !fzCookie.Aborted();
}

std::u16string MuPdfEngine::ExtractPageText(int pageNo, std::u16string_view lineSep,
                                            std::vector<IRect>* coords, RenderTarget target) {
    // Cleared first, so every failure leaves no stale coordinates.
    if (coords) {
        coords->clear();
    }
    fz_context* ctx = Ctx();
    DRect box;
    fz_matrix toPage;
    if (!GetPageSpace(ctx, pageNo, &box, &toPage)) {
        return {};
    }
    FzStextPage page;
    FzDevice dev;
    fz_var(page);
    fz_var(dev);
    fz_try(ctx) {
        page.reset(ctx, fz_new_stext_page(ctx, ToFzRect(box)));
        // Characters off the page (crop marks, a print shop's slug line) are
        // not shown, so search and copy leave them out too.
        fz_stext_options opts = {};
        opts.flags = FZ_STEXT_MEDIABOX_CLIP;
        dev.reset(ctx, fz_new_stext_device(ctx, page.get(), &opts));
    }
    fz_catch(ctx) {
        return {};
    }
    // RunPage takes the engine's locks in their order.
    LinkedFzCookie cookie;
    if (!RunPage(pageNo, dev.get(), toPage, target, nullptr, false, cookie.get())) {
        return {};
    }
    return StextPageToText(page.get(), lineSep, coords);
}

std::string FontListText(std::vector<std::string> lines) {
    // Lines are ordered by str::NaturalCompare, then joined with newlines and no trailing one; an
    // empty list gives an empty string.
    std::sort(lines.begin(), lines.end(),
              [](const std::string& a, const std::string& b) { return str::NaturalCompare(a, b) < 0; });
    std::string out;
    for (const std::string& line : lines) {
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}
