// The toolbar's button table and its rules as plain values: which buttons
// are enabled and checked, when the find box and the toolbar show, and the
// page total beside the page box.
//
// Threading: pure functions over a constant table; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/DisplayMode.h"

struct ToolbarButton {
    int image = -1;  // -1: a separator, or the place of the page or find box
    int cmd = 0;     // the command the button sends (0 for a separator)
    const char* tooltip = nullptr;  // English, translated when shown
    uint32_t needs = 0;             // the permissions without which it is disabled
    bool checkable = false;
    const char* iconName = nullptr;  // the icon theme's name for it
};

// The buttons in display order; in plugin mode the first one saves a copy
// instead of opening a file.
std::vector<ToolbarButton> ToolbarButtons(bool pluginMode);

struct ToolbarContext {
    bool hasDocument = false;
    bool pluginMode = false;
    uint32_t policy = 0;  // the granted permissions
    int currentPage = 0;
    int pageCount = 0;
    bool findTextEmpty = true;
};
// Also false while the feature behind the command is not built.
bool ToolbarButtonEnabled(const ToolbarButton& b, const ToolbarContext& ctx);

// The find box and its three buttons show with no document, and for
// fixed-page documents that are not image collections.
bool FindBoxVisible(bool hasDocument, bool isFixedPage, bool isImageCollection);
// The toolbar row shows when the setting is on and the document is not a
// reflowed ebook; full screen and presentation hide it regardless.
bool ToolbarVisible(bool showToolbarSetting, bool isReflow, bool fullScreenOrPresentation);

// " / 120", or " (3 / 120)" when the document has page labels (the box then
// holds the label).
std::string PageTotalText(int pageCount, bool hasPageLabels, int currentPage);

// Whether the view toggle `cmd` (fit width continuously, fit a single page)
// shows as checked for the display mode and zoom setting.
bool ViewToggleChecked(int cmd, DisplayMode mode, float zoom);
