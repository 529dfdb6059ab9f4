/*
 * Exercises PageTypesetter, which turns HTML into pages of draw operations. Each test builds
 * TypesetterArgs through Args from the markup, page width and height and a PoolAllocator, then
 * calls FormatAllPages for every page or NextPage for one at a time. The helpers from
 * TypesetTestUtil reduce pages to text lines or filtered op lists before comparing. Text ops point
 * into both the HTML and the allocator, so both must outlive the pages. Subclasses override tag
 * handlers to feed image bytes or force page breaks, and a page's reparseIdx lets a new typesetter
 * resume at that page.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TypesetTestUtil.h"
#include "ebook/PageTypesetter.h"

using namespace typesettest;

namespace {

using PageLines = std::vector<std::vector<std::string>>;

// Typesets an empty document only to read the width of a space in the default font. That width is
// used to size pages that fit chosen words.
float SpaceDx() {
    PoolAllocator alloc;
    std::string empty;
    PageTypesetter t(Args(empty, 400, 400, &alloc));
    return t.SpaceDx();
}

// The allocator lives only inside this call, so the lines are copied out as strings before it and
// the pages go away.
PageLines TypesetLines(const std::string& html, float dx, float dy = 1000) {
    PoolAllocator alloc;
    PageTypesetter t(Args(html, dx, dy, &alloc));
    return AllLines(t.FormatAllPages(false));
}

// Keeps the markup and the allocator beside the pages, since text ops point into both. Because
// they are declared before pages, they are destroyed after them.
struct Typeset {
    std::string html;
    PoolAllocator alloc;
    std::vector<std::unique_ptr<TypesetPage>> pages;
    // Args takes the moved member rather than h, so the ops point at storage that lives as long as
    // this object.
    Typeset(std::string h, float dx, float dy, bool skipEmpty = false) : html(std::move(h)) {
        PageTypesetter t(Args(html, dx, dy, &alloc));
        pages = t.FormatAllPages(skipEmpty);
    }
};

}  // namespace

TEST(PageTypesetter, BreaksLinesAtTheRightPlaces) {
    const float sp = SpaceDx();
    const struct {
        const char* name;
        std::string html;
        float pageDx;
        PageLines expected;
    } cases[] = {
        {"at spaces", "<p>aaa bbb ccc</p>", Width(U"aaa") + sp + Width(U"bbb") + 1,
         {{"aaa bbb", "ccc"}}},
        {"runs of white space are one space", "<p>aaa \n\t bbb   ccc</p>",
         Width(U"aaa") + sp + Width(U"bbb") + 1, {{"aaa bbb", "ccc"}}},
        {"a soft hyphen is never a break", "<p>aaa hyp\xC2\xADhen</p>",
         Width(U"aaa") + sp + Width(U"hyp") + 1, {{"aaa", "hyp\xC2\xADhen"}}},
        {"nor is a decoded one", "<p>aaa hyp&shy;hen</p>", Width(U"aaa") + sp + Width(U"hyp") + 1,
         {{"aaa", "hyp\xC2\xADhen"}}},
        {"no break at a non-breaking space", "<p>x aaa&nbsp;bbb</p>", Width(U"aaa\u00A0bbb") + 1,
         {{"x", "aaa\xC2\xA0" "bbb"}}},
        {"a word wider than the line is cut after a hyphen", "<p>very-long-word</p>",
         Width(U"very-long-w") + 0.5f, {{"very-long-", "word"}}},
        {"or inside when it has none", "<p>abcdefghij</p>", Width(U"abcde") + 0.5f,
         {{"abcde", "fghij"}}},
        {"a line too narrow for one character still moves on", "<p>mm</p>", 1, {{"m", "m"}}},
        {"empty paragraphs leave no lines", "<p></p><p> </p><p>\n</p><p>x</p>", 400, {{"x"}}},
        {"br breaks, twice for br and /br", "<p>a<br>b<br></br>c</p>", 400, {{"a", "b", "c"}}},
        {"head, title, script and style show nothing",
         "<head><title>T</title><style>p{}</style></head><body><script>s</script><p>x</p>", 400,
         {{"x"}}},
        {"hr and /hr draw two rules", "<p>a</p><hr></hr>", 400, {{"a", "[hr]", "[hr]"}}},
        {"preformatted lines keep their spaces", "<pre>a  b\r\nc\n\nd</pre>", 400,
         {{"a  b", "c", "d"}}},
        {"a pagebreak element alone breaks nothing", "<p>a</p><pagebreak/><p>b</p>", 400,
         {{"a", "b"}}},
    };
    // Each width is the width of the words that should share a line plus a small margin. For "at
    // spaces", Width(aaa) + sp + Width(bbb) + 1 holds "aaa bbb" with one unit spare, so ccc wraps.
    // A width of 1 still places one character per line, so layout keeps advancing.
    for (const auto& c : cases) {
        EXPECT_EQ(TypesetLines(c.html, c.pageDx), c.expected) << c.name;
    }
}

TEST(PageTypesetter, EmptyDocumentsGiveNoPage) {
    for (const char* html : {"", "   \n ", "<html><body><p> </p><b></b></body></html>", "<!-- x -->"}) {
        // White space, empty elements and a lone comment produce no page at all, not one blank
        // page.
        Typeset t(html, 400, 400);
        EXPECT_TRUE(t.pages.empty()) << html;
    }
}

TEST(PageTypesetter, EmptyParagraphsTakeNoSpace) {
    Typeset t("<p></p><p></p><div></div><p>x</p>", 400, 400);
    ASSERT_EQ(t.pages.size(), 1u);
    auto strings = OpsOf(*t.pages[0], DrawOpKind::String);
    ASSERT_EQ(strings.size(), 1u);
    // The single string sits at y 0, so the three empty blocks before it added no height.
    EXPECT_EQ(strings[0]->box.y, 0);
}

TEST(PageTypesetter, NestedListsIndentByDepth) {
    Typeset t("<ul><li>a<ul><li>b<ol><li>c</ol></li></ul></li><li>d</li></ul><p>e</p>", 400, 400);
    ASSERT_EQ(t.pages.size(), 1u);
    std::map<std::string, float> x;
    for (const DrawOp* op : OpsOf(*t.pages[0], DrawOpKind::String)) x[std::string(op->Text())] = op->box.x;
    // Each list level indents 15 units, for ol and ul alike, and text after the lists returns to
    // 0.
    EXPECT_EQ(x, (std::map<std::string, float>{{"a", 15}, {"b", 30}, {"c", 45}, {"d", 15}, {"e", 0}}));
}

TEST(PageTypesetter, JustifiesAllButTheLastLine) {
    Typeset t("<p>aa bb cc dd ee ff gg hh</p>", Width(U"aa bb cc") + 2, 400);
    ASSERT_EQ(t.pages.size(), 1u);
    const TypesetPage& page = *t.pages[0];
    auto strings = OpsOf(page, DrawOpKind::String);
    // Grouping by y collects the string ops of one line. The map orders lines top to bottom, so
    // its last entry is the paragraph's last line.
    std::map<float, std::vector<const DrawOp*>> lines;
    for (const DrawOp* op : strings) lines[op->box.y].push_back(op);
    ASSERT_GE(lines.size(), 3u);
    const float pageDx = Width(U"aa bb cc") + 2;
    size_t n = 0;
    for (auto& [y, ops] : lines) {
        bool last = ++n == lines.size();
        EXPECT_EQ(ops.front()->box.x, 0) << y;
        float right = ops.back()->box.x + ops.back()->box.dx;
        // Justified lines end within float tolerance of the page edge, while the last line ends
        // more than one unit short.
        if (!last) EXPECT_FLOAT_EQ(right, pageDx) << "line at " << y << " is flush right";
        else EXPECT_LT(right, pageDx - 1) << "the last line is not stretched";
    }
}

TEST(PageTypesetter, AlignmentFromAttributesAndStyleSheets) {
    const float w = Width(U"x");
    const struct {
        const char* html;
        float x;
    } cases[] = {
        {"<p align=right>x</p>", 200 - w},
        {"<p align=center>x</p>", (200 - w) / 2},
        {"<center>x</center>", (200 - w) / 2},
        {"<div align=right>x</div>", 0},  // div ignores the attribute
        {"<style>p { text-align: right }</style><p>x</p>", 200 - w},
        {"<style>.r { text-align: right }</style><p class=r align=left>x</p>", 200 - w},
        {"<p style='text-align:center'>x</p>", (200 - w) / 2},
        {"<p dir=rtl>x</p>", 200 - w},
        {"<p dir=rtl align=right>x</p>", 200 - w},  // the side CSS names, not mirrored
        {"<p dir=rtl align=left>x</p>", 0},
        {"<p dir=rtl align=center>x</p>", (200 - w) / 2},
    };
    // On a page 200 wide, right alignment puts x at 200 - w and centring at half that. A class
    // rule beats the align attribute, a style attribute applies directly, and dir=rtl alone
    // right-aligns while explicit sides are taken literally.
    for (const auto& c : cases) {
        Typeset t(c.html, 200, 400);
        ASSERT_EQ(t.pages.size(), 1u) << c.html;
        std::vector<const DrawOp*> text;
        for (const DrawOp& op : t.pages[0]->ops) {
            if (op.IsText()) text.push_back(&op);
        }
        ASSERT_EQ(text.size(), 1u) << c.html;
        EXPECT_NEAR(text[0]->box.x, c.x, 0.01) << c.html;
    }
}

TEST(PageTypesetter, IndentsFirstLinesFromCss) {
    const struct {
        const char* html;
        float indent;  // 0: no FixedSpace
    } cases[] = {
        {"<style>p.i { text-indent: 2em }</style><p class=i>x</p>", 25},
        {"<style>p { text-indent: 10px }</style><p>x</p>", 10},
        {"<style>p { text-indent: 2em; text-align: right }</style><p>x</p>", 0},
        {"<p style='text-indent: -1em'>x</p>", 0},
    };
    // An indent appears as one FixedSpace op of the indent width, and the text starts there. 2em
    // gives 25 at the default size, while right-aligned and negative indents give no op.
    for (const auto& c : cases) {
        Typeset t(c.html, 400, 400);
        ASSERT_EQ(t.pages.size(), 1u) << c.html;
        auto spaces = OpsOf(*t.pages[0], DrawOpKind::FixedSpace);
        if (c.indent == 0) {
            EXPECT_TRUE(spaces.empty()) << c.html;
        } else {
            ASSERT_EQ(spaces.size(), 1u) << c.html;
            EXPECT_FLOAT_EQ(spaces[0]->box.dx, c.indent) << c.html;
            EXPECT_FLOAT_EQ(OpsOf(*t.pages[0], DrawOpKind::String)[0]->box.x, c.indent) << c.html;
        }
    }
}

TEST(PageTypesetter, ImagesAreScaledIntoThePage) {
    const struct {
        const char* name;
        std::string before;
        std::vector<std::pair<uint32_t, uint32_t>> images;  // each in its own paragraph
        std::vector<std::vector<std::string>> pages;
        RectF lastBox;  // of the last image; dy < 0 means not checked
    } cases[] = {
        {"taller than the page: scaled to its height", "", {{100, 2000}}, {{"[img]"}}, {192.5f, 0, 15, 300}},
        {"wider than the page: scaled to its width", "", {{800, 100}}, {{"[img]"}}, {0, 0, 400, 50}},
        {"small: never enlarged, centred alone on its line", "", {{40, 20}}, {{"[img]"}}, {180, 0, 40, 20}},
        {"fits at 75% below text: stays, scaled", "<p>x</p>", {{100, 320}}, {{"x", "[img]"}}, {0, 0, 0, -1}},
        {"not even at 75%: next page", "<p>x</p>", {{100, 400}}, {{"x"}, {"[img]"}}, {162.5f, 0, 75, 300}},
        {"full-page images in a row: a page each", "", {{100, 300}, {100, 300}}, {{"[img]"}, {"[img]"}},
         {150, 0, 100, 300}},
    };
    // On a 400 by 300 page, 100x2000 scales to height 300 and width 15, centred at (400 - 15) / 2
    // = 192.5. 800x100 scales to 400x50, and 40x20 stays as is, centred at 180. 100x400 becomes
    // 75x300 at 162.5 on a new page, because the 75% size would not fit below the text.
    for (const auto& c : cases) {
        std::vector<std::string> pngs;
        for (auto [w, h] : c.images) pngs.push_back(PngHeader(w, h));
        std::string html = c.before;
        PoolAllocator alloc;
        // Overrides the img handler to emit the next fixture image on each start tag, ignoring end
        // tags and extra tags, so the markup needs no src.
        struct ImgTypesetter : PageTypesetter {
            std::vector<std::string>* imgs;
            size_t next = 0;
            ImgTypesetter(const TypesetterArgs& a, std::vector<std::string>* i) : PageTypesetter(a), imgs(i) {}
            void HandleTagImg(HtmlToken& t) override {
                if (t.IsEndTag() || next >= imgs->size()) return;
                const std::string& s = (*imgs)[next++];
                EmitImage((const uint8_t*)s.data(), s.size());
            }
        };
        // Each image gets its own paragraph after any leading text.
        for (size_t i = 0; i < pngs.size(); i++) html += "<p><img></p>";
        ImgTypesetter t(Args(html, 400, 300, &alloc), &pngs);
        auto pages = t.FormatAllPages(false);
        EXPECT_EQ(AllLines(pages), c.pages) << c.name;
        // A negative dy in lastBox skips the box checks. Otherwise they cover the last image on
        // the last page, which must end inside the 300-unit height.
        if (c.lastBox.dy < 0 || pages.empty()) continue;
        auto imgs = OpsOf(*pages.back(), DrawOpKind::Image);
        ASSERT_FALSE(imgs.empty()) << c.name;
        const RectF& b = imgs.back()->box;
        EXPECT_NEAR(b.x, c.lastBox.x, 0.01) << c.name;
        EXPECT_NEAR(b.dx, c.lastBox.dx, 0.01) << c.name;
        EXPECT_NEAR(b.dy, c.lastBox.dy, 0.01) << c.name;
        EXPECT_LE(b.y + b.dy, 300) << c.name;
    }
}

TEST(PageTypesetter, LinksWrapWithATargetPerLineAndBoxesOverTheirWords) {
    const float pageDx = Width(U"aaa") + 5;
    // A page only Width(aaa) + 5 wide keeps each link word on its own line, so "x" ends the first
    // line with the link just opened.
    Typeset t("<p>x <a href='#t'>aaa bbb</a> y</p>", pageDx, 400);
    ASSERT_EQ(t.pages.size(), 1u);
    auto all = OpsOf(*t.pages[0], DrawOpKind::LinkStart);
    EXPECT_EQ(all.size(), OpsOf(*t.pages[0], DrawOpKind::LinkEnd).size());
    // The link opens at the end of the first line, which holds none of its
    // words: that piece has an empty box and is offered by no engine.
    std::vector<const DrawOp*> starts;
    for (const DrawOp* s : all) {
        EXPECT_EQ(s->Text(), "#t");
        // Only pieces with width hold words. Two remain: the first is as wide as aaa and sits
        // above the second.
        if (s->box.dx > 0) starts.push_back(s);
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0]->box.dx, Width(U"aaa"), 0.01);
    EXPECT_GT(starts[0]->box.dy, 1);
    EXPECT_LT(starts[0]->box.y, starts[1]->box.y);
}

TEST(PageTypesetter, AnchorsMarkTheTopOfTheirLine) {
    Typeset t("<p>a</p><p id=second>b</p><a name=third></a><p>c</p>", 400, 400);
    ASSERT_EQ(t.pages.size(), 1u);
    auto anchors = OpsOf(*t.pages[0], DrawOpKind::Anchor);
    auto strings = OpsOf(*t.pages[0], DrawOpKind::String);
    ASSERT_EQ(anchors.size(), 2u);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(anchors[0]->Text(), "second");
    EXPECT_EQ(anchors[0]->box.y, strings[1]->box.y);
    // An anchor spans the full 400-unit page width at the top of the line that follows it, whether
    // it comes from an id or from an empty a with name. The first paragraph has neither, hence two
    // anchors.
    EXPECT_EQ(anchors[0]->box.dx, 400);
    EXPECT_EQ(anchors[1]->Text(), "third");
    EXPECT_EQ(anchors[1]->box.y, strings[2]->box.y);
}

TEST(PageTypesetter, DecodedTextLivesInTheAllocator) {
    Typeset t("<p>a&amp;b c</p>", 400, 400);
    ASSERT_EQ(t.pages.size(), 1u);
    auto strings = OpsOf(*t.pages[0], DrawOpKind::String);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0]->Text(), "a&b");
    const char* p = strings[0]->Text().data();
    // "a&b" needed decoding, so its bytes live outside the markup, while the plain "c" points
    // straight into html at its own offset.
    EXPECT_FALSE(p >= t.html.data() && p < t.html.data() + t.html.size());
    EXPECT_EQ(strings[1]->Text().data(), t.html.data() + t.html.find('c'));
}

TEST(PageTypesetter, FontChangesFollowTheStyleStack) {
    // The font in force for each text op, as "face/style/size".
    auto fontsOf = [](const TypesetPage& page) {
        // Tracks the most recent SetFont so each text op is paired with the font in force. Style
        // is printed as is and size as size times 100, rounded.
        std::vector<std::string> out;
        const CachedFont* font = nullptr;
        for (const DrawOp& op : page.ops) {
            if (op.kind == DrawOpKind::SetFont) font = op.Font();
            if (op.IsText()) {
                out.push_back(std::string(op.Text()) + ":" + std::to_string(font->Style()) + "/" +
                              std::to_string(std::lround(font->Size() * 100)));
            }
        }
        return out;
    };
    const struct {
        const char* html;
        std::vector<std::string> fonts;
    } cases[] = {
        {"<b>x<b/>y", {"x:1/1250", "y:0/1250"}},
        {"<p>a <b>b <i>c</i></b> d</p>", {"a:0/1250", "b:1/1250", "c:3/1250", "d:0/1250"}},
        {"<h1>h</h1><p>p</p>", {"h:1/1830", "p:0/1250"}},
        {"<h5>h</h5>", {"h:1/1250"}},
        {"<font size=5>a</font><font size=+1>b</font>", {"a:0/1800", "b:0/1500"}},
        {"<u>a</u><strike>b</strike>", {"a:4/1250", "b:8/1250"}},
        {"<p><b>a<p>b", {"a:1/1250", "b:0/1250"}},  // a new p closes the open b
    };
    // The expectations show style bits 1 for bold, 2 for italic, 4 for underline and 8 for strike,
    // and a default size of 12.5. h1 grows to 18.3 while h5 only turns bold, and <b/> ends bold as
    // an end tag does.
    for (const auto& c : cases) {
        Typeset t(c.html, 400, 400);
        ASSERT_EQ(t.pages.size(), 1u) << c.html;
        EXPECT_EQ(fontsOf(*t.pages[0]), c.fonts) << c.html;
    }
}

TEST(PageTypesetter, PagesBreakWhenFullAndRestartFromTheirReparseIndex) {
    std::string html = "<p>";
    for (int i = 0; i < 400; i++) html += "word" + std::to_string(i) + " ";
    html += "</p><p>last paragraph</p>";
    // 400 numbered words on a 200 by 100 page fill more than five pages, and every visible op must
    // lie inside the page within 0.01.
    Typeset all(html, 200, 100);
    ASSERT_GT(all.pages.size(), 5u);
    for (auto& page : all.pages) {
        for (const DrawOp& op : page->ops) {
            if (!op.IsVisible()) continue;
            EXPECT_LE(op.box.y + op.box.dy, 100.01);
            EXPECT_LE(op.box.x + op.box.dx, 200.01);
            EXPECT_GE(op.box.x, 0);
        }
    }
    // Typesetting from a page's index lays that page out again at the top.
    for (size_t i : {size_t(1), all.pages.size() / 2}) {
        PoolAllocator alloc;
        TypesetterArgs args = Args(html, 200, 100, &alloc);
        args.reparseIdx = all.pages[i]->reparseIdx;
        PageTypesetter t(args);
        auto page = t.NextPage(false);
        ASSERT_TRUE(page);
        auto again = Lines(*page);
        auto before = Lines(*all.pages[i]);
        ASSERT_FALSE(before.empty());
        // The first line may be the last one of its paragraph elsewhere, so
        // compare the words.
        EXPECT_EQ(again.front().substr(0, 6), before.front().substr(0, 6)) << i;
    }
}

TEST(PageTypesetter, SkippingEmptyPagesKeepsOnlyPagesWithContent) {
    struct Breaker : PageTypesetter {
        using PageTypesetter::PageTypesetter;
        // Turns each pagebreak element into a forced new page; the base class breaks nothing
        // there, as the line-breaking cases show.
        void HandleTagPagebreak(HtmlToken&) override { ForceNewPage(); }
    };
    std::string html = "<pagebreak/><p>a</p><pagebreak/><pagebreak/><hr><pagebreak/><p>b</p><pagebreak/>";
    PoolAllocator alloc;
    Breaker keep(Args(html, 400, 400, &alloc));
    // Both typesetters share one allocator, which outlives both page lists.
    auto kept = keep.FormatAllPages(false);
    Breaker skip(Args(html, 400, 400, &alloc));
    auto skipped = skip.FormatAllPages(true);
    // Kept: the empty first page, a, an empty page, the rule, b; never the
    // empty last page.
    EXPECT_EQ(AllLines(kept), (PageLines{{}, {"a"}, {}, {"[hr]"}, {"b"}}));
    // Skipping drops the empty pages and also the page holding only the rule, so here a lone rule
    // does not keep its page.
    EXPECT_EQ(AllLines(skipped), (PageLines{{"a"}, {"b"}}));
}

TEST(PageTypesetter, BadInputStillGivesPages) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    const struct {
        const char* name;
        std::string html;
    } cases[] = {
        {"10,000 nested divs", repeat("<div>", 10000) + "text"},
        {"10,000 nested bold", repeat("<b>", 10000) + "text" + repeat("</b>", 10000)},
        {"10,000 nested lists", repeat("<ul><li>", 10000) + "text"},
        {"10,000 growing fonts", repeat("<font size=+1 face=Nowhere>", 10000) + "text"},
        {"10,000 nested links", repeat("<a href=x>", 10000) + "text" + repeat("</a>", 10000)},
        {"10,000 mismatched ends", repeat("<p><i>", 5000) + "text" + repeat("</ul></b>", 10000)},
        {"invalid UTF-8", "<p>\xff\xfe text \xc3 \xe2\x82 \xf4\x90\x80\x80 end"},
        {"odd references", "<p>&#0; &#x110000; &#-5; &; &#xffffffffff; text"},
        {"unclosed tag ends the book", "<p>text<p"},
    };
    // Deep nesting, broken UTF-8, out-of-range references and a tag cut off at the end must each
    // still yield at least one page with content.
    for (const auto& c : cases) {
        Typeset t(c.html, 300, 300);
        ASSERT_FALSE(t.pages.empty()) << c.name;
        bool any = false;
        for (auto& p : t.pages) any |= p->HasContent();
        EXPECT_TRUE(any) << c.name;
    }
}

TEST(PageTypesetter, AFiftyMegabyteParagraphStreamsInPages) {
    std::string html = "<p>";
    // 50 << 20 is 52,428,800 bytes. Every thirteenth word, starting with the first, is the longer
    // one with a comma.
    html.reserve(50 << 20);
    for (int i = 0; html.size() < (50u << 20); i++) html += i % 13 ? "word " : "longerwordhere, ";
    html += "</p>";
    PoolAllocator alloc;
    PageTypesetter t(Args(html, 640, 520, &alloc));
    int pages = 0;
    int lastIdx = -1;
    // Pages are drawn one at a time, and each must begin at a strictly later reparseIdx, so the
    // layout moves forward on every page.
    while (auto page = t.NextPage(false)) {
        pages++;
        EXPECT_GT(page->reparseIdx, lastIdx);
        lastIdx = page->reparseIdx;
    }
    EXPECT_GT(pages, 10000);
}
