// Drawing typeset pages (DrawOp lists) through MuPDF's devices, so ebook
// pages render headless, on any thread, into RenderedBitmaps or into an
// engine's display lists.
//
// Use from an ebook engine (a MuPdfEngine): keep a PageDrawFonts next to
// the engine's context (declared in the derived engine, so it goes before
// the context does), and in RunPageContent call
//   DrawHtmlPage(ctx, dev, ctm, fonts, measure, page.ops, margin, margin, {}, cookie);
// The reflow view and tools use RenderHtmlPage, which makes the bitmap.
//
// Threading: PageDrawFonts may be shared by every thread that draws with
// contexts of its MuPdfContext (its own lock guards the font table; MuPDF
// locks each font's FreeType face). A TextMeasure belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ebook/DrawOps.h"
#include "ebook/TextMeasure.h"
#include "engines/MuPdfBase.h"

// The MuPDF fonts of one context family, made from the process's font
// files on first use.
class PageDrawFonts {
  public:
    explicit PageDrawFonts(MuPdfContext& muctx) : muctx_(muctx) {}
    ~PageDrawFonts();
    PageDrawFonts(const PageDrawFonts&) = delete;
    PageDrawFonts& operator=(const PageDrawFonts&) = delete;

    // Borrowed; lives as long as this object. Null when MuPDF cannot load
    // the file. `ctx` must belong to this object's MuPdfContext.
    fz_font* Get(fz_context* ctx, const FontFile* file);

  private:
    MuPdfContext& muctx_;
    std::mutex access_;  // guards fonts_
    std::vector<std::pair<const FontFile*, fz_font*>> fonts_;
};

struct HtmlPageDrawOptions {
    uint32_t textColor = 0x000000;  // 0xRRGGBB
    // What RenderHtmlPage fills the page with first.
    uint32_t backgroundColor = 0xFFFFFF;
    // Outlines text boxes in red, as a layout aid.
    bool showBoxes = false;
};

// Draws `ops` (page units, offset by offsetX/offsetY) on `dev` through
// `ctm`. Text first, then rules, images and link underlines. An image that
// cannot be decoded is left out. Stops early when the cookie is aborted.
// Catches MuPDF's errors; false when drawing failed or was aborted.
bool DrawHtmlPage(fz_context* ctx, fz_device* dev, fz_matrix ctm, PageDrawFonts& fonts,
                  TextMeasure& measure, const std::vector<DrawOp>& ops, float offsetX, float offsetY,
                  const HtmlPageDrawOptions& options, fz_cookie* cookie);

// A page of pageDx x pageDy page units (text area plus margins) drawn at
// `zoom` on the options' background into a new 32-bit bitmap; null on
// failure.
std::unique_ptr<RenderedBitmap> RenderHtmlPage(MuPdfContext& muctx, PageDrawFonts& fonts,
                                               const TypesetPage& page, float pageDx, float pageDy,
                                               float margin, float zoom,
                                               const HtmlPageDrawOptions& options = {});
// The same with the text area at (offsetX, offsetY) of the page.
std::unique_ptr<RenderedBitmap> RenderHtmlPageAt(MuPdfContext& muctx, PageDrawFonts& fonts,
                                                 const TypesetPage& page, float pageDx, float pageDy,
                                                 float offsetX, float offsetY, float zoom,
                                                 const HtmlPageDrawOptions& options);
