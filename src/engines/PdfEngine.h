// The engine for PDF documents, over MuPDF.
#pragma once

#include <memory>
#include <string>

#include "engines/DocEngine.h"

namespace PdfEngine {

// Opens a PDF file, or an object embedded in one ("doc.pdf:12:0"). Asks
// `pwdUI` for a password when the document needs one; none means fail.
std::unique_ptr<DocEngine> CreateFromFile(const std::string& path, PasswordUI* pwdUI);

}  // namespace PdfEngine
