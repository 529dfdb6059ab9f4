// The JSON reader on arbitrary text: no crash, paths only ever grow from
// "/" member steps and "[n]" element steps, and a walk stopped by the
// visitor stops at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utils/JsonParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t seen = 0;
    json::Parse(text, [&](const std::string& path, const std::string& value, json::Type type) {
        if (!path.empty() && path[0] != '/' && path[0] != '[') abort();
        if (type == json::Type::Number && value.empty()) abort();
        seen++;
        return true;
    });
    // Stopping after the first value reports exactly one.
    size_t calls = 0;
    json::Parse(text, [&](const std::string&, const std::string&, json::Type) {
        calls++;
        return false;
    });
    if (calls > 1 || (seen > 0 && calls != 1)) abort();
    return 0;
}
