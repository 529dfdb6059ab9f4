// The least a Qt Widgets viewer built on our engine pays to put a PDF's
// first page on screen: the document opens and page 1 renders on a worker
// while QApplication starts, then a single label shows the bitmap. No
// settings, menus, toolbar, panes or session. bench/first_paint.sh times it
// beside the program and mupdf, which shows how much of the program's
// start-up is the toolkit's own.
//
// Usage: bench_qt_floor FILE.pdf
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <cstdio>
#include <future>
#include <memory>

#include "engines/PdfEngine.h"
#include "ui/QtDrawTarget.h"

namespace {

// The window's size and the page fitted to its width, as a viewer would.
constexpr int kWidth = 1000;
constexpr int kHeight = 850;

QImage RenderFirstPage(const std::string& path) {
    std::unique_ptr<DocEngine> engine = PdfEngine::CreateFromFile(path, nullptr);
    if (!engine || engine->PageCount() < 1) return {};
    DRect box = engine->PageMediabox(1);
    float zoom = box.dx > 0 ? (float)(kWidth - 20) / (float)box.dx : 1.0f;
    std::unique_ptr<RenderedBitmap> bmp = engine->RenderBitmap(1, zoom, 0);
    return bmp ? ImageView(*bmp).copy() : QImage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_qt_floor FILE.pdf\n");
        return 2;
    }
    std::string path = argv[argc - 1];
    std::future<QImage> page = std::async(std::launch::async, RenderFirstPage, path);
    QApplication app(argc, argv);
    QImage image = page.get();
    if (image.isNull()) {
        fprintf(stderr, "cannot render %s\n", path.c_str());
        return 1;
    }
    QLabel label;
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label.setPixmap(QPixmap::fromImage(image));
    label.resize(kWidth, kHeight);
    label.show();
    return app.exec();
}
