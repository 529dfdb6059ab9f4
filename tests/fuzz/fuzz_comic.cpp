// The comic-book path short of pixel decoding, on arbitrary bytes: the
// archive reader (entry list, extraction with limits, comments), the
// ComicInfo.xml and ComicBookInfo readers, and the page headers read from
// the first bytes of each entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engines/ComicMetadata.h"
#include "engines/ImageHeaders.h"
#include "utils/ArchiveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kLimit = 1 << 20;
    auto archive = ArchiveFile::OpenFromData(std::vector<uint8_t>(data, data + size));
    if (!archive) {
        return 0;
    }
    ComicMetadata meta;
    meta.ReadComicBookInfoJson(archive->Comment());
    size_t count = std::min<size_t>(archive->Count(), 64);
    for (size_t i = 0; i < count; i++) {
        const std::string& name = archive->Name(i);
        if (auto head = archive->ExtractPrefix(i, 4096)) {
            if (head->size() > 4096) abort();
            ImageSizeFromHeader(head->data(), head->size());
        }
        if (auto all = archive->Extract(i, kLimit)) {
            if (all->size() > kLimit) abort();
            if (name.size() >= 13 && name.compare(name.size() - 13, 13, "ComicInfo.xml") == 0) {
                meta.ReadComicInfoXml(std::string_view((const char*)all->data(), all->size()));
            }
        }
    }
    // Going back makes the reader start over.
    if (count > 1) {
        archive->ExtractPrefix(0, 16);
    }
    archive->Find("comicinfo.xml", true);
    meta.AuthorList();
    return 0;
}
