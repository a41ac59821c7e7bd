// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window hands on after each decode of its CW box: the frames
// it accepted and where their text came from.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvanedec {

struct PasteOrigin {
    QString source = QStringLiteral("paste"); // "paste", a recording's file name, or "live"
    QDateTime startUtc; // when the text began; invalid: the moment of the decode
    QList<double> frameOffsets; // seconds after startUtc, one per frame line in order; may be empty
    bool estimatedTime = false; // startUtc is a guess (a recording without a stamped name)
    // The receive window kept these frames in the history as it decoded them;
    // storing the paste again would count each of them twice.
    bool alreadyKept = false;
};

struct AcceptedFrames {
    quint64 pass = 0; // one number for a paste and the edits that follow it
    bool newPass
        = false; // this decode starts the pass (a paste that replaced the whole text, or the first after Clear)
    PasteOrigin origin;
    QDateTime decodedUtc; // when the decode ran
    QStringList lines; // the accepted frames' lines without spaces, in order; empty when none was accepted
};

} // namespace orvanedec
