// Frames for widget tests: opening a document in a shown frame and closing
// every frame between tests.
#pragma once

#include <string>

class FrameWindow;

namespace testsupport {

// Opens `path` as the Open command does, then shows its frame at dx x dy and
// lets it lay out; null when nothing opened.
FrameWindow* OpenShown(const std::string& path, int dx, int dy);
// Closes every frame without asking, as a test's tear-down needs.
void CloseAllFrames();
// Settings most window tests start from: tabs, nothing remembered between
// documents or runs, continuous pages at 100%, and the program kept alive
// when its last frame closes.
void UseWindowTestSettings();

}  // namespace testsupport
