/*
 * Opens an EPUB book, either as an archive or as an unpacked folder, behind the EpubFiles
 * interface, then loads it once at creation. Loading reads META-INF/container.xml to find the
 * package file, takes metadata from that package, and maps manifest ids to paths. It then joins
 * the spine documents into a single HTML string, with a pagebreak marker before each document.
 * After loading, GetImageData and ReadBookFile read files on demand under mutex_. Images are read
 * lazily, SVGs get their pictures inlined, and the results are cached in images_. ParseToc reads
 * the contents file under the lock and parses it outside the lock, as either NCX or an EPUB 3 nav
 * document.
 */
#include "ebook/EpubBook.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include "ebook/EbookUtil.h"
#include "ebook/HtmlDomParser.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"
#include "utils/ArchiveFile.h"
#include "utils/CodePage.h"
#include "utils/FileUtil.h"
#include "utils/ImageHeader.h"
#include "utils/StrUtil.h"

namespace {

// Elements in container.xml, the package file and encryption.xml only match when they carry these
// namespaces.
constexpr const char* kContainerNs = "urn:oasis:names:tc:opendocument:xmlns:container";
constexpr const char* kPackageNs = "http://www.idpf.org/2007/opf";
constexpr const char* kEncryptionNs = "http://www.w3.org/2001/04/xmlenc#";
// Container, package, contents and encryption files are small; a larger one
// is not a book we can read.
constexpr size_t kMaxMetadataFile = 64u << 20;
// The bound for one image, including each file pulled into an SVG.
constexpr size_t kMaxImageFile = 256u << 20;
// An unpacked folder with more files than this is not a book.
constexpr size_t kMaxFolderFiles = 100000;

// Font obfuscation (IDPF and Adobe) only scrambles fonts, which we never use.
constexpr const char* kFontObfuscation[] = {"http://www.idpf.org/2008/embedding",
                                            "http://ns.adobe.com/pdf/enc#RC"};

// One entry of the table below, linking a Dublin Core name to the document property it fills.
struct MetadataName {
    const char* name;
    DocumentProperty prop;
};
// A tag matches an entry by its own name, or as a <meta> whose property names the entry. When
// several entries match, the last one in the table is used.
constexpr MetadataName kMetadataNames[] = {
    {"dc:title", DocumentProperty::Title},
    {"dc:creator", DocumentProperty::Author},
    {"dc:date", DocumentProperty::CreationDate},
    {"dcterms:modified", DocumentProperty::ModificationDate},
    {"dc:description", DocumentProperty::Subject},
    {"dc:rights", DocumentProperty::Copyright},
};

// A missing attribute and an empty one both give "". Callers that must tell them apart check
// GetAttribute first, as Load does for full-path, href and id.
std::string Utf8Attr(const HtmlDomNode* node, std::string_view name) {
    auto v = node->GetAttribute(name);
    return v ? str::ToUtf8(*v) : std::string();
}

// The first element below `node` in document order whose local name
// matches. Iterative: hostile files nest deeply.
const HtmlDomNode* FindBelow(const HtmlDomNode* node, std::string_view localName) {
    // The walk goes down to a first child when there is one. Otherwise it climbs until it finds a
    // node with a next sibling, and it stops on reaching `node` again. For node→a(→b), c: the
    // order is a, b, then up to a, then c.
    const HtmlDomNode* n = node->firstChild;
    while (n) {
        if (n->NameIsNS(localName)) return n;
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n != node && !n->next) n = n->parent;
        n = n == node ? nullptr : n->next;
    }
    return nullptr;
}

// A writable NUL-terminated copy for the DOM parser.
std::unique_ptr<char[]> DomBuffer(std::string_view text) {
    // One extra byte holds the terminating NUL, so empty text gives a one-byte buffer.
    auto buffer = std::make_unique<char[]>(text.size() + 1);
    memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = 0;
    return buffer;
}

// "OEBPS/content.opf" gives "OEBPS/", keeping the slash so that callers can append an href
// directly. A name with no slash gives "".
std::string Folder(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The copy supplies the NUL terminator that c_str needs. Entities are decoded as UTF-8, then white
// space is collapsed. A failed decode gives "", which callers skip as an empty title.
std::u16string WideText(std::string_view utf8) {
    std::string raw(utf8);
    auto wide = DecodeWithEntities(raw.c_str(), codepage::kUtf8);
    return wide ? ebook::CollapseWhitespace(*wide) : std::u16string();
}

}  // namespace

// The files of a book: an archive, or an unpacked folder read in place.
class EpubFiles {
  public:
    virtual ~EpubFiles() = default;
    // Looked up ignoring ASCII case.
    virtual std::optional<size_t> Find(std::string_view name) = 0;
    // `i` comes from Find. The result is nothing when the entry cannot be read within `maxSize`.
    virtual std::optional<std::vector<uint8_t>> Read(size_t i, size_t maxSize) = 0;
    // Encryption that the container format itself reports, separate from encryption.xml.
    virtual bool IsEncrypted(size_t i) const = 0;
};

namespace {

// Forwards each call to the archive it owns.
class ArchiveEpubFiles : public EpubFiles {
  public:
    explicit ArchiveEpubFiles(std::unique_ptr<ArchiveFile> archive) : archive_(std::move(archive)) {}
    std::optional<size_t> Find(std::string_view name) override { return archive_->Find(name, true); }
    std::optional<std::vector<uint8_t>> Read(size_t i, size_t maxSize) override {
        return archive_->Extract(i, maxSize);
    }
    bool IsEncrypted(size_t i) const override { return archive_->IsEncrypted(i); }

  private:
    std::unique_ptr<ArchiveFile> archive_;
};

class FolderEpubFiles : public EpubFiles {
  public:
    // Lists every regular file below `root`, with names relative to it and written with "/". That
    // way "OEBPS/a.xhtml" is found on any platform. An iteration error or too many files gives
    // nullptr.
    static std::unique_ptr<FolderEpubFiles> List(const std::string& root) {
        namespace fs = std::filesystem;
        auto files = std::make_unique<FolderEpubFiles>();
        files->root_ = root;
        std::error_code ec;
        fs::recursive_directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            // The check runs before adding, so kMaxFolderFiles files are accepted and the next one
            // fails the whole listing.
            if (files->names_.size() >= kMaxFolderFiles) return nullptr;
            std::string name = it->path().lexically_relative(root).generic_string();
            files->byName_.emplace(str::ToLowerAscii(name), files->names_.size());
            files->names_.push_back(std::move(name));
        }
        return ec ? nullptr : std::move(files);
    }
    std::optional<size_t> Find(std::string_view name) override {
        auto it = byName_.find(str::ToLowerAscii(name));
        if (it == byName_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::vector<uint8_t>> Read(size_t i, size_t maxSize) override {
        // The size is checked before reading, so a file over `maxSize` is never loaded. A negative
        // size means the file could not be examined.
        std::string path = file::JoinPath(root_, names_[i]);
        int64_t size = file::GetSize(path);
        if (size < 0 || (uint64_t)size > maxSize) return std::nullopt;
        return file::ReadAll(path);
    }
    bool IsEncrypted(size_t) const override { return false; }

  private:
    std::string root_;
    std::vector<std::string> names_;
    // Lower-cased name to the first file of that name. Only listed files can
    // be found, so no name from the book reaches outside the folder.
    std::unordered_map<std::string, size_t> byName_;
};

// The entries META-INF/encryption.xml says are encrypted with something
// other than font obfuscation (paths from the container root).
std::set<std::string> EncryptedPaths(std::string_view xml) {
    // A parse failure gives an empty set, so the book is then judged only by the container's own
    // encryption flags.
    std::set<std::string> paths;
    HtmlDomParser parser;
    if (!parser.Parse(DomBuffer(xml), codepage::kUtf8)) return paths;
    for (HtmlDomNode* data = parser.FindElementByNameNS("EncryptedData", kEncryptionNs); data;
         data = parser.FindElementByNameNS("EncryptedData", kEncryptionNs, data)) {
        const HtmlDomNode* method = FindBelow(data, "EncryptionMethod");
        const HtmlDomNode* ref = FindBelow(data, "CipherReference");
        if (!ref) continue;
        std::string algorithm = method ? Utf8Attr(method, "Algorithm") : std::string();
        bool fontOnly = std::any_of(std::begin(kFontObfuscation), std::end(kFontObfuscation),
                                    [&](const char* a) { return algorithm == a; });
        // Stored decoded and lower-cased, because Load looks up the lower-cased spine path.
        if (!fontOnly) paths.insert(str::ToLowerAscii(ebook::PercentDecode(Utf8Attr(ref, "URI"))));
    }
    return paths;
}

}  // namespace

EpubBook::EpubBook() = default;
EpubBook::~EpubBook() = default;

// A directory is read as an unpacked book. For an archive, open errors map to Encrypted, to
// NotThisFormat for a file that is not an archive, and to Damaged otherwise.
std::unique_ptr<EpubBook> EpubBook::Create(const std::string& path, BookError* error) {
    if (file::DirExists(path)) {
        auto files = FolderEpubFiles::List(path);
        if (!files) return FailBook<EpubBook>(error, BookError::CannotRead);
        return FromFiles(std::move(files), error, kMaxBookHtml);
    }
    ArchiveError why = ArchiveError::None;
    auto archive = ArchiveFile::Open(path, &why);
    if (!archive) {
        return FailBook<EpubBook>(error, why == ArchiveError::Encrypted ? BookError::Encrypted
                                         : why == ArchiveError::NotArchive ? BookError::NotThisFormat
                                                                           : BookError::Damaged);
    }
    return FromFiles(std::make_unique<ArchiveEpubFiles>(std::move(archive)), error, kMaxBookHtml);
}

// Here every open failure except encryption is reported as NotThisFormat. `maxHtml` bounds the
// joined HTML.
std::unique_ptr<EpubBook> EpubBook::CreateFromData(std::vector<uint8_t> data, BookError* error,
                                                   size_t maxHtml) {
    ArchiveError why = ArchiveError::None;
    auto archive = ArchiveFile::OpenFromData(std::move(data), &why);
    if (!archive) {
        return FailBook<EpubBook>(error, why == ArchiveError::Encrypted ? BookError::Encrypted
                                                                        : BookError::NotThisFormat);
    }
    return FromFiles(std::make_unique<ArchiveEpubFiles>(std::move(archive)), error, maxHtml);
}

// On failure the error goes through FailBook. On success `*error` is cleared to None.
std::unique_ptr<EpubBook> EpubBook::FromFiles(std::unique_ptr<EpubFiles> files, BookError* error,
                                              size_t maxHtml) {
    std::unique_ptr<EpubBook> book(new EpubBook());
    book->files_ = std::move(files);
    BookError why = book->Load(maxHtml);
    if (why != BookError::None) return FailBook<EpubBook>(error, why);
    if (error) *error = BookError::None;
    return book;
}

// A book file as UTF-8 text (any encoding an XML file may declare), or none.
// Called during loading, or under the lock.
std::optional<std::string> EpubBook::ReadText(std::string_view name) const {
    // Any file larger than kMaxMetadataFile reads as absent.
    std::optional<size_t> entry = files_->Find(name);
    if (!entry) return std::nullopt;
    auto bytes = files_->Read(*entry, kMaxMetadataFile);
    if (!bytes) return std::nullopt;
    return ebook::DecodeTextToUtf8(std::string_view((const char*)bytes->data(), bytes->size()), true);
}

BookError EpubBook::Load(size_t maxHtml) {
    // The container names the package file. XML files are decoded to UTF-8
    // first and parsed as UTF-8, so non-ASCII file names survive.
    auto container = ReadText("META-INF/container.xml");
    // Without a container the file is not an EPUB at all, while later failures mean a broken one.
    if (!container) return BookError::NotThisFormat;
    HtmlDomParser parser;
    if (!parser.Parse(DomBuffer(*container), codepage::kUtf8)) return BookError::Damaged;
    HtmlDomNode* rootfile = parser.FindElementByNameNS("rootfile", kContainerNs);
    if (!rootfile || !rootfile->GetAttribute("full-path")) return BookError::Damaged;
    std::string packagePath = ebook::PercentDecode(Utf8Attr(rootfile, "full-path"));

    auto opf = ReadText(packagePath);
    if (!opf) return BookError::Damaged;
    // Metadata comes from the raw package text through the tokenizer; the DOM parser is then
    // reused for the package.
    ReadMetadata(*opf);
    if (!parser.Parse(DomBuffer(*opf), codepage::kUtf8)) return BookError::Damaged;
    HtmlDomNode* manifest = parser.FindElementByNameNS("manifest", kPackageNs);
    if (!manifest) return BookError::Damaged;
    std::string base = Folder(packagePath);

    std::map<std::string, std::string> hrefById;
    std::set<std::string> svgIds;  // SVG documents, which may stand in the spine too
    // Only direct children of <manifest> are scanned. Items without an href are ignored.
    for (HtmlDomNode* item = manifest->firstChild; item; item = item->next) {
        std::string type = Utf8Attr(item, "media-type");
        if (!item->GetAttribute("href")) continue;
        std::string href = ebook::PercentDecode(Utf8Attr(item, "href"));
        if (type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/svg+xml") {
            BookImage& img = images_.emplace_back();
            // The file may be missing. archiveEntry then stays empty, and LoadImage returns
            // nullptr for it.
            img.name = base + href;
            img.archiveEntry = files_->Find(img.name);
            // SVG ids go into both maps so that a spine itemref can point at a picture.
            if (type == "image/svg+xml" && item->GetAttribute("id")) {
                hrefById.emplace(Utf8Attr(item, "id"), href);
                svgIds.insert(Utf8Attr(item, "id"));
            }
        } else if (type == "application/xhtml+xml" || type == "application/html+xml" ||
                   type == "application/x-dtbncx+xml" || type == "text/html" || type == "text/xml") {
            std::string properties = Utf8Attr(item, "properties");
            // The first XHTML item whose properties contain "nav" as a substring becomes the table
            // of contents.
            if (tocPath_.empty() && type == "application/xhtml+xml" &&
                properties.find("nav") != std::string::npos) {
                tocPath_ = base + href;
                tocIsNav_ = true;
            }
            // On duplicate ids, emplace keeps the first href.
            if (item->GetAttribute("id")) hrefById.emplace(Utf8Attr(item, "id"), href);
        }
    }

    HtmlDomNode* spine = parser.FindElementByNameNS("spine", kPackageNs);
    if (!spine) return BookError::Damaged;
    // Falls back to the spine's toc attribute, which names an NCX file. tocIsNav_ then stays
    // false, so ParseToc uses ParseNcx.
    if (tocPath_.empty()) {
        auto toc = hrefById.find(Utf8Attr(spine, "toc"));
        if (toc != hrefById.end()) tocPath_ = base + toc->second;
    }
    rightToLeft_ = str::EqualsI(Utf8Attr(spine, "page-progression-direction"), "rtl");

    std::set<std::string> encrypted;
    // encryption.xml is optional; without it only the container's flags count.
    if (auto xml = ReadText("META-INF/encryption.xml")) encrypted = EncryptedPaths(*xml);
    // Itemrefs whose idref is unknown, or whose file is absent, are skipped without failing the
    // book.
    for (HtmlDomNode* ref = spine->firstChild; ref; ref = ref->next) {
        if (!ref->NameIsNS("itemref")) continue;
        auto href = hrefById.find(Utf8Attr(ref, "idref"));
        if (href == hrefById.end()) continue;
        std::string path = base + href->second;
        std::optional<size_t> entry = files_->Find(path);
        if (!entry) continue;
        // One encrypted document that is reached fails the whole book.
        if (files_->IsEncrypted(*entry) || encrypted.count(str::ToLowerAscii(path))) {
            return BookError::Encrypted;
        }
        if (html_.size() >= maxHtml) break;
        std::string pagePath = path;
        // Quotes become apostrophes so that a path cannot end the page_path attribute early.
        std::replace(pagePath.begin(), pagePath.end(), '"', '\'');
        if (svgIds.count(href->first)) {
            // An SVG document as a page of its own: a picture filling it.
            html_.append("<pagebreak page_path=\"" + pagePath + "\" page_marker /><p><img src=\"");
            // Only the part after the last "/" is written. With no slash, rfind gives npos, and
            // npos + 1 wraps to 0, keeping the whole path.
            ebook::AppendHtmlEscaped(html_, path.substr(path.rfind('/') + 1));
            html_.append("\"></p>");
            continue;
        }
        // A document that would pass the bound (a ZIP bomb) is left out.
        auto bytes = files_->Read(*entry, maxHtml - html_.size());
        if (!bytes) continue;
        std::string text =
            ebook::DecodeTextToUtf8(std::string_view((const char*)bytes->data(), bytes->size()), true);
        html_.append("<pagebreak page_path=\"" + pagePath + "\" page_marker />");
        html_.append(text);
    }
    // Markers and decoding can push the text past the bound after the read, so it is cut here.
    if (html_.size() > maxHtml) html_.resize(maxHtml);
    return html_.empty() ? BookError::Empty : BookError::None;
}

// Title, author, dates and language from the package's <metadata>, by the tokenizer
// so that dc: and dcterms: names match whatever namespace set-up the file has.
void EpubBook::ReadMetadata(std::string_view opf) {
    // depth counts open <metadata> elements, so tags outside metadata are ignored.
    HtmlTokenizer tok(opf.data(), opf.size());
    int depth = 0;
    while (HtmlToken* t = tok.Next()) {
        if (t->IsError()) break;
        if (t->NameIsNS("metadata")) {
            if (t->IsStartTag()) depth++;
            if (t->IsEndTag() && depth > 0) depth--;
            continue;
        }
        if (depth <= 0 || !t->IsStartTag()) continue;
        // The book's language picks fallback fonts for characters its fonts lack.
        if (t->NameIs("dc:language")) {
            HtmlToken* text = tok.Next();
            if (!text) break;
            if (text->IsText() && language_.empty()) {
                language_ = ebook::CollapseWhitespace(ResolveEntities(text->Span()));
            }
            continue;
        }
        const MetadataName* match = nullptr;
        const HtmlAttr* property = t->NameIs("meta") ? t->GetAttrByName("property") : nullptr;
        for (const MetadataName& m : kMetadataNames) {
            if (t->NameIs(m.name) || (property && property->ValIs(m.name))) match = &m;
        }
        if (!match) continue;
        // The value must be the token right after the start tag. Markup there leaves the property
        // unset.
        HtmlToken* text = tok.Next();
        if (!text) break;
        if (!text->IsText()) continue;
        std::string value = ebook::CollapseWhitespace(ResolveEntities(text->Span()));
        // Values that collapse to nothing are never stored.
        if (!value.empty()) SetPropertyIfEmpty(match->prop, value);
    }
}

// Reads an image's bytes on first use; nullptr when they cannot be read.
const BookImage* EpubBook::LoadImage(BookImage& img) {
    // The bytes are read once. Later calls see non-empty data and return the cached image.
    if (img.data.empty() && img.archiveEntry) {
        auto bytes = files_->Read(*img.archiveEntry, kMaxImageFile);
        if (!bytes || bytes->empty()) return nullptr;
        img.storage = std::move(*bytes);
        img.data = img.storage;
        // Non-SVG images pass through InlineSvgImages unchanged.
        InlineSvgImages(img);
    }
    return img.data.empty() ? nullptr : &img;
}

// An SVG picture draws alone, without the book around it: the pictures it
// names come inline.
void EpubBook::InlineSvgImages(BookImage& img) {
    std::string_view text((const char*)img.storage.data(), img.storage.size());
    // An empty root tag means the file is not SVG, so it is kept as is.
    if (SvgRootTag(text).empty()) return;
    std::string svg = ebook::SelfContainedSvg(text, [&](std::string_view href) -> std::optional<std::vector<uint8_t>> {
        // An image reference is resolved against the SVG's own path, then looked up first as
        // written and then percent-decoded.
        std::string path = ebook::NormalizeURL(href, img.name);
        std::optional<size_t> entry = files_->Find(path);
        if (!entry) entry = files_->Find(ebook::PercentDecode(path));
        if (!entry) return std::nullopt;
        return files_->Read(*entry, kMaxImageFile);
    });
    // storage is replaced, so data is set again from the new bytes.
    img.storage.assign(svg.begin(), svg.end());
    img.data = img.storage;
}

// With no page path, the first manifest image whose name ends with `name`, ignoring case, is used.
const BookImage* EpubBook::GetImageData(std::string_view name, std::string_view pagePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pagePath.empty()) {
        for (BookImage& img : images_) {
            if (str::EndsWithI(img.name, name)) return LoadImage(img);
        }
        return nullptr;
    }
    // Backslashes (written by Windows tools) become "/" first, so that
    // "..\\images" collapses like "../images".
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string resolved = ebook::NormalizeURL(slashed, pagePath);
    // References may be percent-encoded ("my%20picture.png"); manifest
    // names are decoded.
    for (const std::string& candidate : {resolved, ebook::PercentDecode(resolved)}) {
        for (BookImage& img : images_) {
            if (img.name == candidate) return LoadImage(img);
        }
    }
    // Any other file in the book is read and added as a new image, so the next request finds it in
    // images_.
    for (const std::string& candidate : {resolved, ebook::PercentDecode(resolved)}) {
        std::optional<size_t> entry = files_->Find(candidate);
        if (!entry) continue;
        auto bytes = files_->Read(*entry, kMaxImageFile);
        // A file that is found but cannot be read ends the search without trying the other
        // candidate.
        if (!bytes || bytes->empty()) return nullptr;
        BookImage& img = images_.emplace_back();
        img.name = candidate;
        img.archiveEntry = entry;
        img.storage = std::move(*bytes);
        img.data = img.storage;
        InlineSvgImages(img);
        return &img;
    }
    return nullptr;
}

std::optional<std::vector<uint8_t>> EpubBook::ReadBookFile(std::string_view href,
                                                           std::string_view pagePath) {
    // Resolving needs no shared state, so only the lookup and the read are done under the lock.
    std::string path = ebook::NormalizeURL(href, pagePath);
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<size_t> entry = files_->Find(path);
    if (!entry) entry = files_->Find(ebook::PercentDecode(path));
    if (!entry) return std::nullopt;
    return files_->Read(*entry, kMaxMetadataFile);
}

// The lock covers only the read. Parsing uses the local text and tocPath_, which is fixed after
// loading.
bool EpubBook::ParseToc(TocVisitor* visitor) const {
    if (tocPath_.empty()) return false;
    std::optional<std::string> toc;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        toc = ReadText(tocPath_);
    }
    if (!toc) return false;
    if (tocIsNav_) {
        ParseNavDocument(*toc, visitor);
    } else {
        ParseNcx(*toc, visitor);
    }
    return true;
}

// NCX: <navMap> holds nested <navPoint>s, each with <navLabel><text> and
// <content src>. An entry is reported when the next navPoint tag comes, at
// the nesting level of its own navPoint.
void EpubBook::ParseNcx(std::string_view ncx, TocVisitor* visitor) const {
    HtmlTokenizer tok(ncx.data(), ncx.size());
    HtmlToken* t;
    // Tokens before the <navMap> start tag, such as docTitle, are skipped.
    while ((t = tok.Next()) && !(t->IsStartTag() && t->NameIsNS("navMap"))) {
    }
    int level = 0;
    std::optional<std::u16string> title;
    std::u16string link;
    while ((t = tok.Next()) && !t->IsError()) {
        if (t->IsEndTag() && t->NameIsNS("navMap")) break;
        // Any navPoint tag, start or end, flushes the pending entry at the current level. In
        // <navPoint>A<navPoint>B</navPoint></navPoint>, A is reported at level 1 when the inner
        // start tag comes. B is reported at level 2 when its end tag comes.
        if (t->NameIsNS("navPoint")) {
            if (title) {
                // An empty title is dropped, but the pending entry is still reset.
                if (!title->empty()) visitor->Visit(*title, link, level);
                title.reset();
                link.clear();
            }
            if (t->IsStartTag()) level++;
            if (t->IsEndTag() && level > 0) level--;
        } else if (t->IsStartTag() && t->NameIsNS("text")) {
            t = tok.Next();
            if (!t || t->IsError()) break;
            // Only text directly after <text> becomes the title.
            if (t->IsText()) title = WideText(t->Span());
        } else if ((t->IsStartTag() || t->IsEmptyElementTag()) && t->NameIsNS("content")) {
            if (const HtmlAttr* src = t->GetAttrByName("src")) {
                // The link is resolved against the contents file's own path.
                link = str::ToUtf16(ebook::NormalizeURL(ResolveEntities(src->Val()), tocPath_));
            }
        }
    }
}

// EPUB 3 navigation: <nav epub:type="toc"> with nested <ol>s of <li>s, each
// holding an <a href> (or a <span> heading without a link).
void EpubBook::ParseNavDocument(std::string_view nav, TocVisitor* visitor) const {
    HtmlTokenizer tok(nav.data(), nav.size());
    HtmlToken* t;
    while ((t = tok.Next())) {
        // Other nav elements, such as landmarks, are skipped until one has epub:type "toc",
        // ignoring case.
        if (!t->IsStartTag() || t->tag != Tag_Nav) continue;
        const HtmlAttr* type = t->GetAttrByName("epub:type");
        if (type && str::EqualsI(type->Val(), "toc")) break;
    }
    if (!t) return;
    int level = 0;
    while ((t = tok.Next()) && !t->IsError()) {
        if (t->IsEndTag() && t->tag == Tag_Nav) break;
        // Each open <ol> raises the level, so top-level items are reported at level 1.
        if (t->tag == Tag_Ol) {
            if (t->IsStartTag()) level++;
            if (t->IsEndTag() && level > 0) level--;
            continue;
        }
        if (!t->IsStartTag() || (t->tag != Tag_A && t->tag != Tag_Span)) continue;
        HtmlTag tag = t->tag;
        std::u16string dest;
        if (tag == Tag_A) {
            if (const HtmlAttr* href = t->GetAttrByName("href")) {
                dest = str::ToUtf16(ebook::NormalizeURL(ResolveEntities(href->Val()), tocPath_));
            }
        }
        std::string text;
        // All text up to the matching end tag is joined, including text inside nested elements. A
        // span keeps an empty destination.
        while ((t = tok.Next()) && !t->IsError() && !(t->IsEndTag() && t->tag == tag)) {
            if (t->IsText()) text.append(t->Span());
        }
        std::u16string title = WideText(text);
        if (!title.empty()) visitor->Visit(title, dest, level);
        // The document ended inside an entry, so nothing follows.
        if (!t || t->IsError()) break;
    }
}
