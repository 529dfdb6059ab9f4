// The text decompressors of Palm books (PalmDOC LZ77, HUFF/CDIC) and of TCR
// files, over fixtures made here.
#include <gtest/gtest.h>

#include <string>

#include "PalmFixtures.h"
#include "ebook/PalmDecompress.h"
#include "ebook/TextBook.h"

using palmfix::Bytes;
using palmfix::ToBytes;

namespace {

std::optional<std::string> PalmDoc(const Bytes& in, std::string out = {}) {
    if (!PalmDocDecompress(in, out)) return std::nullopt;
    return out;
}

}  // namespace

TEST(PalmDocDecompress, SingleBytesAndLiteralRuns) {
    struct Case {
        const char* name;
        Bytes in;
        std::string out;
    } cases[] = {
        {"plain bytes stand for themselves", ToBytes("Hello, world\t~\x7F"), "Hello, world\t~\x7F"},
        {"a zero byte is a byte", Bytes{'a', 0, 'b'}, std::string("a\0b", 3)},
        {"run of one", Bytes{0x01, 0xE9}, "\xE9"},
        {"run of eight", Bytes{0x08, 1, 2, 3, 4, 5, 6, 7, 8}, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"space plus letter", Bytes{0xC1}, " A"},
        {"space plus 0x7F", Bytes{0xFF}, " \x7F"},
        {"space plus '@'", Bytes{0xC0}, " @"},
        {"empty record", Bytes{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PalmDoc(c.in), c.out) << c.name;
    }
}

TEST(PalmDocDecompress, BackReferencesAtEveryDistanceAndLength) {
    // 2047 bytes of distinct-looking history, then one pair.
    std::string history;
    for (int i = 0; i < 2047; i++) history.push_back((char)('!' + (i * 7 + i / 91) % 90));
    Bytes prefix = palmfix::PalmDocLiterals(history);
    for (size_t distance = 1; distance <= 2047; distance++) {
        for (size_t length = 3; length <= 10; length++) {
            Bytes in = prefix;
            uint16_t pair = (uint16_t)(0x8000 | distance << 3 | (length - 3));
            in.push_back((uint8_t)(pair >> 8));
            in.push_back((uint8_t)pair);
            std::string expected = history;
            for (size_t k = 0; k < length; k++) expected.push_back(expected[expected.size() - distance]);
            auto got = PalmDoc(in);
            ASSERT_TRUE(got) << "distance " << distance << " length " << length;
            ASSERT_EQ(*got, expected) << "distance " << distance << " length " << length;
        }
    }
}

TEST(PalmDocDecompress, OverlappingCopyRepeatsTheRun) {
    // Distance 1, length 5 after "abc".
    EXPECT_EQ(PalmDoc(Bytes{'a', 'b', 'c', 0x80, 0x0A}), "abcccccc");
    // Distance 2, length 6: "ab" repeated.
    EXPECT_EQ(PalmDoc(Bytes{'a', 'b', 0x80, 0x13}), "abababab");
}

TEST(PalmDocDecompress, BrokenRecordsFailAndLeaveTheTextAlone) {
    struct Case {
        const char* name;
        Bytes in;
    } cases[] = {
        {"distance 4 after 3 bytes", Bytes{'a', 'b', 'c', 0x80, 0x20}},
        {"distance 0", Bytes{'a', 'b', 'c', 0x80, 0x00}},
        {"reference as first bytes", Bytes{0x80, 0x08}},
        {"pair cut off by the end", Bytes{'a', 'b', 'c', 0x80}},
        {"literal run past the end", Bytes{'a', 0x05, 'b', 'c'}},
    };
    for (const Case& c : cases) {
        std::string out = "earlier text ";
        EXPECT_FALSE(PalmDocDecompress(c.in, out)) << c.name;
        EXPECT_EQ(out, "earlier text ") << c.name;
    }
}

TEST(PalmDocDecompress, DistancesCountFromTheRecordNotTheBook) {
    // The previous records' text is in `out`, but a record cannot refer to it.
    std::string out = "previous record";
    EXPECT_FALSE(PalmDocDecompress(Bytes{'x', 0x80, 0x10}, out));  // distance 2
    EXPECT_TRUE(PalmDocDecompress(Bytes{'x', 'y', 0x80, 0x10}, out));
    EXPECT_EQ(out, "previous recordxyxyx");
}

TEST(PalmDocDecompress, OutputBeyondTheLimitFails) {
    // Each kind of code ending exactly at the limit, and one byte past it.
    Bytes mixed = {0xC1, 'a', 0x02, 'b', 'c', 0x80, 0x2A};  // " Aabc", then those 5 again
    const Bytes inputs[] = {Bytes(100, 0xC1), Bytes(200, 'a'), mixed};
    for (const Bytes& in : inputs) {
        std::string full;
        ASSERT_TRUE(PalmDocDecompress(in, full, 1000));
        std::string out;
        EXPECT_FALSE(PalmDocDecompress(in, out, full.size() - 1)) << full;
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(PalmDocDecompress(in, out, full.size())) << full;
        EXPECT_EQ(out, full);
    }
}

namespace {

// Thirteen entries whose code lengths run from 1 to 10 bits, skipping 8, so
// that decoding needs both the first-level table and the per-length ranges.
// Two CDIC records of 8 slots each.
std::vector<palmfix::HuffEntry> MultiLevelEntries() {
    std::vector<palmfix::HuffEntry> e;
    int lengths[] = {1, 2, 3, 4, 5, 6, 7, 9, 9, 10, 10, 10, 10};
    const char* words[] = {"the ", "and ", "of ", "a", "b", "c", "d", "e",
                           "f",    "g",    "h",   "i", "jk"};
    for (int i = 0; i < 13; i++) e.push_back({ToBytes(words[i]), true, lengths[i]});
    return e;
}

struct HuffBook {
    palmfix::HuffCdicEncoder enc;
    HuffCdicDecoder dec;
    std::vector<Bytes> records;  // kept alive for the decoder's views

    explicit HuffBook(palmfix::HuffCdicEncoder encoder) : enc(std::move(encoder)) {}
    bool Load() {
        records.push_back(enc.HuffRecord());
        for (Bytes& r : enc.CdicRecords()) records.push_back(std::move(r));
        if (!dec.SetHuffData(records[0])) return false;
        for (size_t i = 1; i < records.size(); i++) {
            if (!dec.AddCdicData(records[i])) return false;
        }
        return true;
    }
    std::optional<std::string> Decode(const Bytes& in) {
        std::string out;
        if (!dec.Decode(in, out)) return std::nullopt;
        return out;
    }
};

}  // namespace

TEST(HuffCdicDecoder, MultiLevelCodesAcrossTwoDictionaryRecords) {
    HuffBook book(palmfix::HuffCdicEncoder(MultiLevelEntries(), 3));
    ASSERT_TRUE(book.Load());
    ASSERT_EQ(book.records.size(), 3u);  // HUFF and two CDIC
    struct Case {
        std::vector<int> symbols;
        std::string text;
    } cases[] = {
        {{0}, "the "},
        {{12, 11, 10, 9}, "jkihg"},                    // the 10-bit codes
        {{7, 8, 6, 5, 4, 3}, "efdcba"},                // 9-bit codes between short ones
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "the and of abcdefghijk"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, "the the the the the the the the the "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book.Decode(book.enc.Encode(c.symbols)), c.text);
    }
}

TEST(HuffCdicDecoder, NestedEntriesExpandAndAreReused) {
    auto entries = MultiLevelEntries();
    HuffBook book(palmfix::HuffCdicEncoder(entries, 3));
    // Entry 6 ("d", 7 bits) becomes Huffman data for "of the and ".
    book.enc.SetEntryBytes(6, book.enc.Encode({2, 0, 1}), false);
    ASSERT_TRUE(book.Load());
    EXPECT_EQ(book.Decode(book.enc.Encode({3, 6, 4, 6})), "aof the and bof the and ");
    // A second record reuses the remembered expansion.
    EXPECT_EQ(book.Decode(book.enc.Encode({6})), "of the and ");
}

TEST(HuffCdicDecoder, EntriesThatContainThemselvesFail) {
    {
        HuffBook book(palmfix::HuffCdicEncoder(MultiLevelEntries(), 3));
        book.enc.SetEntryBytes(5, book.enc.Encode({0, 5}), false);  // "c" = "the " + "c"
        ASSERT_TRUE(book.Load());
        EXPECT_FALSE(book.Decode(book.enc.Encode({5})));
        EXPECT_EQ(book.Decode(book.enc.Encode({0})), "the ");  // the decoder is still usable
    }
    {
        HuffBook book(palmfix::HuffCdicEncoder(MultiLevelEntries(), 3));
        book.enc.SetEntryBytes(4, book.enc.Encode({5}), false);  // b -> c -> b
        book.enc.SetEntryBytes(5, book.enc.Encode({4}), false);
        ASSERT_TRUE(book.Load());
        EXPECT_FALSE(book.Decode(book.enc.Encode({4})));
    }
}

TEST(HuffCdicDecoder, BrokenDataFails) {
    HuffBook book(palmfix::HuffCdicEncoder(MultiLevelEntries(), 3));
    book.enc.SetEntryBytes(3, Bytes(128, 'x'), true);  // a literal longer than 127 bytes
    ASSERT_TRUE(book.Load());
    EXPECT_FALSE(book.Decode(book.enc.Encode({3})));
    // A code that runs past the end of the data: the 9-bit code of "e" is
    // 000000010, cut after its first byte. (Cut zero bits would read as
    // padding.)
    Bytes cut = book.enc.Encode({7});
    cut.pop_back();
    EXPECT_FALSE(book.Decode(cut));
    // Trailing zero padding shorter than a byte is fine.
    EXPECT_EQ(book.Decode(book.enc.Encode({1, 1, 1})), "and and and ");
}

TEST(HuffCdicDecoder, CodeLengthsBeyond32Fail) {
    palmfix::HuffCdicEncoder enc(MultiLevelEntries(), 3);
    Bytes huff = enc.HuffRecord();
    // Every first-level entry says "at least 9 bits, search on", and no
    // length range ever matches: the search must stop after 32 bits.
    for (int i = 0; i < 256; i++) {
        Bytes d;
        palmfix::PutBE32(d, 9);
        std::copy(d.begin(), d.end(), huff.begin() + 24 + 4 * i);
    }
    for (int i = 0; i < 64; i += 2) {
        std::fill(huff.begin() + 1048 + 4 * i, huff.begin() + 1048 + 4 * i + 4, 0xFF);
    }
    std::vector<Bytes> cdics = enc.CdicRecords();
    HuffCdicDecoder dec;
    ASSERT_TRUE(dec.SetHuffData(huff));
    for (const Bytes& c : cdics) ASSERT_TRUE(dec.AddCdicData(c));
    std::string out;
    EXPECT_FALSE(dec.Decode(Bytes{0x12, 0x34, 0x56, 0x78}, out));
    // A first-level entry with code length 0 is broken too.
    std::fill(huff.begin() + 24, huff.begin() + 24 + 1024, 0);
    HuffCdicDecoder dec2;
    ASSERT_TRUE(dec2.SetHuffData(huff));
    for (const Bytes& c : cdics) ASSERT_TRUE(dec2.AddCdicData(c));
    EXPECT_FALSE(dec2.Decode(Bytes{0x80}, out));
}

TEST(HuffCdicDecoder, RecordHeadersAreChecked) {
    palmfix::HuffCdicEncoder enc(MultiLevelEntries(), 3);
    Bytes huff = enc.HuffRecord();
    Bytes cdic = enc.CdicRecords()[0];
    struct Case {
        const char* name;
        Bytes huff;
        Bytes cdic;
        bool ok;
    } cases[] = {
        {"good", huff, cdic, true},
        {"short HUFF", Bytes(huff.begin(), huff.begin() + 1303), cdic, false},
        {"HUFF table offset", [&] { Bytes h = huff; h[15] = 25; return h; }(), cdic, false},
        {"HUFF magic", [&] { Bytes h = huff; h[0] = 'h'; return h; }(), cdic, false},
        {"CDIC header length", huff, [&] { Bytes c = cdic; c[7] = 17; return c; }(), false},
        {"CDIC too short", huff, Bytes(cdic.begin(), cdic.begin() + 15), false},
        // 2^8 slots need more than 256 bytes of data.
        {"CDIC code length too large", huff, [&] { Bytes c = cdic; c[15] = 8; return c; }(), false},
    };
    for (const Case& c : cases) {
        HuffCdicDecoder dec;
        bool ok = dec.SetHuffData(c.huff) && dec.AddCdicData(c.cdic);
        EXPECT_EQ(ok, c.ok) << c.name;
    }
    HuffCdicDecoder dec;
    ASSERT_TRUE(dec.SetHuffData(huff));
    for (size_t i = 0; i < HuffCdicDecoder::kMaxCdicRecords; i++) ASSERT_TRUE(dec.AddCdicData(cdic));
    EXPECT_FALSE(dec.AddCdicData(cdic)) << "33 dictionary records";
}

namespace {

// A TCR file: the header, 256 dictionary entries, then the codes.
std::string MakeTcr(const std::vector<std::string>& dict, const std::vector<int>& codes) {
    std::string out = "!!8-Bit!!";
    for (const std::string& e : dict) {
        out.push_back((char)e.size());
        out.append(e);
    }
    for (int c : codes) out.push_back((char)c);
    return out;
}

}  // namespace

TEST(TcrDecompress, EveryDictionaryEntryIsUsable) {
    std::vector<std::string> dict(256);
    for (int k = 0; k < 256; k++) dict[k] = "<" + std::to_string(k) + ">";
    dict[7] = "";                      // an empty entry
    dict[200] = std::string(255, 'z');  // the longest one
    std::vector<int> codes;
    std::string expected;
    for (int k = 255; k >= 0; k--) {
        codes.push_back(k);
        expected += dict[k];
    }
    EXPECT_EQ(TcrDecompress(MakeTcr(dict, codes)), expected);
    EXPECT_EQ(TcrDecompress(MakeTcr(dict, {})), "");
}

TEST(TcrDecompress, DamagedFilesComeBackUnchanged) {
    std::vector<std::string> dict(256, "ab");
    std::string whole = MakeTcr(dict, {1, 2, 3});
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"ends inside the dictionary", whole.substr(0, 9 + 3 * 100 + 1)},
        {"ends inside an entry's length", whole.substr(0, 9 + 3 * 255 + 2)},
        {"header only", "!!8-Bit!!"},
        {"no header", "plain text"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TcrDecompress(c.data), c.data) << c.name;
    }
    EXPECT_EQ(TcrDecompress(whole), "ababab");
}

TEST(TcrDecompress, OutputStopsAtTheBound) {
    std::vector<std::string> dict(256, std::string(255, 'x'));
    std::string tcr = MakeTcr(dict, std::vector<int>(1000, 9));  // 255000 bytes
    EXPECT_EQ(TcrDecompress(tcr, 1000), std::string(1000, 'x'));
    EXPECT_EQ(TcrDecompress(tcr).size(), 255000u);
}
