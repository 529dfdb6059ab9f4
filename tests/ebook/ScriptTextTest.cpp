// Text of every script through the typesetter and the page drawing: fallback
// fonts, shaping, bidi order, line breaking between ideographs, tabs,
// justification and the page text the engines make of it.
#include <gtest/gtest.h>
#include <hb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "TypesetTestUtil.h"
#include "ebook/BookTypesetter.h"
#include "ebook/EbookReaders.h"
#include "ebook/HtmlPageDraw.h"
#include "engines/EngineFactory.h"
#include "utils/StrUtil.h"

using namespace typesettest;

namespace {

// Lays `html` out at one page size with all pages formatted at once. `html` and `alloc` are
// declared before `pages`, so the pages are destroyed first.
struct Typeset {
    std::string html;
    PoolAllocator alloc;
    std::vector<std::unique_ptr<TypesetPage>> pages;
    Typeset(std::string h, float dx, float dy, MeasureMethod method = MeasureMethod::GlyphAdvances,
            const std::string& lang = "")
        : html(std::move(h)) {
        TypesetterArgs args = Args(html, dx, dy, &alloc);
        args.measureMethod = method;
        args.lang = lang;
        PageTypesetter t(args);
        pages = t.FormatAllPages(false);
    }
};

// The pointers point into `page.ops` and stay valid only while the page lives.
std::vector<const DrawOp*> TextOps(const TypesetPage& page) {
    std::vector<const DrawOp*> out;
    for (const DrawOp& op : page.ops) {
        if (op.IsText()) out.push_back(&op);
    }
    return out;
}

// Returns the font of the last SetFont op before `target`. It gives null when none comes first,
// and the page's last font when `target` is not on the page.
const CachedFont* FontOf(const TypesetPage& page, const DrawOp* target) {
    const CachedFont* font = nullptr;
    for (const DrawOp& op : page.ops) {
        if (&op == target) break;
        if (op.kind == DrawOpKind::SetFont) font = op.Font();
    }
    return font;
}

std::u32string CharsOf(const DrawOp& op) {
    // UTF-8 never decodes to more code points than it has bytes, so `len` + 1 slots are enough;
    // `n` reports how many were decoded and the resize trims the rest.
    std::u32string chars(op.len + 1, 0);
    size_t n = 0;
    DecodeTextChunk(op.Text().data(), op.Text().data() + op.len, chars.data(), chars.size(), n);
    chars.resize(n);
    return chars;
}

// What the page drawing shows for a text op.
TextSize Glyphs(const TypesetPage& page, const DrawOp& op, std::vector<PlacedGlyph>& out) {
    // Shapes the op's characters again with the Shaped method and the op's font. The direction
    // comes from the op kind, so the placed glyphs and width can be compared with the op's
    // measured box.
    TextMeasure m(MeasureMethod::Shaped);
    m.SetFont(FontOf(page, &op));
    std::u32string chars = CharsOf(op);
    return m.LayoutGlyphs(chars.data(), chars.size(), op.kind == DrawOpKind::RtlString, out);
}

// Nominal is the glyph the font's character map gives for `c`, or 0 without a file or a mapping. A
// shaped gid that differs from it shows a contextual form, a conjunct, a reordering or a mirror.
uint32_t Nominal(const FontFile* file, char32_t c) {
    hb_codepoint_t gid = 0;
    return file && hb_font_get_nominal_glyph(file->hbFont, c, &gid) ? gid : 0;
}

// Inked pixels of the page inside and outside the text op boxes (grown by
// `slack` pixels), drawn at `zoom` with a margin of 10.
struct Ink {
    int inside = 0, outside = 0;
};
// The page is drawn with a 10 px margin on each side, at `zoom`. Each non-white pixel counts as
// inside when it falls in any text op box mapped the same way and grown by `slack`. For example,
// box.x = 5 at zoom 2 with slack 1 gives x0 = (5 + 10) * 2 - 1 = 29.
Ink InkOf(const TypesetPage& page, float dx, float dy, float zoom, float slack) {
    auto muctx = MuPdfContext::Create();
    PageDrawFonts fonts(*muctx);
    const float margin = 10;
    auto bmp = RenderHtmlPage(*muctx, fonts, page, dx + 2 * margin, dy + 2 * margin, margin, zoom);
    Ink ink;
    // Without a bitmap both counts stay 0, so tests that need ink inside fail instead of passing.
    if (!bmp) return ink;
    for (int y = 0; y < bmp->Height(); y++) {
        for (int x = 0; x < bmp->Width(); x++) {
            if (bmp->PixelRgb(x, y) == 0xFFFFFF) continue;
            bool in = false;
            for (const DrawOp* op : TextOps(page)) {
                float x0 = (op->box.x + margin) * zoom - slack, y0 = (op->box.y + margin) * zoom - slack;
                float x1 = (op->box.x + op->box.dx + margin) * zoom + slack;
                float y1 = (op->box.y + op->box.dy + margin) * zoom + slack;
                in |= x >= x0 && x < x1 && y >= y0 && y < y1;
            }
            (in ? ink.inside : ink.outside)++;
        }
    }
    return ink;
}

// Writes the page to a fresh temp file and opens it through the engine factory; the engine kind it
// reports is not used.
std::unique_ptr<DocEngine> OpenHtml(const std::string& html) {
    std::string path = testsupport::MakeTempDir() + "/page.html";
    EXPECT_TRUE(testsupport::WriteFile(path, html));
    EngineKind kind = EngineKind::None;
    return EngineFactory::CreateEngine(path, nullptr, &kind, false, true);
}

}  // namespace

TEST(ScriptText, ArabicTakesAFallbackFontJoinsAndDrawsWhatWasMeasured) {
    const std::string word = "\u0627\u0644\u0633\u0631\u0637\u0627\u0646";  // السرطان
    // Every measure method must give the same direction, placement and joined shaping, and a width
    // equal to the drawn one.
    for (MeasureMethod method : {MeasureMethod::Shaped, MeasureMethod::GlyphAdvances, MeasureMethod::CachedAdvances}) {
        Typeset t("<p>" + word + "</p>", 300, 100, method, "ar");
        ASSERT_EQ(t.pages.size(), 1u);
        const TypesetPage& page = *t.pages[0];
        auto ops = TextOps(page);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0]->kind, DrawOpKind::RtlString) << "its first strong letter makes the paragraph right to left";
        // A right-to-left paragraph is flush right, so the op ends at the page width of 300.
        EXPECT_NEAR(ops[0]->box.x + ops[0]->box.dx, 300, 0.01) << "and it starts at the right";

        std::vector<PlacedGlyph> glyphs;
        TextSize drawn = Glyphs(page, *ops[0], glyphs);
        EXPECT_NEAR(drawn.dx, ops[0]->box.dx, 0.01) << "measured width = drawn width, method " << (int)method;
        const FontFile* primary = FontOf(page, ops[0])->File();
        ASSERT_FALSE(glyphs.empty());
        int joined = 0;
        std::u32string chars = CharsOf(*ops[0]);
        for (const PlacedGlyph& g : glyphs) {
            ASSERT_TRUE(g.file) << "every letter has a font";
            EXPECT_NE(g.file, primary) << "the book's Latin font has no Arabic";
            // A gid other than the nominal one means the letter took a contextual form.
            joined += g.gid != Nominal(g.file, g.cp);
        }
        EXPECT_GE(joined, 5) << "initial, medial and final forms, not isolated letters";
        // Glyphs come in visual order, left to right: the first logical letter comes last and the
        // last letter comes first.
        EXPECT_EQ(glyphs.back().cp, chars[0]) << "the first letter stands rightmost";
        EXPECT_EQ(glyphs.front().cp, chars.back());
    }
    // Ink is checked once, with the default measure method.
    Typeset t("<p>" + word + "</p>", 300, 100);
    Ink ink = InkOf(*t.pages[0], 300, 100, 2, 1);
    EXPECT_GT(ink.inside, 100);
    EXPECT_EQ(ink.outside, 0) << "the ink stays inside the op's box";
}

TEST(ScriptText, JapaneseFillsLinesAndKeepsClosingMarksOffLineStarts) {
    std::string text;
    for (int i = 0; i < 6; i++) {
        text += "\u543e\u8f29\u306f\u732b\u3067\u3042\u308b\u3002\u540d\u524d\u306f\u307e\u3060\u7121\u3044\u3002"
                "\u300c\u3069\u3053\u3067\u751f\u308c\u305f\u304b\u300d\u3068\u3093\u3068\u898b\u5f53\u304c"
                "\u3064\u304b\u306c\uff08\u8584\u6697\u3044\uff09\u3001\u305d\u3046\u3060\u3002";
    }
    const float pageDx = 317;
    Typeset t("<p>" + text + "</p>", pageDx, 2000, MeasureMethod::GlyphAdvances, "ja");
    ASSERT_EQ(t.pages.size(), 1u);
    // 12.5 pt at 96 dpi is about 16.67 px, so every line but the last must reach about 283.7 px on
    // the 317 px page.
    const float em = 12.5f * 96 / 72;
    std::map<float, std::vector<const DrawOp*>> lines;
    // Ops are grouped into lines by their top y, and each line is sorted left to right below.
    for (const DrawOp* op : TextOps(*t.pages[0])) lines[op->box.y].push_back(op);
    ASSERT_GE(lines.size(), 10u);
    size_t n = 0;
    for (auto& [y, ops] : lines) {
        std::sort(ops.begin(), ops.end(), [](auto* a, auto* b) { return a->box.x < b->box.x; });
        float right = ops.back()->box.x + ops.back()->box.dx;
        EXPECT_LE(right, pageDx + 0.01f) << y;
        if (++n < lines.size()) {
            EXPECT_GE(right, pageDx - 2 * em) << "line at " << y << " is filled";
        }
        char32_t first = CharsOf(*ops.front())[0];
        // The range over a string literal also yields its terminating zero, which the check skips.
        for (char32_t closing : U"\u3002\u3001\u300d\uff09") {
            if (closing) {
                EXPECT_NE(first, closing) << "line at " << y;
            }
        }
    }
    Ink ink = InkOf(*t.pages[0], pageDx, 2000, 1, 1);
    EXPECT_GT(ink.inside, 1000);
    EXPECT_EQ(ink.outside, 0);
}

TEST(ScriptText, HindiShapesConjunctsAndReordersTheIMatra) {
    // Six code points: ha, i-matra, na, virama, da, ii-matra.
    Typeset t("<p>\u0939\u093f\u0928\u094d\u0926\u0940</p>", 300, 100, MeasureMethod::GlyphAdvances, "hi");  // हिन्दी
    ASSERT_EQ(t.pages.size(), 1u);
    auto ops = TextOps(*t.pages[0]);
    ASSERT_EQ(ops.size(), 1u);
    std::vector<PlacedGlyph> glyphs;
    TextSize drawn = Glyphs(*t.pages[0], *ops[0], glyphs);
    EXPECT_NEAR(drawn.dx, ops[0]->box.dx, 0.01);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_LT(glyphs.size(), 6u) << "n + virama + d make one conjunct";
    // Shaping moves the i-matra in front of ha, so the first glyph is not ha's nominal glyph.
    EXPECT_NE(glyphs[0].gid, Nominal(glyphs[0].file, U'\u0939')) << "the i-matra stands before ha";
    Ink ink = InkOf(*t.pages[0], 300, 100, 2, 1);
    EXPECT_GT(ink.inside, 100);
    EXPECT_EQ(ink.outside, 0);
}

TEST(ScriptText, NumbersAndLatinInRightToLeftTextReadLeftToRight) {
    // Hebrew text with numbers, a Latin word and a bracketed number in a right-to-left paragraph.
    Typeset t("<p dir=\"rtl\">\u05e9\u05e0\u05ea 2012 Helicon (\u05d1-2012)</p>", 400, 100);
    ASSERT_EQ(t.pages.size(), 1u);
    const TypesetPage& page = *t.pages[0];
    auto ops = TextOps(page);
    const struct {
        const char* text;
        DrawOpKind kind;
    } expected[] = {
        {"\u05e9\u05e0\u05ea", DrawOpKind::RtlString}, {"2012", DrawOpKind::String},
        {"Helicon", DrawOpKind::String},              {"(\u05d1-", DrawOpKind::RtlString},
        {"2012", DrawOpKind::String},                 {")", DrawOpKind::RtlString},
    };
    ASSERT_EQ(ops.size(), std::size(expected));
    for (size_t i = 0; i < ops.size(); i++) {
        // Ops stay in logical order while each is drawn to the left of the one before it.
        EXPECT_EQ(ops[i]->Text(), expected[i].text) << i << ": ops stay in reading order";
        EXPECT_EQ(ops[i]->kind, expected[i].kind) << i;
        if (i > 0) {
            EXPECT_LT(ops[i]->box.x + ops[i]->box.dx, ops[i - 1]->box.x + 0.01f) << i << " stands left of " << i - 1;
        }
    }
    EXPECT_NEAR(ops[0]->box.x + ops[0]->box.dx, 400, 0.01);
    // Digits run left to right; the opening parenthesis is drawn mirrored.
    std::vector<PlacedGlyph> glyphs;
    Glyphs(page, *ops[1], glyphs);
    ASSERT_EQ(glyphs.size(), 4u);
    // Inside the number op, glyph x rises with each digit, and the first glyph is '2'.
    for (size_t i = 1; i < 4; i++) EXPECT_GT(glyphs[i].x, glyphs[i - 1].x);
    EXPECT_EQ(glyphs[0].cp, U'2');
    Glyphs(page, *ops[3], glyphs);
    auto paren = std::find_if(glyphs.begin(), glyphs.end(), [](auto& g) { return g.cp == U'('; });
    ASSERT_NE(paren, glyphs.end());
    // The mirrored '(' uses the font's glyph for ')', and it stands last, that is rightmost, in
    // its run.
    EXPECT_EQ(paren->gid, Nominal(paren->file, U')'));
    EXPECT_EQ(paren, glyphs.end() - 1) << "rightmost";
}

TEST(ScriptText, TabsAdvanceToStopsOfEightSpaces) {
    Typeset t("<pre>ab\tc\tlonger text\td</pre>", 600, 100);
    ASSERT_EQ(t.pages.size(), 1u);
    TextMeasure m(MeasureMethod::GlyphAdvances);
    m.SetFont(GetCachedFont("Courier New", 0, 12.5f));
    // A tab stop is 8 monospace spaces. "ab" tabs to stop 1. "longer text" starts at 16 columns
    // and ends at 27, so the next tab goes to column 32, which is 4 stops.
    float stop = 8 * m.Measure(U" ").dx;
    std::map<std::string, float> x;
    for (const DrawOp* op : TextOps(*t.pages[0])) x[std::string(op->Text())] = op->box.x;
    EXPECT_NEAR(x["c"], stop, 0.01);
    EXPECT_NEAR(x["longer text"], 2 * stop, 0.01);
    EXPECT_NEAR(x["d"], 4 * stop, 0.01) << "'longer text' is wider than one stop";
}

TEST(ScriptText, PageTextKeepsTabsAndJoinsWordsOnlyAtSpaces) {
    const struct {
        const char* html;
        const char16_t* text;
    } cases[] = {
        {"<pre>ab\tc</pre>", u"ab\tc\n"},
        {"<p>un<i>believ</i>able</p>", u"unbelievable\n"},
        {"<p>un<font size=7>believ</font>able words</p>", u"unbelievable words\n"},
        {"<p dir=rtl>\u05e9\u05e0\u05ea 2012 Helicon</p>", u"\u05e9\u05e0\u05ea 2012 Helicon\n"},
        {"<p>a&#x10FFFD;&#x10FFFD;b</p>", u"a\U0010FFFD\U0010FFFDb\n"},
    };
    for (const auto& c : cases) {
        auto engine = OpenHtml(std::string("<html><body>") + c.html + "</body></html>");
        ASSERT_TRUE(engine) << c.html;
        std::vector<IRect> rects;
        std::u16string text = engine->ExtractPageText(1, u"\n", &rects, RenderTarget::View);
        EXPECT_EQ(str::ToUtf8(text), str::ToUtf8(c.text)) << c.html;
        // There is one rectangle per UTF-16 unit of text, surrogates and separator included.
        EXPECT_EQ(rects.size(), text.size());
    }
}

TEST(ScriptText, JustifiedGapsAreEqualAndLinesEndFlushRight) {
    Typeset t("<p>Tiny words and considerably longer vocabulary alternate in this paragraph so that every "
              "justified line holds gaps of several kinds between words of several widths, again and again.</p>",
              230, 600);
    ASSERT_EQ(t.pages.size(), 1u);
    std::map<float, std::vector<const DrawOp*>> lines;
    for (const DrawOp* op : TextOps(*t.pages[0])) lines[op->box.y].push_back(op);
    ASSERT_GE(lines.size(), 4u);
    size_t n = 0;
    for (auto& [y, ops] : lines) {
        // Inside each stretched line every gap equals the first one, and the line ends exactly at
        // 230.
        if (++n == lines.size()) break;  // the last line is not stretched
        ASSERT_GE(ops.size(), 3u) << y;
        std::vector<float> gaps;
        for (size_t i = 1; i < ops.size(); i++) gaps.push_back(ops[i]->box.x - (ops[i - 1]->box.x + ops[i - 1]->box.dx));
        for (float g : gaps) EXPECT_NEAR(g, gaps[0], 0.01) << "line at " << y;
        EXPECT_NEAR(ops.back()->box.x + ops.back()->box.dx, 230, 0.01) << y;
    }
}

TEST(ScriptText, ACharacterNoFontHasShowsABoxAndIsLookedUpOnce) {
    // A face of its own, so no earlier test has asked for this character.
    std::string html = "<font face='Box Test Face'>a\U0010FFFD\U0010FFFDb</font>";
    size_t before = FallbackLookupCount();
    Typeset t("<p>" + html + "</p>", 300, 100);
    ASSERT_EQ(t.pages.size(), 1u);
    auto ops = TextOps(*t.pages[0]);
    ASSERT_EQ(ops.size(), 1u);
    std::vector<PlacedGlyph> glyphs;
    TextSize drawn = Glyphs(*t.pages[0], *ops[0], glyphs);
    EXPECT_NEAR(drawn.dx, ops[0]->box.dx, 0.5);
    // Both uncovered characters are drawn without a font file, which the test expects to show as a
    // box.
    EXPECT_EQ(std::count_if(glyphs.begin(), glyphs.end(), [](auto& g) { return !g.file; }), 2);
    EXPECT_EQ(FallbackLookupCount() - before, 1u) << "the second one comes from the cache";
    Ink ink = InkOf(*t.pages[0], 300, 100, 2, 1);
    EXPECT_GT(ink.inside, 40);
    EXPECT_EQ(ink.outside, 0);
}

TEST(ScriptText, FallbackFontsMakeTheLineTallEnough) {
    Typeset latin("<p>Plain words</p><p>more</p>", 300, 200);
    Typeset mixed("<p>Plain \u0939\u093f\u0928\u094d\u0926\u0940 words</p><p>more</p>", 300, 200);
    auto l = TextOps(*latin.pages[0]);
    auto m = TextOps(*mixed.pages[0]);
    // The Latin page's second paragraph starts at one line height when the first starts at 0; the
    // mixed page's height is measured between its first and last ops.
    float latinLine = l.back()->box.y;
    float mixedLine = m.back()->box.y - m.front()->box.y;
    EXPECT_GT(mixedLine, latinLine) << "the Devanagari font is taller than the Latin one";
    // Ops of one line share a baseline: the tall op starts higher.
    EXPECT_LT(m[1]->box.y, m[0]->box.y + 0.01f);
    EXPECT_NEAR(m[0]->box.y, m[2]->box.y, 0.01);
    Ink ink = InkOf(*mixed.pages[0], 300, 200, 2, 1);
    EXPECT_EQ(ink.outside, 0);
}

namespace {

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

// Hostile text lays out to the end: no crash, no hang. A watchdog ends the
// test run if one of them takes a minute (the times themselves are measured
// by bench/ebook_layout.sh).
TEST(ScriptText, HostileTextLaysOutWithoutHanging) {
    const struct {
        const char* name;
        std::string html;
    } cases[] = {
        {"a letter with 100,000 combining marks", "<p>a" + Repeat("\u0301", 100000) + " b</p>"},
        {"200 nested right-to-left embeddings", "<p>" + Repeat("\u202b\u05d0 x ", 200) + "end</p>"},
        {"1 MB of Arabic without a space", "<p>" + Repeat("\u0645\u0631\u062d\u0628\u0627", 100000) + "</p>"},
        {"500 KB of ideographs", "<p>" + Repeat("\u6f22\u5b57\u3002", 56000) + "</p>"},
    };
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string current;
    // The watchdog waits on a predicate, so a `done` set before it starts waiting is still seen.
    // On timeout it calls _exit, which ends the whole process at once, because a running layout
    // cannot be stopped from here.
    std::thread watchdog([&] {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            fprintf(stderr, "layout of \"%s\" did not end within 60 s\n", current.c_str());
            fflush(stderr);
            _exit(1);
        }
    });
    for (const auto& c : cases) {
        {
            // `current` is read by the watchdog, so it is written under the same mutex, and the
            // message names the case that hung.
            std::lock_guard lock(mu);
            current = c.name;
        }
        Typeset t(c.html, 414.72f, 672);
        EXPECT_FALSE(t.pages.empty()) << c.name;
        size_t textOps = 0;
        for (auto& p : t.pages) textOps += TextOps(*p).size();
        EXPECT_GT(textOps, 0u) << c.name;
    }
    {
        // `done` is set under the lock before notifying, so the watchdog cannot miss it and the
        // join returns promptly.
        std::lock_guard lock(mu);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
}

namespace {

// Sixty Japanese paragraphs in a one-chapter EPUB whose XHTML declares xml:lang="ja". It is always
// built, so the test below checks at least one book even without the corpus.
std::string JapaneseEpub() {
    std::string para = "<p>\u543e\u8f29\u306f\u732b\u3067\u3042\u308b\u3002\u540d\u524d\u306f\u307e\u3060\u7121\u3044\u3002"
                       "\u3069\u3053\u3067\u751f\u308c\u305f\u304b\u3068\u3093\u3068\u898b\u5f53\u304c\u3064\u304b\u306c\u3002"
                       "\u300c\u4f55\u3067\u3082\u8584\u6697\u3044\u300d\u3068\u601d\u3063\u305f\uff08\u305f\u3076\u3093\uff09\u3002</p>";
    std::string body;
    for (int i = 0; i < 60; i++) body += para;
    return testsupport::MakeZip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", testsupport::kEpubContainerXml},
        {"content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Neko</dc:title></metadata>"
         "<manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
         "<spine><itemref idref=\"c\"/></spine></package>"},
        {"c.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"ja\"><body>" + body + "</body></html>"},
    });
}

bool IsShownChar(char16_t c) {
    // A character is shown when it is above space, not a no-break space, not invisible, and not a
    // low surrogate; the low half of a pair is counted with its high half.
    return c > 0x20 && c != 0xA0 && !IsInvisibleChar(c) && !(c >= 0xDC00 && c <= 0xDFFF);
}

}  // namespace

// Books in Hebrew, Chinese, Arabic and Japanese through the engines: on each
// of the first 20 pages every run of page text with a visible character has
// ink inside its rectangle (before, whole runs drew as nothing).
TEST(ScriptText, RealBooksInkEveryRunOfText) {
    std::string japanese = testsupport::MakeTempDir() + "/japanese.epub";
    ASSERT_TRUE(testsupport::WriteFile(japanese, JapaneseEpub()));
    const std::string books[] = {testsupport::CorpusPath("epub/israelsailing.epub"),
                                 testsupport::CorpusPath("fb2/help_template_zh_cn.fb2"),
                                 testsupport::CorpusPath("html/testArabicMisleadingCharset.html"), japanese};
    int checked = 0;
    for (const std::string& path : books) {
        if (path.empty()) continue;  // the corpus is not here
        EngineKind kind = EngineKind::None;
        std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(path, nullptr, &kind, false, true);
        ASSERT_TRUE(engine) << path;
        int runs = 0;
        for (int pageNo = 1; pageNo <= std::min(20, engine->PageCount()); pageNo++) {
            std::unique_ptr<RenderedBitmap> bmp = engine->RenderBitmap(pageNo, 1.0f, 0);
            ASSERT_TRUE(bmp) << path << " page " << pageNo;
            std::vector<IRect> rects;
            std::u16string text = engine->ExtractPageText(pageNo, u"\n", &rects, RenderTarget::View);
            // Runs: neighbouring characters on one line (an op's characters
            // share its box between them).
            for (size_t i = 0; i < text.size();) {
                // Runs start only at characters with a non-empty rectangle that are neither spaces
                // nor tabs.
                if (rects[i].IsEmpty() || text[i] == u' ' || text[i] == u'\t') {
                    i++;
                    continue;
                }
                IRect run = rects[i];
                bool shown = false;
                size_t j = i;
                // A run extends while rectangles share y and height and touch or overlap within 1
                // px sideways; their union is its box.
                for (; j < text.size() && !rects[j].IsEmpty() && text[j] != u' ' && rects[j].y == run.y &&
                       rects[j].dy == run.dy && rects[j].x <= run.Right() + 1 && rects[j].Right() >= run.x - 1;
                     j++) {
                    run = run.Union(rects[j]);
                    shown |= IsShownChar(text[j]);
                }
                // The guard makes sure `i` always advances, even for a run of length zero.
                if (j == i) j++;
                if (shown) {
                    int ink = 0;
                    // Non-white pixels are counted in the run's box grown by 1 px, clipped to the
                    // bitmap.
                    for (int y = std::max(run.y - 1, 0); y < std::min(run.y + run.dy + 1, bmp->Height()); y++) {
                        for (int x = std::max(run.x - 1, 0); x < std::min(run.Right() + 1, bmp->Width()); x++) {
                            ink += (bmp->PixelRgb(x, y) & 0xFFFFFF) != 0xFFFFFF;
                        }
                    }
                    EXPECT_GT(ink, 0) << path << " page " << pageNo << ": "
                                      << str::ToUtf8(std::u16string_view(text).substr(i, j - i));
                    runs++;
                }
                i = j;
            }
        }
        EXPECT_GT(runs, 5) << path;
        checked++;
    }
    EXPECT_GE(checked, 1);
}

// A Chinese book that names no language still sets its ideographs in one
// font: without a language the first font holding a character could be a
// Japanese one that lacks the simplified forms.
TEST(ScriptText, ChineseBooksWithoutALanguageUseOneFontForIdeographs) {
    std::string path = testsupport::MakeTempDir() + "/zh.fb2";
    ASSERT_TRUE(testsupport::WriteFile(
        path, "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
              "<book-title>Z</book-title></title-info></description><body><section>"
              "<p>\u8fd9\u662f\u4e00\u6b3e\u7535\u5b50\u4e66\u9605\u8bfb\u8f6f\u4ef6\uff0c\u652f\u6301\u591a\u79cd"
              "\u683c\u5f0f\u3002\u628a\u56fe\u4e66\u4fdd\u5b58\u5728\u5361\u4e0a\u3002</p></section></body></FictionBook>"));
    EngineKind kind = EngineKind::None;
    // No language is given anywhere in the FB2, so only the typesetter's own choice decides the
    // font for ideographs.
    std::unique_ptr<EbookDoc> doc = OpenEbookDoc(path, &kind);
    ASSERT_TRUE(doc);
    PoolAllocator alloc;
    TypesetterArgs args;
    args.pageDx = 400;
    args.pageDy = 600;
    args.textAllocator = &alloc;
    BookTypesetter typesetter(kind, *doc, args);
    auto pages = typesetter.Get().FormatAllPages(false);
    ASSERT_FALSE(pages.empty());
    std::set<const FontFile*> files;
    for (const DrawOp* op : TextOps(*pages[0])) {
        std::vector<PlacedGlyph> glyphs;
        Glyphs(*pages[0], *op, glyphs);
        for (const PlacedGlyph& g : glyphs) {
            // Only CJK Unified Ideographs (U+4E00 to U+9FFF) are collected. Punctuation such as
            // the full-width comma may come from another font.
            if (g.cp >= 0x4E00 && g.cp <= 0x9FFF) files.insert(g.file);
        }
    }
    EXPECT_EQ(files.size(), 1u);
    // Exactly one font, and it is a real file: no ideograph was left without a font.
    EXPECT_FALSE(files.count(nullptr));
}
