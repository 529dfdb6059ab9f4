// The remembered documents (AppSettings::FileStates, most recent first) and
// how a view's state moves between a controller and its record.
//
// Threading: UI thread only, like the settings.
#pragma once

#include <string_view>

#include "app/Settings.h"
#include "display/DocController.h"

namespace FileHistory {

// The record for `path`, or null.
DocState* Find(AppSettings& settings, std::string_view path);
// Records that `path` was opened: its record (made when missing) moves to
// the front and its open count grows.
DocState* MarkOpened(AppSettings& settings, std::string_view path);

}  // namespace FileHistory

// The fields a controller writes, copied into a remembered record.
void StoreControllerState(const ControllerState& from, DocState& to);
