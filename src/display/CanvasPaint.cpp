/*
 * Works out, without drawing, what the canvas paints behind and over the pages: gradient bands,
 * the stale-page cue, debug outlines and forward-search marks with their fade. Colours are packed
 * 24-bit values handled one 8-bit channel at a time. GradientFromColors turns the settings list
 * into the three stops that GradientColorAt and BackgroundGradient read. Geometry goes through the
 * model's viewport and PageToScreen, so results are in viewport pixels for the current scroll and
 * zoom. The only shared state is the debug-links flag.
 */
#include "display/CanvasPaint.h"

#include <atomic>

#include <algorithm>
#include <cmath>

#include "display/FixedPageModel.h"

namespace {

uint32_t Channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// Interpolates each of the low three channels, rounding and clamping to 0..255; the top byte of
// the result is always 0.
uint32_t Mix(uint32_t a, uint32_t b, double f) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        double v = Channel(a, shift) + (Channel(b, shift) - (double)Channel(a, shift)) * f;
        out |= (uint32_t)std::clamp((int)std::lround(v), 0, 255) << shift;
    }
    return out;
}

// Per-channel mean, rounded down.
uint32_t Average(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        out |= ((Channel(a, shift) + Channel(b, shift)) >> 1) << shift;
    }
    return out;
}

}  // namespace

bool GradientFromColors(const std::vector<uint32_t>& colors, GradientStops* out) {
    switch (colors.size()) {
        case 0:
            return false;
        // Colours past the third are ignored; with two colours the middle stop is their average.
        case 1:
            *out = {colors[0], colors[0], colors[0]};
            return true;
        case 2:
            *out = {colors[0], Average(colors[0], colors[1]), colors[1]};
            return true;
        default:
            *out = {colors[0], colors[1], colors[2]};
            return true;
    }
}

uint32_t GradientColorAt(const GradientStops& s, double f) {
    // At exactly 0.5 the second branch mixes with factor 0 and returns the middle stop.
    f = std::clamp(f, 0.0, 1.0);
    if (f < 0.5) {
        return Mix(s.top, s.middle, 2 * f);
    }
    return Mix(s.middle, s.bottom, 2 * (f - 0.5));
}

std::vector<GradientBand> BackgroundGradient(const GradientStops& stops, const FixedPageModel& m) {
    const IRect& vp = m.viewport();
    // Clamped to 1 so an empty canvas does not divide by zero.
    double h = std::max(1, m.canvasSize().dy);
    double t = vp.y / h;
    double b = (vp.y + vp.dy) / h;
    if (!IsContinuous(m.CurrentDisplayMode()) && m.PageCount() > 0) {
        // Outside continuous modes the canvas holds one page, so t and b are mapped into the whole
        // page range. Example: 4 pages, page 2, viewport covering all of it gives t = 0.25, b =
        // 0.5.
        double page = m.CurrentPage() - 1;
        t = (page + t) / m.PageCount();
        b = (page + b) / m.PageCount();
    }
    // The gradient bends at the middle stop, so one linear band across 0.5 would skip it. Example:
    // t = 0.25, b = 0.75, vp.dy = 400 gives split = 200.
    if (t < 0.5 && 0.5 < b) {
        int split = (int)((0.5 - t) / (b - t) * vp.dy);
        return {{0, split, GradientColorAt(stops, t), stops.middle},
                {split, vp.dy, stops.middle, GradientColorAt(stops, b)}};
    }
    return {{0, vp.dy, GradientColorAt(stops, t), GradientColorAt(stops, b)}};
}

IRect OutOfDateCueRect(const IRect& r, int dpi) {
    int s = 16 * dpi / 96;
    // Example: dpi 144 gives s = 24; on a page 30 wide the inset is min(12, 3) = 3, which centres
    // the cue.
    int insetX = std::min(s / 2, std::max(0, (r.dx - s) / 2));
    int insetY = std::min(s / 2, std::max(0, (r.dy - s) / 2));
    return IRect(r.x + r.dx - s - insetX, r.y + insetY, s, s);
}

namespace {
std::atomic<bool> gDebugShowLinks{false};
}  // namespace

void SetDebugShowLinks(bool on) {
    gDebugShowLinks = on;
}

bool DebugShowLinks() {
    return gDebugShowLinks;
}

std::vector<DebugOutline> DebugOutlines(FixedPageModel& model) {
    std::vector<DebugOutline> out;
    bool contentBoxes = model.ZoomSetting() == kZoomFitContent;
    for (int pageNo = 1; pageNo <= model.PageCount(); pageNo++) {
        const PageLayoutInfo* info = model.PageInfo(pageNo);
        if (!info || !info->shown || info->visibleRatio == 0) {
            continue;
        }
        for (const auto& el : model.engine()->GetElements(pageNo)) {
            if (el->GetType() != PageElementType::Image) {
                out.push_back({model.PageToScreen(pageNo, el->GetRect()), 0x00FFFF});
            }
        }
        if (contentBoxes) {
            out.push_back({model.PageToScreen(pageNo, model.engine()->PageContentBox(pageNo)), 0xFF00FF});
        }
    }
    return out;
}

std::vector<IRect> ForwardSearchMarkRects(const FixedPageModel& model, int pageNo,
                                          const std::vector<IRect>& rects, int offset, int width) {
    std::vector<IRect> out;
    const PageLayoutInfo* pi = model.PageInfo(pageNo);
    if (!pi || !model.IsPageVisible(pageNo)) return out;
    float z = model.zoomReal();
    for (const IRect& r : rects) {
        IRect s = model.PageToScreen(pageNo, DRect{(double)r.x, (double)r.y, (double)r.dx, (double)r.dy});
        if (offset > 0) {
            int left = std::max(pi->pageOnScreen.x, 0) + (int)std::lround(offset * z);
            // Offset and width are page units, scaled by the zoom into pixels.
            int dx = (int)std::lround((width > 0 ? width : 15) * z);
            s = IRect{left, s.y - 4, dx, s.dy + 8};
        }
        out.push_back(s);
    }
    return out;
}

int ForwardSearchMarkAlpha(int fadeStep) {
    // Each step removes 19; step 5 or more gives 0, and negative steps give 95.
    return (int)std::lround((5 - std::clamp(fadeStep, 0, 5)) * 95 / 5.0);
}
