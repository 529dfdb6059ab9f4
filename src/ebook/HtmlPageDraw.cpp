/*
 * Draws a typeset page's DrawOp list through a MuPDF device in two passes. The first pass handles
 * text: SetFont ops update the TextMeasure, and each text op is shaped into placed glyphs and
 * shown with fonts that PageDrawFonts caches per FontFile. The second pass draws rules, images,
 * link underlines and optional red layout boxes. Helpers free their MuPDF objects in fz_always and
 * rethrow, so DrawHtmlPage's single fz_try turns any error into a false result. RenderHtmlPageAt
 * fills a 32-bit bitmap with the background, wraps it as a pixmap behind a draw device scaled by
 * zoom, draws, and closes the device.
 */
#include "ebook/HtmlPageDraw.h"

#include "utils/ImageHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The character limit handed to DecodeTextChunk; TextRunDraw's array has one slot more.
constexpr size_t kMaxChars = 511;

// Splits 0xRRGGBB into MuPDF's 0..1 components and ignores the top byte. For example, 0x5F4B32
// gives 95/255≈0.373, 75/255≈0.294 and 50/255≈0.196.
void RgbOf(uint32_t rgb, float out[3]) {
    out[0] = (float)((rgb >> 16) & 0xFF) / 255;
    out[1] = (float)((rgb >> 8) & 0xFF) / 255;
    out[2] = (float)(rgb & 0xFF) / 255;
}

// All drawing below runs inside one fz_try of DrawHtmlPage: plain C only,
// no objects with destructors that an error could skip.

void FillRect(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_rect r, const float color[3]) {
    // The path is made before fz_try, and fz_always drops it whether or not filling throws. The
    // rethrow then passes the error to the caller's fz_try.
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx) {
        fz_rectto(ctx, path, r.x0, r.y0, r.x1, r.y1);
        fz_fill_path(ctx, dev, path, 0, ctm, fz_device_rgb(ctx), color, 1, fz_default_color_params);
    }
    fz_always(ctx) fz_drop_path(ctx, path);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Both objects are released in fz_always. The line width is set inside the try, before stroking.
void StrokeRect(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_rect r, float width, const float color[3]) {
    fz_path* path = fz_new_path(ctx);
    fz_stroke_state* stroke = fz_new_stroke_state(ctx);
    fz_try(ctx) {
        stroke->linewidth = width;
        fz_rectto(ctx, path, r.x0, r.y0, r.x1, r.y1);
        fz_stroke_path(ctx, dev, path, stroke, ctm, fz_device_rgb(ctx), color, 1, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_stroke_state(ctx, stroke);
        fz_drop_path(ctx, path);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// A horizontal line `width` thick centred on y.
void HLine(fz_context* ctx, fz_device* dev, fz_matrix ctm, float x0, float x1, float y, float width,
           const float color[3]) {
    // For example, width 2 at y 10 fills the band from 9 to 11.
    FillRect(ctx, dev, ctm, {x0, y - width / 2, x1, y + width / 2}, color);
}

// Scratch storage reused by every text op of one page. It is allocated once in DrawHtmlPage
// because the array alone is 2 KB, and `glyphs` keeps its capacity between runs.
struct TextRunDraw {
    char32_t chars[kMaxChars + 1];
    std::vector<PlacedGlyph> glyphs;
};

// A character no installed font has: an empty box on the baseline.
void DrawMissingBox(fz_context* ctx, fz_device* dev, fz_matrix ctm, float x, float baseline, float boxDx, float px,
                    const float color[3]) {
    // With boxDx 12 and px 16, pad is 2 and w is max(1, 0.5) = 1. The rect spans x+2..x+10 and
    // rises 11.2 above the baseline. Insetting each edge by w/2 keeps the stroke's outer edge
    // inside that rect.
    float pad = boxDx / 6, w = std::max(px / 16, 0.5f);
    fz_rect r = {x + pad, baseline - px * 0.7f, x + boxDx - pad, baseline};
    r.x0 += w / 2, r.y0 += w / 2, r.x1 -= w / 2, r.y1 -= w / 2;
    StrokeRect(ctx, dev, ctm, r, w, color);
}

void DrawTextOp(fz_context* ctx, fz_device* dev, fz_matrix ctm, PageDrawFonts& fonts, TextMeasure& measure,
                const DrawOp& op, float ox, float oy, const float color[3], TextRunDraw& run) {
    // The font is whatever the latest SetFont op set. Text ops that come before any SetFont, or
    // whose font has no file, draw nothing.
    const CachedFont* font = measure.GetFont();
    if (!font || !font->File()) return;
    const FontFile* file = font->File();
    std::string_view text = op.Text();
    size_t count = 0;
    DecodeTextChunk(text.data(), text.data() + text.size(), run.chars, kMaxChars, count);
    if (count == 0) return;
    bool rtl = op.kind == DrawOpKind::RtlString;
    // Fills run.glyphs with positions relative to the op's start. It also returns the ascent used
    // to place the baseline.
    TextSize size = measure.LayoutGlyphs(run.chars, count, rtl, run.glyphs);

    float px = font->PixelSize();
    // The typesetter puts an op's top where its tallest font's ascent ends
    // on the line's common baseline.
    float baseline = op.box.y + oy + size.ascent;
    float x0 = op.box.x + ox;
    bool wantBold = font->Style() & FontStyleBold, wantItalic = font->Style() & FontStyleItalic;
    // Text space is y-up; the page is y-down. Glyphs a file lacks the
    // weight for are stroked as well (synthetic bold) from a second text.
    fz_text* ftext = nullptr;
    fz_text* bold = nullptr;
    // fz_var keeps both pointers valid in fz_always after an error jumps out of the try block.
    fz_var(ftext);
    fz_var(bold);
    fz_try(ctx) {
        ftext = fz_new_text(ctx);
        bold = fz_new_text(ctx);
        // Consecutive glyphs from the same file skip PageDrawFonts' lock and search. When a file
        // failed to load, fzFont stays null and its glyphs are skipped.
        const FontFile* lastFile = nullptr;
        fz_font* fzFont = nullptr;
        for (const PlacedGlyph& g : run.glyphs) {
            if (!g.file) {
                DrawMissingBox(ctx, dev, ctm, x0 + g.x, baseline, g.boxDx, px, color);
                continue;
            }
            if (g.file != lastFile) {
                lastFile = g.file;
                fzFont = fonts.Get(ctx, g.file);
            }
            if (!fzFont) continue;
            // Glyphs are scaled to px with y flipped. The shear is applied in glyph space only
            // when italic is wanted and the file has none.
            fz_matrix trm = fz_scale(px, -px);
            if (wantItalic && !g.file->italic) trm = fz_concat(fz_make_matrix(1, 0, -0.2f, 1, 0, 0), trm);
            trm.e = x0 + g.x;
            // Glyph y offsets point up, so they are subtracted in the y-down page space.
            trm.f = baseline - g.y;
            // Glyphs whose file lacks the requested bold go into `bold`. That text is filled and
            // then stroked px/30 wide, which is 0.5 at px 15.
            fz_text* into = wantBold && !g.file->bold ? bold : ftext;
            fz_show_glyph(ctx, into, fzFont, trm, (int)g.gid, (int)g.cp, 0, rtl ? 1 : 0,
                          rtl ? FZ_BIDI_RTL : FZ_BIDI_LTR, FZ_LANG_UNSET);
        }
        fz_fill_text(ctx, dev, ftext, ctm, fz_device_rgb(ctx), color, 1, fz_default_color_params);
        // `head` is non-null only if some glyph went into `bold`, so nothing is stroked otherwise.
        if (bold->head) {
            fz_fill_text(ctx, dev, bold, ctm, fz_device_rgb(ctx), color, 1, fz_default_color_params);
            fz_stroke_state* stroke = fz_new_stroke_state(ctx);
            stroke->linewidth = px / 30;
            fz_try(ctx) fz_stroke_text(ctx, dev, bold, stroke, ctm, fz_device_rgb(ctx), color, 1,
                                       fz_default_color_params);
            fz_always(ctx) fz_drop_stroke_state(ctx, stroke);
            fz_catch(ctx) fz_rethrow(ctx);
        }
    }
    fz_always(ctx) {
        fz_drop_text(ctx, bold);
        fz_drop_text(ctx, ftext);
    }
    fz_catch(ctx) fz_rethrow(ctx);

    // Font-unit metrics are scaled to pixels. For example, 2048 units per em at px 16 gives a
    // scale of 1/128, so a thickness of 100 units is about 0.78 and is raised to 1. Subtracting
    // the position means a negative underlinePosition lands below the baseline. The strikeout sits
    // at 30% of the ascender above the baseline.
    float scale = px / (float)file->unitsPerEm;
    float thickness = std::max(1.0f, (float)file->underlineThickness * scale);
    if (font->Style() & FontStyleUnderline) {
        HLine(ctx, dev, ctm, x0, x0 + op.box.dx, baseline - (float)file->underlinePosition * scale, thickness, color);
    }
    if (font->Style() & FontStyleStrikeout) {
        HLine(ctx, dev, ctm, x0, x0 + op.box.dx, baseline - (float)file->ascender * scale * 0.3f, thickness, color);
    }
}

// Undecodable images are left out: the rest of the page still draws.
void DrawImageOp(fz_context* ctx, fz_device* dev, fz_matrix ctm, const DrawOp& op, float ox, float oy) {
    // Empty boxes and empty data are skipped before any MuPDF call.
    if (op.box.dx <= 0 || op.box.dy <= 0 || !op.ptr || op.len == 0) return;
    fz_buffer* buf = nullptr;
    fz_image* img = nullptr;
    fz_var(buf);
    fz_var(img);
    fz_try(ctx) {
        // SVG pictures come self-contained from the book readers. The SVG
        // reader ends its text with a zero, so it gets a copy it may grow.
        if (SvgRootTag(std::string_view((const char*)op.ImageData(), op.len)).empty()) {
            buf = fz_new_buffer_from_shared_data(ctx, op.ImageData(), op.len);
            img = fz_new_image_from_buffer(ctx, buf);
        } else {
            buf = fz_new_buffer_from_copied_data(ctx, op.ImageData(), op.len);
            img = fz_new_image_from_svg(ctx, buf, nullptr, nullptr);
        }
        // Maps the image's unit square onto the op's box, then applies the page transform.
        fz_matrix m = fz_make_matrix(op.box.dx, 0, 0, op.box.dy, op.box.x + ox, op.box.y + oy);
        fz_fill_image(ctx, dev, img, fz_concat(m, ctm), 1, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, img);
        fz_drop_buffer(ctx, buf);
    }
    // Non-abort errors are swallowed so the later ops still draw.
    fz_catch(ctx) {
        // A damaged image; an abort is a real error and goes on up.
        if (fz_caught(ctx) == FZ_ERROR_ABORT) fz_rethrow(ctx);
    }
}

bool Aborted(fz_cookie* cookie) { return cookie && cookie->abort; }

}  // namespace

// Uses muctx_'s context, so this object must be destroyed while that context still exists.
PageDrawFonts::~PageDrawFonts() {
    fz_context* ctx = muctx_.Ctx();
    for (auto& [file, font] : fonts_) fz_drop_font(ctx, font);
}

// Linear search under the lock. The lock stays held while loading, so two threads cannot load the
// same file twice.
fz_font* PageDrawFonts::Get(fz_context* ctx, const FontFile* file) {
    if (!file) return nullptr;
    std::lock_guard lock(access_);
    for (auto& [f, font] : fonts_) {
        if (f == file) return font;
    }
    fz_font* font = nullptr;
    fz_var(font);
    fz_try(ctx) {
        font = fz_new_font_from_memory(ctx, file->familyName.c_str(), file->bytes.data(),
                                       (int)file->bytes.size(), file->index, 0);
    }
    // The error is swallowed and null is cached for the file.
    fz_catch(ctx) font = nullptr;
    // A file MuPDF refuses is remembered too, so it is not tried per run.
    fonts_.emplace_back(file, font);
    return font;
}

bool DrawHtmlPage(fz_context* ctx, fz_device* dev, fz_matrix ctm, PageDrawFonts& fonts, TextMeasure& measure,
                  const std::vector<DrawOp>& ops, float ox, float oy, const HtmlPageDrawOptions& options,
                  fz_cookie* cookie) {
    // Text colour comes from the options; red is for layout boxes and brown for horizontal rules.
    float text[3], red[3] = {1, 0, 0}, brown[3];
    RgbOf(options.textColor, text);
    RgbOf(0x5F4B32, brown);
    // Created outside fz_try and freed normally, because every error is caught inside this
    // function.
    auto run = std::make_unique<TextRunDraw>();
    bool ok = true;
    fz_try(ctx) {
        // Text first, in its fonts.
        for (const DrawOp& op : ops) {
            // The cookie is checked before each op. A break ends the pass, and the final Aborted
            // check turns the result into false.
            if (Aborted(cookie)) break;
            // SetFont ops act only in this pass. The measure therefore ends holding the last font
            // of the page.
            if (op.kind == DrawOpKind::SetFont) measure.SetFont(op.Font());
            else if (op.IsText()) DrawTextOp(ctx, dev, ctm, fonts, measure, op, ox, oy, text, *run);
        }
        // Then rules, images, link underlines and the layout boxes.
        for (const DrawOp& op : ops) {
            if (Aborted(cookie)) break;
            fz_rect box = {op.box.x + ox, op.box.y + oy, op.box.x + ox + op.box.dx, op.box.y + oy + op.box.dy};
            switch (op.kind) {
                case DrawOpKind::String:
                case DrawOpKind::RtlString:
                    if (options.showBoxes) StrokeRect(ctx, dev, ctm, box, 1, red);
                    break;
                case DrawOpKind::Line: {
                    // Centres the rule in its box and rounds to a whole page unit. For example, y0
                    // 10 with dy 5 gives floor(13.0) = 13.
                    float y = std::floor(box.y0 + op.box.dy / 2 + 0.5f);
                    HLine(ctx, dev, ctm, box.x0, box.x1, y, 2, brown);
                    if (options.showBoxes) StrokeRect(ctx, dev, ctm, box, 1, red);
                    break;
                }
                case DrawOpKind::Image: DrawImageOp(ctx, dev, ctm, op, ox, oy); break;
                case DrawOpKind::LinkStart:
                    if (op.box.dx > 0 && op.box.dy > 0) {
                        // A 1-unit line centred at round(y1) - 0.5. It covers [round(y1) - 1,
                        // round(y1)], just inside the box's bottom edge.
                        float y = std::floor(box.y1 + 0.5f);
                        HLine(ctx, dev, ctm, box.x0, box.x1, y - 0.5f, 1, text);
                    }
                    break;
                default: break;
            }
        }
    }
    // Every rethrown MuPDF error from the helpers ends here.
    fz_catch(ctx) ok = false;
    return ok && !Aborted(cookie);
}

std::unique_ptr<RenderedBitmap> RenderHtmlPage(MuPdfContext& muctx, PageDrawFonts& fonts, const TypesetPage& page,
                                               float pageDx, float pageDy, float margin, float zoom,
                                               const HtmlPageDrawOptions& options) {
    return RenderHtmlPageAt(muctx, fonts, page, pageDx, pageDy, margin, margin, zoom, options);
}

std::unique_ptr<RenderedBitmap> RenderHtmlPageAt(MuPdfContext& muctx, PageDrawFonts& fonts, const TypesetPage& page,
                                                 float pageDx, float pageDy, float offsetX, float offsetY, float zoom,
                                                 const HtmlPageDrawOptions& options) {
    // Written as !(x > 0) so NaN is rejected as well.
    if (!(zoom > 0) || !(pageDx > 0) || !(pageDy > 0)) return nullptr;
    fz_context* ctx = muctx.Ctx();
    if (!ctx) return nullptr;
    // For example, a 600x800 page at zoom 1.5 gives a 900x1200 bitmap.
    fz_irect ibox = fz_round_rect(fz_make_rect(0, 0, pageDx * zoom, pageDy * zoom));
    auto bmp = RenderedBitmap::CreateUninitialized(RenderedBitmap::Layout::Bgrx32, ibox.x1, ibox.y1);
    if (!bmp) return nullptr;
    // The background is written directly, because the pixmap wraps this memory. Alpha is set to
    // 0xFF to match the pixmap's alpha channel.
    uint32_t bgrx = 0xFF000000 | (options.backgroundColor & 0xFFFFFF);
    for (int y = 0; y < bmp->Height(); y++) {
        uint32_t* row = (uint32_t*)bmp->Row(y);
        std::fill(row, row + bmp->Width(), bgrx);
    }
    FzPixmap pix;
    FzDevice dev;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        // The pixmap borrows bmp's pixels. Both pixmap and device are reset before bmp is
        // returned.
        pix.reset(ctx, fz_new_pixmap_with_bbox_and_data(ctx, fz_device_bgr(ctx), ibox, nullptr, 1, bmp->Data()));
        dev.reset(ctx, fz_new_draw_device(ctx, fz_identity, pix.get()));
    }
    fz_catch(ctx) return nullptr;
    // A fresh measure per render, so the render keeps no font state from other calls.
    TextMeasure measure(MeasureMethod::Shaped);
    bool drawn = DrawHtmlPage(ctx, dev.get(), fz_scale(zoom, zoom), fonts, measure, page.ops, offsetX, offsetY,
                              options, nullptr);
    bool closed = true;
    fz_var(closed);
    // Closing flushes pending drawing, so a failure here also fails the render.
    fz_try(ctx) fz_close_device(ctx, dev.get());
    fz_catch(ctx) closed = false;
    bool ok = drawn && closed;
    // The device is dropped before the pixmap it draws into.
    dev.reset();
    pix.reset();
    return ok ? std::move(bmp) : nullptr;
}
