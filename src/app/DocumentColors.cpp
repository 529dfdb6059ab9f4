/*
 * Turns the settings' colours into 0xRRGGBB for page text, page background and the canvas, with
 * system or built-in colours standing in where the settings say so.
 */
#include "app/DocumentColors.h"

#include <utility>

#include "app/Settings.h"

namespace {

// "#80fff200" as the file reader stores it: the value that means "built in".
constexpr ColorValue kDefaultMainWindowBackground = ParseColorValue("#80fff200");

}  // namespace

uint32_t RgbFromColorValue(ColorValue c) {
    // Swaps the low and third bytes and drops the top one: 0x00332211 becomes 0x112233.
    return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

DocumentColors WorkOutDocumentColors(const AppSettings& s, DocumentColors system) {
    DocumentColors colors = system;
    if (!s.UseSysColors) {
        colors.text = RgbFromColorValue(s.FixedPageUI.TextColor);
        colors.background = RgbFromColorValue(s.FixedPageUI.BackgroundColor);
    }
    // Applied after the choice, so system colours are swapped too.
    if (s.FixedPageUI.ColorsInverted) {
        std::swap(colors.text, colors.background);
    }
    return colors;
}

uint32_t CanvasBackgroundColor(const AppSettings& s, uint32_t builtIn) {
    if (s.MainWindowBackground == kDefaultMainWindowBackground) {
        return builtIn;
    }
    return RgbFromColorValue(s.MainWindowBackground);
}
