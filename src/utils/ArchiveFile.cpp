/*
 * Reads the entries of an archive given either as a file path or as a byte buffer. Load lists the
 * headers with libarchive. If that list ends in an error and the first bytes match the RAR 4 or
 * ZIP signature, unarr lists the archive again and takes over only when it finds more entries.
 * Extraction goes through Impl::Read, which uses the reader that made the list; for a
 * libarchive-listed ZIP or RAR 4 archive it retries with unarr when libarchive fails. The
 * libarchive reader is a forward cursor kept between calls, and the unarr handle also stays open.
 * Every read is bounded by a byte limit in ReadLimited.
 */
#include "utils/ArchiveFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <unarr.h>

#include <algorithm>
#include <cstring>
#include <locale.h>

#include "utils/ArchiveHeaders.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Size of each read call; with a smaller limit the buffer shrinks to limit + 1, so that a single
// read can show that an entry passes the limit.
constexpr size_t kReadChunk = 256 * 1024;

// libarchive converts entry names to the current locale's charset and drops
// those it cannot convert, which in the "C" locale is every non-ASCII name.
// Reading under a UTF-8 locale for this thread only keeps every name.
class Utf8LocaleScope {
  public:
    Utf8LocaleScope() {
        // Static, so the locale is created once and shared by every scope. If "C.UTF-8" does not
        // exist, newlocale gives null and names are read under the thread's current locale.
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
        if (utf8) {
            // uselocale changes only the calling thread and returns its previous locale, which the
            // destructor puts back.
            previous_ = uselocale(utf8);
        }
    }
    ~Utf8LocaleScope() {
        // previous_ stays zero when no switch happened, so the destructor then leaves the thread's
        // locale alone.
        if (previous_) {
            uselocale(previous_);
        }
    }
    // Copying is deleted because each copy would restore the saved locale again.
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

  private:
    locale_t previous_ = (locale_t)0;
};

// Deleter, so a reader is freed on every return path, including early failures.
struct ArchiveReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderFree>;

struct UnarrStreamClose {
    void operator()(ar_stream* s) const { ar_close(s); }
};
struct UnarrArchiveClose {
    void operator()(ar_archive* a) const { ar_close_archive(a); }
};

// An unarr archive and the stream it reads; the archive is closed first.
struct UnarrHandle {
    std::unique_ptr<ar_stream, UnarrStreamClose> stream;
    // Declared after `stream`, so it is destroyed first: members are destroyed in reverse order.
    std::unique_ptr<ar_archive, UnarrArchiveClose> archive;
    // Only the archive is tested. A stream opened for a kind other than Zip or Rar has no archive
    // and still counts as a failure.
    explicit operator bool() const { return archive != nullptr; }
};

// Needs at least seven bytes; a shorter head never matches.
bool IsRar4Signature(const Bytes& head) {
    return head.size() >= 7 && memcmp(head.data(), "Rar!\x1A\x07\x00", 7) == 0;
}

// Accepts 'P','K' followed by bytes 3,4 or 5,6; a head shorter than four bytes never matches.
bool IsZipSignature(const Bytes& head) {
    return head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

// The mask removes the variant bits, so RAR and RAR 5 both become Rar. Any other format, including
// none read yet, gives nullopt.
std::optional<ArchiveKind> KindFromFormat(int format) {
    switch (format & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_ZIP: return ArchiveKind::Zip;
        case ARCHIVE_FORMAT_RAR:
        case ARCHIVE_FORMAT_RAR_V5: return ArchiveKind::Rar;
        case ARCHIVE_FORMAT_7ZIP: return ArchiveKind::SevenZip;
        case ARCHIVE_FORMAT_TAR: return ArchiveKind::Tar;
    }
    return std::nullopt;
}

// Appends decompressed data from `read` until it reports the end (0), an
// error (< 0) or more than `limit` bytes; with `truncate` the data is cut at
// the limit instead of failing.
enum class ReadResult { Ok, TooLarge, Failed };

template <typename ReadFn>
ReadResult ReadLimited(ReadFn read, size_t limit, bool truncate, uint64_t declared, Bytes& out) {
    out.clear();
    // The declared size is trusted only up to the limit and 64 MiB, so a false header size cannot
    // make a large reservation.
    out.reserve((size_t)std::min<uint64_t>({declared, limit, 64u << 20}));
    // One byte more than the limit. For example, with limit 100 the chunk holds 101 bytes; a read
    // of 101 bytes gives TooLarge, or keeps 100 bytes when truncating.
    std::vector<uint8_t> chunk(std::min(kReadChunk, limit + 1));
    for (;;) {
        long long n = read(chunk.data(), chunk.size());
        if (n < 0) {
            return ReadResult::Failed;
        }
        if (n == 0) {
            return ReadResult::Ok;
        }
        // Cannot underflow: every branch keeps out.size() at or below limit.
        size_t room = limit - out.size();
        if ((size_t)n > room) {
            if (!truncate) {
                return ReadResult::TooLarge;
            }
            out.insert(out.end(), chunk.begin(), chunk.begin() + room);
            return ReadResult::Ok;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
        // A truncating read stops as soon as the limit is reached, without asking for more data,
        // so the rest of the entry is not decompressed.
        if (truncate && out.size() == limit) {
            return ReadResult::Ok;
        }
    }
}

}  // namespace

struct ArchiveFile::Impl {
    struct Entry {
        std::string name;
        size_t ordinal = 0;  // position among all headers libarchive reports
        // Declared size, 0 when the header gives none. It serves only as a reservation hint and
        // for DeclaredSize.
        uint64_t size = 0;
        bool encrypted = false;
        int64_t unarrOffset = -1;  // set when unarr lists the archive
    };

    std::string path;  // empty when reading `data`
    // Byte source when `path` is empty. Readers opened on memory point into this buffer, so it
    // must stay unchanged while the Impl lives.
    Bytes data;
    // Set by Load from libarchive's format or by ListWithUnarr; it is Zip until then.
    ArchiveKind kind = ArchiveKind::Zip;
    std::vector<Entry> entries;
    bool viaUnarr = false;  // unarr lists and extracts everything
    bool anyEncrypted = false;
    // True only for RAR 5. It rules out the unarr fallback and the packed-comment path, which
    // handle RAR 4 only.
    bool rar5 = false;
    // Parsed by Load from the raw bytes for every archive: header encryption, solidity and the
    // comment.
    RarArchiveInfo rarInfo;

    // libarchive reads forward only: `cursor` stands before header
    // `nextOrdinal`, so reading pages in order never starts over.
    ArchiveReader cursor;
    size_t nextOrdinal = 0;
    UnarrHandle unarr;  // kept open between extractions

    ArchiveReader OpenReader() const;
    bool ListWithLibarchive(std::optional<ArchiveKind>& format);
    bool ListWithUnarr(ArchiveKind k);
    UnarrHandle OpenUnarr(ArchiveKind k) const;
    archive_entry* SeekCursor(size_t ordinal);
    ReadResult ReadLibarchive(size_t i, size_t limit, bool truncate, Bytes& out);
    ReadResult ReadUnarr(size_t i, size_t limit, bool truncate, Bytes& out);
    std::optional<Bytes> Read(size_t i, size_t limit, bool truncate);
    Bytes ReadRange(uint64_t offset, size_t count) const;
    uint64_t SourceSize() const;
};

ArchiveReader ArchiveFile::Impl::OpenReader() const {
    // Any failure to create or open the reader gives null; callers treat that as a failed read.
    ArchiveReader a(archive_read_new());
    if (!a) {
        return nullptr;
    }
    // Only the formats and filters of comic books and ebooks: every other
    // reader is attack surface, and some filters would run external programs.
    archive_read_support_format_zip_seekable(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_filter_xz(a.get());
    archive_read_support_filter_lzma(a.get());
    archive_read_support_filter_zstd(a.get());
    int r = path.empty() ? archive_read_open_memory(a.get(), data.data(), data.size())
                         : archive_read_open_filename(a.get(), path.c_str(), 64 * 1024);
    if (r != ARCHIVE_OK) {
        return nullptr;
    }
    return a;
}

// Archivers that do not write UTF-8 names wrote the local code page: DOS
// code page 437 is ZIP's default, Windows-1252 the likeliest elsewhere.
static std::string EntryName(archive* a, archive_entry* e) {
    // libarchive's UTF-8 name is preferred; the raw pathname is used when that is not available.
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) {
        name = archive_entry_pathname(e);
    }
    if (!name) {
        return {};
    }
    std::string raw(name);
    // If a round trip through UTF-16 leaves the bytes unchanged, the name is taken as it is.
    // Anything else is decoded from a legacy code page.
    if (str::ToUtf8(str::ToUtf16(raw)) == raw) {
        return raw;
    }
    // ZIP names are decoded as CP437; names from every other format are decoded as CP1252.
    bool zip = (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    return str::LegacyToUtf8(raw, zip ? "CP437" : "CP1252");
}

static bool IsFileEntry(archive_entry* e, const std::string& name) {
    // A file type of 0 (not set in the header) still counts as a file, unless the name ends in
    // '/', which is treated as a directory.
    mode_t type = archive_entry_filetype(e);
    if (type != 0 && type != AE_IFREG) {
        return false;  // directories, links, devices
    }
    return !name.empty() && name.back() != '/';
}

// Lists every header; false when the list ended in an error, in which case
// the entries read so far are kept.
bool ArchiveFile::Impl::ListWithLibarchive(std::optional<ArchiveKind>& format) {
    // The scope has to cover header reading, because that is where libarchive converts the names.
    Utf8LocaleScope locale;
    ArchiveReader a = OpenReader();
    if (!a) {
        return false;
    }
    archive_entry* e = nullptr;
    size_t ordinal = 0;
    int r;
    // Headers that come with ARCHIVE_WARN are still listed; any other result code ends the loop.
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        std::string name = EntryName(a.get(), e);
        if (IsFileEntry(e, name)) {
            Entry entry;
            entry.name = std::move(name);
            // The ordinal counts every header, skipped ones included, so that SeekCursor can step
            // to the same header later.
            entry.ordinal = ordinal;
            entry.size = archive_entry_size_is_set(e) ? (uint64_t)archive_entry_size(e) : 0;
            entry.encrypted = archive_entry_is_encrypted(e);
            anyEncrypted |= entry.encrypted;
            entries.push_back(std::move(entry));
        }
        ordinal++;
        // The format is taken after each header and once more after the loop, so an archive that
        // yields no header still gets a kind if libarchive recognised one.
        format = KindFromFormat(archive_format(a.get()));
        rar5 = (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAR_V5;
    }
    if (!format) {
        format = KindFromFormat(archive_format(a.get()));
    }
    // Encryption that libarchive reports for the archive as a whole, without a per-entry flag,
    // also marks the archive as encrypted.
    if (archive_read_has_encrypted_entries(a.get()) > 0) {
        anyEncrypted = true;
    }
    // Only a clean end counts as complete; for anything else Load considers unarr.
    return r == ARCHIVE_EOF;
}

UnarrHandle ArchiveFile::Impl::OpenUnarr(ArchiveKind k) const {
    UnarrHandle h;
    h.stream.reset(path.empty() ? ar_open_memory(data.data(), data.size())
                                : ar_open_file(path.c_str()));
    if (!h.stream) {
        return h;
    }
    // Only Zip and Rar get an archive object; other kinds return a handle that tests false.
    if (k == ArchiveKind::Zip) {
        h.archive.reset(ar_open_zip_archive(h.stream.get(), false));
    } else if (k == ArchiveKind::Rar) {
        h.archive.reset(ar_open_rar_archive(h.stream.get()));
    }
    return h;
}

bool ArchiveFile::Impl::ListWithUnarr(ArchiveKind k) {
    UnarrHandle h = OpenUnarr(k);
    if (!h) {
        return false;
    }
    std::vector<Entry> list;
    while (ar_parse_entry(h.archive.get())) {
        const char* name = ar_entry_get_name(h.archive.get());
        // Entries without a name are skipped. Here the ordinal is just the list position, as unarr
        // reads never use it to seek.
        if (!name || !*name) {
            continue;
        }
        Entry entry;
        entry.name = name;
        entry.ordinal = list.size();
        entry.size = ar_entry_get_size(h.archive.get());
        entry.unarrOffset = ar_entry_get_offset(h.archive.get());
        list.push_back(std::move(entry));
    }
    // unarr takes over only if it reached the end and found more entries: 1 libarchive entry
    // against 12 switches; 3 against 3 keeps libarchive's list.
    if (!ar_at_eof(h.archive.get()) || list.size() <= entries.size()) {
        return false;
    }
    entries = std::move(list);
    kind = k;
    viaUnarr = true;
    // The handle stays open, so the first extraction does not need to reopen the archive.
    unarr = std::move(h);
    return true;
}

// Positions the cursor on header `ordinal` and returns it, reopening when
// the cursor is already past it.
archive_entry* ArchiveFile::Impl::SeekCursor(size_t ordinal) {
    // libarchive cannot go back, so the reader is reopened. Example: after entry 5 is read,
    // nextOrdinal is 6. A request for 7 reads headers 6 and 7. A request for 5 or 2 starts again
    // from header 0.
    if (!cursor || nextOrdinal > ordinal) {
        cursor = OpenReader();
        nextOrdinal = 0;
        if (!cursor) {
            return nullptr;
        }
    }
    archive_entry* e = nullptr;
    while (nextOrdinal <= ordinal) {
        int r = archive_read_next_header(cursor.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            // A failed header read drops the cursor, so the next call starts again from the first
            // header.
            cursor.reset();
            return nullptr;
        }
        nextOrdinal++;
    }
    return e;
}

ReadResult ArchiveFile::Impl::ReadLibarchive(size_t i, size_t limit, bool truncate, Bytes& out) {
    // Seeking may reopen the reader and read headers, which converts names, so the locale is set
    // here too.
    Utf8LocaleScope locale;
    if (!SeekCursor(entries[i].ordinal)) {
        return ReadResult::Failed;
    }
    archive* a = cursor.get();
    ReadResult r = ReadLimited(
        [a](uint8_t* buf, size_t n) { return (long long)archive_read_data(a, buf, n); }, limit,
        truncate, entries[i].size, out);
    if (r == ReadResult::Failed) {
        cursor.reset();  // the reader may be in a fatal state
    }
    return r;
}

ReadResult ArchiveFile::Impl::ReadUnarr(size_t i, size_t limit, bool truncate, Bytes& out) {
    // For an archive listed by libarchive, unarr is first opened here, on the first fallback;
    // `kind` selects the unarr reader.
    if (!unarr) {
        unarr = OpenUnarr(kind);
        if (!unarr) {
            return ReadResult::Failed;
        }
    }
    ar_archive* ar = unarr.archive.get();
    bool found = false;
    if (entries[i].unarrOffset >= 0) {
        // The offset recorded at listing lets unarr go straight to the entry.
        found = ar_parse_entry_at(ar, entries[i].unarrOffset);
    } else {
        // libarchive listed this archive: find the same name, counting
        // earlier entries of that name (unarr skips directories, so indexes
        // do not match).
        size_t wanted = 0;
        // Example: with entries a, b, a and i = 2, wanted is 1, so the second "a" that unarr
        // reports is taken.
        for (size_t j = 0; j < i; j++) {
            wanted += entries[j].name == entries[i].name;
        }
        bool ok = ar_parse_entry_at(ar, 0);
        for (; ok; ok = ar_parse_entry(ar)) {
            const char* name = ar_entry_get_name(ar);
            if (name && entries[i].name == name && wanted-- == 0) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        return ReadResult::Failed;
    }
    // unarr's own entry size drives the read. Without truncation, a size over the limit fails
    // before any data is decompressed.
    size_t remaining = ar_entry_get_size(ar);
    if (!truncate && remaining > limit) {
        return ReadResult::TooLarge;
    }
    return ReadLimited(
        [ar, &remaining](uint8_t* buf, size_t n) -> long long {
            // The lambda never asks for more than `remaining`, and it returns 0 once that reaches
            // 0, which ends ReadLimited.
            n = std::min(n, remaining);
            if (n > 0 && !ar_entry_uncompress(ar, buf, n)) {
                return -1;
            }
            remaining -= n;
            return (long long)n;
        },
        limit, truncate, remaining, out);
}

std::optional<Bytes> ArchiveFile::Impl::Read(size_t i, size_t limit, bool truncate) {
    // An index out of range or an encrypted entry gives none before any reader is touched.
    if (i >= entries.size() || entries[i].encrypted) {
        return std::nullopt;
    }
    Bytes out;
    ReadResult r = viaUnarr ? ReadUnarr(i, limit, truncate, out)
                            : ReadLibarchive(i, limit, truncate, out);
    // libarchive cannot inflate Deflate64 ZIP entries and unpacks solid RAR 4
    // only in order; unarr can.
    bool unarrCanTry = kind == ArchiveKind::Zip || (kind == ArchiveKind::Rar && !rar5);
    // Only Failed falls back to unarr; a TooLarge result from libarchive is final.
    if (r == ReadResult::Failed && !viaUnarr && unarrCanTry) {
        r = ReadUnarr(i, limit, truncate, out);
    }
    if (r != ReadResult::Ok) {
        return std::nullopt;
    }
    return out;
}

Bytes ArchiveFile::Impl::ReadRange(uint64_t offset, size_t count) const {
    if (!path.empty()) {
        return file::ReadRange(path, offset, count);
    }
    // An offset past the end gives an empty result. A count that runs past the end is cut: offset
    // 10 and count 8 on 14 bytes returns 4 bytes.
    if (offset >= data.size()) {
        return {};
    }
    size_t n = (size_t)std::min<uint64_t>(count, data.size() - offset);
    return Bytes(data.begin() + (ptrdiff_t)offset, data.begin() + (ptrdiff_t)(offset + n));
}

uint64_t ArchiveFile::Impl::SourceSize() const {
    return path.empty() ? data.size() : file::GetSize(path);
}

static std::unique_ptr<ArchiveFile::Impl> Load(std::unique_ptr<ArchiveFile::Impl> impl,
                                               ArchiveError* error) {
    // Reports the cause through the optional `error`, then gives the null result.
    auto fail = [error](ArchiveError why) {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    std::optional<ArchiveKind> format;
    bool complete = impl->ListWithLibarchive(format);
    // The first eight bytes are used for the signature checks below.
    Bytes head = impl->ReadRange(0, 8);
    impl->rarInfo = ReadRarArchiveInfo(
        [&impl](uint64_t offset, size_t count) { return impl->ReadRange(offset, count); });
    if (impl->rarInfo.headersEncrypted) {
        impl->anyEncrypted = true;
    }
    if (!complete) {
        // Solid RAR 4 archives stop libarchive after their first entry.
        std::optional<ArchiveKind> unarrKind;
        if (IsRar4Signature(head)) {
            unarrKind = ArchiveKind::Rar;
        } else if (IsZipSignature(head)) {
            unarrKind = ArchiveKind::Zip;
        }
        // Archives with encryption are not listed again with unarr; they fail as Encrypted.
        if (!unarrKind || impl->anyEncrypted || !impl->ListWithUnarr(*unarrKind)) {
            if (impl->anyEncrypted) {
                return fail(ArchiveError::Encrypted);
            }
            // Damaged when libarchive recognised a format or listed something before the error,
            // NotArchive otherwise.
            return fail(format || !impl->entries.empty() ? ArchiveError::Damaged
                                                         : ArchiveError::NotArchive);
        }
    } else if (!format) {
        // A complete list with no recognised format means libarchive accepted nothing in the
        // source.
        return fail(ArchiveError::NotArchive);
    } else {
        impl->kind = *format;
    }
    if (error) {
        *error = ArchiveError::None;
    }
    return impl;
}

std::unique_ptr<ArchiveFile> ArchiveFile::Open(const std::string& path, ArchiveError* error) {
    // `error` starts as NotArchive, so a missing path reports that without calling Load.
    if (error) {
        *error = ArchiveError::NotArchive;
    }
    if (path.empty() || !file::Exists(path)) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl = Load(std::move(impl), error);
    return impl ? std::unique_ptr<ArchiveFile>(new ArchiveFile(std::move(impl))) : nullptr;
}

std::unique_ptr<ArchiveFile> ArchiveFile::OpenFromData(std::vector<uint8_t> data,
                                                       ArchiveError* error) {
    if (error) {
        *error = ArchiveError::NotArchive;
    }
    // Empty data is reported as NotArchive.
    if (data.empty()) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->data = std::move(data);
    impl = Load(std::move(impl), error);
    return impl ? std::unique_ptr<ArchiveFile>(new ArchiveFile(std::move(impl))) : nullptr;
}

ArchiveFile::ArchiveFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ArchiveFile::~ArchiveFile() = default;

ArchiveKind ArchiveFile::Kind() const {
    return impl_->kind;
}

size_t ArchiveFile::Count() const {
    return impl_->entries.size();
}

const std::string& ArchiveFile::Name(size_t i) const {
    // An index out of range returns a static empty string, so the reference stays valid.
    static const std::string empty;
    return i < impl_->entries.size() ? impl_->entries[i].name : empty;
}

std::optional<size_t> ArchiveFile::Find(std::string_view name, bool ignoreCase) const {
    // Linear scan in archive order; the first match wins.
    for (size_t i = 0; i < impl_->entries.size(); i++) {
        const std::string& n = impl_->entries[i].name;
        if (ignoreCase ? str::EqualsI(n, name) : n == name) {
            return i;
        }
    }
    return std::nullopt;
}

bool ArchiveFile::IsEncrypted(size_t i) const {
    return i < impl_->entries.size() && impl_->entries[i].encrypted;
}

bool ArchiveFile::HasEncryptedEntries() const {
    return impl_->anyEncrypted;
}

uint64_t ArchiveFile::DeclaredSize(size_t i) const {
    return i < impl_->entries.size() ? impl_->entries[i].size : 0;
}

std::optional<std::vector<uint8_t>> ArchiveFile::Extract(size_t i, size_t maxSize) {
    return impl_->Read(i, maxSize, false);
}

std::optional<std::vector<uint8_t>> ArchiveFile::ExtractPrefix(size_t i, size_t count) {
    return impl_->Read(i, count, true);
}

std::string ArchiveFile::Comment() {
    auto read = [this](uint64_t offset, size_t count) { return impl_->ReadRange(offset, count); };
    if (impl_->kind == ArchiveKind::Zip) {
        // The ZIP comment is parsed from the raw bytes, using the source's total size.
        return ReadZipComment(read, impl_->SourceSize());
    }
    if (impl_->kind != ArchiveKind::Rar) {
        return {};
    }
    if (impl_->rarInfo.comment) {
        return *impl_->rarInfo.comment;
    }
    if (impl_->rarInfo.hasPackedComment && !impl_->rar5) {
        // A compressed RAR 4 comment: unarr unpacks it.
        UnarrHandle h = impl_->OpenUnarr(ArchiveKind::Rar);
        // A first call with no buffer gets the size, which is capped at 1 MiB. The second call
        // fills the buffer, and its return value sets the final length.
        size_t size = h ? ar_get_global_comment(h.archive.get(), nullptr, 0) : 0;
        std::string text(std::min<size_t>(size, 1 << 20), '\0');
        if (!text.empty()) {
            text.resize(ar_get_global_comment(h.archive.get(), text.data(), text.size()));
        }
        return text;
    }
    return {};
}

bool ArchiveFile::IsSolid() const {
    // 7z always counts as solid; RAR counts only when its parsed header says so.
    return impl_->kind == ArchiveKind::SevenZip ||
           (impl_->kind == ArchiveKind::Rar && impl_->rarInfo.solid);
}
