#include "utils/ArchiveHeaders.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Comments are metadata: anything larger is not worth reading.
constexpr size_t kMaxComment = 1 << 20;
// Comments sit right after the main header; a few blocks are enough.
constexpr int kMaxBlocks = 64;

uint16_t Le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A bounds-checked reader over one header's bytes.
class Cursor {
  public:
    explicit Cursor(const Bytes& b) : b_(b) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    // RAR 5 variable-length integer: 7 bits per byte, low bits first.
    uint64_t Vint() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= b_.size()) {
                break;
            }
            uint8_t c = b_[pos_++];
            v |= (uint64_t)(c & 0x7F) << shift;
            if (!(c & 0x80)) {
                return v;
            }
        }
        ok_ = false;
        return 0;
    }
    void Skip(size_t n) {
        if (n > b_.size() - pos_) {
            ok_ = false;
            pos_ = b_.size();
        } else {
            pos_ += n;
        }
    }
    std::string Text(size_t n) {
        if (n > b_.size() - pos_) {
            ok_ = false;
            return {};
        }
        std::string s((const char*)b_.data() + pos_, n);
        pos_ += n;
        return s;
    }

  private:
    const Bytes& b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

std::string ReadStoredComment(const ArchiveRangeReader& read, uint64_t offset, uint64_t size) {
    if (size > kMaxComment) {
        return {};
    }
    Bytes data = read(offset, (size_t)size);
    return std::string(data.begin(), data.end());
}

// RAR 4: fixed little-endian block headers (CRC 2, type 1, flags 2, size 2,
// then 4 more bytes of data size when flag 0x8000 is set).
RarArchiveInfo ReadRar4(const ArchiveRangeReader& read) {
    RarArchiveInfo info;
    uint64_t offset = 7;
    for (int block = 0; block < kMaxBlocks; block++) {
        Bytes head = read(offset, 11);
        if (head.size() < 7) {
            break;
        }
        uint8_t type = head[2];
        uint16_t flags = Le16(&head[3]);
        uint16_t headSize = Le16(&head[5]);
        if (headSize < 7) {
            break;
        }
        uint64_t dataSize = 0;
        if (flags & 0x8000) {
            if (head.size() < 11) {
                break;
            }
            dataSize = Le32(&head[7]);
        }
        if (type == 0x73) {  // main header
            info.solid = flags & 0x0008;
            info.headersEncrypted = flags & 0x0080;
            info.hasPackedComment |= (flags & 0x0002) != 0;  // old-style comment
            if (info.headersEncrypted) {
                break;
            }
        } else if (type == 0x75) {  // old-style comment block
            info.hasPackedComment = true;
        } else if (type == 0x7A) {  // service header: "CMT" holds the comment
            Bytes h = read(offset, headSize);
            bool large = flags & 0x0100;
            size_t nameAt = large ? 40 : 32;
            if (h.size() >= nameAt && h.size() == headSize) {
                uint16_t nameSize = Le16(&h[26]);
                uint8_t method = h[25];
                if (nameSize == 3 && nameAt + 3 <= h.size() && memcmp(&h[nameAt], "CMT", 3) == 0) {
                    if (method == 0x30) {  // stored
                        info.comment = ReadStoredComment(read, offset + headSize, dataSize);
                    } else {
                        info.hasPackedComment = true;
                    }
                }
            }
        } else if (type == 0x74 || type == 0x7B) {  // first file, or end of archive
            break;
        }
        offset += headSize + dataSize;
    }
    return info;
}

// RAR 5: CRC32, header size (vint), then type, flags, optional extra and
// data sizes, all vints.
RarArchiveInfo ReadRar5(const ArchiveRangeReader& read) {
    RarArchiveInfo info;
    uint64_t offset = 8;
    for (int block = 0; block < kMaxBlocks; block++) {
        Bytes pre = read(offset + 4, 3);
        Cursor sizeCursor(pre);
        uint64_t headSize = sizeCursor.Vint();
        // Headers are at most 2 MB by the format's own rule.
        if (!sizeCursor.ok() || headSize == 0 || headSize > (2u << 20)) {
            break;
        }
        uint64_t headStart = offset + 4 + sizeCursor.pos();
        Bytes h = read(headStart, (size_t)headSize);
        if (h.size() != headSize) {
            break;
        }
        Cursor c(h);
        uint64_t type = c.Vint();
        uint64_t flags = c.Vint();
        if (flags & 1) {
            c.Vint();  // extra area size
        }
        uint64_t dataSize = (flags & 2) ? c.Vint() : 0;
        if (!c.ok()) {
            break;
        }
        if (type == 1) {  // main archive header
            info.solid = c.Vint() & 0x0004;
        } else if (type == 4) {  // archive encryption header: the rest is ciphertext
            info.headersEncrypted = true;
            break;
        } else if (type == 3) {  // service header
            uint64_t fileFlags = c.Vint();
            c.Vint();  // unpacked size
            c.Vint();  // attributes
            c.Skip((fileFlags & 2) ? 4 : 0);  // modification time
            c.Skip((fileFlags & 4) ? 4 : 0);  // data CRC32
            uint64_t compression = c.Vint();
            c.Vint();  // host OS
            uint64_t nameSize = c.Vint();
            std::string name = nameSize <= 16 ? c.Text((size_t)nameSize) : std::string();
            if (c.ok() && name == "CMT") {
                if (((compression >> 7) & 7) == 0) {  // stored
                    info.comment = ReadStoredComment(read, headStart + headSize, dataSize);
                } else {
                    info.hasPackedComment = true;
                }
            }
        } else if (type == 2 || type == 5) {  // first file, or end of archive
            break;
        }
        offset = headStart + headSize + dataSize;
    }
    return info;
}

}  // namespace

std::string ReadZipComment(const ArchiveRangeReader& read, uint64_t archiveSize) {
    const uint64_t recordSize = 22;
    uint64_t tailSize = std::min<uint64_t>(archiveSize, recordSize + 0xFFFF);
    if (tailSize < recordSize) {
        return {};
    }
    Bytes tail = read(archiveSize - tailSize, (size_t)tailSize);
    if (tail.size() < recordSize) {
        return {};
    }
    // The record is the last "PK\5\6" whose comment fits in the file.
    for (size_t pos = tail.size() - recordSize + 1; pos-- > 0;) {
        if (memcmp(&tail[pos], "PK\x05\x06", 4) != 0) {
            continue;
        }
        size_t length = Le16(&tail[pos + 20]);
        if (pos + recordSize + length <= tail.size()) {
            auto start = tail.begin() + (ptrdiff_t)(pos + recordSize);
            return std::string(start, start + (ptrdiff_t)length);
        }
    }
    return {};
}

RarArchiveInfo ReadRarArchiveInfo(const ArchiveRangeReader& read) {
    Bytes sig = read(0, 8);
    if (sig.size() >= 7 && memcmp(sig.data(), "Rar!\x1A\x07\x00", 7) == 0) {
        return ReadRar4(read);
    }
    if (sig.size() == 8 && memcmp(sig.data(), "Rar!\x1A\x07\x01\x00", 8) == 0) {
        return ReadRar5(read);
    }
    return {};
}
