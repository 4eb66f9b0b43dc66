#pragma once

#include <QString>
#include <QtGlobal>

// The optional process log: with the "log" keyword every message of the
// program is appended as one line to "ravix-log.txt" in the log folder.

// The name of the log file inside the log folder.
extern const char *const logFileName;

// The line written for one message: a prefix by type ("Debug: ", "Warning: ",
// "Critical: ", "Fatal: ") followed by the text unchanged; other types give an
// empty line.
QString formatLogLine(QtMsgType type, const QString &message);

// Appends line and an end-of-line to the file at path, opening and closing it
// each time. Lines from several threads stay whole; a file that cannot be
// opened loses the line silently.
void appendLogLine(const QString &path, const QString &line);

// Where logMessageHandler writes: logDirectory (ending in a separator) + logFileName.
void setLogDirectory(const QString &logDirectory);
QString logFilePath();

// The Qt message handler of the "log" keyword. A fatal message aborts the
// process at once without writing anything.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Sets the log folder and installs logMessageHandler for the whole process.
// Returns the handler that was installed before.
QtMessageHandler installLogSink(const QString &logDirectory);
