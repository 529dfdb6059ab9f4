// Read-only access to the entries of ZIP, RAR (4 and 5), 7z and TAR archives
// (TAR also gzip-, bzip2-, xz- or zstd-compressed), for comic books, EPUB and
// zipped FB2 books, and the engine factory's content sniffing.
//
// libarchive does the reading. Two things it cannot do are handed to unarr:
// ZIP entries compressed with Deflate64, and solid RAR 4 archives past their
// first entry. Archive comments (ZIP and RAR) are parsed here, as neither
// library exposes them for every format.
//
// Threading: an ArchiveFile keeps a read cursor, so one archive is used by one
// thread at a time; callers that share one guard it with their own lock.
// Different ArchiveFile objects are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ArchiveKind { Zip = 0, Rar = 1, SevenZip = 2, Tar = 3 };

// Why an archive did not open.
enum class ArchiveError { None, NotArchive, Damaged, Encrypted };

class ArchiveFile {
  public:
    // Null when the file is not an archive of a supported kind, or is too
    // damaged (or encrypted) for its entry list to be read; `error` says which.
    static std::unique_ptr<ArchiveFile> Open(const std::string& path,
                                             ArchiveError* error = nullptr);
    static std::unique_ptr<ArchiveFile> OpenFromData(std::vector<uint8_t> data,
                                                     ArchiveError* error = nullptr);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    ArchiveKind Kind() const;
    // Number of file entries; directories and links are not counted.
    size_t Count() const;
    // UTF-8 name of entry i (0-based, archive order) as stored, "/"-separated
    // subfolders included.
    const std::string& Name(size_t i) const;
    // The first entry named `name`; ignoreCase folds ASCII letters only.
    std::optional<size_t> Find(std::string_view name, bool ignoreCase) const;
    // True when entry i needs a password; such entries never extract.
    bool IsEncrypted(size_t i) const;
    // True when any entry (or the archive's header) is encrypted.
    bool HasEncryptedEntries() const;
    // Size the archive declares for entry i (unchecked: may be wrong or 0).
    uint64_t DeclaredSize(size_t i) const;
    // The uncompressed bytes of entry i; none when it is encrypted, damaged,
    // or would be larger than maxSize (decompression stops there, whatever
    // size the archive declares).
    std::optional<std::vector<uint8_t>> Extract(size_t i, size_t maxSize);
    // At most the first `count` bytes of entry i (fewer when the entry is
    // shorter); reading a header this way does not decompress the rest.
    std::optional<std::vector<uint8_t>> ExtractPrefix(size_t i, size_t count);
    // The archive comment of a ZIP or RAR archive, "" when there is none.
    std::string Comment();
    // True for 7z and solid RAR archives, whose entries can only be reached
    // by decompressing the entries before them.
    bool IsSolid() const;

    struct Impl;

  private:
    explicit ArchiveFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
