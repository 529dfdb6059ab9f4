/*
 * Wraps each rendered bitmap's own pixel buffer in a QImage of the matching format and draws it
 * with the QPainter the target was built on. Blit copies a source rectangle at its natural size,
 * Stretch scales a source rectangle into a destination one, and FillRect paints an opaque colour.
 */
#include "ui/QtDrawTarget.h"

// Only the pixel pointer, size and stride are handed to QImage, so the view must not outlive
// `bmp`. A palette bitmap gets a 256-entry colour table built from its palette.
QImage ImageView(const RenderedBitmap& bmp) {
    const uchar* data = bmp.Data();
    auto bpl = (qsizetype)bmp.Stride();
    switch (bmp.GetLayout()) {
        case RenderedBitmap::Layout::Bgrx32:
            // Little-endian 0xffRRGGBB is blue, green, red, unused in memory.
            return QImage(data, bmp.Width(), bmp.Height(), bpl, QImage::Format_RGB32);
        case RenderedBitmap::Layout::Bgr24:
            return QImage(data, bmp.Width(), bmp.Height(), bpl, QImage::Format_BGR888);
        case RenderedBitmap::Layout::Palette8: {
            QImage img(data, bmp.Width(), bmp.Height(), bpl, QImage::Format_Indexed8);
            QList<QRgb> colors;
            colors.reserve(256);
            for (uint32_t c : bmp.Palette()) {
                // Palette entries carry no alpha, so each is forced opaque here.
                colors.push_back(0xFF000000u | c);
            }
            // Indices past the palette must still name a colour.
            while (colors.size() < 256) {
                colors.push_back(0xFF000000u);
            }
            img.setColorTable(colors);
            return img;
        }
    }
    // A layout not handled above yields a null image, which the drawImage calls below draw nothing
    // for.
    return {};
}

static QRect ToQRect(const IRect& r) {
    return QRect(r.x, r.y, r.dx, r.dy);
}

void QtDrawTarget::Blit(const RenderedBitmap& bmp, const IRect& src, IPoint dst) {
    painter_.drawImage(QPoint(dst.x, dst.y), ImageView(bmp), ToQRect(src));
}

void QtDrawTarget::Stretch(const RenderedBitmap& bmp, const IRect& src, const IRect& dst, bool smooth) {
    // The smoothing hint is set inside save/restore so it does not stay on the shared painter for
    // later draws.
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter_.drawImage(ToQRect(dst), ImageView(bmp), ToQRect(src));
    painter_.restore();
}

void QtDrawTarget::FillRect(const IRect& r, uint32_t rgb) {
    // `rgb` is 0xRRGGBB without alpha; the fill is made fully opaque.
    painter_.fillRect(ToQRect(r), QColor::fromRgb(0xFF000000u | rgb));
}
