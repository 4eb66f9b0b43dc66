#pragma once

// Writes one printf-formatted diagnostic line, as qDebug("...") would, but
// formatted by the C library: Qt's own printf-style formatting costs more than
// the dongle request the line describes, and these lines are written for
// every request and every firmware frame. Lines longer than 255 bytes are cut.
void debugLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
