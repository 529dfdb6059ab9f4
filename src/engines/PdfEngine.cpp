#include "engines/PdfEngine.h"

namespace PdfEngine {

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path, PasswordUI* pwdUI) {
    return nullptr;
}

}  // namespace PdfEngine
