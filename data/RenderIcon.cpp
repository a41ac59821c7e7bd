// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the scalable icon as a square PNG of one size, at build time.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Paints the SVG over the whole of a transparent square image and saves it; exits with 2 for a
// wrong argument count, 1 for bad input or a failed save.
int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ICON.svg SIZE OUT.png\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    // toInt gives 0 for text such as "48px", so the size check below refuses it too.
    const int size = QByteArray(argv[2]).toInt();
    if (!renderer.isValid() || size <= 0) {
        std::fprintf(stderr, "%s: cannot render %s at %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
