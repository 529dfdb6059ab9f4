// Paints render-cache bitmaps with a QPainter. Bitmaps are wrapped in QImage
// views of their own pixels, never copied.
//
// Threading: UI thread only (QPainter).
#pragma once

#include <QImage>
#include <QPainter>

#include "display/DrawTarget.h"

// A QImage that reads `bmp`'s pixels in place; valid while `bmp` lives.
QImage ImageView(const RenderedBitmap& bmp);

class QtDrawTarget : public DrawTarget {
  public:
    explicit QtDrawTarget(QPainter& painter) : painter_(painter) {}
    void Blit(const RenderedBitmap& bmp, const IRect& src, IPoint dst) override;
    void Stretch(const RenderedBitmap& bmp, const IRect& src, const IRect& dst, bool smooth) override;
    void FillRect(const IRect& r, uint32_t rgb) override;

  private:
    QPainter& painter_;
};
