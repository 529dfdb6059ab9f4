// The table of contents (the outline, PDF 1.7 section 12.3.3, plus the
// embedded files of the /EmbeddedFiles name tree) and the /PageLabels
// number tree (section 12.4.2). Both are walked with explicit stacks and a
// set of visited nodes, so deep or cyclic structures cost neither stack nor
// endless time.

#include <cmath>
#include <unordered_set>

#include "engines/PdfDocParts.h"
#include "engines/TocBuilder.h"
#include "utils/StrUtil.h"

namespace pdfdoc {

namespace {

pdf_obj* Catalog(fz_context* ctx, pdf_document* doc) {
    return pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
}

// Resolved objects are shared, so their addresses identify them (references
// are not: each mention of an object is a reference of its own).
class Visited {
  public:
    // False when `obj` was seen before.
    bool First(fz_context* ctx, pdf_obj* obj) { return seen_.insert(pdf_resolve_indirect(ctx, obj)).second; }

  private:
    std::unordered_set<pdf_obj*> seen_;
};

// Calls `leaf(array)` for the /Names or /Nums array of every node of a name
// or number tree, in key order.
template <typename Fn>
void WalkTree(fz_context* ctx, pdf_obj* root, pdf_obj* leafKey, Fn&& leaf) {
    Visited visited;
    std::vector<pdf_obj*> stack{root};
    while (!stack.empty()) {
        pdf_obj* node = stack.back();
        stack.pop_back();
        if (!pdf_is_dict(ctx, node) || !visited.First(ctx, node)) {
            continue;
        }
        pdf_obj* entries = pdf_dict_get(ctx, node, leafKey);
        if (pdf_is_array(ctx, entries)) {
            leaf(entries);
        }
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; i--) {
            stack.push_back(pdf_array_get(ctx, kids, i));
        }
    }
}

void ReadOutline(fz_context* ctx, pdf_document* doc, const PageIndex& pages, std::vector<TocEntry>& out) {
    pdf_obj* outlines = pdf_dict_get(ctx, Catalog(ctx, doc), PDF_NAME(Outlines));
    Visited visited;
    struct Pending {
        pdf_obj* node;
        int depth;
    };
    std::vector<Pending> stack{{pdf_dict_get(ctx, outlines, PDF_NAME(First)), 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        if (!pdf_is_dict(ctx, p.node) || !visited.First(ctx, p.node)) {
            continue;
        }
        TocEntry e;
        e.depth = p.depth;
        e.title = CleanTocTitle(str::ToUtf16(TextString(ctx, pdf_dict_get(ctx, p.node, PDF_NAME(Title)))));
        e.open = pdf_to_int(ctx, pdf_dict_get(ctx, p.node, PDF_NAME(Count))) > 0;
        e.target = ReadLinkTarget(ctx, doc, pages, p.node);
        out.push_back(std::move(e));
        // The next sibling waits until the children are done.
        stack.push_back({pdf_dict_get(ctx, p.node, PDF_NAME(Next)), p.depth});
        stack.push_back({pdf_dict_get(ctx, p.node, PDF_NAME(First)), p.depth + 1});
    }
}

void ReadAttachments(fz_context* ctx, pdf_document* doc, std::vector<TocEntry>& out) {
    pdf_obj* names = pdf_dict_get(ctx, Catalog(ctx, doc), PDF_NAME(Names));
    pdf_obj* files = pdf_dict_get(ctx, names, PDF_NAME(EmbeddedFiles));
    WalkTree(ctx, files, PDF_NAME(Names), [&](pdf_obj* pairs) {
        int n = pdf_array_len(ctx, pairs);
        for (int i = 0; i + 1 < n; i += 2) {
            pdf_obj* spec = pdf_array_get(ctx, pairs, i + 1);
            TocEntry e;
            if (!EmbeddedFileStream(ctx, spec, &e.target.embeddedNum, &e.target.embeddedGen)) {
                continue;
            }
            e.title = CleanTocTitle(str::ToUtf16(TextString(ctx, pdf_array_get(ctx, pairs, i))));
            e.target.kind = PdfLinkTarget::Kind::Launch;
            e.target.file = FileSpecName(ctx, spec);
            e.target.newWindow = true;
            out.push_back(std::move(e));
        }
    });
}

}  // namespace

std::vector<TocEntry> ReadTocEntries(fz_context* ctx, pdf_document* doc, const PageIndex& pages) {
    std::vector<TocEntry> entries;
    ReadOutline(ctx, doc, pages, entries);
    ReadAttachments(ctx, doc, entries);
    return entries;
}

std::unique_ptr<TocItem> BuildTocTree(const std::vector<TocEntry>& entries, PdfElementHost* host) {
    TocTreeBuilder builder;
    for (const TocEntry& e : entries) {
        auto item = std::make_unique<PdfTocItem>(e.title, host, e.target);
        item->open = e.open;
        builder.Add(std::move(item), e.depth);
    }
    return builder.Finish();
}

std::vector<PageLabelRange> ReadPageLabelRanges(fz_context* ctx, pdf_document* doc) {
    std::vector<PageLabelRange> ranges;
    pdf_obj* tree = pdf_dict_gets(ctx, Catalog(ctx, doc), "PageLabels");
    WalkTree(ctx, tree, PDF_NAME(Nums), [&](pdf_obj* pairs) {
        int n = pdf_array_len(ctx, pairs);
        for (int i = 0; i + 1 < n; i += 2) {
            pdf_obj* key = pdf_array_get(ctx, pairs, i);
            pdf_obj* dict = pdf_array_get(ctx, pairs, i + 1);
            if (!pdf_is_int(ctx, key) || !pdf_is_dict(ctx, dict)) {
                continue;
            }
            int64_t first = (int64_t)pdf_to_int64(ctx, key) + 1;
            if (first <= 0 || first > INT32_MAX) {
                continue;
            }
            PageLabelRange r;
            r.firstPage = (int)first;
            r.style = pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(S)));
            r.prefix = TextString(ctx, pdf_dict_get(ctx, dict, PDF_NAME(P)));
            pdf_obj* st = pdf_dict_gets(ctx, dict, "St");
            if (pdf_is_number(ctx, st)) {
                double v = std::round(pdf_to_real(ctx, st));
                r.start = v < 1 ? 1 : v > INT32_MAX ? INT32_MAX : (int)v;
            }
            ranges.push_back(std::move(r));
        }
    });
    return ranges;
}

}  // namespace pdfdoc
