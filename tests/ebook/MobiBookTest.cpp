// MobiBook and PdbReader over databases built here: the three text
// compressions, trailing record entries, EXTH metadata, image records, the
// book's own table of contents, code pages, and damaged structures.
#include <gtest/gtest.h>

#include <string>

#include "PalmFixtures.h"
#include "TocLines.h"
#include "ebook/MobiBook.h"
#include "ebook/PdbReader.h"

using palmfix::Bytes;
using palmfix::MobiSpec;
using palmfix::ToBytes;

namespace {

// Builds a book from raw database bytes; error, when given, receives the reason a load failed.
std::unique_ptr<MobiBook> Load(const Bytes& data, BookError* error = nullptr) {
    return MobiBook::CreateFromData(data, error);
}

// Asserts that the load fails and returns the error it reported. None is the starting value, so a
// failure that sets no error shows up as None.
BookError LoadError(const Bytes& data) {
    BookError error = BookError::None;
    EXPECT_FALSE(Load(data, &error));
    return error;
}

Bytes Exth(std::string_view s) {
    return ToBytes(s);
}

// A four-byte big-endian value, the form the EXTH 201 entry below carries.
Bytes BE32(uint32_t v) {
    Bytes b;
    palmfix::PutBE32(b, v);
    return b;
}

// Records that the book counts as images; after loading, only their sizes are compared.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0};

}  // namespace

TEST(PdbReader, RecordsRunFromOffsetToOffset) {
    Bytes pdb = palmfix::MakePdb("TEXtREAd", {ToBytes("first"), ToBytes(""), ToBytes("last")},
                                 "My Book");
    PdbReader db(pdb);
    EXPECT_EQ(db.TypeCreator(), "TEXtREAd");
    EXPECT_EQ(db.Name(), "My Book");
    ASSERT_EQ(db.RecordCount(), 3u);
    auto text = [&](size_t i) {
        auto r = db.Record(i);
        return r ? std::string(r->begin(), r->end()) : std::string("<none>");
    };
    EXPECT_EQ(text(0), "first");
    EXPECT_EQ(text(1), "");
    EXPECT_EQ(text(2), "last");
    EXPECT_EQ(text(3), "<none>");
}

TEST(PdbReader, OffsetsThatRunBackwardsOrPastTheFileLeaveNoRecords) {
    Bytes good = palmfix::MakePdb("TEXtREAd", {ToBytes("aaaa"), ToBytes("bbbb")});
    // Copies the good database and rewrites one record's four-byte offset, most significant byte
    // first, in the entry table that starts at byte 78 with eight bytes per record. For example,
    // record 1 with offset 80 writes 00 00 00 50 into bytes 86 to 89.
    auto withOffset = [&](int record, uint32_t offset) {
        Bytes b = good;
        for (int i = 0; i < 4; i++) b[78 + 8 * record + i] = (uint8_t)(offset >> (24 - 8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        size_t records;
    } cases[] = {
        {"good", good, 2},
        {"second before first", withOffset(1, 80), 0},
        {"past the end of the file", withOffset(1, (uint32_t)good.size() + 1), 0},
        {"far past the end", withOffset(0, 0xFFFFFFF0), 0},
        {"table cut off by the end of the file", Bytes(good.begin(), good.begin() + 90), 0},
        {"shorter than the header", Bytes(good.begin(), good.begin() + 77), 0},
        {"zero records", palmfix::MakePdb("TEXtREAd", {}), 0},
    };
    // Each damaged table leaves no records at all rather than the ones that still look sound, and
    // the index just past the count is absent in every case.
    for (const Case& c : cases) {
        PdbReader db(c.data);
        EXPECT_EQ(db.RecordCount(), c.records) << c.name;
        EXPECT_FALSE(db.Record(c.records)) << c.name;
    }
}

TEST(MobiBook, TextRecordsInEachCompression) {
    std::string part1 = "<html><body><p>Caf\xC3\xA9 ", part2 = "au lait</p></body></html>";
    MobiSpec none;
    none.textRecords = {ToBytes(part1), ToBytes(part2)};
    MobiSpec palmDoc = none;
    palmDoc.compression = 2;
    palmDoc.textRecords = {palmfix::PalmDocLiterals(part1), palmfix::PalmDocLiterals(part2)};
    // PalmDOC records hold encoded bytes, so the decoded length is set explicitly as the sum of
    // both parts.
    palmDoc.textLength = (uint32_t)(part1.size() + part2.size());
    // Both books must decode to the same HTML, with the two records joined in order.
    for (const MobiSpec* spec : {&none, &palmDoc}) {
        auto book = Load(palmfix::MakeMobi(*spec));
        ASSERT_TRUE(book);
        EXPECT_EQ(book->DocType(), PalmDocType::Mobi);
        EXPECT_EQ(book->GetHtmlData(), part1 + part2);
    }
}

TEST(MobiBook, HuffCdicBook) {
    std::vector<palmfix::HuffEntry> entries = {
        {ToBytes("<p>"), true, 2}, {ToBytes("</p>"), true, 2}, {ToBytes("Huffman "), true, 2},
        {ToBytes("text"), true, 3}, {ToBytes(" "), true, 3}};
    palmfix::HuffCdicEncoder enc(entries, 3);
    MobiSpec spec;
    spec.compression = 0x4448;
    // The two records decode to 19 and 16 bytes, 35 in all. Although textLength claims 30, the
    // whole text comes back.
    spec.textRecords = {enc.Encode({0, 2, 3, 1}), enc.Encode({0, 3, 4, 3, 1})};
    spec.textLength = 30;
    // Record 0 is the header and records 1 and 2 hold text, so the HUFF record is record 3, and
    // huffCount 2 covers it plus one CDIC record.
    spec.firstHuff = 3;
    spec.huffCount = 2;
    spec.trailingRecords = {enc.HuffRecord(), enc.CdicRecords()[0]};
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData(), "<p>Huffman text</p><p>text text</p>");

    // A missing CDIC record fails the load.
    spec.huffCount = 3;
    // With huffCount 3 a second CDIC record at record 5 is needed, and the database does not hold
    // one.
    EXPECT_EQ(LoadError(palmfix::MakeMobi(spec)), BookError::Damaged);
}

TEST(MobiBook, TrailingEntriesAndMultibyteBytesAreStripped) {
    // Flags 0x0003: one trailing entry (bit 1), then the multibyte bytes.
    Bytes rec = ToBytes("Hello");
    // Stripping runs from the record's end. First goes the 4-byte entry whose last byte, 0x84,
    // gives its size; then 0x02, whose value counts the two bytes before it, removes E2 80 02.
    for (uint8_t b : {0xE2, 0x80, 0x02}) rec.push_back(b);  // 2 + 1 multibyte bytes
    for (int b : {0x78, 0x79, 0x7A, 0x84}) rec.push_back((uint8_t)b);  // a 4-byte trailing entry
    MobiSpec spec;
    spec.extraFlags = 0x0003;
    spec.textRecords = {rec, ToBytes(" world\x81")};  // a 1-byte entry, no multibyte tail
    // Record 1 now ends 0x00 0x81. 0x81 is a one-byte entry, and 0x00 counts no bytes besides
    // itself, leaving " world".
    spec.textRecords[1].insert(spec.textRecords[1].end() - 1, 0x00);  // multibyte: 1 byte
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData(), "Hello world");

    // A trailing entry larger than its record fails the load.
    spec.textRecords = {ToBytes("ab\x01\x8F")};
    EXPECT_EQ(LoadError(palmfix::MakeMobi(spec)), BookError::Damaged);
}

TEST(MobiBook, ExthPropertiesAndTheFullName) {
    MobiSpec spec;
    spec.textRecords = {ToBytes("<p>x</p>")};
    // Two 100 entries check that the first one wins. The 503 payload carries a NUL followed by
    // more bytes, which the title must drop.
    spec.exth = {{100, Exth("First Author")}, {100, Exth("Second Author")},
                 {105, Exth("Subject")},      {106, Exth("2011-09-29")},
                 {108, Exth("writer 1.0")},   {109, Exth("Public domain")},
                 {503, Exth(std::string_view("Exth Title\0junk", 15))}};
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "Exth Title");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Author), "First Author");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Subject), "Subject");
    EXPECT_EQ(book->GetProperty(DocumentProperty::CreationDate), "2011-09-29");
    EXPECT_EQ(book->GetProperty(DocumentProperty::CreatorApp), "writer 1.0");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Copyright), "Public domain");
    // No entry maps to the modification date, so the property is absent rather than empty.
    EXPECT_FALSE(book->GetProperty(DocumentProperty::ModificationDate));

    // Without EXTH 503 the header's full name is the title; metadata of a
    // CP1252 book is converted.
    spec.exth = {{100, Exth("Bj\xF6rn")}};
    // 1252 marks the book as CP1252, so the single-byte é and ö come back as their two-byte UTF-8
    // forms.
    spec.codePage = 1252;
    spec.fullName = "Caf\xE9";
    book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "Caf\xC3\xA9");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Author), "Bj\xC3\xB6rn");
}

TEST(MobiBook, MalformedExthOnlyLosesMetadata) {
    MobiSpec spec;
    spec.textRecords = {ToBytes("<p>x</p>")};
    spec.exth = {{100, Exth("Author")}, {503, Exth("Title")}};
    Bytes good = palmfix::MakeMobi(spec);
    size_t exth = 0;
    // Keeps the last offset where EXTH appears. 0 means not found, since the database header comes
    // before any record.
    for (size_t i = 0; i + 4 <= good.size(); i++) {
        if (memcmp(good.data() + i, "EXTH", 4) == 0) exth = i;
    }
    ASSERT_NE(exth, 0u);
    // Overwrites four bytes at at with v, big-endian, on a fresh copy of good.
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (24 - 8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        bool hasAuthor;
    } cases[] = {
        {"good", good, true},
        {"block length larger than the header", patched(exth + 4, 100000), false},
        {"record length below 8", patched(exth + 16, 7), false},
        {"record length past the block", patched(exth + 16, 5000), false},
        {"record count larger than the records", patched(exth + 8, 1000000), true},
    };
    // The patched offsets follow the case names: block length at +4, record count at +8 and the
    // first record's length at +16. Only an overstated count still yields the author. In every
    // case the book loads and its text is intact.
    for (const Case& c : cases) {
        auto book = Load(c.data);
        ASSERT_TRUE(book) << c.name;
        EXPECT_EQ(book->GetProperty(DocumentProperty::Author).has_value(), c.hasAuthor) << c.name;
        EXPECT_EQ(book->GetHtmlData(), "<p>x</p>") << c.name;
    }
}

TEST(MobiBook, ImageRecordsAndCover) {
    MobiSpec spec;
    // recindex numbers images from 1, so "00001" names image 0 and "3" names image 2. Records from
    // firstImage on count as images, whatever they hold.
    spec.textRecords = {ToBytes("<img recindex=\"00001\"><img recindex=\"3\">")};
    spec.firstImage = 2;
    spec.exth = {{201, BE32(2)}};
    spec.trailingRecords = {kPng, ToBytes("FLIS\0\0\0\0\0\0\0\0"), kJpeg, ToBytes("not an image"),
                            Bytes{0xE9, 0x8E, 0x0D, 0x0A}, kPng};
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    // Six records follow firstImage and each is counted, though only the ones that look like
    // images return data.
    EXPECT_EQ(book->ImageCount(), 6u);
    EXPECT_EQ(book->GetImage(0).size(), kPng.size());
    EXPECT_TRUE(book->GetImage(1).empty());   // FLIS
    EXPECT_EQ(book->GetImage(2).size(), kJpeg.size());
    EXPECT_TRUE(book->GetImage(3).empty());   // not an image
    EXPECT_TRUE(book->GetImage(5).empty());   // after the end-of-file marker
    const BookImage* img = book->GetImageData("00001", "");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->data.size(), kPng.size());
    EXPECT_TRUE(book->GetImageData("3", ""));
    EXPECT_TRUE(book->GetImageData("kindle:embed:0003?mime=image/jpeg", ""));
    // Image 1 is FLIS and returns no data, so a reference to it finds nothing. 0 is below the
    // one-based range, and the twenty-digit number exceeds any 64-bit index.
    EXPECT_FALSE(book->GetImageData("2", ""));
    EXPECT_FALSE(book->GetImageData("0", ""));
    EXPECT_FALSE(book->GetImageData("99999999999999999999", ""));
    // The cover index equals EXTH 201's value 2, counted from the first image record.
    EXPECT_EQ(book->CoverImageIndex(), 2u);

    // With 0xFFFFFFFF as firstImage the book has no images, so image references and the cover are
    // all absent.
    spec.firstImage = 0xFFFFFFFF;
    book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->ImageCount(), 0u);
    EXPECT_FALSE(book->GetImageData("1", ""));
    EXPECT_FALSE(book->CoverImageIndex());
}

TEST(MobiBook, SingleByteCodePageBecomesUtf8AndFileposFollows) {
    // "é" (E9) is one byte in CP1252 and two in UTF-8: positions after it move.
    std::string text = "<a filepos=0000000030>caf\xE9</a><p id=x>target</p>";
    // The anchor tag is 22 bytes, so é sits at offset 25 and the target p at 30.
    ASSERT_EQ(text.find("<p id"), 30u);
    MobiSpec spec;
    spec.codePage = 1252;
    spec.textRecords = {ToBytes(text)};
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    std::string_view html = book->GetHtmlData();
    EXPECT_EQ(html, "<a filepos=0000000030>caf\xC3\xA9</a><p id=x>target</p>");
    // Each source offset after 25 moves one byte later because é grew from one byte to two: 30
    // maps to 31 and 26 to 27.
    EXPECT_EQ(book->HtmlOffsetOfFilepos(30), 31u);
    EXPECT_EQ(html.substr(book->HtmlOffsetOfFilepos(30), 5), "<p id");
    EXPECT_EQ(book->HtmlOffsetOfFilepos(25), 25u);  // the "é" itself stays
    EXPECT_EQ(book->HtmlOffsetOfFilepos(26), 27u);
    EXPECT_EQ(book->HtmlOffsetOfFilepos(0), 0u);
}

TEST(MobiBook, NulBytesBecomeSpaces) {
    MobiSpec spec;
    spec.textRecords = {Bytes{'a', 0, 'b'}};
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData(), "a b");
}

TEST(MobiBook, TheBooksOwnTableOfContents) {
    // The guide points the contents at filepos 100, and the padding below makes the contents start
    // at exactly that byte.
    std::string start = "<guide><reference type=\"TOC\" title=\"Contents\" filepos=0000000100 /></guide>";
    std::string text = start + std::string(100 - start.size(), ' ') +
                       "<p><a filepos=0000000500>Chapter &amp; One</a></p>"
                       "<blockquote><a href=\"#s1\">Section\n  1.1</a><a filepos=1>  </a></blockquote>"
                       "<a filepos=0000000900>Two</a>"
                       "<mbp:pagebreak/><a filepos=0000000950>Not contents</a>";
    MobiSpec spec;
    spec.textRecords = {ToBytes(text)};
    auto book = Load(palmfix::MakeMobi(spec));
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->HasToc());
    // Each line holds title, target and nesting level. Entities decode, white space collapses, the
    // blockquote entry sits one level down, the blank link is dropped, and nothing after the page
    // break is read.
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"Chapter & One|0000000500|0", "Section 1.1|#s1|1",
                                                          "Two|0000000900|0"}));
}

TEST(MobiBook, ContentsReferenceNeedsADecimalPositionInsideTheText) {
    struct Case {
        const char* reference;
        bool hasToc;
    } cases[] = {
        {"<reference type='toc' filepos=00000010 />", true},
        {"<REFERENCE TYPE='TOC' FILEPOS=00000010>", true},
        {"<reference type='toc' filepos=12a />", false},
        {"<reference type='toc' filepos=99999 />", false},
        {"<reference type='text' filepos=00000010 />", false},
        {"<reference type='toc' />", false},
    };
    // The text runs just over 100 bytes, so filepos 10 lies inside it and 99999 does not. Tag and
    // attribute names match in any case, a non-digit rejects the position, and only type toc
    // counts.
    for (const Case& c : cases) {
        MobiSpec spec;
        spec.textRecords = {ToBytes(std::string(c.reference) + std::string(50, ' ') + "<a filepos=1>x</a>")};
        auto book = Load(palmfix::MakeMobi(spec));
        ASSERT_TRUE(book) << c.reference;
        EXPECT_EQ(book->HasToc(), c.hasToc) << c.reference;
    }
}

TEST(MobiBook, DamagedStructuresFailTheLoad) {
    MobiSpec good;
    good.textRecords = {ToBytes("<p>text</p>")};
    auto build = [&](auto change) {
        MobiSpec s = good;
        change(s);
        return palmfix::MakeMobi(s);
    };
    Bytes goodBook = palmfix::MakeMobi(good);
    auto withRecord0 = [&](Bytes rec0) {
        return palmfix::MakePdb("BOOKMOBI", {rec0, ToBytes("<p>text</p>")});
    };
    Bytes rec0 = palmfix::MobiRecord0(good, 2);
    struct Case {
        const char* name;
        Bytes data;
        BookError error;
    } cases[] = {
        {"not a book", palmfix::MakePdb("HypHAlR4", {ToBytes("data")}), BookError::NotThisFormat},
        {"no records", palmfix::MakePdb("BOOKMOBI", {}), BookError::Damaged},
        {"record 0 of 15 bytes", withRecord0(Bytes(rec0.begin(), rec0.begin() + 15)), BookError::Damaged},
        {"record 0 of 16 bytes", withRecord0(Bytes(rec0.begin(), rec0.begin() + 16)), BookError::Damaged},
        {"record 0 of 131 bytes", withRecord0(Bytes(rec0.begin(), rec0.begin() + 131)), BookError::Damaged},
        {"unknown compression", build([](MobiSpec& s) { s.compression = 3; }), BookError::Damaged},
        {"header longer than record 0",
         [&] {
             Bytes r = rec0;
             r[20] = 0x01;  // header length 0x010000E8
             return withRecord0(r);
         }(),
         BookError::Damaged},
        {"no MOBI identifier",
         [&] {
             Bytes r = rec0;
             r[16] = 'X';
             return withRecord0(r);
         }(),
         BookError::Damaged},
        {"more text records than records", build([](MobiSpec& s) { s.textRecords.resize(1); }),
         BookError::None},
        {"encrypted", build([](MobiSpec& s) { s.encryption = 2; }), BookError::Encrypted},
        {"broken PalmDOC record",
         build([](MobiSpec& s) {
             s.compression = 2;
             s.textRecords = {Bytes{'a', 0x80, 0x20}};
         }),
         BookError::Damaged},
        {"empty text", build([](MobiSpec& s) { s.textRecords = {Bytes{}}; }), BookError::Empty},
    };
    // For a BOOKMOBI database, a record 0 cut to 15, 16 or 131 bytes fails, whereas PalmDoc types
    // accept 16 bytes. A foreign type gives NotThisFormat rather than Damaged.
    for (const Case& c : cases) {
        BookError error = BookError::None;
        auto book = Load(c.data, &error);
        EXPECT_EQ(error, c.error) << c.name;
        // A book comes back exactly when the error stays None.
        EXPECT_EQ(book != nullptr, c.error == BookError::None) << c.name;
    }
    // A text record count beyond the database.
    Bytes r = rec0;
    // Byte 9 set to 5 claims five text records, more than the one record that follows record 0.
    r[9] = 5;
    EXPECT_EQ(LoadError(withRecord0(r)), BookError::Damaged);
}

TEST(MobiBook, PalmDocAndTealDocNeedNoMobiHeader) {
    Bytes header = {0, 2, 0, 0, 0, 0, 0, 11, 0, 1, 0x10, 0, 0, 0, 0, 0};
    Bytes text = palmfix::PalmDocLiterals("Plain text.");
    // Both type/creator pairs load from a 16-byte record 0 and report no contents.
    for (std::string_view type : {"TEXtREAd", "TEXtTlDc"}) {
        auto book = Load(palmfix::MakePdb(type, {header, text}));
        ASSERT_TRUE(book) << type;
        EXPECT_EQ(book->GetHtmlData(), "Plain text.");
        EXPECT_FALSE(book->HasToc());
    }
    // Writers pad record 0 of PalmDoc files beyond 16 bytes; without a MOBI
    // identifier that padding is simply not read.
    Bytes padded = header;
    // Padding of 0x0E bytes out to 214 bytes must not be taken for a MOBI header.
    padded.resize(214, 0x0E);
    auto book = Load(palmfix::MakePdb("TEXtREAd", {padded, text}));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->DocType(), PalmDocType::PalmDoc);
    EXPECT_EQ(book->GetHtmlData(), "Plain text.");
}

TEST(MobiBook, TextBeyondTheBoundIsCut) {
    // 40 records of 5000 bytes that expand fivefold: a small bomb.
    Bytes rec(2000, 0xC1);
    MobiSpec spec;
    spec.compression = 2;
    spec.textRecords.assign(40, rec);
    spec.textLength = 0xFFFFFFFF;  // the header's claim must not be trusted for reserving
    // The third argument caps the decoded text at 10000 bytes, and the result is cut to exactly
    // that length.
    auto book = MobiBook::CreateFromData(palmfix::MakeMobi(spec), nullptr, 10000);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData().size(), 10000u);
}
