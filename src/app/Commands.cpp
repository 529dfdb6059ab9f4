/*
 * Describes every frame command by an inclusive id range that carries the permissions it needs
 * and, for unbuilt features, a pending-feature name, and turns a CommandContext into enabled and
 * checked states. StateOfCommand looks the id up with FindCommand and enables it only when every
 * needed policy bit is granted, no feature is pending and RulesAllow agrees. It computes the mark
 * separately through CheckedNow, which reads the document's mode and zoom or, with no document,
 * the default ones. The zoom table translates between zoom commands and zoom values in both
 * directions. ToggleView plans the two toolbar view toggles and records the view they leave in a
 * caller-owned SavedView, the only state written here.
 */
#include "app/Commands.h"

#include <algorithm>
#include <cmath>

#include "app/Policy.h"

namespace {

using namespace policy;

// Features that are not built yet; the commands they will carry out stay in
// the menus, disabled, until then.
constexpr const char* kFavorites = "favorites";
// Each name is stored as a CommandInfo::pendingFeature, and StateOfCommand disables any command
// whose entry carries one, whatever the rules or permissions say.
constexpr const char* kPropertiesWindow = "dialogs: document properties";
constexpr const char* kZoomDialog = "dialogs: custom zoom";
constexpr const char* kOptionsDialog = "dialogs: options";
constexpr const char* kLanguageDialog = "dialogs: change language";
constexpr const char* kAboutWindow = "about window";
constexpr const char* kMakerWebPages = "the maker's web pages";
constexpr const char* kExternalViewers = "external viewers";
constexpr const char* kOtherPrograms = "opening in other installed readers";
constexpr const char* kMailRecipient = "sending by e-mail";
// The platform has no shell shortcuts (".lnk") to save a place into.
constexpr const char* kShellShortcuts = "bookmark shortcuts";
constexpr const char* kStartPage = "start page";

// An inclusive id range and its shared entry. FindCommand takes the first range that contains an
// id, so ranges must not overlap, and ids between ranges (such as 404 or 439) are no command at
// all.
struct Range {
    int first, last;
    // Its id names the range's first command; FindCommand overwrites it with the id asked for, so
    // CmdFindNext reports itself rather than CmdFindFirst.
    CommandInfo info;
};

// Every command of the frame with what it needs. Ids within one range
// share their entry.
const Range kCommands[] = {
    {CmdOpen, CmdOpen, {CmdOpen, kDiskAccess}},
    {CmdOpenToolbar, CmdOpenToolbar, {CmdOpenToolbar, kDiskAccess}},
    {CmdClose, CmdClose, {CmdClose}},
    {CmdCloseToolbar, CmdCloseToolbar, {CmdCloseToolbar}},
    {CmdSaveAs, CmdSaveAs, {CmdSaveAs, kDiskAccess}},
    {CmdPrint, CmdPrint, {CmdPrint, kPrinterAccess}},
    {CmdPrintToolbar, CmdPrintToolbar, {CmdPrintToolbar, kPrinterAccess}},
    {CmdExit, CmdExit, {CmdExit}},
    {CmdRefresh, CmdRefresh, {CmdRefresh}},
    {CmdSaveBookmarkShortcut, CmdSaveBookmarkShortcut, {CmdSaveBookmarkShortcut, kDiskAccess, kShellShortcuts}},
    {CmdSendByEmail, CmdSendByEmail, {CmdSendByEmail, kDiskAccess, kMailRecipient}},
    {CmdProperties, CmdProperties, {CmdProperties, 0, kPropertiesWindow}},
    {CmdViewSinglePage, CmdViewMangaMode, {CmdViewSinglePage}},
    {CmdRotateLeft, CmdRotateRight, {CmdRotateLeft}},
    {CmdViewBookmarks, CmdViewBookmarks, {CmdViewBookmarks}},
    {CmdPresentation, CmdPresentation, {CmdPresentation, kFullscreenAccess}},
    {CmdShowToolbar, CmdShowToolbar, {CmdShowToolbar}},
    {CmdCopySelection, CmdCopySelection, {CmdCopySelection}},
    {CmdFullScreen, CmdFullScreen, {CmdFullScreen, kFullscreenAccess}},
    {CmdSelectAll, CmdSelectAll, {CmdSelectAll, kCopySelection}},
    {CmdToggleMenubar, CmdToggleMenubar, {CmdToggleMenubar}},
    {CmdCopyImage, CmdCopyComment, {CmdCopyImage, kCopySelection}},
    {CmdGoToNextPage, CmdGoToLastPage, {CmdGoToNextPage}},
    {CmdGoToPage, CmdGoToPage, {CmdGoToPage}},
    {CmdFindFirst, CmdFindMatchCase, {CmdFindFirst}},
    {CmdZoomFitPage, CmdZoomFitContent, {CmdZoomFitPage}},
    {CmdZoomCustom, CmdZoomCustom, {CmdZoomCustom, 0, kZoomDialog}},
    {CmdOpenWithAcrobat, CmdOpenWithHtmlHelp, {CmdOpenWithAcrobat, kDiskAccess, kOtherPrograms}},
    {CmdStartPageOpen, CmdStartPageOpen, {CmdStartPageOpen, kDiskAccess, kStartPage}},
    {CmdStartPagePin, CmdStartPageRemove, {CmdStartPagePin, kDiskAccess | kSavePreferences, kStartPage}},
    {CmdOpenWithExternalFirst, CmdOpenWithExternalLast, {CmdOpenWithExternalFirst, kDiskAccess, kExternalViewers}},
    {CmdFileHistoryFirst, CmdFileHistoryLast, {CmdFileHistoryFirst, kDiskAccess}},
    {CmdVisitWebsite, CmdVisitWebsite, {CmdVisitWebsite, kDiskAccess, kMakerWebPages}},
    {CmdAbout, CmdAbout, {CmdAbout, 0, kAboutWindow}},
    {CmdOptions, CmdOptions, {CmdOptions, kSavePreferences, kOptionsDialog}},
    {CmdChangeLanguage, CmdChangeLanguage, {CmdChangeLanguage, 0, kLanguageDialog}},
    {CmdTermsOfUse, CmdTermsOfUse, {CmdTermsOfUse, kDiskAccess, kMakerWebPages}},
    {CmdMoveFrameFocus, CmdMoveFrameFocus, {CmdMoveFrameFocus}},
    {CmdGoBack, CmdGoForward, {CmdGoBack}},
    {CmdFavoriteAdd, CmdFavoriteToggle, {CmdFavoriteAdd, kSavePreferences, kFavorites}},
    {CmdRename, CmdRename, {CmdRename, kDiskAccess}},
    {CmdFindNextSel, CmdFindPrevSel, {CmdFindNextSel}},
    {CmdAdvancedOptions, CmdAdvancedOptions, {CmdAdvancedOptions, kDiskAccess | kSavePreferences}},
    {CmdFavoriteFirst, CmdFavoriteLast, {CmdFavoriteFirst, kSavePreferences, kFavorites}},
    {CmdZoomIn, CmdZoomOut, {CmdZoomIn}},
    {CmdFitWidthContinuous, CmdFitSinglePage, {CmdFitWidthContinuous}},
};

struct ZoomRow {
    int id;
    float zoom;
};

// Searched in this order both ways: 100 finds CmdZoom100 before
// CmdZoomActualSize, and CmdZoomCustom (0) matches no real zoom.
constexpr ZoomRow kZoomTable[] = {
    {CmdZoom6400, 6400}, {CmdZoom3200, 3200}, {CmdZoom1600, 1600}, {CmdZoom800, 800},
    {CmdZoom400, 400},   {CmdZoom200, 200},   {CmdZoom150, 150},   {CmdZoom125, 125},
    {CmdZoom100, 100},   {CmdZoom50, 50},     {CmdZoom25, 25},     {CmdZoom12_5, 12.5f},
    {CmdZoom8_33, 8.33f}, {CmdZoomCustom, 0}, {CmdZoomFitPage, kZoomFitPage},
    {CmdZoomFitWidth, kZoomFitWidth}, {CmdZoomFitContent, kZoomFitContent},
    {CmdZoomActualSize, kZoomActualSize},
};

// Commands that need a document to act on.
constexpr int kNeedDocument[] = {
    CmdRotateLeft, CmdRotateRight, CmdGoToNextPage, CmdGoToPrevPage, CmdGoToFirstPage,
    CmdGoToLastPage, CmdGoBack, CmdGoForward, CmdGoToPage, CmdFindFirst, CmdSaveAs,
    CmdSaveBookmarkShortcut, CmdSendByEmail, CmdSelectAll, CmdCopySelection, CmdProperties,
    CmdPresentation, CmdOpenWithAcrobat, CmdOpenWithFoxit, CmdOpenWithPdfXchange, CmdRename,
    CmdPrint, CmdPrintToolbar, CmdRefresh, CmdZoomIn, CmdZoomOut, CmdFitWidthContinuous,
    CmdFitSinglePage, CmdFindNext, CmdFindPrev, CmdFindMatchCase, CmdFindNextSel, CmdFindPrevSel,
    CmdCopyImage, CmdCopyLinkTarget, CmdCopyComment, CmdFavoriteAdd, CmdFavoriteDel,
};

bool Contains(const int* first, const int* last, int id) {
    return std::find(first, last, id) != last;
}

// Table zooms include values such as 8.33f and 12.5f, so equality is tested within 0.001 rather
// than exactly; a value that is off only by float rounding still finds its row.
bool SameZoom(float a, float b) {
    return std::fabs(a - b) < 0.001f;
}

bool IsModeCommand(int id) {
    return id >= CmdViewSinglePage && id <= CmdViewMangaMode;
}

// The radio mark of the three layout rows follows the layout, continuous
// or not.
bool ModeRowChecked(int id, DisplayMode mode) {
    // Automatic and any other mode fall to the default, so no layout row is marked.
    switch (mode) {
        case DisplayMode::SinglePage:
        case DisplayMode::Continuous: return id == CmdViewSinglePage;
        case DisplayMode::Facing:
        case DisplayMode::ContinuousFacing: return id == CmdViewFacing;
        case DisplayMode::BookView:
        case DisplayMode::ContinuousBookView: return id == CmdViewBook;
        default: return false;
    }
}

}  // namespace

// The checks run in order and the first failing one decides: the document-only list, the mode and
// zoom ranges and the external viewers all need a document, then come the folder restrictions,
// then the per-command conditions. Example: CmdRename with a document, a file path and no plugin
// returns true from the switch, while a folder path fails it at the folder test.
bool RulesAllow(int id, const CommandContext& c) {
    if (Contains(std::begin(kNeedDocument), std::end(kNeedDocument), id) && !c.hasDocument) {
        return false;
    }
    // IsZoomCommand spans 440 to 457, so every zoom row, CmdZoomCustom included, is off without a
    // document; CmdZoomIn and CmdZoomOut are caught by the list instead.
    if ((IsModeCommand(id) || IsZoomCommand(id)) && !c.hasDocument) {
        return false;
    }
    if (id >= CmdOpenWithExternalFirst && id <= CmdOpenWithExternalLast && !c.hasDocument) {
        return false;
    }
    // A folder of images cannot be renamed, mailed or handed to a reader.
    if (c.pathIsFolder && (id == CmdRename || id == CmdSendByEmail || id == CmdOpenWithAcrobat ||
                           id == CmdOpenWithFoxit || id == CmdOpenWithPdfXchange)) {
        return false;
    }
    // These conditions add to the checks above: CmdGoBack, for instance, needs both a document and
    // history to go back to.
    switch (id) {
        case CmdClose:
        case CmdCloseToolbar: return c.anyFrameHasTab;
        case CmdViewBookmarks: return c.hasDocument && c.hasToc;
        case CmdGoBack: return c.canGoBack;
        case CmdGoForward: return c.canGoForward;
        case CmdRename: return c.pathIsFile && !c.pluginMode;
        case CmdSaveBookmarkShortcut: return !c.pluginMode;
        // Search is off only when the document is an image collection shown as fixed pages.
        case CmdFindFirst: return !(c.isFixedPage && c.isImageCollection);
        // Rotation and the comic-book order are fixed-page operations.
        case CmdRotateLeft:
        case CmdRotateRight:
        case CmdViewMangaMode: return c.isFixedPage;
        case CmdOpen:
        case CmdOpenToolbar:
        case CmdFullScreen:
        case CmdPresentation: return !c.pluginMode;
        // The menu bar stays hidden while the window covers the screen.
        case CmdToggleMenubar: return !c.fullScreen && !c.presentation;
        default: return true;
    }
}

namespace {

// With no document the marks follow the settings' defaults, so an empty frame still shows the
// default layout and zoom.
bool CheckedNow(int id, const CommandContext& c) {
    // Covers only the three radio layout rows (410 to 412); CmdViewContinuous is a check mark and
    // is handled in the switch.
    if (id >= CmdViewSinglePage && id <= CmdViewBook) {
        return ModeRowChecked(id, c.hasDocument ? c.displayMode : c.defaultDisplayMode);
    }
    if (IsZoomCommand(id)) {
        // Example: a zoom with no table row makes CommandForZoom return CmdZoomCustom, so only the
        // custom row is marked.
        float zoom = c.hasDocument ? c.zoom : c.defaultZoom;
        // 100% is both the actual size and the 100% row.
        return CommandForZoom(zoom) == id || (id == CmdZoomActualSize && SameZoom(zoom, kZoomActualSize));
    }
    switch (id) {
        case CmdViewContinuous:
            return IsContinuous(c.hasDocument ? c.displayMode : c.defaultDisplayMode);
        case CmdViewMangaMode: return c.rightToLeft;
        case CmdViewBookmarks: return c.hasDocument ? c.tocShown : c.showToc;
        case CmdFavoriteToggle: return c.showFavorites;
        case CmdShowToolbar: return c.showToolbar;
        default: return false;
    }
}

}  // namespace

// A linear scan over the ranges. An unknown id gives none, which StateOfCommand turns into
// disabled and unchecked.
std::optional<CommandInfo> FindCommand(int id) {
    for (const Range& r : kCommands) {
        if (id >= r.first && id <= r.last) {
            CommandInfo info = r.info;
            info.id = id;
            return info;
        }
    }
    return std::nullopt;
}

// The first row with that id wins. CmdZoomCustom gives its row's 0, and ids without a row, such as
// CmdZoomIn, fall back to kZoomActualSize.
float ZoomForCommand(int id) {
    for (const ZoomRow& row : kZoomTable) {
        if (row.id == id) {
            return row.zoom;
        }
    }
    return kZoomActualSize;
}

// Rows are tried in table order within SameZoom's tolerance; a value without a row, 175 for
// example, gives CmdZoomCustom.
int CommandForZoom(float zoom) {
    for (const ZoomRow& row : kZoomTable) {
        if (SameZoom(row.zoom, zoom)) {
            return row.id;
        }
    }
    return CmdZoomCustom;
}

// Spans 440 to 457: the fit rows, actual size, every percentage and CmdZoomCustom, but not
// CmdZoomIn or CmdZoomOut.
bool IsZoomCommand(int id) {
    return (id >= CmdZoomFitPage && id <= CmdZoomCustom);
}

// CmdViewContinuous and CmdViewMangaMode have no layout of their own here and give Automatic, like
// any other id.
DisplayMode DisplayModeForCommand(int id) {
    switch (id) {
        case CmdViewSinglePage: return DisplayMode::SinglePage;
        case CmdViewFacing: return DisplayMode::Facing;
        case CmdViewBook: return DisplayMode::BookView;
        default: return DisplayMode::Automatic;
    }
}

DisplayMode ToggledContinuous(DisplayMode mode) {
    switch (mode) {
        case DisplayMode::SinglePage: return DisplayMode::Continuous;
        case DisplayMode::Facing: return DisplayMode::ContinuousFacing;
        case DisplayMode::BookView: return DisplayMode::ContinuousBookView;
        case DisplayMode::Continuous: return DisplayMode::SinglePage;
        case DisplayMode::ContinuousFacing: return DisplayMode::Facing;
        case DisplayMode::ContinuousBookView: return DisplayMode::BookView;
        default: return mode;
    }
}

CommandState StateOfCommand(int id, const CommandContext& ctx) {
    std::optional<CommandInfo> info = FindCommand(id);
    if (!info) {
        return {};
    }
    CommandState state;
    // Granted only when every bit the entry needs is in ctx.policy, so an entry needing 0 is
    // always granted. Example: CmdStartPagePin needs kDiskAccess | kSavePreferences, so a context
    // granting just kDiskAccess leaves it disabled.
    bool granted = (ctx.policy & info->policy) == info->policy;
    state.enabled = granted && !info->pendingFeature && RulesAllow(id, ctx);
    // The mark does not depend on enabled, so a disabled row can still show its current check.
    state.checked = CheckedNow(id, ctx);
    return state;
}

ViewChange ToggleView(int id, DisplayMode currentMode, float currentZoom, SavedView& saved) {
    // Fit width pairs Continuous with kZoomFitWidth; every other id, CmdFitSinglePage included,
    // pairs SinglePage with kZoomFitPage.
    bool fitWidth = id == CmdFitWidthContinuous;
    DisplayMode targetMode = fitWidth ? DisplayMode::Continuous : DisplayMode::SinglePage;
    float targetZoom = fitWidth ? kZoomFitWidth : kZoomFitPage;
    ViewChange change;
    // When the view is already the target, the toggle goes back to the saved view, or changes
    // nothing when none is saved.
    if (currentMode == targetMode && SameZoom(currentZoom, targetZoom)) {
        if (saved.zoom != kZoomInvalid) {
            change.mode = saved.mode;
            change.zoom = saved.zoom;
        }
        return change;
    }
    // The mode is set only when it differs, while the zoom is always set.
    if (currentMode != targetMode) {
        change.mode = targetMode;
    }
    // Passing the target through the zoom table gives the row's stored value for it.
    change.zoom = ZoomForCommand(CommandForZoom(targetZoom));
    // Only the first toggle away records the view. While one is saved, switching between the two
    // toggles keeps the view from before the first, since both use the SavedView passed in.
    if (saved.zoom == kZoomInvalid) {
        saved.zoom = currentZoom;
        saved.mode = currentMode;
    }
    return change;
}
