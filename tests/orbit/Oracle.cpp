// SPDX-License-Identifier: GPL-3.0-or-later
#include "Oracle.h"

#include <QFileInfo>
#include <QProcess>

namespace orvanedec::orbit::test {

namespace {
// Runs a Python script as a separate process, passing it one JSON query on standard input and
// parsing the JSON it prints.
const QString Python = QStringLiteral("/usr/bin/python3");
}

bool OracleAvailable()
{
    return QFileInfo(Python).isExecutable();
}

// Every failure writes the reason through error, which must not be null.
std::optional<QJsonDocument> AskOracle(const QJsonObject& query, QString* error)
{
    QProcess python;
    python.start(Python, { QStringLiteral(ORBIT_ORACLE) });
    if (!python.waitForStarted()) {
        *error = python.errorString();
        return std::nullopt;
    }
    python.write(QJsonDocument(query).toJson(QJsonDocument::Compact));
    // Closing the channel marks the end of the query; a script reading to the end of its input
    // would otherwise keep waiting.
    python.closeWriteChannel();
    if (!python.waitForFinished(100000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument answer = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return std::nullopt;
    }
    return answer;
}

} // namespace orvanedec::orbit::test
