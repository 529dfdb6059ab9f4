// Engines over pictures: one image file (a page per frame of an animated
// GIF or page of a TIFF), a folder of images (a page per file, in natural
// order), and comic-book archives (CBZ, CBR, CB7, CBT: a page per image
// entry, with ComicInfo.xml and ComicBookInfo metadata). See ImagesEngine.h
// for their shared behaviour and threading.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engines/DocEngine.h"
#include "utils/ArchiveFile.h"

namespace ImageEngine {
std::unique_ptr<DocEngine> CreateFromFile(const std::string& path);
std::unique_ptr<DocEngine> CreateFromData(std::vector<uint8_t> data);
}  // namespace ImageEngine

namespace ImageDirEngine {
std::unique_ptr<DocEngine> CreateFromDir(const std::string& dir);
}  // namespace ImageDirEngine

namespace ComicBookEngine {
// `error` tells why an archive did not open; a password-protected archive,
// or one whose every page is encrypted, gives ArchiveError::Encrypted.
std::unique_ptr<DocEngine> CreateFromFile(const std::string& path, ArchiveError* error = nullptr);
std::unique_ptr<DocEngine> CreateFromData(std::vector<uint8_t> data, ArchiveError* error = nullptr);
}  // namespace ComicBookEngine
