// The engine for PostScript and EPS files (also gzip-compressed): Ghostscript
// converts them to PDF in a temporary file, and a PDF engine opened on that
// data does nearly all the work. Only what concerns the file itself differs:
// its name, its bytes, "save as" (the PostScript file) and "save as PDF"
// (the converted document).
//
// Ghostscript is an installed program, never shipped: without it PostScript
// files are neither offered nor recognised.
//
// Ghostscript runs in safe mode with a private, emptied-afterwards temporary
// folder: safe mode lets a document write and delete files in the temporary
// folder, and there it finds only its own output.
//
// Threading: the wrapped PDF engine provides all locking. Creation runs
// Ghostscript on the calling thread and blocks it for up to kTimeoutMs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/DocEngine.h"

namespace PsEngine {

// A conversion that has not finished by then is ended and fails.
constexpr int kTimeoutMs = 10000;

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path);

// The PDF engine of the converted document when `engine` is a PostScript
// engine (borrowed), else null.
DocEngine* ConvertedDocument(DocEngine* engine);

// The full path of the "gs" program from the absolute folders of PATH, or "".
std::string FindGhostscript();

// The page size a DSC file's "%%BoundingBox: 0 0 W H" comment gives (points,
// rounded), from the comment lines at the start of the file's first 1023
// bytes; none when there is no such comment or a side is 0.
std::optional<std::pair<int, int>> BoundingBoxSize(std::string_view head);

// Ghostscript's arguments: safe mode, batch conversion to PDF into `output`,
// the page size set first when known, then the input file.
std::vector<std::string> GhostscriptArgs(const std::string& gs, const std::string& output,
                                         std::optional<std::pair<int, int>> pageSize,
                                         const std::string& input);

// Runs a program (no shell, no input, output discarded) and waits up to
// `timeoutMs`; its exit status, or -1 when it could not start, was ended by
// a signal or had to be ended at the deadline. `env` replaces the
// environment unless it is empty.
int RunProgram(const std::vector<std::string>& argv, int timeoutMs,
               const std::vector<std::string>& env = {});

}  // namespace PsEngine
