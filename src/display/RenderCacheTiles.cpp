// Tile geometry, tile resolution and recolouring for the render cache.
#include <cmath>

#include "display/RenderCache.h"

namespace {

DRect TileBox(DocEngine& engine, int page, TileKey tile) {
    DRect b = engine.PageMediabox(page);
    if (tile.res == 0 || tile.row == kAllRows) {
        return b;
    }
    double n = (double)(1u << tile.res);
    double w = b.dx / n, h = b.dy / n;
    return {b.x + tile.col * w, b.y + (n - tile.row - 1) * h, w, h};
}

// Outwards to whole pixels, forgiving float noise at the edges.
IRect RoundOut(const DRect& r) {
    constexpr double kEps = 1.0 / (1 << 23);
    int x0 = (int)std::floor(r.x + kEps), y0 = (int)std::floor(r.y + kEps);
    int x1 = (int)std::ceil(r.x + r.dx - kEps), y1 = (int)std::ceil(r.y + r.dy - kEps);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Maps the tile's mediabox rectangle to device space and rounds it out to whole pixels. Two tiles
// that share an edge round to the same pixel column or row there.
IRect TileDeviceRect(DocEngine& engine, int page, TileKey tile, float zoom, int rotation) {
    // The epsilon in RoundOut keeps a value such as 99.9999999 from spilling into one more pixel
    // column.
    return RoundOut(engine.TransformRect(TileBox(engine, page, tile), page, zoom, rotation));
}

// The tile's whole-pixel device rectangle is passed back through TransformRect with the trailing
// flag set. The page rectangle it returns covers the pixels actually rendered, not the exact tile
// box.
DRect TilePageRect(DocEngine& engine, int page, TileKey tile, float zoom, int rotation) {
    IRect dev = TileDeviceRect(engine, page, tile, zoom, rotation);
    return engine.TransformRect(DRect(dev), page, zoom, rotation, true);
}

// The result is in screen coordinates: the page's on-screen origin is added to the zoomed, rotated
// tile rectangle. The result is empty when the page has no layout info.
IRect TileOnScreen(FixedPageModel& model, int page, TileKey tile) {
    const PageLayoutInfo* pi = model.PageInfo(page);
    if (!pi) {
        return {};
    }
    IRect r = TileDeviceRect(*model.engine(), page, tile, model.zoomReal(), model.rotation());
    r.x += pi->pageOnScreen.x;
    r.y += pi->pageOnScreen.y;
    return r;
}

// Each side grows by half of `fuzz` times its size. With fuzz 0.5 and a width of 200, x moves left
// by 50 and the width becomes 300. Tiles just outside the viewport therefore count as visible.
bool IsTileVisible(FixedPageModel& model, int page, TileKey tile, float fuzz) {
    IRect r = TileOnScreen(model, page, tile);
    r.x -= (int)(r.dx * fuzz * 0.5);
    r.dx = (int)(r.dx * (fuzz + 1));
    r.y -= (int)(r.dy * fuzz * 0.5);
    r.dy = (int)(r.dy * (fuzz + 1));
    IRect screen(0, 0, model.viewport().dx, model.viewport().dy);
    IRect i = r.Intersect(screen);
    return i.dx > 0 && i.dy > 0;
}

// Returns the power-of-two split per side (res 0 means one tile). f is the geometric mean of how
// many maximum tiles fit across and down the zoomed page. Example: a 4000x3000 page with 1000x750
// tiles gives fw ≈ 3.996, fh ≈ 3.995 and f ≈ 4, so res is 2 (4x4 tiles). When halved, f is 2 and
// res is 1. An f up to 1.5 keeps a single tile.
int RenderCache::TileResolution(FixedPageModel* model, int page) {
    if (!model || !model->PageInfo(page)) {
        return 0;
    }
    DocEngine& engine = *model->engine();
    DRect r = engine.TransformRect(engine.PageMediabox(page), page, model->zoomReal(),
                                   model->rotation());
    ISize tile = MaxTileSize();
    float fw = (float)r.dx / (float)(tile.dx + 1);
    float fh = (float)r.dy / (float)(tile.dy + 1);
    float f = std::sqrt(fw * fh);
    // Tiles may be twice as large where splitting gains little: the whole
    // page fits, or the engine cannot render partial pages cheaply.
    float zoom = model->ZoomSetting();
    const IRect& view = model->viewport();
    if (zoom == kZoomFitPage || zoom == kZoomFitWidth || r.dx <= view.dx || r.dy < view.dy ||
        !engine.HasClipOptimizations(page)) {
        f /= 2;
    }
    if (f <= 1.5f) {
        return 0;
    }
    int res = (int)std::ceil(std::log(f) / std::log(2.0f));
    return std::min(res, kMaxTileRes);
}

namespace {

// Blends t (v = 0) to b (v = 255), with ((x >> 8) + x) >> 8 standing in for a rounded division by
// 255. Example with t = 0, b = 255: v = 255 gives x = 65153 and a result of 255, while v = 0 gives
// x = 128 and a result of 0.
uint8_t MapChannel(uint32_t v, int t, int b) {
    int x = (int)v * (b - t) + 128;
    return (uint8_t)(t + (((x >> 8) + x) >> 8));
}

// One 256-entry lookup per channel, indexed in byte order (blue first), so every pixel costs three
// table reads.
struct ChannelMap {
    uint8_t table[3][256];  // blue, green, red

    ChannelMap(uint32_t text, uint32_t bg) {
        for (int c = 0; c < 3; c++) {
            int t = (text >> (8 * c)) & 0xFF, b = (bg >> (8 * c)) & 0xFF;
            for (uint32_t v = 0; v < 256; v++) table[c][v] = MapChannel(v, t, b);
        }
    }
    uint32_t Rgb(uint32_t rgb) const {
        return (uint32_t)table[2][(rgb >> 16) & 0xFF] << 16 |
               (uint32_t)table[1][(rgb >> 8) & 0xFF] << 8 | table[0][rgb & 0xFF];
    }
};

}  // namespace

// Black text on white maps every value onto itself, so that pair returns without touching the
// bitmap. Palette bitmaps get only their palette rewritten. Other layouts get the first three
// bytes of each pixel remapped in blue, green, red order, and any fourth byte is left alone.
void RecolorBitmap(RenderedBitmap& bmp, uint32_t textColor, uint32_t backgroundColor) {
    textColor &= 0xFFFFFF;
    backgroundColor &= 0xFFFFFF;
    if (textColor == 0x000000 && backgroundColor == 0xFFFFFF) {
        return;
    }
    ChannelMap map(textColor, backgroundColor);
    if (bmp.GetLayout() == RenderedBitmap::Layout::Palette8) {
        std::vector<uint32_t> pal = bmp.Palette();
        for (uint32_t& c : pal) c = map.Rgb(c);
        bmp.SetPalette(std::move(pal));
        return;
    }
    int bpp = bmp.BitsPerPixel() / 8;
    for (int y = 0; y < bmp.Height(); y++) {
        uint8_t* p = bmp.Row(y);
        for (int x = 0; x < bmp.Width(); x++, p += bpp) {
            for (int c = 0; c < 3; c++) p[c] = map.table[c][p[c]];
        }
    }
}
