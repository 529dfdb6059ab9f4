// Picking the reader for a book file: by engine kind, or by the file's name
// and then its content as the engine factory decides.
#pragma once

#include <memory>
#include <string>

#include "ebook/EbookDoc.h"

// The reader for an ebook engine kind (EPUB, FB2, MOBI, PDB, HTML, TXT), or
// nothing with `error` set. The MOBI kind takes MOBI books only; PalmDoc and
// TealDoc databases are the PDB kind.
std::unique_ptr<EbookDoc> CreateEbookDoc(EngineKind kind, const std::string& path,
                                         BookError* error = nullptr);

// Tries the ebook kinds whose name test accepts the path, then those whose
// content test does, and returns the first reader that loads (with its kind).
// `error` tells why the first kind that was tried failed.
std::unique_ptr<EbookDoc> OpenEbookDoc(const std::string& path, EngineKind* kind = nullptr,
                                       BookError* error = nullptr);
