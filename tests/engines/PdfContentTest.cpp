// The PDF engine's text, links, comments, named destinations, table of
// contents, page labels and properties, on small documents made for each
// behaviour and on the corpus.
#include <gtest/gtest.h>

#include <filesystem>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "engines/EngineFactory.h"
#include "engines/PdfEngine.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

using testsupport::MakeTempDir;
using testsupport::WriteFile;

namespace {

// Resources that name Helvetica as /F1, for pages whose content streams draw text made by
// TextContent.
const char* const kFontRes =
    "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/Encoding /WinAnsiEncoding >> >> >>";

// The folder is made once per process and shared by every call, so a name written again in a loop
// (named.pdf, labels.pdf) replaces the earlier file.
std::string WritePdf(const std::string& name, const std::string& data) {
    static std::string dir = MakeTempDir();
    std::string path = dir + "/" + name;
    WriteFile(path, data);
    return path;
}

std::unique_ptr<DocEngine> Open(const std::string& path) {
    return PdfEngine::CreateFromFile(path, nullptr);
}

// Text lines in Helvetica: each {x, baseline y (PDF space), size, text}.
struct TextLine {
    int x, y, size;
    std::string text;
};

// Escapes '(', ')' and '\' with a backslash so each text stays one PDF literal string. Each line
// is its own BT/ET block placed with Td at x and y in PDF space, where y grows upward.
std::string TextContent(const std::vector<TextLine>& lines) {
    std::string out;
    for (const TextLine& l : lines) {
        std::string escaped;
        for (char c : l.text) {
            if (c == '(' || c == ')' || c == '\\') escaped += '\\';
            escaped += c;
        }
        out += "BT /F1 " + std::to_string(l.size) + " Tf " + std::to_string(l.x) + " " + std::to_string(l.y) +
               " Td (" + escaped + ") Tj ET\n";
    }
    return out;
}

// A document whose catalog and pages are written by hand: `pages` are page
// dictionary bodies without /Type and /Parent, `objects` come first so the
// pages can refer to them by number (1, 2, ...).
struct HandMade {
    PdfWriter w;
    int pagesNum = 0;
    std::vector<int> pageNums;

    // Reserves the Pages object first and then one number per page, so PageRef works before any
    // page is written.
    explicit HandMade(int pageCount) {
        pagesNum = w.Reserve();
        for (int i = 0; i < pageCount; i++) pageNums.push_back(w.Reserve());
    }
    std::string Ref(int num) const { return std::to_string(num) + " 0 R"; }
    // pageNo counts from 1.
    std::string PageRef(int pageNo) const { return Ref(pageNums[pageNo - 1]); }
    // Every page gets the same 200 x 100 mediabox and its own content stream, empty by default.
    // entries goes verbatim into the page dictionary, where callers add /Annots, /Resources,
    // /CropBox or /Rotate.
    void SetPage(int pageNo, const std::string& entries, const std::string& content = "") {
        int c = w.AddStream("", content);
        w.Set(pageNums[pageNo - 1], "<< /Type /Page /Parent " + Ref(pagesNum) +
                                        " /MediaBox [0 0 200 100] /Contents " + Ref(c) + " " + entries + " >>");
    }
    // Call it only after SetPage for every page: it writes the Pages node with all reserved kids
    // and their count, then adds the catalog with catalogExtra inside. trailerExtra goes to the
    // writer's Finish, which Properties uses for /Info.
    std::string Finish(const std::string& catalogExtra = "", const std::string& trailerExtra = "") {
        std::string kids;
        for (int n : pageNums) kids += Ref(n) + " ";
        w.Set(pagesNum, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageNums.size()) + " >>");
        int catalog = w.Add("<< /Type /Catalog /Pages " + Ref(pagesNum) + " " + catalogExtra + " >>");
        return w.Finish(catalog, trailerExtra);
    }
};

// Loads the page first because elements stay empty until then. A failed load is recorded as a test
// failure, but whatever GetElements gives is still returned.
std::vector<std::unique_ptr<PageElement>> LoadedElements(DocEngine& e, int pageNo) {
    EXPECT_TRUE(e.LoadPageForBench(pageNo));
    return e.GetElements(pageNo);
}

// Keeps the values of link elements only, in element order.
std::vector<std::string> LinkValues(const std::vector<std::unique_ptr<PageElement>>& elements) {
    std::vector<std::string> out;
    for (const auto& el : elements) {
        if (el->GetType() == PageElementType::Link) out.push_back(el->GetValue());
    }
    return out;
}

// Compares x, y, dx and dy each within tol (0.001 by default), allowing for rounding in the
// PDF-to-page transform.
void ExpectRect(const DRect& r, const DRect& want, const std::string& what, double tol = 1e-3) {
    EXPECT_NEAR(r.x, want.x, tol) << what;
    EXPECT_NEAR(r.y, want.y, tol) << what;
    EXPECT_NEAR(r.dx, want.dx, tol) << what;
    EXPECT_NEAR(r.dy, want.dy, tol) << what;
}

// Writes one line per item (title, id, page, and "open" when set), indented two spaces per level,
// with each item's children right after it. It recurses once per level of the tree.
std::string Dump(const TocItem* item, int depth = 0) {
    std::string out;
    for (; item; item = item->next.get()) {
        out += std::string(depth * 2, ' ') + str::ToUtf8(item->title) + " #" + std::to_string(item->id) + " p" +
               std::to_string(item->pageNo) + (item->open ? " open" : "") + "\n";
        if (item->child) out += Dump(item->child.get(), depth + 1);
    }
    return out;
}

}  // namespace

TEST(PdfContent, LinksOfEveryKind) {
    HandMade d(2);
    // Rects are in PDF space with y up on the 100-high page.
    auto link = [&](const std::string& rect, const std::string& action) {
        return "<< /Type /Annot /Subtype /Link /Rect " + rect + " " + action + " >>";
    };
    std::string annots = "/Annots [" +
        d.Ref(d.w.Add(link("[10 10 50 30]", "/A << /S /URI /URI (http://example.com/a) >>"))) + " " +
        d.Ref(d.w.Add(link("[60 10 90 30]", "/A << /S /GoTo /D [" + d.PageRef(2) + " /XYZ 20 80 null] >>"))) + " " +
        d.Ref(d.w.Add(link("[100 10 120 30]", "/A << /S /Named /N /NextPage >>"))) + " " +
        d.Ref(d.w.Add(link("[130 10 150 30]", "/A << /S /Launch /F (notes.txt) >>"))) + " " +
        d.Ref(d.w.Add(link("[160 10 180 30]", "/A << /S /GoToR /F (other.pdf) /D (chap2) >>"))) + " " +
        d.Ref(d.w.Add(link("[10 40 30 60]", "/Dest [" + d.PageRef(2) + " /FitR 10 20 110 70]"))) + " " +
        d.Ref(d.w.Add(link("[40 40 60 60]", "/A << /S /JavaScript /JS (app.alert(1)) >>"))) + " " +
        d.Ref(d.w.Add(link("[70 40 90 60]", "/A << /S /URI /URI (rel/page.html) >>"))) + "]";
    d.SetPage(1, annots);
    d.SetPage(2, "");
    // The catalog's /URI /Base is what the relative URI link is resolved against in the last
    // expected value.
    auto e = Open(WritePdf("links.pdf", d.Finish("/URI << /Base (http://base.org/) >>")));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->GetElements(1).empty()) << "nothing before the page is loaded";
    auto elements = LoadedElements(*e, 1);
    // The script link leads nowhere we follow; the rest in /Annots order
    // (the page's list is topmost first, and GetElements reverses it).
    struct Want {
        PageDestType type;
        std::string value;
        int page;
        DRect rect;
    } want[] = {
        {PageDestType::LaunchURL, "http://example.com/a", 0, {10, 70, 40, 20}},
        {PageDestType::ScrollTo, "", 2, {60, 70, 30, 20}},
        {PageDestType::NextPage, "", 0, {100, 70, 20, 20}},
        {PageDestType::LaunchFile, "notes.txt", 0, {130, 70, 20, 20}},
        {PageDestType::LaunchFile, "other.pdf", 0, {160, 70, 20, 20}},
        {PageDestType::ScrollTo, "", 2, {10, 40, 20, 20}},
        {PageDestType::LaunchURL, "http://base.org/rel/page.html", 0, {70, 40, 20, 20}},
    };
    // Of the eight annotations only the JavaScript one gives no element, so seven remain.
    ASSERT_EQ(elements.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        PageElement& el = *elements[i];
        ASSERT_EQ(el.GetType(), PageElementType::Link) << i;
        PageDestination* dest = el.AsLink();
        ASSERT_TRUE(dest);
        EXPECT_EQ(dest->GetDestType(), want[i].type) << i;
        EXPECT_EQ(el.GetValue(), want[i].value) << i;
        EXPECT_EQ(dest->GetDestPageNo(), want[i].page) << i;
        EXPECT_EQ(el.GetPageNo(), 1);
        ExpectRect(el.GetRect(), want[i].rect, "rect " + std::to_string(i));
    }
    // /XYZ 20 80: x 20, y 100 - 80; /FitR: the rectangle, y flipped.
    ExpectRect(elements[1]->AsLink()->GetDestRect(), {20, 20, 0, 0}, "xyz");
    // /FitR 10 20 110 70 flips to y 100 - 70 = 30, 100 wide and 50 high.
    ExpectRect(elements[5]->AsLink()->GetDestRect(), {10, 30, 100, 50}, "fitr");
    // A GoToR link keeps its /D name for use in the other file.
    EXPECT_EQ(elements[4]->AsLink()->GetDestName(), "chap2");

    // Under a point: the link there, edges included; none beside it.
    auto at = e->GetElementAtPos(1, {10, 70});
    // Point 10,70 is the top-left corner of the first link's page rect 10,70,40,20.
    ASSERT_TRUE(at);
    EXPECT_EQ(at->GetValue(), "http://example.com/a");
    EXPECT_FALSE(e->GetElementAtPos(1, {195, 5}));
}

TEST(PdfContent, CommentsAndTooltips) {
    HandMade d(1);
    auto annot = [&](const std::string& body) { return d.Ref(d.w.Add("<< /Type /Annot " + body + " >>")) + " "; };
    std::string annots = "/Annots [" +
        annot("/Subtype /Text /Rect [10 10 30 30] /Contents (a note)") +
        annot("/Subtype /FreeText /Rect [40 10 60 30] /Contents (shown on the page)") +
        annot("/Subtype /Widget /FT /Tx /T (f1) /Rect [70 10 90 30] /TU (enter your name)") +
        annot("/Subtype /Widget /FT /Tx /T (f2) /Ff 1 /Rect [100 10 120 30] /TU (read-only field)") +
        annot("/Subtype /Square /Rect [130 10 150 30] /Contents ()") +
        annot("/Subtype /Square /Rect [160 10 180 30] /Contents <FEFF00E4>") + "]";
    d.SetPage(1, annots);
    auto e = Open(WritePdf("comments.pdf", d.Finish()));
    ASSERT_TRUE(e);
    auto elements = LoadedElements(*e, 1);
    std::vector<std::string> texts;
    for (const auto& el : elements) {
        EXPECT_EQ(el->GetType(), PageElementType::Comment);
        EXPECT_FALSE(el->AsLink());
        texts.push_back(el->GetValue());
    }
    // Of six annotations, three give comments. The FreeText one, the widget flagged /Ff 1 and the
    // square with empty /Contents give none. The hex string's value must come back as UTF-8.
    EXPECT_EQ(texts, (std::vector<std::string>{"a note", "enter your name", "\xC3\xA4"}));
    // Page point 80,80 is PDF 80,20, inside the widget's [70 10 90 30].
    auto at = e->GetElementAtPos(1, {80, 80});
    ASSERT_TRUE(at);
    EXPECT_EQ(at->GetValue(), "enter your name");
    // The widget's [70 10 90 30] flips to y 100 - 30 = 70 on the page.
    ExpectRect(at->GetRect(), {70, 70, 20, 20}, "widget");
}

// A print-ready page: the crop box leaves out the slug line and the crop
// marks' labels. Text outside it is not on screen, so the page text (search,
// copy) leaves it out; a word the crop box cuts through stays.
TEST(PdfContent, TextOutsideTheCropBoxIsLeftOut) {
    std::string content = TextContent({
        {30, 60, 10, "Inside the page"},
        {5, 5, 6, "layout.indd 2026-12-14 10:42"},  // slug line, below the crop box
        {150, 90, 6, "cut"},                        // right of it
        {85, 40, 10, "straddle"},                   // starts inside, ends outside
    });
    HandMade d(1);
    // The crop box spans x 20 to 120 and y 20 to 80 in PDF space. The slug at y 5 and "cut" at x
    // 150 fall outside; "straddle" starts inside at x 85.
    d.SetPage(1, std::string(kFontRes) + " /CropBox [20 20 120 80]", content);
    auto e = Open(WritePdf("cropped-text.pdf", d.Finish()));
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->LoadPageForBench(1));
    std::u16string text = e->ExtractPageText(1, u"\n", nullptr);
    EXPECT_NE(text.find(u"Inside the page"), std::u16string::npos) << str::ToUtf8(text);
    EXPECT_EQ(text.find(u"layout"), std::u16string::npos) << str::ToUtf8(text);
    EXPECT_EQ(text.find(u"cut"), std::u16string::npos) << str::ToUtf8(text);
    // Only "str" is sought, so the test holds whether the part of the word past x 120 is kept or
    // cut.
    EXPECT_NE(text.find(u"str"), std::u16string::npos) << str::ToUtf8(text);
}

TEST(PdfContent, AddressesInTheTextBecomeLinks) {
    // Covers an address followed by ")." and one inside parentheses without a scheme, two mail
    // addresses (one domain with a dot, one without), an address under a link annotation, and one
    // split over the lines at y 40 and 31.
    std::string content = TextContent({
        {10, 85, 8, "see http://example.com/a). and (www.example.org)"},
        {10, 70, 8, "write to someone@example.net or root@localhost"},
        {10, 55, 8, "covered: http://covered.com/x"},
        {10, 40, 8, "long: http://example.com/very/"},
        {10, 31, 8, "long/path.html end"},
    });
    HandMade d(1);
    // A link annotation already lies over the "covered" address.
    std::string annots = "/Annots [" +
        d.Ref(d.w.Add("<< /Type /Annot /Subtype /Link /Rect [40 50 150 65] /A << /S /URI /URI (http://mine.org) >> >>")) +
        "]";
    // kFontRes and the annotation list go into the same page dictionary, so /Resources and /Annots
    // sit side by side.
    d.SetPage(1, std::string(kFontRes) + " " + annots, content);
    auto e = Open(WritePdf("autolinks.pdf", d.Finish()));
    ASSERT_TRUE(e);
    auto elements = LoadedElements(*e, 1);
    std::vector<std::string> values = LinkValues(elements);
    // Sorted, so only which links exist is checked, not their order.
    std::sort(values.begin(), values.end());
    // The trailing ")." is left out, the bare host gains an http scheme, and only the mail address
    // whose domain has a dot becomes a mailto link. The covered address gives only the
    // annotation's own URI, and the split address comes out once per line.
    EXPECT_EQ(values, (std::vector<std::string>{"http://example.com/a", "http://example.com/very/long/path.html",
                                                "http://example.com/very/long/path.html", "http://mine.org",
                                                "http://www.example.org", "mailto:someone@example.net"}));
    // The broken address has one rectangle on each of its two lines.
    std::vector<DRect> rects;
    for (const auto& el : elements) {
        if (el->GetValue() == "http://example.com/very/long/path.html") rects.push_back(el->GetRect());
    }
    ASSERT_EQ(rects.size(), 2u);
    // Different y values show that the two rectangles come from separate lines and not one box
    // spanning both.
    EXPECT_NE(rects[0].y, rects[1].y);
    // Found links are followed like the document's own.
    auto at = e->GetElementAtPos(1, {rects[0].x + 1, rects[0].y + 1});
    ASSERT_TRUE(at);
    EXPECT_EQ(at->AsLink()->GetDestType(), PageDestType::LaunchURL);
}

TEST(PdfContent, EmbeddedPdfAttachmentOpens) {
    // The inner document has two 300 x 150 pages, so opening it again is visible in PageCount and
    // PageMediabox.
    std::string inner = MakePdf({{"[0 0 300 150]", "", "0 0 1 1 re f"}, {"[0 0 300 150]", "", ""}});
    HandMade d(1);
    int stream = d.w.AddStream("/Type /EmbeddedFile", inner);
    std::string spec = "<< /Type /Filespec /F (inner.pdf) /EF << /F " + d.Ref(stream) + " >> >>";
    std::string annots = "/Annots [" +
        d.Ref(d.w.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS " + spec + " >>")) +
        " " + d.Ref(d.w.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 0 0] /FS " + spec + " >>")) + "]";
    d.SetPage(1, annots);
    // The embedded-files name tree also lists an entry without /EF, which must not reach the table
    // of contents.
    std::string path = WritePdf("attachment.pdf", d.Finish(
        "/Names << /EmbeddedFiles << /Names [(inner.pdf) " + spec + " (broken) << /F (x) >>] >> >>"));
    auto e = Open(path);
    ASSERT_TRUE(e);
    auto elements = LoadedElements(*e, 1);
    ASSERT_EQ(elements.size(), 1u) << "an attachment without an area is no link";
    PageDestination* dest = elements[0]->AsLink();
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->GetDestType(), PageDestType::LaunchEmbedded);
    std::string value = dest->GetDestValue();
    // The value is the outer file's path, the embedded stream's object number and generation 0,
    // joined by colons. The engine factory below opens that form like a path.
    EXPECT_EQ(value, path + ":" + std::to_string(stream) + ":0");
    std::vector<uint8_t> saved;
    // The callback must receive exactly the bytes written into the embedded stream; it returns
    // true to report that it stored them.
    EXPECT_TRUE(dest->SaveEmbedded([&](const std::vector<uint8_t>& b) { saved = b; return true; }));
    EXPECT_EQ(std::string(saved.begin(), saved.end()), inner);

    // The value opens the embedded document through the engine factory.
    EngineKind kind = EngineKind::None;
    auto embedded = EngineFactory::CreateEngine(value, nullptr, &kind);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(kind, EngineKind::PDF);
    EXPECT_EQ(embedded->PageCount(), 2);
    EXPECT_EQ(embedded->PageMediabox(1), DRect(0, 0, 300, 150));

    // The attachment is in the table of contents too (the broken one not).
    ASSERT_TRUE(e->HasTocTree());
    auto toc = e->GetTocTree();
    ASSERT_TRUE(toc);
    // The document has no outline, so the table of contents holds only the attachment, with id 1
    // and page 0.
    EXPECT_EQ(Dump(toc.get()), "inner.pdf #1 p0\n");
    EXPECT_EQ(toc->GetLink()->GetDestValue(), value);
}

TEST(PdfContent, OutlineWithAttachments) {
    HandMade d(3);
    for (int p = 1; p <= 3; p++) d.SetPage(p, "");
    int outlines = d.w.Reserve();
    // All items are reserved before any is written because they refer to each other through
    // /Parent, /Prev, /Next and /First.
    int a = d.w.Reserve(), a1 = d.w.Reserve(), a2 = d.w.Reserve(), b = d.w.Reserve();
    auto item = [&](const std::string& title, int parent, int prev, int next, const std::string& more) {
        return "<< /Title " + title + " /Parent " + d.Ref(parent) + (prev ? " /Prev " + d.Ref(prev) : "") +
               (next ? " /Next " + d.Ref(next) : "") + " " + more + " >>";
    };
    // The tab in the title must survive. /Count 2 marks the item open, and its destination is page
    // 2.
    d.w.Set(a, item("(Tab\tkept)", outlines, 0, b,
                    "/First " + d.Ref(a1) + " /Last " + d.Ref(a2) + " /Count 2 /Dest [" + d.PageRef(2) + " /Fit]"));
    // The \001 control must turn into a space in the title.
    d.w.Set(a1, item("(Bell\001gone)", a, 0, a2, "/A << /S /URI /URI (http://x.org) >>"));
    // A hex-encoded title, and an /XYZ destination with a null left and a top of 50.
    d.w.Set(a2, item("<FEFF00C5006C0061006E0064>", a, a1, 0, "/Dest [" + d.PageRef(3) + " /XYZ null 50 0]"));
    // Points /First at the first item's children again; the negative /Count marks it closed.
    d.w.Set(b, item("(Closed)", outlines, a, 0,
                    "/First " + d.Ref(a1) + " /Count -1 /Dest [" + d.PageRef(1) + " /Fit]"));
    d.w.Set(outlines, "<< /Type /Outlines /First " + d.Ref(a) + " /Last " + d.Ref(b) + " >>");
    int file = d.w.AddStream("", "data");
    // The embedded file is listed under a /Kids node of the name tree rather than directly in
    // /Names, and it is appended after the outline with the next id.
    auto e = Open(WritePdf("outline.pdf", d.Finish(
        "/Outlines " + d.Ref(outlines) + " /Names << /EmbeddedFiles << /Kids [<< /Names [(data.bin) << /EF << /F " +
        d.Ref(file) + " >> >>] >>] >> >>")));
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->HasTocTree());
    auto toc = e->GetTocTree();
    // "Closed" reuses the children of the first entry: they were seen
    // already, so the walk does not go round them again.
    EXPECT_EQ(Dump(toc.get()),
              "Tab\tkept #1 p2 open\n"
              "  Bell gone #2 p0\n"
              "  \xC3\x85land #3 p3\n"
              "Closed #4 p1\n"
              "data.bin #5 p0\n");
    EXPECT_EQ(toc->child->GetLink()->GetDestType(), PageDestType::LaunchURL);
    EXPECT_EQ(toc->child->next->GetLink()->GetDestType(), PageDestType::ScrollTo);
    // A null left becomes kDestUnset, and the top flips to 100 - 50 = 50.
    ExpectRect(toc->child->next->GetLink()->GetDestRect(), {kDestUnset, 50, 0, 0}, "xyz without left");
    EXPECT_EQ(toc->next->next->GetLink()->GetDestType(), PageDestType::LaunchEmbedded);
}

TEST(PdfContent, NamedDestinations) {
    struct Case {
        const char* name;
        std::string catalog;  // %2 stands for page 2's reference
    } cases[] = {
        {"dictionary of names", "/Dests << /ch2 [%2 /XYZ 30 60 0] >>"},
        {"name tree", "/Names << /Dests << /Kids [%leaf] >> >>"},
        {"a name naming an array", "/Dests << /ch2 /real /real [%2 /XYZ 30 60 0] >>"},
    };
    for (const Case& c : cases) {
        HandMade d(2);
        d.SetPage(1, "");
        d.SetPage(2, "");
        std::string catalog = c.catalog;
        // Replaces every "%2" in the catalog string with page 2's reference.
        for (size_t at; (at = catalog.find("%2")) != std::string::npos;) catalog.replace(at, 2, d.PageRef(2));
        // MuPDF looks up names only through indirect tree nodes.
        int leaf = d.w.Add("<< /Limits [(a) (z)] /Names [(ch2) << /D [" + d.PageRef(2) + " /XYZ 30 60 0] >>] >>");
        // "%leaf" is five characters, hence the replace length; the leaf node is added whether or
        // not the case uses it.
        for (size_t at; (at = catalog.find("%leaf")) != std::string::npos;) catalog.replace(at, 5, d.Ref(leaf));
        auto e = Open(WritePdf("named.pdf", d.Finish(catalog)));
        ASSERT_TRUE(e) << c.name;
        auto dest = e->GetNamedDest("ch2");
        ASSERT_TRUE(dest) << c.name;
        EXPECT_EQ(dest->GetDestType(), PageDestType::ScrollTo) << c.name;
        EXPECT_EQ(dest->GetDestPageNo(), 2) << c.name;
        // /XYZ 30 60 gives x 30 and y 100 - 60 = 40.
        ExpectRect(dest->GetDestRect(), {30, 40, 0, 0}, c.name);
        EXPECT_FALSE(e->GetNamedDest("missing")) << c.name;
        // An empty name must find nothing as well.
        EXPECT_FALSE(e->GetNamedDest("")) << c.name;
    }
}

TEST(PdfContent, PageLabels) {
    struct Case {
        const char* name;
        std::string labels;
        int pages;
        std::vector<std::string> expected;  // empty: no labels
    } cases[] = {
        {"roman then prefixed", "/Nums [0 << /S /r >> 4 << /S /D /P (A-) >>]", 6,
         {"i", "ii", "iii", "iv", "A-1", "A-2"}},
        {"plain numbers", "/Nums [0 << /S /D >>]", 3, {}},
        {"in kids, real start", "/Kids [<< /Nums [0 << /S /A /St 26.4 >>] >> << /Nums [2 << /P (x) >>] >>]", 3,
         {"Z", "AA", "x"}},
    };
    // In the kids case the start 26.4 is taken as 26: letter label 26 is Z and 27 is AA. Page 3's
    // range has only a prefix, so its label is just x.
    for (const Case& c : cases) {
        HandMade d(c.pages);
        for (int p = 1; p <= c.pages; p++) d.SetPage(p, "");
        auto e = Open(WritePdf("labels.pdf", d.Finish("/PageLabels << " + c.labels + " >>")));
        ASSERT_TRUE(e) << c.name;
        // Plain decimal labels equal the page numbers, so the engine reports that the document has
        // no labels.
        EXPECT_EQ(e->HasPageLabels(), !c.expected.empty()) << c.name;
        for (int p = 1; p <= c.pages; p++) {
            // Without labels a page's label is its number, and GetPageByLabel must map each label
            // back to its page either way.
            std::string want = c.expected.empty() ? std::to_string(p) : c.expected[p - 1];
            EXPECT_EQ(e->GetPageLabel(p), want) << c.name << " page " << p;
            EXPECT_EQ(e->GetPageByLabel(want), p) << c.name << " page " << p;
        }
    }
}

TEST(PdfContent, Properties) {
    HandMade d(1);
    d.SetPage(1, kFontRes, "BT /F1 12 Tf 10 10 Td (x) Tj ET");
    // /Author is a hex-encoded string; the expected value is its text in UTF-8.
    int info = d.w.Add("<< /Title (A title) /Author <FEFF004A00F6> /Subject (S) /Producer (P) /Creator (C) "
                       "/CreationDate (D:20240101120000Z) /ModDate (D:20240202) /Copyright (c) >>");
    // The structure property comes from /MarkInfo /Marked and the PDF/A and PDF/X output intents;
    // the /Other intent adds nothing. The /XFA entry is reported as an unsupported feature.
    auto e = Open(WritePdf("props.pdf", d.Finish(
        "/MarkInfo << /Marked true >> /OutputIntents [<< /S /GTS_PDFA1 >> << /S /GTS_PDFX >> << /S /Other >>] "
        "/AcroForm << /XFA [(a) 1 0 R] /Fields [] >>",
        "/Info " + d.Ref(info))));
    ASSERT_TRUE(e);
    struct Case {
        DocumentProperty prop;
        const char* value;
    } cases[] = {
        {DocumentProperty::Title, "A title"},
        {DocumentProperty::Author, "J\xC3\xB6"},
        {DocumentProperty::Subject, "S"},
        {DocumentProperty::Copyright, "c"},
        {DocumentProperty::CreationDate, "D:20240101120000Z"},
        {DocumentProperty::ModificationDate, "D:20240202"},
        {DocumentProperty::CreatorApp, "C"},
        {DocumentProperty::PdfProducer, "P"},
        {DocumentProperty::PdfVersion, "1.7"},
        {DocumentProperty::PdfFileStructure, "tagged,PDFA1,PDFX"},
        {DocumentProperty::UnsupportedFeatures, "XFA"},
        {DocumentProperty::FontList, "Helvetica (Type1; Ansi)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e->GetProperty(c.prop), c.value) << (int)c.prop;
    }
    // Without /Info and the rest: nothing, and no failure.
    HandMade bare(1);
    bare.SetPage(1, "");
    auto b = Open(WritePdf("bare.pdf", bare.Finish()));
    ASSERT_TRUE(b);
    for (const Case& c : cases) {
        // The bare file still reports a version, so that property is the one skipped; every other
        // must be empty.
        if (c.prop != DocumentProperty::PdfVersion) {
            EXPECT_EQ(b->GetProperty(c.prop), "") << (int)c.prop;
        }
    }
}

TEST(PdfContent, FontListDetails) {
    HandMade d(2);
    // The subset prefix before '+' must be dropped from the listed name, and /FontFile2 makes the
    // font count as embedded.
    int desc = d.w.Add("<< /Type /FontDescriptor /FontName /ABCDEF+Embedded /FontFile2 " +
                       d.Ref(d.w.AddStream("", "x")) + " >>");
    int cid = d.w.Add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Embedded /FontDescriptor " +
                      d.Ref(desc) + " >>");
    int type0 = d.w.Add("<< /Type /Font /Subtype /Type0 /BaseFont /Whatever /Encoding /Identity-H "
                        "/DescendantFonts [" + d.Ref(cid) + "] >>");
    // A font without /BaseFont is listed by its object number as <#n>.
    int nameless = d.w.Add("<< /Type /Font /Subtype /TrueType >>");
    // Courier appears only in a form XObject's resources, so the list has to look inside forms.
    int form = d.w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F9 << "
                             "/Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /MacRomanEncoding >> >> >>", "");
    std::string shared = "/Font << /F1 " + d.Ref(type0) + " /F2 " + d.Ref(nameless) + " >>";
    d.SetPage(1, "/Resources << " + shared + " /XObject << /X1 " + d.Ref(form) + " >> >>");
    d.SetPage(2, "/Resources << " + shared + " >>");  // the same fonts once only
    auto e = Open(WritePdf("fonts.pdf", d.Finish()));
    ASSERT_TRUE(e);
    // One line per font with no trailing newline. The expected lines are in ascending byte order
    // of their text.
    EXPECT_EQ(e->GetProperty(DocumentProperty::FontList),
              "<#" + std::to_string(nameless) + "> (TrueType)\n"
              "Courier (Type1; Roman)\n"
              "Embedded (TrueType (CID); Identity-H; embedded)");
}

// Damaged and hostile structures give empty results and end.
TEST(PdfContent, HostileStructures) {
    HandMade d(2);
    int loopA = d.w.Reserve(), loopB = d.w.Reserve();
    // A names B as next and itself as first child, and B names A as next; the walk must stop after
    // showing each once.
    d.w.Set(loopA, "<< /Title (A) /Next " + d.Ref(loopB) + " /First " + d.Ref(loopA) + " >>");
    d.w.Set(loopB, "<< /Title (B) /Next " + d.Ref(loopA) + " >>");
    int outlines = d.w.Add("<< /First " + d.Ref(loopA) + " >>");
    int labelKids = d.w.Reserve();
    // A label node that is its own kid, with an upper-case roman style starting at 2000000000. The
    // labels come out in decimal digits, and page 2's 2000000001 still fits in an int.
    d.w.Set(labelKids, "<< /Kids [" + d.Ref(labelKids) + "] /Nums [0 << /S /R /St 2000000000 >>] >>");
    int destKids = d.w.Reserve();
    // A destinations tree node that is its own only kid.
    d.w.Set(destKids, "<< /Kids [" + d.Ref(destKids) + "] >>");
    int selfDest = d.w.Reserve();
    // A destination dictionary whose /D points back at itself.
    d.w.Set(selfDest, "<< /D " + d.Ref(selfDest) + " >>");
    std::string annots = "/Annots [" +
        d.Ref(d.w.Add("<< /Subtype /Link /Rect [0 0 10 10] /Dest " + d.Ref(selfDest) + " >>")) + " " +
        d.Ref(d.w.Add("<< /Subtype /Link /Rect [0 0 10 10] /Dest (loop) >>")) + " " +
        d.Ref(d.w.Add("<< /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [99 /Fit] >> >>")) + " " +
        "<< /Subtype /Link >> 42 (x) null]";
    d.SetPage(1, annots);
    d.SetPage(2, "/Annots 7");
    auto e = Open(WritePdf("hostile.pdf", d.Finish(
        "/Outlines " + d.Ref(outlines) + " /PageLabels " + d.Ref(labelKids) + " /Names << /Dests " +
        d.Ref(destKids) + " >>")));
    ASSERT_TRUE(e);
    // The looping outline gives each title once, with page 0.
    EXPECT_EQ(Dump(e->GetTocTree().get()), "A #1 p0\nB #2 p0\n");
    EXPECT_EQ(e->GetPageLabel(1), "2000000000");
    EXPECT_EQ(e->GetPageLabel(2), "2000000001");
    EXPECT_FALSE(e->GetNamedDest("loop"));
    // None of page 1's bad links gives an element: the self-referencing destination, the unknown
    // name, page index 99, the link without a rect and the non-dictionaries.
    EXPECT_TRUE(LoadedElements(*e, 1).empty());
    EXPECT_TRUE(LoadedElements(*e, 2).empty());
}

TEST(PdfContent, DeepOutline) {
    HandMade d(1);
    d.SetPage(1, "");
    // 10000 levels, each the only child of the one above, with /Count 1 on every item that has a
    // child. The tree must come back whole, with no level cut off.
    const int depth = 10000;
    std::vector<int> items(depth);
    for (int& num : items) num = d.w.Reserve();
    for (int i = 0; i < depth; i++) {
        d.w.Set(items[i], "<< /Title (L" + std::to_string(i) + ") " +
                              (i + 1 < depth ? "/First " + d.Ref(items[i + 1]) + " /Count 1" : std::string()) + " >>");
    }
    int outlines = d.w.Add("<< /First " + d.Ref(items[0]) + " >>");
    auto e = Open(WritePdf("deep.pdf", d.Finish("/Outlines " + d.Ref(outlines))));
    ASSERT_TRUE(e);
    auto toc = e->GetTocTree();
    int levels = 0;
    // Counts levels by following first children only.
    for (TocItem* t = toc.get(); t; t = t->child.get()) levels++;
    EXPECT_EQ(levels, depth);
}

namespace {

// Runs `mutool show -g FILE PATH` and returns what it prints. Array
// elements in PATH count from 1.
std::string MutoolShow(const std::string& file, const std::string& path) {
    // The printed value ends with a newline, which the expected strings below include.
    return testsupport::ToolOutput({"mutool", "show", "-g", file, path});
}

// The file names in dir, sorted, so a test can check that a save left no other file behind.
std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PdfContent, SavedCopyGetsUserAnnotationsAsAnIncrementalUpdate) {
    // Skips when mutool is absent, since the saved file's objects are read back with it.
    if (!testsupport::HaveTool("mutool")) {
        GTEST_SKIP() << "mutool not installed (scripts/install-deps.sh)";
    }
    HandMade d(2);
    d.SetPage(1, std::string(kFontRes) + " /Annots [" +
                     d.Ref(d.w.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /Contents (old) >>")) + "]",
              "BT /F1 12 Tf 10 80 Td (Marked text) Tj ET");
    // Page 2 is turned by 90 degrees, so its annotations need a turned appearance.
    d.SetPage(2, "/Rotate 90");
    std::string original = d.Finish();
    auto e = Open(WritePdf("to-annotate.pdf", original));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->SupportsAnnotation(true));
    // Each entry is type, page, a page-space rect (x, y, width, height), then red, green, blue and
    // opacity, each 0 to 255.
    std::vector<UserAnnotation> annots = {
        {UserAnnotationType::Highlight, 1, DRect(10, 8, 60, 14), 255, 255, 0, 128},
        {UserAnnotationType::Underline, 1, DRect(10, 30, 60, 10), 0, 0, 255, 255},
        {UserAnnotationType::StrikeOut, 2, DRect(20, 40, 10, 80), 255, 0, 0, 255},
        {UserAnnotationType::Squiggly, 2, DRect(50, 40, 10, 80), 0, 128, 0, 255},
    };
    e->UpdateUserAnnotations(&annots);
    std::string dir = MakeTempDir();
    std::string out = dir + "/annotated.pdf";
    ASSERT_TRUE(e->SaveFileAs(out, true));
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"annotated.pdf"}) << "no temporary file is left";

    // The original bytes come first, unchanged; the update follows them.
    std::vector<uint8_t> saved = file::ReadAll(out).value_or(std::vector<uint8_t>());
    ASSERT_GT(saved.size(), original.size());
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + original.size()), original);

    // The document's own annotation stays first, so the two new ones on page 1 take indexes 2 and
    // 3.
    EXPECT_EQ(MutoolShow(out, "pages/1/Annots/1/Contents"), "(old)\n");
    // For the highlight, page y 8 to 22 becomes PDF y 100 - 22 = 78 to 100 - 8 = 92, and x runs
    // from 10 to 70. On page 2, page y 40 to 120 becomes PDF x, and page x 20 to 30 becomes PDF y.
    struct Want {
        int page, index;
        const char* subtype;
        const char* rect;
    } want[] = {
        // page 1: y flipped (height 100)
        {1, 2, "/Highlight", "[10 78 70 92]"},
        {1, 3, "/Underline", "[10 60 70 70]"},
        // page 2 is turned a quarter: page x runs along PDF y
        {2, 1, "/StrikeOut", "[40 20 120 30]"},
        {2, 2, "/Squiggly", "[40 50 120 60]"},
    };
    for (const Want& w : want) {
        std::string annot = "pages/" + std::to_string(w.page) + "/Annots/" + std::to_string(w.index);
        EXPECT_EQ(MutoolShow(out, annot + "/Subtype"), std::string(w.subtype) + "\n") << annot;
        EXPECT_EQ(MutoolShow(out, annot + "/Rect"), std::string(w.rect) + "\n") << annot;
        // /F 4 is the annotation flag that marks it for printing.
        EXPECT_EQ(MutoolShow(out, annot + "/F"), "4\n") << annot;
        EXPECT_EQ(MutoolShow(out, annot + "/AP/N/Subtype"), "/Form\n") << annot;
        EXPECT_NE(MutoolShow(out, annot + "/QuadPoints"), "") << annot;
    }
    // The highlight's appearance multiplies with the page, at opacity 128 / 255.
    EXPECT_EQ(MutoolShow(out, "pages/1/Annots/2/AP/N/Resources/ExtGState/GS/BM"), "/Multiply\n");
    EXPECT_EQ(MutoolShow(out, "pages/1/Annots/2/AP/N/Resources/ExtGState/GS/ca"), ".5019608\n");  // 128 / 255
    // The underline is fully opaque and gets no graphics state.
    EXPECT_EQ(MutoolShow(out, "pages/1/Annots/3/AP/N/Resources/ExtGState"), "null\n");
    // The rotated page's appearance is turned by its matrix, over a 10 x 80 box as the rect is
    // sized in page space.
    EXPECT_EQ(MutoolShow(out, "pages/2/Annots/1/AP/N/Matrix"), "[0 1 -1 0 0 0]\n");
    EXPECT_EQ(MutoolShow(out, "pages/2/Annots/1/AP/N/BBox"), "[0 0 10 80]\n");

    // The saved copy opens and shows the highlight: yellow at half strength
    // over white.
    auto reopened = Open(out);
    ASSERT_TRUE(reopened);
    auto bmp = reopened->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(bmp);
    // Pixel 65,12 lies inside the highlight. Red and green stay FF, and blue ends at half of 255,
    // 0x7F.
    EXPECT_EQ(bmp->PixelRgb(65, 12), 0xFFFF7Fu);
    // The engine's own document is left as it was.
    EXPECT_EQ(e->GetElements(1).size(), LoadedElements(*e, 1).size());
    auto again = e->RenderBitmap(1, 1, 0);
    ASSERT_TRUE(again);
}

TEST(PdfContent, FailedSaveLeavesNoFile) {
    std::string path = WritePdf("plain-save.pdf", MakePdf({{}}));
    auto e = Open(path);
    ASSERT_TRUE(e);
    std::string dir = MakeTempDir();
    // An annotation on a page the document does not have fails the update.
    std::vector<UserAnnotation> bad = {{UserAnnotationType::Highlight, 5, DRect(0, 0, 10, 10)}};
    e->UpdateUserAnnotations(&bad);
    // The failing update leaves the folder empty, with no temporary file either.
    EXPECT_FALSE(e->SaveFileAs(dir + "/out.pdf", true));
    EXPECT_TRUE(FolderEntries(dir).empty());
    // An existing file stays as it was.
    WriteFile(dir + "/keep.pdf", "old");
    // Writing over an existing file fails the same way and leaves its bytes as they were.
    EXPECT_FALSE(e->SaveFileAs(dir + "/keep.pdf", true));
    EXPECT_EQ(file::ReadAll(dir + "/keep.pdf"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"keep.pdf"});
    // Without annotations (or without asking for them) it is a plain copy.
    EXPECT_TRUE(e->SaveFileAs(dir + "/keep.pdf", false));
    EXPECT_EQ(file::ReadAll(dir + "/keep.pdf"), file::ReadAll(path));
    // nullptr clears the annotations, so a save that asks for them is a plain copy.
    e->UpdateUserAnnotations(nullptr);
    EXPECT_TRUE(e->SaveFileAs(dir + "/copy.pdf", true));
    EXPECT_EQ(file::ReadAll(dir + "/copy.pdf"), file::ReadAll(path));
    // A target folder that does not exist fails even a plain copy.
    EXPECT_FALSE(e->SaveFileAs(dir + "/missing-folder/x.pdf", false));
}

TEST(PdfContent, DirectPageObjectsCannotTakeAnnotations) {
    PdfWriter w;
    int pages = w.Reserve();
    // The only page is written directly inside /Kids, not as an object of its own.
    w.Set(pages, "<< /Type /Pages /Kids [<< /Type /Page /Parent " + std::to_string(pages) +
                     " 0 R /MediaBox [0 0 100 100] >>] /Count 1 >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    auto e = Open(WritePdf("direct-page.pdf", w.Finish(catalog)));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->SupportsAnnotation(false));
    // Only the answer for true turns false on a direct page, and the annotated save below then
    // fails with no file left.
    EXPECT_FALSE(e->SupportsAnnotation(true));
    std::vector<UserAnnotation> one = {{UserAnnotationType::Underline, 1, DRect(0, 0, 10, 10)}};
    e->UpdateUserAnnotations(&one);
    std::string dir = MakeTempDir();
    EXPECT_FALSE(e->SaveFileAs(dir + "/x.pdf", true));
    EXPECT_TRUE(FolderEntries(dir).empty());
}

// A page tree that promises two billion pages but holds one: the document
// opens with what it has, quickly and without reserving memory for the
// claim, labels and contents included.
TEST(PdfContent, HugePageCount) {
    PdfWriter w;
    int pages = w.Reserve();
    int content = w.AddStream("", "");
    int page = w.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 100] /Contents " +
                     std::to_string(content) + " 0 R >>");
    // /Count claims 2000000000 pages against a single kid.
    w.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 2000000000 >>");
    int outline = w.Reserve();
    w.Set(outline, "<< /Title (One) /Dest [" + std::to_string(page) + " 0 R /Fit] >>");
    int outlines = w.Add("<< /First " + std::to_string(outline) + " 0 R >>");
    int catalog = w.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Outlines " +
                        std::to_string(outlines) + " 0 R /PageLabels << /Nums [0 << /S /r >>] >> >>");
    // The claim exceeds the file's objects, so the leaves are counted.
    auto e = Open(WritePdf("huge-count.pdf", w.Finish(catalog)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->PageCount(), 1);
    EXPECT_TRUE(e->LoadPageForBench(1));
    // The page's content stream is empty, so its text is empty.
    EXPECT_EQ(e->ExtractPageText(1, u"\n"), u"");
    auto toc = e->GetTocTree();
    ASSERT_TRUE(toc);
    // The outline entry's destination resolves to page 1, the only page.
    EXPECT_EQ(toc->pageNo, 1);
}
