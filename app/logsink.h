#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// Where the program's messages go. With the "log" keyword every message is
// appended as one line to "ravix-log.txt" in the log folder; the terminal
// gets warnings always and diagnostic (debug) lines only when asked.

// The name of the log file inside the log folder.
extern const char *const logFileName;

// The line written for one message: a prefix by type ("Debug: ", "Warning: ",
// "Critical: ", "Fatal: ") followed by the text unchanged; other types give an
// empty line.
QString formatLogLine(QtMsgType type, const QString &message);

// Appends line and an end-of-line to the file at path, opening and closing it
// each time. Lines from several threads stay whole. Returns false, with the
// reason in *error when given, when the line could not be written.
bool appendLogLine(const QString &path, const QString &line, QString *error = nullptr);

// Where logMessageHandler writes: logDirectory (ending in a separator) + logFileName.
void setLogDirectory(const QString &logDirectory);
QString logFilePath();

// Told once per process, with a sentence for the user, when the log file
// cannot be written; the program goes on without it. Standard error unless
// set. Setting a reporter after a failure tells it at once.
using LogFailureReporter = std::function<void(const QString &message)>;
void setLogFailureReporter(const LogFailureReporter &reporter);

// What the terminal (standard error) gets: nothing (the default, for the
// command-line tool, which prints its own results), warnings and worse, or
// every message.
enum class TerminalEcho { None, Warnings, Everything };

// The program's message handler: appends to the log file once installLogSink
// has switched it on and echoes to the terminal as installTerminalSink chose.
// A fatal message aborts the process without writing to the file.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Sets the log folder, switches the file on and installs logMessageHandler
// for the whole process. Returns the handler that was installed before.
QtMessageHandler installLogSink(const QString &logDirectory);

// Chooses what the terminal gets and installs logMessageHandler (the file
// stays off until installLogSink). Returns the handler installed before.
QtMessageHandler installTerminalSink(TerminalEcho echo);

// Diagnostic lines on the terminal are asked for with the "verbose" keyword
// or with QT_LOGGING_RULES switching debug output on.
bool terminalDiagnosticsWanted(const QStringList &arguments, const QString &loggingRules);
