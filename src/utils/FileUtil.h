// Small file-system helpers over UTF-8 paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace file {

bool Exists(const std::string& path);  // a regular file (or anything not a folder)
bool DirExists(const std::string& path);
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path);
// Up to `maxBytes` from the start of the file; empty when it cannot be read.
std::vector<uint8_t> ReadPrefix(const std::string& path, size_t maxBytes);
// Up to `maxBytes` starting at `offset`; empty past the end or on error.
std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t maxBytes);
bool WriteAll(const std::string& path, const void* data, size_t size);
// Writes all bytes to an open descriptor (retrying interrupted writes).
bool WriteFd(int fd, const void* data, size_t size);
// A new file beside `path` that no one else has: "name.XXXXXX" with a random
// suffix, created exclusively (mode 0666 less the umask) and open for
// writing in *fd. Empty on failure.
std::string CreateTempBeside(const std::string& path, int* fd);
// Replaces (or creates) `path` with `data` in one step: the bytes go to a
// new file beside it, which is then renamed over it, so a failed write
// leaves the old file as it was.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& data);
int64_t GetSize(const std::string& path);  // -1 when unknown
std::string_view BaseName(std::string_view path);
std::string JoinPath(std::string_view dir, std::string_view name);
// This program's file, from /proc/self/exe; empty when unknown.
std::string ExecutablePath();

}  // namespace file

// Wall-clock time for measurements.
class Stopwatch {
  public:
    Stopwatch();
    double ElapsedMs() const;

  private:
    int64_t startNs_;
};
