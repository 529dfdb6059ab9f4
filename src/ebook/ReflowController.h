// The reading view's controller for EPUB, FB2, MOBI and PalmDoc books: the
// book is laid out into pages the size of the view's page widgets, one or
// two pages are shown, and every change of that size lays the book out
// again on a background thread while the reader keeps their place.
//
// A place in the book is a position: the byte offset in the book's HTML
// where a page starts. Positions, not page numbers, are what the controller
// remembers (history, contents, links, the saved ReparseIdx), because page
// numbers change with every layout.
//
// A layout run first typesets the two pages that start at the reader's
// position (a preview, shown at once), then the whole book from its start,
// handing pages over in batches; once the run has passed the position, its
// pages replace the shown ones and the page holding the position is shown.
//
// Each run owns its text pool; the page lists keep their run's pool alive,
// so old layouts free their memory when they are dropped.
//
// Threading: every member function runs on the UI thread. The layout thread
// reads the book and writes its own pages and pool; pages cross to the UI
// thread only inside FormattedBatch records, delivered through the host's
// PagesFormatted and DeliverFormattedBatch. StopFormatting waits for the
// thread, so two runs never overlap; late batches of a stopped run are
// dropped by task id, and batches for a controller that is gone are freed.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/DocController.h"
#include "ebook/DrawOps.h"
#include "ebook/EbookDoc.h"

class PoolAllocator;
class ReflowController;

// Pages of one layout run and the pool their text lives in.
struct ReflowPages {
    std::vector<std::unique_ptr<TypesetPage>> pages;
    std::shared_ptr<PoolAllocator> pool;
    int Count() const { return (int)pages.size(); }
};

// What a layout run hands to the UI thread.
class FormattedBatch : public FormattingResult {
  public:
    ReflowPages pages;
    bool final = false;
    bool preview = false;  // the pages at the reader's position, laid out first
    int taskId = 0;
    ReflowController* ctrl = nullptr;
    std::weak_ptr<void> alive;  // expires when the controller goes
};

// For a frame's PagesFormatted, from any thread: hands the batch to its
// controller on the UI thread, or frees it when the controller is gone.
void DeliverFormattedBatch(std::unique_ptr<FormattingResult> batch);

struct ReflowSettings {
    std::string fontName;  // empty: the typesetter's default
    float fontSize = 12.5f;  // outside 7..32: 12.5
    DisplayMode defaultDisplayMode = DisplayMode::Automatic;
    bool rememberStatePerDocument = true;
};

class ReflowController : public DocController {
  public:
    // Padding of a page widget around its text area.
    static constexpr int kPadX = 16;
    static constexpr int kPadY = 32;

    // EPUB, FB2 (also zipped), MOBI and PalmDoc books, by file name.
    static bool IsEbookFile(const std::string& path);
    // None when the file cannot be read as one of those books.
    static std::unique_ptr<ReflowController> CreateFromFile(const std::string& path, ControllerHost* host,
                                                            const ReflowSettings& settings);
    ~ReflowController() override;

    // The first layout, at a remembered position (0: the start).
    void StartLayout(int pos, DisplayMode mode);
    // The size of one page widget; the next StartFormatting lays out for it.
    void SetPageWidgetSize(int dx, int dy);
    // Lays the book out for the page widget size unless that is the size
    // of the last layout started.
    void StartFormatting();
    void StopFormatting();
    void HandleFormattedBatch(std::unique_ptr<FormattedBatch> batch);
    // Called on every change the view should show (pages, status).
    std::function<void()> onChanged;

    // What the view shows: page `slot` (0 left, 1 right), none when empty.
    const TypesetPage* VisiblePage(int slot) const;
    bool TwoPages() const { return twoPages_; }
    bool IsFormatting() const { return task_ != nullptr; }
    // The page count while formatting, or of the shown layout.
    float Progress() const;
    int CurrentPos() const { return currentPos_; }
    EngineKind Kind() const { return kind_; }
    // The book's pages progress right to left (an EPUB spine's
    // page-progression-direction "rtl"): a spread shows its first page on
    // the right, and turning forward goes left.
    bool RightToLeft() const;
    EbookDoc& Doc() { return *doc_; }
    // A click on the progress bar at x of w pixels.
    void ProgressClicked(int x, int w);
    // A link of the page shown as page number `pageNo` was clicked.
    void OnLinkClicked(int pageNo, std::string_view rawTarget);
    // The position a link target, contents entry or named destination
    // leads to; -1 for none.
    int ResolveLink(const std::string& target);
    // The running layout's id; -1 when none runs.
    int TaskId() const { return taskId_; }
    void CopyNavHistory(const ReflowController& other);

    // DocController
    const std::string& DocumentPath() const override { return path_; }
    std::string DefaultExtension() const override;
    int PageCount() const override;
    std::string DocumentProperty(::DocumentProperty prop) override;
    int CurrentPage() const override { return currentPage_; }
    void ShowPage(int pageNo, bool addToHistory) override;
    bool CanMoveInHistory(int delta) const override;
    void MoveInHistory(int delta) override;
    void ChangeDisplayMode(DisplayMode mode, bool keepContinuous = false) override;
    DisplayMode CurrentDisplayMode() const override {
        return twoPages_ ? DisplayMode::Facing : DisplayMode::SinglePage;
    }
    void SetPresentation(bool) override {}
    void SetZoom(float, std::optional<IPoint>) override {}
    float ZoomSetting(bool) const override { return 100; }
    float NextZoomStep(float) override { return 100; }
    void ResizeViewport(int, int) override { Changed(); }
    bool HasOutline() override { return doc_->HasToc(); }
    TocItem* OutlineRoot() override;
    void ScrollToDestination(PageDestination* dest) override;
    std::unique_ptr<PageDestination> FindNamedDestination(const std::string& name) override;
    void SaveStateTo(ControllerState& state) override;
    void RequestThumbnail(int dx, int dy, ThumbnailCallback done) override;
    bool NextPage() override;
    bool PreviousPage(bool toBottom = false) override;
    ReflowController* AsReflow() override { return this; }

  private:
    struct Task;
    ReflowController(std::unique_ptr<EbookDoc> doc, EngineKind kind, std::string path, ControllerHost* host,
                     const ReflowSettings& settings);
    static void RunTask(Task* task);
    void Changed() {
        if (onChanged) onChanged();
    }
    void AddNavPoint();
    void ShowLaidOutPage(int n);
    void BuildIdIndex();
    // -1: no list or empty; 1 before the first page; else the page holding pos; 0 past the last page's start
    static int PageForPosition(const ReflowPages* pages, int pos);

    std::shared_ptr<EbookDoc> doc_;
    EngineKind kind_;
    std::string path_;
    ControllerHost* host_;
    ReflowSettings settings_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<ReflowPages> shownPages_;
    std::unique_ptr<ReflowPages> pendingPages_;
    std::unique_ptr<ReflowPages> previewPages_;  // shown while pendingPages_ has not reached the position
    int currentPage_ = 0;
    int currentPos_ = 0;
    bool twoPages_ = true;
    int widgetDx_ = 0, widgetDy_ = 0;
    int lastDx_ = 0, lastDy_ = 0;  // text area of the last layout started
    std::unique_ptr<Task> task_;
    int taskId_ = -1;

    bool idIndexBuilt_ = false;
    std::map<std::string, int> idIndex_;
    std::vector<int> history_;
    int historyPos_ = 0;
    std::unique_ptr<TocItem> outline_;
};

// A reflowed page of `dx` x `dy` pixels (text area plus the widget padding)
// drawn in `textRgb` on `backgroundRgb` (0xRRGGBB), at `zoom`; null on
// failure. UI thread only: the drawing context is the view's.
std::unique_ptr<RenderedBitmap> RenderReflowPage(const TypesetPage& page, int dx, int dy, uint32_t textRgb,
                                                 uint32_t backgroundRgb, float zoom = 1.0f);
