/*
 * Runs printing for a frame. It shows the print dialog with an extra tab for page parity, scaling
 * and image output, turns the choices into a print job and a destination, and carries the job out
 * either on the UI thread or on a thread for that frame. Per-frame state lives in a static map
 * keyed by frame; when the frame object is destroyed, its thread is joined and the entry removed.
 * The print thread only writes atomics and posts closures, and each closure checks that the frame
 * is live and the run still current before it touches the UI. Closing the progress box cancels the
 * job.
 */
#include "ui/PrintUi.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <atomic>
#include <map>
#include <thread>

#include "app/Policy.h"
#include "app/Printing.h"
#include "app/SettingsStore.h"
#include "app/Translations.h"
#include "display/CanvasTextSelection.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/UiText.h"
#include "utils/FileUtil.h"
#include "utils/UiThread.h"

namespace {

// Qt's print engine keeps the CUPS options of its dialog under this key, as
// a list of name, value, name, value...
constexpr auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// One job on a frame's print thread. Shared by the thread and the closures
// it posts, which check that it is still the frame's job.
struct PrintRun {
    FrameWindow* frame = nullptr;
    DocController* ctrl = nullptr;  // the document printed; only compared
    // The cloned engine that the thread prints from; it lives as long as the run.
    std::unique_ptr<DocEngine> engine;
    PrintJob job;
    PrintDestination dest;
    // Written by the print thread and read by the posted progress closure.
    std::atomic<int> page{0}, total{0};
    // True while a progress closure is queued; see ReportProgress.
    std::atomic<bool> progressPosted{false};
};

// Closing the progress box cancels the job.
struct ProgressOwner : NotificationOwner {
    // Weak, so the box's owner does not keep a finished run alive.
    std::weak_ptr<PrintRun> run;
    NotificationList* list = nullptr;
    void NotificationDismissed(NotificationWnd* box) override {
        // Cancels first so the thread stops; the list then removes and deletes the box.
        if (auto r = run.lock()) r->job.Cancel();
        list->Remove(box);
    }
};

struct FramePrint {
    std::thread thread;
    // Non-null while a job runs for the frame; IsPrintRunning reads it.
    std::shared_ptr<PrintRun> run;
    // Becomes null by itself if the list deletes the box.
    QPointer<NotificationWnd> box;
    ProgressOwner owner;
};

// What the last dialog chose, to start the next one with.
struct LastSetup {
    // False until a dialog has been accepted, so the first dialog starts with Qt's defaults.
    bool valid = false;
    QString printer;
    int copies = 1;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QPrinter::ColorMode color = QPrinter::Color;
    QPageLayout layout;
};

LastSetup& Last() {
    // Process-wide: every frame's dialog starts from the last accepted setup.
    static LastSetup last;
    return last;
}

std::optional<PrintScaling>& DefaultScaling() {
    static std::optional<PrintScaling> scaling;
    return scaling;
}

PrintScaling InitialScaling() {
    // Read from the settings only once; after that, the last dialog's choice wins.
    if (!DefaultScaling()) {
        const OptText& s = CurrentSettings().PrinterDefaults.PrintScale;
        // A missing value means shrink. "fit" and "none" are recognised, and any other value gives
        // shrink.
        std::string v = s.value_or("shrink");
        DefaultScaling() = v == "fit" ? PrintScaling::Fit : v == "none" ? PrintScaling::None : PrintScaling::Shrink;
    }
    return *DefaultScaling();
}

std::map<FrameWindow*, std::unique_ptr<FramePrint>>& PrintStates() {
    static std::map<FrameWindow*, std::unique_ptr<FramePrint>> states;
    return states;
}

bool IsLive(const FrameWindow* frame) {
    const auto& frames = Frames();
    // Closures posted by the print thread may arrive after the frame is gone; this check guards
    // every use of the frame pointer in them.
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

void StopAndJoin(FramePrint& st) {
    // Cancels before the join, or the UI thread would wait for the whole job. Resetting run makes
    // closures still queued see a different run and do nothing.
    if (st.run) st.run->job.Cancel();
    if (st.thread.joinable()) st.thread.join();
    st.run.reset();
}

FramePrint& StateOf(FrameWindow* frame) {
    auto& states = PrintStates();
    auto it = states.find(frame);
    if (it == states.end()) {
        // Created on the frame's first background job.
        it = states.emplace(frame, std::make_unique<FramePrint>()).first;
        // The frame's destruction must join the thread, because destroying a std::thread that is
        // still joinable ends the program.
        QObject::connect(frame, &QObject::destroyed, [frame] {
            auto& all = PrintStates();
            auto found = all.find(frame);
            if (found != all.end()) {
                StopAndJoin(*found->second);
                all.erase(found);
            }
        });
    }
    return *it->second;
}

FramePrint* StateIfAny(const FrameWindow* frame) {
    auto& states = PrintStates();
    // Looks the frame up without adding an entry, so the query functions leave the map unchanged.
    auto it = states.find(const_cast<FrameWindow*>(frame));
    return it == states.end() ? nullptr : it->second.get();
}

void ShowPrintProblem(QWidget* parent, const char* english) {
    QMessageBox box(QMessageBox::Warning, Tr(kPrintProblemTitle), Tr(english), QMessageBox::Ok, parent);
    if (IsUiRightToLeft()) box.setLayoutDirection(Qt::RightToLeft);
    box.exec();
}

void RemoveBox(FrameWindow* frame, FramePrint& st) {
    // The box may already be gone or out of the list, so it is removed only while the list still
    // holds it.
    if (st.box && frame->notifications && frame->notifications->Contains(st.box)) {
        frame->notifications->Remove(st.box);
    }
    st.box = nullptr;
}

// On the UI thread once the print thread is done with `run`.
void FinishPrint(FrameWindow* frame, const std::shared_ptr<PrintRun>& run, PrintOutcome outcome) {
    if (!IsLive(frame)) return;
    FramePrint* st = StateIfAny(frame);
    // An abort reset the run or a new job replaced it, so this closure belongs to a job already
    // dealt with.
    if (!st || st->run != run) return;  // cancelled and awaited already
    // Posting this closure is the thread's last step, so the join waits at most for the thread to
    // return.
    if (st->thread.joinable()) st->thread.join();
    st->run.reset();
    RemoveBox(frame, *st);
    // Only a failure is reported; other outcomes end without a message.
    if (outcome == PrintOutcome::Failed) ShowPrintProblem(frame, kPrintErrorInit);
}

void ReportProgress(const std::shared_ptr<PrintRun>& run, int index, int total) {
    // Runs on the print thread. The values are stored before the flag check, so an update already
    // queued shows the latest page: pages 3 to 7 reported while the UI is busy give one update,
    // showing the values stored when it runs.
    run->page = index;
    run->total = total;
    // One update in flight at a time.
    if (run->progressPosted.exchange(true)) return;
    // Weak, so a queued update does not keep the run alive.
    std::weak_ptr<PrintRun> weak = run;
    PostToUiThread([weak] {
        std::shared_ptr<PrintRun> r = weak.lock();
        if (!r || !IsLive(r->frame)) return;
        // Cleared before page and total are read, so a report that arrives in the meantime posts a
        // new update.
        r->progressPosted = false;
        FramePrint* st = StateIfAny(r->frame);
        // Only the frame's current run may move the box.
        if (st && st->run == r && st->box) st->box->UpdateProgress(r->page, r->total);
    });
}

void StartBackgroundJob(FrameWindow* frame, std::shared_ptr<PrintRun> run) {
    FramePrint& st = StateOf(frame);
    st.run = run;
    st.owner.run = run;
    // The owner needs the list to remove the box when the user closes it.
    st.owner.list = frame->notifications.get();
    if (frame->notifications) {
        // GroupNone, so the box of a new job never replaces another print box.
        st.box = CreateProgressNotification(*frame->notifications, Tr("Printing page %d of %d..."), &st.owner,
                                            NotificationGroup::GroupNone);
        // Shows 0 of the job's page total before the thread's first report.
        st.box->UpdateProgress(0, PrintJobTotal(run->job));
    }
    st.thread = std::thread([run] {
        // The callback captures the thread lambda's own copy of run, which lives as long as
        // RunPrint.
        PrintOutcome outcome = RunPrint(run->job, run->dest, [&run](int i, int n) { ReportProgress(run, i, n); });
        FrameWindow* f = run->frame;
        // The run is copied into the closure, so it stays alive after the thread ends until
        // FinishPrint compares it.
        PostToUiThread([f, run, outcome] { FinishPrint(f, run, outcome); });
    });
}

// ---- the dialog ----

struct AdvancedTab {
    QWidget* widget = nullptr;
    QRadioButton* all = nullptr;
    QRadioButton* odd = nullptr;
    QRadioButton* even = nullptr;
    QRadioButton* shrink = nullptr;
    QRadioButton* fit = nullptr;
    QRadioButton* original = nullptr;
    QCheckBox* asImage = nullptr;
};

AdvancedTab MakeAdvancedTab(PrintScaling scaling) {
    AdvancedTab t;
    // Built without a parent; setOptionTabs hands it to the dialog.
    t.widget = new QWidget();
    t.widget->setObjectName("PrintAdvanced");
    t.widget->setWindowTitle(Tr("Advanced"));
    if (IsUiRightToLeft()) t.widget->setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(t.widget);
    // Each group box gets its own QButtonGroup, so the range buttons and the scaling buttons are
    // exclusive only among themselves.
    auto group = [&](const char* title, std::initializer_list<std::pair<const char*, QRadioButton**>> buttons) {
        auto* box = new QGroupBox(Tr(title), t.widget);
        auto* inner = new QVBoxLayout(box);
        auto* exclusive = new QButtonGroup(box);
        for (const auto& [text, out] : buttons) {
            *out = new QRadioButton(Tr(text), box);
            exclusive->addButton(*out);
            inner->addWidget(*out);
        }
        layout->addWidget(box);
    };
    group("Print range", {{"&All selected pages", &t.all}, {"&Odd pages only", &t.odd}, {"&Even pages only", &t.even}});
    group("Page scaling", {{"&Shrink pages to printable area (if necessary)", &t.shrink},
                           {"&Fit pages to printable area", &t.fit},
                           {"&Use original page sizes", &t.original}});
    t.asImage = new QCheckBox(Tr("Print as &image"), t.widget);
    t.asImage->setObjectName("PrintAsImage");
    layout->addWidget(t.asImage);
    layout->addStretch(1);
    // All pages is the default every time; the scaling button follows the remembered or configured
    // choice.
    t.all->setChecked(true);
    (scaling == PrintScaling::Fit ? t.fit : scaling == PrintScaling::None ? t.original : t.shrink)->setChecked(true);
    t.all->setObjectName("PrintAllPages");
    t.odd->setObjectName("PrintOddPages");
    t.even->setObjectName("PrintEvenPages");
    t.shrink->setObjectName("PrintShrink");
    t.fit->setObjectName("PrintFit");
    t.original->setObjectName("PrintOriginalSize");
    return t;
}

// The selection as the job wants it: text selection, else the rectangle.
std::vector<PrintSelectionRect> CurrentSelection(FrameWindow* frame, FixedPageModel* model) {
    std::vector<PrintSelectionRect> sel;
    const TextSelector& text = model->textSelection();
    // A text selection wins over a rectangle selection and is taken as it is, one rectangle for
    // each result entry.
    if (text.HasResult()) {
        for (size_t i = 0; i < text.ResultRects().size(); i++) {
            sel.push_back({text.ResultPages()[i], DRect(text.ResultRects()[i])});
        }
        return sel;
    }
    if (!frame->canvas || !frame->canvas->Input().showSelection()) return sel;
    IRect screen = frame->canvas->Input().SelectionOnScreen();
    // Pages count from 1. The screen rectangle is cut by each shown page and converted to that
    // page's coordinates, so a selection across two pages gives two entries.
    for (int p = 1; p <= model->PageCount(); p++) {
        const PageLayoutInfo* info = model->PageInfo(p);
        if (!info || !info->shown) continue;
        IRect part = screen.Intersect(info->pageOnScreen);
        // Overlaps with no width or no height are skipped.
        if (part.dx <= 0 || part.dy <= 0) continue;
        sel.push_back({p, model->ScreenToPage(part, p)});
    }
    return sel;
}

// "1-3,5" as ranges; pieces that are not numbers are skipped.
std::vector<PrintRange> ParseCupsRanges(const QString& text, int pageCount) {
    // Only the ranges of the parsed settings are used.
    PrintSettings s = ParsePrintSettings(text.toStdString(), pageCount);
    return s.ranges;
}

struct DialogChoice {
    std::vector<PrintRange> ranges;
    PrintParity parity = PrintParity::All;
    PrintOptions qtOptions;
};

// Reads the dialog's page ranges and page set out of Qt's CUPS options
// (they must not reach the queue: it would pick pages from our sheets
// again) and keeps the other options for the job.
DialogChoice ReadCupsOptions(QPrinter& printer, int pageCount) {
    DialogChoice c;
    QStringList pairs = printer.printEngine()->property(kCupsOptionsKey).toStringList();
    QString pageSet;
    // Steps by pairs; a last entry without a value is ignored.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == "page-ranges") {
            c.ranges = ParseCupsRanges(pairs[i + 1], pageCount);
        } else if (pairs[i] == "page-set") {
            pageSet = pairs[i + 1];
        } else {
            // Every other option is kept for the destination, where the later ReplaceOption calls
            // may override some of them.
            c.qtOptions.emplace_back(pairs[i].toStdString(), pairs[i + 1].toStdString());
        }
    }
    // Printing to a file, Qt keeps the "Pages:" field as the printer's
    // page ranges instead.
    if (c.ranges.empty()) {
        for (const QPageRanges::Range& r : printer.pageRanges().toRangeList()) c.ranges.push_back({r.from, r.to});
    }
    if (!pageSet.isEmpty()) {
        // Qt counts the set from the first page printed: a range starting on
        // an even page has its odd and even swapped.
        bool swap = printer.fromPage() > 0 && printer.fromPage() % 2 == 0;
        // With the dialog's range starting at page 2 and "odd" chosen, Qt's odd sheets are pages
        // 2, 4 and so on, so the job's parity becomes Even. A from-page of 0 never swaps.
        bool even = pageSet == "even";
        if (swap) even = !even;
        c.parity = even ? PrintParity::Even : PrintParity::Odd;
    }
    return c;
}

// The paper's media name for the queue.
std::string MediaName(const QPageSize& size) {
    QSizeF mm = size.size(QPageSize::Millimeter);
    // Millimetres to inches: A4, 210 x 297 mm, gives about 8.27 x 11.69.
    double w = mm.width() / 25.4, h = mm.height() / 25.4;
    if (const char* name = PaperMediaName(PaperSizeForPage(w, h))) return name;
    // An empty name makes the caller leave the media option as the dialog set it.
    return {};
}

// The sheet the dialog chose, in pixels of `dpi`.
SheetGeometry SheetFromLayout(const QPageLayout& layout, double dpi) {
    SheetGeometry g;
    g.dpi = dpi;
    QRectF full = layout.fullRectPoints();
    QRectF paint = layout.paintRectPoints();
    // Points are 1/72 inch: at 300 dpi an A4 sheet of 595 x 842 points becomes about 2479 x 3508
    // pixels.
    double f = dpi / 72;
    g.width = full.width() * f;
    g.height = full.height() * f;
    g.printable = DRect(paint.x() * f, paint.y() * f, paint.width() * f, paint.height() * f);
    // An empty printable area falls back to the whole sheet.
    if (g.printable.dx <= 0 || g.printable.dy <= 0) g.printable = DRect(0, 0, g.width, g.height);
    g.landscape = layout.orientation() == QPageLayout::Landscape;
    return g;
}

void ReplaceOption(PrintOptions& o, const std::string& name, const std::string& value) {
    // Replaces the first option of that name, or appends one, so the dialog's value is overridden
    // instead of duplicated.
    for (auto& [n, v] : o) {
        if (n == name) {
            v = value;
            return;
        }
    }
    o.emplace_back(name, value);
}

}  // namespace

PrintUiHooks& PrintHooks() {
    static PrintUiHooks hooks;
    return hooks;
}

bool IsPrintRunning(const FrameWindow* frame) {
    const FramePrint* st = StateIfAny(frame);
    return st && st->run;
}

bool AbortPrint(FrameWindow* frame) {
    FramePrint* st = StateIfAny(frame);
    // When nothing runs, nothing is aborted and no box is touched.
    if (!st || !st->run) return false;
    // Blocks the UI thread until the print thread has stopped.
    StopAndJoin(*st);
    // The frame may no longer be among the frames; its notifications are then left alone.
    if (IsLive(frame)) RemoveBox(frame, *st);
    return true;
}

void PrintControllerClosing(FrameWindow* frame, DocController* ctrl) {
    FramePrint* st = StateIfAny(frame);
    // Aborts only a job that prints this controller's document.
    if (st && st->run && st->run->ctrl == ctrl) AbortPrint(frame);
}

bool ConfirmAbortPrint(FrameWindow* frame, bool closing) {
    // True means the caller may go ahead: either nothing was running or the job was aborted.
    if (!IsPrintRunning(frame)) return true;
    const char* question = closing ? "Printing is still in progress. Abort and quit?"
                                   : "Printing is still in progress. Abort and start over?";
    // When the askAbort hook is set, it is asked instead of the message box.
    bool abort = PrintHooks().askAbort ? PrintHooks().askAbort()
                                       : QMessageBox::warning(frame, Tr("Printing in progress."), Tr(question),
                                                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (abort) AbortPrint(frame);
    return abort;
}

bool ShowPrintDialog(FrameWindow* frame, bool wait) {
    // Without printer access, a frame or a document, nothing is printed.
    if (!policy::HasPermission(policy::kPrinterAccess) || !frame || !frame->ctrl) return false;
    // Reflowed ebooks are not printed.
    FixedPageModel* model = frame->ctrl->AsFixedPage();
    if (!model) return false;
    DocEngine* engine = model->engine();

    if (!ConfirmAbortPrint(frame, false)) return false;

    if (!policy::HasPermission(policy::kDiskAccess)) {
        // Without disk access, the dialog is skipped and the document goes straight to
        // PrintToPrinter. Its errors appear in a message box over the active window; that handler
        // is set only if none is set yet.
        if (!gShowPrintError) {
            gShowPrintError = [](const char* e) { ShowPrintProblem(QApplication::activeWindow(), e); };
        }
        return PrintToPrinter(engine, std::nullopt, true, std::nullopt);
    }

    int pageCount = engine->PageCount();
    std::vector<PrintSelectionRect> selection = CurrentSelection(frame, model);
    QPrinter printer(QPrinter::HighResolution);
    // The last accepted dialog's printer, copies, duplex, colour and layout are the starting
    // values for this one.
    if (Last().valid) {
        printer.setPrinterName(Last().printer);
        printer.setCopyCount(Last().copies);
        printer.setDuplex(Last().duplex);
        printer.setColorMode(Last().color);
        printer.setPageLayout(Last().layout);
    }
    printer.setDocName(QString::fromStdString(std::string(file::BaseName(engine->FileName()))));
    printer.setFromTo(1, pageCount);
    QPrintDialog dialog(&printer, frame);
    // The selection choice is offered only when there is a selection to print.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, !selection.empty());
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, pageCount);
    AdvancedTab advanced = MakeAdvancedTab(InitialScaling());
    dialog.setOptionTabs({advanced.widget});
    if (IsUiRightToLeft()) dialog.setLayoutDirection(Qt::RightToLeft);
    // When the runDialog hook is set, it runs the dialog instead of exec.
    int result = PrintHooks().runDialog ? PrintHooks().runDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return false;

    PrintScaling scaling = advanced.fit->isChecked()        ? PrintScaling::Fit
                           : advanced.original->isChecked() ? PrintScaling::None
                                                            : PrintScaling::Shrink;
    // Saved before the job is built, so they are kept even when the queue cannot be opened below.
    DefaultScaling() = scaling;
    Last() = {true, printer.printerName(), printer.copyCount(), printer.duplex(), printer.colorMode(),
              printer.pageLayout()};

    auto run = std::make_shared<PrintRun>();
    run->frame = frame;
    run->ctrl = frame->ctrl;
    DialogChoice choice = ReadCupsOptions(printer, pageCount);
    PrintJob& job = run->job;
    // AllPages and any other value go to the default case, which prints the whole document unless
    // the dialog's CUPS ranges say otherwise.
    switch (printer.printRange()) {
        case QPrinter::CurrentPage: job.ranges = {{model->CurrentPage(), model->CurrentPage()}}; break;
        case QPrinter::Selection: job.selection = selection; break;
        case QPrinter::PageRange:
            // Explicit CUPS ranges win. Otherwise the dialog's from and to pages are used, clamped
            // to 1 and the page count.
            job.ranges = !choice.ranges.empty() ? choice.ranges
                                                : std::vector<PrintRange>{{std::max(printer.fromPage(), 1),
                                                                           std::min(printer.toPage(), pageCount)}};
            break;
        default: job.ranges = choice.ranges.empty() ? std::vector<PrintRange>{{1, pageCount}} : choice.ranges; break;
    }
    // When both the selection and the ranges are empty, the whole document is printed.
    if (job.selection.empty() && job.ranges.empty()) job.ranges = {{1, pageCount}};
    // The advanced tab's Odd or Even wins; All leaves the choice to the dialog's page set.
    job.parity = advanced.even->isChecked() ? PrintParity::Even
                 : advanced.odd->isChecked() ? PrintParity::Odd
                                              : choice.parity;
    job.scaling = scaling;
    job.rotation = model->rotation();
    job.asImage = advanced.asImage->isChecked();

    PrintDestination& dest = run->dest;
    dest.title = std::string(file::BaseName(engine->FileName()));
    if (dest.title.empty()) dest.title = "filename";
    dest.file = printer.outputFileName().toStdString();
    int dpi = (int)kMaxPrintBitmapDpi;
    // An empty output file name means a printer queue. Printing to a file skips the queue and its
    // options.
    if (dest.file.empty()) {
        std::unique_ptr<CupsPrinter> queue = CupsPrinter::Open(printer.printerName().toStdString());
        if (!queue) {
            ShowPrintProblem(frame, kPrintErrorNoPrinter);
            return false;
        }
        // A queue that reports no resolution keeps the maximum bitmap dpi.
        if (queue->Resolution() > 0) dpi = queue->Resolution();
        dest.printer = queue->Name();
        dest.options = choice.qtOptions;
        ReplaceOption(dest.options, "copies", std::to_string(printer.copyCount()));
        // Automatic duplex gives no value, so any sides option from the dialog stays.
        const char* sides = printer.duplex() == QPrinter::DuplexLongSide    ? "two-sided-long-edge"
                            : printer.duplex() == QPrinter::DuplexShortSide ? "two-sided-short-edge"
                            : printer.duplex() == QPrinter::DuplexNone      ? "one-sided"
                                                                            : nullptr;
        if (sides) ReplaceOption(dest.options, "sides", sides);
        ReplaceOption(dest.options, "print-color-mode", printer.colorMode() == QPrinter::GrayScale ? "monochrome" : "color");
        std::string media = MediaName(printer.pageLayout().pageSize());
        if (!media.empty()) ReplaceOption(dest.options, "media", media);
    }
    // The sheet is measured in the dpi chosen above, for printer and file output alike.
    job.sheet = SheetFromLayout(printer.pageLayout(), dpi);

    // When waiting, or when the engine cannot be cloned, the job prints on the UI thread with the
    // frame's own engine, and the result is true only when it printed.
    std::unique_ptr<DocEngine> copy = wait ? nullptr : engine->Clone();
    if (!copy) {
        job.engine = engine;
        PrintOutcome outcome = RunPrint(job, dest);
        if (outcome == PrintOutcome::Failed) ShowPrintProblem(frame, kPrintErrorInit);
        return outcome == PrintOutcome::Printed;
    }
    // The thread prints from its own clone, owned by the run, so it does not share the frame's
    // engine.
    run->engine = std::move(copy);
    job.engine = run->engine.get();
    StartBackgroundJob(frame, run);
    // True once the job has started; its outcome comes later through FinishPrint.
    return true;
}
