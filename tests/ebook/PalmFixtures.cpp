/*
 * Builds byte-level fixtures for the Palm ebook tests. It provides big-endian writers, a PDB
 * builder that lays out the header, the record list and the records, and a PalmDoc encoder that
 * uses only literals. HuffCdicEncoder works out every code and dictionary index once, in its
 * constructor; Encode, HuffRecord and CdicRecords all read that state. SetEntryBytes changes only
 * an entry's bytes and literal flag, so it can be called before CdicRecords without moving any
 * code. MakeMobi puts the record 0 from MobiRecord0 before the text and trailing records and wraps
 * them all with MakePdb.
 */
#include "PalmFixtures.h"

#include <algorithm>
#include <cassert>
#include <map>

namespace palmfix {

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

void PutBE16(Bytes& b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void PutBE32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back((uint8_t)(v >> shift));
}

// Example: records of 16 and 100 bytes start at 78 + 16 + 2 = 96 and at 112.
Bytes MakePdb(std::string_view typeCreator, const std::vector<Bytes>& records,
              std::string_view name) {
    Bytes out(78, 0);
    // At most 31 name bytes are copied, so byte 31 of the zeroed header always stays zero.
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 31), out.begin());
    std::copy(typeCreator.begin(), typeCreator.end(), out.begin() + 60);
    out[76] = (uint8_t)(records.size() >> 8);
    out[77] = (uint8_t)records.size();
    // The first record starts after the 78-byte header, one 8-byte entry per record, and two
    // padding bytes.
    uint32_t offset = (uint32_t)(78 + 8 * records.size() + 2);
    for (size_t i = 0; i < records.size(); i++) {
        PutBE32(out, offset);
        // The record's position is written as the second 4-byte value of its entry.
        PutBE32(out, (uint32_t)i);
        offset += (uint32_t)records[i].size();
    }
    out.push_back(0);
    out.push_back(0);
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// The tests use this to build a history for back-references without any pair codes.
Bytes PalmDocLiterals(std::string_view text) {
    Bytes out;
    for (unsigned char c : text) {
        // Zero and 0x09–0x7F stand for themselves. Every other byte value is read as a run length
        // or a code, so it goes out as a one-byte literal run and takes two bytes.
        if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
            out.push_back(c);
        } else {
            out.push_back(1);  // a literal run of one byte
            out.push_back(c);
        }
    }
    return out;
}

HuffCdicEncoder::HuffCdicEncoder(std::vector<HuffEntry> entries, int cdicCodeLength)
    : entries_(std::move(entries)), cdicCodeLength_(cdicCodeLength) {
    // Canonical codes in the order the decoder expects: the longest codes
    // take the smallest values, so every longer code's prefix of length L is
    // below minCode[L].
    size_t n = entries_.size();
    code_.assign(n, 0);
    index_.assign(n, 0);
    std::map<int, std::vector<int>> byLength;
    for (size_t i = 0; i < n; i++) byLength[entries_[i].codeLength].push_back((int)i);
    // Example for lengths {A:1, B:2, C:2}: at length 2, B and C get codes 0 and 1 and indices 1
    // and 0, with maxCode 1. Then next = (0+2+1)>>1 = 1, so A gets code 1, index 2, maxCode 2+1 =
    // 3. That gives codes "1", "00" and "01", and index = maxCode - code in each case.
    uint64_t next = 0;
    uint32_t nextIndex = 0;
    for (int len = 32; len >= 1; len--) {
        minCode_[len] = (uint32_t)next;
        const std::vector<int>& group = byLength[len];
        for (size_t j = 0; j < group.size(); j++) code_[group[j]] = (uint32_t)(next + j);
        // Within a length, dictionary indices fall as codes rise, so that
        // index = maxCode[L] - code.
        for (size_t j = 0; j < group.size(); j++) {
            index_[group[j]] = nextIndex + (uint32_t)(group.size() - 1 - j);
        }
        // An unused length keeps maxCode 0.
        maxCode_[len] = group.empty() ? 0 : nextIndex + (uint32_t)(next + group.size() - 1);
        nextIndex += (uint32_t)group.size();
        // Rounding up when dropping a bit puts the shorter codes above every prefix of the longer
        // ones.
        next = (next + group.size() + 1) >> 1;
    }
    // First-level table: prefixes of codes up to 8 bits resolve at once;
    // longer codes start the search at 9 bits.
    for (uint32_t p = 0; p < 256; p++) {
        dict1_[p] = 9;  // not terminal: search from length 9
        for (size_t i = 0; i < n; i++) {
            int len = entries_[i].codeLength;
            // The entry applies when the top len bits of p equal its code, so all 2^(8-len) bytes
            // that share that prefix resolve to it.
            if (len <= 8 && (p >> (8 - len)) == code_[i]) {
                // The value is the length, the 0x80 terminal flag, and index + code (which equals
                // maxCode for that length) in the upper bits. For A in the example above this is 1
                // | 0x80 | 3 << 8 = 0x381.
                dict1_[p] = (uint32_t)len | 0x80 | (index_[i] + code_[i]) << 8;
            }
        }
    }
}

void HuffCdicEncoder::SetEntryBytes(int symbol, Bytes bytes, bool literal) {
    entries_[symbol].bytes = std::move(bytes);
    entries_[symbol].literal = literal;
}

Bytes HuffCdicEncoder::Encode(const std::vector<int>& symbols) const {
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    for (int s : symbols) {
        int len = entries_[s].codeLength;
        // Bits enter most-significant first. At most 7 bits stay pending and lengths are at most
        // 32, so the uint64 never loses bits that have not been written.
        acc = (acc << len) | code_[s];
        bits += len;
        while (bits >= 8) {
            bits -= 8;
            out.push_back((uint8_t)(acc >> bits));
        }
    }
    // The last partial byte is padded on the right with zero bits.
    if (bits > 0) out.push_back((uint8_t)(acc << (8 - bits)));
    return out;
}

Bytes HuffCdicEncoder::HuffRecord() const {
    Bytes out = ToBytes("HUFF");
    // The 1024-byte first-level table starts at byte 24, and the 32 min/max pairs start at byte
    // 1048, which makes a 1304-byte record.
    for (uint32_t v : {24u, 24u, 1048u, 1304u, 2328u}) PutBE32(out, v);
    for (uint32_t d : dict1_) PutBE32(out, d);
    for (int len = 1; len <= 32; len++) {
        PutBE32(out, minCode_[len]);
        PutBE32(out, maxCode_[len]);
    }
    return out;
}

std::vector<Bytes> HuffCdicEncoder::CdicRecords() const {
    // Entries by dictionary index.
    std::vector<const HuffEntry*> byIndex(entries_.size());
    // Inverts index_ so that slots are written in dictionary-index order, not in entry order.
    for (size_t i = 0; i < entries_.size(); i++) byIndex[index_[i]] = &entries_[i];
    // Example: 13 entries with code length 3 make 8 slots per record, so two records hold 8 and 5
    // entries, and the second table is zero-filled after 5 offsets.
    size_t perRecord = (size_t)1 << cdicCodeLength_;
    std::vector<Bytes> records;
    for (size_t first = 0; first < byIndex.size(); first += perRecord) {
        size_t count = std::min(perRecord, byIndex.size() - first);
        Bytes table, body;
        size_t tableSize = 2 * perRecord;  // a full table keeps the record large enough
        for (size_t k = 0; k < count; k++) {
            const HuffEntry* e = byIndex[first + k];
            // Offsets count from the start of the table, so the first entry is at tableSize.
            PutBE16(table, (uint32_t)(tableSize + body.size()));
            // A 16-bit length with 0x8000 marking a literal comes before each entry's bytes.
            PutBE16(body, (uint32_t)e->bytes.size() | (e->literal ? 0x8000 : 0));
            body.insert(body.end(), e->bytes.begin(), e->bytes.end());
        }
        table.resize(tableSize, 0);
        Bytes rec = ToBytes("CDIC");
        PutBE32(rec, 16);
        // Every record carries the total entry count, not its own.
        PutBE32(rec, (uint32_t)byIndex.size());
        PutBE32(rec, (uint32_t)cdicCodeLength_);
        rec.insert(rec.end(), table.begin(), table.end());
        rec.insert(rec.end(), body.begin(), body.end());
        records.push_back(std::move(rec));
    }
    return records;
}

Bytes MobiRecord0(const MobiSpec& spec, size_t recordCount) {
    uint32_t textLength = spec.textLength;
    // A zero textLength means the sum of the text records, for example 4096 + 100 = 4196.
    if (textLength == 0) {
        for (const Bytes& r : spec.textRecords) textLength += (uint32_t)r.size();
    }
    Bytes r;
    PutBE16(r, spec.compression);
    PutBE16(r, 0);
    PutBE32(r, textLength);
    PutBE16(r, (uint32_t)spec.textRecords.size());
    PutBE16(r, 4096);
    PutBE16(r, spec.encryption);
    PutBE16(r, 0);
    // MOBI header.
    Bytes h = ToBytes("MOBI");
    PutBE32(h, spec.headerLength);
    PutBE32(h, 2);  // book type
    PutBE32(h, spec.codePage);
    // Fields are filled by offset within the header, so it is sized to headerLength before set32
    // writes into it.
    h.resize(spec.headerLength, 0);
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) h[at + i] = (uint8_t)(v >> (24 - 8 * i));
    };
    set32(92, spec.firstImage);
    set32(96, spec.firstHuff);
    set32(100, spec.huffCount);
    set32(112, spec.exthFlag ? 0x40 : 0);
    // The extra flags are written only when the header reaches byte 227.
    if (spec.headerLength >= 228) {
        h[226] = (uint8_t)(spec.extraFlags >> 8);
        h[227] = (uint8_t)spec.extraFlags;
    }
    Bytes exth;
    if (spec.exthFlag) {
        Bytes items;
        for (const auto& [type, data] : spec.exth) {
            PutBE32(items, type);
            PutBE32(items, (uint32_t)data.size() + 8);
            items.insert(items.end(), data.begin(), data.end());
        }
        exth = ToBytes("EXTH");
        // The EXTH length counts its 12-byte header, and each item's length counts its own 8 bytes
        // of type and length.
        PutBE32(exth, (uint32_t)items.size() + 12);
        PutBE32(exth, (uint32_t)spec.exth.size());
        exth.insert(exth.end(), items.begin(), items.end());
    }
    // The full name offset counts from the start of record 0: the 16-byte PalmDoc header, the MOBI
    // header, then EXTH.
    size_t nameOffset = 16 + h.size() + exth.size();
    set32(68, (uint32_t)nameOffset);
    set32(72, (uint32_t)spec.fullName.size());
    r.insert(r.end(), h.begin(), h.end());
    r.insert(r.end(), exth.begin(), exth.end());
    r.insert(r.end(), spec.fullName.begin(), spec.fullName.end());
    // Adds at least two zero bytes after the name and pads the record to at least 132 bytes.
    r.resize(std::max<size_t>(r.size() + 2, 132), 0);
    (void)recordCount;
    return r;
}

Bytes MakeMobi(const MobiSpec& spec) {
    std::vector<Bytes> records;
    size_t count = 1 + spec.textRecords.size() + spec.trailingRecords.size();
    // Record 0 has to come first, followed by the text records and then the trailing ones, in the
    // order given.
    records.push_back(MobiRecord0(spec, count));
    for (const Bytes& t : spec.textRecords) records.push_back(t);
    for (const Bytes& t : spec.trailingRecords) records.push_back(t);
    return MakePdb("BOOKMOBI", records);
}

}  // namespace palmfix
