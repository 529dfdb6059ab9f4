/*
 * Links a shown PDF to its TeX sources through the model's synchronizer. Forward search maps a
 * source line to page rectangles, stores them in the frame's ForwardSearchMark and reveals them.
 * The canvas then draws the mark through PaintForwardSearchMark until the mark's single-shot timer
 * fades and clears it, or until a click removes a permanent one. Inverse search maps a
 * double-clicked canvas point to a source position and launches the configured editor command. The
 * synchronizer is attached when a document is shown, or created on the first inverse search if it
 * was not, and either way turns on the TeX enhancements setting.
 */
#include "ui/ForwardSearch.h"

#include <QPainter>

#include "app/InverseSearch.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/CanvasPaint.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/UiText.h"
#include "utils/FileUtil.h"

namespace {

// The mark stays at full strength for kFirstFadeMs, then advances one fade step every kFadeStepMs.
// With these values it steps at 400, 500, 600 and 700 ms and is cleared by the tick at 800 ms.
constexpr int kFirstFadeMs = 400;
constexpr int kFadeStepMs = 100;
constexpr int kLastFadeStep = 4;

// The fixed-page model of the frame's current document, but only for a PDF that already has a
// synchronizer. Otherwise, including for a null frame or controller, it is null.
FixedPageModel* SyncedModel(FrameWindow* frame) {
    FixedPageModel* model = frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    return model && model->engineKind() == EngineKind::PDF && model->synchronizer() ? model : nullptr;
}

void Notify(FrameWindow* frame, const QString& text) {
    if (frame->notifications) ShowNotification(*frame->notifications, text);
}

void NotifySyncError(FrameWindow* frame, SyncError err, const std::string& source, int number) {
    const char* message = SyncErrorMessage(err);
    if (!message) return;
    // "%s" is the source and "%u" the page or line, in whichever order the
    // message has them.
    std::string_view m(message);
    size_t s = m.find("%s"), u = m.find("%u");
    std::vector<std::string> values;
    // When only "%u" appears, or "%u" comes before "%s", the number goes first, so the values
    // follow the order of the placeholders in the message.
    if (u != std::string_view::npos && (s == std::string_view::npos || u < s)) {
        values = {std::to_string(number), source};
    } else {
        values = {source, std::to_string(number)};
    }
    Notify(frame, TrFormat(message, values));
}

// The folder of a '/'-separated path: "a/b.pdf" gives "a", "/b.pdf" keeps the root "/" because of
// the minimum of 1, and a bare "b.pdf" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

}  // namespace

// The mark is a child of the frame, so Qt destroys it with the frame, and FrameForwardSearchMark
// finds it among the frame's children by type.
ForwardSearchMark::ForwardSearchMark(FrameWindow* frame) : QObject(frame), frame_(frame) {
    fadeTimer.setSingleShot(true);
    connect(&fadeTimer, &QTimer::timeout, this, &ForwardSearchMark::FadeTick);
}

void ForwardSearchMark::FadeTick() {
    // A tick that arrives after Clear does nothing.
    if (!shown) return;
    if (fadeStep >= kLastFadeStep) {
        Clear();
    } else {
        fadeStep++;
        fadeTimer.start(kFadeStepMs);
    }
    // Repaints after every step, including the last one, so the cleared mark leaves the canvas.
    frame_->canvas->RepaintCanvas(0);
}

void ForwardSearchMark::Clear() {
    fadeTimer.stop();
    shown = false;
    fadeStep = 0;
    rects.clear();
    page = 0;
    path.clear();
}

ForwardSearchMark* FrameForwardSearchMark(FrameWindow* frame, bool create) {
    // Direct children only, so a ForwardSearchMark under some nested widget is never taken for the
    // frame's own.
    auto* mark = frame->findChild<ForwardSearchMark*>(QString(), Qt::FindDirectChildrenOnly);
    if (!mark && create) mark = new ForwardSearchMark(frame);
    return mark;
}

void AttachSynchronizer(FixedPageModel* model) {
    if (!model || model->engineKind() != EngineKind::PDF || !policy::HasPermission(policy::kDiskAccess)) {
        return;
    }
    std::unique_ptr<Synchronizer> sync;
    // Any error leaves the model without a synchronizer and the setting unchanged.
    if (CreateSynchronizer(model->DocumentPath(), model->sharedEngine(), &sync) != SyncError::None) return;
    // Loading starts before the model takes ownership of the synchronizer.
    sync->StartLoading();
    model->SetSynchronizer(std::move(sync));
    CurrentSettings().EnableTeXEnhancements = true;
}

bool ForwardSearchInFrame(FrameWindow* frame, const std::string& source, int line, int column) {
    FixedPageModel* model = SyncedModel(frame);
    if (!model) return false;
    DocPos result;
    // The error is not checked here because ShowForwardSearchResult reports it, so true only means
    // a search was attempted.
    SyncError err = model->synchronizer()->SourceToDoc(source, line, column, &result);
    ShowForwardSearchResult(frame, source, line, err, result);
    return true;
}

void ShowForwardSearchResult(FrameWindow* frame, const std::string& source, int line, SyncError err,
                             const DocPos& result) {
    ForwardSearchMark* mark = FrameForwardSearchMark(frame);
    // Any earlier mark goes first, so a failed search leaves no stale highlight.
    mark->Clear();
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (err == SyncError::None && model && !result.rects.empty() && model->IsValidPage(result.page)) {
        mark->path = model->DocumentPath();
        mark->page = result.page;
        mark->rects = result.rects;
        mark->shown = true;
        // Only a fading mark starts the timer. With HighlightPermanent the mark stays until
        // RemovePermanentForwardSearchMark or the next search.
        if (!CurrentSettings().ForwardSearch.HighlightPermanent) mark->fadeTimer.start(kFirstFadeMs);
        if (!model->IsPageVisible(result.page)) model->ShowPage(result.page, true);
        // RevealRects takes one page number per rectangle, so the page is repeated once for each.
        std::vector<int> pages(result.rects.size(), result.page);
        // When RevealRects returns false, the canvas is repainted here so the new mark gets drawn.
        if (!model->RevealRects(pages, result.rects)) frame->canvas->RepaintCanvas(0);
        if (frame->isMinimized()) frame->showNormal();
        return;
    }
    // A success that produced no mark (no rectangles, no model or an invalid page) is reported as
    // NoRectangle.
    if (err == SyncError::None) err = SyncError::NoRectangle;
    // For PageOutOfRange the message names the page that came back; for every other error it names
    // the requested line.
    NotifySyncError(frame, err, source, err == SyncError::PageOutOfRange ? result.page : line);
}

FrameWindow* FindFrameForSource(const std::string& source) {
    auto knows = [&](DocController* ctrl) {
        FixedPageModel* model = ctrl ? ctrl->AsFixedPage() : nullptr;
        if (!model || model->engineKind() != EngineKind::PDF || !model->synchronizer()) return false;
        DocPos ignored;
        return model->synchronizer()->SourceToDoc(source, 0, 0, &ignored) != SyncError::UnknownSource;
    };
    for (FrameWindow* frame : Frames()) {
        if (knows(frame->ctrl)) return frame;
    }
    // Frames with a single tab are skipped: their only tab is the current one, which the first
    // pass already probed.
    for (FrameWindow* frame : Frames()) {
        if (frame->tabs.size() < 2) continue;
        for (auto& tab : frame->tabs) {
            if (tab.get() != frame->currentTab && knows(tab->ctrl.get())) {
                SwitchToTab(frame, tab.get());
                return frame;
            }
        }
    }
    return nullptr;
}

bool RemovePermanentForwardSearchMark(FrameWindow* frame) {
    ForwardSearchMark* mark = FrameForwardSearchMark(frame, false);
    // A fading mark is not removed here. It clears itself, and the click does its usual work.
    if (!mark || !mark->shown || !CurrentSettings().ForwardSearch.HighlightPermanent) return false;
    mark->Clear();
    return true;
}

void PaintForwardSearchMark(QPainter& p, FrameWindow* frame, FixedPageModel* model) {
    ForwardSearchMark* mark = FrameForwardSearchMark(frame, false);
    // Another tab's document shows in the canvas now.
    if (!mark || !mark->shown || mark->path != model->DocumentPath()) return;
    const auto& fs = CurrentSettings().ForwardSearch;
    uint32_t c = fs.HighlightColor;
    // The low byte of HighlightColor is red, the next byte green and the third blue. The alpha
    // comes from the fade step.
    QColor color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, ForwardSearchMarkAlpha(mark->fadeStep));
    for (const IRect& r : ForwardSearchMarkRects(*model, mark->page, mark->rects, fs.HighlightOffset,
                                                 fs.HighlightWidth)) {
        p.fillRect(QRect(r.x, r.y, r.dx, r.dy), color);
    }
}

bool InverseSearchAt(FrameWindow* frame, IPoint pt) {
    AppSettings& s = CurrentSettings();
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (!model || model->engineKind() != EngineKind::PDF || !policy::HasPermission(policy::kDiskAccess)) {
        return false;
    }
    // Any forward-search mark is cleared and repainted first, whether or not the inverse search
    // succeeds.
    if (ForwardSearchMark* mark = FrameForwardSearchMark(frame, false); mark && mark->shown) {
        mark->Clear();
        frame->canvas->RepaintCanvas(0);
    }
    // A document shown without a synchronizer gets one now.
    if (!model->synchronizer()) {
        std::unique_ptr<Synchronizer> sync;
        SyncError err = CreateSynchronizer(model->DocumentPath(), model->sharedEngine(), &sync);
        // Without a sync file, false lets the double click do its usual work.
        if (err == SyncError::NoSyncFile || err == SyncError::NotApplicable) return false;
        model->SetSynchronizer(std::move(sync));
        s.EnableTeXEnhancements = true;
    }
    int page = model->PageAtPoint(pt);
    if (!model->IsValidPage(page)) return false;
    DPoint at = model->ScreenToPage(pt, page);
    SourcePos src;
    SyncError err = model->synchronizer()->DocToSource(page, at.x, at.y, &src);
    // From here on the click is consumed: failures become notifications and true is returned.
    if (err == SyncError::CannotOpen) {
        Notify(frame, Tr("Synchronization file cannot be opened"));
        return true;
    }
    if (err != SyncError::None) {
        Notify(frame, Tr("No synchronization info at this position"));
        return true;
    }
    std::string pdfFolder = FolderOf(model->DocumentPath());
    // When the recorded source is gone, a file of the same name beside the PDF is tried. For
    // example, "/build/ch1.tex" with the PDF at "/home/d/book.pdf" becomes "/home/d/ch1.tex" if
    // that file exists.
    if (!file::Exists(src.path)) {
        std::string beside = file::JoinPath(pdfFolder, file::BaseName(src.path));
        if (file::Exists(beside)) src.path = beside;
    }
    // The command line from the settings wins; otherwise one is detected.
    std::string pattern = s.InverseSearchCmdLine ? *s.InverseSearchCmdLine : DetectInverseSearchCommands(nullptr);
    std::vector<std::string> argv = ExpandInverseSearchCommand(pattern, src.path, src.line, src.column);
    // The editor runs detached, in the PDF's folder. A failure to expand or launch the command
    // only notifies, and the click still counts as handled.
    if (argv.empty() || !StartDetached(argv, pdfFolder)) {
        Notify(frame, Tr("Cannot start inverse search command. Please check the command line in the settings."));
    }
    return true;
}
