/*
 * Lays out a reflowable book's HTML into pages on a background thread and serves those pages to
 * the reading views. StartLayout and StartFormatting start a Task that runs RunTask. RunTask first
 * sends a preview batch of pages at the reader's position, then batches of the whole book, through
 * the host. On the UI thread, HandleFormattedBatch collects them in pendingPages_ until the
 * reader's page exists, then moves them to shownPages_. Positions are byte offsets into the HTML
 * (reparseIdx), and navigation, history, saved state and link targets are all kept as positions. A
 * task id and the alive_ token keep batches from old tasks or closed controllers from being used.
 */
#include "ebook/ReflowController.h"

#include <algorithm>
#include <cstring>

#include "ebook/BookTypesetter.h"
#include "ebook/EbookEngine.h"
#include "ebook/EbookReaders.h"
#include "ebook/EbookUtil.h"
#include "ebook/EpubBook.h"
#include "ebook/Fb2Book.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlPageDraw.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/MobiBook.h"
#include "ebook/PoolAllocator.h"
#include "engines/EngineFactory.h"
#include "engines/TocBuilder.h"
#include "utils/StrUtil.h"
#include "utils/UiThread.h"

namespace {

// Full-layout pages go out in batches of at most this many, besides one early batch once two pages
// at or past the target exist.
constexpr int kBatchPages = 256;
// Cap on remembered positions; AddNavPoint drops the oldest past it.
constexpr int kMaxHistory = 50;

// Shared by all controllers and only ever increased, so a stopped task's batches never carry the
// id of a newer task.
std::atomic<int> gNextTaskId{1};

bool IsReflowKind(EngineKind kind) {
    return kind == EngineKind::EPUB || kind == EngineKind::FB2 || kind == EngineKind::MOBI ||
           kind == EngineKind::PDB;
}

// A place a contents entry or link leads to: "page number" is position + 1.
class ReflowDestination : public PageDestination {
  public:
    // A pos of -1 with a url is an external link; an empty url means scroll to pos.
    ReflowDestination(int pos, std::string url) : pos_(pos), url_(std::move(url)) {}
    PageDestType GetDestType() const override { return url_.empty() ? PageDestType::ScrollTo : PageDestType::LaunchURL; }
    // ScrollToDestination subtracts one again to get the HTML position back.
    int GetDestPageNo() const override { return pos_ + 1; }
    DRect GetDestRect() const override { return {}; }
    std::string GetDestValue() const override { return url_; }

  private:
    int pos_;
    std::string url_;
};

// The drawing context of the reading views (UI thread only).
struct ReflowDrawing {
    std::unique_ptr<MuPdfContext> ctx = MuPdfContext::Create();
    // Fonts exist only when a context could be created; both drawing paths check fonts before use.
    std::unique_ptr<PageDrawFonts> fonts = ctx ? std::make_unique<PageDrawFonts>(*ctx) : nullptr;
};

ReflowDrawing& Drawing() {
    // Created on first use and never destroyed, so it outlives every controller.
    static ReflowDrawing* drawing = new ReflowDrawing();  // lives to the end of the process
    return *drawing;
}

}  // namespace

// State of one layout thread. The shared doc keeps the HTML that args points into alive, and alive
// is the controller's token that each batch carries back.
struct ReflowController::Task {
    int id = 0;
    std::thread thread;
    std::atomic<bool> cancel{false};
    TypesetterArgs args;
    std::shared_ptr<EbookDoc> doc;
    EngineKind kind = EngineKind::None;
    ReflowController* ctrl = nullptr;
    std::weak_ptr<void> alive;
    ControllerHost* host = nullptr;
    // HTML position the reader was at when the task started.
    int target = 0;
};

// Moves a batch made on the layout thread to the UI thread. It is held by shared_ptr so the lambda
// can capture it by copy. There its pages move into a new, uniquely owned batch for
// HandleFormattedBatch.
void DeliverFormattedBatch(std::unique_ptr<FormattingResult> result) {
    std::shared_ptr<FormattingResult> shared(std::move(result));
    PostToUiThread([shared] {
        // Results of any other type are dropped.
        auto* batch = dynamic_cast<FormattedBatch*>(shared.get());
        // The controller may have closed meanwhile: then the pages just go.
        if (!batch || batch->alive.expired()) return;
        auto owned = std::make_unique<FormattedBatch>();
        owned->pages = std::move(batch->pages);
        owned->final = batch->final;
        owned->preview = batch->preview;
        owned->taskId = batch->taskId;
        batch->ctrl->HandleFormattedBatch(std::move(owned));
    });
}

bool ReflowController::IsEbookFile(const std::string& path) {
    // First pass by file name only; FB2 is recognized only here.
    for (EngineKind kind : {EngineKind::EPUB, EngineKind::FB2, EngineKind::MOBI, EngineKind::PDB}) {
        if (EngineFactory::IsKind(kind, path, false)) return true;
    }
    // Books named otherwise (".azw3") are known by their content.
    for (EngineKind kind : {EngineKind::EPUB, EngineKind::MOBI, EngineKind::PDB}) {
        if (EngineFactory::IsKind(kind, path, true)) return true;
    }
    return false;
}

std::unique_ptr<ReflowController> ReflowController::CreateFromFile(const std::string& path, ControllerHost* host,
                                                                   const ReflowSettings& settings) {
    EngineKind kind = EngineKind::None;
    std::unique_ptr<EbookDoc> doc = OpenEbookDoc(path, &kind);
    // Documents of kinds this controller cannot lay out are refused.
    if (!doc || !IsReflowKind(kind)) return nullptr;
    return std::unique_ptr<ReflowController>(new ReflowController(std::move(doc), kind, path, host, settings));
}

ReflowController::ReflowController(std::unique_ptr<EbookDoc> doc, EngineKind kind, std::string path,
                                   ControllerHost* host, const ReflowSettings& settings)
    : doc_(std::move(doc)), kind_(kind), path_(std::move(path)), host_(host), settings_(settings) {}

ReflowController::~ReflowController() {
    // Expiring alive_ first makes every batch already posted skip this object; StopFormatting then
    // joins the thread.
    alive_.reset();
    StopFormatting();
}

std::string ReflowController::DefaultExtension() const {
    switch (kind_) {
        case EngineKind::EPUB: return ".epub";
        case EngineKind::FB2: return static_cast<Fb2Book&>(*doc_).IsZipped() ? ".fb2z" : ".fb2";
        case EngineKind::MOBI: return ".mobi";
        default: return ".pdb";
    }
}

int ReflowController::PageCount() const {
    // While a new layout is pending, its partial count is reported instead of the old layout's.
    if (pendingPages_) return pendingPages_->Count();
    return shownPages_ ? shownPages_->Count() : 0;
}

std::string ReflowController::DocumentProperty(::DocumentProperty prop) {
    // PDB books and font lists give nothing; a missing property reads as empty.
    if (kind_ == EngineKind::PDB || prop == ::DocumentProperty::FontList) return {};
    return doc_->GetProperty(prop).value_or(std::string());
}

// ---- layout ----

void ReflowController::StartLayout(int pos, DisplayMode mode) {
    int len = (int)doc_->GetHtmlData().size();
    // A position outside the HTML restarts at its beginning.
    currentPos_ = pos >= 0 && pos < len ? pos : 0;
    if (mode == DisplayMode::Automatic) mode = settings_.defaultDisplayMode;
    ChangeDisplayMode(mode);
    StartFormatting();
    Changed();
}

void ReflowController::SetPageWidgetSize(int dx, int dy) {
    widgetDx_ = dx;
    widgetDy_ = dy;
}

void ReflowController::StartFormatting() {
    // The page area is the widget minus the padding on both sides.
    int dx = widgetDx_ - 2 * kPadX;
    int dy = widgetDy_ - 2 * kPadY;
    // No layout for an empty area or an unchanged size, so repeated resize events do not restart
    // the thread.
    if (dx < 1 || dy < 1 || (dx == lastDx_ && dy == lastDy_)) return;
    lastDx_ = dx;
    lastDy_ = dy;
    StopFormatting();
    // An empty pending list hides the old pages until the new layout reaches the reader's
    // position.
    pendingPages_ = std::make_unique<ReflowPages>();

    auto task = std::make_unique<Task>();
    task->id = gNextTaskId.fetch_add(1);
    task->args.pageDx = (float)dx;
    task->args.pageDy = (float)dy;
    if (!settings_.fontName.empty()) task->args.fontName = settings_.fontName;
    float size = settings_.fontSize;
    // Font sizes outside 7..32 fall back to 12.5.
    task->args.fontSize = size >= 7 && size <= 32 ? size : 12.5f;
    std::string_view html = doc_->GetHtmlData();
    // The thread reads the HTML in place; task->doc keeps the document holding it alive.
    task->args.htmlText = html.data();
    task->args.htmlLength = html.size();
    task->doc = doc_;
    task->kind = kind_;
    task->ctrl = this;
    task->alive = alive_;
    task->host = host_;
    task->target = currentPos_;
    // From here on HandleFormattedBatch accepts only this task's batches.
    taskId_ = task->id;
    task_ = std::move(task);
    // The thread gets a raw pointer; task_ owns the Task until StopFormatting has joined the
    // thread.
    task_->thread = std::thread(RunTask, task_.get());
    Changed();
}

void ReflowController::StopFormatting() {
    if (task_) {
        // Cancel is only a request checked between pages; join waits for the page being typeset.
        // Pending and preview pages are dropped, while shown pages stay.
        task_->cancel.store(true, std::memory_order_relaxed);
        task_->thread.join();
        task_.reset();
        taskId_ = -1;
    }
    pendingPages_.reset();
    previewPages_.reset();
}

// The layout thread: the pages at the reader's position first, then the
// whole book from its start.
void ReflowController::RunTask(Task* task) {
    // Hands the buffered pages to the host, with the pool that holds their text. The pool is
    // shared, so every batch of a layout keeps it alive, and the buffer is left empty for more
    // pages.
    auto send = [task](ReflowPages& buffer, bool final, bool preview) {
        auto batch = std::make_unique<FormattedBatch>();
        batch->pages.pages = std::move(buffer.pages);
        batch->pages.pool = buffer.pool;
        batch->final = final;
        batch->preview = preview;
        batch->taskId = task->id;
        batch->ctrl = task->ctrl;
        batch->alive = task->alive;
        buffer.pages.clear();
        task->host->PagesFormatted(task->ctrl, std::move(batch));
    };

    // At the book's start the full layout gives the first pages at once, so no preview is made.
    if (task->target > 0) {
        ReflowPages preview;
        preview.pool = std::make_shared<PoolAllocator>();
        TypesetterArgs args = task->args;
        args.textAllocator = preview.pool.get();
        // Typesetting starts at the reader's position, so these pages can show before the full
        // layout gets there; they use a pool of their own.
        args.reparseIdx = task->target;
        BookTypesetter typesetter(task->kind, *task->doc, args);
        // Two pages fill a facing view.
        while (preview.Count() < 2 && !task->cancel.load(std::memory_order_relaxed)) {
            std::unique_ptr<TypesetPage> page = typesetter.Get().NextPage(true);
            if (!page) break;
            preview.pages.push_back(std::move(page));
        }
        if (preview.Count() > 0) send(preview, false, true);
    }

    ReflowPages buffer;
    buffer.pool = std::make_shared<PoolAllocator>();
    TypesetterArgs args = task->args;
    args.textAllocator = buffer.pool.get();
    args.reparseIdx = 0;  // the whole book, every time
    BookTypesetter typesetter(task->kind, *task->doc, args);
    int pastTarget = 0;
    for (;;) {
        if (task->cancel.load(std::memory_order_relaxed)) {
            buffer.pages.clear();
            // The empty final batch keeps the old task id, which StopFormatting replaces with -1,
            // so it is ignored.
            send(buffer, true, false);
            return;
        }
        std::unique_ptr<TypesetPage> page = typesetter.Get().NextPage(true);
        if (!page) break;
        // Counts pages starting at or after the target. Once two exist, the reader's page and the
        // one after it are complete, so that batch goes out early.
        if (page->reparseIdx >= task->target) pastTarget++;
        buffer.pages.push_back(std::move(page));
        if (pastTarget == 2 || buffer.Count() >= kBatchPages) {
            // pastTarget moves to 3, so the early send happens once; later batches wait for
            // kBatchPages pages.
            if (pastTarget == 2) pastTarget++;  // once
            send(buffer, false, false);
        }
    }
    // The rest of the pages, marked final.
    send(buffer, true, false);
}

// Gives the 1-based page whose text holds pos: the page starting exactly at pos, or the one before
// the first page starting after it. With starts 0, 100 and 250, pos 180 and pos 100 both give 2. A
// pos before the first page gives 1. 0 means pos lies at or after the last page start laid out so
// far, and -1 means there are no pages.
int ReflowController::PageForPosition(const ReflowPages* list, int pos) {
    if (!list || list->pages.empty()) return -1;
    if (pos < list->pages[0]->reparseIdx) return 1;
    for (int i = 0; i < list->Count(); i++) {
        int start = list->pages[(size_t)i]->reparseIdx;
        if (start == pos) return i + 1;
        if (start > pos) return i;
    }
    return 0;
}

void ReflowController::HandleFormattedBatch(std::unique_ptr<FormattedBatch> batch) {
    // Batches of older tasks are ignored.
    if (batch->taskId != taskId_) return;
    if (batch->preview) {
        // A preview is shown only while the full layout is still pending.
        if (pendingPages_) {
            previewPages_ = std::make_unique<ReflowPages>(std::move(batch->pages));
            Changed();
        }
        return;
    }
    ReflowPages& in = batch->pages;
    if (pendingPages_) {
        // All full batches of a task share one pool, so keeping the first keeps every page's text
        // alive.
        if (!pendingPages_->pool) pendingPages_->pool = in.pool;
        for (auto& p : in.pages) pendingPages_->pages.push_back(std::move(p));
        int p = PageForPosition(pendingPages_.get(), currentPos_);
        // 0 means the position may still lie on a later page, so the wait goes on.
        if (p > 0) {
            shownPages_ = std::move(pendingPages_);
            previewPages_.reset();
            ShowLaidOutPage(p);
        }
    } else if (shownPages_) {
        for (auto& p : in.pages) shownPages_->pages.push_back(std::move(p));
    }
    if (batch->final) {
        if (pendingPages_ && pendingPages_->Count() > 0) {
            // The position lies on the last page.
            shownPages_ = std::move(pendingPages_);
            previewPages_.reset();
            ShowLaidOutPage(shownPages_->Count());
        }
        // The final batch ends the task: the finished thread is joined, and a pending list with no
        // pages is dropped.
        StopFormatting();
    }
    Changed();
}

const TypesetPage* ReflowController::VisiblePage(int slot) const {
    // Slot 0 is the left or only page, slot 1 the right page of a facing view.
    if (slot == 1 && !twoPages_) return nullptr;
    // While a layout is pending, only the preview pages can be seen.
    if (pendingPages_ && previewPages_) {
        return slot < previewPages_->Count() ? previewPages_->pages[(size_t)slot].get() : nullptr;
    }
    if (pendingPages_ || !shownPages_ || currentPage_ < 1) return nullptr;
    int index = currentPage_ - 1 + slot;
    return index < shownPages_->Count() ? shownPages_->pages[(size_t)index].get() : nullptr;
}

float ReflowController::Progress() const {
    int n = PageCount();
    // Stays 0 while a task runs or there are no pages.
    if (task_ || n == 0) return 0;
    return (float)currentPage_ / (float)n;
}

// ---- navigation ----

void ReflowController::ShowPage(int n, bool addToHistory) {
    // Navigation waits until the new layout shows the reader's page.
    if (pendingPages_ || !shownPages_) return;
    if (addToHistory) AddNavPoint();
    int c = twoPages_ ? 1 : 0;
    int count = shownPages_->Count();
    // In a facing view the last start is count - 1, so both slots hold pages: with 10 pages, n =
    // 12 becomes 9.
    if (n > count - c) n = count - c;
    if (n < 1) n = 1;
    // With no pages the clamps give 1, but nothing is shown.
    if (count == 0) return;
    currentPage_ = n;
    // The page's start becomes the position that history and saved state record.
    currentPos_ = shownPages_->pages[(size_t)n - 1]->reparseIdx;
    Changed();
    host_->PageChanged(this, n);
}

// The page holding the reader's position in a new layout. The position
// itself stays where the reader was, not at the page's start, so that
// repeated relayouts do not creep backwards through the book.
void ReflowController::ShowLaidOutPage(int n) {
    int pos = currentPos_;
    ShowPage(n, false);
    // Restored only when the requested page was actually shown.
    if (currentPage_ == n) currentPos_ = pos;
}

bool ReflowController::NextPage() {
    // A facing view moves two pages at a time.
    int target = currentPage_ + (twoPages_ ? 2 : 1);
    if (pendingPages_ || target > PageCount()) return false;
    ShowPage(target, false);
    return true;
}

bool ReflowController::PreviousPage(bool) {
    if (pendingPages_ || currentPage_ <= 1) return false;
    ShowPage(currentPage_ - (twoPages_ ? 2 : 1), false);
    return true;
}

void ReflowController::ProgressClicked(int x, int w) {
    if (!shownPages_ || w <= 0) return;
    // Scales the click to the page count in 64 bits: 200 pages with x = 50 of w = 100 gives page
    // 101.
    ShowPage((int)((int64_t)shownPages_->Count() * x / w) + 1, true);
}

void ReflowController::ChangeDisplayMode(DisplayMode mode, bool) {
    // Every mode other than single page and continuous counts as facing.
    bool two = !(mode == DisplayMode::SinglePage || mode == DisplayMode::Continuous);
    if (two == twoPages_) return;
    twoPages_ = two;
    // The page widgets change size: the view schedules the relayout.
    Changed();
}

void ReflowController::AddNavPoint() {
    // Forward entries past historyPos_ are dropped first, and a position equal to the last one
    // recorded is not added again. Past the cap the oldest go: with historyPos_ at 50, one entry
    // is erased and historyPos_ becomes 49 before the push.
    history_.resize((size_t)historyPos_);
    if (historyPos_ > 0 && history_[(size_t)historyPos_ - 1] == currentPos_) return;
    if (historyPos_ > kMaxHistory - 1) {
        history_.erase(history_.begin(), history_.begin() + (historyPos_ - (kMaxHistory - 1)));
        historyPos_ = kMaxHistory - 1;
    }
    history_.push_back(currentPos_);
    historyPos_++;
}

bool ReflowController::CanMoveInHistory(int delta) const {
    // Going back needs -delta earlier entries; going forward needs an entry at historyPos_ +
    // delta.
    if (delta < 0) return historyPos_ >= -delta;
    return historyPos_ + delta < (int)history_.size();
}

void ReflowController::MoveInHistory(int delta) {
    if (!CanMoveInHistory(delta)) return;
    // The current position is stored at historyPos_ before moving, so going back and then forward
    // returns to it.
    if (historyPos_ == (int)history_.size()) history_.push_back(currentPos_);
    else history_[(size_t)historyPos_] = currentPos_;
    historyPos_ += delta;
    int p = PageForPosition(shownPages_.get(), history_[(size_t)historyPos_]);
    // A position at or past the last start laid out goes to the last available page.
    if (p == 0) {
        const ReflowPages* list = pendingPages_ ? pendingPages_.get() : shownPages_.get();
        p = list ? list->Count() : 0;
    }
    if (p > 0) ShowPage(p, false);
}

void ReflowController::CopyNavHistory(const ReflowController& other) {
    history_ = other.history_;
    historyPos_ = other.historyPos_;
}

// ---- links, destinations, contents ----

void ReflowController::BuildIdIndex() {
    // Built once, on the first link lookup.
    if (idIndexBuilt_) return;
    idIndexBuilt_ = true;
    // A page_path attribute marks a file start only when exactly this text follows its value.
    static constexpr std::string_view kMarkerTail = "\" page_marker />";
    std::string_view html = doc_->GetHtmlData();
    HtmlTokenizer tok(html.data(), html.size());
    std::string path;
    int titles = 0;
    bool fb2 = kind_ == EngineKind::FB2;
    while (HtmlToken* t = tok.Next()) {
        if (t->IsError()) break;
        if (!t->IsStartTag() && !t->IsEmptyElementTag()) continue;
        int pos = (int)(t->s - 1 - html.data());
        const HtmlAttr* id = t->GetAttrByName("id");
        // An anchor's name counts as an id, except in FB2.
        if (!id && t->tag == Tag_A && !fb2) id = t->GetAttrByName("name");
        // Keys are the current file path, '#' and the id: id "n1" after the marker for "c2.xhtml"
        // gives "c2.xhtml#n1". emplace keeps the first position when a key repeats.
        if (id) idIndex_.emplace(path + "#" + std::string(id->Val()), pos);
        if (t->tag == Tag_Pagebreak) {
            const HtmlAttr* pp = t->GetAttrByName("page_path");
            if (pp) {
                size_t end = (size_t)(pp->val - html.data()) + pp->valLen;
                if (html.substr(end, kMarkerTail.size()) == kMarkerTail) {
                    // Later ids get this path as prefix, and the path alone maps to the marker.
                    path = std::string(pp->Val());
                    idIndex_.emplace(path, pos);
                }
            }
        }
        if (fb2 && t->tag == Tag_Title && t->IsStartTag()) {
            // FB2 titles are numbered in document order, so a target "ToC!Entry!N" resolves to the
            // Nth title.
            idIndex_.emplace("ToC!Entry!" + std::to_string(++titles), pos);
        }
    }
}

int ReflowController::ResolveLink(const std::string& target) {
    BuildIdIndex();
    int len = (int)doc_->GetHtmlData().size();
    // All-digit MOBI targets are filepos links and are mapped through the book; other targets are
    // looked up in the id index.
    if (kind_ == EngineKind::MOBI && !target.empty() &&
        std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // More than 10 digits is refused before stoll.
        if (target.size() > 10) return -1;
        // Filepos values count the bytes as the book stores them.
        size_t v = static_cast<MobiBook&>(*doc_).HtmlOffsetOfFilepos((size_t)std::stoll(target));
        // Offsets past the HTML's end fail; an offset equal to its length is allowed.
        return v <= (size_t)len ? (int)v : -1;
    }
    auto it = idIndex_.find(target);
    if (it != idIndex_.end()) return it->second;
    // Names without a file part: bookmarks written as <a name=...>.
    if (target.find('#') == std::string::npos) {
        it = idIndex_.find("#" + target);
        if (it != idIndex_.end()) return it->second;
    }
    size_t hash = target.find('#');
    if (kind_ == EngineKind::EPUB && hash != std::string::npos) {
        // An EPUB link with an unknown fragment falls back to the start of its file.
        it = idIndex_.find(target.substr(0, hash));
        if (it != idIndex_.end()) return it->second;
    }
    return -1;
}

void ReflowController::OnLinkClicked(int pageNo, std::string_view rawTarget) {
    std::string raw(rawTarget);
    // Entities are decoded as UTF-8 (code page 65001); if decoding fails, the raw text is used.
    std::optional<std::u16string> wide = DecodeWithEntities(raw.c_str(), 65001);
    std::string url = wide ? str::ToUtf8(*wide) : raw;
    if (ebook::IsExternalLink(url)) {
        ReflowDestination dest(-1, url);
        host_->FollowLink(&dest);
        return;
    }
    // An EPUB link is made relative to the content file of the page it was clicked on.
    if (kind_ == EngineKind::EPUB && shownPages_ && pageNo >= 1 && pageNo <= shownPages_->Count()) {
        // The content file the page belongs to: the nearest file start at or before it.
        std::string_view html = doc_->GetHtmlData();
        for (int p = pageNo; p >= 1; p--) {
            const std::vector<DrawOp>& ops = shownPages_->pages[(size_t)p - 1]->ops;
            const DrawOp* marker = nullptr;
            // Only a page's first two draw ops are checked for a file-start anchor.
            for (size_t k = 0; k < ops.size() && k < 2; k++) {
                const DrawOp& op = ops[k];
                if (op.kind != DrawOpKind::Anchor) continue;
                const char* s = (const char*)op.ptr;
                // Anchor text outside the HTML cannot be a marker.
                if (s < html.data() || s >= html.data() + html.size()) continue;
                if (html.substr((size_t)(s - html.data()) + op.len).starts_with("\" page_marker />")) marker = &op;
            }
            if (marker) {
                url = ebook::NormalizeURL(url, marker->Text());
                break;
            }
        }
    }
    int pos = ResolveLink(url);
    // A link that fails is retried once, percent-decoded.
    if (pos < 0 && url.find('%') != std::string::npos) pos = ResolveLink(ebook::PercentDecode(url));
    if (pos < 0) return;
    ReflowDestination dest(pos, {});
    host_->FollowLink(&dest);
}

void ReflowController::ScrollToDestination(PageDestination* dest) {
    if (!dest) return;
    // The page number is read as position + 1, as ReflowDestination makes it; 0 goes to the last
    // page.
    int p = PageForPosition(shownPages_.get(), dest->GetDestPageNo() - 1);
    if (p > 0) ShowPage(p, true);
    else if (p == 0) LastPage();
}

std::unique_ptr<PageDestination> ReflowController::FindNamedDestination(const std::string& name) {
    int pos = -1;
    if (kind_ == EngineKind::MOBI && !name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        pos = ResolveLink(name);
    } else {
        // Bare names are looked up as "#name", the key of ids found before any file marker.
        pos = ResolveLink(name.find('#') != std::string::npos ? name : "#" + name);
    }
    if (pos < 0) return nullptr;
    return std::make_unique<ReflowDestination>(pos, std::string());
}

TocItem* ReflowController::OutlineRoot() {
    // Resolves each contents entry like a clicked link. Its page is position + 1, or 0 when it
    // does not resolve, and levels are shifted from 1-based to 0-based.
    class Builder : public TocVisitor {
      public:
        explicit Builder(ReflowController& c) : c_(c) {}
        void Visit(const std::u16string& title, const std::u16string& dest, int level) override {
            std::unique_ptr<PageDestination> d;
            if (!dest.empty()) {
                std::string target = str::ToUtf8(dest);
                if (ebook::IsExternalLink(target)) {
                    d = std::make_unique<ReflowDestination>(-1, target);
                } else {
                    int pos = c_.ResolveLink(target);
                    if (pos < 0 && target.find('%') != std::string::npos) pos = c_.ResolveLink(ebook::PercentDecode(target));
                    if (pos >= 0) d = std::make_unique<ReflowDestination>(pos, std::string());
                }
            }
            int page = d ? d->GetDestPageNo() : 0;
            tree.Add(std::make_unique<LinkTocItem>(CleanTocTitle(title), page, std::move(d)),
                     std::max(level - 1, 0));
        }
        TocTreeBuilder tree;

      private:
        ReflowController& c_;
    };
    if (!outline_) {
        Builder builder(*this);
        // A document without usable contents gives no outline, and it is parsed again on the next
        // call.
        if (!doc_->ParseToc(&builder)) return nullptr;
        outline_ = builder.tree.Finish();
        // With one or two top-level entries, all of them start expanded.
        if (outline_ && (!outline_->next || !outline_->next->next)) {
            for (TocItem* item = outline_.get(); item; item = item->next.get()) item->open = true;
        }
    }
    return outline_.get();
}

void ReflowController::SaveStateTo(ControllerState& state) {
    // The path is replaced only when it differs in more than letter case.
    if (!str::EqualsI(state.filePath, path_)) state.filePath = path_;
    state.useDefaultState = !settings_.rememberStatePerDocument;
    // The HTML position, not the page number, is saved, so it still holds after a layout at
    // another size.
    state.reparseIdx = currentPos_;
    state.displayMode = twoPages_ ? "facing" : "single page";
}

void ReflowController::RequestThumbnail(int dx, int dy, ThumbnailCallback done) {
    if (dx <= 0 || dy <= 0) {
        done(nullptr);
        return;
    }
    // The first page laid out three times as large, drawn at a third.
    TypesetterArgs args;
    // A 100×150 thumbnail lays out a 280×430 page, drawn on 300×450 with a margin of 10 at zoom
    // 1/3.
    args.pageDx = (float)(3 * dx - 20);
    args.pageDy = (float)(3 * dy - 20);
    if (!settings_.fontName.empty()) args.fontName = settings_.fontName;
    float size = settings_.fontSize;
    args.fontSize = size >= 7 && size <= 32 ? size : 12.5f;
    // The pool holds the page's text and lives until rendering below is done.
    PoolAllocator pool;
    args.textAllocator = &pool;
    std::unique_ptr<TypesetPage> first;
    // Very small thumbnails get no page: a width of 6 gives 3 * 6 - 20 = -2.
    if (args.pageDx >= 1 && args.pageDy >= 1) {
        BookTypesetter typesetter(kind_, *doc_, args);
        first = typesetter.Get().NextPage(true);
    }
    if (!first) {
        done(nullptr);
        return;
    }
    ReflowDrawing& d = Drawing();
    if (!d.fonts) {
        done(nullptr);
        return;
    }
    HtmlPageDrawOptions options;
    done(RenderHtmlPage(*d.ctx, *d.fonts, *first, (float)(3 * dx), (float)(3 * dy), 10, 1.0f / 3, options));
}

std::unique_ptr<RenderedBitmap> RenderReflowPage(const TypesetPage& page, int dx, int dy, uint32_t textRgb,
                                                 uint32_t backgroundRgb, float zoom) {
    ReflowDrawing& d = Drawing();
    if (!d.fonts) return nullptr;
    HtmlPageDrawOptions options;
    // Only the low 24 bits of each colour are used.
    options.textColor = textRgb & 0xFFFFFF;
    options.backgroundColor = backgroundRgb & 0xFFFFFF;
    // The text area sits inside the widget's padding.
    return RenderHtmlPageAt(*d.ctx, *d.fonts, page, (float)dx, (float)dy, ReflowController::kPadX - 1,
                            ReflowController::kPadY, zoom, options);
}

bool ReflowController::RightToLeft() const {
    // Only EPUB books can read right to left.
    return kind_ == EngineKind::EPUB && static_cast<const EpubBook&>(*doc_).IsRightToLeft();
}
