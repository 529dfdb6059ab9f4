/*
 * Finds and reorders the remembered document records in AppSettings::FileStates by exact path, and
 * copies a controller's view state into one of them.
 */
#include "app/FileHistory.h"

#include <algorithm>

namespace FileHistory {

DocState* Find(AppSettings& settings, std::string_view path) {
    for (auto& ds : settings.FileStates) {
        // Exact string comparison; records without a FilePath are passed over.
        if (ds->FilePath && *ds->FilePath == path) {
            return ds.get();
        }
    }
    return nullptr;
}

DocState* MarkOpened(AppSettings& settings, std::string_view path) {
    auto& list = settings.FileStates;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<DocState>& ds) {
        return ds->FilePath && *ds->FilePath == path;
    });
    std::unique_ptr<DocState> ds;
    if (it != list.end()) {
        // The unique_ptr is moved, so pointers to this DocState stay valid while it goes to the
        // front.
        ds = std::move(*it);
        list.erase(it);
    } else {
        ds = NewDocState(path);
    }
    ds->OpenCount++;
    ds->IsMissing = false;
    list.insert(list.begin(), std::move(ds));
    return list.front().get();
}

}  // namespace FileHistory

void StoreControllerState(const ControllerState& from, DocState& to) {
    to.FilePath = from.filePath;
    to.UseDefaultState = from.useDefaultState;
    to.DisplayMode = from.displayMode;
    to.ScrollPos.X = from.scrollPos.x;
    to.ScrollPos.Y = from.scrollPos.y;
    to.PageNo = from.pageNo;
    to.Zoom = from.zoom;
    to.Rotation = from.rotation;
    to.DisplayR2L = from.displayR2L;
    // An empty key leaves the stored key in place.
    if (!from.decryptionKey.empty()) {
        to.DecryptionKey = from.decryptionKey;
    }
    to.ReparseIdx = from.reparseIdx;
}
