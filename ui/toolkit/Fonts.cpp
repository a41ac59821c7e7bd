// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/Fonts.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>

namespace orvanedec {

void InstallFontSubstitutes()
{
    // IPA Gothic is drawn to the metrics of the fixed and proportional Gothic
    // faces; DejaVu is there on every Debian desktop.
    QFont::insertSubstitutions(FixedGothic, { QStringLiteral("IPAGothic"), QStringLiteral("DejaVu Sans Mono") });
    QFont::insertSubstitutions(ProportionalGothic, { QStringLiteral("IPAPGothic"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(SansSerif, { QStringLiteral("DejaVu Sans") });
}

namespace {

// The named family where it is installed, else its first installed
// substitute, picked once per family from the font list. Asking the font
// matcher instead would load a face for every family it is asked about.
QString installedFamily(const QString& family)
{
    // The substitutes must be in place before the first pick is remembered.
    static const bool substitutesInstalled = (InstallFontSubstitutes(), true);
    Q_UNUSED(substitutesInstalled);
    static QHash<QString, QString> chosen;
    if (const auto found = chosen.constFind(family); found != chosen.cend())
        return *found;
    const QStringList installed = QFontDatabase::families();
    auto installedName = [&](const QString& name) {
        const auto match = std::find_if(installed.begin(), installed.end(),
            [&](const QString& face) { return face.compare(name, Qt::CaseInsensitive) == 0; });
        return match == installed.end() ? QString() : *match;
    };
    QString pick = installedName(family);
    const QStringList substitutes = QFont::substitutes(family);
    for (auto it = substitutes.begin(); pick.isEmpty() && it != substitutes.end(); ++it)
        pick = installedName(*it);
    if (pick.isEmpty())
        pick = family;
    chosen.insert(family, pick);
    return pick;
}

} // namespace

QFont NamedFont(const QString& family, double points, bool bold)
{
    const QString face = installedFamily(family);
    QFont font(face);
    font.setPointSizeF(points);
    font.setBold(bold);
    if (family == FixedGothic) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    if (face != family) {
        // The proportional stand-in runs wider than the face it replaces;
        // narrowed a little, the captions and six-character readings fit.
        if (family == ProportionalGothic)
            font.setStretch(90);
        // Hinting the stand-ins (by the autohinter) takes most of the first
        // paint and hardly shows at these sizes.
        font.setHintingPreference(QFont::PreferNoHinting);
    }
    return font;
}

} // namespace orvanedec
