// Archive facts neither libarchive nor unarr report for every format: the
// ZIP and RAR archive comments and the RAR solid flag, read from the raw
// archive headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Reads up to `count` bytes at `offset` of the archive; fewer at its end.
using ArchiveRangeReader = std::function<std::vector<uint8_t>(uint64_t offset, size_t count)>;

// The comment of the ZIP end-of-central-directory record, "" when none.
std::string ReadZipComment(const ArchiveRangeReader& read, uint64_t archiveSize);

struct RarArchiveInfo {
    bool solid = false;
    bool headersEncrypted = false;
    std::optional<std::string> comment;  // a stored (uncompressed) comment
    bool hasPackedComment = false;       // a compressed comment was seen
};

// Walks the main and service headers of a RAR 4 or RAR 5 archive up to its
// first file header.
RarArchiveInfo ReadRarArchiveInfo(const ArchiveRangeReader& read);
