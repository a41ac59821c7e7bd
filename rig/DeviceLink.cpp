// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/DeviceLink.h"

#include "rig/HamlibProcess.h"

#include <hamlib/rig.h>
#include <hamlib/rotator.h>

#include <QDeadlineTimer>

#include <cmath>

namespace orvanedec::rig {

namespace {
// Runs Hamlib calls on a worker thread while the link object stays responsive on its own. Requests
// only note what is wanted; sendNext() picks one command, numbers it and queues it to the worker,
// which replies under the same number. The replies are queued back to the link, which updates its
// state, emits its public signals and sends the next command. A watchdog runs beside this and
// reports a late answer, but leaves the command in flight because the worker may still be blocked
// in it.
constexpr std::chrono::seconds ReopenInterval { 5 };
}

// Hamlib's handles, used only on the link's thread.
class DeviceWorker : public QObject {
    Q_OBJECT
public:
    // timeoutMs goes to Hamlib as text in open(). The link passes two thirds of its answer limit
    // but at least 200 ms, so a limit of 3000 ms gives 2000 ms here.
    DeviceWorker(Device device, Endpoint endpoint, int timeoutMs)
        : device_(device)
        , endpoint_(std::move(endpoint))
        , timeoutMs_(timeoutMs)
    {
    }
    ~DeviceWorker() override { close(); }

    // Closes any earlier handle first, so the same call serves to reopen. The port and time-outs
    // are set between init and open because opening already uses them. Every path ends in exactly
    // one answered() or failed(), which the link needs before it can send anything more.
    void open(quint64 id)
    {
        close();
        const QByteArray port = endpoint_.port.toLocal8Bit();
        const QByteArray timeout = QByteArray::number(timeoutMs_);
        int status = RIG_OK;
        QString description;
        RotatorLimits limits;
        if (device_ == Device::Rig) {
            rig_ = rig_init(static_cast<rig_model_t>(endpoint_.model));
            if (!rig_) {
                emit failed(id, QStringLiteral("Hamlib has no rig model %1").arg(endpoint_.model), false);
                return;
            }
            // An empty port leaves Hamlib's own default path in place.
            if (!port.isEmpty())
                rig_set_conf(rig_, rig_token_lookup(rig_, "rig_pathname"), port.constData());
            // Our own watchdog tells the user; Hamlib's retries would only keep the thread busy.
            rig_set_conf(rig_, rig_token_lookup(rig_, "timeout"), timeout.constData());
            rig_set_conf(rig_, rig_token_lookup(rig_, "retry"), "0");
            status = rig_open(rig_);
            if (status == RIG_OK)
                description = QStringLiteral("%1 %2").arg(
                    QString::fromUtf8(rig_->caps->mfg_name), QString::fromUtf8(rig_->caps->model_name));
        } else {
            rot_ = rot_init(static_cast<rot_model_t>(endpoint_.model));
            if (!rot_) {
                emit failed(id, QStringLiteral("Hamlib has no rotator model %1").arg(endpoint_.model), false);
                return;
            }
            if (!port.isEmpty())
                rot_set_conf(rot_, rot_token_lookup(rot_, "rot_pathname"), port.constData());
            rot_set_conf(rot_, rot_token_lookup(rot_, "timeout"), timeout.constData());
            rot_set_conf(rot_, rot_token_lookup(rot_, "retry"), "0");
            status = rot_open(rot_);
            if (status == RIG_OK) {
                description = QStringLiteral("%1 %2").arg(
                    QString::fromUtf8(rot_->caps->mfg_name), QString::fromUtf8(rot_->caps->model_name));
                limits = { rot_->state.min_az, rot_->state.max_az, rot_->state.min_el, rot_->state.max_el };
            }
        }
        if (status != RIG_OK) {
            // A handle that failed to open is released at once, so that set() and read() see null
            // and answer "it is not open" instead of using it.
            close();
            emit failed(id, HamlibError(status), status == -RIG_ETIMEOUT || status == RIG_ETIMEOUT);
            return;
        }
        // Sent before answered(), so the link passes the limits on while the open still counts as
        // in flight. A read() requested in response waits and goes out after the open is answered.
        if (device_ == Device::Rotator)
            emit limitsFound(limits);
        emit answered(id, 0, 0, 0, description);
    }

    // A rig takes only the first value, as a frequency; a rotator takes azimuth and elevation. The
    // answer repeats the values asked for and is not a position read back from the device.
    void set(quint64 id, double first, double second)
    {
        if (!rig_ && !rot_) {
            emit failed(id, QStringLiteral("it is not open"), false);
            return;
        }
        const int status = device_ == Device::Rig
            ? rig_set_freq(rig_, RIG_VFO_CURR, static_cast<freq_t>(first))
            : rot_set_position(rot_, static_cast<azimuth_t>(first), static_cast<elevation_t>(second));
        if (status != RIG_OK)
            emit failed(id, HamlibError(status), status == -RIG_ETIMEOUT || status == RIG_ETIMEOUT);
        else
            emit answered(id, 1, first, second, {});
    }

    // Fetches into Hamlib's own types and widens to double afterwards. For a rig the second value
    // stays 0.
    void read(quint64 id)
    {
        if (!rig_ && !rot_) {
            emit failed(id, QStringLiteral("it is not open"), false);
            return;
        }
        int status = RIG_OK;
        double first = 0;
        double second = 0;
        if (device_ == Device::Rig) {
            freq_t frequency = 0;
            status = rig_get_freq(rig_, RIG_VFO_CURR, &frequency);
            first = frequency;
        } else {
            azimuth_t azimuth = 0;
            elevation_t elevation = 0;
            status = rot_get_position(rot_, &azimuth, &elevation);
            first = azimuth;
            second = elevation;
        }
        if (status != RIG_OK)
            emit failed(id, HamlibError(status), status == -RIG_ETIMEOUT || status == RIG_ETIMEOUT);
        else
            emit answered(id, 2, first, second, {});
    }

signals:
    // kind is 0 for open, 1 for set and 2 for read; onAnswered() tells the replies apart by these
    // numbers.
    void answered(quint64 id, int kind, double first, double second, const QString& description);
    void failed(quint64 id, const QString& message, bool timedOut);
    void limitsFound(const orvanedec::rig::RotatorLimits& limits);

private:
    static QString HamlibError(int status)
    {
        const char* text = rigerror2(status);
        return text ? QString::fromUtf8(text).trimmed() : QStringLiteral("Hamlib error %1").arg(status);
    }

    // Harmless when nothing is open. The pointers are cleared because open(), set() and read()
    // take a null handle to mean closed.
    void close()
    {
        if (rig_) {
            rig_close(rig_);
            rig_cleanup(rig_);
            rig_ = nullptr;
        }
        if (rot_) {
            rot_close(rot_);
            rot_cleanup(rot_);
            rot_ = nullptr;
        }
    }

    Device device_;
    Endpoint endpoint_;
    int timeoutMs_;
    RIG* rig_ = nullptr;
    ROT* rot_ = nullptr;
};

DeviceLink::DeviceLink(Device device, Endpoint endpoint, std::chrono::milliseconds answerLimit, QObject* parent)
    : QObject(parent)
    , device_(device)
    , endpoint_(std::move(endpoint))
    , answerLimit_(answerLimit)
{
    // The limits cross threads in a queued signal, which needs their type registered.
    qRegisterMetaType<orvanedec::rig::RotatorLimits>();
    PrepareHamlib();
    // Hamlib gives up a little before the user is told, so that a closing link
    // never waits long on a silent device.
    const int hamlibTimeout = std::max(200, static_cast<int>(answerLimit_.count() * 2 / 3));
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    worker_ = new DeviceWorker(device_, endpoint_, hamlibTimeout);
    worker_->moveToThread(&thread_);
    // Deferred deletion is still carried out as the thread finishes, so the worker's destructor
    // closes the device on the thread that used it.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &DeviceWorker::answered, this, &DeviceLink::onAnswered);
    connect(worker_, &DeviceWorker::failed, this, &DeviceLink::onFailed);
    connect(worker_, &DeviceWorker::limitsFound, this, &DeviceLink::limitsKnown);
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &DeviceLink::onSilent);
    thread_.setObjectName(device_ == Device::Rig ? QStringLiteral("rig") : QStringLiteral("rotator"));
    thread_.start();
}

// quit() cannot interrupt a Hamlib call already running, so wait() lasts until that call returns.
// The thread must have ended before thread_ is destroyed.
DeviceLink::~DeviceLink()
{
    thread_.quit();
    thread_.wait();
}

QString DeviceLink::name() const
{
    return QStringLiteral("The %1 (%2)")
        .arg(device_ == Device::Rig ? QStringLiteral("rig") : QStringLiteral("rotator"), endpoint_.describe(device_));
}

void DeviceLink::open()
{
    openWanted_ = true;
    sendNext();
}

// Overwrites a setting still waiting: if three arrive during one command, only the third is sent.
void DeviceLink::set(double first, double second)
{
    nextSet_ = Command { Kind::Set, first, second };
    sendNext();
}

void DeviceLink::read()
{
    readWanted_ = true;
    sendNext();
}

// Starts at most one command and does nothing while another is in flight. An explicit open goes
// first, then the waiting setting, then a read. On a closed device a waiting setting or read
// causes an open instead and stays noted, so it follows once the open is answered.
void DeviceLink::sendNext()
{
    if (inFlight_)
        return;
    // openWanted_ bypasses the pause, so an explicit open() is tried at once.
    if (!open_ && !openWanted_ && !reopenAfter_.hasExpired()) {
        // A device that failed to open is tried again now and then, not at every command.
        nextSet_.reset();
        readWanted_ = false;
        return;
    }
    Command command { Kind::Read };
    if (openWanted_ || (!open_ && (nextSet_ || readWanted_))) {
        command = Command { Kind::Open };
        openWanted_ = false;
    } else if (nextSet_) {
        command = *nextSet_;
        nextSet_.reset();
    } else if (readWanted_) {
        readWanted_ = false;
    } else {
        return;
    }
    // Recorded before the call is queued, so the reply finds its command in flight.
    inFlight_ = command;
    inFlightId_ = ++nextId_;
    // The lambdas run later on the worker's thread, so they capture copies and touch no member of
    // the link.
    const quint64 id = inFlightId_;
    DeviceWorker* worker = worker_;
    const double first = command.first;
    const double second = command.second;
    switch (command.kind) {
    case Kind::Open:
        QMetaObject::invokeMethod(
            worker, [worker, id] { worker->open(id); }, Qt::QueuedConnection);
        break;
    case Kind::Set:
        QMetaObject::invokeMethod(
            worker, [worker, id, first, second] { worker->set(id, first, second); }, Qt::QueuedConnection);
        break;
    case Kind::Read:
        QMetaObject::invokeMethod(
            worker, [worker, id] { worker->read(id); }, Qt::QueuedConnection);
        break;
    }
    watchdog_.start(answerLimit_);
}

void DeviceLink::onAnswered(quint64 id, int kind, double first, double second, const QString& description)
{
    // Only the reply to the command in flight may change the state.
    if (id != inFlightId_)
        return;
    watchdog_.stop();
    inFlight_.reset();
    answering_ = true;
    // An answer that arrives after the watchdog fired still lands here and ends the silence.
    if (silent_ || !lastFault_.isEmpty()) {
        silent_ = false;
        lastFault_.clear();
        emit recovered();
    }
    if (kind == 0) {
        open_ = true;
        emit opened(description);
    } else if (kind == 1) {
        emit setDone(first, second);
    } else {
        emit valuesRead(first, second);
    }
    sendNext();
}

void DeviceLink::onFailed(quint64 id, const QString& message, bool timedOut)
{
    if (id != inFlightId_)
        return;
    watchdog_.stop();
    // Hamlib's own time-out comes a little before ours; to the user both are silence.
    if (timedOut && !silent_)
        onSilent();
    // Read after onSilent(), which does nothing without a command in flight, and before the reset
    // that discards the kind.
    const Kind kind = inFlight_->kind;
    inFlight_.reset();
    answering_ = false;
    if (kind == Kind::Open) {
        open_ = false;
        // For the next 5 s sendNext() drops settings and reads instead of trying to open again.
        reopenAfter_.setRemainingTime(ReopenInterval);
        if (!silent_)
            report(QStringLiteral("%1 could not be opened: %2").arg(name(), message));
        // Settings that came meanwhile wait for the next command to try again,
        // rather than each failing against a closed device.
        nextSet_.reset();
        readWanted_ = false;
        return;
    }
    // A device that was silent has been reported already; its time-out says nothing new.
    if (!silent_)
        report(QStringLiteral("%1 refused a command: %2").arg(name(), message));
    // A network link that failed is reopened with the next command.
    if (endpoint_.isNetwork())
        open_ = false;
    sendNext();
}

// Reached from the watchdog or from a Hamlib time-out. inFlight_ is kept, so nothing piles up
// behind a blocked worker; new requests merge until its reply comes.
void DeviceLink::onSilent()
{
    if (!inFlight_)
        return;
    answering_ = false;
    silent_ = true;
    const double seconds = std::chrono::duration<double>(answerLimit_).count();
    report(QStringLiteral("%1 does not answer within %2 s; reception goes on without it.")
               .arg(name(), QString::number(seconds, 'g', 3)));
}

// Passes on a fault only when its text differs from the last one, so a device that keeps failing
// to open in the same way is reported once. An answer clears the memory, and the same fault can
// then be reported again.
void DeviceLink::report(const QString& message)
{
    if (message == lastFault_)
        return;
    lastFault_ = message;
    emit fault(message);
}

} // namespace orvanedec::rig

#include "DeviceLink.moc"
