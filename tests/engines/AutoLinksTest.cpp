/*
 * Checks FindAutoLinks, which scans page text for web and e-mail addresses using one rectangle per
 * code unit, and IsCoveredByLink, which decides whether a found link overlaps an existing one.
 * Layout builds page text from Line descriptions. It puts characters on a 6-unit grid and stacks
 * the lines top to bottom, so each case can vary a line's left edge, height and gap. Urls runs the
 * finder over such a layout and keeps only the URL strings. The line-break cases depend on these
 * geometric parameters to decide whether an address continues onto the next line.
 */
#include <gtest/gtest.h>

#include "engines/AutoLinks.h"
#include "utils/StrUtil.h"

namespace {

// A line of page text: its characters and how they are set.
struct Line {
    // Characters of the line without its newline; Layout appends the separator itself.
    std::u16string text;
    int x = 10;       // left edge of the first character
    int height = 12;  // character height; characters are 6 wide
    int gap = 2;      // space between this line's top and the previous line's bottom
};

// Parallel arrays: rects[i] is the box of text[i], and Layout always pushes one of each so their
// lengths match.
struct Page {
    std::u16string text;
    std::vector<IRect> rects;
};

// Page text as ExtractPageText gives it: lines joined by "\n" with empty
// rectangles for the separators.
Page Layout(const std::vector<Line>& lines) {
    Page p;
    // Running top edge: each line starts gap below the previous line's bottom, so with defaults a
    // first line sits at y = 2 and a second at y = 2 + 12 + 2 = 16.
    int y = 0;
    for (const Line& l : lines) {
        y += l.gap;
        for (size_t i = 0; i < l.text.size(); i++) {
            p.text.push_back(l.text[i]);
            // Character i of a line starts at x + 6 * i; for example the seventh character of a
            // line at x = 10 starts at 46.
            p.rects.push_back(IRect(l.x + 6 * (int)i, y, 6, l.height));
        }
        p.text.push_back(u'\n');
        // The newline gets an empty rectangle, which keeps rects and text the same length.
        p.rects.push_back(IRect());
        y += l.height;
    }
    return p;
}

std::vector<std::string> Urls(const std::vector<Line>& lines) {
    Page p = Layout(lines);
    std::vector<std::string> urls;
    // Only the url strings are compared here; UrlBrokenAcrossLines checks the rectangles a link
    // carries.
    for (const AutoLink& l : FindAutoLinks(p.text, p.rects)) {
        urls.push_back(l.url);
    }
    return urls;
}

using Urls_ = std::vector<std::string>;

}  // namespace

TEST(AutoLinks, AddressesInOneLine) {
    struct Case {
        std::u16string text;
        Urls_ expected;
    } cases[] = {
        // endings
        {u"see http://example.com/a).", {"http://example.com/a"}},
        {u"see http://example.com/a.", {"http://example.com/a"}},
        {u"ask https://example.com/q?", {"https://example.com/q"}},
        {u"http://example.com/wiki/Foo_(bar) is kept", {"http://example.com/wiki/Foo_(bar)"}},
        {u"http://example.com/a,b,", {"http://example.com/a,b"}},
        {u"\"http://example.com/x\"said", {"http://example.com/x"}},
        {u"'http://example.com/x'", {"http://example.com/x"}},
        {u"http://", {}},
        // www.
        {u"(www.example.com)", {"http://www.example.com"}},
        {u"www.example.com/path.", {"http://www.example.com/path"}},
        {u"www.", {}},
        {u"www.example", {}},
        {u"www.a.b", {"http://www.a.b"}},
        // not after a letter, a digit or "/"
        {u"xhttp://example.com", {}},
        {u"a/http://example.com", {}},
        {u"9www.example.com", {}},
        {u"-http://example.com", {"http://example.com"}},
        // e-mail
        {u"write to a@b.com.", {"mailto:a@b.com"}},
        {u"first.last+tag@sub.example.co.uk today", {"mailto:first.last+tag@sub.example.co.uk"}},
        {u"root@localhost", {}},
        {u"@example.com", {}},
        {u"a@-x.org", {"mailto:a@-x.org"}},
        {u"mailto:x@y.org", {"mailto:x@y.org"}},
        {u"mailto:nobody", {}},
        // several in one line, in order
        {u"http://a.org/ and b@c.de and www.d.net",
         {"http://a.org/", "mailto:b@c.de", "http://www.d.net"}},
    };
    for (const Case& c : cases) {
        // Each case is a single line with default geometry; the text is streamed as UTF-8 so a
        // failure names its case.
        EXPECT_EQ(Urls({{c.text}}), c.expected) << str::ToUtf8(c.text);
    }
}

TEST(AutoLinks, UrlBrokenAcrossLines) {
    Page p = Layout({{u"go to http://example.com/"}, {u"path/file.html now"}});
    std::vector<AutoLink> links = FindAutoLinks(p.text, p.rects);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "http://example.com/path/file.html");
    // One rectangle per line, each the union of that line's characters.
    ASSERT_EQ(links[0].rects.size(), 2u);
    EXPECT_EQ(links[0].rects[0], DRect(10 + 6 * 6, 2, 6 * 19, 12));
    // The second line sits at y = 2 + 12 + 2 = 16; "path/file.html" is 14 characters from x = 10
    // and stops before the space.
    EXPECT_EQ(links[0].rects[1], DRect(10, 16, 6 * 14, 12));
}

TEST(AutoLinks, LineBreakRules) {
    struct Case {
        const char* name;
        // Lines are Line aggregates {text, x, height, gap}; for example {u"ab", 10, 12, 5} keeps x
        // and height and widens the gap to 5, while {u"ab", 200} only moves the left edge.
        std::vector<Line> lines;
        Urls_ expected;
    } cases[] = {
        {"three lines", {{u"http://example.com/"}, {u"a/"}, {u"b.html"}}, {"http://example.com/a/b.html"}},
        {"broken after a letter", {{u"http://example.com/ab"}, {u"cd"}}, {"http://example.com/ab"}},
        {"next line starts a new address",
         {{u"http://example.com/"}, {u"http://other.org"}},
         {"http://example.com/", "http://other.org"}},
        {"next line starts with a space", {{u"http://example.com/"}, {u" x"}}, {"http://example.com/"}},
        {"larger type below", {{u"http://example.com/"}, {u"ab", 10, 15}}, {"http://example.com/"}},
        {"smaller type below", {{u"http://example.com/"}, {u"ab", 10, 10}}, {"http://example.com/"}},
        {"slightly larger type", {{u"http://example.com/"}, {u"ab", 10, 14}}, {"http://example.com/ab"}},
        {"far below", {{u"http://example.com/"}, {u"ab", 10, 12, 5}}, {"http://example.com/"}},
        {"just below", {{u"http://example.com/"}, {u"ab", 10, 12, 4}}, {"http://example.com/ab"}},
        {"next line right of the end", {{u"http://example.com/"}, {u"ab", 200}}, {"http://example.com/"}},
        {"dropped full stop ends it", {{u"http://example.com/a."}, {u"/b"}}, {"http://example.com/a"}},
        {"www. with the dot on the next line", {{u"www.example-"}, {u"site.org"}},
         {"http://www.example-site.org"}},
        {"e-mail addresses do not continue", {{u"me@example.com"}, {u".org"}}, {"mailto:me@example.com"}},
    };
    for (const Case& c : cases) {
        // The case name shows which line-joining rule failed.
        EXPECT_EQ(Urls(c.lines), c.expected) << c.name;
    }
}

TEST(AutoLinks, NeedsOneRectanglePerUnit) {
    std::u16string text = u"http://example.com";
    // With no rectangles, fewer than the text's code units, FindAutoLinks returns no link at all.
    EXPECT_TRUE(FindAutoLinks(text, {}).empty());
}

TEST(AutoLinks, ExistingLinksHideFoundOnes) {
    DRect found(0, 0, 100, 10);
    // The found rect is 100 wide, and a link from x = 75 overlaps 25 units of it, a quarter of its
    // area, which counts as covered.
    EXPECT_TRUE(IsCoveredByLink(found, {DRect(75, 0, 50, 10)}));   // a quarter
    // From x = 76 the overlap is 24 units, under a quarter.
    EXPECT_FALSE(IsCoveredByLink(found, {DRect(76, 0, 50, 10)}));  // less
    EXPECT_FALSE(IsCoveredByLink(found, {}));
    // One existing link covering enough is sufficient: the first is far away, the second encloses
    // the found rect.
    EXPECT_TRUE(IsCoveredByLink(found, {DRect(500, 0, 5, 5), DRect(-10, -10, 200, 200)}));
}
