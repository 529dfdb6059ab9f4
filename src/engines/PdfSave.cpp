// Saving a copy of the document, with the user's annotations written into
// it as text markup annotations (PDF 1.7 section 12.5.6.10) appended as an
// incremental update, so the original bytes stay as they were.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engines/PdfDocEngine.h"
#include "utils/FileUtil.h"

namespace {

using PdfDocument = FzHandle<pdf_document, pdf_drop_document>;
using PdfObj = FzHandle<pdf_obj, pdf_drop_obj>;

const char* SubtypeName(UserAnnotationType type) {
    switch (type) {
        case UserAnnotationType::Highlight: return "Highlight";
        case UserAnnotationType::Underline: return "Underline";
        case UserAnnotationType::StrikeOut: return "StrikeOut";
        case UserAnnotationType::Squiggly: return "Squiggly";
    }
    return "Highlight";
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buf, std::min((size_t)n, sizeof(buf) - 1));
}

// The appearance stream's content: drawn in a box of w x h with the page
// upright, so the marks run along the text however the page is rotated.
std::string AppearanceContent(const UserAnnotation& a, double w, double h) {
    double r = a.r / 255.0, g = a.g / 255.0, b = a.b / 255.0;
    switch (a.type) {
        case UserAnnotationType::Highlight:
            return Format("q /DeviceRGB cs /GS gs %f %f %f rg 0 0 %f %f re f Q\n", r, g, b, w, h);
        case UserAnnotationType::Underline:
            return Format("q /DeviceRGB CS %f %f %f RG 1 w [] 0 d 0 0.5 m %f 0.5 l S Q\n", r, g, b, w);
        case UserAnnotationType::StrikeOut:
            return Format("q /DeviceRGB CS %f %f %f RG 1 w [] 0 d 0 %f m %f %f l S Q\n", r, g, b, h / 2, w, h / 2);
        case UserAnnotationType::Squiggly:
            return Format("q /DeviceRGB CS %f %f %f RG 0.5 w [1] 1.5 d 0 0.25 m %f 0.25 l S "
                          "[1] 0.5 d 0 0.75 m %f 0.75 l S Q\n",
                          r, g, b, w, w);
    }
    return {};
}

pdf_obj* RealArray(fz_context* ctx, pdf_document* doc, std::initializer_list<double> values) {
    pdf_obj* arr = pdf_new_array(ctx, doc, (int)values.size());
    for (double v : values) {
        pdf_array_push_real(ctx, arr, v);
    }
    return arr;
}

// One annotation and its appearance, added to the page. Throws MuPDF errors.
// `content` is the appearance stream's text, `rect` the annotation's
// rectangle in PDF space.
void AddAnnotation(fz_context* ctx, pdf_document* doc, pdf_obj* pageRef, const UserAnnotation& a, fz_rect rect,
                   int rotation, const std::string& content) {
    pdf_obj* page = pdf_resolve_indirect(ctx, pageRef);
    double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    if (rotation == 90 || rotation == 270) {
        std::swap(w, h);
    }
    pdf_obj* form = nullptr;
    pdf_obj* annot = nullptr;
    fz_buffer* buf = nullptr;
    pdf_obj* formRef = nullptr;
    pdf_obj* annotRef = nullptr;
    fz_var(form);
    fz_var(annot);
    fz_var(buf);
    fz_var(formRef);
    fz_var(annotRef);
    fz_try(ctx) {
        form = pdf_new_dict(ctx, doc, 6);
        pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_drop(ctx, form, PDF_NAME(BBox), RealArray(ctx, doc, {0, 0, w, h}));
        pdf_obj* res = pdf_dict_put_dict(ctx, form, PDF_NAME(Resources), 2);
        if (a.type == UserAnnotationType::Highlight) {
            // Highlights multiply with the page so the text stays readable.
            pdf_obj* states = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1);
            pdf_dict_puts_drop(ctx, states, "GS", pdf_new_dict(ctx, doc, 4));
            pdf_obj* gs = pdf_dict_gets(ctx, states, "GS");
            pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
            pdf_dict_put_real(ctx, gs, PDF_NAME(ca), a.a / 255.0);
            pdf_dict_puts(ctx, gs, "AIS", PDF_FALSE);
            pdf_dict_put(ctx, gs, PDF_NAME(BM), PDF_NAME(Multiply));
        }
        pdf_obj* procs = pdf_dict_put_array(ctx, res, PDF_NAME(ProcSet), 1);
        pdf_array_push(ctx, procs, PDF_NAME(PDF));
        if (rotation != 0) {
            fz_matrix m = fz_rotate((float)rotation);
            pdf_dict_put_drop(ctx, form, PDF_NAME(Matrix), RealArray(ctx, doc, {m.a, m.b, m.c, m.d, m.e, m.f}));
        }
        buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)content.data(), content.size());
        formRef = pdf_add_stream(ctx, doc, buf, form, 0);

        annot = pdf_new_dict(ctx, doc, 9);
        pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put_name(ctx, annot, PDF_NAME(Subtype), SubtypeName(a.type));
        pdf_dict_put_drop(ctx, annot, PDF_NAME(Rect), RealArray(ctx, doc, {rect.x0, rect.y0, rect.x1, rect.y1}));
        pdf_dict_put_drop(ctx, annot, PDF_NAME(C), RealArray(ctx, doc, {a.r / 255.0, a.g / 255.0, a.b / 255.0}));
        pdf_dict_put_int(ctx, annot, PDF_NAME(F), 4);  // print
        pdf_dict_put(ctx, annot, PDF_NAME(P), pageRef);
        // The corners in the order of the text's reading direction.
        double x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
        double quad[4][8] = {{x0, y1, x1, y1, x0, y0, x1, y0},
                             {x0, y0, x0, y1, x1, y0, x1, y1},
                             {x1, y0, x0, y0, x1, y1, x0, y1},
                             {x1, y1, x1, y0, x0, y1, x0, y0}};
        const double* q = quad[rotation / 90];
        pdf_dict_put_drop(ctx, annot, PDF_NAME(QuadPoints),
                          RealArray(ctx, doc, {q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]}));
        pdf_dict_put(ctx, pdf_dict_put_dict(ctx, annot, PDF_NAME(AP), 1), PDF_NAME(N), formRef);
        annotRef = pdf_add_object(ctx, doc, annot);

        // The update adds to /Annots, so it becomes an array object of its own.
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));  // as stored: maybe a reference
        if (!pdf_is_array(ctx, annots)) {
            pdf_dict_put_drop(ctx, page, PDF_NAME(Annots), pdf_add_new_array(ctx, doc, 1));
        } else if (!pdf_is_indirect(ctx, annots)) {
            pdf_dict_put_drop(ctx, page, PDF_NAME(Annots), pdf_add_object(ctx, doc, annots));
        }
        pdf_array_push(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots)), annotRef);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, annotRef);
        pdf_drop_obj(ctx, annot);
        pdf_drop_obj(ctx, formRef);
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, form);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

}  // namespace

bool PdfDocEngine::SupportsAnnotation(bool forSaving) const {
    return !forSaving || allPagesIndirect_;
}

bool PdfDocEngine::SaveFileAs(const std::string& path, bool includeUserAnnots) {
    std::vector<uint8_t> data = GetFileData();
    if (data.empty()) {
        return false;
    }
    int fd = -1;
    std::string tmp = file::CreateTempBeside(path, &fd);
    if (tmp.empty()) {
        return false;
    }
    bool ok = file::WriteFd(fd, data.data(), data.size());
    ok = close(fd) == 0 && ok;
    if (ok && includeUserAnnots) {
        std::vector<UserAnnotation> annots = UserAnnotationsCopy();
        ok = annots.empty() || AppendUserAnnotations(tmp, annots);
    }
    if (ok) {
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        unlink(tmp.c_str());
    }
    return ok;
}

// Opens the copy as a document of its own (the engine's document stays as
// it is), adds the annotations and appends them to the copy.
bool PdfDocEngine::AppendUserAnnotations(const std::string& copyPath, const std::vector<UserAnnotation>& annots) {
    fz_context* ctx = Ctx();
    // What the copy needs of each page: its object, how to get from page
    // coordinates back to its PDF space, and its turn.
    struct PageObj {
        int num = 0, gen = 0;
        bool known = false;
        fz_matrix toPdf = fz_identity;
        int rotation = 0;
    };
    std::vector<PageObj> pageObjs((size_t)PageCount());
    uint8_t key[32];
    bool encrypted = false;
    if (!allPagesIndirect_) {
        return false;
    }
    bool ok = true;
    // Saving must not wait for a page that renders: ReadDocument answers from
    // a copy of the document then, whose page objects are the same.
    bool read = ReadDocument([&](PdfDocEngine& engine) {
        fz_context* ectx = engine.Ctx();
        for (int p = 1; p <= PageCount(); p++) {
            pdf_obj* ref = engine.PageRef(p);
            pageObjs[(size_t)p - 1] = {pdf_to_num(ectx, ref), pdf_to_gen(ectx, ref)};
        }
        for (const UserAnnotation& a : annots) {
            fz_matrix toPage;
            if (a.pageNo < 1 || a.pageNo > PageCount() || !PdfToPage(nullptr, a.pageNo, &toPage)) {
                ok = false;
                return;
            }
            PageObj& po = pageObjs[(size_t)a.pageNo - 1];
            po.known = true;
            po.toPdf = fz_invert_matrix(toPage);
            pdfdoc::Try(ectx, [&] {
                po.rotation =
                    pdf_to_int(ectx, pdf_dict_get_inheritable(ectx, engine.PageRef(a.pageNo), PDF_NAME(Rotate)));
            });
            po.rotation = NormalizeRotation(po.rotation);
        }
        if (const uint8_t* k = engine.KeyInUse()) {
            memcpy(key, k, 32);
            encrypted = true;
        }
    });
    if (!read || !ok) {
        return false;
    }

    PdfDocument copy;
    if (!pdfdoc::Try(ctx, [&] { copy.reset(ctx, pdf_open_document(ctx, copyPath.c_str())); })) {
        return false;
    }
    pdf_document* doc = copy.get();
    int needs = 0;
    if (!pdfdoc::Try(ctx, [&] { needs = pdf_needs_password(ctx, doc); })) {
        return false;
    }
    if (needs && !pdfdoc::Try(ctx, [&] { needs = !pdf_authenticate_password(ctx, doc, ""); })) {
        return false;
    }
    if (needs) {
        if (!encrypted) {
            return false;
        }
        // The key the engine decrypts with also encrypts what is added.
        memcpy(pdf_crypt_key(ctx, doc->crypt), key, 32);
    }

    for (const UserAnnotation& a : annots) {
        const PageObj& po = pageObjs[(size_t)a.pageNo - 1];
        PdfObj pageRef;
        bool ok = pdfdoc::Try(ctx, [&] {
            pageRef.reset(ctx, pdf_new_indirect(ctx, doc, po.num, po.gen));
            if (!pdf_is_dict(ctx, pageRef.get())) {
                fz_throw(ctx, FZ_ERROR_GENERIC, "page %d is gone", a.pageNo);
            }
        });
        if (!ok || !po.known) {
            return false;
        }
        int rotation = po.rotation;
        fz_rect rect = fz_transform_rect(
            fz_make_rect((float)a.rect.x, (float)a.rect.y, (float)a.rect.Right(), (float)a.rect.Bottom()), po.toPdf);
        double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
        if (rotation == 90 || rotation == 270) {
            std::swap(w, h);
        }
        std::string content = AppearanceContent(a, w, h);
        if (!pdfdoc::Try(ctx, [&] { AddAnnotation(ctx, doc, pageRef.get(), a, rect, rotation, content); })) {
            return false;
        }
    }

    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 1;
    return pdfdoc::Try(ctx, [&] { pdf_save_document(ctx, doc, copyPath.c_str(), &opts); });
}
