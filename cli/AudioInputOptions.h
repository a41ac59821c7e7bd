// SPDX-License-Identifier: GPL-3.0-or-later
// The audio options listen and station share: an SDR program's network audio
// (--udp, --bind, --rate) or a sound input by name (--input).
#pragma once

#include "receive/UdpAudioSource.h"

#include <QCommandLineOption>
#include <QString>

#include <optional>
#include <variant>

class QCommandLineParser;

namespace orvanedec::cli {

struct AudioInput {
    std::optional<receive::UdpAudioOptions> udp;
    QString device; // a sound input's description, as the Receive window lists them; empty: none
    bool listDevices = false; // --input list
    bool given() const { return udp || !device.isEmpty(); }
};

class AudioInputOptions {
public:
    AudioInputOptions();
    void addTo(QCommandLineParser& parser) const;
    // What was asked for, or what is wrong with it (without the command's name).
    std::variant<AudioInput, QString> read(const QCommandLineParser& parser) const;

    const QCommandLineOption udp;
    const QCommandLineOption bind;
    const QCommandLineOption rate;
    const QCommandLineOption input;
};

// --input list: the sound inputs' names on stdout, one a line, the default
// first; the exit status.
int ListInputs(const QString& command);

} // namespace orvanedec::cli
