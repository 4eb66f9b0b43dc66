/*
 * Maps a failed RFP::loadRFP result to its two texts by a linear search of a fixed table. The
 * texts stay untranslated: QT_TRANSLATE_NOOP only marks them for the translation tools, and
 * callers translate them later in the "Configurator" context.
 */
#include "firmware/packagereport.h"

#include "firmware/rfp.h"

#include <QtGlobal>

namespace {

// LoadOk has no entry, so looking it up falls through to null. LoadVerifyFailed and LoadNoHeader
// show the same texts.
const PackageReport packageLoadFailureReports[] = {
    { RFP::LoadCannotOpen, QT_TRANSLATE_NOOP("Configurator", "File not found!"),
        QT_TRANSLATE_NOOP("Configurator", "File not found!") },
    { RFP::LoadVerifyFailed, QT_TRANSLATE_NOOP("Configurator", "File data error!"),
        QT_TRANSLATE_NOOP("Configurator", "Failed to verify file contents!") },
    { RFP::LoadNoHeader, QT_TRANSLATE_NOOP("Configurator", "File data error!"),
        QT_TRANSLATE_NOOP("Configurator", "Failed to verify file contents!") },
    { RFP::LoadIncomplete, QT_TRANSLATE_NOOP("Configurator", "File data error!"),
        QT_TRANSLATE_NOOP(
            "Configurator", "The file is incomplete: its last firmware record is cut short!") },
    { RFP::LoadNoFirmwareData, QT_TRANSLATE_NOOP("Configurator", "File data error!"),
        QT_TRANSLATE_NOOP(
            "Configurator", "The file contains no firmware data for this Ravix device!") },
};

} // namespace

const PackageReport *packageLoadFailureReport(int loadResult)
{
    for (const PackageReport &report : packageLoadFailureReports) {
        if (report.loadResult == loadResult)
            return &report;
    }
    return nullptr;
}
