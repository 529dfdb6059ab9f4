#include "engines/AnnotationPainter.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
    uint8_t r, g, b, a;
};

// One colour blended into the pixels of a rectangle, each pixel weighted by
// how much of it the rectangle covers.
void FillRect(RenderedBitmap& bmp, const DRect& r, Colour c) {
    double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
    double x1 = std::min(r.x + r.dx, (double)bmp.Width());
    double y1 = std::min(r.y + r.dy, (double)bmp.Height());
    if (!(x1 > x0 && y1 > y0)) {
        return;
    }
    int bpp = bmp.BitsPerPixel() / 8;
    for (int y = (int)std::floor(y0); y < (int)std::ceil(y1); y++) {
        double cy = std::min(y1, y + 1.0) - std::max(y0, (double)y);
        uint8_t* row = bmp.Row(y);
        for (int x = (int)std::floor(x0); x < (int)std::ceil(x1); x++) {
            double cx = std::min(x1, x + 1.0) - std::max(x0, (double)x);
            int alpha = (int)std::lround(c.a * cx * cy);
            uint8_t* p = row + (size_t)x * bpp;
            p[0] = (uint8_t)((c.b * alpha + p[0] * (255 - alpha) + 127) / 255);
            p[1] = (uint8_t)((c.g * alpha + p[1] * (255 - alpha) + 127) / 255);
            p[2] = (uint8_t)((c.r * alpha + p[2] * (255 - alpha) + 127) / 255);
        }
    }
}

// A straight line from a to b, horizontal or vertical, `width` thick,
// optionally dashed: `dash` on, `dash` off, starting `offset` into the
// pattern (all in pixels).
void DrawLine(RenderedBitmap& bmp, DPoint a, DPoint b, double width, Colour c, double dash = 0,
              double offset = 0) {
    bool horizontal = std::fabs(b.y - a.y) <= std::fabs(b.x - a.x);
    double start = horizontal ? std::min(a.x, b.x) : std::min(a.y, b.y);
    double end = horizontal ? std::max(a.x, b.x) : std::max(a.y, b.y);
    double across = horizontal ? a.y : a.x;
    auto segment = [&](double s, double e) {
        if (horizontal) {
            FillRect(bmp, {s, across - width / 2, e - s, width}, c);
        } else {
            FillRect(bmp, {across - width / 2, s, width, e - s}, c);
        }
    };
    if (dash <= 0) {
        segment(start, end);
        return;
    }
    // Walk the pattern of period 2 * dash from the offset.
    double phase = std::fmod(offset, 2 * dash);
    double pos = start;
    while (pos < end) {
        double left = phase < dash ? dash - phase : 2 * dash - phase;
        double next = std::min(end, pos + left);
        if (phase < dash) {
            segment(pos, next);
        }
        phase = std::fmod(phase + (next - pos), 2 * dash);
        pos = next;
    }
}

std::unique_ptr<RenderedBitmap> ToColour(const RenderedBitmap& grey) {
    auto out = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Bgr24, grey.Width(),
                                                   grey.Height());
    if (!out) {
        return nullptr;
    }
    for (int y = 0; y < grey.Height(); y++) {
        const uint8_t* src = grey.Row(y);
        uint8_t* dst = out->Row(y);
        for (int x = 0; x < grey.Width(); x++) {
            uint32_t rgb = src[x] < grey.Palette().size() ? grey.Palette()[src[x]] : 0;
            dst[3 * x] = (uint8_t)rgb;
            dst[3 * x + 1] = (uint8_t)(rgb >> 8);
            dst[3 * x + 2] = (uint8_t)(rgb >> 16);
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<RenderedBitmap> PaintUserAnnotations(
    std::unique_ptr<RenderedBitmap> bmp, const std::vector<UserAnnotation>& annots,
    const std::function<DRect(const DRect&)>& toBitmap, double zoom) {
    if (!bmp || annots.empty()) {
        return bmp;
    }
    if (bmp->GetLayout() == RenderedBitmap::Layout::Palette8) {
        auto colour = ToColour(*bmp);
        if (!colour) {
            return bmp;  // out of memory: the page without its marks
        }
        bmp = std::move(colour);
    }
    // The corners of a transformed line keep their order, so a line drawn
    // from the first corner to the opposite one follows the page's rotation.
    auto line = [&](const DRect& pageLine, double width, Colour c, double dash, double offset) {
        DPoint a{pageLine.x, pageLine.y}, b{pageLine.x + pageLine.dx, pageLine.y + pageLine.dy};
        DRect ta = toBitmap(DRect(a.x, a.y, 0, 0)), tb = toBitmap(DRect(b.x, b.y, 0, 0));
        DrawLine(*bmp, {ta.x, ta.y}, {tb.x, tb.y}, width, c, dash, offset);
    };
    for (const UserAnnotation& an : annots) {
        Colour c{an.r, an.g, an.b, an.a};
        const DRect& r = an.rect;
        switch (an.type) {
            case UserAnnotationType::Highlight:
                FillRect(*bmp, toBitmap(r), c);
                break;
            case UserAnnotationType::Underline:
                line({r.x, r.y + r.dy, r.dx, 0}, zoom, c, 0, 0);
                break;
            case UserAnnotationType::StrikeOut:
                line({r.x, r.y + r.dy / 2, r.dx, 0}, zoom, c, 0, 0);
                break;
            case UserAnnotationType::Squiggly: {
                // Two rows of dashes, half a dash apart: a zig-zag. Dash and
                // offsets are in pen widths.
                double pen = 0.5 * zoom;
                line({r.x, r.y + r.dy - 0.25, r.dx, 0}, pen, c, 2 * pen, 1 * pen);
                line({r.x, r.y + r.dy + 0.25, r.dx, 0}, pen, c, 2 * pen, 3 * pen);
                break;
            }
        }
    }
    return bmp;
}
