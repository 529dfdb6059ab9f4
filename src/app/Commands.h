// The frame's commands: their ids, what each needs (permissions, a feature
// that is not built yet), the zoom table, and the rules that enable and
// check them for a frame described by plain values. Menus, accelerators,
// context menus and the toolbar all send these ids; the UI carries them out.
//
// Threading: pure functions over constant tables; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "display/DisplayMode.h"
#include "engines/DocEngine.h"

// The ids are part of the menus' and the toolbar's tables and of the
// accelerator table; keep them stable.
enum CommandId : int {
    CmdNone = 0,
    CmdOpen = 400,
    CmdClose = 401,
    CmdSaveAs = 402,
    CmdPrint = 403,
    CmdExit = 405,
    CmdRefresh = 406,
    CmdSaveBookmarkShortcut = 407,
    CmdSendByEmail = 408,
    CmdProperties = 409,
    CmdViewSinglePage = 410,
    CmdViewFacing = 411,
    CmdViewBook = 412,
    CmdViewContinuous = 413,
    CmdViewMangaMode = 414,
    CmdRotateLeft = 415,
    CmdRotateRight = 416,
    CmdViewBookmarks = 417,
    CmdPresentation = 418,
    CmdShowToolbar = 419,
    CmdCopySelection = 420,
    CmdFullScreen = 421,
    CmdSelectAll = 422,
    CmdToggleMenubar = 423,
    CmdCopyImage = 427,
    CmdCopyLinkTarget = 428,
    CmdCopyComment = 429,
    CmdGoToNextPage = 430,
    CmdGoToPrevPage = 431,
    CmdGoToFirstPage = 432,
    CmdGoToLastPage = 433,
    CmdGoToPage = 434,
    CmdFindFirst = 435,
    CmdFindNext = 436,
    CmdFindPrev = 437,
    CmdFindMatchCase = 438,
    CmdZoomFitPage = 440,
    CmdZoomActualSize = 441,
    CmdZoomFitWidth = 442,
    CmdZoom6400 = 443,
    CmdZoom3200 = 444,
    CmdZoom1600 = 445,
    CmdZoom800 = 446,
    CmdZoom400 = 447,
    CmdZoom200 = 448,
    CmdZoom150 = 449,
    CmdZoom125 = 450,
    CmdZoom100 = 451,
    CmdZoom50 = 452,
    CmdZoom25 = 453,
    CmdZoom12_5 = 454,
    CmdZoom8_33 = 455,
    CmdZoomFitContent = 456,
    CmdZoomCustom = 457,
    CmdOpenWithAcrobat = 470,
    CmdOpenWithFoxit = 471,
    CmdOpenWithPdfXchange = 472,
    CmdOpenWithXpsViewer = 473,
    CmdOpenWithHtmlHelp = 474,
    CmdStartPageOpen = 480,
    CmdStartPagePin = 481,
    CmdStartPageRemove = 482,
    CmdOpenWithExternalFirst = 500,
    CmdOpenWithExternalLast = 509,
    CmdFileHistoryFirst = 510,
    CmdFileHistoryLast = 519,
    CmdVisitWebsite = 550,
    CmdAbout = 551,
    CmdOptions = 552,
    CmdChangeLanguage = 553,
    CmdTermsOfUse = 555,
    CmdMoveFrameFocus = 557,
    CmdGoBack = 558,
    CmdGoForward = 559,
    CmdFavoriteAdd = 560,
    CmdFavoriteDel = 561,
    CmdFavoriteToggle = 562,
    CmdRename = 580,
    CmdFindNextSel = 581,
    CmdFindPrevSel = 582,
    CmdAdvancedOptions = 597,
    CmdFavoriteFirst = 600,
    CmdFavoriteLast = 800,
    CmdOpenToolbar = 3001,
    CmdZoomIn = 3012,
    CmdZoomOut = 3013,
    CmdCloseToolbar = 3016,
    CmdPrintToolbar = 3023,
    CmdFitWidthContinuous = 3026,
    CmdFitSinglePage = 3027,
};

// What the table knows of one command.
struct CommandInfo {
    int id = CmdNone;
    // The permissions (policy bits) the command needs; without them it does
    // nothing and its menu rows are left out.
    uint32_t policy = 0;
    // The feature that will carry the command out, while it is not built:
    // the command stays in the menus, disabled. Null when it works.
    const char* pendingFeature = nullptr;
};

// The entry for `id` (ranges such as the recent files share one); none for
// ids that are no command of the frame.
std::optional<CommandInfo> FindCommand(int id);

// The zoom table: a command's zoom setting (100 for ids without one), and
// the command for a zoom setting (the first match in table order, so 100
// gives CmdZoom100; values without a row give CmdZoomCustom).
float ZoomForCommand(int id);
int CommandForZoom(float zoom);
bool IsZoomCommand(int id);

// The display mode a mode command switches to (Automatic for other ids).
DisplayMode DisplayModeForCommand(int id);
// Each mode and its continuous form swap (1<->4, 2<->5, 3<->6).
DisplayMode ToggledContinuous(DisplayMode mode);

// A frame as the enabling rules see it.
struct CommandContext {
    bool hasDocument = false;  // the frame shows a document (a controller)
    bool isFixedPage = false;  // ... shown as fixed pages
    bool isChm = false;        // ... a CHM file in its own reader
    bool isReflow = false;     // ... a reflowed ebook
    EngineKind engineKind = EngineKind::None;
    bool isImageCollection = false;
    DisplayMode displayMode = DisplayMode::Automatic;
    float zoom = kZoomInvalid;  // the zoom setting
    bool rightToLeft = false;   // a comic book shown right to left
    bool canGoBack = false, canGoForward = false;
    bool hasToc = false;
    bool tocShown = false;
    bool anyFrameHasTab = false;
    bool pathIsFile = false;    // the document's path is an existing file
    bool pathIsFolder = false;  // ... an existing folder (a folder of images)
    bool hasSelection = false;
    bool fullScreen = false;
    bool presentation = false;
    bool pluginMode = false;
    uint32_t policy = 0;  // the granted permissions
    // Settings.
    bool showToolbar = false;
    bool showFavorites = false;
    bool showToc = false;
    DisplayMode defaultDisplayMode = DisplayMode::Automatic;
    float defaultZoom = kZoomFitPage;
};

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

// Whether the command can run now and whether its menu row carries a check
// or radio mark. A command whose feature is pending, or whose permissions
// are not granted, is never enabled.
CommandState StateOfCommand(int id, const CommandContext& ctx);
// The enabling rules alone, as if every feature were built and every
// permission granted.
bool RulesAllow(int id, const CommandContext& ctx);
inline bool IsCommandEnabled(int id, const CommandContext& ctx) {
    return StateOfCommand(id, ctx).enabled;
}

// The toolbar's two view toggles (fit width with continuous pages, fit a
// single page) remember the view they left, per tab.
struct SavedView {
    float zoom = kZoomInvalid;  // none saved
    DisplayMode mode = DisplayMode::Automatic;
};
struct ViewChange {
    std::optional<DisplayMode> mode;  // switch to it first, when set
    std::optional<float> zoom;        // then this zoom
};
// What CmdFitWidthContinuous or CmdFitSinglePage does from the current
// mode and zoom; updates `saved`.
ViewChange ToggleView(int id, DisplayMode currentMode, float currentZoom, SavedView& saved);
