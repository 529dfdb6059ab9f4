#include "engines/PdfDocEngine.h"

#include <algorithm>

#include "engines/AutoLinks.h"

namespace {

// Pages whose load-time text is kept for a following ExtractPageText (the
// search thread and the benchmark load a page, then ask for its text).
constexpr size_t kLoadTextsKept = 4;

PdfElementHost::Matrix ToMatrix(fz_matrix m) {
    return {m.a, m.b, m.c, m.d, m.e, m.f};
}

}  // namespace

PdfDocEngine::~PdfDocEngine() = default;

bool PdfDocEngine::ReadDocument(const std::function<void(PdfDocEngine&)>& read) {
    {
        std::unique_lock<std::recursive_mutex> pagesLock, ctxLock;
        if (isTwin_) {
            pagesLock = std::unique_lock(pagesAccess_);
            ctxLock = std::unique_lock(ctxAccess_);
        } else {
            // Both locks, in their order, giving up once the wait is spent.
            DeadlineCookie deadline(kBusyWaitMs);
            AbortScope scope(&deadline);
            pagesLock = LockUnlessAborted(pagesAccess_);
            if (pagesLock.owns_lock()) ctxLock = LockUnlessAborted(ctxAccess_);
        }
        if (ctxLock.owns_lock()) {
            read(*this);
            return true;
        }
    }
    std::lock_guard lock(twinAccess_);
    if (!twin_ && !twinFailed_) {
        std::unique_ptr<DocEngine> copy = Clone();
        if (auto* pdf = dynamic_cast<PdfDocEngine*>(copy.get())) {
            copy.release();
            twin_.reset(pdf);
            twin_->isTwin_ = true;
        } else {
            twinFailed_ = true;
        }
    }
    if (!twin_) {
        return false;
    }
    return twin_->ReadDocument(read);
}

void PdfDocEngine::LoadDocumentParts(fz_context* ctx) {
    pdf_document* doc = Doc();
    int count = PageCount();
    parts_.reset(new (std::nothrow) PageParts[(size_t)count]);
    pageIndex_.SetPageCount(count);
    allPagesIndirect_ = true;
    for (int p = 1; p <= count; p++) {
        pdf_obj* ref = PageRef(p);
        allPagesIndirect_ = allPagesIndirect_ && pdf_is_indirect(ctx, ref);
        if (pdf_is_indirect(ctx, ref)) {
            pageIndex_.Add(pdf_to_num(ctx, ref), p - 1);
        }
    }
    toc_ = pdfdoc::ReadTocEntries(ctx, doc, pageIndex_);
    labels_ = PageLabels(pdfdoc::ReadPageLabelRanges(ctx, doc), count);
    ReadProperties(ctx);
}

bool PdfDocEngine::LoadPageParts(fz_context* ctx, int pageNo, pdf_page* page) {
    if (!parts_ || pageNo < 1 || pageNo > PageCount()) {
        return true;
    }
    // Links and comments are read in PDF space, the text in MuPDF's page
    // space; both go to page coordinates, as rendering does.
    fz_matrix pdfToPage, libCtm = fz_identity;
    if (!PdfToPage(ctx, pageNo, &pdfToPage) || !pdfdoc::Try(ctx, [&] { pdf_page_transform(ctx, page, nullptr, &libCtm); }) ||
        libCtm.a * libCtm.d - libCtm.b * libCtm.c == 0) {
        return true;
    }
    PageParts& parts = parts_[pageNo - 1];
    fz_matrix libraryToPage = fz_concat(fz_invert_matrix(libCtm), pdfToPage);
    pdfdoc::PageAnnots annots = pdfdoc::ReadPageAnnots(ctx, Doc(), pageIndex_, page->obj, ToMatrix(pdfToPage));
    parts.links = std::move(annots.links);
    parts.comments = std::move(annots.comments);

    // Addresses written in the text become links where the document has none.
    FzStextPage text;
    FzDevice dev;
    DRect box = PageMediabox(pageNo);
    // The text pass runs the whole page: a hostile page must stop with the
    // render (or start-up) that asked for the page.
    LinkedFzCookie cookie;
    bool ran = pdfdoc::Try(ctx, [&] {
        text.reset(ctx, fz_new_stext_page(ctx, fz_make_rect(0, 0, (float)box.dx, (float)box.dy)));
        // Only text on the page: characters outside the crop box are not shown.
        fz_stext_options opts = {};
        opts.flags = FZ_STEXT_MEDIABOX_CLIP;
        dev.reset(ctx, fz_new_stext_device(ctx, text.get(), &opts));
        pdf_run_page_with_usage(ctx, page, dev.get(), libraryToPage, "View", cookie.get());
        fz_close_device(ctx, dev.get());
    });
    if (cookie.Aborted()) {
        return false;
    }
    if (!ran) {
        return true;
    }
    LoadText loaded{pageNo};
    loaded.text = StextPageToText(text.get(), u"\n", &loaded.rects);
    std::vector<DRect> existing;
    for (const auto& link : parts.links) {
        existing.push_back(link.rect);
    }
    for (AutoLink& found : FindAutoLinks(loaded.text, loaded.rects)) {
        for (const DRect& r : found.rects) {
            if (IsCoveredByLink(r, existing)) {
                continue;
            }
            PdfLinkTarget t;
            t.kind = PdfLinkTarget::Kind::URI;
            t.uri = found.url;
            parts.links.insert(parts.links.begin(), {r, std::move(t)});
        }
    }
    std::lock_guard lock(textAccess_);
    loadTexts_.push_front(std::move(loaded));
    if (loadTexts_.size() > kLoadTextsKept) {
        loadTexts_.pop_back();
    }
    return true;
}

std::u16string PdfDocEngine::ExtractPageText(int pageNo, std::u16string_view lineSep, std::vector<IRect>* coords,
                                             RenderTarget target) {
    // Loading the page reads its text (for the links found in it); a page
    // loaded just now is then answered from that.
    if (target == RenderTarget::View && PreparePage(pageNo)) {
        std::unique_lock lock(textAccess_);
        for (auto it = loadTexts_.begin(); it != loadTexts_.end(); ++it) {
            if (it->pageNo != pageNo) {
                continue;
            }
            // Taken: a page's text is rarely asked for twice in a row.
            LoadText loaded = std::move(*it);
            loadTexts_.erase(it);
            lock.unlock();
            // Load-time text ends every line with "\n", which never stands
            // for a character of the page (white space there becomes " ").
            if (lineSep == u"\n") {
                if (coords) *coords = std::move(loaded.rects);
                return std::move(loaded.text);
            }
            std::u16string text;
            if (coords) coords->clear();
            for (size_t i = 0; i < loaded.text.size(); i++) {
                if (loaded.text[i] != u'\n') {
                    text.push_back(loaded.text[i]);
                    if (coords) coords->push_back(loaded.rects[i]);
                    continue;
                }
                text.append(lineSep);
                if (coords) coords->resize(text.size());
            }
            return text;
        }
    }
    return MuPdfEngine::ExtractPageText(pageNo, lineSep, coords, target);
}

std::vector<std::unique_ptr<PageElement>> PdfDocEngine::GetElements(int pageNo) {
    std::vector<std::unique_ptr<PageElement>> out;
    if (!parts_ || pageNo < 1 || pageNo > PageCount() || !IsPagePrepared(pageNo)) {
        return out;
    }
    const PageParts& parts = parts_[pageNo - 1];
    for (const DRect& r : ImageRects(pageNo)) {
        out.push_back(std::make_unique<PageImageElement>(this, pageNo, r));
    }
    for (const auto& c : parts.comments) {
        out.push_back(std::make_unique<PdfComment>(pageNo, c.rect, c.text));
    }
    for (const auto& l : parts.links) {
        out.push_back(std::make_unique<PdfLink>(this, l.target, pageNo, l.rect));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::unique_ptr<PageElement> PdfDocEngine::GetElementAtPos(int pageNo, DPoint pt) {
    if (!parts_ || pageNo < 1 || pageNo > PageCount() || !IsPagePrepared(pageNo)) {
        return nullptr;
    }
    const PageParts& parts = parts_[pageNo - 1];
    for (const auto& l : parts.links) {
        if (l.rect.Contains(pt)) {
            auto link = std::make_unique<PdfLink>(this, l.target, pageNo, l.rect);
            link->SetClickPos(pt);
            return link;
        }
    }
    for (const auto& c : parts.comments) {
        if (c.rect.Contains(pt)) {
            return std::make_unique<PdfComment>(pageNo, c.rect, c.text);
        }
    }
    for (const DRect& r : ImageRects(pageNo)) {
        if (r.Contains(pt)) {
            return std::make_unique<PageImageElement>(this, pageNo, r);
        }
    }
    return nullptr;
}

std::vector<DRect> PdfDocEngine::ImageRects(int pageNo) {
    const std::vector<DRect>* rects = PageImageRects(pageNo);
    return rects ? *rects : std::vector<DRect>();
}

std::unique_ptr<PageDestination> PdfDocEngine::GetNamedDest(const std::string& name) {
    PdfLinkTarget target;
    ReadDocument([&](PdfDocEngine& engine) {
        target = pdfdoc::ReadNamedDest(engine.Ctx(), engine.Doc(), engine.pageIndex_, name);
    });
    if (target.kind != PdfLinkTarget::Kind::GoTo) {
        return nullptr;
    }
    return std::make_unique<PdfLink>(this, std::move(target));
}

std::unique_ptr<TocItem> PdfDocEngine::GetTocTree() {
    return pdfdoc::BuildTocTree(toc_, this);
}

// Following a link asks for this on the UI thread: the transform is read
// without the engine's locks, which a page load or render may hold for long.
bool PdfDocEngine::PageTransform(int pageIndex, Matrix* out) {
    if (pageIndex < 0 || pageIndex >= PageCount()) {
        return false;
    }
    fz_matrix m;
    if (!PdfToPage(nullptr, pageIndex + 1, &m)) {
        return false;
    }
    *out = ToMatrix(m);
    return true;
}

bool PdfDocEngine::SaveEmbeddedStream(int num, int gen,
                                      const std::function<bool(const std::vector<uint8_t>&)>& saver) {
    std::vector<uint8_t> bytes;
    {
        fz_context* ctx = Ctx();
        std::lock_guard ctxLock(ctxAccess_);
        pdf_document* doc = Doc();
        FzBuffer buf;
        fz_var(buf);
        if (!pdfdoc::Try(ctx, [&] {
                if (num > 0 && num < pdf_xref_len(ctx, doc) && pdf_obj_num_is_stream(ctx, doc, num)) {
                    buf.reset(ctx, pdf_load_stream_number(ctx, doc, num));
                }
            }) || !buf) {
            return false;
        }
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, buf.get(), &data);
        bytes.assign(data, data + len);
    }
    return saver(bytes);
}
