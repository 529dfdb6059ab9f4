// Opening the first document while the rest of start-up runs. Right after
// the instance decision a worker thread opens the document (a PDF: reads it,
// walks its page tree and loads the page shown first) while the UI thread
// starts Qt and builds the window. The frame takes the engine when it opens
// that file; the render thread then draws the page at the window's zoom.
//
// Only PDF, XPS, DjVu, comic-book, image and PostScript files named as such
// open early: ebooks are typeset in the screen's font and CHM files may need
// a window, so those open on the UI thread. When the document needs a
// password the worker gives up and the frame asks as it does for any other
// file; when the worker fails for any reason the frame simply opens the
// file itself, so a damaged or vanished file gets the usual messages.
//
// Threading: StartPreload, TakePreloadedEngine and DiscardPreload run on the
// UI thread (main() starts the worker before it loads the windows' module).
// The worker touches only what it was given and its own engine, which no
// other thread sees before TakePreloadedEngine returns it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "engines/DocEngine.h"

struct AppSettings;

struct PreloadRequest {
    std::string path;  // the full path, as the document loader writes it
    int page = 1;      // the page shown first
};

// What to open early for this start, if anything: the first file of the
// command line when no session is restored and the file is of a kind that
// opens without the UI.
std::optional<PreloadRequest> PlanPreload(const StartupOptions& opts, AppSettings& settings);
void StartPreload(PreloadRequest req);
// Waits for the worker to open the document, and then at most 300 ms for
// its first page: a page still loading by then is stopped and left to the
// render cache. Its engine when it opened `path`, else none (the caller then
// opens the file itself). A preload for another path is dropped.
std::unique_ptr<DocEngine> TakePreloadedEngine(const std::string& path, EngineKind* kind);
// Stops the worker as TakePreloadedEngine does and drops what it opened
// (start-up ended otherwise).
void DiscardPreload();
