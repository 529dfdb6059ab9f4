// The engine for PDF documents, over MuPDF.
//
// Threading: two re-entrant locks. `pagesAccess` guards the page table and
// the display-list cache; `ctxAccess` serialises every use of the MuPDF
// context and document. When both are needed, `pagesAccess` is taken first.
// Page boxes are cached per page and read without a lock afterwards; the
// page table can be read without a lock (GetPdfPage with failIfBusy) so the
// UI thread never waits for the render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/DocEngine.h"

namespace PdfEngine {

// Opens a PDF file, or an object embedded in one ("doc.pdf:12:0"). Asks
// `pwdUI` for a password when the document needs one; none means fail.
std::unique_ptr<DocEngine> CreateFromFile(const std::string& path, PasswordUI* pwdUI);

// Opens a PDF held in memory (for converters that produce PDF data, such as
// PostScript through Ghostscript). The engine has no file name.
std::unique_ptr<DocEngine> CreateFromData(std::vector<uint8_t> data, PasswordUI* pwdUI = nullptr);

}  // namespace PdfEngine
