// A Palm database (PDB): the 78-byte header, the table of record offsets and
// the records. MOBI, PalmDoc and TealDoc books are Palm databases; all
// numbers in these formats are big-endian.
//
// The whole file is read into memory once; records are views into it.
// Threading: immutable after construction, so any thread may read records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class PdbReader {
  public:
    // Nothing when the file cannot be read.
    static std::optional<PdbReader> FromFile(const std::string& path);
    // Takes the file's bytes (for tests and fuzzing).
    explicit PdbReader(std::vector<uint8_t> data);

    // Type followed by creator, 8 characters ("BOOKMOBI", "TEXtREAd"); empty
    // for a file too short to be a database.
    std::string_view TypeCreator() const { return typeCreator_; }
    // The database name from the header, up to its first NUL.
    std::string_view Name() const { return name_; }
    // 0 unless the database is usable: at least one record and record
    // offsets that never decrease and stay inside the file.
    size_t RecordCount() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
    // A record runs from its offset to the next one's (the last to the end
    // of the file). Nothing for a record that does not exist.
    std::optional<std::span<const uint8_t>> Record(size_t i) const;
    std::span<const uint8_t> Data() const { return data_; }

  private:
    void ReadTables();

    std::vector<uint8_t> data_;
    std::string typeCreator_;
    std::string name_;
    // The record offsets followed by the file length.
    std::vector<uint32_t> offsets_;
};

// Big-endian readers over a span; the caller checks the bounds.
inline uint16_t ReadBE16(const uint8_t* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}
inline uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
