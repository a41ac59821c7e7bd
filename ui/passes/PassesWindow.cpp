// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/passes/PassesWindow.h"

#include "history/ElementSets.h"
#include "orbit/Doppler.h"
#include "receive/StationPlan.h"
#include "share/ElementSetDownload.h"
#include "share/ShareSettings.h"
#include "ui/passes/DopplerPlot.h"
#include "ui/passes/SkyPlot.h"
#include "ui/receiver/ReceiverModule.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvanedec {

namespace {

// Predicts the coming passes from a stored element set and the station, and shows them as a table,
// a sky track, a Doppler curve and a countdown. reload() rebuilds the predictor and calls
// listPasses(), which fills the table; the row it selects makes showSelected() draw both plots,
// and tick() refreshes the countdown and the present position every second. File, paste and
// download all end in importText(), which stores the sets and reloads. When there is nothing to
// list, problem_ carries the reason to the countdown label. Receiving is handed to the receiver
// module with a plan built when the button goes on.
const QString DownlinkKey = QStringLiteral("orbit/downlinkHz");
const QString MinElevationKey = QStringLiteral("orbit/minElevationDeg");
const QString RecordKey = QStringLiteral("orbit/recordDirectory");
const QString ReceiveText = QStringLiteral("Receive the passes");
constexpr double DaysAhead = 2;

QString Utc(double unixSeconds)
{
    return QString::fromStdString(orbit::FormatUtc(unixSeconds));
}

QString Span(double seconds)
{
    const qint64 s = qint64(std::max(0.0, std::ceil(seconds)));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The flags leave out ItemIsEditable, so a double click cannot change a cell.
QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// Loads the stored options into the boxes before connecting their signals, so the initial values
// neither write the settings nor start a search. reload() comes last because it fills widgets and
// reads now_, which must all exist by then.
PassesWindow::PassesWindow(history::Database& db, QSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , db_(db)
    , settings_(settings)
    , now_([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
    , timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("PassesWindow"));
    setWindowTitle(tr("Passes"));

    elementSetLabel = new QLabel(this);
    elementSetLabel->setObjectName(QStringLiteral("elementSetLabel"));
    elementSetLabel->setWordWrap(true);
    elementSetLabel->setTextFormat(Qt::PlainText);
    countdownLabel = new QLabel(this);
    countdownLabel->setObjectName(QStringLiteral("countdownLabel"));
    QFont big = countdownLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    countdownLabel->setFont(big);

    passTable = new QTableWidget(0, 5, this);
    passTable->setObjectName(QStringLiteral("passTable"));
    passTable->setHorizontalHeaderLabels({ tr("AOS (UTC)"), tr("Max el"), tr("AOS az"), tr("LOS az"), tr("Duration") });
    passTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    passTable->setSelectionMode(QAbstractItemView::SingleSelection);
    passTable->verticalHeader()->hide();
    passTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    passTable->horizontalHeader()->setStretchLastSection(true);

    skyPlot = new SkyPlot(this);
    skyPlot->setObjectName(QStringLiteral("skyPlot"));
    dopplerPlot = new DopplerPlot(this);
    dopplerPlot->setObjectName(QStringLiteral("dopplerPlot"));

    downlinkBox = new QDoubleSpinBox(this);
    downlinkBox->setObjectName(QStringLiteral("downlinkBox"));
    downlinkBox->setRange(1, 300000);
    downlinkBox->setDecimals(4);
    downlinkBox->setSuffix(tr(" MHz"));
    // Stored in Hz and shown in MHz: 145.825e6 becomes 145.825 here, and the valueChanged handler
    // multiplies it back.
    downlinkBox->setValue(settings_.value(DownlinkKey, 145.825e6).toDouble() / 1e6);
    minElevationBox = new QDoubleSpinBox(this);
    minElevationBox->setObjectName(QStringLiteral("minElevationBox"));
    minElevationBox->setRange(0, 89);
    minElevationBox->setDecimals(0);
    minElevationBox->setSuffix(QStringLiteral("°"));
    minElevationBox->setValue(settings_.value(MinElevationKey, 0).toDouble());
    importButton = new QPushButton(tr("Import element sets…"), this);
    importButton->setObjectName(QStringLiteral("importButton"));
    pasteButton = new QPushButton(tr("Paste element sets"), this);
    pasteButton->setObjectName(QStringLiteral("pasteButton"));
    updateButton = new QPushButton(tr("Update from…"), this);
    updateButton->setObjectName(QStringLiteral("updateButton"));

    recordField = new QLineEdit(settings_.value(RecordKey).toString(), this);
    recordField->setObjectName(QStringLiteral("recordField"));
    recordField->setPlaceholderText(tr("not recorded"));
    recordField->setToolTip(tr("The folder each received pass is recorded to, as a FLAC file named with its UTC "
                               "start; leave it empty to decode and keep the frames only."));
    receiveButton = new QPushButton(ReceiveText, this);
    receiveButton->setObjectName(QStringLiteral("receiveButton"));
    receiveButton->setCheckable(true);
    receiveButton->setToolTip(tr("For each coming pass: the Receive window's input opened shortly before AOS, the "
                                 "rig tuned and the rotator pointed (Settings ▸ Station), the frames decoded and "
                                 "kept, and at LOS the pass's health kept in the history."));
    stationLabel = new QLabel(this);
    stationLabel->setObjectName(QStringLiteral("stationLabel"));
    stationLabel->setWordWrap(true);
    stationLabel->setTextFormat(Qt::PlainText);

    auto* options = new QFormLayout;
    options->addRow(tr("Downlink:"), downlinkBox);
    options->addRow(tr("Highest elevation at least:"), minElevationBox);
    options->addRow(tr("Record to:"), recordField);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(importButton);
    buttons->addWidget(pasteButton);
    buttons->addWidget(updateButton);
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addWidget(countdownLabel);
    left->addWidget(passTable, 1);
    left->addLayout(options);
    left->addLayout(buttons);
    auto* station = new QHBoxLayout;
    station->addWidget(receiveButton);
    station->addWidget(stationLabel, 1);
    left->addLayout(station);
    auto* right = new QVBoxLayout;
    right->addWidget(skyPlot, 3);
    right->addWidget(dopplerPlot, 2);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(elementSetLabel);
    layout->addLayout(columns, 1);
    resize(860, 560);

    connect(passTable, &QTableWidget::itemSelectionChanged, this, &PassesWindow::showSelected);
    // The downlink affects the Doppler curve but not which passes there are, so redrawing the
    // selected one is enough.
    connect(downlinkBox, &QDoubleSpinBox::valueChanged, this, [this](double mhz) {
        settings_.setValue(DownlinkKey, mhz * 1e6);
        showSelected();
    });
    // The limit is part of the search itself, so the passes have to be found again.
    connect(minElevationBox, &QDoubleSpinBox::valueChanged, this, [this](double degrees) {
        settings_.setValue(MinElevationKey, degrees);
        listPasses();
    });
    connect(recordField, &QLineEdit::editingFinished, this,
        [this] { settings_.setValue(RecordKey, recordField->text().trimmed()); });
    connect(receiveButton, &QPushButton::toggled, this, &PassesWindow::onReceiveToggled);
    // Stays off until setReceiver() brings a loader.
    receiveButton->setEnabled(false);
    connect(importButton, &QPushButton::clicked, this, &PassesWindow::importFile);
    connect(pasteButton, &QPushButton::clicked, this,
        [this] { importText(QApplication::clipboard()->text().toUtf8(), tr("paste")); });
    connect(updateButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString address = QInputDialog::getText(this, tr("Update element sets"),
            tr("HTTPS address of the element sets (for instance a GP query by NORAD number):"), QLineEdit::Normal,
            share::ElementSetAddress(settings_), &ok);
        if (ok && !address.trimmed().isEmpty())
            updateFrom(address.trimmed());
    });
    connect(timer_, &QTimer::timeout, this, &PassesWindow::tick);
    timer_->start(1000);
    reload();
}

// Receiving would otherwise go on without the window that started it. The call is made only while
// the receive window still exists, since both pointers are raw and are cleared when it goes.
PassesWindow::~PassesWindow()
{
    if (receiving_ && receivingWindow_)
        receiving_->stopReceivingPasses();
}

// Only stores the loader; it is run when the button is switched on. An empty function converts to
// false and turns the button off.
void PassesWindow::setReceiver(ReceiverLoader receiver)
{
    receiver_ = std::move(receiver);
    receiveButton->setEnabled(bool(receiver_));
}

// Switching on needs a predictor first and a receiver second, so the receive window is not loaded
// when there is nothing to predict. Either refusal puts the button back and gives the reason.
// Switching off stops the receiver if its window still exists and forgets receiving_, but keeps
// receivingWindow_, whose destroyed signal stays connected.
void PassesWindow::onReceiveToggled(bool on)
{
    if (!on) {
        if (receiving_ && receivingWindow_)
            receiving_->stopReceivingPasses();
        receiving_ = nullptr;
        return;
    }
    // Without the blocker, setChecked(false) would emit toggled and run this handler again as if
    // the user had switched off.
    const auto refuse = [this](const QString& why) {
        const QSignalBlocker quiet(receiveButton);
        receiveButton->setChecked(false);
        stationLabel->setText(why);
        emit statusMessage(why);
    };
    if (!predictor_)
        return refuse(problem_);
    ReceiverModule* receiver = receiver_ ? receiver_() : nullptr;
    if (!receiver)
        return refuse(tr("The Receive window could not be loaded."));
    // The plan takes the options as they stand now. Changing a box or importing a set later does
    // not send a new plan; switching off and on does.
    receive::StationPlan plan;
    plan.predictor = *predictor_;
    plan.satellite = satellite_;
    plan.minElevationDeg = minElevationBox->value();
    plan.downlinkHz = downlinkBox->value() * 1e6;
    plan.recordDirectory = recordField->text().trimmed();
    // Saved here too, since the button can be toggled before the field has sent editingFinished.
    settings_.setValue(RecordKey, plan.recordDirectory);
    receiving_ = receiver;
    // Connects once per window; doing it at each switch-on would pile up handlers on the same
    // window.
    if (receivingWindow_ != receiver->widget()) {
        receivingWindow_ = receiver->widget();
        // The receive window may go for good while the passes are received.
        connect(receivingWindow_, &QObject::destroyed, this, [this] {
            // With both pointers cleared, neither the destructor nor a later toggle calls into a
            // receiver whose window is gone.
            receiving_ = nullptr;
            receivingWindow_ = nullptr;
            const QSignalBlocker quiet(receiveButton);
            receiveButton->setChecked(false);
        });
    }
    // The receiver keeps this callback and may outlive this window. The QPointer turns null with
    // the label, so a late line is dropped instead of written to a deleted widget.
    QPointer<QLabel> label = stationLabel;
    receiver->receivePasses(plan, [label](const QString& line) {
        if (label)
            label->setText(line);
    });
}

// The search starts at the clock's present moment, so another clock needs a new list.
void PassesWindow::setClock(std::function<double()> now)
{
    now_ = std::move(now);
    reload();
}

// Drops the old predictor first, so a failure cannot leave passes of an earlier set or station on
// show. A new one needs an element set, a station and a model made from the set; the first of
// these to fail gives problem_. listPasses() runs in either case, to empty the table and plots
// when there is no predictor.
void PassesWindow::reload()
{
    predictor_.reset();
    problem_.clear();
    const share::ShareSettings sharing = share::ShareSettings::load(settings_);
    history::Status status;
    auto tle = history::NewestElementSet(db_, sharing.noradId, &status);
    // Asks again with 0 only when the first query found nothing and did not fail. After a failure,
    // the second query would overwrite status and hide its message.
    if (!tle && status.ok() && sharing.noradId != 0)
        tle = history::NewestElementSet(db_, 0, &status);
    std::string error;
    std::optional<orbit::GroundStation> station;
    // A locator is used ahead of a position when both are set. Whichever way fails, the reason
    // lands in error and is shown through problem_ below.
    if (!sharing.locator.isEmpty())
        station = orbit::GroundStation::FromLocator(sharing.locator.toStdString(), 0, &error);
    else if (sharing.position)
        station = orbit::GroundStation::Create({ sharing.position->latitude, sharing.position->longitude, 0 }, &error);
    else
        error = tr("No station: set the locator in Settings ▸ Sharing…").toStdString();

    // status is tested before tle, so a database failure is shown as such and not as a missing
    // element set.
    if (!status.ok()) {
        problem_ = status.message;
    } else if (!tle) {
        problem_ = tr("No element set is stored: import one from a file or paste it.");
    } else if (!station) {
        problem_ = QString::fromStdString(error);
    } else if (auto model = orbit::Sgp4::Create(*tle, &error)) {
        predictor_.emplace(*model, *station);
    } else {
        problem_ = QStringLiteral("%1: %2").arg(history::SatelliteName(*tle), QString::fromStdString(error));
    }

    // Not cleared when no set is found: satellite_ is read only for a station plan, which needs a
    // predictor and so a set.
    if (tle)
        satellite_ = tle->name.empty() ? history::SatelliteName(*tle) : QString::fromStdString(tle->name);
    if (tle) {
        QString text = tr("%1, element set of %2").arg(history::SatelliteName(*tle), Utc(tle->epochUnix));
        if (station) {
            text += tr("; station %1")
                        .arg(sharing.locator.isEmpty() ? QStringLiteral("%1°, %2°")
                                                             .arg(station->position().latitudeDeg, 0, 'f', 3)
                                                             .arg(station->position().longitudeDeg, 0, 'f', 3)
                                                       : sharing.locator);
        }
        // An empty text means no warning. A stale set is still used for the passes; the label
        // turns red and the warning also goes to the status line. The empty style sheet takes the
        // red away again once a newer set is loaded.
        const QString stale = history::StaleMessage(*tle, now_());
        elementSetLabel->setStyleSheet(stale.isEmpty() ? QString() : QStringLiteral("color: #b00000"));
        if (!stale.isEmpty()) {
            text += QStringLiteral("\n") + stale.left(1).toUpper() + stale.mid(1) + QLatin1Char('.');
            emit statusMessage(stale.left(1).toUpper() + stale.mid(1));
        }
        elementSetLabel->setText(text);
    } else {
        elementSetLabel->setStyleSheet(QString());
        elementSetLabel->setText(problem_);
    }
    listPasses();
}

// Runs when the set, the station, the clock or the elevation limit changes, and from tick() when
// the first pass has ended. Table rows and passes_ share their index, so both are rebuilt
// together.
void PassesWindow::listPasses()
{
    // Remembered before the rows go, then clamped to the new list: with row 4 selected and three
    // passes found, row 2 is selected, and -1 for no selection becomes 0.
    const int selected = passTable->currentRow();
    // Emptied before the table, so that a showSelected() set off by the vanishing selection finds
    // no pass and clears the plots.
    passes_.clear();
    passTable->setRowCount(0);
    if (predictor_) {
        const double now = now_();
        const orbit::PassList list = predictor_->find(now, now + DaysAhead * 86400, minElevationBox->value());
        passes_ = list.passes;
        // The passes in the list are kept even with an error set. The message goes to the status
        // line, and the countdown shows problem_ only when the list is empty.
        if (list.error != orbit::Sgp4Error::None) {
            problem_ = QString::fromStdString(list.message());
            emit statusMessage(problem_);
        } else if (passes_.empty()) {
            problem_ = tr("No pass rises above %1° in the next %2 days.").arg(minElevationBox->value()).arg(DaysAhead);
        }
    }
    passTable->setRowCount(int(passes_.size()));
    for (int row = 0; row < int(passes_.size()); ++row) {
        const orbit::Pass& p = passes_[std::size_t(row)];
        passTable->setItem(row, 0, Cell(Utc(p.aosUnix).chopped(4)));
        passTable->setItem(row, 1, Cell(QStringLiteral("%1°").arg(p.maxElevationDeg, 0, 'f', 1)));
        passTable->setItem(row, 2, Cell(QStringLiteral("%1°").arg(p.aosAzimuthDeg, 0, 'f', 0)));
        passTable->setItem(row, 3, Cell(QStringLiteral("%1°").arg(p.losAzimuthDeg, 0, 'f', 0)));
        // Leaves out the hours: 612 seconds give 00:10:12, shown as 10:12.
        passTable->setItem(row, 4, Cell(Span(p.durationSeconds()).mid(3)));
    }
    // Selecting a row reaches showSelected() through itemSelectionChanged. An empty table has no
    // row to select, so it is called directly to clear the plots.
    if (!passes_.empty())
        passTable->selectRow(std::clamp(selected, 0, int(passes_.size()) - 1));
    else
        showSelected();
    // Updates the countdown at once instead of leaving the old text until the timer's next second.
    tick();
}

// Draws the pass of the current row, or clears both plots when there is no predictor or no valid
// row.
void PassesWindow::showSelected()
{
    const int row = passTable->currentRow();
    if (!predictor_ || row < 0 || row >= int(passes_.size())) {
        skyPlot->setTrack({});
        dopplerPlot->setCurve({}, 0);
        return;
    }
    const orbit::Pass& pass = passes_[std::size_t(row)];
    skyPlot->setTrack(predictor_->track(pass, 5));
    orbit::DopplerPlan plan;
    // The same frequency goes into the curve and to the plot, which subtracts it again to get the
    // shift.
    plan.downlinkHz = downlinkBox->value() * 1e6;
    dopplerPlot->setCurve(orbit::DopplerCurve(*predictor_, pass.aosUnix, pass.losUnix, 2, plan), plan.downlinkHz);
    // The present mark belongs to the selected pass, so a new selection may add or remove it.
    tick();
}

// Takes passes_.front() as the pass under way or the next one, which relies on the list being in
// time order.
void PassesWindow::tick()
{
    const double now = now_();
    // listPasses() ends by calling tick() again with the new list, so this call has nothing left
    // to do.
    if (!passes_.empty() && now > passes_.front().losUnix) {
        listPasses(); // the first pass is over: the list moves on
        return;
    }
    if (passes_.empty()) {
        countdownLabel->setText(problem_);
        skyPlot->setPresent(std::nullopt);
        dopplerPlot->setNow(std::nullopt);
        return;
    }
    const orbit::Pass& next = passes_.front();
    if (now >= next.aosUnix)
        countdownLabel->setText(tr("Pass under way: LOS in %1").arg(Span(next.losUnix - now)));
    else
        countdownLabel->setText(tr("Next AOS in %1, at %2").arg(Span(next.aosUnix - now), Utc(next.aosUnix)));

    // The present position, on the selected pass while it is up.
    const int row = passTable->currentRow();
    // Stays empty unless the selected pass is under way and the predictor gives a position; both
    // plots then drop their marks. Selecting tomorrow's pass during today's shows no mark, though
    // the countdown still follows today's.
    std::optional<orbit::LookAngles> present;
    if (predictor_ && row >= 0 && row < int(passes_.size()) && now >= passes_[std::size_t(row)].aosUnix
        && now <= passes_[std::size_t(row)].losUnix) {
        orbit::LookAngles look;
        if (predictor_->look(now, &look) == orbit::Sgp4Error::None)
            present = look;
    }
    skyPlot->setPresent(present);
    dopplerPlot->setNow(present ? std::optional<double>(now) : std::nullopt);
}

// Common end of file, paste and download; source only names where the text came from. A failed
// store gives its own message in place of the counts.
void PassesWindow::importText(const QByteArray& text, const QString& source)
{
    const history::ElementSetImport result = history::StoreElementSets(db_, text, source, now_());
    QString message;
    if (!result.status.ok())
        message = result.status.message;
    else
        message = tr("%1: %2 element sets stored, %3 already known, %4 refused")
                      .arg(source, QString::number(result.added), QString::number(result.known),
                          QString::number(result.problems.size()));
    // Quotes the first problem only; the count above tells how many sets were refused.
    if (!result.problems.isEmpty())
        message += QStringLiteral(" (") + result.problems.constFirst() + QLatin1Char(')');
    // Comes before the message, because reload() may emit a stale warning and the import's result
    // should be the last thing the status says.
    reload();
    emit statusMessage(message);
}

// The result arrives in a callback, so the button is off until then and cannot start a second
// download. The callback turns it on again after success and failure alike. The address is stored
// before the request, so one that failed is still offered next time.
void PassesWindow::updateFrom(const QString& address)
{
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        // With a null jar, no cookies are kept from one download to the next.
        network_->setCookieJar(nullptr);
    }
    share::SetElementSetAddress(settings_, address);
    updateButton->setEnabled(false);
    emit statusMessage(tr("Fetching element sets from %1…").arg(address));
    share::DownloadElementSets(*network_, address, {}, [this, address](const share::Download& download) {
        updateButton->setEnabled(true);
        if (download.error.isEmpty())
            importText(download.body, address);
        else
            emit statusMessage(download.error);
    });
}

void PassesWindow::importFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Import element sets"), QString(), tr("Element sets (*.tle *.txt *.3le);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit statusMessage(tr("Cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    // Reads at most 16 << 20 = 16777216 bytes, so choosing a huge file by mistake does not fill
    // the memory.
    importText(file.read(16 << 20), path);
}

} // namespace orvanedec
