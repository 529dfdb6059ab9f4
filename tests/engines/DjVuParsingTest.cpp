/*
 * Checks the DjVu helpers that read page sizes from raw IFF chunk headers, turn hidden-text and
 * annotation s-expressions into text, per-character rectangles and link areas, classify and
 * resolve link targets, and build a table of contents from an outline. Files are built byte by
 * byte from the chunk helpers and handed to ReadPageInfos through a bounds-checked read callback.
 * S-expressions come from literal text through Read. PixelMapper is built from the shown page size
 * in pixels, a resolution and a turn, and ExtractText and ParseHyperlinks map every coordinate
 * through it. Most tests are tables of cases whose name is attached to each failure message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <libdjvu/miniexp.h>

#include "engines/DjVuParsing.h"
#include "utils/StrUtil.h"

using namespace djvu;

namespace {

// Reads one s-expression from text, as the library hands them over.
// Expressions stay referenced for the whole test run so the collector
// leaves them alone.
miniexp_t Read(const std::string& text) {
    // Cursor over the caller's string. io.data[0] points at it so the callbacks, which capture
    // nothing and so convert to plain function pointers, can still reach it.
    struct Source {
        const std::string* text;
        size_t pos;
    } src{&text, 0};
    miniexp_io_t io;
    miniexp_io_init(&io);
    io.data[0] = &src;
    io.fgetc = [](miniexp_io_t* io) -> int {
        auto* s = static_cast<Source*>(io->data[0]);
        // Bytes are returned as unsigned values so a 0xFF byte is never mistaken for EOF. EOF
        // comes back once the text is used up.
        return s->pos < s->text->size() ? (unsigned char)(*s->text)[s->pos++] : EOF;
    };
    io.ungetc = [](miniexp_io_t* io, int c) -> int {
        auto* s = static_cast<Source*>(io->data[0]);
        // The reader only pushes back the byte it has just taken, so stepping the cursor back is
        // enough. EOF, or a push-back at the very start, leaves the cursor where it is.
        if (c != EOF && s->pos > 0) s->pos--;
        return c;
    };
    minivar_t* keep = minivar_alloc();
    *minivar_pointer(keep) = miniexp_read_r(&io);
    return *minivar_pointer(keep);
}

// An IFF file of chunks, each given as id and payload.
struct Chunk {
    std::string id;
    std::string payload;
};

// Big-endian, the order IFF uses for chunk sizes: BE32(34) gives the bytes 00 00 00 22.
std::string BE32(uint32_t v) {
    return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string ChunkBytes(const Chunk& c) {
    // Layout is a four-character id, a 32-bit payload size, then the payload. The size counts the
    // payload only, not the pad byte. Id and size take 8 bytes, so an odd payload makes the total
    // odd: Sjbz with xyz is 11 bytes, padded to 12.
    std::string s = c.id + BE32((uint32_t)c.payload.size()) + c.payload;
    if (s.size() % 2) s.push_back(0);
    return s;
}

std::string Info(int w, int h, int dpi, int flags) {
    // The 10-byte INFO payload holds width and height high byte first, two fixed bytes, the
    // resolution low byte first, one more fixed byte, then the flags byte. The cases below use
    // flags 1 for upright, 2 for upside down, and 5 and 6 for sideways.
    std::string s = {(char)(w >> 8), (char)w, (char)(h >> 8), (char)h, 24, 0,
                     (char)(dpi & 0xFF), (char)(dpi >> 8), 22, (char)flags};
    return ChunkBytes({"INFO", s});
}

std::string PageForm(int w, int h, int dpi, int flags) {
    // The DJVU form type, then an 18-byte INFO chunk and a 12-byte Sjbz chunk, giving a 34-byte
    // payload and 42 bytes in all.
    return ChunkBytes({"FORM", "DJVU" + Info(w, h, dpi, flags) + ChunkBytes({"Sjbz", "xyz"})});
}

std::string SinglePage(int w, int h, int dpi, int flags) {
    // The four-byte magic comes before the outer form, so in a single page the INFO header starts
    // at byte 16 and its payload at byte 24.
    return "AT&T" + PageForm(w, h, dpi, flags);
}

std::string Bundle(const std::vector<std::string>& pages) {
    // The DIRM chunk of seven bytes takes 16 once padded, and each page form follows in turn.
    // Bundle({}) leaves the DIRM with no page forms after it.
    std::string body = "DJVM" + ChunkBytes({"DIRM", std::string(7, '\x01')});
    for (const std::string& p : pages) body += p;
    return "AT&T" + ChunkBytes({"FORM", body});
}

bool Infos(const std::string& file, int pageCount, std::vector<PageInfo>& out) {
    // Any read that would run past the end is refused, so a truncated file makes ReadPageInfos
    // report failure instead of reading outside the string.
    ReadAt read = [&](uint64_t off, void* buf, size_t len) {
        if (off + len > file.size()) return false;
        memcpy(buf, file.data() + off, len);
        return true;
    };
    return ReadPageInfos(read, pageCount, out);
}

}  // namespace

// The box is the pixel size scaled by 300 over the resolution: 1200 x 600 at 600 dpi gives 600 x
// 300, and the bundle's first page, 100 x 200 at 100 dpi, gives 300 x 600. The truncated file
// keeps 26 bytes, which ends two bytes into the INFO payload.
TEST(DjVuParsing, PageSizesFromChunkHeaders) {
    struct Case {
        const char* name;
        std::string file;
        int pages;
        bool ok;
        // Box of the first page, compared only when ok is true.
        DRect firstBox;
    } cases[] = {
        {"single page at 300 dpi", SinglePage(2550, 3300, 300, 1), 1, true, {0, 0, 2550, 3300}},
        {"600 dpi halves the units", SinglePage(1200, 600, 600, 1), 1, true, {0, 0, 600, 300}},
        {"resolution 0 counts as 300", SinglePage(300, 150, 0, 1), 1, true, {0, 0, 300, 150}},
        {"resolution 7000 counts as 300", SinglePage(300, 150, 7000, 1), 1, true, {0, 0, 300, 150}},
        {"turned by 90 swaps the sides", SinglePage(192, 256, 300, 5), 1, true, {0, 0, 256, 192}},
        {"turned by 270 swaps the sides", SinglePage(192, 256, 300, 6), 1, true, {0, 0, 256, 192}},
        {"upside down keeps them", SinglePage(192, 256, 300, 2), 1, true, {0, 0, 192, 256}},
        {"bundle of two", Bundle({PageForm(100, 200, 100, 1), PageForm(50, 60, 300, 1)}), 2, true,
         {0, 0, 300, 600}},
        {"fewer pages than the library counts", Bundle({PageForm(10, 10, 300, 1)}), 2, false, {}},
        {"more pages than the library counts",
         Bundle({PageForm(10, 10, 300, 1), PageForm(10, 10, 300, 1)}), 1, false, {}},
        {"indirect index has no pages", Bundle({}), 3, false, {}},
        {"not a DjVu file", "%PDF-1.4 and some more bytes", 1, false, {}},
        {"truncated inside INFO", SinglePage(100, 100, 300, 1).substr(0, 26), 1, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<PageInfo> infos;
        EXPECT_EQ(Infos(c.file, c.pages, infos), c.ok) << c.name;
        if (c.ok) {
            // Asserted so that infos[0] is never read from a shorter vector.
            ASSERT_EQ((int)infos.size(), c.pages) << c.name;
            EXPECT_EQ(PageBoxFromInfo(infos[0]), c.firstBox) << c.name;
        }
    }
}

TEST(DjVuParsing, HugeChunkSizeEndsTheWalk) {
    // A size of 2^31 or more is not followed (it would wrap around).
    std::string file = Bundle({PageForm(10, 10, 300, 1)});
    // The oversized JUNK chunk sits after the end of the bundle's outer form, and a further page
    // form follows it.
    file += "JUNK" + BE32(0x80000000u);
    file += PageForm(20, 20, 300, 1);
    std::vector<PageInfo> infos;
    // Success with a count of 1 means the walk stopped at the huge size. Had the later page been
    // counted, the mismatch would fail like the case with more pages than the library counts.
    EXPECT_TRUE(Infos(file, 1, infos));
}

TEST(DjVuParsing, TextLinesWordsAndSeparators) {
    // Two lines of two words, 300 dpi, page 1000 x 1000 pixels.
    miniexp_t text = Read(R"((page 0 0 1000 1000
        (line 100 900 400 950 (word 100 900 200 950 "Hello") (word 250 900 400 950 "world"))
        (line 100 800 300 850 (word 100 800 300 850 "Two"))))");
    PixelMapper m{1000, 1000, 300, 0};
    std::vector<IRect> coords;
    // Each UTF-16 unit of the result gets one rect. The first letter of a word carries the whole
    // word box, and the space between words is a 2-unit sliver starting at the word's right edge.
    // Indices run Hello 0-4, space 5, world 6-10, separator 11-12, Two from 13, so no space
    // follows the last word of a line.
    std::u16string s = ExtractText(text, u"\r\n", m, &coords);
    EXPECT_EQ(s, u"Hello world\r\nTwo\r\n");
    ASSERT_EQ(coords.size(), s.size());
    EXPECT_EQ(coords[0], IRect(100, 50, 100, 50));  // "H": flipped against the height
    EXPECT_EQ(coords[5], IRect(200, 50, 2, 50));    // the space after a word
    EXPECT_EQ(coords[11], IRect());                 // separators have no area
    EXPECT_EQ(coords[12], IRect());
    // Two spans y 800-850, which flips to 1000 - 850 = 150.
    EXPECT_EQ(coords[13], IRect(100, 150, 200, 50));
}

TEST(DjVuParsing, TextZonesOfEveryKind) {
    struct Case {
        const char* name;
        const char* expr;
        std::u16string text;
    } cases[] = {
        {"characters on one line", R"((line 0 0 30 10 (char 0 0 10 10 "a") (char 10 0 20 10 "b")))", u"ab\n"},
        {"a word lower than the last starts a line",
         R"((para 0 0 100 100 (word 0 80 50 100 "up") (word 0 10 50 30 "down")))", u"up\ndown\n"},
        {"a slightly lower word stays on the line",
         R"((para 0 0 100 100 (word 0 80 50 100 "a") (word 60 78 90 98 "b")))", u"a b\n"},
        {"lines holding strings each start a line", R"((page 0 0 9 9 (line 0 5 9 9 "x") (line 0 0 9 4 "y")))",
         u"x\ny\n"},
        {"UTF-8 becomes UTF-16", R"((word 0 0 9 9 "\303\251t\303\251"))", u"\u00e9t\u00e9\n"},
        {"no text layer", "()", u""},
        {"malformed zones are skipped", R"((page 0 0 9 9 (word a b c d "x") (word 0 0 1 1 "ok")))", u"ok\n"},
    };
    PixelMapper m{100, 100, 300, 0};
    // Words in one paragraph start a new line when they drop well below the previous word (80-100
    // to 10-30), but not for a 2-unit dip (80-100 to 78-98). Chars join with no space. A zone with
    // non-numeric coordinates is dropped while its neighbour is kept. Every non-empty result ends
    // with the given separator.
    for (const Case& c : cases) {
        std::vector<IRect> coords;
        std::u16string s = ExtractText(Read(c.expr), u"\n", m, &coords);
        EXPECT_EQ(str::ToUtf8(s), str::ToUtf8(c.text)) << c.name;
        // The rect list matches the string length even for empty text and skipped zones.
        EXPECT_EQ(coords.size(), s.size()) << c.name;
    }
}

TEST(DjVuParsing, TextOnAPageStoredTurned) {
    // Stored 200 x 100 pixels, shown turned a quarter clockwise (100 x 200):
    // text coordinates refer to the page as stored.
    miniexp_t text = Read(R"((word 0 0 20 10 "a"))");  // bottom-left corner as stored
    // Width and height here are those of the page as shown, 100 x 200.
    PixelMapper m{100, 200, 300, 3};
    std::vector<IRect> coords;
    ExtractText(text, u"\n", m, &coords);
    ASSERT_FALSE(coords.empty());
    // Stored top-down it is (0, 90, 20, 10); turned clockwise it lands at
    // the top-left, standing upright: x = 100 - 100, y = 0.
    EXPECT_EQ(coords[0], IRect(0, 0, 10, 20));
}

TEST(DjVuParsing, HyperlinkAreas) {
    miniexp_t anno = Read(R"(((background white)
        (maparea "#+1" "Next page" (rect 10 20 30 40) (border 1))
        (maparea (url "http://example.com/" "_blank") "" (oval 0 0 10 10))
        (maparea "#3" (text 5 5 10 10))
        (maparea "http://poly/" "" (poly 0 0 10 10 20 0))
        (maparea "http://line/" "" (line 0 0 10 10))
        (maparea 42 "" (rect 0 0 1 1))
        (maparea "http://broken/" "" (rect 0 0 x 1))))");
    PixelMapper m{100, 100, 600, 0};
    // Only the rect, oval and text areas come through, in order. The poly and line areas, the area
    // with a numeric URL and the rect with a non-numeric value are all dropped.
    std::vector<MapArea> areas = ParseHyperlinks(anno, m);
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].url, "#+1");
    EXPECT_EQ(areas[0].comment, "Next page");
    // 600 dpi: half the pixels; flipped: y = (100 - 20 - 40) / 2.
    EXPECT_EQ(areas[0].rect, IRect(5, 20, 15, 20));
    // A (url ...) list gives its first string as the URL; the second string does not end up in
    // url.
    EXPECT_EQ(areas[1].url, "http://example.com/");
    EXPECT_EQ(areas[1].comment, "");
    EXPECT_EQ(areas[2].url, "#3");
    // When the shape follows the URL directly, with no comment string, the comment is empty.
    EXPECT_EQ(areas[2].comment, "");
}

TEST(DjVuParsing, UrlTargets) {
    struct Case {
        const char* url;
        PageDestType type;
        int page;
    } cases[] = {
        {"#12", PageDestType::ScrollTo, 12},
        {"# 7", PageDestType::ScrollTo, 7},
        {"#+1", PageDestType::NextPage, 0},
        {"#-1", PageDestType::PrevPage, 0},
        {"#+2", PageDestType::None, 0},
        {"#0", PageDestType::None, 0},
        {"#intro", PageDestType::None, 0},
        {"http://example.com/", PageDestType::LaunchURL, 0},
        {"HTTPS://example.com/", PageDestType::LaunchURL, 0},
        {"mailto:a@b.c", PageDestType::LaunchURL, 0},
        {"file:///etc/passwd", PageDestType::None, 0},
        {"javascript:alert(1)", PageDestType::None, 0},
        {"", PageDestType::None, 0},
    };
    for (const Case& c : cases) {
        // Accepted forms are a # with a page number such as 12 or 7 (a space may follow the #, and
        // #0 is refused), exactly +1 or -1, or an http, https or mailto scheme in any case.
        // Everything else, including names not yet turned into numbers by ResolveNameLink, gives
        // None with page 0.
        LinkTarget t = ClassifyUrl(c.url);
        EXPECT_EQ(t.type, c.type) << c.url;
        EXPECT_EQ(t.pageNo, c.page) << c.url;
        // The URL text is kept in value only for launch targets.
        EXPECT_EQ(t.value, c.type == PageDestType::LaunchURL ? c.url : "") << c.url;
    }
}

TEST(DjVuParsing, NameLinksResolveToPageFiles) {
    std::vector<PageFile> files = {{1, "p0001.djvu", "p0001.djvu"}, {2, "intro.djvu", "ii"}};
    bool resolved = false;
    // The name after # matches the file's second field regardless of case and is replaced by that
    // file's page number.
    EXPECT_EQ(ResolveNameLink("#INTRO.djvu", files, &resolved), "#2");
    EXPECT_TRUE(resolved);
    // An unmatched link comes back unchanged and the flag is set to false, so one flag can be
    // reused across calls without resetting it.
    EXPECT_EQ(ResolveNameLink("#missing", files, &resolved), "#missing");
    EXPECT_FALSE(resolved);
    // A link that is already a page number is returned as is and is not marked as resolved.
    EXPECT_EQ(ResolveNameLink("#2", files, &resolved), "#2");
    EXPECT_FALSE(resolved);
}

TEST(DjVuParsing, OutlineBecomesTocTree) {
    std::vector<PageFile> files = {{1, "p1.djvu", "p1.djvu"}, {2, "p2.djvu", "p2.djvu"}};
    miniexp_t outline = Read(R"((bookmarks
        ("Chapter" "#p2.djvu" ("Section" "#1") ("Web" "http://example.com/"))
        ("p1.djvu" "#p1.djvu" ("Dropped with its parent" "#2"))
        ("" "#p2.djvu")
        ("Untitled but unresolved" "#9")
        (42 "#1")))");
    // The entry with a number for a title is dropped while parsing, which leaves four.
    std::vector<Bookmark> bookmarks = ParseOutline(outline);
    ASSERT_EQ(bookmarks.size(), 4u);
    // Building drops the entry titled like its own target file and the entry with an empty title,
    // each together with its children. #p2.djvu resolves to page 2 through files, while the
    // unresolved #9 keeps page 9. Ids count from 1 in depth-first order: Chapter 1, Section 2, Web
    // 3, Untitled 4.
    std::unique_ptr<TocItem> root = BuildToc(bookmarks, files);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->title, u"Chapter");
    EXPECT_EQ(root->pageNo, 2);
    EXPECT_EQ(root->id, 1);
    EXPECT_TRUE(root->open);  // two top-level items are shown open
    ASSERT_TRUE(root->child);
    EXPECT_EQ(root->child->title, u"Section");
    EXPECT_EQ(root->child->pageNo, 1);
    EXPECT_EQ(root->child->id, 2);
    ASSERT_TRUE(root->child->next);
    EXPECT_EQ(root->child->next->GetLink()->GetDestType(), PageDestType::LaunchURL);
    EXPECT_EQ(root->child->next->id, 3);
    ASSERT_TRUE(root->next);
    EXPECT_EQ(root->next->title, u"Untitled but unresolved");
    EXPECT_EQ(root->next->pageNo, 9);
    EXPECT_EQ(root->next->id, 4);
    EXPECT_FALSE(root->next->next);

    // Only a list headed by bookmarks is read; any other head, or an empty list, yields no
    // entries.
    EXPECT_TRUE(ParseOutline(Read("(notbookmarks (\"a\" \"#1\"))")).empty());
    EXPECT_TRUE(ParseOutline(Read("()")).empty());
}

TEST(DjVuParsing, ManyTopLevelEntriesStayClosed) {
    miniexp_t outline = Read(R"((bookmarks ("a" "#1") ("b" "#2") ("c" "#3")))");
    // With three top-level entries the first stays closed, unlike the two-entry outline above. No
    // files are needed because every link is already a page number.
    std::unique_ptr<TocItem> root = BuildToc(ParseOutline(outline), {});
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->open);
}

TEST(DjVuParsing, DeepOutlineIsCutOff) {
    std::string deep = "(bookmarks ";
    // Opens 5000 nested entries here, all closed by the run of parentheses below.
    for (int i = 0; i < 5000; i++) deep += "(\"t\" \"#1\" ";
    deep += std::string(5000, ')') + ")";
    std::vector<Bookmark> bookmarks = ParseOutline(Read(deep));
    // All the nesting hangs under a single top-level entry.
    ASSERT_EQ(bookmarks.size(), 1u);
    int depth = 0;
    // Follows first children only. Parsing stops adding levels well short of 5000, and the cut
    // tree still builds.
    for (const Bookmark* b = &bookmarks[0]; !b->children.empty(); b = &b->children[0]) depth++;
    EXPECT_LT(depth, 1000);
    EXPECT_TRUE(BuildToc(bookmarks, {}));
}
