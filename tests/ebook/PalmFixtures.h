// Builders for small Palm database fixtures: PDB files, MOBI record 0 with
// EXTH, a trivial PalmDOC encoder and a HUFF/CDIC encoder, so tests can state
// exactly which bytes a reader meets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palmfix {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view s);
void PutBE16(Bytes& b, uint32_t v);
void PutBE32(Bytes& b, uint32_t v);

// A database of the given type and creator ("BOOKMOBI", "TEXtREAd") holding
// the records in order.
Bytes MakePdb(std::string_view typeCreator, const std::vector<Bytes>& records,
              std::string_view name = "fixture");

// PalmDOC compression that only uses literal bytes and literal runs: valid
// input for the decompressor, easy to state.
Bytes PalmDocLiterals(std::string_view text);

// A HUFF record and its CDIC records for a dictionary of entries with chosen
// code lengths, and the encoder for sequences of entry numbers.
struct HuffEntry {
    Bytes bytes;
    bool literal = true;
    int codeLength = 0;  // 1..32; the lengths must satisfy Kraft's inequality
};

class HuffCdicEncoder {
  public:
    // `cdicCodeLength`: slots per CDIC record are 2^cdicCodeLength.
    HuffCdicEncoder(std::vector<HuffEntry> entries, int cdicCodeLength);
    // Bits of the codes of the given entries (by their position in the list
    // given to the constructor), zero-padded to whole bytes.
    Bytes Encode(const std::vector<int>& symbols) const;
    Bytes HuffRecord() const;
    std::vector<Bytes> CdicRecords() const;
    // Replaces an entry's bytes after construction (for entries that hold
    // Huffman data themselves, which needs the codes first).
    void SetEntryBytes(int symbol, Bytes bytes, bool literal);

  private:
    std::vector<HuffEntry> entries_;
    int cdicCodeLength_;
    std::vector<uint32_t> code_;   // per symbol
    std::vector<uint32_t> index_;  // per symbol: its dictionary index
    uint32_t dict1_[256] = {};
    uint32_t minCode_[33] = {};
    uint32_t maxCode_[33] = {};
};

// A MOBI book: record 0 with the PalmDOC and MOBI headers and an EXTH block,
// then text records, then other records (images, HUFF/CDIC ...).
struct MobiSpec {
    uint16_t compression = 1;
    std::vector<Bytes> textRecords;  // already compressed as `compression` says
    uint32_t textLength = 0;         // 0: the sum of the text records' sizes
    uint32_t codePage = 65001;
    uint16_t encryption = 0;
    uint16_t extraFlags = 0;
    uint32_t headerLength = 232;
    std::string fullName = "Fixture Book";
    std::vector<std::pair<uint32_t, Bytes>> exth;  // (type, data)
    bool exthFlag = true;
    std::vector<Bytes> trailingRecords;  // after the text records
    uint32_t firstImage = 0xFFFFFFFF;    // record number, or none
    uint32_t firstHuff = 0;
    uint32_t huffCount = 0;
};
Bytes MakeMobi(const MobiSpec& spec);
// Record 0 alone (for tests that build the database themselves).
Bytes MobiRecord0(const MobiSpec& spec, size_t recordCount);

}  // namespace palmfix
