/*
 * Wraps POSIX calls for checking, reading and writing files by path, plus a steady-clock
 * stopwatch. Reads come whole, as a prefix through stdio, or as a range through pread. ReplaceFile
 * writes through a new exclusive sibling from CreateTempBeside, fills it with WriteFd and renames
 * it over the target. Failure comes back as an empty result, nullopt, -1 or false rather than as
 * an error value.
 */
#include "utils/FileUtil.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace file {

// stat follows symbolic links, so a link to a regular file counts and a dangling link does not.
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
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Sized once from the file's length and read straight into place: growing
    // through a bounce buffer copied every byte several times. Files without
    // a length (pipes) or that grow while read still come in whole.
    struct stat st;
    // Pipes, devices and a failed fstat start from an empty vector, so all their bytes arrive
    // through `more`.
    size_t expected = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (size_t)st.st_size : 0;
    std::vector<uint8_t> data(expected);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        uint8_t more[16 * 1024];
        // While the presized vector has room, read straight into it; once it is full, read into
        // the stack buffer and append. Example: fstat says 10 bytes but the file now holds 12, so
        // the first read fills 10 in place, the next appends 2, and a read of 0 ends it.
        bool inPlace = used < data.size();
        uint8_t* to = inPlace ? data.data() + used : more;
        ssize_t n = read(fd, to, inPlace ? data.size() - used : sizeof(more));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 is end of file; any other error drops everything read so far.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!inPlace) {
            data.insert(data.end(), more, more + n);
        }
        used += (size_t)n;
    }
    close(fd);
    if (!ok) {
        return std::nullopt;
    }
    // Trims the vector when the file turned out shorter than fstat said.
    data.resize(used);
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
    // A short count, from end of file or an error, trims the vector; the two cases are not told
    // apart.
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
    // pread leaves the file offset alone and may return fewer bytes than asked, so it loops; a 0
    // past the end or an error ends it with what was read.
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
    // fclose flushes buffered bytes, so its failure also fails the write; it runs even after a
    // short fwrite so the FILE is always closed.
    ok = (fclose(f) == 0) && ok;
    return ok;
}

bool WriteFd(int fd, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // A partial write resumes at `done`; a 0 return counts as failure so the loop cannot spin.
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

std::string CreateTempBeside(const std::string& path, int* fd) {
    std::random_device seed;
    std::mt19937 rng(seed());
    const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string tmp = path + ".";
        for (int i = 0; i < 6; i++) {
            tmp.push_back(digits[rng() % 36]);
        }
        *fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes open fail with EEXIST when the name is taken, so a collision retries with a
        // new suffix, up to 100 times; any other error stops at once.
        if (*fd >= 0) {
            return tmp;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& data) {
    int fd = -1;
    std::string tmp = CreateTempBeside(path, &fd);
    if (tmp.empty()) {
        return false;
    }
    bool ok = WriteFd(fd, data.data(), data.size());
    // A deferred write error may show only at close. Rename runs only after writing and closing
    // succeed, and any failure removes the temporary so nothing partial stays beside the target.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
    }
    return ok;
}

std::string_view BaseName(std::string_view path) {
    // Only '/' separates; a trailing slash yields an empty name.
    size_t pos = path.find_last_of('/');
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // An empty dir gives just the name, not "/name".
    if (!out.empty() && out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
    return out;
}

std::string ExecutablePath() {
    char buf[4096];
    // readlink adds no terminator, so n gives the length; longer paths come back cut to 4095
    // bytes.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

}  // namespace file

// steady_clock never goes back, so differences stay non-negative when the system clock is set.
static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Stopwatch::Stopwatch() : startNs_(NowNs()) {}

double Stopwatch::ElapsedMs() const {
    return (double)(NowNs() - startNs_) / 1e6;
}
