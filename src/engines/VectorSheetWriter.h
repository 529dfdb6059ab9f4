// A PDF of sheets on which documents that MuPDF draws (PDF, XPS, converted
// PostScript, ebook pages) are drawn as vectors: text stays text and a long
// job stays small. MuPDF's PDF writer keeps every sheet in memory until the
// file is closed; documents it cannot draw print as bitmaps instead
// (ImageSheetWriter).
//
// Threading: one object is used by one thread, the one that created it; the
// engine's own locks guard its document.
#pragma once

#include <memory>
#include <string>

#include "engines/DocEngine.h"

class VectorSheetWriter {
  public:
    // Null when the engine does not draw through MuPDF or the file cannot
    // be started. `engine` is borrowed and outlives the writer.
    static std::unique_ptr<VectorSheetWriter> Create(DocEngine* engine, const std::string& path);
    // Without Finish() the file is left incomplete for the caller to delete.
    ~VectorSheetWriter();
    VectorSheetWriter(const VectorSheetWriter&) = delete;
    VectorSheetWriter& operator=(const VectorSheetWriter&) = delete;

    // One sheet of width x height points showing page `pageNo`, whose page
    // coordinates map onto the sheet (points from the top-left corner, y
    // downwards) by `pageToSheet`.
    bool AddSheet(int pageNo, double width, double height, const ViewTransform& pageToSheet,
                  AbortCookie* cookie);
    bool Finish();

  private:
    struct Impl;
    explicit VectorSheetWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the engine's pages can be drawn as vectors.
bool CanWriteVectorSheets(DocEngine* engine);

// Lets the resources a MuPDF-drawn engine keeps for its pages (decoded
// images, fonts) go after a printed page: a long job would otherwise grow
// to the store's limit. Other engines keep theirs.
void ReleasePrintedPageResources(DocEngine* engine);
