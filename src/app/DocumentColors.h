// The colours pages are shown in and the colour around them, worked out from
// the settings (and the system's colours when the user asks for those).
// Colours here are 0xRRGGBB, the form page bitmaps are recoloured with.
#pragma once

#include <cstdint>

#include "app/RecordSchema.h"

struct AppSettings;

struct DocumentColors {
    uint32_t text = 0x000000;
    uint32_t background = 0xFFFFFF;
    bool operator==(const DocumentColors&) const = default;
};

// A settings colour (#rrggbb read into the file's red-low layout) as 0xRRGGBB.
uint32_t RgbFromColorValue(ColorValue c);

// The system's window text and window colours with UseSysColors, else
// FixedPageUI's TextColor and BackgroundColor; swapped while ColorsInverted.
DocumentColors WorkOutDocumentColors(const AppSettings& s, DocumentColors system);

// The canvas around pages: MainWindowBackground, except that its default
// value stands for `builtIn`.
uint32_t CanvasBackgroundColor(const AppSettings& s, uint32_t builtIn);
