// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands that work on the telemetry history, and what they share:
// the --db option and opening the database it names.
#pragma once

#include "history/Database.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QStringList>

#include <optional>

namespace orvanedec::cli {

int RunImport(const QStringList& arguments);
int RunExport(const QStringList& arguments);
int RunDecodeText(const QStringList& arguments);
int RunShare(const QStringList& arguments);

// --db PATH, whose default is the database the windows use.
QCommandLineOption DatabaseOption();

// Parses arguments (the subcommand's name first); false after printing why
// to stderr.
bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments);

// Opens the database named by --db; false after printing why to stderr. A
// damaged file moved aside is said on stderr too, and the command goes on.
// A command that only reads opens it readOnly, and so never moves it.
bool OpenDatabase(history::Database& db, const QCommandLineParser& parser, bool readOnly = false);

// For the commands that only read: false, after saying so, when the folder
// of --db's file does not exist (opening would create it and an empty file).
bool DatabaseFolderExists(const QCommandLineParser& parser, const QString& command);

// An ISO 8601 date or date and time; UTC unless it says otherwise. A date
// alone as a range's end takes in that whole day. Nothing for a text that
// is not one, or names no real moment (2026-02-30, 25:00).
std::optional<QDateTime> ParseMoment(const QString& text, bool end);

// Writes to stderr as "orvanedec-cli: <text>", its control characters
// escaped: a file name holding a line break cannot fake a line of its own.
void PrintError(const QString& text);

// Every command ends here: what it printed to standard output is flushed, and
// a write that failed (a full disk, /dev/full) turns its status into 1 with a
// message. A status other than 0 is given back as it is.
int FinishOutput(const QString& command, int status);

} // namespace orvanedec::cli
