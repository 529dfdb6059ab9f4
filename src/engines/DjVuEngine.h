// The engine for DjVu documents (single-page, bundled and indirect), over
// DjVuLibre's ddjvuapi.
//
// Page units are 1/300 inch. Page boxes are read from the file's chunk
// headers at load (the library is asked only where that fails), so a long
// document opens without decoding its pages.
//
// Threading: one library context for the whole process and one process-wide
// lock around every library call of every DjVu engine; waiting for the
// library's decoding threads happens inside that lock while its message
// queue is drained. Page boxes, the file list and the outline are fixed at
// load and read without the lock. Renders cannot be aborted.
#pragma once

#include <memory>
#include <string>

#include "engines/DocEngine.h"

namespace DjVuEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path);

}  // namespace DjVuEngine
