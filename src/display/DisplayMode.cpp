/*
 * Converts display modes and zoom settings to and from their text forms. Names are compared after
 * Squeezed lower-cases them and strips all white space, so "Single Page" matches "singlepage". An
 * unknown mode name gives Automatic. An unknown zoom name gives kZoomInvalid, or the caller's
 * fallback when parsing. Numbers are written and read with charconv, which does not follow the
 * locale.
 */
#include "display/DisplayMode.h"

#include <charconv>

#include "utils/StrUtil.h"

namespace {

struct ModeName {
    DisplayMode mode;
    const char* name;
};

constexpr ModeName kModeNames[] = {
    {DisplayMode::Automatic, "automatic"},
    {DisplayMode::SinglePage, "single page"},
    {DisplayMode::Facing, "facing"},
    {DisplayMode::BookView, "book view"},
    {DisplayMode::Continuous, "continuous"},
    {DisplayMode::ContinuousFacing, "continuous facing"},
    {DisplayMode::ContinuousBookView, "continuous book view"},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Lower-cased, with all white space removed: the form names are compared in.
std::string Squeezed(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (!IsBlank(c)) {
            out.push_back((char)str::ToLowerAscii((unsigned char)c));
        }
    }
    return out;
}

}  // namespace

const char* DisplayModeName(DisplayMode mode) {
    for (const ModeName& m : kModeNames) {
        if (m.mode == mode) {
            return m.name;
        }
    }
    // Reached only for values missing from kModeNames.
    return "unknown display mode!?";
}

DisplayMode DisplayModeFromName(std::string_view name) {
    std::string key = Squeezed(name);
    // The alias is checked before the table; this is the squeezed form of "continuous single
    // page".
    if (key == "continuoussinglepage") {
        return DisplayMode::Continuous;
    }
    for (const ModeName& m : kModeNames) {
        // Table names are squeezed on every comparison, so the table keeps its readable spelling.
        if (key == Squeezed(m.name)) {
            return m.mode;
        }
    }
    return DisplayMode::Automatic;
}

bool IsContinuous(DisplayMode mode) {
    return mode == DisplayMode::Continuous || mode == DisplayMode::ContinuousFacing ||
           mode == DisplayMode::ContinuousBookView;
}

bool IsBookView(DisplayMode mode) {
    return mode == DisplayMode::BookView || mode == DisplayMode::ContinuousBookView;
}

int ColumnsFor(DisplayMode mode) {
    // Any mode other than the two single-page ones, Automatic included, gets two columns.
    return (mode == DisplayMode::SinglePage || mode == DisplayMode::Continuous) ? 1 : 2;
}

bool IsVirtualZoom(float zoom) {
    return zoom == kZoomFitPage || zoom == kZoomFitWidth || zoom == kZoomFitContent;
}

bool IsValidZoom(float zoom) {
    return IsVirtualZoom(zoom) || (8.32f <= zoom && zoom <= 6400.01f);
}

std::string ZoomToText(float zoom) {
    if (zoom == kZoomFitPage) return "fit page";
    if (zoom == kZoomFitWidth) return "fit width";
    if (zoom == kZoomFitContent) return "fit content";
    // "%g" of the value promoted to double; to_chars does not follow the
    // C locale's decimal separator.
    char buf[64];
    // Six significant digits in general format: 8.33f prints as "8.33", 125.0f as "125", and
    // 33.333332f as "33.3333".
    auto res = std::to_chars(buf, buf + sizeof(buf), (double)zoom, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

float VirtualZoomFromName(std::string_view text) {
    std::string key = Squeezed(text);
    if (key == "fitpage") return kZoomFitPage;
    if (key == "fitwidth") return kZoomFitWidth;
    if (key == "fitcontent") return kZoomFitContent;
    return kZoomInvalid;
}

float ParseZoomText(std::string_view text, float fallback) {
    // The virtual names are tried first, because they would fail the number parse.
    if (float virtualZoom = VirtualZoomFromName(text); virtualZoom != kZoomInvalid) {
        return virtualZoom;
    }
    // Like "%f": leading white space and a sign, then a number; whatever
    // follows it is ignored.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) i++;
    // from_chars accepts a leading '-' but not '+', so the plus sign is skipped here.
    if (i < text.size() && text[i] == '+') i++;
    float value = 0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // Only the error code is checked, so trailing text is ignored: "150%" gives 150. Empty text or
    // "5" (below the range) gives `fallback`.
    if (res.ec != std::errc() || !IsValidZoom(value)) {
        return fallback;
    }
    return value;
}
