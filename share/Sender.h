// SPDX-License-Identifier: GPL-3.0-or-later
// Posts one form to one server through Qt Network, on the calling thread's
// event loop, and says what came of it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvanedec::share {

struct SenderOptions {
    int timeoutMs = 10000; // the whole exchange, connection included
    int maxRedirects = 3;
    qint64 maxAnswerBytes = 4096; // what is read of a server's answer
    QString caFile; // PEM certificates trusted besides the system's own
};

enum class Outcome {
    Sent, // the server answered 2xx
    Retry, // 5xx, no answer, or the network failed: worth trying again later
    Failed, // 4xx, a refused certificate or redirect: trying again will not help
};

struct Answer {
    Outcome outcome = Outcome::Retry;
    int httpStatus = 0; // 0 when the server gave no HTTP answer
    QString message; // for the user: what the server said, or what went wrong
};

struct Exchange;

class Sender : public QObject {
    Q_OBJECT
public:
    explicit Sender(const SenderOptions& options = {}, QObject* parent = nullptr);
    ~Sender() override;

    // Reads the private CA file, if any; the error names it. Until this has
    // succeeded nothing is sent.
    QString prepare();

    // url must have passed CheckServerUrl. done runs once, from the event loop.
    void post(const QUrl& url, const QByteArray& body, std::function<void(const Answer&)> done);

    const SenderOptions& options() const { return options_; }

private:
    void send(const std::shared_ptr<Exchange>& exchange);

    SenderOptions options_;
    std::optional<QSslConfiguration> tls_;
    QNetworkAccessManager* network_;
    QList<QPointer<QNetworkReply>> replies_;
};

// What a server said, made safe to show on one line: control characters
// dropped, white space folded, at most a couple of hundred characters.
QString AnswerText(const QByteArray& body);

} // namespace orvanedec::share
