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
class QPushButton;
class QSettings;
class QTableWidget;
class QTimer;

namespace orvanedec {

class DopplerPlot;
class SkyPlot;

class PassesWindow : public QWidget {
    Q_OBJECT
public:
    PassesWindow(history::Database& db, QSettings& settings, QWidget* parent = nullptr);

    // Seconds since 1970 UTC; the system clock unless a test sets another.
    void setClock(std::function<double()> now);
    // Reads the newest element set and the station again and lists the passes.
    void reload();
    // Stores the element sets of a file or paste and lists their passes.
    void importText(const QByteArray& text, const QString& source);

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

signals:
    // What the main window's status should say: a stale element set, a failure.
    void statusMessage(const QString& text);

private:
    void listPasses();
    void showSelected();
    void tick();
    void importFile();

    history::Database& db_;
    QSettings& settings_;
    std::function<double()> now_;
    QTimer* timer_;
    std::optional<orbit::PassPredictor> predictor_;
    std::vector<orbit::Pass> passes_;
    QString problem_; // why there are no passes to show
};

} // namespace orvanedec
