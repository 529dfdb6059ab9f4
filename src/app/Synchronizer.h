// Forward and inverse search between TeX sources and the PDF made from them:
// a Synchronizer answers "which source line made this point of the page" and
// "where on which page did this source line go" from the synchronization file
// beside the PDF, either the old ".pdfsync" text format (read here) or
// SyncTeX (".synctex" / ".synctex.gz", read through libsynctex).
//
// Threading: created and queried on the UI thread. StartLoading() parses the
// file on a worker thread of its own so that a large file does not hold up
// the window; a query that comes earlier waits for that load to end. `mutex_`
// guards the parsed data and the load state; the worker is joined by the
// destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "utils/Geometry.h"

class DocEngine;

enum class SyncError {
    None = 0,
    NoSyncFile = 1,      // "No synchronization file found"
    CannotOpen = 2,      // "Synchronization file cannot be opened"
    PageOutOfRange = 3,  // "Page number %u inexistant"
    NoInfoHere = 4,      // "No synchronization info at this position"
    UnknownSource = 5,   // "Unknown source file (%s)"
    NoSyncPoint = 6,     // "Source file %s has no synchronization point"
    NoResultNear = 7,    // "No result found around line %u in file %s"
    NoRectangle = 8,     // the same message
    OutOfMemory = 9,     // nothing shown
    NotApplicable = 10,  // no engine, or not a ".pdf": nothing shown
};

// The message shown for an error, untranslated, with its placeholders
// ("%s" the source path, "%u" the page or line); null for errors that show
// nothing.
const char* SyncErrorMessage(SyncError err);

struct SourcePos {
    std::string path;  // absolute
    int line = 0;
    int column = -1;   // -1 when the format does not say
};

struct DocPos {
    int page = 0;
    std::vector<IRect> rects;  // page units
};

class Synchronizer {
  public:
    virtual ~Synchronizer();
    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

    // (page, x, y) in PDF units from the page's top left -> source line.
    SyncError DocToSource(int page, double x, double y, SourcePos* out);
    // Source line -> page and rectangles. A relative path is taken relative
    // to the synchronization file's folder. The column is not used.
    SyncError SourceToDoc(const std::string& source, int line, int column, DocPos* out);

    // Parses the file on a worker thread now rather than at the first query.
    void StartLoading();
    const std::string& SyncFilePath() const { return syncPath_; }

  protected:
    Synchronizer(std::string syncPath, std::shared_ptr<DocEngine> engine);
    // Reads the file into the derived class's tables; false when it cannot
    // be read or is not a synchronization file (error 2).
    virtual bool Load() = 0;
    virtual SyncError DoDocToSource(int page, double x, double y, SourcePos* out) = 0;
    virtual SyncError DoSourceToDoc(const std::string& absSource, int line, DocPos* out) = 0;

    std::string Folder() const;
    // Absolute, from the synchronization file's folder, without "." and ".."
    // parts.
    std::string MakeAbsolute(const std::string& name) const;
    // A source name as the file gives it, made absolute. When that file does
    // not exist: "*" read as a space (TeX could not write one), then bytes
    // that are not UTF-8 read as the ANSI code page (a file made on Windows).
    std::string SourcePath(const std::string& name) const;

    std::shared_ptr<DocEngine> engine_;
    int pageCount_ = 0;

    // Every derived destructor calls it first: the worker calls Load().
    void JoinLoader();

  private:
    // Under mutex_: loads when not loaded yet or when the file changed.
    SyncError EnsureLoaded();

    std::string syncPath_;  // what is checked for changes
    std::mutex mutex_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    struct FileStamp {
        int64_t mtimeNs = 0, size = -1;
        uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp stamp_;
    std::thread loader_;
};

// Which synchronization file belongs to `pdfPath`: "x.pdfsync" first, then
// "x.synctex.gz" or "x.synctex". NotApplicable without an engine or for a
// path not ending in ".pdf" (any case), NoSyncFile when there is none. The
// file is not read yet.
SyncError CreateSynchronizer(const std::string& pdfPath, std::shared_ptr<DocEngine> engine,
                             std::unique_ptr<Synchronizer>* out);

// The two formats; `syncPath` is the file that exists.
std::unique_ptr<Synchronizer> NewPdfSyncSynchronizer(const std::string& syncPath,
                                                     std::shared_ptr<DocEngine> engine);
std::unique_ptr<Synchronizer> NewSyncTexSynchronizer(const std::string& syncPath,
                                                     std::shared_ptr<DocEngine> engine);

// The path with "." and ".." parts resolved (lexically), made absolute
// against `base` when relative.
std::string NormalizedPath(const std::string& path, const std::string& base);
// The same file (by identity), else the same normalized text.
bool SameSourceFile(const std::string& a, const std::string& b);
