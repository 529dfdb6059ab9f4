// The text compressions of Palm database books: PalmDOC LZ77 (PalmDoc,
// TealDoc and most MOBI books) and the MOBI Huffman scheme with its
// dictionary records (HUFF/CDIC).
//
// Both decode one text record at a time and append it to the book's text.
// A text record's size field is 16 bits, so no honest record decodes to more
// than kMaxRecordText bytes; a record that would is damaged and fails, which
// also bounds what a hostile record can make us produce.
//
// Threading: PalmDocDecompress is reentrant. A HuffCdicDecoder belongs to
// one thread at a time (it keeps a scratch buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr size_t kMaxRecordText = 1u << 16;

// Appends the decompressed record to `out`. Fails (and leaves `out` as it
// was) on a literal run or a back-reference pair cut off by the end of the
// input, a back reference of distance 0 or before the start of this
// record's output, or more than `maxOut` bytes of output.
bool PalmDocDecompress(std::span<const uint8_t> in, std::string& out,
                       size_t maxOut = kMaxRecordText);

// Decodes MOBI Huffman-compressed text. Set up with the HUFF record and then
// the CDIC records (at most 32), all of which must stay alive (they are views
// into the book file).
class HuffCdicDecoder {
  public:
    static constexpr size_t kMaxCdicRecords = 32;
    // Dictionary entries may contain Huffman data themselves; deeper nesting
    // than this only happens in damaged or hostile files.
    static constexpr int kMaxDepth = 32;

    bool SetHuffData(std::span<const uint8_t> huff);
    bool AddCdicData(std::span<const uint8_t> cdic);

    // Appends the decoded record to `out`; false (with `out` unchanged) when
    // the data is broken: a code that is not in the tables, a dictionary
    // entry outside its record, a literal over 127 bytes, an entry that
    // contains itself, nesting deeper than kMaxDepth, more than `maxOut`
    // bytes of output, or more work than the output justifies (see below).
    bool Decode(std::span<const uint8_t> in, std::string& out, size_t maxOut = kMaxRecordText);

  private:
    struct Sink;
    // The expansion of one dictionary entry, once known: `length` bytes at
    // `offset` in expansions_.
    struct Expansion {
        uint32_t offset = 0;
        uint32_t length = kUnknown;
    };
    static constexpr uint32_t kUnknown = UINT32_MAX;

    bool DecodeBits(const uint8_t* data, size_t len, Sink& sink, int depth);
    bool AppendEntry(uint32_t index, Sink& sink, int depth);
    bool ExpandEntry(uint32_t record, uint32_t slot, Sink& sink, int depth, Expansion& exp);

    uint32_t dict1_[256] = {};
    // Smallest and largest code of each code length 1..32 (index 0 unused).
    uint32_t minCode_[33] = {};
    uint32_t maxCode_[33] = {};
    bool haveHuff_ = false;
    std::vector<std::span<const uint8_t>> cdics_;  // data after each 16-byte header
    uint32_t codeLength_ = 32;
    // Entries being expanded, innermost last: an entry met again inside its
    // own expansion is a loop.
    uint32_t active_[kMaxDepth] = {};
    std::vector<char> scratch_;
    // Entries are expanded once and then copied: real books use a few
    // thousand entries millions of times. expansionIndex_[record] is where
    // that record's slots start in expansionSlots_.
    std::vector<size_t> expansionIndex_;
    std::vector<Expansion> expansionSlots_;
    std::string expansions_;
    // Codes decoded over the decoder's lifetime and the bytes they produced:
    // nested entries that produce nothing could otherwise make a small file
    // take exponential time, so work beyond a fixed allowance plus a
    // multiple of the output fails.
    uint64_t steps_ = 0;
    uint64_t produced_ = 0;
};
