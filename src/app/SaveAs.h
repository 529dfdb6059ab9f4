// Saving a copy of the shown document under another name, as the same kind,
// as text or as PDF, and renaming its file: the names, the filter rows of
// the save dialog and the file work, without the dialogs.
//
// Threading: UI thread (the engine is used like the canvas uses it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engines/DocEngine.h"

enum class SaveFormat { SameKind, Text, Pdf, Any };

// One row of the save dialog's filter list.
struct SaveFilterRow {
    std::string label;    // English; translated by the dialog
    std::string pattern;  // "*.pdf"; "*" for every file
    std::string ext;      // ".pdf"; empty for every file
    SaveFormat format = SaveFormat::SameKind;
};

// The name the dialog suggests: the file name without its extension, and
// for an object inside a file ("a.pdf:12:0") without that suffix.
std::string SuggestedSaveName(std::string_view documentPath);

// The label of a document kind's filter row ("PDF documents").
std::string KindFilterLabel(EngineKind kind, std::string_view ext);

// The document's own kind first, then text (fixed-page documents with text
// to give), then PDF (PostScript and image collections), then every file.
std::vector<SaveFilterRow> SaveAsFilters(EngineKind kind, std::string_view defaultExt, bool isFixedPage,
                                         bool isImageCollection);

// A chosen name that ends in none of the offered extensions gets the one of
// the chosen row.
std::string WithFilterExtension(const std::string& path, const std::vector<SaveFilterRow>& rows, size_t chosen);

// What a target name saves as: text or PDF when it ends in the extension of
// such an offered row, else the document's own kind.
SaveFormat FormatForTarget(const std::string& target, const std::vector<SaveFilterRow>& rows);

// Every page's text, lines joined by CR LF, as UTF-8 with a byte-order mark.
std::string DocumentTextForSaving(DocEngine& engine);

struct SaveRequest {
    DocEngine* engine = nullptr;
    std::string documentPath;  // the file shown (may name an object inside a file)
    std::string target;
    SaveFormat format = SaveFormat::SameKind;
    bool saveAnnotationsIntoDocument = false;  // AnnotationDefaults.SaveIntoDocument
};
// Writes the copy. On failure `error` receives the system's reason (or a
// general one) and false is returned; nothing else is changed then.
bool SaveDocumentCopy(const SaveRequest& r, std::string* error);

// Moves a file, replacing what the target names; across file systems by
// copying. On failure `error` receives the system's reason.
bool MoveFileReplacing(const std::string& from, const std::string& to, std::string* error);
