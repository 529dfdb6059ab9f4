// The engine for XPS and OpenXPS documents, as ZIP packages (".xps",
// ".oxps") or unpacked folders, over MuPDF's XPS reader and the shared
// MuPDF engine base (rendering, display lists, text, user annotations).
//
// Page units are points (72 per inch). A page's size is read from its
// FixedPage part without loading the page, so a long document opens fast.
// User annotations are shown but never saved into the file.
//
// Threading: as MuPdfEngine. ctxAccess_ guards the document, its pages, the
// package reader and the outline; pagesAccess_ (taken first) guards page
// loading. Page boxes and loaded pages are published once and then read
// without a lock.
#pragma once

#include <memory>
#include <string>

#include "engines/DocEngine.h"

namespace XpsEngine {

// Opens an XPS file, or a folder holding an unpacked package.
std::unique_ptr<DocEngine> CreateFromFile(const std::string& path);

}  // namespace XpsEngine
