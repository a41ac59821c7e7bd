// SPDX-License-Identifier: GPL-3.0-or-later
// Where a rig or a rotator is: a Hamlib model and its port.
#pragma once

#include <QString>

#include <variant>

namespace orvanedec::rig {

enum class Device { Rig, Rotator };

// Hamlib's network models talk to rigctld and rotctld; both are number 2.
inline constexpr int NetworkModel = 2;

struct Endpoint {
    int model = 0; // Hamlib's model number; 0 for none
    QString port; // a serial device, or host:port for the network model

    bool configured() const { return model > 0; }
    bool isNetwork() const { return model == NetworkModel; }
    // "rigctld at 127.0.0.1:4532", "Hamlib model 1035 on /dev/ttyUSB0"
    QString describe(Device device) const;
    bool operator==(const Endpoint&) const = default;
};

// The command line's form: HOST:PORT for rigctld or rotctld, or MODEL,PORT
// for a device Hamlib drives directly ("1035,/dev/ttyUSB0").
std::variant<Endpoint, QString> ParseEndpoint(const QString& text);

} // namespace orvanedec::rig
