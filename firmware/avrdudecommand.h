#pragma once

#include <QString>
#include <QStringList>

// How the dongle's own firmware is written: the external AVR programmer
// avrdude, started with an argument list (never through a shell, so nothing
// in a file name can change what runs), from the tool folder "avrdude" below
// the program's start-up directory.

// The dongle generation a firmware file is built for, from the digit in
// "ravix_dongle_<digit>...hex" in the file's name (case-sensitive, the name
// ending in ".hex"; the folders of the path do not count); -1 when the name
// does not follow that rule.
int hexFileGeneration(const QString &path);

// The generation of an open dongle (a DongleType): 1, 2 or 3; 0 for none. A
// third-generation dongle running its bootloader counts as generation 3.
int dongleGeneration(int dongleType);

// The flash size, in bytes, of the microcontroller that the avrdude command
// for a dongle of this type writes (the part named by avrdudeArguments).
int dongleFlashBytes(int dongleType);

// The port avrdude talks to a serial dongle through: the device path where the
// serial layer knows one (/dev/ttyUSB0), else "COM" and the port number.
QString avrdudeSerialPort(const QString &devicePath, int comPortNumber);

// The arguments that write hexPath into a dongle of the given type: the
// second generation (ATmega16, USBasp bootloader) over USB, every other one
// (ATmega324P, serial bootloader) through serialPort at 57600 baud. hexPath
// travels as it is inside the -U argument; no quoting is needed or added.
QStringList avrdudeArguments(int dongleType, const QString &hexPath, const QString &serialPort);

// The same command as a person would type it, with the file path between
// double quotes; for the log only, never run.
QString avrdudeCommandLine(int dongleType, const QString &hexPath, const QString &serialPort);

struct AvrdudeCommand
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

// The tool folder below the start-up directory (which ends in a separator).
QString avrdudeToolDirectory(const QString &startupDirectory);

// The executable named avrdude in the tool folder when there is one, else the
// one found on the PATH; empty when there is neither.
QString avrdudeProgram(const QString &toolDirectory);
