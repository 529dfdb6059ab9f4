/*
 * Prints documents to a printer queue or to a file. PrintToPrinter checks the printer permission
 * and opens the printer. It reads the settings text, picks the media and builds a PrintJob with
 * the printer's sheet. RunPrint writes the job file, a private temporary file unless a destination
 * file is given, then submits it to the queue and removes the temporary file. Failures go to
 * stderr and, when set, to gShowPrintError. PrintFilesFromCommandLine runs this for each path and
 * counts the failures.
 */
#include "app/Printing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/Policy.h"
#include "app/Translations.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"

// May be empty. It receives the untranslated English message.
std::function<void(const char* english)> gShowPrintError;

void ReportPrintError(const char* english) {
    fprintf(stderr, "%s %s\n", Translate(kPrintProblemTitle), Translate(english));
    if (gShowPrintError) gShowPrintError(english);
}

namespace {

// A private (0600) file for the job, in TMPDIR or /tmp; empty on failure.
std::string NewJobFile() {
    const char* dir = getenv("TMPDIR");
    // Falls back to /tmp when TMPDIR is unset or empty. mkstemps replaces the XXXXXX and keeps the
    // 4-character ".pdf" suffix.
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/folvanepdf-print-XXXXXX.pdf";
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) return {};
    // Only the name is kept; the writer opens the file again by its path.
    close(fd);
    return path;
}

}  // namespace

PrintOutcome RunPrint(PrintJob& job, const PrintDestination& dest, const PrintProgressFn& progress,
                      const PrintAbortFn& aborted) {
    bool toFile = !dest.file.empty();
    job.outputPath = toFile ? dest.file : NewJobFile();
    if (job.outputPath.empty()) return PrintOutcome::Failed;
    bool written = PrintDocument(job, progress, aborted);
    // Cancellation is checked even after a successful write, so a job stopped at the end is
    // neither submitted nor kept, even when it is the user's destination file.
    bool cancelled = job.IsCancelled() || (aborted && aborted());
    if (!written || cancelled) {
        unlink(job.outputPath.c_str());
        return cancelled ? PrintOutcome::Cancelled : PrintOutcome::Failed;
    }
    if (toFile) return PrintOutcome::Printed;
    std::string error;
    int id = SubmitPrintFile(dest.printer, job.outputPath, dest.title, dest.options, &error);
    // The spooler has its own copy once the call returns.
    unlink(job.outputPath.c_str());
    // A job id of 0 means the queue did not accept the file.
    if (id == 0) {
        fprintf(stderr, "The print queue %s refused the job: %s\n", dest.printer.c_str(), error.c_str());
        return PrintOutcome::Failed;
    }
    return PrintOutcome::Printed;
}

std::string JobMedia(const PrintSettings& s, DocEngine* engine) {
    int code = kPaperNone;
    // An explicit paper= wins, even when it is kPaperNone, which gives an empty media name.
    // Otherwise the first page's size in inches picks the paper.
    if (s.paperCode) {
        code = *s.paperCode;
    } else if (engine && engine->PageCount() > 0) {
        DRect box = engine->PageMediabox(1);
        double dpi = engine->GetFileDPI();
        code = PaperSizeForPage(box.dx / dpi, box.dy / dpi);
    }
    const char* name = PaperMediaName(code);
    return name ? name : "";
}

std::unique_ptr<PrintJob> MakePrintJob(const CupsPrinter& printer, DocEngine* engine, std::string* media) {
    int dpi = printer.Resolution();
    // A printer that reports no resolution gets 600 dpi.
    if (dpi <= 0) dpi = (int)kMaxPrintBitmapDpi;
    // The media is always named in the job: the queue's idea of its default
    // paper may differ from the driver's.
    std::optional<SheetGeometry> sheet = printer.Sheet(*media, dpi, media);
    // If the named media gives no sheet, the printer's default is tried with an empty name. The
    // media string goes to Sheet as well and is what the job options later name.
    if (!sheet && !media->empty()) sheet = printer.Sheet("", dpi, media);
    if (!sheet) return nullptr;
    auto job = std::make_unique<PrintJob>();
    job->engine = engine;
    job->sheet = *sheet;
    return job;
}

bool PrintToPrinter(DocEngine* engine, const std::optional<std::string>& printerName, bool showErrors,
                    const std::optional<std::string>& settingsText) {
    // Without printer permission the call fails without a message, even when showErrors is set.
    if (!policy::HasPermission(policy::kPrinterAccess)) return false;
    auto fail = [showErrors](const char* message) {
        if (showErrors) ReportPrintError(message);
        return false;
    };
    if (!engine) return fail(kPrintErrorCannotPrint);
    std::unique_ptr<CupsPrinter> printer = CupsPrinter::Open(printerName);
    if (!printer) return fail(kPrintErrorNoPrinter);

    PrintSettings s = ParsePrintSettings(settingsText.value_or(""), engine->PageCount());
    for (const std::string& w : s.ignored) fprintf(stderr, "Ignored print setting \"%s\"\n", w.c_str());
    std::string media = JobMedia(s, engine);
    std::unique_ptr<PrintJob> job = MakePrintJob(*printer, engine, &media);
    if (!job) return fail(kPrintErrorProperties);
    job->ranges = s.ranges;
    job->parity = s.parity;
    job->scaling = s.scaling;

    PrintDestination dest;
    dest.printer = printer->Name();
    dest.options = JobOptionsFromSettings(s, media, printer->Trays());
    dest.title = std::string(file::BaseName(engine->FileName()));
    if (dest.title.empty()) dest.title = "filename";
    // Runs without progress or abort callbacks; a cancelled job counts as a failure here.
    if (RunPrint(*job, dest) != PrintOutcome::Printed) return fail(kPrintErrorInit);
    return true;
}

int PrintFilesFromCommandLine(const std::vector<std::string>& files, const std::optional<std::string>& printerName,
                              bool showErrors, const std::optional<std::string>& settingsText) {
    int failures = 0;
    for (const std::string& path : files) {
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(path, ec);
        // Opens the absolute, normalised path, or the path as given if making it absolute fails. A
        // file that cannot be opened yields a null engine, which counts as one failure.
        std::unique_ptr<DocEngine> engine = EngineFactory::CreateEngine(ec ? path : full.lexically_normal().string());
        if (!PrintToPrinter(engine.get(), printerName, showErrors, settingsText)) failures++;
    }
    return failures;
}
