// A MuPDF stream over a file on disk that reads it in large windows.
//
// MuPDF's own file stream refills a 4 KB buffer and seeks the file for every
// object it loads; opening a large document then costs thousands of system
// calls (a 28 MB, 2,500-page PDF: about 7,700 reads and seeks just for the
// page tree). Here a seek that lands inside the window already read is only
// a pointer move, and a refill reads 64 KB at once.
//
// Threading: like any fz_stream, one thread at a time.
#pragma once

#include <mupdf/fitz.h>

// Throws (fz_throw) when the file cannot be opened.
fz_stream* OpenWindowedFileStream(fz_context* ctx, const char* path);
