/*
 * Tests the entity helpers. LookupEntity maps a name to a code point or -1. ResolveEntities
 * rewrites references in a span into UTF-8. ResolveEntity decodes one reference that starts after
 * the '&'. DecodeWithEntities turns bytes in a given code page into UTF-16 while resolving
 * references. PoolAllocator hands out memory that ResolveEntities can use instead of malloc. The
 * ResolveEntities tests run both its string_view overload and its pointer-span overload, whose
 * result is either the input pointer itself or a new buffer that its owner must release.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ebook/HtmlEntities.h"
#include "ebook/PoolAllocator.h"
#include "utils/StrUtil.h"

// Matching is exact and case-sensitive. A trailing ';', a longer or shorter spelling, or the empty
// name all give -1, while names as long as "DiacriticalDoubleAcute" still resolve.
TEST(HtmlEntities, NamedLookups) {
    const struct {
        const char* name;
        int cp;
    } cases[] = {
        {"amp", '&'},      {"lt", '<'},          {"nbsp", 0xA0},    {"yuml", 0xFF},
        {"euro", 0x20AC},  {"hearts", 0x2665},   {"lang", 0x2329},  {"rang", 0x232A},
        {"AElig", 0xC6},   {"Omega", 0x3A9},     {"omega", 0x3C9},  {"apos", '\''},
        {"Abreve", 0x102}, {"zdot", 0x17C},      {"OverBar", 0xAF}, {"UnderBar", 0x332},
        {"varepsilon", 0x3B5}, {"varphi", 0x3C6}, {"DiacriticalDoubleAcute", 0x2DD},
        {"straightphi", 0x3D5}, {"ENG", 0x14A},  {"eng", 0x14B},
        // Case-sensitive; HTML5-only upper-case aliases are not known.
        {"AMP", -1}, {"LT", -1}, {"QUOT", -1}, {"Amp", -1},
        {"amp;", -1}, {"", -1}, {"foo", -1}, {"ampx", -1}, {"am", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupEntity(c.name), c.cp) << c.name;
}

// The char16_t overload rejects names longer than 8 units and any non-ASCII unit; "thetasym" is
// exactly 8 and still resolves.
TEST(HtmlEntities, WideLookupTakesShortAsciiNamesOnly) {
    EXPECT_EQ(LookupEntity(u"hearts", 6), 0x2665);
    EXPECT_EQ(LookupEntity(u"thetasym", 8), 0x3D1);
    EXPECT_EQ(LookupEntity(u"varepsilon", 10), -1);  // longer than 8
    EXPECT_EQ(LookupEntity(u"amp\u00e9", 4), -1);
    EXPECT_EQ(LookupEntity(u"amp", 3), '&');
}

// A name resolves only if the letters run up to ';' or the end of input, so "&ampx" stays as
// written. Hex needs a lower-case x: "&#x42" resolves without ';', but "&#X43;" is left alone.
// Results are encoded as 1 to 4 UTF-8 bytes, with 0x7F/0x80 and 0xFFFF/0x10000 testing the length
// boundaries. The '+' sign is accepted like the leading space.
TEST(HtmlEntities, ResolveEntitiesCases) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&amp;&amp", "&&"},
        {"&#65;&#x42&#X43;", "AB&#X43;"},
        {"&AMP;", "&AMP;"},
        {"&foo;", "&foo;"},
        {"a & b", "a & b"},
        {"&", "&"},
        {"&;", "&;"},
        {"&#", "&#"},
        {"&#x", "&#x"},
        {"&#xZ;", "&#xZ;"},
        {"&amp", "&"},
        {"&ampx", "&ampx"},                        // the run is the whole "ampx"
        {"&lt;p&gt;", "<p>"},
        {"&eacute;t&eacute;", "\xc3\xa9t\xc3\xa9"},
        {"&#8364;", "\xe2\x82\xac"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"&#x7f;&#x80;", "\x7f\xc2\x80"},
        {"&#xffff;&#x10000;", "\xef\xbf\xbf\xf0\x90\x80\x80"},
        {"&DiacriticalDoubleAcute;", "\xcb\x9d"},
        {"&# 65;", "A"},                            // strtol skips white space
        {"&#+66;", "B"},
        // Out-of-range numbers become U+FFFD.
        {"&#0;", "\xef\xbf\xbd"},
        {"&#-5;", "\xef\xbf\xbd"},
        {"&#x110000;", "\xef\xbf\xbd"},
        {"&#99999999999999999999;", "\xef\xbf\xbd"},
        {"&#xD800;", "\xef\xbf\xbd"},
        {"&&amp;", "&&"},
        {"x&#65", "xA"},
    };
    // With a null pool a changed result comes from malloc. When the span overload returns the
    // input pointer itself, it must not be freed, hence the comparison.
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveEntities(std::string_view(c.in)), c.out) << c.in;
        size_t len = std::strlen(c.in);
        const char* r = ResolveEntities(c.in, c.in + len, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.out) << c.in;
        if (r != c.in) std::free(const_cast<char*>(r));
    }
}

// When the text has no '&' the same pointer comes back with no allocation. With a pool the new
// string lives in pool memory, so it is not passed to free.
TEST(HtmlEntities, ResolveEntitiesReturnsTheInputWithoutAmpersand) {
    const char text[] = "no references here";
    const char* r = ResolveEntities(text, text + sizeof(text) - 1, nullptr);
    EXPECT_EQ(r, text);

    PoolAllocator pool;
    const char* amp = "a&amp;b";
    r = ResolveEntities(amp, amp + 7, &pool);
    ASSERT_NE(r, amp);
    EXPECT_STREQ(r, "a&b");  // pool memory: freed with the pool
}

// The end pointer bounds the read. Ending after "&am" leaves the partial name as text, and ending
// after "&amp" resolves it even though ";rest" follows in memory. Both results are freed
// unconditionally, so each must be a fresh buffer ending where the span ends.
TEST(HtmlEntities, ResolveEntitiesReadsOnlyTheSpan) {
    const char text[] = "&amp;rest";
    const char* r = ResolveEntities(text, text + 3, nullptr);  // "&am"
    EXPECT_STREQ(r, "&am");
    std::free(const_cast<char*>(r));
    r = ResolveEntities(text, text + 4, nullptr);  // "&amp" without ";"
    EXPECT_STREQ(r, "&");
    std::free(const_cast<char*>(r));
}

// The input begins after the '&', and consumed counts through the ';' when there is one. "amp;x"
// consumes 4, and "#x41z" also consumes 4, stopping before 'z'.
TEST(HtmlEntities, ResolveEntitySingle) {
    auto r = ResolveEntity("amp;x", 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codepoint, '&');
    EXPECT_EQ(r->consumed, 4u);
    r = ResolveEntity("#x41z", 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codepoint, 'A');
    EXPECT_EQ(r->consumed, 4u);
    EXPECT_FALSE(ResolveEntity("", 0));
    EXPECT_FALSE(ResolveEntity(";", 1));
    EXPECT_FALSE(ResolveEntity(nullptr, 3));
}

// These rules differ from ResolveEntities: numeric references need ';', rejected numbers become
// '?' rather than U+FFFD, and the 22-letter name stays unresolved. Under 65001 (UTF-8), each
// invalid byte becomes U+FFFD. Among the rejected numbers, 70000 lies above 0xFFFF.
TEST(HtmlEntities, DecodeWithEntitiesCases) {
    const struct {
        const char* in;
        unsigned cp;
        std::u16string out;
    } cases[] = {
        {"&#65", 65001, u"&#65"},  // the ";" is required here
        {"&#65;&#x42;", 65001, u"AB"},
        {"&#70000;", 65001, u"?"},
        {"&#0;", 65001, u"?"},
        {"&#99999999999;", 65001, u"?"},
        {"&DiacriticalDoubleAcute;", 65001, u"&DiacriticalDoubleAcute;"},
        {"&amp;&lt", 65001, u"&<"},
        {"&foo; &", 65001, u"&foo; &"},
        {"caf\xc3\xa9", 65001, u"caf\u00e9"},
        {"caf\xe9", 1252, u"caf\u00e9"},
        {"caf\xe9", 0, u"caf\u00e9"},  // the system code page is CP1252
        {"\x80", 1252, u"\u20ac"},
        {"\xb9", 1250, u"\u0105"},
        {"\xc6", 1251, u"\u0416"},
        {"\xe0", 1255, u"\u05d0"},
        {"\xff\xfe", 65001, u"\ufffd\ufffd"},
        {"", 65001, u""},
    };
    for (const auto& c : cases) {
        auto r = DecodeWithEntities(c.in, c.cp);
        ASSERT_TRUE(r) << c.in;
        EXPECT_EQ(*r, c.out) << c.in << " cp " << c.cp;
    }
    // A null input and an unknown code page both fail outright rather than returning an empty
    // string.
    EXPECT_FALSE(DecodeWithEntities(nullptr, 65001));
    EXPECT_FALSE(DecodeWithEntities("x", 4242));  // no such code page
}

// The sizes mix small odd requests with 4096 and 5000. Each pointer must be 8-byte aligned, and
// memset over the full size checks that all of it is writable. After Reset the pool must still
// serve new requests.
TEST(HtmlEntities, PoolAllocatorAlignsAndServesLargeRequests) {
    PoolAllocator pool;
    for (size_t n : {1, 3, 8, 13, 5000, 2, 4096, 7}) {
        auto* p = (char*)pool.Alloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 8, 0u) << n;
        std::memset(p, 0xAB, n);
    }
    pool.Reset();
    EXPECT_NE(pool.Alloc(16), nullptr);
}
