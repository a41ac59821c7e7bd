// SPDX-License-Identifier: GPL-3.0-or-later
// The rig and rotator models this Hamlib knows, for the user to pick from.
#pragma once

#include "rig/Endpoint.h"

#include <QString>

#include <vector>

namespace orvanedec::rig {

struct HamlibModel {
    int number = 0;
    QString maker;
    QString name;
    QString label() const { return QStringLiteral("%1 %2 (%3)").arg(maker, name).arg(number); }
};

// Sorted by maker and name.
std::vector<HamlibModel> HamlibModels(Device device);
QString HamlibVersion();

} // namespace orvanedec::rig
