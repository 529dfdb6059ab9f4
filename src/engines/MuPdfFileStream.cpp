#include "engines/MuPdfFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kWindowBytes = 64 * 1024;

struct WindowedFile {
    int fd = -1;
    int64_t windowStart = 0;  // file offset of window[0]
    size_t windowLen = 0;     // bytes of the window that hold file data
    unsigned char window[kWindowBytes];
};

// MuPDF's convention: stm->pos is the file offset just past stm->wp, and
// fz_tell is stm->pos - (stm->wp - stm->rp).
int Next(fz_context* ctx, fz_stream* stm, size_t) {
    auto* f = static_cast<WindowedFile*>(stm->state);
    ssize_t n;
    do {
        n = pread(f->fd, f->window, kWindowBytes, (off_t)stm->pos);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", strerror(errno));
    }
    f->windowStart = stm->pos;
    f->windowLen = (size_t)n;
    stm->rp = f->window;
    stm->wp = f->window + n;
    stm->pos += n;
    if (n == 0) {
        return EOF;
    }
    return *stm->rp++;
}

// fz_seek hands over absolute offsets (SEEK_SET) or ones from the end.
void Seek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
    auto* f = static_cast<WindowedFile*>(stm->state);
    if (whence == SEEK_END) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", strerror(errno));
        }
        offset += st.st_size;
    } else if (whence == SEEK_CUR) {
        offset += stm->pos - (stm->wp - stm->rp);
    }
    if (offset < 0) {
        offset = 0;
    }
    if (offset >= f->windowStart && offset < f->windowStart + (int64_t)f->windowLen) {
        // Already read: no system call.
        stm->rp = f->window + (offset - f->windowStart);
        stm->wp = f->window + f->windowLen;
        stm->pos = f->windowStart + (int64_t)f->windowLen;
        return;
    }
    stm->rp = stm->wp = f->window;
    stm->pos = offset;
    f->windowLen = 0;
}

void Drop(fz_context* ctx, void* state) {
    auto* f = static_cast<WindowedFile*>(state);
    close(f->fd);
    fz_free(ctx, f);
}

}  // namespace

fz_stream* OpenWindowedFileStream(fz_context* ctx, const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open %s: %s", path, strerror(errno));
    }
    WindowedFile* f = nullptr;
    fz_try(ctx) {
        f = (WindowedFile*)fz_malloc(ctx, sizeof(WindowedFile));
    }
    fz_catch(ctx) {
        close(fd);
        fz_rethrow(ctx);
    }
    f->fd = fd;
    f->windowStart = 0;
    f->windowLen = 0;
    // fz_new_stream drops the state when it fails.
    fz_stream* stm = fz_new_stream(ctx, f, Next, Drop);
    stm->seek = Seek;
    return stm;
}
