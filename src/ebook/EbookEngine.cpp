/*
 * Loads a book through its reader, typesets every page once during Load and then serves those
 * pages as a document engine that draws through MuPDF. After typesetting, CollectAnchors records
 * each anchor op with its page and height, and marks for each page the anchor that started its
 * EPUB content file. Links, named destinations and contents entries are all resolved against that
 * list, except in MOBI books, which use byte offsets. Text extraction rebuilds lines and character
 * boxes from the op boxes. Font settings are process-wide; Load reads them under a lock.
 */
#include "ebook/EbookEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "ebook/BookTypesetter.h"
#include "ebook/EbookReaders.h"
#include "ebook/EbookUtil.h"
#include "ebook/EpubBook.h"
#include "ebook/Fb2Book.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlPageDraw.h"
#include "ebook/MobiBook.h"
#include "ebook/PoolAllocator.h"
#include "ebook/TextBook.h"
#include "engines/ImageDecoder.h"
#include "engines/MuPdfBase.h"
#include "engines/TocBuilder.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

// Set and Get copy the whole settings struct under this lock, so a reader never sees a
// half-written value.
std::mutex gFontAccess;
EbookFontSettings gFont;

using EbookEngine::kMargin;

// A link target as written in the HTML (references not yet resolved).
std::string DecodeTarget(std::string_view raw) {
    // The decoder takes a NUL-terminated string, so the view is copied first. When decoding yields
    // nothing, the undecoded bytes are returned.
    std::string copy(raw);
    std::optional<std::u16string> wide = DecodeWithEntities(copy.c_str(), 65001);
    return wide ? str::ToUtf8(*wide) : copy;
}

// Holds the values it is built with and returns them unchanged.
class EbookDestination : public PageDestination {
  public:
    EbookDestination(PageDestType type, int pageNo, DRect rect, std::string value = {}, std::string name = {})
        : type_(type), pageNo_(pageNo), rect_(rect), value_(std::move(value)), name_(std::move(name)) {}
    PageDestType GetDestType() const override { return type_; }
    int GetDestPageNo() const override { return pageNo_; }
    DRect GetDestRect() const override { return rect_; }
    std::string GetDestValue() const override { return value_; }
    std::string GetDestName() const override { return name_; }

  private:
    PageDestType type_;
    int pageNo_;
    DRect rect_;
    std::string value_, name_;
};

std::unique_ptr<PageDestination> UrlDestination(const std::string& url) {
    // A web address has no page, so the page is 0 and every side of the rect is unset.
    return std::make_unique<EbookDestination>(PageDestType::LaunchURL, 0,
                                              DRect(kDestUnset, kDestUnset, kDestUnset, kDestUnset), url);
}

// Copies the op but not the bytes it points to, which belong to the reader. Decoding happens only
// when GetImage is called, and the image is drawn at its own pixel size.
class EbookImageElement : public PageElement {
  public:
    EbookImageElement(MuPdfContext& ctx, int pageNo, DRect rect, const DrawOp& op)
        : ctx_(ctx), pageNo_(pageNo), rect_(rect), op_(op) {}
    PageElementType GetType() const override { return PageElementType::Image; }
    int GetPageNo() const override { return pageNo_; }
    DRect GetRect() const override { return rect_; }
    std::string GetValue() const override { return {}; }
    std::unique_ptr<RenderedBitmap> GetImage() override {
        PageImagePtr img = DecodeImageData(ctx_, op_.ImageData(), op_.len);
        if (!img) return nullptr;
        ISize size = img->Size();
        DSize pageSize{(double)size.dx, (double)size.dy};
        return DrawPageImage(ctx_, *img, pageSize, 1.0f, 0, DRect(0, 0, size.dx, size.dy));
    }

  private:
    MuPdfContext& ctx_;
    int pageNo_;
    DRect rect_;
    DrawOp op_;
};

// A named place on a typeset page. The name is a view into the book's HTML or the text pool, and y
// is in page coordinates without the margin.
struct Anchor {
    std::string_view name;
    float y = 0;
    int pageNo = 0;
};

class EbookEngineImpl;

// Turns each visited entry into a LinkTocItem. The level is lowered by one and clamped at 0, so
// FB2's level 0 and every other reader's level 1 both become the top of the tree.
class TocCollector : public TocVisitor {
  public:
    explicit TocCollector(EbookEngineImpl& engine) : engine_(engine) {}
    void Visit(const std::u16string& title, const std::u16string& dest, int level) override;
    TocTreeBuilder tree;

  private:
    EbookEngineImpl& engine_;
};

class EbookEngineImpl : public MuPdfEngine {
  public:
    EbookEngineImpl(EngineKind kind) : kind_(kind) {}

    bool Load(const std::string& path);

    std::unique_ptr<DocEngine> Clone() override {
        // The clone loads and typesets the file again from disk, then receives a copy of this
        // engine's user annotations.
        auto clone = EbookEngine::CreateFromFile(kind_, fileName_);
        if (clone) {
            std::vector<UserAnnotation> annots = UserAnnotationsCopy();
            clone->UpdateUserAnnotations(&annots);
        }
        return clone;
    }
    int PageCount() const override { return (int)pages_.size(); }
    DRect PageMediabox(int pageNo) override { return ValidPage(pageNo) ? pageRect_ : DRect(); }
    DRect PageContentBox(int pageNo, RenderTarget) override {
        if (!ValidPage(pageNo)) return {};
        // The content box is the page minus kMargin on every side.
        return DRect(kMargin, kMargin, pageRect_.dx - 2 * kMargin, pageRect_.dy - 2 * kMargin);
    }
    std::vector<uint8_t> GetFileData() override { return file::ReadAll(fileName_).value_or(std::vector<uint8_t>()); }
    bool SaveFileAs(const std::string& path, bool) override {
        // The file is read again at save time; an empty or unreadable file makes the save fail.
        std::vector<uint8_t> data = GetFileData();
        return !data.empty() && file::ReplaceFile(path, data);
    }
    std::u16string ExtractPageText(int pageNo, std::u16string_view lineSep, std::vector<IRect>* coords,
                                   RenderTarget) override;
    bool HasClipOptimizations(int) override { return false; }
    int PreferredLayout() override {
        // Only EPUB books can ask for right-to-left layout.
        bool rtl = kind_ == EngineKind::EPUB && static_cast<EpubBook&>(*doc_).IsRightToLeft();
        return Layout::BookView | (rtl ? Layout::RightToLeft : 0);
    }
    std::string GetProperty(DocumentProperty prop) override;
    // Annotations can be shown, but are never written into the book file.
    bool SupportsAnnotation(bool forSaving) const override { return !forSaving; }
    float GetFileDPI() const override { return 96.0f; }
    const char* GetDefaultFileExt() const override { return defaultExt_.c_str(); }
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override;
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override {
        // Builds every element of the page and returns the first, in op order, whose rect contains
        // the point.
        for (auto& el : GetElements(pageNo)) {
            if (el->GetRect().Contains(pt)) return std::move(el);
        }
        return nullptr;
    }
    std::unique_ptr<PageDestination> GetNamedDest(const std::string& name) override;
    // HTML files never report a contents tree, even when their reader has one.
    bool HasTocTree() const override { return kind_ != EngineKind::HTML && doc_->HasToc(); }
    std::unique_ptr<TocItem> GetTocTree() override;
    bool LoadPageForBench(int) override { return true; }

    // The destination of a contents entry or link target that is not a web
    // address; none when the book has no such place.
    std::unique_ptr<PageDestination> InternalDest(const std::string& target) {
        // Tries the target verbatim first; only a target containing '%' gets a second lookup after
        // percent-decoding.
        std::unique_ptr<PageDestination> dest = GetNamedDest(target);
        if (!dest && target.find('%') != std::string::npos) dest = GetNamedDest(ebook::PercentDecode(target));
        return dest;
    }

  protected:
    bool PreparePage(int pageNo) override { return ValidPage(pageNo); }
    bool IsPagePrepared(int pageNo) override { return ValidPage(pageNo); }
    bool PageBounds(fz_context*, int pageNo, fz_rect* bounds) override {
        if (!ValidPage(pageNo)) return false;
        *bounds = fz_make_rect(0, 0, (float)pageRect_.dx, (float)pageRect_.dy);
        return true;
    }
    void RunPageContent(fz_context* ctx, int pageNo, fz_device* dev, fz_matrix ctm, RenderTarget,
                        fz_cookie* cookie) override {
        // Called with ctxAccess_ held: the measurer is used by one thread at a time.
        if (!DrawHtmlPage(ctx, dev, ctm, *fonts_, drawMeasure_, pages_[(size_t)pageNo - 1]->ops, kMargin, kMargin,
                          {}, cookie) &&
            !(cookie && cookie->abort)) {
            // Cancellation through the cookie is not an error; any other failure to draw becomes a
            // MuPDF exception.
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot draw the page");
        }
    }

  private:
    bool ValidPage(int pageNo) const { return 1 <= pageNo && pageNo <= (int)pages_.size(); }
    void CollectAnchors();
    std::unique_ptr<PageElement> CreateLinkElement(const DrawOp& op, DRect rect, int pageNo);
    std::unique_ptr<PageDestination> MobiNamedDest(const std::string& name);
    // Destinations carry the margin offset and a fixed height of 10.
    DRect DestRect(float y) const { return DRect(kMargin, kMargin + y, pageRect_.dx - 2 * kMargin, 10); }
    // Only ops pointing into the book's HTML have a byte offset there; text from the pool does
    // not.
    bool InHtml(const void* p) const {
        std::string_view html = doc_->GetHtmlData();
        return (const char*)p >= html.data() && (const char*)p < html.data() + html.size();
    }

    EngineKind kind_;
    std::unique_ptr<EbookDoc> doc_;
    // Typeset text that is not in the HTML is allocated here, and pages_ points into it, so it
    // must live as long as the pages.
    PoolAllocator textPool_;
    std::vector<std::unique_ptr<TypesetPage>> pages_;
    DRect pageRect_;
    std::string defaultExt_;
    std::vector<Anchor> anchors_;
    // Per page: the anchor index of the start of the content file the page
    // belongs to (EPUB), or -1.
    std::vector<int> pageMarkers_;
    std::unique_ptr<PageDrawFonts> fonts_;
    // Drawing always uses shaped measurement, whatever method typesetting used.
    TextMeasure drawMeasure_{MeasureMethod::Shaped};
};

void TocCollector::Visit(const std::u16string& title, const std::u16string& dest, int level) {
    std::unique_ptr<PageDestination> d;
    // An entry without a destination still gets a contents item, with page 0 and no link.
    if (!dest.empty()) {
        std::string target = str::ToUtf8(dest);
        d = ebook::IsExternalLink(target) ? UrlDestination(target) : engine_.InternalDest(target);
    }
    int page = d ? d->GetDestPageNo() : 0;
    tree.Add(std::make_unique<LinkTocItem>(CleanTocTitle(title), page, std::move(d)), std::max(level - 1, 0));
}

bool EbookEngineImpl::Load(const std::string& path) {
    fileName_ = path;
    if (!HasContext()) return false;
    doc_ = CreateEbookDoc(kind_, path);
    if (!doc_) return false;

    // In inches at 96 dpi, book formats get 5.12 by 7.8 and the others 8.27 by 11.69; RFC texts
    // below get 8.5 by 11.
    bool bookSize = kind_ == EngineKind::EPUB || kind_ == EngineKind::FB2 || kind_ == EngineKind::MOBI ||
                    kind_ == EngineKind::PDB;
    pageRect_ = bookSize ? DRect(0, 0, 491.52, 748.8) : DRect(0, 0, 793.92, 1122.528);
    std::string_view base = file::BaseName(path);
    switch (kind_) {
        case EngineKind::EPUB: defaultExt_ = ".epub"; break;
        case EngineKind::FB2: defaultExt_ = static_cast<Fb2Book&>(*doc_).IsZipped() ? ".fb2z" : ".fb2"; break;
        case EngineKind::MOBI: defaultExt_ = ".mobi"; break;
        case EngineKind::PDB: defaultExt_ = ".pdb"; break;
        case EngineKind::HTML: defaultExt_ = ".html"; break;
        default: {
            // The extension is taken from the last dot of the base name: "notes.log" gives ".log"
            // and "README" gives ".txt".
            size_t dot = base.rfind('.');
            defaultExt_ = dot == std::string_view::npos ? ".txt" : std::string(base.substr(dot));
            if (TextBook::IsRfcFileName(base)) pageRect_ = DRect(0, 0, 816, 1056);
            break;
        }
    }

    EbookFontSettings font = GetEbookFontSettings();
    TypesetterArgs args;
    // The typeset area is the page minus a margin on each side.
    args.pageDx = (float)pageRect_.dx - 2 * kMargin;
    args.pageDy = (float)pageRect_.dy - 2 * kMargin;
    args.fontName = font.fontName.empty() ? "Georgia" : font.fontName;
    args.fontSize = EbookTypesetFontSize(font.fontSize, font.screenDpi);
    args.textAllocator = &textPool_;
    // Book formats are measured with glyph advances, other formats with shaping.
    args.measureMethod = bookSize ? MeasureMethod::GlyphAdvances : MeasureMethod::Shaped;
    {
        // The typesetter and its DocSource are needed only while pages are formatted. The pages
        // keep pointing into doc_, textPool_ and font and image data, which outlive this scope.
        BookTypesetter typesetter(kind_, *doc_, args);
        bool skipEmpty = kind_ == EngineKind::MOBI || kind_ == EngineKind::PDB;
        pages_ = typesetter.Get().FormatAllPages(skipEmpty);
    }
    // A book that yields no pages fails to load.
    if (pages_.empty() || !InitPageState((int)pages_.size())) return false;
    CollectAnchors();
    fonts_ = std::make_unique<PageDrawFonts>(Context());
    return true;
}

void EbookEngineImpl::CollectAnchors() {
    // The tail of the markup that follows a content file's page_path in the HTML. An anchor whose
    // name is directly followed by these exact bytes is a content-file marker.
    static constexpr std::string_view kMarkerTail = "\" page_marker />";
    std::string_view html = doc_->GetHtmlData();
    int marker = -1;
    // Each page gets the most recent marker seen at or before it; pages before the first marker
    // keep -1.
    pageMarkers_.assign(pages_.size(), -1);
    for (size_t i = 0; i < pages_.size(); i++) {
        const std::vector<DrawOp>& ops = pages_[i]->ops;
        for (size_t k = 0; k < ops.size(); k++) {
            const DrawOp& op = ops[k];
            if (op.kind != DrawOpKind::Anchor) continue;
            anchors_.push_back({op.Text(), op.box.y, (int)i + 1});
            // A content file starts with its path as the page's first anchor.
            if (k <= 1 && InHtml(op.ptr)) {
                size_t end = (size_t)((const char*)op.ptr - html.data()) + op.len;
                if (html.substr(end, kMarkerTail.size()) == kMarkerTail) marker = (int)anchors_.size() - 1;
            }
        }
        pageMarkers_[i] = marker;
    }
}

// Returns one rect per character in text. Line separators and spaces without a measurable gap get
// empty rects.
std::u16string EbookEngineImpl::ExtractPageText(int pageNo, std::u16string_view lineSep, std::vector<IRect>* coords,
                                                RenderTarget) {
    if (coords) coords->clear();
    if (!ValidPage(pageNo)) return {};
    std::u16string text;
    std::vector<IRect> rects;
    // A new line starts only where an op stands on a new line of the page:
    // at or below the bottom of every op of the line so far. Ops of one line
    // share a baseline, not always a top, and mixed-direction lines run
    // their ops right and left.
    float lineBottom = 0;
    IRect lastOp;
    bool spaceBefore = false;
    auto push = [&](char16_t c, IRect r) {
        text.push_back(c);
        rects.push_back(r);
    };
    auto pushSep = [&] {
        for (char16_t c : lineSep) push(c, IRect());
    };
    for (const DrawOp& op : pages_[(size_t)pageNo - 1]->ops) {
        if (op.kind == DrawOpKind::ElasticSpace || op.kind == DrawOpKind::FixedSpace) {
            spaceBefore = true;
            continue;
        }
        if (!op.IsText()) continue;
        bool rtl = op.kind == DrawOpKind::RtlString;
        IRect box = DRect(op.box.x + kMargin, op.box.y + kMargin, op.box.dx, op.box.dy).Round();
        std::u16string wide;
        for (char16_t c : str::ToUtf16(op.Text())) {
            if (c != 0xAD) wide.push_back(c);  // soft hyphens are never shown
        }
        if (wide.empty()) continue;
        if (!text.empty()) {
            // The 0.01 tolerance absorbs float error. For a line spanning y 0 to 14, an op at y 14
            // starts a new line, while an op at y 2 with height 10 joins the current one.
            if (op.box.y >= lineBottom - 0.01f) {
                pushSep();
            } else if (spaceBefore) {
                // The space covers the gap between the two ops, whichever side.
                int x0 = 0, x1 = 0;
                if (lastOp.Right() <= box.x) x0 = lastOp.Right(), x1 = box.x;
                else if (box.Right() <= lastOp.x) x0 = box.Right(), x1 = lastOp.x;
                push(u' ', x1 > x0 ? IRect(x0, box.y, x1 - x0, box.dy) : IRect());
            }
        }
        // A new line resets the bottom; an op on the same line can only push it down.
        if (text.empty() || op.box.y >= lineBottom - 0.01f) lineBottom = op.box.y + op.box.dy;
        else lineBottom = std::max(lineBottom, op.box.y + op.box.dy);
        spaceBefore = false;
        lastOp = box;
        // Characters share the run's width equally; a surrogate pair is one.
        size_t count = 0;
        // Low surrogates are not counted. "ab" followed by one surrogate pair gives a count of 3.
        for (char16_t c : wide) count += (c & 0xFC00) != 0xDC00;
        // With a width of 30 and a count of 3, each slot is 10 wide. In a right-to-left run the
        // first character takes the rightmost slot, x + 20.
        double share = (double)box.dx / (double)count;
        size_t i = 0;
        for (char16_t c : wide) {
            size_t slot = rtl ? count - 1 - i : i;
            IRect r((int)std::lround(box.x + (double)slot * share), box.y, (int)std::lround(share), box.dy);
            push(c, r);
            if ((c & 0xFC00) != 0xD800) i++;  // a high surrogate shares its pair's slot
        }
    }
    // Non-empty text always ends with one line separator.
    if (!text.empty() && !std::u16string_view(text).ends_with(lineSep)) pushSep();
    if (coords) *coords = std::move(rects);
    return text;
}

std::string EbookEngineImpl::GetProperty(DocumentProperty prop) {
    // A std::set removes duplicate face names and sorts them; the names are joined with newlines.
    if (prop == DocumentProperty::FontList) {
        std::set<std::string> names;
        for (const auto& page : pages_) {
            for (const DrawOp& op : page->ops) {
                if (op.kind == DrawOpKind::SetFont && op.Font()) names.insert(op.Font()->FaceName());
            }
        }
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : "\n") + n;
        return list;
    }
    // PDB and plain-text books report no document properties.
    if (kind_ == EngineKind::PDB || kind_ == EngineKind::TXT) return {};
    return doc_->GetProperty(prop).value_or(std::string());
}

std::unique_ptr<PageElement> EbookEngineImpl::CreateLinkElement(const DrawOp& op, DRect rect, int pageNo) {
    std::string target = DecodeTarget(op.Text());
    if (target.empty()) return nullptr;
    if (ebook::IsExternalLink(target)) {
        return std::make_unique<LinkElement>(pageNo, rect, UrlDestination(target), target);
    }
    // The part before '#' becomes the value, and the fragment, with its '#', becomes the name:
    // "b.html#x" gives "b.html" and "#x".
    if (kind_ == EngineKind::HTML && target[0] != '#') {
        // A link to another file: opened by the application, not resolved here.
        size_t hash = target.find('#');
        auto dest = std::make_unique<EbookDestination>(
            PageDestType::LaunchFile, 0, DRect(kDestUnset, kDestUnset, kDestUnset, kDestUnset),
            target.substr(0, hash), hash == std::string::npos ? std::string() : target.substr(hash));
        return std::make_unique<LinkElement>(pageNo, rect, std::move(dest), target);
    }
    // EPUB links are relative to their content file, so they are resolved against the path named
    // by the page's marker. In other books every marker is -1.
    int marker = pageMarkers_.empty() ? -1 : pageMarkers_[(size_t)pageNo - 1];
    if (marker >= 0) target = ebook::NormalizeURL(target, anchors_[(size_t)marker].name);
    std::unique_ptr<PageDestination> dest = GetNamedDest(target);
    // Links with no resolvable destination produce no element.
    if (!dest) return nullptr;
    return std::make_unique<LinkElement>(pageNo, rect, std::move(dest), std::string());
}

std::vector<std::unique_ptr<PageElement>> EbookEngineImpl::GetElements(int pageNo) {
    std::vector<std::unique_ptr<PageElement>> elements;
    if (!ValidPage(pageNo)) return elements;
    // kTiny is 2^-23. Link boxes no larger than this in either dimension produce no element.
    constexpr float kTiny = 1.0f / (1 << 23);
    for (const DrawOp& op : pages_[(size_t)pageNo - 1]->ops) {
        DRect rect = DRect(DRect(op.box.x + kMargin, op.box.y + kMargin, op.box.dx, op.box.dy).Round());
        if (op.kind == DrawOpKind::Image) {
            elements.push_back(std::make_unique<EbookImageElement>(Context(), pageNo, rect, op));
        } else if (op.kind == DrawOpKind::LinkStart && op.box.dx > kTiny && op.box.dy > kTiny) {
            if (auto link = CreateLinkElement(op, rect, pageNo)) elements.push_back(std::move(link));
        }
    }
    return elements;
}

// The name splits at its first '#': "ch2.xhtml#sec" gives the path "ch2.xhtml" and the fragment
// "sec". A name without '#' is all fragment.
std::unique_ptr<PageDestination> EbookEngineImpl::GetNamedDest(const std::string& name) {
    if (kind_ == EngineKind::MOBI) return MobiNamedDest(name);
    size_t hash = name.find('#');
    std::string_view path = hash == std::string::npos ? std::string_view() : std::string_view(name).substr(0, hash);
    std::string_view fragment = hash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(hash + 1);
    int pathPage = 0;
    size_t start = 0;
    if (!path.empty()) {
        for (size_t i = 0; i < pageMarkers_.size(); i++) {
            int m = pageMarkers_[i];
            // Paths are compared case-insensitively with the marker anchors. The fragment search
            // then starts just after the matched marker, so the first anchor of that name in or
            // after that file wins.
            if (m >= 0 && str::EqualsI(anchors_[(size_t)m].name, path)) {
                pathPage = (int)i + 1;
                start = (size_t)m + 1;
                break;
            }
        }
    }
    for (size_t i = start; i < anchors_.size(); i++) {
        if (str::EqualsI(anchors_[i].name, fragment)) {
            return std::make_unique<EbookDestination>(PageDestType::ScrollTo, anchors_[i].pageNo,
                                                      DestRect(anchors_[i].y));
        }
    }
    // When the path matches but the fragment does not, the destination is the top of the file's
    // first page.
    if (pathPage > 0) return std::make_unique<EbookDestination>(PageDestType::ScrollTo, pathPage, DestRect(0));
    return nullptr;
}

std::unique_ptr<PageDestination> EbookEngineImpl::MobiNamedDest(const std::string& name) {
    // Only the leading digits are read: "1234abc" gives filepos 1234. The 2^40 cap stops the value
    // before size_t can overflow.
    if (name.empty() || !isdigit((unsigned char)name[0])) return nullptr;
    size_t filepos = 0;
    for (char c : name) {
        if (!isdigit((unsigned char)c)) break;
        filepos = filepos * 10 + (size_t)(c - '0');
        if (filepos > (size_t)1 << 40) return nullptr;
    }
    std::string_view html = doc_->GetHtmlData();
    size_t offset = static_cast<MobiBook&>(*doc_).HtmlOffsetOfFilepos(filepos);
    // An offset past the HTML has no page.
    if (offset > html.size()) return nullptr;
    size_t page = 0;
    // Picks the last page whose start offset is at or before the target. Load guarantees at least
    // one page.
    for (size_t i = 0; i < pages_.size() && (size_t)pages_[i]->reparseIdx <= offset; i++) page = i;
    // When no text op on the page reaches the offset, the destination is the page's bottom.
    float y = (float)pageRect_.dy;
    for (const DrawOp& op : pages_[page]->ops) {
        if (op.IsText() && InHtml(op.ptr) && (size_t)((const char*)op.ptr - html.data()) >= offset) {
            y = op.box.y;
            break;
        }
    }
    return std::make_unique<EbookDestination>(PageDestType::ScrollTo, (int)page + 1, DestRect(y));
}

std::unique_ptr<TocItem> EbookEngineImpl::GetTocTree() {
    TocCollector collector(*this);
    if (!doc_->ParseToc(&collector)) return nullptr;
    std::unique_ptr<TocItem> root = collector.tree.Finish();
    bool openTop = kind_ == EngineKind::EPUB || kind_ == EngineKind::FB2 || kind_ == EngineKind::MOBI;
    // When the top level holds one or two items (no next, or no next after it), all of them are
    // opened.
    if (root && openTop && (!root->next || !root->next->next)) {
        for (TocItem* item = root.get(); item; item = item->next.get()) item->open = true;
    }
    return root;
}

}  // namespace

void SetEbookFontSettings(const EbookFontSettings& settings) {
    std::lock_guard lock(gFontAccess);
    gFont = settings;
}

EbookFontSettings GetEbookFontSettings() {
    std::lock_guard lock(gFontAccess);
    return gFont;
}

float EbookTypesetFontSize(float settingSize, float screenDpi) {
    // Zero or negative settings fall back to 12.5 and 96. At 96 dpi, 12.5 gives 10; at 120 dpi it
    // gives 12.5 × 0.8 × 96 / 120 = 8.
    float size = settingSize > 0 ? settingSize : 12.5f;
    float dpi = screenDpi > 0 ? screenDpi : 96.0f;
    return size * 0.8f * 96.0f / dpi;
}

namespace EbookEngine {

std::unique_ptr<DocEngine> CreateFromFile(EngineKind kind, const std::string& path) {
    auto engine = std::make_unique<EbookEngineImpl>(kind);
    // A failed Load yields no engine, with no error detail.
    if (!engine->Load(path)) return nullptr;
    return engine;
}

}  // namespace EbookEngine
