#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engines/ComicMetadata.h"
#include "engines/ImageEngine.h"
#include "engines/ImageHeaders.h"
#include "engines/ImagesEngine.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Compressed pages are far smaller; an entry that inflates beyond this is
// not a picture but a decompression bomb.
constexpr size_t kMaxPageBytes = 256u << 20;
constexpr size_t kMaxMetadataBytes = 1u << 20;
// A page's size is read from the first bytes of its entry; a JPEG may hold
// a large preview before its frame header, so a second, longer try.
constexpr size_t kHeaderBytes = 16 * 1024;
constexpr size_t kLongHeaderBytes = 1024 * 1024;

std::string_view BaseName(std::string_view name) {
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool IsPageEntry(const std::string& name) {
    std::string_view base = BaseName(name);
    return !base.empty() && base[0] != '.' && IsImageFileName(base);
}

// ComicInfo.xml at the archive's root, else in a folder (archives made of a
// folder keep it there).
std::optional<size_t> FindComicInfo(const ArchiveFile& archive) {
    if (auto root = archive.Find("ComicInfo.xml", true)) {
        return root;
    }
    for (size_t i = 0; i < archive.Count(); i++) {
        if (str::EqualsI(BaseName(archive.Name(i)), "ComicInfo.xml")) {
            return i;
        }
    }
    return std::nullopt;
}

class ComicEngine : public ImagesEngine {
  public:
    bool Load(std::unique_ptr<ArchiveFile> archive, ArchiveError* error);

    std::unique_ptr<DocEngine> Clone() override;
    const char* GetDefaultFileExt() const override;
    std::string GetProperty(DocumentProperty prop) override;
    std::vector<uint8_t> GetFileData() override;

    PageImagePtr LoadPageImage(int pageNo) override;
    DRect LoadPageBox(int pageNo) override;

    std::vector<uint8_t> sourceData;  // when made from data rather than a file

    void SetFileName(const std::string& path) { fileName_ = path; }

  private:
    std::unique_ptr<ArchiveFile> archive_;  // access_
    std::vector<size_t> pages_;             // archive entry of each page
    ComicMetadata meta_;
};

bool ComicEngine::Load(std::unique_ptr<ArchiveFile> archive, ArchiveError* error) {
    archive_ = std::move(archive);
    if (archive_->Kind() == ArchiveKind::Zip) {
        for (size_t i = 0; i < archive_->Count(); i++) {
            // An XPS document, not a comic book.
            if (strncmp(archive_->Name(i).c_str(), "_rels/.rels", 11) == 0) {
                return false;
            }
        }
    }
    bool anyReadable = false;
    for (size_t i = 0; i < archive_->Count(); i++) {
        if (IsPageEntry(archive_->Name(i))) {
            pages_.push_back(i);
            anyReadable |= !archive_->IsEncrypted(i);
        }
    }
    // Pages in the order of their names' UTF-16 code units.
    std::vector<std::pair<std::u16string, size_t>> keyed;
    for (size_t i : pages_) {
        keyed.emplace_back(str::ToUtf16(archive_->Name(i)), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < keyed.size(); k++) {
        pages_[k] = keyed[k].second;
    }
    if (!pages_.empty() && !anyReadable) {
        // Every page needs a password, which comic books cannot be given:
        // say so instead of showing blank pages.
        if (error) *error = ArchiveError::Encrypted;
        return false;
    }
    if (!Init((int)pages_.size())) {
        if (error) *error = ArchiveError::Damaged;
        return false;
    }
    if (auto info = FindComicInfo(*archive_)) {
        if (auto xml = archive_->Extract(*info, kMaxMetadataBytes)) {
            meta_.ReadComicInfoXml(std::string_view((const char*)xml->data(), xml->size()));
        }
    }
    meta_.ReadComicBookInfoJson(archive_->Comment());
    return true;
}

std::unique_ptr<DocEngine> ComicEngine::Clone() {
    if (!sourceData.empty()) {
        return ComicBookEngine::CreateFromData(sourceData);
    }
    return ComicBookEngine::CreateFromFile(fileName_);
}

const char* ComicEngine::GetDefaultFileExt() const {
    switch (archive_->Kind()) {
        case ArchiveKind::Zip: return ".cbz";
        case ArchiveKind::Rar: return ".cbr";
        case ArchiveKind::SevenZip: return ".cb7";
        case ArchiveKind::Tar: return ".cbt";
    }
    return ".cbz";
}

std::string ComicEngine::GetProperty(DocumentProperty prop) {
    switch (prop) {
        case DocumentProperty::Title: return meta_.title;
        case DocumentProperty::Author: return meta_.AuthorList();
        case DocumentProperty::Subject: return meta_.summary;
        case DocumentProperty::CreationDate: return meta_.date;
        case DocumentProperty::ModificationDate: return meta_.modified;
        case DocumentProperty::CreatorApp: return meta_.creator;
        default: return {};
    }
}

std::vector<uint8_t> ComicEngine::GetFileData() {
    return sourceData.empty() ? ImagesEngine::GetFileData() : sourceData;
}

PageImagePtr ComicEngine::LoadPageImage(int pageNo) {
    std::optional<std::vector<uint8_t>> data = archive_->Extract(pages_[(size_t)pageNo - 1], kMaxPageBytes);
    return data ? DecodeImageData(Mu(), data->data(), data->size()) : nullptr;
}

DRect ComicEngine::LoadPageBox(int pageNo) {
    if (DRect cached = CachedBox(pageNo); !cached.IsEmpty()) {
        return cached;
    }
    size_t entry = pages_[(size_t)pageNo - 1];
    for (size_t prefix : {kHeaderBytes, kLongHeaderBytes}) {
        std::optional<std::vector<uint8_t>> head = archive_->ExtractPrefix(entry, prefix);
        if (!head) {
            return {};  // damaged or encrypted: an error page
        }
        if (auto size = ImageSizeFromHeader(head->data(), head->size())) {
            return DRect(0, 0, size->dx, size->dy);
        }
        if (head->size() < prefix) {
            break;  // the whole entry, and no size in it
        }
    }
    std::optional<std::vector<uint8_t>> data = archive_->Extract(entry, kMaxPageBytes);
    return data ? BoxFromData(pageNo, *data) : DRect();
}

std::unique_ptr<DocEngine> Finish(std::unique_ptr<ArchiveFile> archive, ArchiveError* error,
                                  std::unique_ptr<ComicEngine> engine) {
    if (!archive) {
        return nullptr;
    }
    if (error) *error = ArchiveError::None;
    if (!engine->Load(std::move(archive), error)) {
        return nullptr;
    }
    return engine;
}

}  // namespace

namespace ComicBookEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path, ArchiveError* error) {
    auto engine = std::make_unique<ComicEngine>();
    engine->SetFileName(path);
    std::unique_ptr<DocEngine> result = Finish(ArchiveFile::Open(path, error), error, std::move(engine));
    if (!result && error && *error == ArchiveError::Encrypted) {
        fprintf(stderr, "ComicBookEngine: %s is password-protected\n", path.c_str());
    }
    return result;
}

std::unique_ptr<DocEngine> CreateFromData(std::vector<uint8_t> data, ArchiveError* error) {
    auto engine = std::make_unique<ComicEngine>();
    engine->sourceData = data;
    return Finish(ArchiveFile::OpenFromData(std::move(data), error), error, std::move(engine));
}

}  // namespace ComicBookEngine
