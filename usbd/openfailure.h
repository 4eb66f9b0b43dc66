#pragma once

#include <QString>

// The words the window and the command-line tool use for a dongle that is
// there but cannot be opened, from the errno of the failed open.
namespace OpenFailure {

// The reason in lower case: "permission denied", "no such file or
// directory", "not a serial port" (ENOTTY), ...
QString reason(int error);

// What the user can do about it, empty where nothing is to be done: the
// dongle's udev rules or the group of its device node for a permission
// problem, the other program for a busy port.
QString advice(int error, int dongleType);

// The group that the installed udev rules give the dongle's device node.
QString accessGroup(int dongleType);

} // namespace OpenFailure
