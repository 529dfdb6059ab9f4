/*
 * Builds ZIP archives in memory for tests. Each entry gets a local header followed by its data,
 * stored or raw-deflated, while a matching central-directory record is collected in a separate
 * string. After the last entry, that central directory and the end-of-central-directory record are
 * appended. Every multi-byte field is written little-endian through Put16 and Put32.
 */
#include "ArchiveFixtures.h"

#include <zlib.h>

namespace testsupport {

namespace {

void Put16(std::string& out, uint32_t v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A window-bits value of -15 makes zlib emit raw deflate data with no zlib header or trailer,
// which is the form ZIP method 8 stores. Sizing the output with deflateBound lets a single
// Z_FINISH call hold the whole result, which is then trimmed to total_out.
std::string RawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries, const std::string& comment) {
    std::string out, central;
    for (const ZipEntry& e : entries) {
        std::string packed = e.deflate ? RawDeflate(e.data) : e.data;
        // The CRC and the second size cover the uncompressed data, while the first size is the
        // packed length, so stored entries repeat the same size twice.
        uint32_t crc = crc32(0, (const Bytef*)e.data.data(), (uInt)e.data.size());
        uint16_t flags = e.utf8Flag ? 0x0800 : 0;
        uint16_t method = e.deflate ? 8 : 0;
        // Taken before the local header is written, so the central record can point back at where
        // this entry starts.
        uint32_t offset = (uint32_t)out.size();
        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, method);
        Put32(out, 0);  // time and date
        Put32(out, crc);
        Put32(out, (uint32_t)packed.size());
        Put32(out, (uint32_t)e.data.size());
        Put16(out, (uint16_t)e.name.size());
        Put16(out, 0);
        out += e.name;
        out += packed;

        Put32(central, 0x02014B50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, method);
        Put32(central, 0);
        Put32(central, crc);
        Put32(central, (uint32_t)packed.size());
        Put32(central, (uint32_t)e.data.size());
        Put16(central, (uint16_t)e.name.size());
        Put16(central, 0);  // extra
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        // External attributes are 0x10 only for names ending in '/', which marks the entry as a
        // directory; every other entry gets 0.
        Put32(central, e.name.empty() || e.name.back() != '/' ? 0 : 0x10);
        Put32(central, offset);
        central += e.name;
    }
    // The central directory starts right after the last entry's data, and the end record stores
    // that offset and its length.
    uint32_t centralOffset = (uint32_t)out.size();
    out += central;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    // Both disk numbers are 0, and the entry count goes in twice: once for this disk and once as
    // the total.
    Put16(out, (uint16_t)entries.size());
    Put16(out, (uint16_t)entries.size());
    Put32(out, (uint32_t)central.size());
    Put32(out, centralOffset);
    Put16(out, (uint16_t)comment.size());
    out += comment;
    return out;
}

std::vector<uint8_t> ToBytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace testsupport
