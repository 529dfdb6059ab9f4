/*
 * Decides which engine kind a path belongs to and creates that engine. Each kind has a by-name
 * test based on the suffix table FileNameRules, and most also have a by-content test that reads
 * the file's first bytes or lists a ZIP archive. IsKind picks between the two by `sniff`.
 * CreateEngine walks kKinds in order, first by name and then by content, and returns the first
 * engine that loads; test overrides can replace the creator for a kind. Paths to objects embedded
 * in a PDF end in ":obj:gen" pairs, which SplitEmbeddedSuffixes parses and the PDF name test
 * accepts.
 */
#include "engines/EngineFactory.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "ebook/EbookEngine.h"
#include "engines/DjVuEngine.h"
#include "engines/ImageEngine.h"
#include "engines/PdfEngine.h"
#include "engines/PsEngine.h"
#include "engines/XpsEngine.h"
#include "utils/ArchiveFile.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Magic tests read exactly the bytes they compare and fail on shorter files.
bool StartsWithMagic(const std::string& path, const void* magic, size_t len) {
    Bytes data = file::ReadPrefix(path, len);
    return data.size() == len && memcmp(data.data(), magic, len) == 0;
}

// Buffer tests read up to their size and see zeros past the end of the file.
Bytes ReadZeroFilled(const std::string& path, size_t size) {
    Bytes data = file::ReadPrefix(path, size);
    data.resize(size, 0);
    return data;
}

bool IsPdfByContent(const std::string& path) {
    Bytes data = ReadZeroFilled(path, 1024);
    // The header may be preceded by junk; it must start within the first 1020 bytes.
    for (size_t i = 0; i + 4 <= 1024 && i <= 1019; i++) {
        // With the 1024-byte buffer, i runs from 0 to 1019, so the last comparison reads bytes
        // 1019 to 1022; the zero fill past a short file never matches.
        if (memcmp(data.data() + i, "%PDF", 4) == 0) {
            return true;
        }
    }
    return false;
}

// Content tests look inside ZIP archives only.
std::unique_ptr<ArchiveFile> OpenZip(const std::string& path) {
    std::unique_ptr<ArchiveFile> archive = ArchiveFile::Open(path);
    // Any other archive kind yields null, so the ZIP content tests fail for it.
    return archive && archive->Kind() == ArchiveKind::Zip ? std::move(archive) : nullptr;
}

bool IsXpsPartName(const std::string& name) {
    // Backslash separators and letter case are ignored; only the root rels part, whole or in its
    // two piece forms, counts.
    std::string n(name);
    for (char& c : n) {
        if (c == '\\') c = '/';
    }
    return str::EqualsI(n, "_rels/.rels") || str::EqualsI(n, "_rels/.rels/[0].piece") ||
           str::EqualsI(n, "_rels/.rels/[0].last.piece");
}

bool IsXpsByContent(const std::string& path) {
    if (file::DirExists(path)) {
        // In an unpacked directory the rels part may itself be a directory of pieces.
        std::string rels = file::JoinPath(path, "_rels/.rels");
        return file::Exists(rels) || file::DirExists(rels);
    }
    std::unique_ptr<ArchiveFile> archive = OpenZip(path);
    for (size_t i = 0; archive && i < archive->Count(); i++) {
        if (IsXpsPartName(archive->Name(i))) {
            return true;
        }
    }
    return false;
}

bool IsImageByContent(const std::string& path) {
    Bytes data = ReadZeroFilled(path, 32);
    // Any kind ImageKindFromData recognises within the first 32 bytes counts.
    const char* ext = ImageKindFromData(data.data(), data.size());
    return ext != nullptr;
}

// Whether the path ends with a name the kind is known by.
bool HasNameOf(EngineKind kind, const std::string& path) {
    for (const EngineFactory::FileNameRule& r : EngineFactory::FileNameRules()) {
        // The suffix is matched case-insensitively against the whole path, so "A.PDF" matches
        // ".pdf" and "x.ps.gz" matches ".ps.gz".
        if (r.kind == kind && str::EndsWithI(path, r.suffix)) {
            return true;
        }
    }
    return false;
}

bool IsComicByName(const std::string& path) {
    // ".zip" is among the comic suffixes, so zipped FictionBook files are excluded here to leave
    // them to FB2.
    if (str::EndsWithI(path, ".fb2.zip")) {
        return false;
    }
    return HasNameOf(EngineKind::ComicBook, path);
}

bool IsComicByContent(const std::string& path) {
    static const uint8_t rar4[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    static const uint8_t rar5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    static const uint8_t sevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    // Each signature must be present in full; a shorter file fails all three.
    return StartsWithMagic(path, rar4, sizeof(rar4)) || StartsWithMagic(path, rar5, sizeof(rar5)) ||
           StartsWithMagic(path, sevenZip, sizeof(sevenZip));
}

uint32_t ReadLE32(const uint8_t* p) {
    // Little-endian: bytes 01 02 00 00 give 0x0201, that is 513.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool IsPsByContent(const std::string& path) {
    Bytes data = ReadZeroFilled(path, 2048);
    data[2047] = 0;  // only 2047 bytes are examined
    const uint8_t* d = data.data();
    static const uint8_t epsBinary[] = {0xC5, 0xD0, 0xD3, 0xC6};
    if (memcmp(d, epsBinary, 4) == 0) {
        // A DOS EPS header points at the PostScript section.
        uint32_t offset = ReadLE32(d + 4);
        // An 11-byte header at offset 2036 ends at byte 2047, where the examined bytes end, so
        // larger offsets are accepted unchecked and smaller ones must point at the header.
        return offset >= 2036 || memcmp(d + offset, "%!PS-Adobe-", 11) == 0;
    }
    if (memcmp(d, "%!", 2) == 0) {
        return true;
    }
    static const char pjl[] = "\x1B%-12345X@PJL";
    // sizeof minus one leaves out the terminating zero. After the PJL prefix, the PostScript
    // header must start a line somewhere in the examined bytes.
    if (memcmp(d, pjl, sizeof(pjl) - 1) == 0) {
        std::string_view text((const char*)d, 2047);
        return text.find("\n%!PS-Adobe-") != std::string_view::npos;
    }
    return false;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\n' || s.back() == '\f' || s.back() == '\v')) {
        s.pop_back();
    }
    return s;
}

bool IsEpubByContent(const std::string& path) {
    if (file::DirExists(path)) {
        // Only the first 20 bytes of the mimetype file are compared, so anything after them is
        // ignored.
        Bytes data = file::ReadPrefix(file::JoinPath(path, "mimetype"), 20);
        return data.size() == 20 && memcmp(data.data(), "application/epub+zip", 20) == 0;
    }
    std::unique_ptr<ArchiveFile> archive = OpenZip(path);
    std::optional<size_t> entry = archive ? archive->Find("mimetype", false) : std::nullopt;
    // A missing archive, a missing entry or a failed extraction all give false.
    auto data = entry ? archive->Extract(*entry, 256) : std::nullopt;
    if (!data) {
        return false;
    }
    // Trailing white space is stripped, so a mimetype entry ending in a newline still matches.
    std::string type = TrimRight(std::string(data->begin(), data->end()));
    return type == "application/epub+zip" || type == "application/x-ibooks+zip";
}

// Palm database type and creator (bytes 60..67) when the file is a usable
// database with at least one record.
std::string PalmTypeCreator(const std::string& path) {
    Bytes data = file::ReadPrefix(path, 86);
    // Bytes 76 and 77 hold the record count, so at least 79 bytes are needed even though 86 are
    // asked for.
    if (data.size() <= 78) {
        return {};
    }
    // Big-endian count: bytes 00 03 give 3 records.
    int records = (data[76] << 8) | data[77];
    if (records < 1) {
        return {};
    }
    return std::string((const char*)data.data() + 60, 8);
}

bool IsTxtByName(const std::string& path) {
    if (HasNameOf(EngineKind::TXT, path)) {
        return true;
    }
    std::string_view base = file::BaseName(path);
    // These base names count as text whatever their case.
    return str::EqualsI(base, "file_id.diz") || str::EqualsI(base, "Read.me");
}

}  // namespace

namespace EngineFactory {

const std::vector<FileNameRule>& FileNameRules() {
    // The MIME types are shared-mime-info's names for these files (or our
    // own package's, resources/desktop/folvanepdf-mime.xml); the desktop
    // entry offers the program for each. Generic archives, web pages and
    // plain text open too but are not claimed.
    static const std::vector<FileNameRule> rules = {
        {EngineKind::PDF, ".pdf", "application/pdf"},
        {EngineKind::XPS, ".xps", "application/vnd.ms-xpsdocument"},
        {EngineKind::XPS, ".oxps", "application/oxps"},
        {EngineKind::DjVu, ".djvu", "image/vnd.djvu"},
        {EngineKind::Image, ".png", "image/png"},
        {EngineKind::Image, ".jpg", "image/jpeg"},
        {EngineKind::Image, ".jpeg", "image/jpeg"},
        {EngineKind::Image, ".gif", "image/gif"},
        {EngineKind::Image, ".tif", "image/tiff"},
        {EngineKind::Image, ".tiff", "image/tiff"},
        {EngineKind::Image, ".bmp", "image/bmp"},
        {EngineKind::Image, ".tga", "image/x-tga"},
        {EngineKind::Image, ".jxr", nullptr},
        {EngineKind::Image, ".hdp", nullptr},
        {EngineKind::Image, ".wdp", nullptr},
        {EngineKind::Image, ".webp", "image/webp"},
        {EngineKind::Image, ".jp2", "image/jp2"},
        {EngineKind::ComicBook, ".cbz", "application/vnd.comicbook+zip"},
        {EngineKind::ComicBook, ".cbr", "application/vnd.comicbook-rar"},
        {EngineKind::ComicBook, ".cb7", "application/x-cb7"},
        {EngineKind::ComicBook, ".cbt", "application/x-cbt"},
        {EngineKind::ComicBook, ".zip", nullptr},
        {EngineKind::ComicBook, ".rar", nullptr},
        {EngineKind::ComicBook, ".7z", nullptr},
        {EngineKind::ComicBook, ".tar", nullptr},
        {EngineKind::PS, ".ps", "application/postscript"},
        {EngineKind::PS, ".ps.gz", "application/x-gzpostscript"},
        {EngineKind::PS, ".eps", "image/x-eps"},
        {EngineKind::CHM, ".chm", nullptr},  // claimed once help files open
        {EngineKind::EPUB, ".epub", "application/epub+zip"},
        {EngineKind::FB2, ".fb2", "application/x-fictionbook+xml"},
        {EngineKind::FB2, ".fb2z", "application/x-zip-compressed-fb2"},
        {EngineKind::FB2, ".fbz", "application/x-zip-compressed-fb2"},
        {EngineKind::FB2, ".zfb2", "application/x-zip-compressed-fb2"},
        {EngineKind::FB2, ".fb2.zip", "application/x-zip-compressed-fb2"},
        {EngineKind::MOBI, ".mobi", "application/x-mobipocket-ebook"},
        {EngineKind::MOBI, ".prc", "application/x-mobipocket-ebook"},
        {EngineKind::PDB, ".pdb", nullptr},
        {EngineKind::PDB, ".prc", nullptr},
        {EngineKind::HTML, ".html", nullptr},
        {EngineKind::HTML, ".htm", nullptr},
        {EngineKind::HTML, ".xhtml", nullptr},
        {EngineKind::TXT, ".txt", nullptr},
        {EngineKind::TXT, ".log", nullptr},
        {EngineKind::TXT, ".nfo", nullptr},
        {EngineKind::TXT, ".tcr", "application/x-tcr"},
    };
    return rules;
}

bool IsKind(EngineKind kind, const std::string& path, bool sniff) {
    switch (kind) {
        case EngineKind::PDF:
            // A name with embedded-object pairs, such as "a.pdf:12:0", counts as PDF by name
            // whatever its extension.
            return sniff ? IsPdfByContent(path) : (HasNameOf(kind, path) || HasEmbeddedSuffix(path));
        case EngineKind::XPS:
            return sniff ? IsXpsByContent(path) : HasNameOf(kind, path);
        case EngineKind::DjVu:
            return sniff ? StartsWithMagic(path, "AT&T", 4) : HasNameOf(kind, path);
        case EngineKind::Image:
            return sniff ? IsImageByContent(path) : HasNameOf(kind, path);
        case EngineKind::ImageDir:
            // Both passes use the same test here, and likewise for FB2, HTML and TXT, which have
            // no content test.
            return file::DirExists(path);
        case EngineKind::ComicBook:
            return sniff ? IsComicByContent(path) : IsComicByName(path);
        case EngineKind::PS:
            // Without Ghostscript, PostScript is never claimed, by name or by content.
            if (!IsGhostscriptAvailable()) {
                return false;
            }
            return sniff ? IsPsByContent(path) : HasNameOf(kind, path);
        case EngineKind::CHM:
            return sniff ? StartsWithMagic(path, "ITSF", 4) : HasNameOf(kind, path);
        case EngineKind::EPUB:
            return sniff ? IsEpubByContent(path) : HasNameOf(kind, path);
        case EngineKind::FB2:
            return HasNameOf(kind, path);
        case EngineKind::MOBI:
            // ".prc" is listed for both MOBI and PDB, so it passes both name tests; MOBI comes
            // first in kKinds, and by content the type and creator decide.
            return sniff ? PalmTypeCreator(path) == "BOOKMOBI" : HasNameOf(kind, path);
        case EngineKind::PDB:
            if (sniff) {
                std::string tc = PalmTypeCreator(path);
                return tc == "TEXtREAd" || tc == "TEXtTlDc";
            }
            return HasNameOf(kind, path);
        case EngineKind::HTML:
            return HasNameOf(kind, path);
        case EngineKind::TXT:
            return IsTxtByName(path);
        case EngineKind::None:
            break;
    }
    return false;
}

namespace {

// One row per kind in the order CreateEngine tries them; ebook rows are skipped unless ebook
// engines are enabled.
struct KindEntry {
    EngineKind kind;
    bool ebook;  // needs enableEbookEngines
    std::unique_ptr<DocEngine> (*create)(const std::string& path, PasswordUI* pwdUI);
};

std::unique_ptr<DocEngine> CreatePdf(const std::string& path, PasswordUI* pwdUI) {
    return PdfEngine::CreateFromFile(path, pwdUI);
}

std::unique_ptr<DocEngine> CreateDjVu(const std::string& path, PasswordUI*) {
    return DjVuEngine::CreateFromFile(path);
}

std::unique_ptr<DocEngine> CreateXps(const std::string& path, PasswordUI*) {
    return XpsEngine::CreateFromFile(path);
}

std::unique_ptr<DocEngine> CreatePs(const std::string& path, PasswordUI*) {
    return PsEngine::CreateFromFile(path);
}

std::unique_ptr<DocEngine> CreateImage(const std::string& path, PasswordUI*) {
    return ImageEngine::CreateFromFile(path);
}

std::unique_ptr<DocEngine> CreateImageDir(const std::string& path, PasswordUI*) {
    return ImageDirEngine::CreateFromDir(path);
}

std::unique_ptr<DocEngine> CreateComicBook(const std::string& path, PasswordUI*) {
    return ComicBookEngine::CreateFromFile(path);
}

template <EngineKind Kind>
std::unique_ptr<DocEngine> CreateEbook(const std::string& path, PasswordUI*) {
    return EbookEngine::CreateFromFile(Kind, path);
}

// Kinds whose engines are not part of the program yet fail to load, so the
// two passes already behave as they will once they exist.
std::unique_ptr<DocEngine> NotAvailable(const std::string&, PasswordUI*) {
    return nullptr;
}

// Order is priority: in each pass the first kind whose test passes is the one tried.
const KindEntry kKinds[] = {
    {EngineKind::PDF, false, CreatePdf},
    {EngineKind::XPS, false, CreateXps},
    {EngineKind::DjVu, false, CreateDjVu},
    {EngineKind::Image, false, CreateImage},
    {EngineKind::ImageDir, false, CreateImageDir},
    {EngineKind::ComicBook, false, CreateComicBook},
    {EngineKind::PS, false, CreatePs},
    {EngineKind::CHM, false, NotAvailable},
    {EngineKind::EPUB, true, CreateEbook<EngineKind::EPUB>},
    {EngineKind::FB2, true, CreateEbook<EngineKind::FB2>},
    {EngineKind::MOBI, true, CreateEbook<EngineKind::MOBI>},
    {EngineKind::PDB, true, CreateEbook<EngineKind::PDB>},
    {EngineKind::HTML, true, CreateEbook<EngineKind::HTML>},
    {EngineKind::TXT, true, CreateEbook<EngineKind::TXT>},
};

// Indexed by the kind's value; TXT is the largest kind. An empty entry means the kKinds creator is
// used.
EngineCreator gCreatorOverrides[(int)EngineKind::TXT + 1];

}  // namespace

void SetEngineCreatorForTests(EngineKind kind, EngineCreator creator) {
    // `kind` must be a real kind; its value indexes the override array directly.
    gCreatorOverrides[(int)kind] = std::move(creator);
}

bool IsSupportedFile(const std::string& path, bool sniff, bool enableEbookEngines) {
    // The CHM flag is not consulted here, so a CHM name counts as supported even when CreateEngine
    // would skip it. A match means only that a test passed, not that the engine will load.
    for (const KindEntry& k : kKinds) {
        if (k.ebook && !enableEbookEngines) {
            continue;
        }
        if (IsKind(k.kind, path, sniff)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<DocEngine> CreateEngine(const std::string& path, PasswordUI* pwdUI,
                                        EngineKind* kindOut, bool enableChmEngine,
                                        bool enableEbookEngines) {
    if (kindOut) {
        *kindOut = EngineKind::None;
    }
    EngineKind failed = EngineKind::None;
    // For example, a PDF named "book.epub": the name pass tries EPUB, which fails, so EPUB is
    // marked failed and the pass ends. The content pass skips EPUB, and the PDF test finds "%PDF",
    // which yields a PDF engine.
    for (bool sniff : {false, true}) {
        for (const KindEntry& k : kKinds) {
            if ((k.ebook && !enableEbookEngines) ||
                (k.kind == EngineKind::CHM && !enableChmEngine) || k.kind == failed) {
                continue;
            }
            if (!IsKind(k.kind, path, sniff)) {
                continue;
            }
            // Only the PDF engine asks for passwords.
            PasswordUI* ui = k.kind == EngineKind::PDF ? pwdUI : nullptr;
            const EngineCreator& override = gCreatorOverrides[(int)k.kind];
            // An empty override falls back to the table's creator.
            std::unique_ptr<DocEngine> engine = override ? override(path, ui) : k.create(path, ui);
            if (engine) {
                if (kindOut) {
                    *kindOut = k.kind;
                }
                return engine;
            }
            // A failed kind ends this pass and is not tried again by content.
            if (!sniff) {
                failed = k.kind;
            }
            // In the content pass this break means the first matching kind that fails to load ends
            // the search with null.
            break;
        }
    }
    // Reached when no kind matched or the tried kinds failed; *kindOut stays None.
    return nullptr;
}

}  // namespace EngineFactory

std::pair<std::string, std::vector<EmbeddedObjectRef>> SplitEmbeddedSuffixes(
    const std::string& path) {
    // Walk back over ":digits:digits" pairs; the suffix starts at the earliest
    // colon that begins such pairs.
    std::vector<EmbeddedObjectRef> refs;
    size_t end = path.size();
    for (;;) {
        size_t genStart = end;
        while (genStart > 0 && isdigit((unsigned char)path[genStart - 1])) genStart--;
        // Stops when there are no digits, when the digits reach the start of the path, or when no
        // colon precedes them; so "x:5" alone has no suffix, and in "x:1:2:3" only "2:3" is taken.
        if (genStart == end || genStart == 0 || path[genStart - 1] != ':') break;
        size_t objEnd = genStart - 1;
        size_t objStart = objEnd;
        while (objStart > 0 && isdigit((unsigned char)path[objStart - 1])) objStart--;
        if (objStart == objEnd || objStart == 0 || path[objStart - 1] != ':') break;
        EmbeddedObjectRef ref;
        ref.objNum = str::ParseLeadingInt(std::string_view(path).substr(objStart, objEnd - objStart));
        ref.genNum = str::ParseLeadingInt(std::string_view(path).substr(genStart, end - genStart));
        // Pairs are found right to left and inserted at the front, so "a.pdf:12:0:7:0" gives refs
        // {12,0} then {7,0} and the base "a.pdf".
        refs.insert(refs.begin(), ref);
        end = objStart - 1;
    }
    // Without any pair, the whole path comes back with no refs.
    return {path.substr(0, end), refs};
}

bool HasEmbeddedSuffix(const std::string& path) {
    return !SplitEmbeddedSuffixes(path).second.empty();
}

bool IsGhostscriptAvailable() {
    // This is asked on every PostScript test, so the answer follows the Ghostscript search at the
    // time of the call.
    return !PsEngine::FindGhostscript().empty();
}
