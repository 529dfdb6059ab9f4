/*
 * Opens a ZIP file through unarr on every call and walks its entries in archive order. One
 * function tests entry names with a callback; the other uncompresses a single named entry into
 * memory. The stream and archive handles are owned by unique_ptrs whose deleters call unarr's
 * close functions, so every early return releases both.
 */
#include "utils/ZipUtil.h"

#include <cstring>
#include <memory>
#include <unarr.h>

namespace {

struct StreamCloser {
    void operator()(ar_stream* s) const { ar_close(s); }
};
struct ArchiveCloser {
    void operator()(ar_archive* a) const { ar_close_archive(a); }
};
using StreamPtr = std::unique_ptr<ar_stream, StreamCloser>;
using ArchivePtr = std::unique_ptr<ar_archive, ArchiveCloser>;

// The archive keeps a pointer to the stream, so both travel together and the
// archive is closed first.
struct OpenZip {
    StreamPtr stream;
    // Members are destroyed in reverse order, so placing archive after stream is what closes the
    // archive first.
    ArchivePtr archive;
};

OpenZip Open(const std::string& path) {
    OpenZip z;
    z.stream.reset(ar_open_file(path.c_str()));
    if (z.stream) {
        z.archive.reset(ar_open_zip_archive(z.stream.get(), false));
    }
    // A file that opens but is not a ZIP also drops its stream, so callers only need to test
    // archive.
    if (!z.archive) {
        z.stream.reset();
    }
    return z;
}

}  // namespace

namespace zip {

bool AnyEntry(const std::string& path, const std::function<bool(const char*)>& visit) {
    OpenZip z = Open(path);
    if (!z.archive) {
        return false;
    }
    while (ar_parse_entry(z.archive.get())) {
        const char* name = ar_entry_get_name(z.archive.get());
        if (name && visit(name)) {
            return true;
        }
    }
    return false;
}

std::optional<std::vector<uint8_t>> ReadEntry(const std::string& path, const std::string& name,
                                              size_t maxSize) {
    OpenZip z = Open(path);
    if (!z.archive) {
        return std::nullopt;
    }
    while (ar_parse_entry(z.archive.get())) {
        const char* entry = ar_entry_get_name(z.archive.get());
        // Names compare byte for byte and case-sensitively. Only the first matching entry is ever
        // examined, because every path below returns.
        if (!entry || name != entry) {
            continue;
        }
        size_t size = ar_entry_get_size(z.archive.get());
        // The size is checked before allocating. An oversized entry ends the search at once, and
        // no later entry of the same name is tried.
        if (size > maxSize) {
            return std::nullopt;
        }
        std::vector<uint8_t> data(size);
        // A zero-size entry is returned as an empty vector without calling the decompressor.
        if (size > 0 && !ar_entry_uncompress(z.archive.get(), data.data(), size)) {
            return std::nullopt;
        }
        return data;
    }
    return std::nullopt;
}

}  // namespace zip
