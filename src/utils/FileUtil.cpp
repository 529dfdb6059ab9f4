#include "utils/FileUtil.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file {

bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t GetSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return -1;
    }
    return st.st_size;
}

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    uint8_t buf[64 * 1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) {
        return std::nullopt;
    }
    return data;
}

std::vector<uint8_t> ReadPrefix(const std::string& path, size_t maxBytes) {
    std::vector<uint8_t> data;
    if (DirExists(path)) {
        return data;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        return data;
    }
    data.resize(maxBytes);
    size_t n = fread(data.data(), 1, maxBytes, f);
    fclose(f);
    data.resize(n);
    return data;
}

std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t maxBytes) {
    std::vector<uint8_t> data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return data;
    }
    data.resize(maxBytes);
    size_t got = 0;
    while (got < maxBytes) {
        ssize_t n = pread(fd, data.data() + got, maxBytes - got, (off_t)(offset + got));
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    close(fd);
    data.resize(got);
    return data;
}

bool WriteAll(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    ok = (fclose(f) == 0) && ok;
    return ok;
}

std::string_view BaseName(std::string_view path) {
    size_t pos = path.find_last_of('/');
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
    return out;
}

std::string ExecutablePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

}  // namespace file

static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Stopwatch::Stopwatch() : startNs_(NowNs()) {}

double Stopwatch::ElapsedMs() const {
    return (double)(NowNs() - startNs_) / 1e6;
}
