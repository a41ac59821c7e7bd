// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended station's own record of each pass it received: when, how
// high, what came of it, and what went wrong, so that a station left alone
// for weeks can be checked afterwards.
#pragma once

#include "history/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvanedec::history {

struct ReceivedPass {
    QString satellite;
    QDateTime aosUtc;
    QDateTime losUtc;
    double maxElevationDeg = 0;
    QDateTime receivedFromUtc; // when the station began and ended its reception
    QDateTime receivedToUtc;
    int whole = 0;
    int partial = 0;
    std::optional<double> bestSnrDb; // none: the receiver gave no figure
    QString fault; // what went wrong, "; " between several; empty: nothing
};

Status RecordReceivedPass(Database& db, const ReceivedPass& pass);
// Every received pass, oldest first.
QList<ReceivedPass> ReceivedPasses(Database& db, Status* status);

} // namespace orvanedec::history
