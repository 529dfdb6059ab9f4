#include "UiTestSupport.h"

#include <QApplication>

#include "ui/FrameWindow.h"

namespace testsupport {

FrameWindow* OpenShown(const std::string& path, int dx, int dy) {
    FrameWindow* frame = OpenDocument({.path = path});
    if (frame) {
        frame->resize(dx, dy);
        frame->show();
        QApplication::processEvents();
    }
    return frame;
}

void CloseAllFrames() {
    while (!Frames().empty()) CloseFrame(Frames().back(), false, true);
}

}  // namespace testsupport
