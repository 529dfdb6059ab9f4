/*
 * Writes a PDF of vector-drawn sheets through MuPDF's document writer, for engines that draw
 * through MuPdfEngine. Create opens the writer on the engine's thread context. Each AddSheet
 * begins a page, has the engine run its page onto that page's device, and ends it. Finish closes
 * the writer and drops it. If Finish never ran, Impl's destructor ends any page still open and
 * drops the writer.
 */
#include "engines/VectorSheetWriter.h"

#include "engines/MuPdfBase.h"
#include "engines/PsEngine.h"

namespace {

MuPdfEngine* DrawingEngine(DocEngine* engine) {
    // When PsEngine::ConvertedDocument yields a document, that document is tested for MuPDF
    // drawing instead of the engine itself.
    if (DocEngine* pdf = PsEngine::ConvertedDocument(engine)) engine = pdf;
    return dynamic_cast<MuPdfEngine*>(engine);
}

}  // namespace

struct VectorSheetWriter::Impl {
    MuPdfEngine* engine = nullptr;
    fz_document_writer* writer = nullptr;
    bool inPage = false;

    ~Impl() {
        if (!writer) return;
        fz_context* ctx = engine->ThreadContext();
        // The unfinished file stays as it is; only the memory goes.
        fz_try(ctx) {
            // Errors while ending the page are swallowed so that the drop below still runs.
            if (inPage) fz_end_page(ctx, writer);
        }
        fz_catch(ctx) {}
        fz_drop_document_writer(ctx, writer);
    }
};

bool CanWriteVectorSheets(DocEngine* engine) {
    return DrawingEngine(engine) != nullptr;
}

VectorSheetWriter::VectorSheetWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VectorSheetWriter::~VectorSheetWriter() = default;

std::unique_ptr<VectorSheetWriter> VectorSheetWriter::Create(DocEngine* engine, const std::string& path) {
    MuPdfEngine* mu = DrawingEngine(engine);
    if (!mu) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->engine = mu;
    fz_context* ctx = mu->ThreadContext();
    fz_document_writer* writer = nullptr;
    fz_try(ctx) {
        writer = fz_new_pdf_writer(ctx, path.c_str(), "compress");
    }
    fz_catch(ctx) {
        // impl->writer is still null here, so Impl's destructor returns without touching MuPDF.
        return nullptr;
    }
    impl->writer = writer;
    return std::unique_ptr<VectorSheetWriter>(new VectorSheetWriter(std::move(impl)));
}

bool VectorSheetWriter::AddSheet(int pageNo, double width, double height, const ViewTransform& pageToSheet,
                                 AbortCookie* cookie) {
    fz_context* ctx = impl_->engine->ThreadContext();
    fz_device* dev = nullptr;
    fz_try(ctx) {
        dev = fz_begin_page(ctx, impl_->writer, fz_make_rect(0, 0, (float)width, (float)height));
    }
    fz_catch(ctx) {
        return false;
    }
    // inPage stays set while the engine draws, so a writer destroyed mid-sheet has its page ended
    // in ~Impl.
    impl_->inPage = true;
    const ViewTransform& t = pageToSheet;
    // The writer's device space is the sheet in points, y downwards.
    impl_->engine->RunPageForPrint(pageNo, dev, fz_make_matrix(t.a, t.b, t.c, t.d, t.e, t.f), cookie);
    bool ended = true;
    fz_try(ctx) {
        fz_end_page(ctx, impl_->writer);
    }
    fz_catch(ctx) {
        ended = false;
    }
    impl_->inPage = false;
    // A page that cannot be drawn stays blank, as in the bitmap path;
    // only an abort stops the job.
    return ended && !(cookie && cookie->IsAborted());
}

bool VectorSheetWriter::Finish() {
    fz_context* ctx = impl_->engine->ThreadContext();
    bool ok = true;
    fz_try(ctx) {
        fz_close_document_writer(ctx, impl_->writer);
    }
    fz_catch(ctx) {
        ok = false;
    }
    // The writer is dropped even when closing threw. writer is then nulled so that Impl's
    // destructor does not drop it a second time.
    fz_drop_document_writer(ctx, impl_->writer);
    impl_->writer = nullptr;
    return ok;
}

void ReleasePrintedPageResources(DocEngine* engine) {
    // fz_empty_store evicts everything held in the context's store, not only what this page used.
    if (MuPdfEngine* mu = DrawingEngine(engine)) fz_empty_store(mu->ThreadContext());
}
