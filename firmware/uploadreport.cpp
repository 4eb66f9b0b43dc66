/*
 * Holds the texts the window shows when an upload ends. For each failure outcome there is an entry
 * with the outcome code and four texts, found by code. Separate functions give the end texts for
 * completion and cancel, and the power-on prompt. All strings are only marked with
 * QT_TRANSLATE_NOOP in the "Configurator" context; callers translate them.
 */
#include "firmware/uploadreport.h"

#include "firmware/bootloaderupload.h"
#include "firmware/serialthread.h"

#include <QtGlobal>

namespace {

// Lists failure outcomes of BootloaderUpload plus SerialThread::BootloaderSilent, the run's own
// code for a handshake that went unanswered after a reboot. UploadComplete and Canceled have no
// entry, so looking them up gives null.
const UploadReport uploadFailureReports[] = {
    { BootloaderUpload::UsbError, QT_TRANSLATE_NOOP("Configurator", "USB Error! Please try again!"),
        QT_TRANSLATE_NOOP("Configurator", "USB Error!"),
        QT_TRANSLATE_NOOP("Configurator", "USB Error!"),
        QT_TRANSLATE_NOOP("Configurator", "Please reconnect the dongle and try again!") },
    { BootloaderUpload::NoMatchingFirmware,
        QT_TRANSLATE_NOOP("Configurator", "File Error! No matching data found!"),
        QT_TRANSLATE_NOOP("Configurator", "File Error!"),
        QT_TRANSLATE_NOOP("Configurator", "File Error!"),
        QT_TRANSLATE_NOOP("Configurator", "The file contains no firmware for this Ravix device!") },
    { BootloaderUpload::ReplyTimeout,
        QT_TRANSLATE_NOOP("Configurator", "Timeout! Please try again!"),
        QT_TRANSLATE_NOOP("Configurator", "Timeout!"),
        QT_TRANSLATE_NOOP("Configurator", "Ravix Timeout Error!"),
        QT_TRANSLATE_NOOP("Configurator", "The Ravix device didn't respond. Please try again!") },
    { BootloaderUpload::UnknownReply,
        QT_TRANSLATE_NOOP("Configurator", "Unknown response! Please try again!"),
        QT_TRANSLATE_NOOP("Configurator", "Communication error!"),
        QT_TRANSLATE_NOOP("Configurator", "Communication problem!"),
        QT_TRANSLATE_NOOP(
            "Configurator", "The Ravix device didn't respond properly. Please try again!") },
    { BootloaderUpload::TooManyCrcErrors,
        QT_TRANSLATE_NOOP("Configurator", "CRC Error! Please try again!"),
        QT_TRANSLATE_NOOP("Configurator", "CRC Error!"),
        QT_TRANSLATE_NOOP("Configurator", "CRC Error!"),
        QT_TRANSLATE_NOOP(
            "Configurator", "Ravix device communication problem. Please try again!") },
    { SerialThread::BootloaderSilent,
        QT_TRANSLATE_NOOP("Configurator", "No answer after the reboot! Please try again!"),
        QT_TRANSLATE_NOOP("Configurator", "No answer from the Ravix bootloader!"),
        QT_TRANSLATE_NOOP("Configurator", "Ravix Timeout Error!"),
        QT_TRANSLATE_NOOP("Configurator",
            "The Ravix device did not start its bootloader. Please switch the unit off and on, "
            "then try again!") },
};

} // namespace

// Linear search. Any code without an entry gives null; for UploadComplete and Canceled,
// uploadEndText supplies the text instead.
const UploadReport *uploadFailureReport(int result)
{
    for (const UploadReport &report : uploadFailureReports) {
        if (report.result == result)
            return &report;
    }
    return nullptr;
}

const char *uploadEndText(int result)
{
    if (result == BootloaderUpload::UploadComplete)
        return QT_TRANSLATE_NOOP("Configurator", "Update complete!");
    if (result == BootloaderUpload::Canceled)
        return QT_TRANSLATE_NOOP("Configurator", "Update canceled!");
    // Null for every other outcome; uploadFailureReport covers those.
    return nullptr;
}

const char *powerOnText(bool unitRunning)
{
    // When the unit is running, the prompt asks for it to be switched off before it is powered on
    // again.
    return unitRunning
        ? QT_TRANSLATE_NOOP("Configurator", "Switch the unit off, then power the unit on now.")
        : QT_TRANSLATE_NOOP("Configurator", "Power the unit on now.");
}
