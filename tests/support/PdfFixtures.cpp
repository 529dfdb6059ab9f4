/*
 * Builds PDF files as strings, one numbered object at a time, through PdfWriter. Objects are
 * numbered in the order they are added. Reserve hands out a number whose body is filled in later
 * with Set, and Finish lays out the objects and writes the cross-reference table from their
 * offsets. The page makers reserve the page tree root first so each page can name its parent, add
 * the pages, fill in the root's Kids, and add the catalog last as the trailer's root.
 * WriteEncryptedPdf instead opens finished data with MuPDF and saves it encrypted.
 */
#include "PdfFixtures.h"

#include "TestSupport.h"

#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

const int kRc4_128 = PDF_ENCRYPT_RC4_128;
// Fills x 0 to 100 red and x 100 to 200 blue, each 100 high from the bottom.
const char* const kTwoColorContent = "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f";

// Numbers are 1-based positions in objects_, so the new size is the new object's number.
int PdfWriter::Add(const std::string& body) {
    objects_.push_back(body);
    return (int)objects_.size();
}

int PdfWriter::AddStream(const std::string& dictEntries, const std::string& data) {
    // /Length is the byte count of `data`; the newline before endstream is not counted.
    return Add("<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream");
}

int PdfWriter::Reserve() {
    return Add("null");
}

// `num` must come from Add or Reserve; it is not range-checked.
void PdfWriter::Set(int num, const std::string& body) {
    objects_[num - 1] = body;
}

std::string PdfWriter::Finish(int rootNum, const std::string& extraTrailer) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects_.size(); i++) {
        // Offset of the object's "N 0 obj" line, taken before it is appended.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // Entry 0 heads the free list with generation 65535, so /Size is the object count plus one.
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, "n", and
        // the separating spaces and newline.
        snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
           std::to_string(rootNum) + " 0 R " + extraTrailer + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string MakePdf(const std::vector<TestPage>& pages, const std::string& catalogExtra) {
    PdfWriter w;
    // With two pages the objects are 1 Pages, 2 and 3 the first content and page, 4 and 5 the
    // second, and 6 the catalog.
    int pagesNum = w.Reserve();
    std::string kids;
    for (const TestPage& p : pages) {
        int content = w.AddStream("", p.content);
        // An empty mediaBox leaves the page without a /MediaBox key.
        std::string mediaBox = p.mediaBox.empty() ? "" : "/MediaBox " + p.mediaBox;
        int page = w.Add("<< /Type /Page /Parent " + std::to_string(pagesNum) + " 0 R " + mediaBox +
                         " /Contents " + std::to_string(content) + " 0 R " + p.extra + " >>");
        kids += std::to_string(page) + " 0 R ";
    }
    w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R " + catalogExtra + " >>");
    return w.Finish(catalog);
}

std::string MakeNavigationPdf(int pages, const std::vector<std::pair<std::string, int>>& dests,
                              const std::string& labelNums) {
    PdfWriter w;
    int pagesNum = w.Reserve();
    std::vector<int> pageNums;
    std::string kids;
    for (int i = 0; i < pages; i++) {
        int content = w.AddStream("", "");
        pageNums.push_back(w.Add("<< /Type /Page /Parent " + std::to_string(pagesNum) +
                                 " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(content) + " 0 R >>"));
        kids += std::to_string(pageNums.back()) + " 0 R ";
    }
    w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    std::string catalog = "<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R /Dests <<";
    for (const auto& [name, page] : dests) {
        // `page` is 1-based; top 200 is the top edge of the 200-high page, with left and zoom
        // unchanged.
        catalog += " /" + name + " [" + std::to_string(pageNums[page - 1]) + " 0 R /XYZ null 200 null]";
    }
    catalog += " >>";
    if (!labelNums.empty()) {
        catalog += " /PageLabels << /Nums [" + labelNums + "] >>";
    }
    return w.Finish(w.Add(catalog + " >>"));
}

std::string WriteTestPdf(const std::string& name, int pages, const std::string& content) {
    // Made on the first call and shared by later calls in the process; a repeated name overwrites
    // the earlier file.
    static std::string dir = testsupport::MakeTempDir();
    std::string path = dir + "/" + name;
    testsupport::WriteFile(path, MakePdf(std::vector<TestPage>(pages, TestPage{"[0 0 200 100]", "", content})));
    return path;
}

bool WriteEncryptedPdf(const std::string& pdfData, const std::string& path,
                       const std::string& userPassword, int method) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return false;
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    pdf_document* doc = nullptr;
    bool ok = true;
    // Variables changed inside fz_try must be marked so their values survive the jump into
    // fz_always and fz_catch.
    fz_var(buf);
    fz_var(stm);
    fz_var(doc);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)pdfData.data(), pdfData.size());
        stm = fz_open_buffer(ctx, buf);
        doc = pdf_open_document_with_stream(ctx, stm);
        pdf_write_options opts = pdf_default_write_options;
        // 0 selects AES-256; any other method, such as kRc4_128, is passed through.
        opts.do_encrypt = method ? method : PDF_ENCRYPT_AES_256;
        opts.permissions = -1;
        // snprintf cuts a password longer than MuPDF's fixed buffer.
        snprintf(opts.upwd_utf8, sizeof(opts.upwd_utf8), "%s", userPassword.c_str());
        snprintf(opts.opwd_utf8, sizeof(opts.opwd_utf8), "%s", "owner-password");
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    // Any MuPDF error while opening or saving makes the result false.
    fz_catch(ctx) {
        ok = false;
    }
    fz_drop_context(ctx);
    return ok;
}

namespace {

// Produces a UTF-16BE hex string with the FEFF byte order mark, so u"A" becomes <FEFF0041>. A
// character outside the BMP arrives as two code units and is written as them.
std::string PdfTextString(const std::u16string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t c : s) {
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
    return out + ">";
}

struct OutlineLevel {
    // Object numbers of the first and last siblings; both stay 0 for an empty list.
    int first = 0, last = 0;
    int visible = 0;  // entries shown when this level is shown
};

OutlineLevel AddOutlineLevel(PdfWriter& w, const std::vector<OutlineEntry>& entries, int parent,
                             const std::vector<int>& pageNums) {
    OutlineLevel level;
    std::vector<int> nums;
    // All sibling numbers are reserved before any child is built, so /Prev and /Next can name
    // siblings whose bodies come later.
    for (size_t i = 0; i < entries.size(); i++) nums.push_back(w.Reserve());
    for (size_t i = 0; i < entries.size(); i++) {
        const OutlineEntry& e = entries[i];
        // Children come first because /First, /Last and /Count depend on them.
        OutlineLevel kids = AddOutlineLevel(w, e.kids, nums[i], pageNums);
        std::string dict = "<< /Title " + PdfTextString(e.title) + " /Parent " + std::to_string(parent) + " 0 R";
        if (i > 0) dict += " /Prev " + std::to_string(nums[i - 1]) + " 0 R";
        if (i + 1 < entries.size()) dict += " /Next " + std::to_string(nums[i + 1]) + " 0 R";
        if (!e.kids.empty()) {
            dict += " /First " + std::to_string(kids.first) + " 0 R /Last " + std::to_string(kids.last) + " 0 R";
            // Say open A has kids B and a closed C with two kids. Then A's kids.visible is 2, A
            // gets /Count 2, and A adds 3 to this level's visible count.
            dict += " /Count " + std::to_string(e.open ? kids.visible : -(int)e.kids.size());
        }
        // A page outside 1 to pageNums.size() gives an entry with no /Dest.
        if (e.page > 0 && e.page <= (int)pageNums.size()) {
            dict += " /Dest [" + std::to_string(pageNums[(size_t)e.page - 1]) + " 0 R /XYZ null null null]";
        }
        w.Set(nums[i], dict + " >>");
        level.visible += 1 + (e.open ? kids.visible : 0);
    }
    if (!nums.empty()) {
        level.first = nums.front();
        level.last = nums.back();
    }
    return level;
}

}  // namespace

std::string MakeOutlinePdf(int pages, const std::vector<OutlineEntry>& outline) {
    PdfWriter w;
    int pagesNum = w.Reserve();
    std::vector<int> pageNums;
    std::string kids;
    // One empty content stream is shared by every page.
    int content = w.AddStream("", "");
    for (int i = 0; i < pages; i++) {
        pageNums.push_back(w.Add("<< /Type /Page /Parent " + std::to_string(pagesNum) +
                                 " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(content) + " 0 R >>"));
        kids += std::to_string(pageNums.back()) + " 0 R ";
    }
    w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    // Reserved before the entries so they can name it as their /Parent.
    int root = w.Reserve();
    OutlineLevel top = AddOutlineLevel(w, outline, root, pageNums);
    w.Set(root, "<< /Type /Outlines /First " + std::to_string(top.first) + " 0 R /Last " +
                    std::to_string(top.last) + " 0 R /Count " + std::to_string(top.visible) + " >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R /Outlines " +
                        std::to_string(root) + " 0 R /PageMode /UseOutlines >>");
    return w.Finish(catalog);
}

std::string MakeFormBombPdf(int levels, int fanout, const std::string& secondPageContent) {
    PdfWriter w;
    int pagesNum = w.Reserve();
    // Built from the innermost form out: each draws the one inside it
    // `fanout` times, so the page draws fanout^levels small squares.
    int inner = w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "0 0 1 1 re f");
    std::string draws;
    for (int i = 0; i < fanout; i++) {
        // Copy i shifts right by i % 10, so at most ten distinct offsets whatever `fanout` is.
        draws += "q 1 0 0 1 " + std::to_string(i % 10) + " 0 cm /X Do Q\n";
    }
    // Wraps levels - 1 times, each wrapper's /X naming the form made before it, so `inner` ends as
    // the outermost form; with levels 1 the page draws the square form directly.
    for (int level = 1; level < levels; level++) {
        inner = w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /X " +
                                std::to_string(inner) + " 0 R >> >>",
                            draws);
    }
    int content = w.AddStream("", "BT /F1 8 Tf 10 180 Td (Hostile page http://example.com/bomb) Tj ET q 1 0 0 1 10 10 cm /X Do Q");
    int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Both pages get these resources, so the second page's /X also names the outermost form.
    std::string resources = "/Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /X " +
                            std::to_string(inner) + " 0 R >> >>";
    std::string kids;
    int bombPage = w.Add("<< /Type /Page /Parent " + std::to_string(pagesNum) + " 0 R /MediaBox [0 0 200 200] " +
                         resources + " /Contents " + std::to_string(content) + " 0 R >>");
    kids += std::to_string(bombPage) + " 0 R";
    int count = 1;
    std::string dests;
    // An empty secondPageContent gives a one-page document with no /Dests.
    if (!secondPageContent.empty()) {
        int c2 = w.AddStream("", secondPageContent);
        int page2 = w.Add("<< /Type /Page /Parent " + std::to_string(pagesNum) + " 0 R /MediaBox [0 0 200 200] " +
                          resources + " /Contents " + std::to_string(c2) + " 0 R >>");
        kids += " " + std::to_string(page2) + " 0 R";
        count = 2;
        dests = " /Dests << /second [" + std::to_string(page2) + " 0 R /Fit] >>";
    }
    w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    int root = w.Add("<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R" + dests + " >>");
    return w.Finish(root);
}

std::string MakeTextPdf(int pages) {
    std::vector<TestPage> list;
    for (int i = 1; i <= pages; i++) {
        TestPage p;
        p.mediaBox = "[0 0 612 792]";
        p.extra = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
        // The square repeats every 7 pages: page 1 gets 72, so its square is at (72, 170), while
        // page 7 gets 2 and puts it at (2, 100).
        int place = 2 + 70 * (i % 7);
        p.content = "BT /F1 36 Tf 72 650 Td (Page " + std::to_string(i) + " word" + std::to_string(i) + "x) Tj ET " +
                    std::to_string(place) + " " + std::to_string(place + 98) + " 60 60 re f";
        list.push_back(p);
    }
    return MakePdf(list);
}
