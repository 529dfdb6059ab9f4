// The command table and its rules with plain values: the zoom table, what is
// greyed out without a document and for an image collection, the marks, the
// permissions, the commands waiting for their feature, and the view toggles.
#include <gtest/gtest.h>

#include <set>

#include "app/Accelerators.h"
#include "app/Commands.h"
#include "app/Policy.h"

namespace {

using namespace policy;

// kAll holds every permission bit; the permission test clears one bit with kAll & ~needed, so only
// that gate changes while all others stay open.
constexpr uint32_t kAll = kAllPermissions;

// A context with all permissions, default mode Continuous and default zoom fit width, and no
// hasDocument set; the no-document tests read their expected checkmarks from exactly these
// defaults, so changing them changes which rows must be checked.
CommandContext NoDocument() {
    CommandContext c;
    c.policy = kAll;
    c.defaultDisplayMode = DisplayMode::Continuous;
    c.defaultZoom = kZoomFitWidth;
    return c;
}

// Starts from NoDocument so the defaults stay, then describes a fixed-page PDF in single page at
// zoom 100, backed by an existing file, with a tab open; the other contexts and most tests derive
// from it by changing one or two fields.
CommandContext PdfDocument() {
    CommandContext c = NoDocument();
    c.hasDocument = c.isFixedPage = true;
    c.engineKind = EngineKind::PDF;
    c.displayMode = DisplayMode::SinglePage;
    c.zoom = 100;
    c.pathIsFile = true;
    c.anyFrameHasTab = true;
    return c;
}

// The same document as PdfDocument but an image directory whose path is a folder, not a file;
// comparing the two shows which commands the image-collection rules alone turn off.
CommandContext ImageFolder() {
    CommandContext c = PdfDocument();
    c.engineKind = EngineKind::ImageDir;
    c.isImageCollection = true;
    c.pathIsFile = false;
    c.pathIsFolder = true;
    return c;
}

// Commands that are built now; their enabling depends only on the rules.
const int kWorking[] = {
    CmdOpen,       CmdClose,         CmdExit,           CmdRefresh,          CmdViewSinglePage,
    CmdViewFacing, CmdViewBook,      CmdViewContinuous, CmdRotateLeft,       CmdRotateRight,
    CmdPresentation, CmdFullScreen,  CmdToggleMenubar,  CmdGoToNextPage,     CmdGoToPrevPage,
    CmdGoToFirstPage, CmdGoToLastPage, CmdZoomFitPage,  CmdZoomActualSize,   CmdZoomFitWidth,
    CmdZoom100,    CmdZoom8_33,      CmdZoomFitContent, CmdZoomIn,           CmdZoomOut,
    CmdFitWidthContinuous, CmdFitSinglePage, CmdFileHistoryFirst, CmdAdvancedOptions, CmdSaveAs, CmdRename,
    CmdViewBookmarks, CmdShowToolbar, CmdMoveFrameFocus, CmdGoToPage,
};

}  // namespace

// Both directions are checked and they are not inverses: ZoomForCommand gives 0 for CmdZoomCustom
// and 100 for CmdOpen, which has no zoom, while CommandForZoom sends any zoom missing from the
// table, such as 33 or kZoomInvalid, to CmdZoomCustom.
TEST(CommandsTest, ZoomTableBothWays) {
    struct {
        int id;
        float zoom;
    } const byId[] = {
        {CmdZoom6400, 6400}, {CmdZoom12_5, 12.5f}, {CmdZoom8_33, 8.33f}, {CmdZoomCustom, 0},
        {CmdZoomFitPage, kZoomFitPage}, {CmdZoomFitWidth, kZoomFitWidth},
        {CmdZoomFitContent, kZoomFitContent}, {CmdZoomActualSize, 100}, {CmdOpen, 100},
    };
    // EXPECT_FLOAT_EQ allows only a few units in the last place, so the table must hold the same
    // float as 8.33f.
    for (const auto& c : byId) EXPECT_FLOAT_EQ(ZoomForCommand(c.id), c.zoom) << c.id;
    struct {
        float zoom;
        int id;
    } const byZoom[] = {
        {100, CmdZoom100}, {6400, CmdZoom6400}, {8.33f, CmdZoom8_33}, {kZoomFitContent, CmdZoomFitContent},
        {33, CmdZoomCustom}, {kZoomInvalid, CmdZoomCustom},
    };
    for (const auto& c : byZoom) EXPECT_EQ(CommandForZoom(c.zoom), c.id) << c.zoom;
}

// The greyed list goes through IsCommandEnabled; the second list checks RulesAllow, the rules
// alone, so its outcome holds whether or not a command still waits for its feature; the last list
// runs without any document.
TEST(CommandsTest, WithoutADocumentOnlyDocumentFreeCommandsRun) {
    CommandContext c = NoDocument();
    const int greyed[] = {
        CmdRotateLeft, CmdRotateRight, CmdGoToNextPage, CmdGoToPrevPage, CmdGoToFirstPage, CmdGoToLastPage,
        CmdGoBack, CmdGoForward, CmdSaveAs, CmdPresentation, CmdRename, CmdViewSinglePage, CmdViewFacing,
        CmdViewBook, CmdViewContinuous, CmdViewMangaMode, CmdZoomFitPage, CmdZoom100, CmdZoomCustom,
        CmdZoomIn, CmdZoomOut, CmdFitWidthContinuous, CmdRefresh, CmdClose,
    };
    for (int id : greyed) EXPECT_FALSE(IsCommandEnabled(id, c)) << id;
    for (int id : {CmdFindFirst, CmdProperties, CmdCopySelection, CmdSelectAll, CmdGoToPage, CmdPrint}) {
        EXPECT_FALSE(RulesAllow(id, c)) << id;
    }
    for (int id : {CmdOpen, CmdExit, CmdFullScreen, CmdToggleMenubar, CmdAdvancedOptions, CmdFileHistoryFirst}) {
        EXPECT_TRUE(IsCommandEnabled(id, c)) << id;
    }
    // Another window still shows a document: closing stays possible.
    c.anyFrameHasTab = true;
    // CmdClose follows anyFrameHasTab rather than hasDocument; NoDocument leaves it unset, which
    // is why CmdClose was in the greyed list above.
    EXPECT_TRUE(IsCommandEnabled(CmdClose, c));
}

// Without a document the marks come from defaultDisplayMode and defaultZoom: Continuous marks both
// CmdViewSinglePage and CmdViewContinuous, and fit width marks CmdZoomFitWidth but not
// CmdZoomFitPage; the panel rows follow showToc, showToolbar and showFavorites.
TEST(CommandsTest, WithoutADocumentTheDefaultsCarryTheMarks) {
    CommandContext c = NoDocument();
    EXPECT_TRUE(StateOfCommand(CmdViewSinglePage, c).checked);
    EXPECT_TRUE(StateOfCommand(CmdViewContinuous, c).checked);
    EXPECT_FALSE(StateOfCommand(CmdViewFacing, c).checked);
    EXPECT_TRUE(StateOfCommand(CmdZoomFitWidth, c).checked);
    EXPECT_FALSE(StateOfCommand(CmdZoomFitPage, c).checked);
    c.showToc = true;
    EXPECT_TRUE(StateOfCommand(CmdViewBookmarks, c).checked);
    c.showToolbar = true;
    c.showFavorites = true;
    EXPECT_TRUE(StateOfCommand(CmdShowToolbar, c).checked);
    EXPECT_TRUE(StateOfCommand(CmdFavoriteToggle, c).checked);
}

// Every row in rows is checked for every case, so each set must list all marked commands and
// nothing else; zoom 100 marks both CmdZoomActualSize and CmdZoom100, 33 marks only CmdZoomCustom,
// and Automatic mode marks no view row at all.
TEST(CommandsTest, MarksFollowTheDocument) {
    struct Case {
        DisplayMode mode;
        float zoom;
        std::set<int> checked;
    } const cases[] = {
        {DisplayMode::SinglePage, 100, {CmdViewSinglePage, CmdZoomActualSize, CmdZoom100}},
        {DisplayMode::ContinuousFacing, 33, {CmdViewFacing, CmdViewContinuous, CmdZoomCustom}},
        {DisplayMode::ContinuousBookView, kZoomFitContent, {CmdViewBook, CmdViewContinuous, CmdZoomFitContent}},
        {DisplayMode::Automatic, 12.5f, {CmdZoom12_5}},
    };
    const int rows[] = {CmdViewSinglePage, CmdViewFacing, CmdViewBook, CmdViewContinuous, CmdZoomFitPage,
                        CmdZoomActualSize, CmdZoomFitWidth, CmdZoomFitContent, CmdZoomCustom, CmdZoom100,
                        CmdZoom12_5, CmdZoom125};
    for (const Case& k : cases) {
        CommandContext c = PdfDocument();
        c.displayMode = k.mode;
        c.zoom = k.zoom;
        for (int id : rows) {
            // count(id) == 1 turns set membership into the expected bool; the message gives the id
            // and zoom of a failing row.
            EXPECT_EQ(StateOfCommand(id, c).checked, k.checked.count(id) == 1) << id << " zoom " << k.zoom;
        }
    }
}

TEST(CommandsTest, ImageCollectionsAndFoldersGreyOutWhatCannotWork) {
    // Some of these wait for their feature: the rules alone decide here.
    const int greyed[] = {CmdRename, CmdSendByEmail, CmdOpenWithAcrobat, CmdOpenWithFoxit, CmdOpenWithPdfXchange,
                          CmdFindFirst};
    // Each id is allowed by the rules for the PDF and refused for the image folder, both by the
    // rules and by IsCommandEnabled, so the folder alone makes the difference.
    for (int id : greyed) {
        EXPECT_TRUE(RulesAllow(id, PdfDocument())) << id;
        EXPECT_FALSE(RulesAllow(id, ImageFolder())) << id;
        EXPECT_FALSE(IsCommandEnabled(id, ImageFolder())) << id;
    }
    // An image folder still rotates, changes view and zoom, pages and presents.
    for (int id : {CmdRotateRight, CmdViewFacing, CmdZoomFitPage, CmdGoToNextPage, CmdPresentation}) {
        EXPECT_TRUE(IsCommandEnabled(id, ImageFolder())) << id;
    }
    // A document whose file is gone cannot be renamed either.
    CommandContext gone = PdfDocument();
    // Clearing pathIsFile on an otherwise complete document is enough to refuse renaming.
    gone.pathIsFile = false;
    EXPECT_FALSE(RulesAllow(CmdRename, gone));
    // Nor can a document inside another program's window.
    CommandContext plugin = PdfDocument();
    // pluginMode refuses both renaming and opening even though policy still holds every
    // permission.
    plugin.pluginMode = true;
    EXPECT_FALSE(RulesAllow(CmdRename, plugin));
    EXPECT_FALSE(RulesAllow(CmdOpen, plugin));
}

// Setting canGoBack enables only CmdGoBack; CmdGoForward stays off, so each follows its own flag.
TEST(CommandsTest, HistoryAndSelectionDecideTheirCommands) {
    CommandContext c = PdfDocument();
    EXPECT_FALSE(IsCommandEnabled(CmdGoBack, c));
    EXPECT_FALSE(IsCommandEnabled(CmdGoForward, c));
    c.canGoBack = true;
    EXPECT_TRUE(IsCommandEnabled(CmdGoBack, c));
    EXPECT_FALSE(IsCommandEnabled(CmdGoForward, c));
    // The menu bar cannot be shown over a full-screen view.
    c.fullScreen = true;
    EXPECT_FALSE(IsCommandEnabled(CmdToggleMenubar, c));
}

// Each case removes exactly one bit; CmdAdvancedOptions has two rows, so losing either kDiskAccess
// or kSavePreferences disables it, and CmdFileHistoryFirst + 3 shows a later history entry carries
// the same disk gate.
TEST(CommandsTest, PermissionsGateTheirCommands) {
    struct Case {
        int id;
        uint32_t needed;
    } const cases[] = {
        {CmdOpen, kDiskAccess},           {CmdFileHistoryFirst + 3, kDiskAccess},
        {CmdPresentation, kFullscreenAccess}, {CmdFullScreen, kFullscreenAccess},
        {CmdAdvancedOptions, kDiskAccess}, {CmdAdvancedOptions, kSavePreferences},
        {CmdCopyLinkTarget, kCopySelection},
    };
    for (const Case& k : cases) {
        CommandContext c = PdfDocument();
        EXPECT_TRUE(IsCommandEnabled(k.id, c)) << k.id;
        c.policy = kAll & ~k.needed;
        EXPECT_FALSE(IsCommandEnabled(k.id, c)) << k.id << " without " << k.needed;
    }
}

// hasToc and hasSelection are set so no pending command is off merely for want of a table of
// contents or a selection; ids 1 to 3999 are scanned, and EXPECT_GT fails if the scan finds no
// pending command at all.
TEST(CommandsTest, CommandsOfFeaturesNotBuiltStayDisabledAndNameTheFeature) {
    CommandContext c = PdfDocument();
    c.hasToc = true;
    c.hasSelection = true;
    int pending = 0;
    for (int id = 1; id < 4000; id++) {
        std::optional<CommandInfo> info = FindCommand(id);
        if (!info || !info->pendingFeature) continue;
        pending++;
        // A non-null pendingFeature must name a feature, so it may not be empty.
        EXPECT_STRNE(info->pendingFeature, "") << id;
        EXPECT_FALSE(IsCommandEnabled(id, c)) << id << " waits for " << info->pendingFeature;
    }
    EXPECT_GT(pending, 0);
    for (int id : kWorking) {
        // ASSERT ends the test before FindCommand(id)-> could dereference an empty optional.
        ASSERT_TRUE(FindCommand(id)) << id;
        EXPECT_EQ(FindCommand(id)->pendingFeature, nullptr) << id;
        EXPECT_TRUE(IsCommandEnabled(id, c)) << id;
    }
}

// Every accelerator must send a command that FindCommand knows; CmdNone and 9999 show that an
// unknown id yields no entry.
TEST(CommandsTest, EveryAcceleratorSendsACommandOfTheTable) {
    for (const Accelerator& a : AcceleratorTable()) {
        EXPECT_TRUE(FindCommand(a.command)) << a.command;
    }
    EXPECT_FALSE(FindCommand(CmdNone));
    EXPECT_FALSE(FindCommand(9999));
}

TEST(CommandsTest, ViewTogglesGoThereAndBack) {
    struct Case {
        int id;
        DisplayMode mode;
        float zoom;
        DisplayMode targetMode;
        float targetZoom;
    } const cases[] = {
        {CmdFitWidthContinuous, DisplayMode::Facing, 125, DisplayMode::Continuous, kZoomFitWidth},
        {CmdFitSinglePage, DisplayMode::ContinuousBookView, kZoomFitWidth, DisplayMode::SinglePage, kZoomFitPage},
    };
    for (const Case& k : cases) {
        SavedView saved;
        // The same saved is passed to both calls and the second returns to the first call's
        // starting view, e.g. Facing at 125 goes to Continuous at fit width and back to Facing at
        // 125, so the first call must record the old view there.
        ViewChange first = ToggleView(k.id, k.mode, k.zoom, saved);
        // Both optionals are asserted before dereferencing them.
        ASSERT_TRUE(first.mode && first.zoom);
        EXPECT_EQ(*first.mode, k.targetMode);
        EXPECT_FLOAT_EQ(*first.zoom, k.targetZoom);
        ViewChange second = ToggleView(k.id, k.targetMode, k.targetZoom, saved);
        ASSERT_TRUE(second.mode && second.zoom);
        EXPECT_EQ(*second.mode, k.mode);
        EXPECT_FLOAT_EQ(*second.zoom, k.zoom);
    }
    // Already there with nothing saved: nothing to go back to.
    SavedView none;
    // Already at single page and fit page with nothing saved, both optionals stay empty.
    ViewChange stay = ToggleView(CmdFitSinglePage, DisplayMode::SinglePage, kZoomFitPage, none);
    EXPECT_FALSE(stay.mode);
    EXPECT_FALSE(stay.zoom);
    // Only the zoom differs: the mode stays.
    ViewChange zoomOnly = ToggleView(CmdFitSinglePage, DisplayMode::SinglePage, 100, none);
    EXPECT_FALSE(zoomOnly.mode);
    ASSERT_TRUE(zoomOnly.zoom);
    EXPECT_FLOAT_EQ(*zoomOnly.zoom, kZoomFitPage);
}

TEST(CommandsTest, ContinuousToggleAndModeCommands) {
    // ToggledContinuous pairs each mode with its continuous form in both directions; Automatic has
    // no partner and comes back unchanged, and DisplayModeForCommand maps CmdViewContinuous to
    // Automatic, not to Continuous.
    EXPECT_EQ(ToggledContinuous(DisplayMode::BookView), DisplayMode::ContinuousBookView);
    EXPECT_EQ(ToggledContinuous(DisplayMode::ContinuousFacing), DisplayMode::Facing);
    EXPECT_EQ(ToggledContinuous(DisplayMode::Automatic), DisplayMode::Automatic);
    EXPECT_EQ(DisplayModeForCommand(CmdViewBook), DisplayMode::BookView);
    EXPECT_EQ(DisplayModeForCommand(CmdViewContinuous), DisplayMode::Automatic);
}
