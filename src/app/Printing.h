// Printing a document to a CUPS queue: the job is written into a job file
// and handed to the queue in one piece. Used by the command line (batch,
// before any window), by the print dialog and by the background job.
//
// Threading: RunPrint runs on the thread that prints; the error sink is
// called on that thread (the background job posts its errors itself).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/CupsPrinter.h"
#include "app/PrintJob.h"

// Printing problems, English texts (translated when shown).
constexpr const char* kPrintErrorInit = "Couldn't initialize printer";
constexpr const char* kPrintErrorNoPrinter = "Printer with given name doesn't exist";
constexpr const char* kPrintErrorProperties = "Could not obtain Printer properties";
constexpr const char* kPrintErrorCannotPrint = "Cannot print this file";
constexpr const char* kPrintProblemTitle = "Printing problem.";

// Shows a printing problem (an English text from above). Standard error
// only until the user interface installs its message box; the messages
// always reach standard error as well.
extern std::function<void(const char* english)> gShowPrintError;
void ReportPrintError(const char* english);

// Where a written job goes: a queue with its options, or a file ("Print to
// File"). The title is the document's file name.
struct PrintDestination {
    std::string printer;
    PrintOptions options;
    std::string title;
    std::string file;  // set: the job file is written here and nothing is sent
};

enum class PrintOutcome { Printed, Failed, Cancelled };

// Writes the job (into a private temporary file, unless the destination is
// a file) and sends it. A cancelled or failed job leaves no file and sends
// nothing.
PrintOutcome RunPrint(PrintJob& job, const PrintDestination& dest, const PrintProgressFn& progress = {},
                      const PrintAbortFn& aborted = {});

// The media the job asks for: the settings' paper, else the paper page 1
// matches; empty leaves it to the queue.
std::string JobMedia(const PrintSettings& s, DocEngine* engine);

// A job over `engine` for the queue's sheet of `media` (else of the queue's
// default paper); `media` becomes the name of the paper used. Null when the
// queue states no paper at all.
std::unique_ptr<PrintJob> MakePrintJob(const CupsPrinter& printer, DocEngine* engine, std::string* media);

// Prints without a dialog: the named queue (none: the default) with a
// settings text (see ParsePrintSettings). Needs PrinterAccess. Errors are
// shown when `showErrors`; words of the settings that were ignored are
// named on standard error.
bool PrintToPrinter(DocEngine* engine, const std::optional<std::string>& printerName, bool showErrors,
                    const std::optional<std::string>& settingsText);

// The command line's batch printing: each file loaded and printed in turn
// (CHM and ebooks as fixed pages, no password prompt). Returns the number
// of files that failed.
int PrintFilesFromCommandLine(const std::vector<std::string>& files, const std::optional<std::string>& printerName,
                              bool showErrors, const std::optional<std::string>& settingsText);
