/*
 * Builds the toolbar's button list from a constant table and decides, from plain values, each
 * button's enabled and checked state, whether the find box and the toolbar row show, and the page
 * total text. ToolbarButtons returns a copy of the table. Callers pass its entries one at a time,
 * with a ToolbarContext, to ToolbarButtonEnabled. The visibility, text and toggle functions need
 * no shared state and can be called in any order.
 */
#include "app/ToolbarDefs.h"

#include "app/Commands.h"
#include "app/Policy.h"

namespace {

// The order is display order, and entry 0 must stay Open because ToolbarButtons replaces that
// index in plugin mode. The image -1 rows carrying CmdGoToPage or CmdFindFirst mark the page box
// and find box, and the one with cmd 0 is a plain separator.
const ToolbarButton kButtons[] = {
    {0, CmdOpen, "Open", policy::kDiskAccess, false, "document-open"},
    {1, CmdPrint, "Print", policy::kPrinterAccess, false, "document-print"},
    {-1, CmdGoToPage, nullptr, 0, false, nullptr},
    {2, CmdGoToPrevPage, "Previous Page", 0, false, "go-previous"},
    {3, CmdGoToNextPage, "Next Page", 0, false, "go-next"},
    {-1, 0, nullptr, 0, false, nullptr},
    {4, CmdFitWidthContinuous, "Fit Width and Show Pages Continuously", 0, true, "zoom-fit-width"},
    {5, CmdFitSinglePage, "Fit a Single Page", 0, true, "zoom-fit-best"},
    {6, CmdZoomOut, "Zoom Out", 0, false, "zoom-out"},
    {7, CmdZoomIn, "Zoom In", 0, false, "zoom-in"},
    {-1, CmdFindFirst, nullptr, 0, false, nullptr},
    {8, CmdFindPrev, "Find Previous", 0, false, "go-up"},
    {9, CmdFindNext, "Find Next", 0, false, "go-down"},
    {10, CmdFindMatchCase, "Match Case", 0, true, "format-text-match-case"},
};

}  // namespace

std::vector<ToolbarButton> ToolbarButtons(bool pluginMode) {
    std::vector<ToolbarButton> buttons(std::begin(kButtons), std::end(kButtons));
    if (pluginMode) {
        // Save As keeps kDiskAccess as its requirement. Its cmd is not CmdOpen, so it is disabled
        // while there is no document.
        buttons[0] = ToolbarButton{12, CmdSaveAs, "Save As", policy::kDiskAccess, false, "document-save-as"};
    }
    return buttons;
}

bool ToolbarButtonEnabled(const ToolbarButton& b, const ToolbarContext& ctx) {
    // Every bit in needs must be granted. For example, with needs of disk plus printer and only
    // disk granted, the masked value differs from needs and the button is off. Placeholder rows
    // (image < 0) are never enabled.
    if (b.image < 0 || (ctx.policy & b.needs) != b.needs) {
        return false;
    }
    std::optional<CommandInfo> info = FindCommand(b.cmd);
    if (info && info->pendingFeature) {
        return false;
    }
    // Without a document, Open is the only button that can be enabled, and not even Open in plugin
    // mode.
    if (!ctx.hasDocument) {
        return b.cmd == CmdOpen && !ctx.pluginMode;
    }
    switch (b.cmd) {
        // Pages count from 1. On page 5 of 5, Next is disabled; on page 1, Previous is.
        case CmdGoToNextPage: return ctx.currentPage < ctx.pageCount;
        case CmdGoToPrevPage: return ctx.currentPage > 1;
        case CmdFindNext:
        case CmdFindPrev: return !ctx.findTextEmpty;
        default: return true;
    }
}

bool FindBoxVisible(bool hasDocument, bool isFixedPage, bool isImageCollection) {
    return !hasDocument || (isFixedPage && !isImageCollection);
}

bool ToolbarVisible(bool showToolbarSetting, bool isReflow, bool fullScreenOrPresentation) {
    return showToolbarSetting && !isReflow && !fullScreenOrPresentation;
}

std::string PageTotalText(int pageCount, bool hasPageLabels, int currentPage) {
    if (hasPageLabels) {
        return " (" + std::to_string(currentPage) + " / " + std::to_string(pageCount) + ")";
    }
    return " / " + std::to_string(pageCount);
}

bool ViewToggleChecked(int cmd, DisplayMode mode, float zoom) {
    if (cmd == CmdFitWidthContinuous) {
        // Only an exact match with the fit constant checks the toggle. A numeric zoom such as 1.5
        // in continuous mode leaves it unchecked.
        return mode == DisplayMode::Continuous && zoom == kZoomFitWidth;
    }
    if (cmd == CmdFitSinglePage) {
        return mode == DisplayMode::SinglePage && zoom == kZoomFitPage;
    }
    return false;
}
