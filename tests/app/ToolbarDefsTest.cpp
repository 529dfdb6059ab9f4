// The toolbar's table and rules with plain values: order, enabling (with the
// permissions), the view toggles' marks, when the find box shows, and the
// page total.
#include <gtest/gtest.h>

#include "app/Commands.h"
#include "app/Policy.h"
#include "app/ToolbarDefs.h"

namespace {

using namespace policy;

// Builds a context with a document open and every permission granted, at the given page of `count`
// pages. `findText` true means the find box holds text, so `findTextEmpty` is its negation. Every
// other field keeps ToolbarContext's default, including `pluginMode`.
ToolbarContext Doc(int page, int count, bool findText = false) {
    ToolbarContext c;
    c.hasDocument = true;
    c.policy = kAllPermissions;
    c.currentPage = page;
    c.pageCount = count;
    c.findTextEmpty = !findText;
    return c;
}

// Looks the command up in the button table for the context's plugin mode and asks
// ToolbarButtonEnabled about that entry. A command missing from the table records a test failure
// and returns false, so a wrong command id cannot pass quietly as a disabled button.
bool Enabled(int cmd, const ToolbarContext& ctx) {
    for (const ToolbarButton& b : ToolbarButtons(ctx.pluginMode)) {
        if (b.cmd == cmd) return ToolbarButtonEnabled(b, ctx);
    }
    ADD_FAILURE() << "no button " << cmd;
    return false;
}

}  // namespace

// In the regular table, 0 marks a separator. In plugin mode the first entry is Save As instead. An
// entry has an image exactly when it has a tooltip. Only the two view toggles and match case are
// checkable.
TEST(ToolbarDefsTest, FourteenEntriesInOrder) {
    std::vector<int> cmds;
    for (const ToolbarButton& b : ToolbarButtons(false)) cmds.push_back(b.cmd);
    EXPECT_EQ(cmds, (std::vector<int>{CmdOpen, CmdPrint, CmdGoToPage, CmdGoToPrevPage, CmdGoToNextPage, 0,
                                      CmdFitWidthContinuous, CmdFitSinglePage, CmdZoomOut, CmdZoomIn, CmdFindFirst,
                                      CmdFindPrev, CmdFindNext, CmdFindMatchCase}));
    std::vector<ToolbarButton> plugin = ToolbarButtons(true);
    EXPECT_EQ(plugin[0].cmd, CmdSaveAs);
    EXPECT_STREQ(plugin[0].tooltip, "Save As");
    for (const ToolbarButton& b : ToolbarButtons(false)) {
        EXPECT_EQ(b.image < 0, b.tooltip == nullptr) << b.cmd;
        EXPECT_EQ(b.checkable, b.cmd == CmdFitWidthContinuous || b.cmd == CmdFitSinglePage || b.cmd == CmdFindMatchCase);
    }
}

// With no document, only Open is enabled among these, and even Open needs the disk access
// permission.
TEST(ToolbarDefsTest, EnablingFollowsDocumentPagesFindTextAndPolicy) {
    ToolbarContext none;
    none.policy = kAllPermissions;
    EXPECT_TRUE(Enabled(CmdOpen, none));
    for (int cmd : {CmdGoToNextPage, CmdGoToPrevPage, CmdZoomIn, CmdZoomOut, CmdFitSinglePage}) {
        EXPECT_FALSE(Enabled(cmd, none)) << cmd;
    }
    ToolbarContext noDisk = none;
    noDisk.policy = kAllPermissions & ~kDiskAccess;
    EXPECT_FALSE(Enabled(CmdOpen, noDisk));

    // Next is enabled while page < count and previous while page > 1. For example, {3, 5} enables
    // both, and a one-page document {1, 1} enables neither.
    struct Case {
        int page, count;
        bool next, prev;
    } cases[] = {{1, 5, true, false}, {3, 5, true, true}, {5, 5, false, true}, {1, 1, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Enabled(CmdGoToNextPage, Doc(c.page, c.count)), c.next) << c.page;
        EXPECT_EQ(Enabled(CmdGoToPrevPage, Doc(c.page, c.count)), c.prev) << c.page;
    }
    EXPECT_TRUE(Enabled(CmdZoomIn, Doc(1, 1)));
    EXPECT_TRUE(Enabled(CmdFitWidthContinuous, Doc(1, 1)));
    // Find buttons follow the box's text (and wait while searching is not built).
    bool searchBuilt = !FindCommand(CmdFindNext)->pendingFeature;
    EXPECT_FALSE(Enabled(CmdFindNext, Doc(1, 1, false)));
    EXPECT_EQ(Enabled(CmdFindNext, Doc(1, 1, true)), searchBuilt);
    EXPECT_EQ(Enabled(CmdFindPrev, Doc(1, 1, true)), searchBuilt);
    // Printing needs its permission, whatever else holds.
    ToolbarContext noPrinter = Doc(1, 1);
    noPrinter.policy = kAllPermissions & ~kPrinterAccess;
    EXPECT_FALSE(Enabled(CmdPrint, noPrinter));
}

// A toggle is marked only when both the display mode and the zoom match its own pairing.
// Continuous with fit-width, or single page with fit-page, counts; single page at zoom 100 does
// not.
TEST(ToolbarDefsTest, ViewTogglesFindBoxAndVisibility) {
    EXPECT_TRUE(ViewToggleChecked(CmdFitWidthContinuous, DisplayMode::Continuous, kZoomFitWidth));
    EXPECT_FALSE(ViewToggleChecked(CmdFitWidthContinuous, DisplayMode::SinglePage, kZoomFitWidth));
    EXPECT_TRUE(ViewToggleChecked(CmdFitSinglePage, DisplayMode::SinglePage, kZoomFitPage));
    EXPECT_FALSE(ViewToggleChecked(CmdFitSinglePage, DisplayMode::SinglePage, 100));

    EXPECT_TRUE(FindBoxVisible(false, false, false));  // no document
    EXPECT_TRUE(FindBoxVisible(true, true, false));    // a PDF
    EXPECT_FALSE(FindBoxVisible(true, true, true));    // a comic book
    EXPECT_FALSE(FindBoxVisible(true, false, false));  // a reflowed ebook or CHM

    // The toolbar shows only when the first argument is true and both others are false.
    EXPECT_TRUE(ToolbarVisible(true, false, false));
    EXPECT_FALSE(ToolbarVisible(false, false, false));
    EXPECT_FALSE(ToolbarVisible(true, true, false));
    EXPECT_FALSE(ToolbarVisible(true, false, true));
}

// Without a label the total reads " / N". With one, the current page and the total go in
// parentheses, e.g. page 3 of 120 gives " (3 / 120)".
TEST(ToolbarDefsTest, PageTotalShowsTheNumberBesideALabel) {
    EXPECT_EQ(PageTotalText(120, false, 3), " / 120");
    EXPECT_EQ(PageTotalText(120, true, 3), " (3 / 120)");
}
