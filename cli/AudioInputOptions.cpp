// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AudioInputOptions.h"

#include "cli/HistoryCommands.h"
#include "receive/DeviceAudioSource.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace orvanedec::cli {

namespace {

// Defines the audio input options, turns a parsed command line into one AudioInput or an error
// text, and lists the sound inputs. A command adds the options to its parser with addTo, parses,
// and then calls read with that same parser. The two constants are the inclusive limits for
// --rate, and the error text in read names the same numbers.
constexpr double MinRate = 8000.0;
constexpr double MaxRate = 192000.0;

} // namespace

AudioInputOptions::AudioInputOptions()
    : udp(QStringLiteral("udp"),
        QStringLiteral("Listen to network audio on UDP port PORT, as SDR programs send it (16-bit little-endian "
                       "mono samples; gqrx and SDR++ send to 7355; 0: any free port, named when bound)."),
        QStringLiteral("PORT"))
    , bind(QStringLiteral("bind"),
          QStringLiteral("With --udp: the address to listen on (default 127.0.0.1, this machine only; 0.0.0.0 for "
                         "every network)."),
          QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"))
    , rate(QStringLiteral("rate"),
          QStringLiteral("With --udp: the samples a second the sender sends (default 48000); it is not guessed "
                         "from the stream."),
          QStringLiteral("HZ"), QStringLiteral("48000"))
    , input(QStringLiteral("input"),
          QStringLiteral("Listen to the sound input DEVICE, named as the Receive window lists it (\"default\": "
                         "the system's default input; \"list\": name the inputs and exit)."),
          QStringLiteral("DEVICE"))
{
}

void AudioInputOptions::addTo(QCommandLineParser& parser) const
{
    parser.addOptions({ udp, bind, rate, input });
}

std::variant<AudioInput, QString> AudioInputOptions::read(const QCommandLineParser& parser) const
{
    // Left as it is when neither --udp nor --input is set: given() is then false, and it is for
    // the caller to decide whether that is an error.
    AudioInput chosen;
    if (parser.isSet(udp) && parser.isSet(input))
        return QStringLiteral("give --udp PORT or --input DEVICE, not both");
    if (parser.isSet(input)) {
        chosen.device = parser.value(input).trimmed();
        if (chosen.device.isEmpty())
            return QStringLiteral("--input takes a device's name, \"default\" or \"list\"");
        chosen.listDevices = chosen.device == QLatin1String("list");
    }
    // --bind and --rate have default values, so only isSet tells whether the user gave them;
    // without --udp they would have no effect and are refused by name.
    if (!parser.isSet(udp)) {
        for (const QCommandLineOption* option : { &bind, &rate })
            if (parser.isSet(*option))
                return QStringLiteral("--%1 needs --udp").arg(option->names().first());
        return chosen;
    }
    receive::UdpAudioOptions options;
    bool ok = false;
    const uint port = parser.value(udp).toUInt(&ok);
    // toUInt clears ok for text that is no number or is negative. The upper limit must be checked
    // before the cast to quint16, where 65536 would wrap to 0 and mean any free port.
    if (!ok || port > 65535)
        return QStringLiteral("--udp takes a port from 0 to 65535");
    options.port = static_cast<quint16>(port);
    if (!options.address.setAddress(parser.value(bind)))
        return QStringLiteral("--bind %1 is not an IP address").arg(parser.value(bind));
    options.sampleRate = parser.value(rate).toDouble(&ok);
    if (!ok || options.sampleRate < MinRate || options.sampleRate > MaxRate)
        return QStringLiteral("--rate %1 is not a rate from 8000 to 192000 Hz").arg(parser.value(rate));
    chosen.udp = options;
    return chosen;
}

int ListInputs(const QString& command)
{
    QString error;
    const QStringList inputs = receive::DeviceAudioSource::Inputs(&error);
    // A failed query and an empty list are told apart in the message, but both give status 1.
    if (!error.isEmpty()) {
        PrintError(QStringLiteral("%1: %2").arg(command, error));
        return 1;
    }
    if (inputs.isEmpty()) {
        PrintError(QStringLiteral("%1: there is no sound input").arg(command));
        return 1;
    }
    QTextStream out(stdout);
    for (const QString& name : inputs)
        out << name << '\n';
    return 0;
}

} // namespace orvanedec::cli
