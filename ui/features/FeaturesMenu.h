// SPDX-License-Identifier: GPL-3.0-or-later
// File ▸ Import… and Export…, View ▸ History…, Settings ▸ Sharing… and the
// store of every decode, in the program; the module behind them is loaded on
// first use: the first decode with frames, an entry chosen, or, when sharing
// is on, the moment after start-up when what the last run left is sent.
#pragma once

#include "ui/features/FeaturesModule.h"

#include <QLibrary>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

namespace orvanedec {

class FeaturesMenu : public QObject {
    Q_OBJECT
public:
    // The module is looked for in moduleDirectory; empty: beside the program,
    // or where it is installed, looked up on first use.
    FeaturesMenu(Form1& form, const QString& moduleDirectory);

    // Adds Settings ▸ Sharing… and sends what the last run left startDelayMs
    // after start-up; the program calls it once, after its other Settings entries.
    void attachSharing(int startDelayMs = 5000);

    // Loads the module the first time; null (with a message in the main
    // window) when it cannot be loaded.
    FeaturesModule* module();
    bool loaded() const { return module_ != nullptr; }

    FeatureEntries entries;

private:
    void loadFor(QAction* entry);
    void onDecode(const AcceptedFrames& frames);

    Form1& form_;
    QLibrary library_;
    FeaturesModule* module_ = nullptr; // a child of form_, owned through Qt
    bool sendQueuedNow_ = false;
    bool loadFailed_ = false;
    QList<QMetaObject::Connection> untilLoaded_;
};

// Adds the history's entries to form; the program calls this once at start-up.
FeaturesMenu* AttachFeatures(Form1& form, const QString& moduleDirectory = {});

} // namespace orvanedec
