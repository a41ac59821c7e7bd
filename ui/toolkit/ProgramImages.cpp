// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ProgramImages.h"

#include <QImage>
#include <QResource>

namespace orvanedec {

namespace {

// Our own images are kept as bare pixels (drawn with their PNG copies by
// resources/draw-images.sh). Reading a PNG, even named as one, makes Qt list
// and open every image plugin there is and decode it: 1.2 million
// instructions of start-up for two small pictures.
QImage builtInPixels(const QString& path, int width, int height, QImage::Format format, int bytesPerPixel)
{
    const QResource resource(path);
    const qsizetype lineBytes = qsizetype(width) * bytesPerPixel;
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression
        || resource.size() != lineBytes * height)
        return {};
    // The resource's bytes are part of the program and stay: no copy needed.
    return QImage(resource.data(), width, height, lineBytes, format);
}

} // namespace

QIcon ProgramIcon()
{
    static const QIcon icon(QPixmap::fromImage(
        builtInPixels(QStringLiteral(":/orvanedec/orvanedec.rgba"), 32, 32, QImage::Format_RGBA8888, 4)));
    return icon;
}

QPixmap SatellitePicture()
{
    return QPixmap::fromImage(
        builtInPixels(QStringLiteral(":/orvanedec/satellite.rgb"), 83, 83, QImage::Format_RGB888, 3));
}

} // namespace orvanedec
