/*
 * Runs the load against the Usbd link without a window. read clears the unit and the failed
 * command, then either decodes the protocol-0 attach frame or walks the load sequence. It finishes
 * with the hop table when both the dongle and the unit allow it. query turns runDmxCommand's
 * result into a Result and records the failing command. Each reply is decoded from dmxInBuffer
 * right after its query, before the next command can overwrite it.
 */
#include "device/unitreader.h"

#include "device/trxdecode.h"
#include "usbd/commandpacket.h"
#include "usbd/usbd.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
const char *const HopTableStatusText = QT_TRANSLATE_NOOP("Configurator", "Getting Hop Table...");
}

UnitReader::UnitReader(Usbd *usbd) : usbd(usbd) { }

void UnitReader::setProgress(std::function<void(const char *)> progressFn)
{
    progress = std::move(progressFn);
}

UnitReader::Result UnitReader::query(int command)
{
    const int result = usbd->runDmxCommand(command);
    // Success is only the reply echoing the command sent; the other results are told apart in the
    // order checksum, timeout, then anything else as a wrong echo.
    if (result == command)
        return ReadOk;
    failed = command;
    qDebug() << "UnitReader: query: command" << command << "result" << result;
    if (result == CommandPacket::ChecksumFailed)
        return ChecksumMismatch;
    if (result == CommandPacket::NoReply)
        return Timeout;
    return WrongEcho;
}

UnitReader::Result UnitReader::read(TrxUnit &unit)
{
    failed = 0;
    // The unit starts empty on every read, so after a failure it holds only what this read decoded
    // before stopping.
    unit = TrxUnit();
    const int protocol = usbd->protocolVersion;
    // A negative protocol version means no unit has been identified behind the dongle.
    if (protocol < 0 || !usbd->isUnitAttached())
        return NoUnit;

    if (protocol == 0) {
        decodeLegacyAttachFrame(usbd->dmxInBuffer, unit);
    } else {
        for (LoadStep step : loadSequence()) {
            if (!loadStepApplies(step, unit.capabilities))
                continue;
            if (progress)
                progress(loadStepStatusText(step));
            const Result result = query(loadStepCommand(step));
            // The first failing query ends the load; the remaining steps are never asked.
            if (result != ReadOk)
                return result;
            decodeLoadReply(step, usbd->dmxInBuffer, protocol, unit);
        }
    }

    // A dongle or unit that cannot give the table is not an error: the load ends with ReadOk and
    // an empty hopTable.
    if (!dongleReadsHopTable(usbd->dongleVersionMajor)
        || !loadReadsHopTable(protocol, unit.capabilities))
        return ReadOk;
    if (progress)
        progress(HopTableStatusText);
    const int command = hopTableCommand(protocol);
    // This read bypasses query, so its echo is judged by hopTableOutcome and every failure becomes
    // HopTableFailed.
    if (hopTableOutcome(protocol, usbd->runDmxCommand(command)) != HopTableOutcome::Read) {
        failed = command;
        return HopTableFailed;
    }
    unit.hopTable = decodeHopTable(usbd->dmxInBuffer);
    return ReadOk;
}

QString UnitReader::resultText(Result result)
{
    switch (result) {
    case ReadOk:
        return QStringLiteral("OK");
    case NoUnit:
        return QStringLiteral("No unit answers.");
    case ChecksumMismatch:
        return QStringLiteral("Checksum mismatch!");
    case Timeout:
        return QStringLiteral("Timeout! Make sure all cables are connected!");
    case WrongEcho:
        return QStringLiteral("USB error! Please unplug and replug the dongle!");
    case HopTableFailed:
        return QStringLiteral("Reading the hop table failed.");
    }
    // Reached only for a value outside the enum.
    return QString();
}
