/*
 * Reads a whole Palm database into memory and, on construction, takes the name, the type and
 * creator pair and the record offset table from its header. Records are then handed out as spans
 * between consecutive offsets, with the file length appended as the last bound.
 */
#include "ebook/PdbReader.h"

#include "utils/FileUtil.h"

namespace {

constexpr size_t kHeaderSize = 78;
constexpr size_t kRecordEntrySize = 8;

}  // namespace

std::optional<PdbReader> PdbReader::FromFile(const std::string& path) {
    auto data = file::ReadAll(path);
    if (!data) return std::nullopt;
    return PdbReader(std::move(*data));
}

PdbReader::PdbReader(std::vector<uint8_t> data) : data_(std::move(data)) {
    ReadTables();
}

void PdbReader::ReadTables() {
    if (data_.size() < kHeaderSize) return;
    const uint8_t* d = data_.data();
    size_t nameLen = 0;
    while (nameLen < 32 && d[nameLen] != 0) nameLen++;
    name_.assign((const char*)d, nameLen);
    typeCreator_.assign((const char*)d + 60, 8);
    size_t count = ReadBE16(d + 76);
    if (count == 0) return;
    std::vector<uint32_t> offsets;
    offsets.reserve(count + 1);
    for (size_t i = 0; i < count; i++) {
        size_t at = kHeaderSize + kRecordEntrySize * i;
        // An offset whose bytes lie beyond the file reads as 0, which then
        // fails the order check below.
        offsets.push_back(at + 4 <= data_.size() ? ReadBE32(d + at) : 0);
    }
    // The file length closes the last record; it is clamped to fit the 32-bit table when the file
    // is larger.
    offsets.push_back((uint32_t)std::min<size_t>(data_.size(), UINT32_MAX));
    for (size_t i = 1; i < offsets.size(); i++) {
        if (offsets[i] < offsets[i - 1]) return;  // unusable: no records
    }
    offsets_ = std::move(offsets);
}

std::optional<std::span<const uint8_t>> PdbReader::Record(size_t i) const {
    // Index i needs bound i + 1, so an unusable database with an empty table answers nothing for
    // any index.
    if (i + 1 >= offsets_.size()) return std::nullopt;
    return std::span<const uint8_t>(data_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]);
}
