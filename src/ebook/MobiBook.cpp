/*
 * Loads a PalmDoc, TealDoc or MOBI book from a PDB file into one HTML string plus image spans and
 * document properties. Load() runs fixed steps: the type and creator pick the format; record 0
 * gives compression, text record count, code page, image and HUFF/CDIC ranges and metadata; an
 * optional HuffCdic decoder is built; image records are collected; and text records are decoded up
 * to maxText. ConvertText then turns the code page into UTF-8 and records how far bytes moved, so
 * filepos values in the table of contents still land on the right HTML offset.
 */
#include "ebook/MobiBook.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ebook/EbookUtil.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/PalmDecompress.h"
#include "utils/CodePage.h"
#include "utils/FileUtil.h"
#include "utils/ImageSniff.h"
#include "utils/StrUtil.h"

namespace {

constexpr size_t kPalmDocHeaderSize = 16;
// Record 0 must hold the MOBI header fields up to the EXTH flags.
constexpr size_t kMinMobiRecord0 = 132;
constexpr uint16_t kNoCompression = 1;
constexpr uint16_t kPalmDocCompression = 2;
constexpr uint16_t kHuffCdicCompression = 0x4448;  // "DH"

struct ExthProperty {
    uint32_t type;
    DocumentProperty prop;
};

// EXTH record types copied into document properties. Only the first record of each type is used,
// because a property that is already set is skipped.
constexpr ExthProperty kExthProperties[] = {
    {100, DocumentProperty::Author},       {105, DocumentProperty::Subject},
    {106, DocumentProperty::CreationDate}, {108, DocumentProperty::CreatorApp},
    {109, DocumentProperty::Copyright},    {503, DocumentProperty::Title},
};
constexpr uint32_t kExthCoverOffset = 201;

// Records starting with one of these four-byte markers sit among the image records but are not
// images, so CollectImages leaves their slots empty.
bool IsNotImageRecord(std::span<const uint8_t> rec) {
    static const char* const kTags[] = {"FLIS", "FCIS", "FDST", "DATP", "SRCS", "VIDE"};
    if (rec.size() < 4) return false;
    for (const char* tag : kTags) {
        if (memcmp(rec.data(), tag, 4) == 0) return true;
    }
    return false;
}

bool IsEndOfFileRecord(std::span<const uint8_t> rec) {
    static const uint8_t kEof[] = {0xE9, 0x8E, 0x0D, 0x0A};
    return rec.size() == 4 && memcmp(rec.data(), kEof, 4) == 0;
}

// The size of the trailing entry at the end of `data`: up to four bytes read
// backwards, 7 bits each; a byte with its high bit set starts the number.
size_t TrailingEntrySize(const uint8_t* end) {
    size_t v = 0;
    for (int i = 4; i > 0; i--) {
        // Example: the final bytes 00 00 81 05 reset v at 0x81, making it 1, and then give (1 <<
        // 7) | 5 = 133. The caller must ensure four bytes exist before end.
        uint8_t b = end[-i];
        if (b & 0x80) v = 0;
        v = (v << 7) | (b & 0x7F);
    }
    return v;
}

// Digits only, nothing else; nothing for anything else or an overflow.
std::optional<size_t> ParseDecimal(std::string_view s) {
    // Eighteen digits keep the value below 10^18, so it cannot overflow a 64-bit size_t.
    if (s.empty() || s.size() > 18) return std::nullopt;
    size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (size_t)(c - '0');
    }
    return v;
}

// A KF8 image reference, "kindle:embed:XXXX" with the record number (from
// 1) in base 32, digits and capital letters.
std::optional<size_t> ParseKindleEmbed(std::string_view name) {
    constexpr std::string_view kPrefix = "kindle:embed:";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    size_t v = 0, digits = 0;
    for (char c : name) {
        // Only 0-9 and A-V count as digits, and the number ends at the first other byte, so
        // "kindle:embed:000A?mime=image/jpeg" gives 10.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'V' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        if (++digits > 8) return std::nullopt;
        v = v * 32 + (size_t)d;
    }
    if (digits == 0) return std::nullopt;
    return v;
}

// Metadata bytes up to their first NUL, converted from the book's code page.
std::string MetadataText(std::span<const uint8_t> bytes, unsigned codePage) {
    std::string_view text((const char*)bytes.data(), bytes.size());
    text = text.substr(0, text.find('\0'));
    auto utf8 = codepage::ToUtf8(text, codePage);
    // When the book's code page cannot be converted, the text is converted again with code page 0.
    return utf8 ? *utf8 : *codepage::ToUtf8(text, 0);
}

std::string AttrText(const HtmlAttr* a) {
    return ResolveEntities(a->Val());
}

}  // namespace

PalmDocType MobiBook::TypeFromTypeCreator(std::string_view tc) {
    if (tc == "BOOKMOBI") return PalmDocType::Mobi;
    if (tc == "TEXtREAd") return PalmDocType::PalmDoc;
    if (tc == "TEXtTlDc") return PalmDocType::TealDoc;
    return PalmDocType::None;
}

std::unique_ptr<MobiBook> MobiBook::Create(const std::string& path, BookError* error) {
    auto data = file::ReadAll(path);
    if (!data) return FailBook<MobiBook>(error, BookError::CannotRead);
    return CreateFromData(std::move(*data), error);
}

std::unique_ptr<MobiBook> MobiBook::CreateFromData(std::vector<uint8_t> data, BookError* error,
                                                   size_t maxText) {
    std::unique_ptr<MobiBook> book(new MobiBook(PdbReader(std::move(data))));
    BookError why = book->Load(maxText);
    if (why != BookError::None) return FailBook<MobiBook>(error, why);
    if (error) *error = BookError::None;
    return book;
}

BookError MobiBook::Load(size_t maxText) {
    docType_ = TypeFromTypeCreator(pdb_.TypeCreator());
    if (docType_ == PalmDocType::None) return BookError::NotThisFormat;
    if (pdb_.RecordCount() == 0) return BookError::Damaged;
    std::span<const uint8_t> rec0 = *pdb_.Record(0);
    if (BookError why = ReadHeaders(rec0); why != BookError::None) return why;

    std::unique_ptr<HuffCdicDecoder> huff;
    if (compression_ == kHuffCdicCompression) {
        huff = std::make_unique<HuffCdicDecoder>();
        if (BookError why = LoadHuffCdic(*huff); why != BookError::None) return why;
    }
    CollectImages();

    std::string text;
    // The reservation is capped by the declared length, by maxText and by the most the declared
    // records can yield, so a huge declared length cannot force a huge allocation.
    text.reserve(std::min<size_t>({textLength_, maxText, textRecordCount_ * kMaxRecordText}));
    for (size_t i = 1; i <= textRecordCount_; i++) {
        if (text.size() >= maxText) break;  // a bomb, or simply too big: keep what we have
        auto rec = pdb_.Record(i);
        if (!rec || !DecodeTextRecord(*rec, huff.get(), text)) return BookError::Damaged;
    }
    // The last decoded record can overshoot maxText, since the check runs only before each record.
    if (text.size() > maxText) text.resize(maxText);
    html_ = std::move(text);
    ConvertText();
    return html_.empty() ? BookError::Empty : BookError::None;
}

BookError MobiBook::ReadHeaders(std::span<const uint8_t> rec0) {
    if (rec0.size() < kPalmDocHeaderSize) return BookError::Damaged;
    const uint8_t* d = rec0.data();
    compression_ = ReadBE16(d);
    if (compression_ != kNoCompression && compression_ != kPalmDocCompression &&
        compression_ != kHuffCdicCompression) {
        return BookError::Damaged;
    }
    textLength_ = ReadBE32(d + 4);
    textRecordCount_ = ReadBE16(d + 8);
    // Example: with 10 records and a header count of 10, only records 1 to 9 are read as text.
    if (textRecordCount_ == pdb_.RecordCount()) textRecordCount_--;  // record 0 is no text

    bool hasMobiHeader = rec0.size() >= kPalmDocHeaderSize + 4 && memcmp(d + 16, "MOBI", 4) == 0;
    if (docType_ != PalmDocType::Mobi && !hasMobiHeader) {
        // PalmDoc and TealDoc need nothing beyond these 16 bytes; what
        // follows in record 0 (some writers pad it) is not ours to judge.
        return BookError::None;
    }
    // A MOBI-typed file must carry the "MOBI" header and enough of record 0 to read every field up
    // to the EXTH flags at h + 112.
    if (rec0.size() < kMinMobiRecord0 || !hasMobiHeader) return BookError::Damaged;
    // Bytes 12-13 of a MOBI book's record 0 name its DRM scheme; encrypted
    // text would decode into garbage, so say why we cannot show it.
    if (ReadBE16(d + 12) != 0) return BookError::Encrypted;

    const uint8_t* h = d + kPalmDocHeaderSize;
    uint32_t headerLen = ReadBE32(h + 4);
    codePage_ = ReadBE32(h + 12);
    uint32_t firstImage = ReadBE32(h + 92);
    huffFirstRec_ = ReadBE32(h + 96);
    huffRecCount_ = ReadBE32(h + 100);
    uint32_t exthFlags = ReadBE32(h + 112);
    // An out-of-range first image leaves the image range unchanged. A first image of 0 gives no
    // image records; otherwise every record from it to the end is a candidate.
    if (firstImage < pdb_.RecordCount()) {
        imageFirstRec_ = firstImage;
        imageRecCount_ = firstImage == 0 ? 0 : pdb_.RecordCount() - firstImage;
    }
    // The declared header must fit in record 0 before it is used for the flags at h + 226 and for
    // finding EXTH right after it; the 64-bit sum cannot wrap.
    if ((uint64_t)headerLen + kPalmDocHeaderSize > rec0.size()) return BookError::Damaged;
    if (headerLen >= 228) {
        uint16_t flags = ReadBE16(h + 226);
        multibyte_ = flags & 1;
        // Bit 0 of the flags marks multibyte trailing bytes, and each other set bit adds one
        // trailing entry: flags 0x0003 give multibyte_ true and one entry.
        trailingEntries_ = std::popcount((unsigned)(flags & 0xFFFE));
    }
    // EXTH is read before the title fallback, so an EXTH title wins over the header's name.
    if (exthFlags & 0x40) ReadExth(rec0.subspan(kPalmDocHeaderSize + headerLen));
    if (!HasProperty(DocumentProperty::Title)) {
        // Most books name themselves only in the header's "full name" field
        // (an offset and length within record 0), not in EXTH.
        uint32_t nameOffset = ReadBE32(h + 68), nameLen = ReadBE32(h + 72);
        // nameOffset counts from the start of record 0, not from h. Comparing the length with the
        // remaining size avoids computing nameOffset + nameLen, which could overflow.
        if (nameLen > 0 && nameOffset <= rec0.size() && nameLen <= rec0.size() - nameOffset) {
            SetProperty(DocumentProperty::Title,
                        MetadataText(rec0.subspan(nameOffset, nameLen), codePage_));
        }
    }
    return BookError::None;
}

BookError MobiBook::LoadHuffCdic(HuffCdicDecoder& decoder) {
    // The first record goes to SetHuffData and the rest are CDIC records. Rejecting a zero count
    // first keeps huffRecCount_ - 1 from wrapping.
    if (huffRecCount_ == 0 || huffRecCount_ - 1 > HuffCdicDecoder::kMaxCdicRecords) {
        return BookError::Damaged;
    }
    auto huffRec = pdb_.Record(huffFirstRec_);
    if (!huffRec || !decoder.SetHuffData(*huffRec)) return BookError::Damaged;
    for (uint32_t i = 1; i < huffRecCount_; i++) {
        auto cdic = pdb_.Record((size_t)huffFirstRec_ + i);
        if (!cdic || !decoder.AddCdicData(*cdic)) return BookError::Damaged;
    }
    return BookError::None;
}

void MobiBook::ReadExth(std::span<const uint8_t> exth) {
    // The block header is 12 bytes: "EXTH", the block length, then the record count.
    if (exth.size() <= 11 || memcmp(exth.data(), "EXTH", 4) != 0) return;
    size_t blockLen = ReadBE32(exth.data() + 4);
    if (blockLen > exth.size()) return;
    uint32_t count = ReadBE32(exth.data() + 8);
    size_t pos = 12;
    for (uint32_t i = 0; i < count; i++) {
        if (pos > blockLen || blockLen - pos < 8) break;
        uint32_t type = ReadBE32(exth.data() + pos);
        size_t len = ReadBE32(exth.data() + pos + 4);
        // Each record's length includes its own 8-byte type and length fields. A length under 8,
        // or one reaching past the block, stops the walk and keeps what was already read.
        if (len < 8 || len > blockLen - pos) break;
        std::span<const uint8_t> value = exth.subspan(pos + 8, len - 8);
        pos += len;
        if (type == kExthCoverOffset) {
            // The cover value is a 4-byte index counted from the first image record, so it is
            // usable only when that record is known.
            if (len == 12 && imageFirstRec_ != 0) {
                coverImageRec_ = imageFirstRec_ + ReadBE32(value.data());
            }
            continue;
        }
        for (const ExthProperty& p : kExthProperties) {
            if (p.type != type || HasProperty(p.prop)) continue;
            SetProperty(p.prop, MetadataText(value, codePage_));
        }
    }
}

void MobiBook::CollectImages() {
    // There is one slot per candidate record, so slot i stands for record imageFirstRec_ + i even
    // when it stays empty. Names start at "1" to match the 1-based recindex values in the HTML.
    images_.resize(imageRecCount_);
    for (size_t i = 0; i < imageRecCount_; i++) {
        auto rec = pdb_.Record(imageFirstRec_ + i);
        if (!rec) continue;
        if (IsEndOfFileRecord(*rec)) break;
        if (IsNotImageRecord(*rec)) continue;
        if (ImageKindFromData(rec->data(), rec->size())) {
            images_[i].data = *rec;
            images_[i].name = std::to_string(i + 1);
        }
    }
}

bool MobiBook::DecodeTextRecord(std::span<const uint8_t> rec, HuffCdicDecoder* huff,
                                std::string& out) {
    size_t size = rec.size();
    // Trailing entries are stripped from the end first, each reading its size from its own last
    // four bytes, and the multibyte bytes after that; any size that does not fit fails the record.
    for (int i = 0; i < trailingEntries_; i++) {
        if (size < 4) return false;
        size_t entry = TrailingEntrySize(rec.data() + size);
        if (entry > size) return false;
        size -= entry;
    }
    if (multibyte_) {
        if (size == 0) return false;
        // The low two bits of the last remaining byte, plus one, give the count: a last byte of
        // 0x02 strips 3 bytes.
        size_t extra = (rec[size - 1] & 3) + 1u;
        if (extra > size) return false;
        size -= extra;
    }
    std::span<const uint8_t> data = rec.first(size);
    switch (compression_) {
        case kNoCompression:
            // Uncompressed records over kMaxRecordText are refused, which keeps each record within
            // the bound Load uses for its reservation.
            if (data.size() > kMaxRecordText) return false;
            out.append((const char*)data.data(), data.size());
            return true;
        case kPalmDocCompression: return PalmDocDecompress(data, out);
        case kHuffCdicCompression: return huff && huff->Decode(data, out);
    }
    return false;
}

void MobiBook::ConvertText() {
    // Books rarely hold NUL bytes; memchr finds the few there are fast.
    for (char* p = html_.data(); (p = (char*)memchr(p, 0, html_.data() + html_.size() - p));) *p++ = ' ';
    // PalmDoc and TealDoc text, and MOBI text already in UTF-8, stay as bytes, so filepos offsets
    // need no mapping.
    if (docType_ != PalmDocType::Mobi || codePage_ == codepage::kUtf8) return;
    auto table = codepage::SingleByteTable(codePage_);
    if (!table) {
        // A multi-byte code page (rare in MOBI books): convert as a whole.
        // Filepos offsets then stay as stored.
        auto converted = codepage::ToUtf8(html_, codePage_);
        html_ = converted ? std::move(*converted) : *codepage::ToUtf8(html_, 0);
        return;
    }
    std::string out;
    out.reserve(html_.size() + html_.size() / 8);
    // added counts every extra output byte so far, and each byte whose UTF-8 form is not one byte
    // appends (i, added). Example: if only byte 5 becomes two bytes, growth_ holds (5, 1).
    uint32_t added = 0;
    for (size_t i = 0; i < html_.size(); i++) {
        const std::string& utf8 = (*table)[(uint8_t)html_[i]];
        out.append(utf8);
        if (utf8.size() != 1) {
            added += (uint32_t)utf8.size() - 1;
            growth_.emplace_back((uint32_t)i, added);
        }
    }
    html_ = std::move(out);
}

size_t MobiBook::HtmlOffsetOfFilepos(size_t filepos) const {
    // The last growth point before `filepos` says how far it has moved.
    auto it = std::lower_bound(growth_.begin(), growth_.end(), filepos,
                               [](const auto& g, size_t pos) { return g.first < pos; });
    // Example with growth_ = {(5, 1)}: filepos 5 finds that entry first and stays 5, because byte
    // 5 itself still starts at 5; filepos 6 takes (5, 1) and becomes 7.
    if (it == growth_.begin()) return filepos;
    return filepos + std::prev(it)->second;
}

std::span<const uint8_t> MobiBook::GetImage(size_t index) const {
    return index < images_.size() ? images_[index].data : std::span<const uint8_t>();
}

std::optional<size_t> MobiBook::CoverImageIndex() const {
    // coverImageRec_ is an absolute record number. One before the image range, or one whose slot
    // stays empty, gives no cover.
    if (!coverImageRec_ || *coverImageRec_ < imageFirstRec_) return std::nullopt;
    size_t index = *coverImageRec_ - imageFirstRec_;
    if (GetImage(index).empty()) return std::nullopt;
    return index;
}

const BookImage* MobiBook::GetImageData(std::string_view name, std::string_view) {
    // A name is either a plain 1-based record index or a kindle:embed reference; index 0, or one
    // past the images, gives nullptr.
    std::optional<size_t> recindex = ParseDecimal(name);
    if (!recindex) recindex = ParseKindleEmbed(name);
    if (!recindex || *recindex == 0 || *recindex > images_.size()) return nullptr;
    const BookImage& img = images_[*recindex - 1];
    return img.data.empty() ? nullptr : &img;
}

std::optional<size_t> MobiBook::FindTocStart() const {
    HtmlTokenizer tok(html_.data(), html_.size());
    while (HtmlToken* t = tok.Next()) {
        // After an error token the tokenizer has consumed the rest of the input, so no reference
        // can follow.
        if (t->IsError()) return std::nullopt;
        if (!(t->IsStartTag() || t->IsEmptyElementTag()) || !t->NameIs("reference")) continue;
        const HtmlAttr* type = t->GetAttrByName("type");
        // The type value is entity-decoded before the case-insensitive compare; the filepos value
        // is parsed raw.
        if (!type || !str::EqualsI(AttrText(type), "toc")) continue;
        const HtmlAttr* filepos = t->GetAttrByName("filepos");
        if (!filepos) continue;
        std::optional<size_t> pos = ParseDecimal(filepos->Val());
        // A filepos that is not plain digits, or that lands past the HTML after mapping, means no
        // TOC; later references are not tried.
        if (!pos) return std::nullopt;
        size_t offset = HtmlOffsetOfFilepos(*pos);
        if (offset >= html_.size()) return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

bool MobiBook::HasToc() const {
    if (docType_ != PalmDocType::Mobi) return false;
    // tocOnce_ makes the scan run only once even when several threads call these const methods;
    // later calls read the cached tocStart_.
    std::call_once(tocOnce_, [this] { tocStart_ = FindTocStart(); });
    return tocStart_.has_value();
}

bool MobiBook::ParseToc(TocVisitor* visitor) const {
    if (!HasToc()) return false;
    HtmlTokenizer tok(html_.data(), html_.size());
    tok.SetPos(*tocStart_);
    int level = 0;
    std::optional<std::u16string> dest;  // set while an entry is open
    std::u16string title;
    while (HtmlToken* t = tok.Next()) {
        // The list ends at an error or at any mbp:pagebreak tag, start or end.
        if (t->IsError() || t->tag == Tag_MbpPagebreak) break;
        if (t->IsText()) {
            if (!dest) continue;
            std::string raw(t->Span());
            auto text = DecodeWithEntities(raw.c_str(), codepage::kUtf8);
            if (!text) continue;
            // Text pieces inside one anchor, such as pieces split by <b>, are joined with a single
            // space.
            if (!title.empty()) title.push_back(u' ');
            title.append(*text);
            continue;
        }
        // Each opening blockquote, ol or ul raises the level and each closing one lowers it, never
        // below 0; every entry reports the level current at its closing tag.
        bool isList = t->tag == Tag_Blockquote || t->tag == Tag_Ol || t->tag == Tag_Ul;
        if (isList && t->IsStartTag()) level++;
        if (isList && t->IsEndTag() && level > 0) level--;
        if (t->tag != Tag_A) continue;
        if (t->IsStartTag()) {
            // filepos is preferred over href. An <a> with neither does not open an entry and
            // leaves any open entry running.
            const HtmlAttr* target = t->GetAttrByName("filepos");
            if (!target) target = t->GetAttrByName("href");
            if (target) {
                dest = str::ToUtf16(AttrText(target));
                title.clear();
            }
        } else if (t->IsEndTag() && dest) {
            // An entry is reported at its closing </a> only if its title is non-empty after
            // whitespace is collapsed; either way the entry is then closed.
            std::u16string collapsed = ebook::CollapseWhitespace(title);
            if (!collapsed.empty()) visitor->Visit(collapsed, *dest, level);
            dest.reset();
        }
    }
    return true;
}
