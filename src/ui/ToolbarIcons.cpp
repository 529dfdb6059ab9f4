#include "ui/ToolbarIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>

static void InitIconResources() {
    // The icons live in a static library: its resources need registering.
    static bool done = false;
    if (!done) {
        done = true;
        Q_INIT_RESOURCE(toolbar);
    }
}

QIcon FallbackIcon(const char* name, int size, qreal devicePixelRatio) {
    InitIconResources();
    QString path = QString(":/toolbar/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        return QIcon();
    }
    QSvgRenderer svg(path);
    QIcon icon;
    // The drawing at 1x and at the screen's ratio, so either looks sharp.
    for (qreal ratio : {1.0, devicePixelRatio}) {
        int px = (int)std::lround(size * std::max(1.0, ratio));
        QPixmap pixmap(px, px);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        svg.render(&p);
        p.end();
        pixmap.setDevicePixelRatio(std::max(1.0, ratio));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon ToolbarIcon(const char* name, int size, qreal devicePixelRatio) {
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return FallbackIcon(name, size, devicePixelRatio);
}
