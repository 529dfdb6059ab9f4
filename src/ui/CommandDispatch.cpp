// Every command of a frame, handed to the part that carries it out: the
// frame (open, close, full screen, tabs), the document's controller (pages,
// layout, zoom, rotation, history) or the application (quit, settings).
#include <QApplication>
#include <QMenuBar>
#include <QMetaObject>

#include "app/Commands.h"
#include "app/ExternalOpen.h"
#include "app/MenuDefs.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/AppShutdown.h"
#include "ui/FileCommands.h"
#include "ui/FindUi.h"
#include "ui/FramePanes.h"
#include "ui/PrintUi.h"
#include "ui/TocPane.h"
#include "ui/Toolbar.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/Notifications.h"
#include "ui/UiText.h"

namespace {

bool IsLiveFrame(FrameWindow* frame) {
    // The frame is compared against the live list rather than dereferenced, so a pointer to a
    // frame already closed is detected.
    const auto& frames = Frames();
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

// An empty window that is the only one stays open.
void CloseCurrentDocument(FrameWindow* frame) {
    if (frame->currentTab) {
        CloseTab(frame, frame->currentTab);
    } else if (Frames().size() > 1) {
        // An empty window among others goes away.
        frame->close();
    }
}

// Full screen and presentation are left before either is entered, so that
// one replaces the other.
void ToggleFullScreen(FrameWindow* frame, bool presentation) {
    // enter is decided before leaving, since leaving clears the flags. Example: in full screen,
    // Presentation gives enter true, leaves full screen, then presents; FullScreen again gives
    // enter false and only leaves.
    bool enter = presentation ? !frame->presentation : !frame->fullScreen;
    if (frame->presentation || frame->fullScreen) {
        ExitFullScreen(frame);
    }
    if (enter) {
        EnterFullScreen(frame, presentation);
    }
}

// Comic books read right to left or left to right; the pages in view stay.
void ToggleMangaMode(FixedPageModel* model) {
    // The position is captured before the flip because laying pages out the other way moves them.
    ViewPosition pos = model->CapturePosition();
    model->SetRightToLeft(!model->rightToLeft());
    model->LayoutPages(model->ZoomSetting(), model->rotation());
    model->RestorePosition(pos);
}

void ApplyViewToggle(FrameWindow* frame, int id) {
    DocController* ctrl = frame->ctrl;
    // ToggleView may return a mode, a zoom, both or neither; only those present are applied. It
    // reads the current tab's saved view.
    ViewChange change = ToggleView(id, ctrl->CurrentDisplayMode(), ctrl->ZoomSetting(), frame->currentTab->savedView);
    if (change.mode) {
        ctrl->ChangeDisplayMode(*change.mode);
    }
    if (change.zoom) {
        ctrl->SetZoom(*change.zoom);
    }
}

bool OpenRecentFile(FrameWindow* frame, int index) {
    // index counts from the first history entry; out of range returns false without opening
    // anything.
    std::vector<std::string> recent = RecentFilesForMenu(CurrentSettings());
    if (index < 0 || index >= (int)recent.size()) {
        return false;
    }
    OpenRequest r;
    r.path = recent[(size_t)index];
    r.window = frame;
    r.showWindow = true;
    r.placeWindow = true;
    return OpenDocument(r) != nullptr;
}

// The settings file in the program the system opens text files with.
bool OpenSettingsFile() {
    const std::string& path = GlobalSettingsStore().FilePath();
    // With no settings file path nothing is launched; saving first makes the file show the current
    // values.
    if (path.empty()) {
        return false;
    }
    SaveSettings();
    return LaunchProgram({"xdg-open", path});
}

// Ctrl+C outside the toolbar's boxes (they copy their own text).
bool CopySelection(FrameWindow* frame) {
    // Without the copy permission the command fails silently.
    if (!policy::HasPermission(policy::kCopySelection)) {
        return false;
    }
    if (CopySelectionToClipboard(frame)) {
        return true;
    }
    // The hint how to select is shown only for fixed-page documents.
    if (frame->ctrl && frame->ctrl->AsFixedPage() && frame->notifications) {
        ShowNotification(*frame->notifications, Tr("Select content with Ctrl+left mouse button"));
    }
    return false;
}

bool RunTextCommand(FrameWindow* frame, int id) {
    switch (id) {
        case CmdFindFirst: return RunFindCommand(frame);
        case CmdFindNext: return FindAgain(frame, true);
        case CmdFindPrev: return FindAgain(frame, false);
        case CmdFindMatchCase: {
            const FindBoxHooks& h = GetFindBoxHooks();
            if (h.matchCase) {
                SetFindMatchCase(frame, h.matchCase(frame));
            }
            return true;
        }
        case CmdFindNextSel: return FindSelectedText(frame, true);
        case CmdFindPrevSel: return FindSelectedText(frame, false);
        case CmdCopySelection: return CopySelection(frame);
        case CmdSelectAll: SelectAllText(frame); return true;
        default: return false;
    }
}

bool RunDocumentCommand(FrameWindow* frame, int id) {
    DocController* ctrl = frame->ctrl;
    FixedPageModel* model = ctrl ? ctrl->AsFixedPage() : nullptr;
    // Without a controller every document command, including the find and copy commands reached
    // through RunTextCommand, returns false.
    if (!ctrl) {
        return false;
    }
    // Zoom commands are matched before the switch and need no fixed-page model.
    if (IsZoomCommand(id)) {
        ctrl->SetZoom(ZoomForCommand(id));
        return true;
    }
    switch (id) {
        case CmdViewSinglePage:
        case CmdViewFacing:
        case CmdViewBook: ctrl->ChangeDisplayMode(DisplayModeForCommand(id), true); return true;
        case CmdViewContinuous: ctrl->ChangeDisplayMode(ToggledContinuous(ctrl->CurrentDisplayMode())); return true;
        case CmdViewMangaMode:
            if (!model) return false;
            ToggleMangaMode(model);
            return true;
        case CmdRotateLeft:
        case CmdRotateRight:
            if (!model) return false;
            // Left subtracts 90 degrees and right adds 90 to the current rotation.
            model->RotateBy(id == CmdRotateLeft ? -90 : 90);
            return true;
        case CmdGoToPage:
            // With the toolbar showing, its page box is where a page is typed.
            if (!frame->fullScreen && !frame->presentation && !ctrl->AsReflow()) {
                return FocusPageBox(frame);
            }
            return false;
        case CmdGoToNextPage: return ctrl->NextPage();
        case CmdGoToPrevPage: return ctrl->PreviousPage();
        case CmdGoToFirstPage: return ctrl->FirstPage();
        case CmdGoToLastPage: return ctrl->LastPage();
        case CmdGoBack: ctrl->MoveInHistory(-1); return true;
        case CmdGoForward: ctrl->MoveInHistory(1); return true;
        case CmdZoomIn: ctrl->SetZoom(ctrl->NextZoomStep(kZoomMax)); return true;
        case CmdZoomOut: ctrl->SetZoom(ctrl->NextZoomStep(kZoomMin)); return true;
        case CmdFitWidthContinuous:
        case CmdFitSinglePage: ApplyViewToggle(frame, id); return true;
        case CmdRefresh: ReloadDocument(frame, false); return true;
        default: return RunTextCommand(frame, id);
    }
}

}  // namespace

static bool RunCommand(FrameWindow* frame, int id);

bool DispatchCommand(FrameWindow* frame, int id) {
    // A command runs only for a frame still open and only when enabled for that frame's state.
    if (!frame || !IsLiveFrame(frame) || !IsCommandEnabled(id, CommandContextFor(frame))) {
        return false;
    }
    bool done = RunCommand(frame, id);
    // Page, zoom and layout changes show on the toolbar's buttons.
    if (IsLiveFrame(frame)) {
        UpdateToolbarState(frame);
    }
    return done;
}

static bool RunCommand(FrameWindow* frame, int id) {
    // History commands form one contiguous id range; CmdFileHistoryFirst + 2 opens the third
    // recent file.
    if (id >= CmdFileHistoryFirst && id <= CmdFileHistoryLast) {
        return OpenRecentFile(frame, id - CmdFileHistoryFirst);
    }
    switch (id) {
        case CmdOpen:
        case CmdOpenToolbar: ShowOpenDialog(frame); return true;
        case CmdClose:
        case CmdCloseToolbar: CloseCurrentDocument(frame); return true;
        case CmdExit:
            // Quitting frees the frames, the widget this command came
            // through among them: it waits until that has returned.
            QMetaObject::invokeMethod(qApp, [] { QuitApplication(); }, Qt::QueuedConnection);
            return true;
        case CmdPresentation: ToggleFullScreen(frame, true); return true;
        case CmdFullScreen: ToggleFullScreen(frame, false); return true;
        case CmdToggleMenubar:
            if (frame->menus) {
                // The hidden flag is flipped first and then applied to the menu bar.
                frame->menus->menuHidden = !frame->menus->menuHidden;
                UpdateMenuBarVisibility(frame);
            }
            return true;
        case CmdAdvancedOptions: return OpenSettingsFile();
        case CmdViewBookmarks: ToggleToc(frame); return true;
        case CmdShowToolbar: ToggleToolbarSetting(); return true;
        case CmdMoveFrameFocus: MoveFrameFocus(frame); return true;
        case CmdSaveAs: return SaveDocumentAs(frame);
        case CmdPrint:
        case CmdPrintToolbar: return ShowPrintDialog(frame, false);
        case CmdRename: return RenameDocument(frame);
        default: return RunDocumentCommand(frame, id);
    }
}
