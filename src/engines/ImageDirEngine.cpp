/*
 * Presents a folder of image files as a document with one page per file, ordered by comparing base
 * names with str::NaturalCompare. Load collects the paths once. Pages are decoded on demand from
 * their files, and page boxes come from a header read when possible, or from a full decode
 * otherwise. File names serve as page labels and as a flat table of contents, and saving copies
 * the files into another folder. Outside this file the engine is made only through
 * ImageDirEngine::CreateFromDir.
 */
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "engines/ImageEngine.h"
#include "engines/ImageHeaders.h"
#include "engines/ImagesEngine.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Enough for the header of any format whose size ImageSizeFromHeader reads,
// short of JPEGs with large embedded previews before their frame header.
constexpr size_t kHeaderBytes = 64 * 1024;

// Cuts the text from the last dot onward: photo.tar.gz gives photo.tar, a name without a dot stays
// whole, and .hidden gives an empty string.
std::string_view WithoutExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

class ScrollToPage : public PageDestination {
  public:
    explicit ScrollToPage(int pageNo) : pageNo_(pageNo) {}
    PageDestType GetDestType() const override { return PageDestType::ScrollTo; }
    int GetDestPageNo() const override { return pageNo_; }

  private:
    int pageNo_;
};

class PageTocItem : public TocItem {
  public:
    PageTocItem(std::u16string title, int pageNo) : TocItem(std::move(title), pageNo), dest_(pageNo) {}
    // Points at the item's own destination, which stays valid as long as the item lives.
    PageDestination* GetLink() override { return &dest_; }

  private:
    ScrollToPage dest_;
};

// The images of one folder, one page per file.
class FolderEngine : public ImagesEngine {
  public:
    bool Load(const std::string& dir);

    std::unique_ptr<DocEngine> Clone() override;
    float GetFileDPI() const override { return dpi_; }
    const char* GetDefaultFileExt() const override { return ""; }
    std::vector<uint8_t> GetFileData() override { return {}; }
    bool SaveFileAs(const std::string& path, bool) override;
    bool HasTocTree() const override { return true; }
    std::unique_ptr<TocItem> GetTocTree() override;
    bool HasPageLabels() const override { return true; }
    std::string GetPageLabel(int pageNo) const override;
    int GetPageByLabel(const std::string& label) const override;

    PageImagePtr LoadPageImage(int pageNo) override;
    DRect LoadPageBox(int pageNo) override;

  private:
    std::vector<std::string> paths_;  // fixed after Load
    float dpi_ = 96.0f;
};

bool FolderEngine::Load(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return false;
    }
    // readdir returns entries in no order the code relies on, hence the sort below.
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        std::string path = file::JoinPath(dir, name);
        // Files are chosen by name alone; their content is first read when a page is decoded or
        // measured.
        if (name != "." && name != ".." && IsImageFileName(name) && file::Exists(path)) {
            paths_.push_back(std::move(path));
        }
    }
    closedir(d);
    std::sort(paths_.begin(), paths_.end(), [](const std::string& a, const std::string& b) {
        return str::NaturalCompare(file::BaseName(a), file::BaseName(b)) < 0;
    });
    // Init gets the page count once the list is final. paths_ does not change afterwards, so each
    // page number stays bound to the same file.
    if (!Init((int)paths_.size())) {
        return false;
    }
    fileName_ = dir;
    // Page 1 is decoded during loading to read its horizontal resolution; without one, the default
    // of 96 stays.
    if (PageImagePtr first = GetPageImage(1); first && first->DpiX() > 0) {
        dpi_ = first->DpiX();
    }
    return true;
}

std::unique_ptr<DocEngine> FolderEngine::Clone() {
    // Rescans the folder, so the clone lists the files present when it is made, which may differ
    // from this engine's list.
    auto clone = std::make_unique<FolderEngine>();
    return clone->Load(fileName_) ? std::move(clone) : nullptr;
}

PageImagePtr FolderEngine::LoadPageImage(int pageNo) {
    // Page numbers are 1-based, and each call reads and decodes the whole file again.
    std::optional<std::vector<uint8_t>> data = file::ReadAll(paths_[(size_t)pageNo - 1]);
    return data ? DecodeImageData(Mu(), data->data(), data->size()) : nullptr;
}

DRect FolderEngine::LoadPageBox(int pageNo) {
    if (DRect cached = CachedBox(pageNo); !cached.IsEmpty()) {
        return cached;
    }
    const std::string& path = paths_[(size_t)pageNo - 1];
    // Only the first kHeaderBytes are read, so most pages are measured without decoding; when no
    // size is found there, the whole file is decoded.
    std::vector<uint8_t> head = file::ReadPrefix(path, kHeaderBytes);
    if (auto size = ImageSizeFromHeader(head.data(), head.size())) {
        return DRect(0, 0, size->dx, size->dy);
    }
    std::optional<std::vector<uint8_t>> data = file::ReadAll(path);
    return data ? BoxFromData(pageNo, *data) : DRect();
}

// Copies every image into a new folder, never over an existing file.
bool FolderEngine::SaveFileAs(const std::string& path, bool) {
    // An existing folder is used as it is.
    if (!file::DirExists(path) && mkdir(path.c_str(), 0777) != 0) {
        return false;
    }
    for (const std::string& src : paths_) {
        std::string dst = file::JoinPath(path, file::BaseName(src));
        std::optional<std::vector<uint8_t>> data = file::ReadAll(src);
        // The first unreadable source, existing destination or failed write stops the copy,
        // leaving the files already copied in place.
        if (!data || file::Exists(dst) || !file::WriteAll(dst, data->data(), data->size())) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<TocItem> FolderEngine::GetTocTree() {
    // Every page becomes a sibling of the first, giving a flat list; an empty folder yields no
    // root.
    std::unique_ptr<TocItem> root;
    for (int p = 1; p <= PageCount(); p++) {
        auto item = std::make_unique<PageTocItem>(str::ToUtf16(GetPageLabel(p)), p);
        item->id = p;
        if (!root) {
            root = std::move(item);
        } else {
            root->AddSibling(std::move(item));
        }
    }
    return root;
}

std::string FolderEngine::GetPageLabel(int pageNo) const {
    // Numbers out of range get the base class's label.
    if (pageNo < 1 || pageNo > (int)paths_.size()) {
        return DocEngine::GetPageLabel(pageNo);
    }
    return std::string(WithoutExtension(file::BaseName(paths_[(size_t)pageNo - 1])));
}

int FolderEngine::GetPageByLabel(const std::string& label) const {
    for (size_t i = 0; i < paths_.size(); i++) {
        std::string_view name = file::BaseName(paths_[i]);
        // The first match in page order wins: with a.png and a.jpg, the label a finds whichever
        // sorts first.
        if (str::EqualsI(name, label) || str::EqualsI(WithoutExtension(name), label)) {
            return (int)i + 1;
        }
    }
    return DocEngine::GetPageByLabel(label);
}

}  // namespace

namespace ImageDirEngine {

std::unique_ptr<DocEngine> CreateFromDir(const std::string& dir) {
    // Null when the folder cannot be opened or Init fails.
    auto engine = std::make_unique<FolderEngine>();
    if (!engine->Load(dir)) {
        return nullptr;
    }
    return engine;
}

}  // namespace ImageDirEngine
