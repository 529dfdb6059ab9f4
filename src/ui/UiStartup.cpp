#include "ui/UiStartup.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "display/FixedPageModel.h"
#include "ui/FrameWindow.h"
#include "utils/UiThread.h"

void InstallQtUiPoster() {
    QCoreApplication* app = QCoreApplication::instance();
    SetUiPoster([app](UiTask task) {
        QMetaObject::invokeMethod(app, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    });
}

static void ApplyStartNavigation(FrameWindow* frame, const StartupOptions& opts) {
    FixedPageModel* model = frame && frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (!model) {
        return;
    }
    if (opts.startDisplayMode != 0) {
        model->ChangeDisplayMode((DisplayMode)opts.startDisplayMode);
    }
    if (opts.startZoom != kZoomInvalid) {
        model->SetZoom(opts.startZoom);
    }
    if (opts.startPage > 0 && model->IsValidPage(opts.startPage)) {
        model->ShowPage(opts.startPage, true);
    }
    if (opts.startScrollX != -1 || opts.startScrollY != -1) {
        ViewPosition pos = model->CapturePosition();
        pos.x = opts.startScrollX;
        pos.y = opts.startScrollY;
        model->RestorePosition(pos);
    }
}

int OpenStartupWindows(const StartupOptions& opts) {
    bool first = true;
    for (const std::string& path : opts.filesToOpen) {
        OpenRequest r;
        r.path = path;
        FrameWindow* frame = OpenDocument(r);
        if (first && frame) {
            ApplyStartNavigation(frame, opts);
        }
        first = false;
    }
    if (Frames().empty()) {
        FrameWindow* frame = CreateFrame();
        frame->show();
    }
    return (int)Frames().size();
}
