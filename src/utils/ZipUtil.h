// Minimal read access to ZIP archives (over unarr), enough for recognising
// document kinds by their content.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zip {

// Calls `visit` with each entry name until it returns true; false when the
// file is not a readable ZIP archive or no entry matched.
bool AnyEntry(const std::string& path, const std::function<bool(const char* name)>& visit);
// The uncompressed bytes of the first entry named `name`, at most maxSize.
std::optional<std::vector<uint8_t>> ReadEntry(const std::string& path, const std::string& name,
                                              size_t maxSize = 1 << 20);

}  // namespace zip
