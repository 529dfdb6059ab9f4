// Display modes, zoom settings and rotation as the model, the settings file
// and the command line share them, with their text forms.
#pragma once

#include <string>
#include <string_view>

// Values are stored in settings files and passed on the command line; keep
// them stable.
enum class DisplayMode : int {
    Automatic = 0,
    SinglePage = 1,
    Facing = 2,
    BookView = 3,
    Continuous = 4,
    ContinuousFacing = 5,
    ContinuousBookView = 6,
};

// "single page", "continuous facing", ...; "unknown display mode!?" for a
// value outside the enumeration.
const char* DisplayModeName(DisplayMode mode);
// Case and white space are ignored; "continuous single page" is an alias of
// "continuous". Anything else gives Automatic.
DisplayMode DisplayModeFromName(std::string_view name);

bool IsContinuous(DisplayMode mode);
// Book views show page 1 alone, as a cover in the right column.
bool IsBookView(DisplayMode mode);
// 1 for the single-page modes, 2 for every other value (Automatic included).
int ColumnsFor(DisplayMode mode);

// A zoom setting is a percentage or one of these virtual zooms.
constexpr float kZoomFitPage = -1.0f;
constexpr float kZoomFitWidth = -2.0f;
constexpr float kZoomFitContent = -3.0f;
constexpr float kZoomInvalid = -99.0f;
constexpr float kZoomMin = 8.33f;
constexpr float kZoomMax = 6400.0f;
constexpr float kZoomActualSize = 100.0f;

bool IsVirtualZoom(float zoom);
// A percentage in 8.32..6400.01 (a little slack around the limits for
// values that went through text) or one of the three virtual zooms.
bool IsValidZoom(float zoom);
// "fit page", "fit width", "fit content", or the percentage as "%g" would
// print it (independent of the C locale).
std::string ZoomToText(float zoom);
// -1, -2 or -3 for "fit page", "fit width" or "fit content" (case and all
// white space ignored, so "FitWidth" reads like "fit width"), else
// kZoomInvalid. Every reader of zoom names goes through this.
float VirtualZoomFromName(std::string_view text);
// The three names (case and white space ignored) or a number that passes
// IsValidZoom; anything else gives `fallback`.
float ParseZoomText(std::string_view text, float fallback);

