// SPDX-License-Identifier: GPL-3.0-or-later
// View ▸ Passes…: the next passes over the station, the selected pass's
// track on the sky and its Doppler curve, and a countdown to the next AOS.
// Every time is UTC.
#pragma once

#include "history/Database.h"
#include "orbit/Passes.h"

#include <QWidget>

#include <functional>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QSettings;
class QTableWidget;
class QTimer;

namespace orvanedec {

class DopplerPlot;
class ReceiverModule;
class SkyPlot;

// The receive window, loaded when first asked for; null when it cannot be.
using ReceiverLoader = std::function<ReceiverModule*()>;

class PassesWindow : public QWidget {
    Q_OBJECT
public:
    PassesWindow(history::Database& db, QSettings& settings, QWidget* parent = nullptr);
    ~PassesWindow() override;

    // Where "Receive the passes" finds the receive window; without it the button stays off.
    void setReceiver(ReceiverLoader receiver);

    // Seconds since 1970 UTC; the system clock unless a test sets another.
    void setClock(std::function<double()> now);
    // Reads the newest element set and the station again and lists the passes.
    void reload();
    // Stores the element sets of a file or paste and lists their passes.
    void importText(const QByteArray& text, const QString& source);
    // Fetches element sets from the address (remembered for next time) and stores them.
    void updateFrom(const QString& address);

    const std::vector<orbit::Pass>& passes() const { return passes_; }

    QLabel* elementSetLabel;
    QLabel* countdownLabel;
    QTableWidget* passTable;
    SkyPlot* skyPlot;
    DopplerPlot* dopplerPlot;
    QDoubleSpinBox* downlinkBox; // MHz
    QDoubleSpinBox* minElevationBox;
    QPushButton* importButton;
    QPushButton* pasteButton;
    QPushButton* updateButton; // asks for the address, the last one given filled in
    QLineEdit* recordField; // the folder each received pass is recorded to; empty: none
    QPushButton* receiveButton; // "Receive the passes", on while they are received
    QLabel* stationLabel; // what the station said last

signals:
    // What the main window's status should say: a stale element set, a failure.
    void statusMessage(const QString& text);

private:
    void listPasses();
    void showSelected();
    void tick();
    void importFile();
    void onReceiveToggled(bool on);

    history::Database& db_;
    QSettings& settings_;
    std::function<double()> now_;
    QTimer* timer_;
    QNetworkAccessManager* network_ = nullptr; // made on the first update
    std::optional<orbit::PassPredictor> predictor_;
    std::vector<orbit::Pass> passes_;
    QString problem_; // why there are no passes to show
    QString satellite_;
    ReceiverLoader receiver_;
    ReceiverModule* receiving_ = nullptr; // the one receiving the passes now
    QObject* receivingWindow_ = nullptr; // its window, to know when it goes
};

} // namespace orvanedec
