/*
 * Opens one image file as a paged document on top of ImagesEngine. Load sniffs the image kind from
 * the bytes and picks a frame decoder for GIF and animated WebP. It decodes page 1 up front and
 * passes the page count to Init. Later pages come from the frame decoder or, for other kinds, are
 * decoded as TIFF pages from the kept bytes. Page boxes come from page 1, the cache, the animation
 * canvas or the TIFF header. The two factory functions differ only in where the bytes come from,
 * and only CreateFromFile records a file name.
 */
#include "engines/ImageEngine.h"

#include <cstring>

#include "engines/ImageHeaders.h"
#include "engines/ImagesEngine.h"
#include "utils/FileUtil.h"
#include "utils/ImageSniff.h"

namespace {

constexpr float kDefaultDpi = 96.0f;

// One image file. GIF and WebP frames come from a decoder that keeps its
// place, so stepping through an animation decodes each frame once.
class SingleImageEngine : public ImagesEngine {
  public:
    bool Load(std::vector<uint8_t> data);

    std::unique_ptr<DocEngine> Clone() override;
    float GetFileDPI() const override { return dpi_; }
    const char* GetDefaultFileExt() const override { return ext_; }
    std::string GetProperty(DocumentProperty prop) override;
    std::vector<uint8_t> GetFileData() override { return data_; }
    bool SaveFileAs(const std::string& path, bool) override {
        return !data_.empty() && file::ReplaceFile(path, data_);
    }

    PageImagePtr LoadPageImage(int pageNo) override;
    DRect LoadPageBox(int pageNo) override;

    void SetFileName(const std::string& path) { fileName_ = path; }

  private:
    std::vector<uint8_t> data_;
    const char* ext_ = "";
    float dpi_ = kDefaultDpi;
    // Page 1, decoded by Load and kept for the engine's lifetime; LoadPageImage and LoadPageBox
    // read it without a null check, which Load's success guarantees.
    PageImagePtr first_;
    std::unique_ptr<ImageFrames> frames_;  // access_; GIF and animated WebP
};

// Fails when the bytes are no known image kind or there is no MuPDF context. A GIF whose frame
// decoder cannot open, or whose first frame fails, also fails, because GIFs are never passed to
// DecodeImageData.
bool SingleImageEngine::Load(std::vector<uint8_t> data) {
    data_ = std::move(data);
    ext_ = ImageKindFromData(data_.data(), data_.size());
    if (!ext_ || !HasMuContext()) {
        return false;
    }
    int pages = 1;
    if (strcmp(ext_, ".gif") == 0) {
        frames_ = GifFrames::Open(data_);
    } else if (strcmp(ext_, ".webp") == 0 && IsAnimatedWebp(data_.data(), data_.size())) {
        frames_ = WebpFrames::Open(data_);
    }
    if (frames_) {
        std::optional<RgbaImage> frame = frames_->Frame(0);
        first_ = frame ? PageImageFromRgba(Mu(), *frame) : nullptr;
        pages = frames_->FrameCount();
    } else if (strcmp(ext_, ".gif") != 0) {
        first_ = DecodeImageData(Mu(), data_.data(), data_.size());
        if (strcmp(ext_, ".tif") == 0) {
            // Other kinds keep one page, and a count below 1 is raised to 1 by the max below.
            pages = TiffPageCount(Mu(), data_.data(), data_.size());
        }
    }
    if (!first_ || !Init(std::max(pages, 1))) {
        return false;
    }
    // A DPI of 0 or less in the first image keeps kDefaultDpi.
    if (first_->DpiX() > 0) {
        dpi_ = first_->DpiX();
    }
    return true;
}

// Re-runs Load on a copy of the bytes, so the clone gets its own decoders and cache and decodes
// page 1 again.
std::unique_ptr<DocEngine> SingleImageEngine::Clone() {
    auto clone = std::make_unique<SingleImageEngine>();
    if (!clone->Load(data_)) {
        return nullptr;
    }
    clone->fileName_ = fileName_;
    return clone;
}

PageImagePtr SingleImageEngine::LoadPageImage(int pageNo) {
    if (pageNo == 1) {
        return first_;
    }
    if (frames_) {
        std::optional<RgbaImage> frame = frames_->Frame(pageNo - 1);
        return frame ? PageImageFromRgba(Mu(), *frame) : nullptr;
    }
    // Pages are 1-based and TIFF pages 0-based, so page 3 is TIFF index 2.
    return DecodeTiffPage(Mu(), data_.data(), data_.size(), pageNo - 1);
}

DRect SingleImageEngine::LoadPageBox(int pageNo) {
    if (pageNo == 1) {
        ISize size = first_->Size();
        return DRect(0, 0, size.dx, size.dy);
    }
    // A page that is already decoded and cached gives its exact size without reading headers.
    if (DRect cached = CachedBox(pageNo); !cached.IsEmpty()) {
        return cached;
    }
    if (frames_) {  // every frame shows on the whole canvas
        ISize size = frames_->CanvasSize();
        return DRect(0, 0, size.dx, size.dy);
    }
    if (auto size = TiffPageSizeFromHeader(data_.data(), data_.size(), pageNo - 1)) {
        return DRect(0, 0, size->dx, size->dy);
    }
    // An empty box makes ImagesEngine::RenderBitmap fall back to the decoded image's size.
    return {};
}

std::string SingleImageEngine::GetProperty(DocumentProperty prop) {
    // Tags are parsed from the bytes on each call. Non-JPEG data is read as TIFF, which gives
    // empty strings when it is not TIFF.
    ImageTags tags = ReadImageTags(data_.data(), data_.size());
    switch (prop) {
        case DocumentProperty::Title: return tags.title;
        case DocumentProperty::Author: return tags.author;
        case DocumentProperty::Copyright: return tags.copyright;
        case DocumentProperty::Subject: return tags.subject;
        case DocumentProperty::CreationDate: return tags.created;
        case DocumentProperty::CreatorApp: return tags.software;
        default: return {};
    }
}

}  // namespace

namespace ImageEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path) {
    std::optional<std::vector<uint8_t>> data = file::ReadAll(path);
    if (!data) {
        return nullptr;
    }
    auto engine = std::make_unique<SingleImageEngine>();
    if (!engine->Load(std::move(*data))) {
        return nullptr;
    }
    engine->SetFileName(path);
    return engine;
}

std::unique_ptr<DocEngine> CreateFromData(std::vector<uint8_t> data) {
    auto engine = std::make_unique<SingleImageEngine>();
    if (!engine->Load(std::move(data))) {
        return nullptr;
    }
    return engine;
}

}  // namespace ImageEngine
