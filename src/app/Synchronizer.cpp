/*
 * Holds the format-independent half of synchronization: error messages, turning stored source
 * names into absolute paths, and lazy loading. Each public query takes mutex_ and calls
 * EnsureLoaded, which reruns the derived Load() when the file's time, size or inode changed, then
 * hands off to the derived lookup. StartLoading runs the same load early on a worker holding
 * mutex_, so queries made meanwhile wait for it.
 */
#include "app/Synchronizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engines/DocEngine.h"
#include "utils/CodePage.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

// NoResultNear and NoRectangle share one message; None, OutOfMemory and NotApplicable reach the
// default and give null.
const char* SyncErrorMessage(SyncError err) {
    switch (err) {
        case SyncError::NoSyncFile: return "No synchronization file found";
        case SyncError::CannotOpen: return "Synchronization file cannot be opened";
        case SyncError::PageOutOfRange: return "Page number %u inexistant";
        case SyncError::NoInfoHere: return "No synchronization info at this position";
        case SyncError::UnknownSource: return "Unknown source file (%s)";
        case SyncError::NoSyncPoint: return "Source file %s has no synchronization point";
        case SyncError::NoResultNear:
        case SyncError::NoRectangle: return "No result found around line %u in file %s";
        default: return nullptr;
    }
}

// "/a/b/../c/" gives "/a/c"; "./x.tex" with base "/d" gives "/d/x.tex"; "/" keeps its slash.
std::string NormalizedPath(const std::string& path, const std::string& base) {
    namespace fs = std::filesystem;
    fs::path p(path);
    if (p.is_relative()) p = fs::path(base) / p;
    std::string s = p.lexically_normal().string();
    // "dir/" and "dir" name the same folder; keep the root's slash.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool SameSourceFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // stat follows links, so a link and its target match by device and inode; if either stat
    // fails, the paths are compared as text, both anchored at "/".
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return NormalizedPath(a, "/") == NormalizedPath(b, "/");
}

Synchronizer::Synchronizer(std::string syncPath, std::shared_ptr<DocEngine> engine)
    : engine_(std::move(engine)), syncPath_(std::move(syncPath)) {
    pageCount_ = engine_ ? engine_->PageCount() : 0;
}

Synchronizer::~Synchronizer() {
    JoinLoader();
}

void Synchronizer::JoinLoader() {
    if (loader_.joinable()) loader_.join();
}

std::string Synchronizer::Folder() const {
    // "/doc/x.synctex" gives "/doc"; for "/x.synctex" the slash at 0 is kept, giving "/"; with no
    // slash the result is ".".
    size_t slash = syncPath_.rfind('/');
    return slash == std::string::npos ? std::string(".") : syncPath_.substr(0, std::max<size_t>(slash, 1));
}

std::string Synchronizer::MakeAbsolute(const std::string& name) const {
    std::error_code ec;  // a folder that is gone leaves relative paths as they are
    std::string cwd = std::filesystem::current_path(ec).string();
    return NormalizedPath(name, NormalizedPath(Folder(), ec ? std::string() : cwd));
}

std::string Synchronizer::SourcePath(const std::string& name) const {
    std::string path = MakeAbsolute(name);
    if (file::Exists(path)) return path;
    std::string spaced = name;
    std::replace(spaced.begin(), spaced.end(), '*', ' ');
    if (spaced != name && file::Exists(MakeAbsolute(spaced))) return MakeAbsolute(spaced);
    // The code page conversion is tried only when the name does not come back unchanged from a
    // round trip through UTF-16.
    if (str::ToUtf8(str::ToUtf16(spaced)) != spaced) {
        std::optional<std::string> ansi = codepage::ToUtf8(spaced, 0);
        if (ansi && file::Exists(MakeAbsolute(*ansi))) return MakeAbsolute(*ansi);
    }
    // Not on disk: the name as TeX meant it.
    return spaced == name ? path : MakeAbsolute(spaced);
}

void Synchronizer::StartLoading() {
    // A second call while a worker exists, running or finished, starts nothing; only JoinLoader
    // joins it.
    if (loader_.joinable()) return;
    loader_ = std::thread([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        EnsureLoaded();
    });
}

SyncError Synchronizer::EnsureLoaded() {
    struct stat st;
    FileStamp now;
    // If stat fails, now keeps the default stamp: a missing file that never loaded is tried once,
    // then returns CannotOpen without retrying until it appears.
    if (stat(syncPath_.c_str(), &st) == 0) {
        now = {(int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec, (int64_t)st.st_size,
               (uint64_t)st.st_ino};
    }
    // A rewritten file (pdflatex renames a new one over it) is read again; a
    // file that failed stays failed until it changes.
    if ((loaded_ || loadFailed_) && now == stamp_) {
        return loaded_ ? SyncError::None : SyncError::CannotOpen;
    }
    stamp_ = now;
    // The stamp is taken before Load, so a file rewritten during the load differs at the next
    // query and is read again.
    loaded_ = Load();
    loadFailed_ = !loaded_;
    return loaded_ ? SyncError::None : SyncError::CannotOpen;
}

SyncError Synchronizer::DocToSource(int page, double x, double y, SourcePos* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (SyncError err = EnsureLoaded(); err != SyncError::None) return err;
    return DoDocToSource(page, x, y, out);
}

SyncError Synchronizer::SourceToDoc(const std::string& source, int line, int column, DocPos* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (SyncError err = EnsureLoaded(); err != SyncError::None) return err;
    return DoSourceToDoc(MakeAbsolute(source), line, out);
}

SyncError CreateSynchronizer(const std::string& pdfPath, std::shared_ptr<DocEngine> engine,
                             std::unique_ptr<Synchronizer>* out) {
    if (!engine || !str::EndsWithI(pdfPath, ".pdf")) return SyncError::NotApplicable;
    // Strips the four characters of ".pdf" in whatever case: "Paper.PDF" looks for
    // "Paper.pdfsync", then "Paper.synctex.gz", then "Paper.synctex".
    std::string base = pdfPath.substr(0, pdfPath.size() - 4);
    if (file::Exists(base + ".pdfsync")) {
        *out = NewPdfSyncSynchronizer(base + ".pdfsync", std::move(engine));
        return SyncError::None;
    }
    for (const char* ext : {".synctex.gz", ".synctex"}) {
        if (file::Exists(base + ext)) {
            *out = NewSyncTexSynchronizer(base + ext, std::move(engine));
            return SyncError::None;
        }
    }
    return SyncError::NoSyncFile;
}
