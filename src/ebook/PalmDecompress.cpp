#include "ebook/PalmDecompress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ebook/PdbReader.h"

namespace {

// Short copies are done 8 or 16 bytes at a time, so the output buffer has
// this much room beyond `cap` that may receive garbage.
constexpr size_t kDecodeSlack = 16;

// Decodes into base[0, cap). With Checked false the caller guarantees cap
// is at least 5 bytes per input byte, which no input can exceed, so the
// per-byte room checks go away. The output size, or SIZE_MAX on failure.
template <bool Checked>
size_t PalmDocDecode(const uint8_t* p, const uint8_t* end, char* base, size_t cap) {
    constexpr size_t kFail = SIZE_MAX;
    size_t o = 0;
    while (p < end) {
        uint8_t b = *p++;
        // Single bytes (0x00, 0x09..0x7F) and space-plus-byte codes (0xC0 and
        // up) are the most common codes and hard to predict apart, so both
        // take one branch-free path: two bytes are written, the second is
        // kept only for a space-plus-byte code.
        bool run = (uint8_t)(b - 1) < 8;
        bool pair = (uint8_t)(b - 0x80) < 0x40;
        if (!run && !pair) {
            size_t spaced = b >= 0xC0;
            if (Checked && cap - o < 1 + spaced) return kFail;
            base[o] = spaced ? ' ' : (char)b;
            base[o + 1] = (char)(b ^ 0x80);
            o += 1 + spaced;
            continue;
        }
        if (run) {
            if ((size_t)(end - p) < b || (Checked && cap - o < b)) return kFail;
            if (end - p >= 8) {
                memcpy(base + o, p, 8);  // b is 1..8; the rest lands in the slack
            } else {
                memcpy(base + o, p, b);
            }
            o += b;
            p += b;
        } else {
            if (p == end) return kFail;
            uint8_t c = *p++;
            size_t distance = (((size_t)b << 8 | c) >> 3) & 0x7FF;
            size_t length = (c & 7) + 3;
            if (distance == 0 || distance > o || (Checked && cap - o < length)) return kFail;
            char* d = base + o;
            const char* s = d - distance;
            if (distance >= 16) {
                memcpy(d, s, 16);  // length is 3..10; the rest is overwritten or slack
            } else if (distance >= length) {
                memcpy(d, s, length);
            } else {
                // Overlapping: a repeated run, copied byte by byte.
                for (size_t k = 0; k < length; k++) d[k] = s[k];
            }
            o += length;
        }
    }
    return o;
}

}  // namespace

bool PalmDocDecompress(std::span<const uint8_t> in, std::string& out, size_t maxOut) {
    // One input byte yields at most 5 output bytes (a 2-byte pair copies up
    // to 10).
    const size_t bound = in.size() * 5;
    const size_t cap = std::min(maxOut, bound);
    // Records decode into a buffer kept for the thread and are then appended:
    // growing `out` by the worst case for every record would zero-fill five
    // times the text and outgrow the room the caller reserved for it.
    thread_local std::vector<char> scratch;
    if (scratch.size() < cap + kDecodeSlack) {
        scratch.resize(cap + kDecodeSlack);
    }
    const uint8_t* p = in.data();
    size_t n = bound <= maxOut ? PalmDocDecode<false>(p, p + in.size(), scratch.data(), cap)
                               : PalmDocDecode<true>(p, p + in.size(), scratch.data(), cap);
    if (n == SIZE_MAX) {
        return false;
    }
    out.append(scratch.data(), n);
    return true;
}

namespace {

constexpr size_t kHuffSize = 1304;  // header, 256 first-level entries, 32 code ranges
constexpr size_t kCdicHeaderSize = 16;
// Codes any record may decode before the work has to be paid for by output.
constexpr uint64_t kStepAllowance = 1u << 20;
constexpr uint64_t kStepsPerOutputByte = 16;
// Expansions are copied in blocks of this size when they fit, into buffers
// that keep this much slack at their end.
constexpr size_t kCopyBlock = 16;
// Memory for remembered expansions; past it entries are expanded each time.
constexpr size_t kMaxExpansionBytes = 32u << 20;

// The 32 bits at bit position `pos` of data zero-padded beyond `len`.
inline uint32_t Read32(const uint8_t* data, size_t len, uint64_t pos) {
    size_t byte = (size_t)(pos >> 3);
    unsigned shift = (unsigned)(pos & 7);
    uint64_t v = 0;
    if (byte + 8 <= len) {
        for (int i = 0; i < 8; i++) v = v << 8 | data[byte + i];
    } else {
        for (size_t i = 0; i < 8; i++) v = v << 8 | (byte + i < len ? data[byte + i] : 0);
    }
    return (uint32_t)((v << shift) >> 32);
}

}  // namespace

struct HuffCdicDecoder::Sink {
    char* p;
    char* end;
};

bool HuffCdicDecoder::SetHuffData(std::span<const uint8_t> huff) {
    const uint8_t* d = huff.data();
    if (huff.size() < kHuffSize || memcmp(d, "HUFF", 4) != 0 || ReadBE32(d + 4) != 24 ||
        ReadBE32(d + 8) != 24 || ReadBE32(d + 12) != 1048) {
        return false;
    }
    for (int i = 0; i < 256; i++) dict1_[i] = ReadBE32(d + 24 + 4 * i);
    for (int len = 1; len <= 32; len++) {
        minCode_[len] = ReadBE32(d + 1048 + 8 * (len - 1));
        maxCode_[len] = ReadBE32(d + 1048 + 8 * (len - 1) + 4);
    }
    haveHuff_ = true;
    return true;
}

bool HuffCdicDecoder::AddCdicData(std::span<const uint8_t> cdic) {
    const uint8_t* d = cdic.data();
    if (cdics_.size() >= kMaxCdicRecords || cdic.size() < kCdicHeaderSize ||
        memcmp(d, "CDIC", 4) != 0 || ReadBE32(d + 4) != kCdicHeaderSize) {
        return false;
    }
    codeLength_ = std::min(codeLength_, ReadBE32(d + 12));
    // Records added earlier were checked against a longer or equal code
    // length, so only this one needs the test.
    std::span<const uint8_t> data = cdic.subspan(kCdicHeaderSize);
    if (codeLength_ >= 32 || data.size() <= ((uint64_t)1 << codeLength_)) return false;
    cdics_.push_back(data);
    // A slot's 2-byte offset must lie inside the record, so a record has at
    // most half its size in slots.
    expansionIndex_.push_back(expansionSlots_.size());
    expansionSlots_.resize(expansionSlots_.size() + data.size() / 2);
    return true;
}

bool HuffCdicDecoder::Decode(std::span<const uint8_t> in, std::string& out, size_t maxOut) {
    if (!haveHuff_ || cdics_.empty()) return false;
    if (scratch_.size() < maxOut + kCopyBlock) scratch_.resize(maxOut + kCopyBlock);
    Sink sink{scratch_.data(), scratch_.data() + maxOut};
    if (!DecodeBits(in.data(), in.size(), sink, 0)) return false;
    out.append(scratch_.data(), (size_t)(sink.p - scratch_.data()));
    return true;
}

bool HuffCdicDecoder::DecodeBits(const uint8_t* data, size_t len, Sink& sink, int depth) {
    const uint64_t totalBits = (uint64_t)len * 8;
    uint64_t pos = 0;
    uint32_t codeLen = 0;
    for (;;) {
        if (codeLen > totalBits - pos) return false;
        pos += codeLen;
        if (pos == totalBits) return true;
        uint32_t c = Read32(data, len, pos);
        if (totalBits - pos < 8 && c == 0) return true;  // padding at the end
        uint32_t d = dict1_[c >> 24];
        codeLen = d & 0x1F;
        if (codeLen == 0) return false;
        uint32_t maxCode;
        if (d & 0x80) {
            maxCode = d >> 8;
        } else {
            while (codeLen <= 32 && minCode_[codeLen] > (uint32_t)((uint64_t)c >> (32 - codeLen))) {
                codeLen++;
            }
            if (codeLen > 32) return false;
            maxCode = maxCode_[codeLen];
        }
        uint32_t index = maxCode - (uint32_t)((uint64_t)c >> (32 - codeLen));
        if (++steps_ > kStepAllowance + kStepsPerOutputByte * produced_) return false;
        if (!AppendEntry(index, sink, depth)) return false;
    }
}

bool HuffCdicDecoder::AppendEntry(uint32_t index, Sink& sink, int depth) {
    uint32_t record = index >> codeLength_;
    if (record >= cdics_.size()) return false;
    uint32_t slot = index & ((1u << codeLength_) - 1);
    size_t slotIndex = expansionIndex_[record] + slot;
    size_t slotsEnd = record + 1 < cdics_.size() ? expansionIndex_[record + 1] : expansionSlots_.size();
    if (slotIndex >= slotsEnd) return false;  // its offset would lie outside the record
    Expansion exp = expansionSlots_[slotIndex];
    if (exp.length == kUnknown) {
        if (!ExpandEntry(record, slot, sink, depth, exp)) return false;
        if (exp.length == kUnknown) return true;  // appended, but too big to remember
        expansionSlots_[slotIndex] = exp;
        return true;
    }
    if ((size_t)(sink.end - sink.p) < exp.length) return false;
    const char* from = expansions_.data() + exp.offset;
    if (exp.length <= kCopyBlock) {
        memcpy(sink.p, from, kCopyBlock);  // both buffers have the slack
    } else {
        memcpy(sink.p, from, exp.length);
    }
    sink.p += exp.length;
    produced_ += exp.length;
    return true;
}

// Appends a dictionary entry met for the first time and describes its
// expansion in `exp` (left unknown when it is not to be remembered).
bool HuffCdicDecoder::ExpandEntry(uint32_t record, uint32_t slot, Sink& sink, int depth,
                                  Expansion& exp) {
    std::span<const uint8_t> dict = cdics_[record];
    size_t offset = ReadBE16(dict.data() + slot * 2);
    if (offset + 2 > dict.size()) return false;
    uint16_t header = ReadBE16(dict.data() + offset);
    size_t length = header & 0x7FFF;
    if (offset + 2 + length > dict.size()) return false;
    const uint8_t* bytes = dict.data() + offset + 2;
    char* start = sink.p;
    if (header & 0x8000) {
        if (length > 127 || (size_t)(sink.end - sink.p) < length) return false;
        memcpy(sink.p, bytes, length);
        sink.p += length;
        produced_ += length;
    } else {
        uint32_t index = record << codeLength_ | slot;
        if (depth >= kMaxDepth) return false;
        for (int i = 0; i < depth; i++) {
            if (active_[i] == index) return false;  // the entry contains itself
        }
        active_[depth] = index;
        if (!DecodeBits(bytes, length, sink, depth + 1)) return false;
    }
    size_t produced = (size_t)(sink.p - start);
    if (expansions_.size() + produced + kCopyBlock > kMaxExpansionBytes) return true;
    // Keep kCopyBlock bytes of slack after the last expansion.
    if (expansions_.size() >= kCopyBlock) expansions_.resize(expansions_.size() - kCopyBlock);
    exp.offset = (uint32_t)expansions_.size();
    exp.length = (uint32_t)produced;
    expansions_.append(start, produced);
    expansions_.append(kCopyBlock, '\0');
    return true;
}
