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

// An EPUB's META-INF/container.xml naming "content.opf" as its package.
inline constexpr const char* kEpubContainerXml =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
    "<rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

}  // namespace testsupport
