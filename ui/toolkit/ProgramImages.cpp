// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ProgramImages.h"

#include <QImageReader>

namespace orvanedec {

namespace {

// Our own images are PNG: read as such, they need no search through the
// image and icon plugins, which would load every one of them at start-up.
QPixmap builtInPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace

QIcon ProgramIcon()
{
    static const QIcon icon(builtInPng(QStringLiteral(":/orvanedec/orvanedec.png")));
    return icon;
}

QPixmap SatellitePicture()
{
    return builtInPng(QStringLiteral(":/orvanedec/satellite.png"));
}

} // namespace orvanedec
