// Small archives made by the tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;     // else stored
    bool utf8Flag = false;    // general-purpose bit 11: the name is UTF-8
};

// A ZIP archive of the given entries, with an optional archive comment.
std::string MakeZip(const std::vector<ZipEntry>& entries, const std::string& comment = {});
std::vector<uint8_t> ToBytes(const std::string& s);

}  // namespace testsupport
