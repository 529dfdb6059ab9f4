/*
 * Builds each step of saving a copy: a suggested name, the save dialog's filter rows, the
 * extension and format that a chosen name implies, and the write itself. Rows from SaveAsFilters
 * feed WithFilterExtension and FormatForTarget, whose results go into the SaveRequest given to
 * SaveDocumentCopy. Text is extracted and written here, PDF is written by the engine, and a
 * same-kind save either lets the engine write or copies the file's bytes. MoveFileReplacing
 * renames, and copies then deletes when the two paths are on different devices.
 */
#include "app/SaveAs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/Translations.h"
#include "engines/EngineFactory.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace fs = std::filesystem;

namespace {

// Takes the last dot onward, so "a.tar.gz" gives ".gz"; no dot, or a dot only in first place as in
// ".hidden", gives an empty string.
std::string ExtensionOf(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : std::string(name.substr(dot));
}

// equivalent reports an error when either path does not exist, so a target not yet created counts
// as a different file.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Copies the file over the target and leaves the copy writable by its
// owner, whatever the original allowed.
bool CopyWritable(const std::string& from, const std::string& to, std::string* error) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        // Adding owner read and write keeps the other bits; an error here is cleared so a finished
        // copy still counts as success.
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        ec.clear();
    }
    if (ec && error) {
        *error = ec.message();
    }
    return !ec;
}

// Always returns false so a caller can fill in the reason and fail in one statement.
bool SystemError(std::string* error, int err) {
    if (error) {
        *error = strerror(err);
    }
    return false;
}

}  // namespace

std::string SuggestedSaveName(std::string_view documentPath) {
    // An object inside a file is saved under the file's name.
    std::string path = SplitEmbeddedSuffixes(std::string(documentPath)).first;
    std::string name(file::BaseName(path));
    std::string ext = ExtensionOf(name);
    // With "report.v2.pdf" the extension is ".pdf" and "report.v2" is returned.
    return name.substr(0, name.size() - ext.size());
}

std::string KindFilterLabel(EngineKind kind, std::string_view ext) {
    switch (kind) {
        case EngineKind::PDF: return "PDF documents";
        case EngineKind::XPS: return "XPS documents";
        case EngineKind::DjVu: return "DjVu documents";
        case EngineKind::ComicBook: return "Comic books";
        case EngineKind::PS: return "Postscript documents";
        case EngineKind::CHM: return "CHM documents";
        case EngineKind::EPUB: return "EPUB ebooks";
        case EngineKind::FB2: return "FictionBook documents";
        case EngineKind::MOBI: return "Mobi documents";
        case EngineKind::PDB: return "PalmDoc documents";
        case EngineKind::TXT: return "Text documents";
        case EngineKind::Image:
        case EngineKind::ImageDir: {
            // A leading dot is dropped, so ".png" and "png" both give "Image files (*.png)"; other
            // kinds ignore ext, and unlisted kinds get an empty label.
            std::string_view bare = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
            return FillPlaceholders("Image files (*.%s)", {std::string(bare)});
        }
        default: return "";
    }
}

std::vector<SaveFilterRow> SaveAsFilters(EngineKind kind, std::string_view defaultExt, bool isFixedPage,
                                         bool isImageCollection) {
    std::vector<SaveFilterRow> rows;
    std::string ext(defaultExt);
    // The document's own row comes first, so index 0 is always the same-kind choice, with pattern
    // "*" plus the extension, such as "*.ps".
    rows.push_back({KindFilterLabel(kind, ext), "*" + ext, ext, SaveFormat::SameKind});
    if (isFixedPage && !isImageCollection && kind != EngineKind::TXT) {
        rows.push_back({"Text documents", "*.txt", ".txt", SaveFormat::Text});
    }
    // Pictures are turned into PDF by a PDF writer of our own, which is not
    // built yet; until then the row would only lead to a failed save.
    constexpr bool kImagesConvertToPdf = false;
    if (isFixedPage && (kind == EngineKind::PS || (isImageCollection && kImagesConvertToPdf))) {
        rows.push_back({"PDF documents", "*.pdf", ".pdf", SaveFormat::Pdf});
    }
    rows.push_back({"All files", "*", "", SaveFormat::Any});
    return rows;
}

std::string WithFilterExtension(const std::string& path, const std::vector<SaveFilterRow>& rows, size_t chosen) {
    for (const SaveFilterRow& row : rows) {
        // Case is ignored, so "NOTES.TXT" stays as typed whichever row was chosen; the all-files
        // row's empty ext is skipped.
        if (!row.ext.empty() && str::EndsWithI(path, row.ext)) {
            return path;
        }
    }
    // With "notes" and the text row chosen this gives "notes.txt"; the all-files row or an index
    // past the end leaves it unchanged.
    return chosen < rows.size() ? path + rows[chosen].ext : path;
}

SaveFormat FormatForTarget(const std::string& target, const std::vector<SaveFilterRow>& rows) {
    for (const SaveFilterRow& row : rows) {
        // Only converting rows decide, so a name ending in the document's own extension, or in
        // anything else, saves as SameKind.
        bool converts = row.format == SaveFormat::Text || row.format == SaveFormat::Pdf;
        if (converts && str::EndsWithI(target, row.ext)) {
            return row.format;
        }
    }
    return SaveFormat::SameKind;
}

std::string DocumentTextForSaving(DocEngine& engine) {
    std::string text = "\xEF\xBB\xBF";
    // Pages run from 1 to PageCount inclusive and are appended with nothing between them.
    for (int pageNo = 1; pageNo <= engine.PageCount(); pageNo++) {
        text += str::ToUtf8(engine.ExtractPageText(pageNo, u"\r\n"));
    }
    return text;
}

bool SaveDocumentCopy(const SaveRequest& r, std::string* error) {
    if (!r.engine || r.target.empty()) {
        return SystemError(error, EINVAL);
    }
    bool ok = false;
    switch (r.format) {
        case SaveFormat::Text: {
            std::string text = DocumentTextForSaving(*r.engine);
            // Written beside the target and renamed over it: a failure
            // leaves an older file of that name whole.
            errno = 0;
            ok = file::ReplaceFile(r.target, std::vector<uint8_t>(text.begin(), text.end()));
            // errno was cleared before the call so a stale value is not reported; if ReplaceFile
            // set none, EIO is given.
            if (!ok) return SystemError(error, errno ? errno : EIO);
            return true;
        }
        case SaveFormat::Pdf: ok = r.engine->SaveFileAsPdf(r.target, r.saveAnnotationsIntoDocument); break;
        case SaveFormat::SameKind:
        case SaveFormat::Any:
            // Order matters: an object inside a file must go through the engine, annotations to
            // keep need the engine to write them, and only otherwise are bytes copied, or nothing
            // done when source and target are one file.
            if (!file::Exists(r.documentPath)) {
                // An object inside a file: only the engine has its bytes.
                ok = r.engine->SaveFileAs(r.target, r.saveAnnotationsIntoDocument);
            } else if (r.saveAnnotationsIntoDocument && r.engine->SupportsAnnotation(true)) {
                ok = r.engine->SaveFileAs(r.target, true);
            } else if (SameFile(r.documentPath, r.target)) {
                ok = true;
            } else {
                // Returns at once so the copy's own error text is kept rather than the general EIO
                // below.
                return CopyWritable(r.documentPath, r.target, error);
            }
            break;
    }
    if (!ok && error) {
        *error = strerror(EIO);
    }
    return ok;
}

bool MoveFileReplacing(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return SystemError(error, errno);
    }
    if (!CopyWritable(from, to, error)) {
        return false;
    }
    std::error_code ec;
    // remove returns false when the source is already gone, which also counts as a failure.
    if (!fs::remove(from, ec) || ec) {
        // Leave things as they were: the original stays, the copy goes.
        fs::remove(to, ec);
        // ec was overwritten by the cleanup, so EACCES is reported whatever made the removal fail.
        return SystemError(error, EACCES);
    }
    return true;
}
