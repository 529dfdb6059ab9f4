/*
 * Implements the DdeHost interface over the frame windows, so the command runner can find, open,
 * reload and navigate documents without knowing about frames. Most methods forward to the frame
 * functions or to the frame's controller, first checking that a controller exists. Files are
 * matched by identity on disk rather than by spelling. Current tabs are searched first and then,
 * when asked, background tabs, which get selected when found. HandleInstanceMessage decodes
 * messages from the instance channel and runs them through a fresh host.
 */
#include "ui/FrameDdeHost.h"

#include <QPointer>
#include <sys/stat.h>

#include "app/InstanceChannel.h"
#include "display/DisplayMode.h"
#include "display/FixedPageModel.h"
#include "ui/ForwardSearch.h"
#include "ui/FrameWindow.h"

namespace {

// The same file, as the system sees it: links and other spellings match.
bool SameFile(const std::string& a, const std::string& b) {
    // Equal strings match without touching the disk. Otherwise both paths must stat successfully
    // and share device and inode, so a missing file never matches a different spelling.
    if (a == b) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

FrameWindow* FindFrameForFile(const std::string& path, bool selectTab) {
    for (FrameWindow* frame : Frames()) {
        // Current tabs are searched first, so a document already on screen is preferred over the
        // same file in a background tab.
        if (frame->currentTab && SameFile(frame->currentTab->filePath, path)) return frame;
    }
    if (!selectTab) return nullptr;
    for (FrameWindow* frame : Frames()) {
        for (auto& tab : frame->tabs) {
            if (SameFile(tab->filePath, path)) {
                SwitchToTab(frame, tab.get());
                return frame;
            }
        }
    }
    return nullptr;
}

void BringFrameToForeground(FrameWindow* frame) {
    // A minimized frame is restored before it is shown, raised and activated.
    if (frame->isMinimized()) frame->showNormal();
    frame->show();
    frame->raise();
    frame->activateWindow();
}

bool GoToNamedDestination(FrameWindow* frame, const std::string& name) {
    if (!frame->ctrl) return false;
    std::unique_ptr<PageDestination> dest = frame->ctrl->FindNamedDestination(name);
    if (!dest) return false;
    frame->ctrl->ScrollToDestination(dest.get());
    return true;
}

FrameWindow* FrameDdeHost::FindFrameForFile(const std::string& path, bool selectTab) {
    return ::FindFrameForFile(path, selectTab);
}

FrameWindow* FrameDdeHost::FindFrameForSource(const std::string& source) {
    return ::FindFrameForSource(source);
}

FrameWindow* FrameDdeHost::OpenDocument(const std::string& path, bool newWindow) {
    // An empty, unshown frame is where the loader puts a document in any
    // mode; the loader then places and shows it as a new window.
    QPointer<FrameWindow> fresh = newWindow ? CreateFrame() : nullptr;
    FrameWindow* frame = ::OpenDocument({.path = path, .window = fresh});
    // When the load fails, the frame made for it is force-closed and deleted, even if it is the
    // only frame. The QPointer is null if the frame went away during the load, and then nothing is
    // closed.
    if (!frame && fresh) CloseFrame(fresh, false, true);
    return frame;
}

std::string FrameDdeHost::CurrentFilePath(FrameWindow* frame) {
    return frame->currentTab ? frame->currentTab->filePath : std::string();
}

bool FrameDdeHost::HasController(FrameWindow* frame) {
    return frame->ctrl != nullptr;
}

void FrameDdeHost::ReloadDocument(FrameWindow* frame, bool automatic) {
    ::ReloadDocument(frame, automatic);
}

void FrameDdeHost::BringToForeground(FrameWindow* frame) {
    BringFrameToForeground(frame);
}

int FrameDdeHost::PageCount(FrameWindow* frame) {
    return frame->ctrl ? frame->ctrl->PageCount() : 0;
}

void FrameDdeHost::GoToPage(FrameWindow* frame, int page) {
    if (frame->ctrl) frame->ctrl->ShowPage(page, true);
}

void FrameDdeHost::GoToNamedDest(FrameWindow* frame, const std::string& name) {
    GoToNamedDestination(frame, name);
}

void FrameDdeHost::SetDisplayMode(FrameWindow* frame, int displayMode) {
    // Only codes 1 to 6 are passed on, cast straight to DisplayMode; any other value is ignored.
    if (frame->ctrl && displayMode >= 1 && displayMode <= 6) {
        frame->ctrl->ChangeDisplayMode((DisplayMode)displayMode);
    }
}

void FrameDdeHost::SetZoom(FrameWindow* frame, float zoom) {
    // Outside the zoom range a model cannot lay pages out.
    if (frame->ctrl && IsValidZoom(zoom)) frame->ctrl->SetZoom(zoom);
}

bool FrameDdeHost::IsFixedPage(FrameWindow* frame) {
    return frame->ctrl && frame->ctrl->AsFixedPage();
}

void FrameDdeHost::ScrollTo(FrameWindow* frame, int x, int y) {
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (!model) return;
    // The page and other parts of the captured position are kept; only x and y are replaced.
    ViewPosition pos = model->CapturePosition();
    pos.x = x;
    pos.y = y;
    model->RestorePosition(pos);
}

bool FrameDdeHost::ForwardSearch(FrameWindow* frame, const std::string& source, int line, int column) {
    return ForwardSearchInFrame(frame, source, line, column);
}

uint32_t HandleInstanceMessage(const ChannelMessage& msg) {
    // Only command messages are handled; every other tag gives 0.
    if (msg.tag != kChannelTagCommand) return 0;
    std::optional<std::u16string> text = CommandTextFromPayload(msg.payload);
    // An empty command text brings forward the frame created last, since Frames() keeps creation
    // order. A payload that cannot be decoded gives 0.
    if (text && text->empty()) {
        if (!Frames().empty()) BringFrameToForeground(Frames().back());
        return 0;
    }
    // A fresh host is made for each message; it holds no state.
    FrameDdeHost host;
    return text ? RunDdeCommands(*text, host) : 0;
}
