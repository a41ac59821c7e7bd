// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the receive window part-way through decoding a generated recording
// and saves it as a PNG (run under Xvfb): orvanedec_receive_screenshot OUT.png
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"
#include "ui/main/Form1.h"
#include "ui/receiver/ReceiveWindow.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"

#include <QApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    orvanedec::InstallFontSubstitutes();
    QApplication::setWindowIcon(orvanedec::ProgramIcon());

    // Three frames and a call sign, weak and drifting, as a pass near the horizon sounds.
    QTemporaryDir files;
    orvanedec::testsupport::BeaconAudioOptions options;
    options.snrDb = -9.0;
    options.toneHz = 650.0;
    options.driftHz = 120.0;
    options.pauseSeconds = 3.0;
    options.seed = 9;
    const std::vector<std::string> texts { orvanedec::testsupport::beaconFrameText(21),
        orvanedec::testsupport::beaconFrameText(22), "DE JA1XYZ", orvanedec::testsupport::beaconFrameText(23),
        orvanedec::testsupport::beaconFrameText(24) };
    orvanedec::testsupport::BeaconAudio audio(options, texts);
    const QString recording = files.filePath(QStringLiteral("satnogs_1234567_2026-12-21T14-03-12.ogg"));
    const std::string error = orvanedec::testsupport::WriteRecording(
        recording.toStdString(), audio, 48000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    orvanedec::Form1 form(files.path());
    orvanedec::ReceiverMenu* menu = orvanedec::AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    orvanedec::ReceiverModule* module = menu->module();
    if (!module)
        return 1;
    auto* window = qobject_cast<orvanedec::ReceiveWindow*>(module->widget());
    window->move(8, 8);
    window->resize(820, 680);
    window->decodeFile(recording);

    // Caught between two slices, once most of the recording is through.
    int status = 1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (window->decoding() && window->progress->value() < 820)
            return;
        watch.stop();
        status = window->grab().save(out) ? 0 : 1;
        QApplication::exit(status);
    });
    watch.start(0);
    QApplication::exec();
    return status;
}
