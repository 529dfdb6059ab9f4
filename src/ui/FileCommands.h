// The File menu's commands that work on the document's file: saving a copy
// under another name and renaming it, with the dialogs they open.
//
// Threading: UI thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/SaveAs.h"

class FrameWindow;
class QWidget;

// The dialogs of these commands; tests replace them.
struct FileCommandDialogs {
    // A save dialog starting at `startPath` with these filter rows: the path
    // chosen and the index of the row, none when cancelled.
    std::function<std::optional<std::pair<std::string, size_t>>(
        QWidget* parent, const QString& title, const std::string& startPath, const std::vector<SaveFilterRow>& rows)>
        askSavePath;
    // A warning message box.
    std::function<void(QWidget* parent, const QString& text)> warn;
};
FileCommandDialogs& FileDialogs();

// Saves a copy of the shown document; false when nothing was saved.
bool SaveDocumentAs(FrameWindow* frame);
// Moves the document's file to a chosen name and shows it from there; on
// failure the document comes back from its old name with a notification.
bool RenameDocument(FrameWindow* frame);
