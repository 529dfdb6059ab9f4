#include "ui/ToolbarIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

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
    // Never freed: pixmaps must not outlive the application object, which
    // goes before static destructors run.
    static auto* made = new std::map<std::tuple<std::string, int, qreal>, QIcon>;
    auto key = std::make_tuple(std::string(name), size, devicePixelRatio);
    auto it = made->find(key);
    if (it != made->end()) return it->second;
    QIcon icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : FallbackIcon(name, size, devicePixelRatio);
    made->emplace(key, icon);
    return icon;
}

QIcon PlaceholderIcon(int size) {
    // One per size for all buttons; never freed, as above.
    static auto* made = new std::map<int, QIcon>;
    QIcon& icon = (*made)[size];
    if (icon.isNull()) {
        QPixmap blank(size, size);
        blank.fill(Qt::transparent);
        icon = QIcon(blank);
    }
    return icon;
}
