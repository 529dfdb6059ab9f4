/*
 * Implements Save As and Rename for the frame's fixed-page document. Both commands build filter
 * rows from the engine and ask for a path through the replaceable FileDialogs(). After the dialog
 * returns, they check that the frame still shows the same model, because the dialog's event loop
 * may have closed the document. Save As hands a SaveRequest to SaveDocumentCopy and shows a
 * warning on error. Rename records the frames into settings, closes the document, moves the file,
 * moves the history entry to the new name, reopens from whichever path now holds the file, then
 * saves settings.
 */
#include "ui/FileCommands.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/FileHistory.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "engines/EngineFactory.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/UiText.h"
#include "utils/FileUtil.h"

namespace {

// Builds one line of the dialog's filter list. For example, the label "PDF documents" with pattern
// "*.pdf" gives "PDF documents (*.pdf)". An empty translated label gives just "*.pdf", and a label
// that already contains "(*" is used unchanged.
QString FilterText(const SaveFilterRow& row) {
    QString label = Tr(row.label.c_str());
    // "Image files (*.png)" names its pattern already.
    if (label.isEmpty() || label.contains("(*")) {
        return label.isEmpty() ? QString::fromStdString(row.pattern) : label;
    }
    return QString("%1 (%2)").arg(label, QString::fromStdString(row.pattern));
}

std::optional<std::pair<std::string, size_t>> AskSavePathWithDialog(QWidget* parent, const QString& title,
                                                                    const std::string& startPath,
                                                                    const std::vector<SaveFilterRow>& rows) {
    QStringList filters;
    for (const SaveFilterRow& row : rows) filters << FilterText(row);
    // The first row is preselected; QFileDialog writes the row the user picked back into
    // `selected`.
    QString selected = filters.value(0);
    // The dialog asks before replacing a file and only takes existing folders.
    QString path = QFileDialog::getSaveFileName(parent, title, QString::fromStdString(startPath),
                                                filters.join(";;"), &selected);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // indexOf gives -1 when `selected` matches no row, so the index is clamped to 0 and always
    // names a row when rows is non-empty.
    size_t index = (size_t)std::max<qsizetype>(0, filters.indexOf(selected));
    return std::make_pair(path.toStdString(), index);
}

void WarnWithMessageBox(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, Tr("Warning"), text);
}

std::string FolderOf(const std::string& path) {
    // Suffixes are split off first, so the folder is searched only in the first part that
    // SplitEmbeddedSuffixes returns.
    std::string file = SplitEmbeddedSuffixes(path).first;
    size_t slash = file.rfind('/');
    // Only '/' counts as a separator; a bare file name yields an empty folder.
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string StartPathFor(const std::string& docPath) {
    return file::JoinPath(FolderOf(docPath), SuggestedSaveName(docPath));
}

// The history entry of the old name now stands for the new one.
void MoveHistoryEntry(AppSettings& s, const std::string& from, const std::string& to) {
    // With no entry under the old name, the history is left untouched.
    DocState* entry = FileHistory::Find(s, from);
    if (!entry) {
        return;
    }
    auto& states = s.FileStates;
    // Any other entry already under the new name is dropped, so exactly one entry holds `to`
    // afterwards. The entry found is kept because the pointers are compared.
    states.erase(std::remove_if(states.begin(), states.end(),
                                [&](const auto& ds) { return ds.get() != entry && ds->FilePath && *ds->FilePath == to; }),
                 states.end());
    entry->FilePath = to;
}

}  // namespace

FileCommandDialogs& FileDialogs() {
    // A function-local static whose members tests can assign; by default it holds the real dialog
    // and message box above.
    static FileCommandDialogs dialogs{AskSavePathWithDialog, WarnWithMessageBox};
    return dialogs;
}

bool SaveDocumentAs(FrameWindow* frame) {
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (!model || !frame->currentTab) {
        return false;
    }
    DocEngine* engine = model->engine();
    std::string docPath = frame->currentTab->filePath;
    std::vector<SaveFilterRow> rows =
        SaveAsFilters(model->engineKind(), engine->GetDefaultFileExt(), true, engine->IsImageCollection());
    auto answer = FileDialogs().askSavePath(frame, Tr("Save As"), StartPathFor(docPath), rows);
    // The dialog's loop may have seen the document go.
    if (!answer || frame->ctrl != model) {
        return false;
    }
    SaveRequest r;
    r.engine = engine;
    r.documentPath = docPath;
    // The index of the chosen row is passed together with the path. FormatForTarget then picks the
    // format for the resulting target from the same rows.
    r.target = WithFilterExtension(answer->first, rows, answer->second);
    r.format = FormatForTarget(r.target, rows);
    // Whether annotations go into the saved copy comes from the current settings, not from the
    // dialog.
    r.saveAnnotationsIntoDocument = CurrentSettings().AnnotationDefaults.SaveIntoDocument;
    std::string error;
    if (!SaveDocumentCopy(r, &error)) {
        FileDialogs().warn(frame, Tr("Failed to save a file") + "\n\n" + QString::fromStdString(error));
        return false;
    }
    return true;
}

bool RenameDocument(FrameWindow* frame) {
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (!model || !frame->currentTab) {
        return false;
    }
    std::string oldPath = frame->currentTab->filePath;
    // Only the first row is offered, which is why the row index used below is always 0.
    std::vector<SaveFilterRow> rows = {
        SaveAsFilters(model->engineKind(), model->engine()->GetDefaultFileExt(), true, false).front()};
    auto answer = FileDialogs().askSavePath(frame, Tr("Rename To"), StartPathFor(oldPath), rows);
    if (!answer || frame->ctrl != model) {
        return false;
    }
    std::string newPath = WithFilterExtension(answer->first, rows, 0);
    // Choosing the same path changes nothing: the document is neither closed nor moved.
    if (newPath == oldPath) {
        return false;
    }
    AppSettings& s = CurrentSettings();
    // The view goes into the history entry, which follows the file.
    RecordFramesInSettings(s);
    // The document is closed before the move; OpenDocument below reuses its tab in the same frame.
    CloseDocument(frame, true, true);
    std::string error;
    bool moved = MoveFileReplacing(oldPath, newPath, &error);
    if (moved) {
        // The history entry is moved only after a successful move, so on failure it stays under
        // the old name.
        MoveHistoryEntry(s, oldPath, newPath);
    }
    OpenRequest r;
    // On failure the document is reopened from its old path, so the frame shows it either way.
    r.path = moved ? newPath : oldPath;
    r.window = frame;
    r.reuseTab = true;
    r.placeWindow = false;
    OpenDocument(r);
    if (!moved && frame->notifications) {
        ShowNotification(*frame->notifications, Tr("Failed to rename the file!"), 0,
                         NotificationGroup::GroupActionResponse);
    }
    // Saves the recorded view and the moved history entry.
    SaveSettings();
    return moved;
}
