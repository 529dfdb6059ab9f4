/*
 * Turns a link's destination into an action in a frame. FollowLinkInFrame asks PlanFollowLink what
 * the destination means for the shown document, then scrolls the active controller, hands URLs to
 * other programs, opens a linked or embedded document in this program (or brings forward the frame
 * already showing it), saves an attachment, or posts one of the frame's commands. Opening a linked
 * file that cannot be shown here cleans up the tab it left and falls back to another program. The
 * only shared state is the save-location hook, replaced through SetSaveAttachmentAsker.
 */
#include "ui/LinkFollower.h"

#include <QFileDialog>
#include <QMetaObject>

#include "app/Commands.h"
#include "app/ExternalOpen.h"
#include "app/Policy.h"
#include "display/DocController.h"
#include "display/LinkTarget.h"
#include "utils/FileUtil.h"
#include "ui/FrameDdeHost.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/UiText.h"

namespace {

// Empty until SetSaveAttachmentAsker sets it; while empty, SaveAttachment shows the Qt save dialog
// instead.
SaveAttachmentAsker gSaveAsker;

void ShowLoadError(FrameWindow* frame, const std::string& path) {
    if (frame->notifications) {
        ShowNotification(*frame->notifications, TrFormat("Error loading %s", {path}), 0,
                         NotificationGroup::GroupActionResponse);
    }
}

// Switches to the first tab with this exact path, unless that tab is already the current one, then
// raises the frame even when no tab matched.
void BringToFront(FrameWindow* frame, const std::string& path) {
    for (auto& tab : frame->tabs) {
        if (tab->filePath == path && tab.get() != frame->currentTab) {
            SwitchToTab(frame, tab.get());
            break;
        }
    }
    frame->show();
    frame->raise();
    frame->activateWindow();
}

// After a failed open: the tab (or frame) left without a document goes.
void DropFailedOpen(FrameWindow* origin, FrameWindow* target, const std::string& path) {
    // Acts only on the leftover of a failed open: a current tab for this path with no controller.
    // Any other state of the target is left untouched.
    if (!target || target->ctrl || !target->currentTab || target->currentTab->filePath != path) {
        return;
    }
    CloseTab(target, target->currentTab);
    // The link's own frame stays open even when it has no tabs left; only a frame the open created
    // and left empty is closed, with forceClose set.
    if (target != origin && target->tabs.empty()) {
        CloseFrame(target, false, true);
    }
}

void OpenLinkedFile(FrameWindow* frame, PageDestination* dest, const std::string& linkPath) {
    std::string path = ResolveLinkedFile(frame->ctrl->DocumentPath(), linkPath);
    if (path.empty()) {
        return;  // absolute paths are never followed
    }
    // A frame already showing the file is brought forward, so the file is not opened a second
    // time.
    FrameWindow* target = FindFrameForFile(path, true);
    if (target) {
        BringToFront(target, path);
    } else {
        if (!file::Exists(path)) {
            ShowLoadError(frame, path);
            return;
        }
        OpenRequest r;
        r.path = path;
        r.window = frame;
        target = OpenDocument(r);
        // OpenDocument may return null, a frame whose current tab is another file, or a tab
        // without a controller; each of these counts as a failed open.
        if (!target || !target->ctrl || !target->currentTab || target->currentTab->filePath != path) {
            DropFailedOpen(frame, target, path);
            // Not a document we show: another program may, if its type is safe.
            if (!OpenFileExternally(path)) {
                ShowLoadError(frame, path);
            }
            return;
        }
    }
    // The destination is looked up in the target's controller, which may belong to another frame
    // than the clicked link.
    DocController* ctrl = target->ctrl;
    if (!ctrl) {
        return;
    }
    std::string name = dest->GetDestName();
    if (!name.empty()) {
        // A named destination is resolved in the opened document; when the name is not found, the
        // document stays where it opened.
        if (std::unique_ptr<PageDestination> named = ctrl->FindNamedDestination(name)) {
            ctrl->ScrollToDestination(named.get());
        }
    } else if (ctrl->IsValidPage(dest->GetDestPageNo())) {
        ctrl->ScrollToDestination(dest);
    }
}

void OpenEmbeddedDocument(FrameWindow* frame, const std::string& path) {
    if (FrameWindow* shown = FindFrameForFile(path, true)) {
        BringToFront(shown, path);
        return;
    }
    OpenRequest r;
    r.path = path;
    r.window = frame;
    if (FrameWindow* opened = OpenDocument(r)) {
        opened->raise();
        opened->activateWindow();
    }
}

void SaveAttachment(FrameWindow* frame, PageDestination* dest, const std::string& fileSpec) {
    // Without disk access the link does nothing, and no notice is shown.
    if (!policy::HasPermission(policy::kDiskAccess)) {
        return;
    }
    QString suggested = QString::fromStdString(std::string(file::BaseName(fileSpec)));
    QString chosen = gSaveAsker ? gSaveAsker(frame, suggested)
                                : QFileDialog::getSaveFileName(frame, Tr("Save As"), suggested);
    if (chosen.isEmpty()) {
        return;
    }
    std::string out = chosen.toStdString();
    // Whatever SaveEmbedded reports is taken as the outcome, so a failed write to the chosen path
    // also ends in the notification below.
    bool saved = dest->SaveEmbedded([&out](const std::vector<uint8_t>& data) {
        return file::WriteAll(out, data.data(), data.size());
    });
    if (!saved && frame->notifications) {
        ShowNotification(*frame->notifications, Tr("Failed to save a file"), 0,
                         NotificationGroup::GroupActionResponse);
    }
}

}  // namespace

void SetSaveAttachmentAsker(SaveAttachmentAsker asker) {
    gSaveAsker = std::move(asker);
}

void FollowLinkInFrame(FrameWindow* frame, PageDestination* dest) {
    // A frame without a controller (no document, or a failed load) ignores links.
    if (!frame || !dest || !frame->ctrl) {
        return;
    }
    DocController* ctrl = frame->ctrl;
    // The plan is made from the destination and the path of the document it belongs to; the switch
    // below only carries it out.
    LinkAction action = PlanFollowLink(*dest, ctrl->DocumentPath());
    switch (action.kind) {
        case LinkActionKind::None: break;
        case LinkActionKind::ScrollTo: ctrl->ScrollToDestination(dest); break;
        case LinkActionKind::OpenUrl: OpenUrlExternally(action.target); break;
        case LinkActionKind::OpenFile: OpenLinkedFile(frame, dest, action.target); break;
        case LinkActionKind::OpenEmbedded: OpenEmbeddedDocument(frame, action.target); break;
        case LinkActionKind::SaveEmbedded: SaveAttachment(frame, dest, action.target); break;
        case LinkActionKind::NextPage: ctrl->NextPage(); break;
        case LinkActionKind::PrevPage: ctrl->PreviousPage(false); break;
        case LinkActionKind::FirstPage: ctrl->FirstPage(); break;
        case LinkActionKind::LastPage: ctrl->LastPage(); break;
        case LinkActionKind::GoBack: ctrl->MoveInHistory(-1); break;
        case LinkActionKind::GoForward: ctrl->MoveInHistory(1); break;
        case LinkActionKind::FullScreen:
            // Posted like a menu command, after the click is done with.
            QMetaObject::invokeMethod(frame, [frame] { EnterFullScreen(frame, false); }, Qt::QueuedConnection);
            break;
        // Posted like menu commands, after the click is done with.
        case LinkActionKind::FindDialog:
            QMetaObject::invokeMethod(frame, [frame] { DispatchCommand(frame, CmdFindFirst); }, Qt::QueuedConnection);
            break;
        case LinkActionKind::SaveAsDialog:
            QMetaObject::invokeMethod(frame, [frame] { DispatchCommand(frame, CmdSaveAs); }, Qt::QueuedConnection);
            break;
        case LinkActionKind::PrintDialog:
            QMetaObject::invokeMethod(frame, [frame] { DispatchCommand(frame, CmdPrint); }, Qt::QueuedConnection);
            break;
        case LinkActionKind::GoToPageDialog:
        case LinkActionKind::ZoomToDialog:
            // These dialogs come with the frame's commands; until then the
            // link does nothing.
            break;
    }
}
