// The DSC comments the PostScript engine reads before converting a file:
// no crash and no read past the first 1023 bytes; a page size found is
// within what PDF allows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engines/PsEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view head(reinterpret_cast<const char*>(data), size);
    if (auto box = PsEngine::BoundingBoxSize(head)) {
        if (box->first < 1 || box->second < 1 || box->first > 14400 || box->second > 14400) abort();
        // Only the first 1023 bytes count.
        if (size > 1023 && PsEngine::BoundingBoxSize(head.substr(0, 1023)) != box) abort();
    }
    return 0;
}
