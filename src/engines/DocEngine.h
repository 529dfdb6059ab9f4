// The interface every fixed-page document engine implements, and the values
// that travel through it.
//
// Coordinates: page coordinates are page units (1/GetFileDPI() inch), origin
// at the top-left of the page as the document shows it, y downwards. View
// coordinates for zoom z and rotation r: scale by z, rotate clockwise by r,
// then translate so the rotated media box starts at (0, 0).
//
// Threading: an engine is called from the UI thread, the render thread and
// the search thread at once; each engine guards its library state with its
// own locks. Printing uses a Clone() on its own thread. AbortCookie::Abort()
// may be called from any thread while RenderBitmap runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/Geometry.h"
#include "utils/RenderedBitmap.h"

enum class RenderTarget { View = 0, Print = 1, Export = 2 };

// Lets another thread stop a running RenderBitmap, or the page loading and
// text extraction done under an AbortScope. The caller creates it and passes
// it in; the engine links its library's abort flag to it for the duration of
// each long library call. Engines that cannot abort ignore it.
class AbortCookie {
  public:
    void Abort();
    bool IsAborted() const { return aborted_.load(std::memory_order_acquire); }

    // For engines: `hook` runs on Abort() (at once if already aborted) until
    // removed with the returned id. Several may be linked at once (a page
    // load inside a render).
    int AddAbortHook(std::function<void()> hook);
    void RemoveAbortHook(int id);

  private:
    std::atomic<bool> aborted_{false};
    std::mutex mutex_;  // guards hooks_ and nextId_
    std::vector<std::pair<int, std::function<void()>>> hooks_;
    int nextId_ = 1;
};

// While it lives, long engine work on the calling thread (loading a page,
// extracting its text, measuring its content) stops when `cookie` is
// aborted, as RenderBitmap does with the cookie it is given. The render
// thread and start-up's early open put their work under one; scopes nest.
class AbortScope {
  public:
    explicit AbortScope(AbortCookie* cookie);
    ~AbortScope();
    AbortScope(const AbortScope&) = delete;
    AbortScope& operator=(const AbortScope&) = delete;

    // The innermost scope's cookie on this thread, or null.
    static AbortCookie* Current();
    // Whether the current scope's cookie was aborted.
    static bool Aborted();

  private:
    AbortCookie* previous_;
};

// An AbortCookie that aborts itself once `ms` have passed, for work on a
// thread that nobody else would stop (the UI thread measuring a page's
// content). One process-wide timer thread serves them all.
class DeadlineCookie : public AbortCookie {
  public:
    explicit DeadlineCookie(int ms);
    ~DeadlineCookie();
    DeadlineCookie(const DeadlineCookie&) = delete;
    DeadlineCookie& operator=(const DeadlineCookie&) = delete;
};

enum class PageDestType {
    None = 0,
    ScrollTo = 1,
    LaunchURL = 2,
    LaunchEmbedded = 3,
    LaunchFile = 4,
    NextPage = 5,
    PrevPage = 6,
    FirstPage = 7,
    LastPage = 8,
    FindDialog = 9,
    FullScreen = 10,
    GoBack = 11,
    GoForward = 12,
    GoToPageDialog = 13,
    PrintDialog = 14,
    SaveAsDialog = 15,
    ZoomToDialog = 16,
};

// A coordinate a destination does not give.
constexpr double kDestUnset = -999.9;

class PageDestination {
  public:
    virtual ~PageDestination() = default;
    virtual PageDestType GetDestType() const = 0;
    // 1-based, 0 when there is none.
    virtual int GetDestPageNo() const = 0;
    // Page coordinates; unset coordinates hold kDestUnset.
    virtual DRect GetDestRect() const { return {kDestUnset, kDestUnset, kDestUnset, kDestUnset}; }
    // URL or path (UTF-8); empty when there is none.
    virtual std::string GetDestValue() const { return {}; }
    virtual std::string GetDestName() const { return {}; }
    // Hands the bytes of an embedded file to `saver`.
    virtual bool SaveEmbedded(const std::function<bool(const std::vector<uint8_t>&)>& saver) {
        return false;
    }
};

enum class PageElementType { Link = 0, Image = 1, Comment = 2 };

class PageElement {
  public:
    virtual ~PageElement() = default;
    virtual PageElementType GetType() const = 0;
    virtual int GetPageNo() const = 0;
    virtual DRect GetRect() const = 0;
    // Link target text, tooltip or comment text (UTF-8).
    virtual std::string GetValue() const = 0;
    // Borrowed; lives as long as the element.
    virtual PageDestination* AsLink() { return nullptr; }
    virtual std::unique_ptr<RenderedBitmap> GetImage() { return nullptr; }
};

// A link on a page that owns where it goes; `value` is its tooltip.
class LinkElement : public PageElement {
  public:
    LinkElement(int pageNo, DRect rect, std::unique_ptr<PageDestination> dest, std::string value)
        : pageNo_(pageNo), rect_(rect), dest_(std::move(dest)), value_(std::move(value)) {}
    PageElementType GetType() const override { return PageElementType::Link; }
    int GetPageNo() const override { return pageNo_; }
    DRect GetRect() const override { return rect_; }
    std::string GetValue() const override { return value_; }
    PageDestination* AsLink() override { return dest_.get(); }

  private:
    int pageNo_;
    DRect rect_;
    std::unique_ptr<PageDestination> dest_;
    std::string value_;
};

// A node of the table-of-contents tree. A node owns its first child and its
// next sibling; the whole tree is freed without recursion.
class TocItem {
  public:
    explicit TocItem(std::u16string title = {}, int pageNo = 0)
        : title(std::move(title)), pageNo(pageNo) {}
    virtual ~TocItem();
    TocItem(const TocItem&) = delete;
    TocItem& operator=(const TocItem&) = delete;

    // Appends a sibling at the end of this node's chain; `last` makes
    // repeated appends cheap.
    void AddSibling(std::unique_ptr<TocItem> item);
    // Borrowed; lives as long as the item.
    virtual PageDestination* GetLink() { return nullptr; }

    std::u16string title;
    bool open = false;
    int pageNo = 0;
    int id = 0;  // 1-based pre-order number, unique in the tree
    std::unique_ptr<TocItem> child;
    std::unique_ptr<TocItem> next;
    TocItem* last = nullptr;  // only used while building
};

// A contents entry that owns where it goes.
class LinkTocItem : public TocItem {
  public:
    LinkTocItem(std::u16string title, int pageNo, std::unique_ptr<PageDestination> dest)
        : TocItem(std::move(title), pageNo), dest_(std::move(dest)) {}
    PageDestination* GetLink() override { return dest_.get(); }

  private:
    std::unique_ptr<PageDestination> dest_;
};

enum class DocumentProperty {
    Title = 0,
    Author = 1,
    Copyright = 2,
    Subject = 3,
    CreationDate = 4,
    ModificationDate = 5,
    CreatorApp = 6,
    UnsupportedFeatures = 7,
    FontList = 8,
    PdfVersion = 9,
    PdfProducer = 10,
    PdfFileStructure = 11,
};

// Flags returned by DocEngine::PreferredLayout.
namespace Layout {
constexpr int SinglePage = 0;
constexpr int Facing = 1;
constexpr int BookView = 2;
constexpr int TypeMask = 0x0F;
constexpr int RightToLeft = 0x10;
constexpr int NonContinuous = 0x20;
}  // namespace Layout

enum class UserAnnotationType { Highlight = 1, Underline = 2, StrikeOut = 3, Squiggly = 4 };

struct UserAnnotation {
    UserAnnotationType type = UserAnnotationType::Highlight;
    int pageNo = 0;
    DRect rect;
    uint8_t r = 0, g = 0, b = 0, a = 0xFF;
    bool operator==(const UserAnnotation&) const = default;
};

// Asks the user for a document's password.
class PasswordUI {
  public:
    virtual ~PasswordUI() = default;
    // `fileDigest` is the MD5 of the whole file. The callback may place a
    // remembered key into `decryptionKey` and return none with *saveKey set;
    // none with *saveKey clear means the user cancelled. A password returned
    // with *saveKey set asks the engine to remember the key it produces.
    virtual std::optional<std::string> GetPassword(const std::string& fileName,
                                                   const uint8_t fileDigest[16],
                                                   uint8_t decryptionKey[32], bool* saveKey) = 0;
};

enum class EngineKind {
    None = 0,
    PDF = 1,
    XPS = 2,
    DjVu = 3,
    Image = 4,
    ImageDir = 5,
    ComicBook = 6,
    PS = 7,
    EPUB = 8,
    FB2 = 9,
    MOBI = 10,
    PDB = 11,
    CHM = 12,
    HTML = 13,
    TXT = 14,
};

class DocEngine {
  public:
    virtual ~DocEngine() = default;

    virtual std::unique_ptr<DocEngine> Clone() = 0;
    // The path given at creation (UTF-8); empty for an engine made from a stream.
    const std::string& FileName() const { return fileName_; }
    virtual int PageCount() const = 0;
    // The page's box at zoom 1, rotation 0; empty when unknown.
    virtual DRect PageMediabox(int pageNo) = 0;
    virtual DRect PageContentBox(int pageNo, RenderTarget target = RenderTarget::View) {
        return PageMediabox(pageNo);
    }
    // Renders `pageRect` (or the whole page) transformed by zoom and rotation
    // into a bitmap covering its enclosing integer rectangle, on white.
    virtual std::unique_ptr<RenderedBitmap> RenderBitmap(int pageNo, float zoom, int rotation,
                                                         const DRect* pageRect = nullptr,
                                                         RenderTarget target = RenderTarget::View,
                                                         AbortCookie* cookie = nullptr) = 0;
    virtual DRect TransformRect(DRect rect, int pageNo, double zoom, int rotation,
                                bool inverse = false);
    virtual DPoint TransformPoint(DPoint pt, int pageNo, double zoom, int rotation,
                                  bool inverse = false);
    // The document file's bytes; empty when they cannot be had.
    virtual std::vector<uint8_t> GetFileData() = 0;
    virtual bool SaveFileAs(const std::string& path, bool includeUserAnnots = false) = 0;
    virtual bool SaveFileAsPdf(const std::string& path, bool includeUserAnnots = false) {
        return false;
    }
    // With `coords`, one rectangle per UTF-16 unit of the result, in page
    // coordinates at zoom 1, rotation 0; separators get empty rectangles.
    // Every line ends with `lineSep`. MuPDF engines follow the rules of
    // engines/PageText.h (white space collapsed, controls shown as "?").
    virtual std::u16string ExtractPageText(int pageNo, std::u16string_view lineSep = u"\n",
                                           std::vector<IRect>* coords = nullptr,
                                           RenderTarget target = RenderTarget::View) {
        return {};
    }
    virtual bool HasClipOptimizations(int pageNo) { return true; }
    virtual int PreferredLayout() { return 0; }
    virtual bool IsImageCollection() const { return false; }
    // UTF-8; empty when the document has no such property.
    virtual std::string GetProperty(DocumentProperty prop) { return {}; }
    virtual bool SupportsAnnotation(bool forSaving = false) const { return false; }
    virtual void UpdateUserAnnotations(const std::vector<UserAnnotation>* list) {}
    virtual float GetFileDPI() const { return 96.0f; }
    virtual const char* GetDefaultFileExt() const = 0;
    // Links, comments and images of a page (page coordinates). Neither of the
    // two loads a page: for a page not loaded yet they give nothing, so the
    // UI thread never waits for the render thread. Elements refer back to
    // the engine and must not outlive it.
    virtual std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) { return {}; }
    // The element under the point (edges included): links before comments
    // before images.
    virtual std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) { return nullptr; }
    // A ScrollTo destination for a name the document defines; none otherwise.
    virtual std::unique_ptr<PageDestination> GetNamedDest(const std::string& name) {
        return nullptr;
    }
    virtual bool HasTocTree() const { return false; }
    // A new tree (first top-level item) on each call; item ids count 1, 2, ...
    // in pre-order. Trees can be deep: walk them without recursion.
    virtual std::unique_ptr<TocItem> GetTocTree() { return nullptr; }
    virtual bool HasPageLabels() const { return false; }
    virtual std::string GetPageLabel(int pageNo) const { return std::to_string(pageNo); }
    virtual int GetPageByLabel(const std::string& label) const;
    virtual bool IsPasswordProtected() const { return false; }
    // 96 lower-case hex digits (file digest and key) when the user asked to
    // remember the key; empty otherwise.
    virtual std::string GetDecryptionKey() const { return {}; }
    // Parses the page without rendering it (benchmark mode).
    virtual bool LoadPageForBench(int pageNo) = 0;

  protected:
    std::string fileName_;
};

// A picture drawn on a page; GetImage renders that part of the page at
// zoom 1 (for `target`). Borrows its engine, which outlives the element.
class PageImageElement : public PageElement {
  public:
    PageImageElement(DocEngine* engine, int pageNo, DRect rect, RenderTarget target = RenderTarget::View)
        : engine_(engine), pageNo_(pageNo), rect_(rect), target_(target) {}
    PageElementType GetType() const override { return PageElementType::Image; }
    int GetPageNo() const override { return pageNo_; }
    DRect GetRect() const override { return rect_; }
    std::string GetValue() const override { return {}; }
    std::unique_ptr<RenderedBitmap> GetImage() override {
        return engine_->RenderBitmap(pageNo_, 1.0f, 0, &rect_, target_, nullptr);
    }

  private:
    DocEngine* engine_;
    int pageNo_;
    DRect rect_;
    RenderTarget target_;
};

// The view transform of the coordinate contract for a page box of the given
// size. Rotation is normalised to 0, 90, 180 or 270.
struct ViewTransform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a*x + c*y + e; y' = b*x + d*y + f

    static ViewTransform Make(DSize pageSize, float zoom, int rotation);
    ViewTransform Inverted() const;
    DPoint Apply(DPoint p) const;
    DRect Apply(const DRect& r) const;
};

// 0, 90, 180 or 270; an angle that is not a multiple of 90 gives 0.
int NormalizeRotation(int rotation);
