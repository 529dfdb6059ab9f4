// Links, comments and destinations of PDF documents (PDF 1.7 sections
// 12.3.2 destinations, 12.6 actions, 12.5.6 annotation types).

#include <algorithm>

#include "engines/PdfDocParts.h"

namespace pdfdoc {

// Names are returned as their raw name text and anything else goes through pdf_to_text_string;
// when Try reports a failure, or the result is null, the caller gets an empty string.
std::string TextString(fz_context* ctx, pdf_obj* obj) {
    const char* s = nullptr;
    if (!Try(ctx, [&] { s = pdf_is_name(ctx, obj) ? pdf_to_name(ctx, obj) : pdf_to_text_string(ctx, obj); })) {
        return {};
    }
    return s ? std::string(s) : std::string();
}

// Only indirect references can be found, keyed by object number; a direct page dictionary or an
// unknown number gives -1.
int PageIndex::Find(fz_context* ctx, pdf_obj* pageRef) const {
    if (!pdf_is_indirect(ctx, pageRef)) {
        return -1;
    }
    auto it = byNum_.find(pdf_to_num(ctx, pageRef));
    return it == byNum_.end() ? -1 : it->second;
}

namespace {

// Named destinations may name further names or dictionaries; a few hops
// are plenty, and the limit ends loops.
constexpr int kMaxDestHops = 4;

// Each pass takes one step: a dictionary yields its /D, and a name or string is looked up as a
// named destination. The first array reached is returned. For example, a name that leads to a
// dictionary whose /D is an array is resolved in three passes. Any other object, a failed lookup
// or running out of hops gives null.
pdf_obj* ResolveDest(fz_context* ctx, pdf_document* doc, pdf_obj* dest) {
    for (int hop = 0; dest && hop < kMaxDestHops; hop++) {
        if (pdf_is_array(ctx, dest)) {
            return dest;
        }
        if (pdf_is_dict(ctx, dest)) {
            dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
        } else if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) {
            pdf_obj* found = nullptr;
            if (!Try(ctx, [&] { found = pdf_lookup_dest(ctx, doc, dest); })) {
                return nullptr;
            }
            dest = found;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

// One number of a destination array; null (or anything else) is "not given".
bool DestNumber(fz_context* ctx, pdf_obj* array, int i, double* out) {
    // An index past the end or a null entry is not a number here, so its coordinate stays unset.
    pdf_obj* v = pdf_array_get(ctx, array, i);
    if (!pdf_is_number(ctx, v)) {
        return false;
    }
    *out = pdf_to_real(ctx, v);
    return true;
}

// [page /XYZ left top zoom], [page /FitR left bottom right top], ...
// `page` is a page object, or a page index (remote destinations).
PdfExplicitDest ParseDestArray(fz_context* ctx, const PageIndex& pages, pdf_obj* array) {
    PdfExplicitDest d;
    pdf_obj* page = pdf_array_get(ctx, array, 0);
    // An integer page is taken as a 0-based index as it stands, and a page object is looked up in
    // `pages`; any negative result is stored as -1.
    d.pageIndex = pdf_is_int(ctx, page) ? pdf_to_int(ctx, page) : pages.Find(ctx, page);
    if (d.pageIndex < 0) {
        d.pageIndex = -1;
    }
    std::string fit = pdf_to_name(ctx, pdf_array_get(ctx, array, 1));
    using F = PdfExplicitDest::Fit;
    if (fit == "XYZ") {
        d.fit = F::XYZ;
        d.leftValid = DestNumber(ctx, array, 2, &d.left);
        d.topValid = DestNumber(ctx, array, 3, &d.top);
    } else if (fit == "FitH" || fit == "FitBH") {
        d.fit = fit == "FitH" ? F::FitH : F::FitBH;
        d.topValid = DestNumber(ctx, array, 2, &d.top);
    } else if (fit == "FitV" || fit == "FitBV") {
        d.fit = fit == "FitV" ? F::FitV : F::FitBV;
        d.leftValid = DestNumber(ctx, array, 2, &d.left);
    } else if (fit == "FitR") {
        d.fit = F::FitR;
        d.leftValid = DestNumber(ctx, array, 2, &d.left);
        d.bottomValid = DestNumber(ctx, array, 3, &d.bottom);
        d.rightValid = DestNumber(ctx, array, 4, &d.right);
        d.topValid = DestNumber(ctx, array, 5, &d.top);
    } else {
        // FitB, and every unknown or missing fit name, which is read as a plain Fit.
        d.fit = fit == "FitB" ? F::FitB : F::Fit;
    }
    return d;
}

PdfLinkTarget GoToTarget(fz_context* ctx, pdf_document* doc, const PageIndex& pages, pdf_obj* dest) {
    PdfLinkTarget t;
    pdf_obj* array = ResolveDest(ctx, doc, dest);
    if (array) {
        t.dest = ParseDestArray(ctx, pages, array);
    }
    // A jump to no page of this document is no link.
    if (t.dest.pageIndex >= 0 && t.dest.pageIndex < pages.PageCount()) {
        t.kind = PdfLinkTarget::Kind::GoTo;
    }
    return t;
}

}  // namespace

// A string file specification is its own name. In a dictionary the first string value wins, trying
// UF first, then F, Unix, DOS and Mac.
std::string FileSpecName(fz_context* ctx, pdf_obj* spec) {
    if (!pdf_is_dict(ctx, spec)) {
        return TextString(ctx, spec);
    }
    for (pdf_obj* key : {PDF_NAME(UF), PDF_NAME(F), PDF_NAME(Unix), PDF_NAME(DOS), PDF_NAME(Mac)}) {
        pdf_obj* v = pdf_dict_get(ctx, spec, key);
        if (pdf_is_string(ctx, v)) {
            return TextString(ctx, v);
        }
    }
    return {};
}

// Takes the first of /EF's F, UF and DOS entries that is an indirect reference with a positive
// object number. The outputs are written only when this returns true.
bool EmbeddedFileStream(fz_context* ctx, pdf_obj* fileSpec, int* num, int* gen) {
    pdf_obj* ef = pdf_dict_get(ctx, fileSpec, PDF_NAME(EF));
    for (pdf_obj* key : {PDF_NAME(F), PDF_NAME(UF), PDF_NAME(DOS)}) {
        pdf_obj* stream = pdf_dict_get(ctx, ef, key);
        if (pdf_is_indirect(ctx, stream) && pdf_to_num(ctx, stream) > 0) {
            *num = pdf_to_num(ctx, stream);
            *gen = pdf_to_gen(ctx, stream);
            return true;
        }
    }
    return false;
}

// An /A action dictionary takes precedence over /Dest. Without either the result is Kind::None,
// and so is any action type not handled below.
PdfLinkTarget ReadLinkTarget(fz_context* ctx, pdf_document* doc, const PageIndex& pages, pdf_obj* holder) {
    pdf_obj* action = pdf_dict_get(ctx, holder, PDF_NAME(A));
    if (!pdf_is_dict(ctx, action)) {
        pdf_obj* dest = pdf_dict_get(ctx, holder, PDF_NAME(Dest));
        return dest ? GoToTarget(ctx, doc, pages, dest) : PdfLinkTarget();
    }
    std::string type = pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)));
    PdfLinkTarget t;
    using K = PdfLinkTarget::Kind;
    if (type == "GoTo") {
        return GoToTarget(ctx, doc, pages, pdf_dict_get(ctx, action, PDF_NAME(D)));
    }
    if (type == "URI") {
        t.kind = K::URI;
        t.uri = TextString(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI)));
        t.isMap = pdf_to_bool(ctx, pdf_dict_get(ctx, action, PDF_NAME(IsMap)));
        // A URI action without a URI string is dropped, as is a Launch action with neither a file
        // name nor an embedded stream.
        if (t.uri.empty()) {
            t.kind = K::None;
        }
    } else if (type == "Launch") {
        pdf_obj* spec = pdf_dict_get(ctx, action, PDF_NAME(F));
        // Falls back to the /F of the /Win dictionary when the action has no /F of its own.
        if (!spec) {
            spec = pdf_dict_get(ctx, pdf_dict_gets(ctx, action, "Win"), PDF_NAME(F));
        }
        t.kind = K::Launch;
        t.file = FileSpecName(ctx, spec);
        t.isUri = pdf_name_eq(ctx, pdf_dict_get(ctx, spec, PDF_NAME(FS)), PDF_NAME(URL));
        t.newWindow = pdf_to_bool(ctx, pdf_dict_get(ctx, action, PDF_NAME(NewWindow)));
        EmbeddedFileStream(ctx, spec, &t.embeddedNum, &t.embeddedGen);
        if (t.file.empty() && t.embeddedNum == 0) {
            t.kind = K::None;
        }
    } else if (type == "Named") {
        t.kind = K::Named;
        t.name = pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(N)));
    } else if (type == "GoToR") {
        t.kind = K::GoToR;
        t.file = FileSpecName(ctx, pdf_dict_get(ctx, action, PDF_NAME(F)));
        t.newWindow = pdf_to_bool(ctx, pdf_dict_get(ctx, action, PDF_NAME(NewWindow)));
        pdf_obj* dest = pdf_dict_get(ctx, action, PDF_NAME(D));
        // An array destination is parsed against an empty PageIndex, so only an integer page
        // survives. A name or string is kept in `name`, and dest.pageIndex stays -1.
        if (pdf_is_array(ctx, dest)) {
            // The page is a number in the other file; page objects of this
            // one mean nothing there.
            PageIndex none;
            t.dest = ParseDestArray(ctx, none, dest);
        } else {
            t.name = TextString(ctx, dest);
        }
    }
    return t;
}

// Wraps the name as a PDF string so that GoToTarget resolves it through the named-destination
// lookup. The temporary object is dropped whatever the outcome.
PdfLinkTarget ReadNamedDest(fz_context* ctx, pdf_document* doc, const PageIndex& pages,
                            const std::string& name) {
    pdf_obj* needle = nullptr;
    if (!Try(ctx, [&] { needle = pdf_new_string(ctx, name.data(), name.size()); })) {
        return {};
    }
    PdfLinkTarget t = GoToTarget(ctx, doc, pages, needle);
    pdf_drop_obj(ctx, needle);
    return t;
}

namespace {

// Maps two opposite corners of the PDF rectangle through the page transform and builds the page
// rectangle from the results.
DRect ToPageRect(const PdfElementHost::Matrix& toPage, fz_rect r) {
    DPoint a = toPage.Apply(r.x0, r.y0), b = toPage.Apply(r.x1, r.y1);
    return DRect::FromXY(a.x, a.y, b.x, b.y);
}

// Bit 1 of a field's /Ff flags marks it read-only.
constexpr int kFieldReadOnly = 1;

void ReadAnnot(fz_context* ctx, pdf_document* doc, const PageIndex& pages, pdf_obj* annot,
               const PdfElementHost::Matrix& toPage, PageAnnots& out) {
    if (!pdf_is_dict(ctx, annot)) {
        return;
    }
    pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    fz_rect pdfRect = fz_empty_rect;
    // An annotation whose /Rect cannot be read adds neither a link nor a comment.
    if (!Try(ctx, [&] { pdfRect = pdf_dict_get_rect(ctx, annot, PDF_NAME(Rect)); })) {
        return;
    }
    DRect rect = ToPageRect(toPage, pdfRect);
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Link))) {
        PdfLinkTarget target = ReadLinkTarget(ctx, doc, pages, annot);
        if (target.kind != PdfLinkTarget::Kind::None) {
            out.links.push_back({rect, std::move(target)});
        }
    }
    // A file attachment becomes a Launch link only when its rectangle is not empty and it has an
    // embedded stream; it then adds no comment. Otherwise it can still add its /Contents as a
    // comment below.
    if (pdf_name_eq(ctx, subtype, PDF_NAME(FileAttachment)) && !rect.IsEmpty()) {
        pdf_obj* spec = pdf_dict_get(ctx, annot, PDF_NAME(FS));
        PdfLinkTarget t;
        if (EmbeddedFileStream(ctx, spec, &t.embeddedNum, &t.embeddedGen)) {
            t.kind = PdfLinkTarget::Kind::Launch;
            t.file = FileSpecName(ctx, spec);
            t.newWindow = true;
            out.links.push_back({rect, std::move(t)});
            return;
        }
    }
    if (pdf_name_eq(ctx, subtype, PDF_NAME(FreeText))) {
        return;  // its text is on the page already
    }
    std::string text = TextString(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Contents)));
    if (text.empty() && pdf_name_eq(ctx, subtype, PDF_NAME(Widget))) {
        // Starting from read-only means that when the flags cannot be read, no tooltip is shown.
        int flags = kFieldReadOnly;
        Try(ctx, [&] { flags = pdf_field_flags(ctx, annot); });
        if (!(flags & kFieldReadOnly)) {
            text = TextString(ctx, pdf_dict_get(ctx, annot, PDF_NAME(TU)));
        }
    }
    if (!text.empty()) {
        out.comments.push_back({rect, std::move(text)});
    }
}

}  // namespace

PageAnnots ReadPageAnnots(fz_context* ctx, pdf_document* doc, const PageIndex& pages, pdf_obj* pageObj,
                          const PdfElementHost::Matrix& toPage) {
    PageAnnots out;
    pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
    // A page without /Annots gives a length of 0, so the loop does not run.
    int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; i++) {
        ReadAnnot(ctx, doc, pages, pdf_array_get(ctx, annots, i), toPage, out);
    }
    // Later annotations lie on top: they come first.
    std::reverse(out.links.begin(), out.links.end());
    std::reverse(out.comments.begin(), out.comments.end());
    return out;
}

}  // namespace pdfdoc
