/*
 * Runs searches and select-all text reads on one worker thread per frame, keeping per-frame state
 * in a map keyed by the window pointer. Each run is a shared SearchRun, and the thread posts
 * progress and its outcome to the UI thread. There FinishFind checks that the frame is still live
 * and that the run is still the frame's current one, then joins the thread and shows the match or
 * the selection. A new search, a closing document or the frame's destruction cancels the run and
 * joins the thread before going on. Copying with an image runs on a detached thread whose result
 * is dropped when a newer copy has started.
 */
#include "ui/FindUi.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "display/CanvasTextSelection.h"
#include "display/FixedPageModel.h"
#include "display/PageTextStore.h"
#include "display/TextSelector.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/QtDrawTarget.h"
#include "ui/UiText.h"
#include "utils/UiThread.h"

namespace {

// One search on the find thread. Shared by the thread and the closures it
// posts, which check that it is still the frame's current search.
struct SearchRun : FindProgress {
    FrameWindow* frame = nullptr;
    FixedPageModel* model = nullptr;
    // Set only when the request asked for progress and the frame has a notification list; without
    // it SearchingPage does nothing.
    bool showProgress = false;
    // Reads the text of every page for Select All instead of searching.
    bool selectAll = false;
    // Read through ShouldStop between pages; Cancel sets it together with the abort of the current
    // extraction.
    std::atomic<bool> cancel{false};
    // Stops a page's text extraction midway (a page that never ends would
    // otherwise keep the search, and closing its document, waiting).
    AbortCookie stop;
    // The latest page and page count written by the find thread, read by the posted progress
    // closure.
    std::atomic<int> page{0}, total{0};
    // Stays true from a post until its closure runs on the UI thread.
    std::atomic<bool> progressPosted{false};

    void Cancel() {
        cancel = true;
        stop.Abort();
    }
    // Polled per page by the select-all loop and handed, as this run, to RunFindJob.
    bool ShouldStop() override { return cancel.load(); }
    void SearchingPage(int pageNo, int pageCount) override;
};

// Closing the progress box cancels the search.
struct ProgressOwner : NotificationOwner {
    // Weak, so a run that has finished and been released is not kept alive by the box; dismissing
    // the box then only removes it.
    std::weak_ptr<SearchRun> run;
    NotificationList* list = nullptr;
    void NotificationDismissed(NotificationWnd* box) override {
        if (auto r = run.lock()) {
            r->Cancel();
        }
        // The box is removed whether or not a run was still there to cancel.
        list->Remove(box);
    }
};

// Per-frame find state; `run` is non-null while a search or text read is in progress, which is
// what IsFindRunning reports.
struct FrameFind {
    std::thread thread;
    std::shared_ptr<SearchRun> run;
    // A QPointer, so it reads as null once the box widget is destroyed.
    QPointer<NotificationWnd> progressBox;
    ProgressOwner owner;
    // The fallbacks used by FindAgain and the other commands when no find-box hooks are set.
    QString lastText;
    bool matchCase = false;
};

// Entries are created by StateOf and erased when their frame is destroyed.
std::map<FrameWindow*, std::unique_ptr<FrameFind>>& FindStates() {
    static std::map<FrameWindow*, std::unique_ptr<FrameFind>> states;
    return states;
}

FindBoxHooks& Hooks() {
    static FindBoxHooks hooks;
    return hooks;
}

// Posted closures carry raw frame pointers, so a frame is only compared against the live list,
// never dereferenced, until it is found there.
bool IsLive(FrameWindow* frame) {
    const auto& frames = Frames();
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

// Creates the state lazily and connects the destroyed handler once per entry.
FrameFind& StateOf(FrameWindow* frame) {
    auto& states = FindStates();
    auto it = states.find(frame);
    if (it == states.end()) {
        it = states.emplace(frame, std::make_unique<FrameFind>()).first;
        QObject::connect(frame, &QObject::destroyed, [frame] {
            auto& all = FindStates();
            auto found = all.find(frame);
            if (found != all.end()) {
                // Cancel also aborts the current page extraction, so the join below does not wait
                // on a page that never finishes. Closures the thread still posts then find no
                // state and return.
                if (found->second->run) found->second->run->Cancel();
                found->second->run.reset();
                if (found->second->thread.joinable()) {
                    found->second->thread.join();
                }
                all.erase(found);
            }
        });
    }
    return *it->second;
}

FrameFind* FindStateIfAny(const FrameWindow* frame) {
    auto& states = FindStates();
    // The const_cast is only for the map lookup; nothing is changed through it.
    auto it = states.find(const_cast<FrameWindow*>(frame));
    return it == states.end() ? nullptr : it->second.get();
}

FixedPageModel* ModelOf(FrameWindow* frame) {
    return frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
}

void RemoveProgressBox(FrameWindow* frame, FrameFind& st) {
    // The box may already have left the list, for instance when its close button removed it, so it
    // is removed only if still contained.
    if (st.progressBox && frame->notifications && frame->notifications->Contains(st.progressBox)) {
        frame->notifications->Remove(st.progressBox);
    }
    st.progressBox = nullptr;
}

void SearchEnded(FrameWindow* frame) {
    if (Hooks().searchRunning) {
        Hooks().searchRunning(frame, false);
    }
}

void ShowFindResult(FrameWindow* frame, FixedPageModel* model, const FindOutcome& outcome) {
    NotificationList* list = frame->notifications.get();
    if (!outcome.found) {
        if (list) {
            ShowNotification(*list, Tr("No matches were found"), 0, NotificationGroup::GroupFindProgress);
        }
        return;
    }
    TextSearcher& searcher = model->textSearcher();
    if (frame->canvas) {
        frame->canvas->Input().ClearSelection();
    }
    // The searcher's match becomes the visible selection and is scrolled into view.
    model->textSelection().CopyFrom(searcher);
    model->RevealRects(searcher.ResultPages(), searcher.ResultRects());
    std::string label = model->LabelForPage(searcher.startPage());
    if (list) {
        const char* text = outcome.wrapped ? "Found text at page %s (again)" : "Found text at page %s";
        ShowNotification(*list, TrFormat(text, {label}), 0, NotificationGroup::GroupFindProgress);
    }
    if (outcome.wrapped) {
        // A beep marks that the search wrapped past the document's end.
        QApplication::beep();
    }
    if (frame->canvas) {
        frame->canvas->RepaintCanvas(0);
    }
}

// Every page's text is at hand: selecting it only walks the stored text.
void SelectEveryPage(FrameWindow* frame, FixedPageModel* model) {
    if (frame->canvas) {
        frame->canvas->Input().ClearSelection();
    }
    SelectAllPagesText(*model);
    if (frame->canvas) {
        frame->canvas->RepaintCanvas(0);
    }
}

// On the UI thread once the find thread is done with `run`.
void FinishFind(FrameWindow* frame, const std::shared_ptr<SearchRun>& run, const FindOutcome& outcome) {
    // The frame may have been destroyed between the post and this call.
    if (!IsLive(frame)) {
        return;
    }
    FrameFind* st = FindStateIfAny(frame);
    if (!st || st->run != run) {
        return;  // cancelled and awaited already
    }
    // The thread has already posted and is ending, so this join is short.
    if (st->thread.joinable()) {
        st->thread.join();
    }
    st->run.reset();
    RemoveProgressBox(frame, *st);
    // Results are shown only for an uncancelled run whose frame still shows the same model;
    // otherwise only the cleanup above happens.
    if (!run->cancel && ModelOf(frame) == run->model) {
        if (run->selectAll) {
            SelectEveryPage(frame, run->model);
        } else {
            ShowFindResult(frame, run->model, outcome);
        }
    }
    // Every run that reaches here tells the hooks that searching has stopped.
    SearchEnded(frame);
}

// Runs on the find thread.
void SearchRun::SearchingPage(int pageNo, int pageCount) {
    if (!showProgress) {
        return;
    }
    page = pageNo;
    total = pageCount;
    // One update in flight at a time: a fast search does not flood the
    // window with a post per page.
    if (progressPosted.exchange(true)) {
        return;
    }
    FrameWindow* f = frame;
    // The closure dereferences this_run only after finding it to be the frame's current run, which
    // the state still owns.
    PostToUiThread([f, this_run = this] {
        if (!IsLive(f)) {
            return;
        }
        FrameFind* st = FindStateIfAny(f);
        if (!st || st->run.get() != this_run) {
            return;
        }
        // The flag is cleared before the update, so the next page may post again. For example, if
        // pages 2 to 40 are searched while one post is pending, only that one closure runs, and it
        // shows the latest page stored.
        this_run->progressPosted = false;
        if (st->progressBox) {
            st->progressBox->UpdateProgress(this_run->page, this_run->total);
        }
    });
}

}  // namespace

bool IsFindRunning(const FrameWindow* frame) {
    const FrameFind* st = FindStateIfAny(frame);
    return st && st->run;
}

bool AbortFind(FrameWindow* frame) {
    FrameFind* st = FindStateIfAny(frame);
    if (!st || !st->run) {
        return false;
    }
    // Cancel, join, and only then release the run, so the thread never outlives the state's
    // reference.
    st->run->Cancel();
    if (st->thread.joinable()) {
        st->thread.join();
    }
    st->run.reset();
    // The UI cleanup is skipped for a frame that is no longer in the live list.
    if (IsLive(frame)) {
        RemoveProgressBox(frame, *st);
        SearchEnded(frame);
    }
    return true;
}

void FindControllerClosing(FrameWindow* frame, DocController* ctrl) {
    FrameFind* st = FindStateIfAny(frame);
    // Only a search running in the closing controller's model is aborted.
    if (st && st->run && (DocController*)st->run->model == ctrl) {
        AbortFind(frame);
    }
}

bool StartFind(FrameWindow* frame, const FindRequest& request) {
    if (!frame || !IsLive(frame)) {
        return false;
    }
    // The running search is cancelled even when this request turns out to have no text or no
    // fixed-page model.
    AbortFind(frame);
    FixedPageModel* model = ModelOf(frame);
    if (!model || request.text.isEmpty()) {
        return false;
    }
    FrameFind& st = StateOf(frame);
    st.lastText = request.text;
    st.matchCase = request.matchCase;
    if (frame->notifications) {
        // Earlier find notifications are cleared so that only this search's messages show.
        frame->notifications->RemoveGroup(NotificationGroup::GroupFindProgress);
    }

    TextSearcher& searcher = model->textSearcher();
    FindJob job;
    job.text = request.text.toStdU16String();
    job.forward = request.forward;
    job.matchCase = request.matchCase;
    job.textEdited = request.textEdited;
    job.currentPage = model->CurrentPage();
    // Tells the search whether the previous match's page is valid and still on screen.
    job.lastMatchVisible = model->IsValidPage(searcher.findPage()) && model->IsPageVisible(searcher.findPage());

    auto run = std::make_shared<SearchRun>();
    run->frame = frame;
    run->model = model;
    run->showProgress = request.showProgress && frame->notifications;
    st.run = run;
    if (run->showProgress) {
        // The same owner is reused for every run of the frame; it points at the newest run.
        st.owner.run = run;
        st.owner.list = frame->notifications.get();
        st.progressBox = CreateProgressNotification(*frame->notifications, Tr("Searching %d of %d..."), &st.owner,
                                                    NotificationGroup::GroupFindProgress);
    }
    if (Hooks().searchRunning) {
        Hooks().searchRunning(frame, true);
    }
    // The searcher is captured by reference, so the thread must end before its model goes;
    // FindControllerClosing and the destroyed handler join it first.
    st.thread = std::thread([run, &searcher, job] {
        // Binds the run's abort cookie to this thread, so Cancel can stop an extraction midway.
        AbortScope scope(&run->stop);
        FindOutcome outcome = RunFindJob(searcher, job, run.get());
        // The outcome is posted even for a cancelled run; FinishFind then shows nothing.
        PostToUiThread([run, outcome] { FinishFind(run->frame, run, outcome); });
    });
    return true;
}

bool FindAgain(FrameWindow* frame, bool forward) {
    if (!frame || !IsLive(frame)) {
        return false;
    }
    FrameFind& st = StateOf(frame);
    const FindBoxHooks& h = Hooks();
    FindRequest r;
    r.text = h.text ? h.text(frame) : st.lastText;
    // Reading the edited flag through the hook also clears it.
    r.textEdited = h.takeEdited ? h.takeEdited(frame) : false;
    r.matchCase = h.matchCase ? h.matchCase(frame) : st.matchCase;
    r.forward = forward;
    r.showProgress = true;
    return StartFind(frame, r);
}

bool FindSelectedText(FrameWindow* frame, bool forward) {
    FixedPageModel* model = ModelOf(frame);
    if (!model || !model->textSelection().HasResult()) {
        return false;
    }
    AbortFind(frame);
    TextSearcher& searcher = model->textSearcher();
    FrameFind& st = StateOf(frame);
    // Case and direction are set on the searcher before SearchFromSelection. An empty result
    // returns false, after the running search has already been aborted.
    searcher.SetCaseSensitive(Hooks().matchCase ? Hooks().matchCase(frame) : st.matchCase);
    searcher.SetDirection(forward);
    searcher.SearchFromSelection(model->textSelection());
    if (searcher.lastText().empty()) {
        return false;
    }
    FindRequest r;
    r.text = QString::fromStdU16String(searcher.lastText());
    r.forward = forward;
    r.matchCase = searcher.caseSensitive();
    r.textEdited = false;
    r.showProgress = true;
    return StartFind(frame, r);
}

void SetFindMatchCase(FrameWindow* frame, bool matchCase) {
    if (!frame || !IsLive(frame)) {
        return;
    }
    StateOf(frame).matchCase = matchCase;
    FixedPageModel* model = ModelOf(frame);
    // While a search runs the searcher is left alone, since the thread uses it; the stored flag
    // still applies to later searches.
    if (model && !IsFindRunning(frame)) {
        model->textSearcher().SetCaseSensitive(matchCase);
    }
}

QString SelectionTextForFind(FrameWindow* frame) {
    FixedPageModel* model = ModelOf(frame);
    if (!model || !model->textSelection().HasResult()) {
        return {};
    }
    return QString::fromStdU16String(NormalizeSpaces(model->textSelection().ExtractText(u" ")));
}

bool HasSelection(FrameWindow* frame) {
    FixedPageModel* model = ModelOf(frame);
    if (!model) {
        return false;
    }
    return model->textSelection().HasResult() || (frame->canvas && frame->canvas->Input().showSelection());
}

namespace {

void SetClipboard(const std::u16string& text, const QImage& image) {
    // The clipboard takes ownership of the QMimeData passed to setMimeData.
    auto* data = new QMimeData();
    if (!text.empty()) {
        data->setText(QString::fromStdU16String(text));
    }
    if (!image.isNull()) {
        data->setImageData(image);
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

// What a copy still needs from the engine, taken on the UI thread.
struct CopyJob {
    std::shared_ptr<DocEngine> engine;
    std::shared_ptr<PageTextStore> textStore;
    std::u16string text;          // known already (a text selection)
    std::vector<PagePart> textParts;  // else read from these
    bool wantImage = false;
    PagePart imagePart;
    float zoom = 0;
    int rotation = 0;
};

// Incremented by each copy that needs a worker; only the worker holding the latest value fills the
// clipboard.
std::atomic<uint64_t> gCopyGeneration{0};

}  // namespace

bool CopySelectionToClipboard(FrameWindow* frame) {
    FixedPageModel* model = ModelOf(frame);
    if (!model) {
        return false;
    }
    CopyJob job;
    bool rectSelection = false;
    // A text selection takes precedence over a rectangle shown on the canvas.
    if (model->textSelection().HasResult()) {
        job.text = model->textSelection().ExtractText(u"\r\n");
    } else if (frame->canvas && frame->canvas->Input().showSelection()) {
        rectSelection = true;
        job.textParts = PagePartsOf(*model, frame->canvas->Input().SelectionOnScreen());
    } else {
        return false;
    }
    if (rectSelection && !job.textParts.empty()) {
        job.wantImage = true;
        // Every part's text is copied, but the image comes from the first part only.
        job.imagePart = job.textParts[0];
    } else if (!rectSelection && model->engine()->IsImageCollection()) {
        job.wantImage = true;
        // In an image collection the bitmap comes from the first result page and the first result
        // rectangle.
        job.imagePart = {model->textSelection().ResultPages()[0], DRect(model->textSelection().ResultRects()[0])};
    }
    if (!job.wantImage) {
        if (job.text.empty()) {
            // With nothing to copy, false is returned and the clipboard is unchanged.
            return false;
        }
        SetClipboard(job.text, {});
        return true;
    }
    // Reading the text and drawing the area may wait for the engine, which a
    // page load or render can hold for seconds: that happens on a worker,
    // and the clipboard is filled when it is done (unless a newer copy came
    // first).
    job.engine = model->sharedEngine();
    job.textStore = model->sharedTextStore();
    job.zoom = model->ZoomForPage(job.imagePart.pageNo);
    job.rotation = model->rotation();
    // For example, copy A takes 5 and copy B takes 6; if A's worker finishes after B started, 5
    // differs from 6 and A's result is dropped.
    uint64_t generation = ++gCopyGeneration;
    // Detached. The job's shared engine and text store keep both alive for the worker even if the
    // model closes meanwhile.
    std::thread([job = std::move(job), generation]() mutable {
        std::u16string text = std::move(job.text);
        for (const PagePart& part : job.textParts) {
            text += TextInRect(*job.textStore, part.pageNo, part.rect);
        }
        QImage image;
        // A null bitmap leaves the image null, and then only the text is copied.
        std::unique_ptr<RenderedBitmap> bmp = job.engine->RenderBitmap(
            job.imagePart.pageNo, job.zoom, job.rotation, &job.imagePart.rect, RenderTarget::Export);
        if (bmp) {
            image = ImageView(*bmp).copy();
        }
        PostToUiThread([text = std::move(text), image = std::move(image), generation] {
            // Nothing is set when both the text and the image are empty.
            if (generation == gCopyGeneration.load() && (!text.empty() || !image.isNull())) {
                SetClipboard(text, image);
            }
        });
    }).detach();
    return true;
}

// Reading a long document's text takes seconds (and a hostile page up to
// its abort), so pages not read yet are read on the find thread, with the
// progress in a notification whose close button cancels; the window stays
// usable meanwhile and the selection is made once every page is read.
void SelectAllText(FrameWindow* frame) {
    FixedPageModel* model = ModelOf(frame);
    if (!model) {
        return;
    }
    AbortFind(frame);
    PageTextStore& store = model->textStore();
    bool allRead = true;
    // The scan stops at the first page without stored text.
    for (int p = 1; p <= model->PageCount() && allRead; p++) {
        allRead = store.HasText(p);
    }
    if (allRead) {
        // Every page is already read, so the selection is made at once with no thread.
        SelectEveryPage(frame, model);
        return;
    }
    FrameFind& st = StateOf(frame);
    if (frame->notifications) {
        frame->notifications->RemoveGroup(NotificationGroup::GroupFindProgress);
    }
    auto run = std::make_shared<SearchRun>();
    run->frame = frame;
    run->model = model;
    run->selectAll = true;
    run->showProgress = frame->notifications != nullptr;
    st.run = run;
    if (run->showProgress) {
        st.owner.run = run;
        st.owner.list = frame->notifications.get();
        st.progressBox = CreateProgressNotification(*frame->notifications, Tr("Reading text %d of %d..."),
                                                    &st.owner, NotificationGroup::GroupFindProgress);
    }
    // The store and its engine stay alive with the thread's own references.
    std::shared_ptr<PageTextStore> text = model->sharedTextStore();
    std::shared_ptr<DocEngine> engine = model->sharedEngine();
    // The model is not captured; the thread holds only its own references to the store and the
    // engine.
    st.thread = std::thread([run, text, engine] {
        AbortScope scope(&run->stop);
        int count = text->PageCount();
        for (int p = 1; p <= count && !run->ShouldStop(); p++) {
            run->SearchingPage(p, count);
            // Each page's text is read into the store, which is what lets SelectEveryPage walk the
            // stored text afterwards.
            text->PageText(p);
        }
        // An empty outcome is enough, since FinishFind selects everything for a selectAll run.
        PostToUiThread([run] { FinishFind(run->frame, run, FindOutcome{}); });
    });
}

// All hooks are replaced at once; a hook not set in `hooks` becomes empty.
void SetFindBoxHooks(FindBoxHooks hooks) {
    Hooks() = std::move(hooks);
}

const FindBoxHooks& GetFindBoxHooks() {
    return Hooks();
}

bool RunFindCommand(FrameWindow* frame) {
    FixedPageModel* model = ModelOf(frame);
    if (!model) {
        return false;
    }
    const FindBoxHooks& h = Hooks();
    QString boxText = h.text ? h.text(frame) : QString();
    QString selected = SelectionTextForFind(frame);
    // The box is filled only when it is empty, a text selection exists and the hook is present.
    if (boxText.isEmpty() && !selected.isEmpty() && h.setTextEdited) {
        h.setTextEdited(frame, selected);
        boxText = selected;
    }
    // When the box takes the focus, the command ends there without searching.
    if (h.focusBox && h.focusBox(frame)) {
        return true;
    }
    QString text = boxText.isEmpty() ? selected : boxText;
    // A cancelled dialog ends the command; the dialog may also change `text` before the search.
    if (h.showFindDialog && !h.showFindDialog(frame, &text)) {
        return false;
    }
    FindRequest r;
    r.text = text;
    r.forward = true;
    // The match case is read after the dialog, which may have changed it through SetFindMatchCase.
    r.matchCase = h.matchCase ? h.matchCase(frame) : StateOf(frame).matchCase;
    r.textEdited = true;
    r.showProgress = true;
    return StartFind(frame, r);
}
