/*
 * Opens documents into shown, laid-out frames, closes all frames, and resets the shared settings
 * that window tests start from.
 */
#include "UiTestSupport.h"

#include <QApplication>

#include "app/SettingsStore.h"
#include "display/DisplayMode.h"
#include "ui/AppShutdown.h"
#include "ui/FrameWindow.h"

namespace testsupport {

FrameWindow* OpenShown(const std::string& path, int dx, int dy) {
    FrameWindow* frame = OpenDocument({.path = path});
    if (frame) {
        frame->resize(dx, dy);
        frame->show();
        // processEvents lets the resize and show take effect before the caller measures anything.
        QApplication::processEvents();
    }
    return frame;
}

// Frames() is read again on each pass, so the loop ends only once closing has emptied it.
void CloseAllFrames() {
    while (!Frames().empty()) CloseFrame(Frames().back(), false, true);
}

void UseWindowTestSettings() {
    AppSettings& s = CurrentSettings();
    s.UseTabs = true;
    s.RememberOpenedFiles = false;
    s.RememberStatePerDocument = false;
    s.DefaultDisplayModeValue = (int)DisplayMode::Continuous;
    s.DefaultZoomValue = 100;
    s.FileStates.clear();
    Ui().quitWhenLastFrameCloses = false;
}

}  // namespace testsupport
