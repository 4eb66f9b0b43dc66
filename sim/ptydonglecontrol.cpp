/*
 * Turns each control line into one action on the simulated rig and one answer line. execute()
 * splits the line into a command word and the rest, tests the word against each known command in
 * turn, and wraps the result with ok() or error(). The unit and dongle are reached through the rig
 * pointer, and the pseudo-terminal through the server pointer; neither is owned. statusLine()
 * reads the state of the same objects, and help() gives the usage text for these commands.
 */
#include "sim/ptydonglecontrol.h"

#include "sim/ptydongleserver.h"
#include "sim/simrig.h"
#include "sim/simserialline.h"

#include <QFile>
#include <QList>

namespace {
const char *unitModeName(SimUnit::Mode mode)
{
    switch (mode) {
    case SimUnit::Mode::Off:
        return "off";
    case SimUnit::Mode::Application:
        return "application";
    case SimUnit::Mode::Bootloader:
        return "bootloader";
    }
    // Reached only for a mode value outside the three listed.
    return "unknown";
}

QByteArray pair(const char *key, const QByteArray &value)
{
    // Each pair starts with a space, so pairs can be appended straight after "status". For
    // example, pair("stores", 3) gives " stores=3".
    return QByteArray(" ") + key + '=' + value;
}

QByteArray pair(const char *key, qint64 value)
{
    return pair(key, QByteArray::number(value));
}

// "on" or "off"; false when it is neither.
bool parseSwitch(const QByteArray &word, bool *on)
{
    // The match is case-sensitive, so "On" is rejected and *on is left untouched.
    if (word != "on" && word != "off")
        return false;
    *on = word == "on";
    return true;
}
} // namespace

PtyDongleControl::PtyDongleControl(SimRig *rig, PtyDongleServer *server) : rig(rig), server(server)
{ }

QByteArray PtyDongleControl::ok(const QByteArray &command, const QByteArray &detail) const
{
    // With an empty detail no trailing space is added: ok("quit") gives "ok quit", while
    // ok("bad-checksums", "3") gives "ok bad-checksums 3".
    return "ok " + command + (detail.isEmpty() ? QByteArray() : ' ' + detail);
}

QByteArray PtyDongleControl::error(const QByteArray &command, const QByteArray &reason) const
{
    return "error " + command + ": " + reason;
}

QByteArray PtyDongleControl::execute(const QByteArray &line)
{
    // Trimming the whole line drops line ends and surrounding blanks. The argument is trimmed
    // again, so "silent-unit   on" gives "on". Matching is exact and case-sensitive, and an empty
    // line answers "error : unknown command".
    const QByteArray trimmed = line.trimmed();
    const int space = trimmed.indexOf(' ');
    const QByteArray command = space < 0 ? trimmed : trimmed.left(space);
    const QByteArray argument = space < 0 ? QByteArray() : trimmed.mid(space + 1).trimmed();
    SimUnit &unit = rig->unit;

    if (command == "status")
        return statusLine();
    if (command == "power-cycle") {
        unit.powerCycle();
        return ok(command);
    }
    if (command == "power-off") {
        unit.powerOff();
        return ok(command);
    }
    if (command == "power-on") {
        unit.powerOn();
        return ok(command);
    }
    if (command == "cable" || command == "uncable") {
        unit.setCabled(command == "cable");
        return ok(command);
    }
    if (command == "silent-unit") {
        bool on = false;
        if (!parseSwitch(argument, &on))
            return error(command, "expected on or off");
        unit.setSilent(on);
        return ok(command, argument);
    }
    if (command == "bad-checksums") {
        bool valid = false;
        // toInt() fails on an empty or non-numeric argument. Zero is accepted; only negative
        // counts are refused.
        const int count = argument.toInt(&valid);
        if (!valid || count < 0)
            return error(command, "expected a count");
        unit.setBadChecksumReplies(count);
        return ok(command, argument);
    }
    if (command == "hang-dongle") {
        // With no argument the firmware hangs at once. "after N" needs N of 1 or more; "after 0"
        // or any other text is an error. mid(6) skips the "after " prefix.
        if (argument.isEmpty()) {
            rig->dongle.hangFirmware();
            return ok(command);
        }
        bool valid = false;
        const int count = argument.startsWith("after ") ? argument.mid(6).toInt(&valid) : 0;
        if (!valid || count < 1)
            return error(command, "expected nothing or after N");
        rig->dongle.hangFirmwareAfterRequests(count);
        return ok(command, argument);
    }
    if (command == "line") {
        QString failure;
        // The serial line's own failure text becomes the reason in the error answer.
        if (!rig->dongle.serialLine().apply(argument, &failure))
            return error(command, failure.toLocal8Bit());
        return ok(command, argument);
    }
    if (command == "unplug") {
        server->unplug();
        return ok(command);
    }
    if (command == "plug") {
        QString failure;
        // plug() returns true when already plugged, so a second plug still answers ok with the
        // current device path.
        if (!server->plug(&failure))
            return error(command, failure.toLocal8Bit());
        return ok(command, server->devicePath().toLocal8Bit());
    }
    if (command == "dump-image") {
        if (argument.isEmpty())
            return error(command, "expected a file name");
        const QByteArray image = unit.receivedImage();
        // The file name is decoded with the local 8-bit encoding of file names.
        QFile file(QFile::decodeName(argument));
        // Both a failed open and a short write answer with QFile's error text. On success the
        // answer carries the byte count written.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(image) != image.size())
            return error(command, file.errorString().toLocal8Bit());
        return ok(command, QByteArray::number(image.size()));
    }
    if (command == "clear-image") {
        unit.clearImage();
        return ok(command);
    }
    if (command == "quit") {
        // This only sets the server's stop flag. The answer is still returned, and lines already
        // buffered after "quit" are not handed on.
        server->stop();
        return ok(command);
    }
    // Any command word not matched above is echoed back in the error.
    return error(command, "unknown command");
}

QByteArray PtyDongleControl::statusLine() const
{
    const SimUnit &unit = rig->unit;
    const SimDongle &dongle = rig->dongle;
    // The stored settings and firmware version are copied once, so every pair below comes from one
    // snapshot.
    const SimUnitSettings stored = unit.storedSettings();
    const SimDongle::Version firmware = dongle.firmwareVersion();

    QByteArray line = "status";
    // "none" while no pseudo-terminal is open.
    line += pair("port", server->isPlugged() ? server->devicePath().toLocal8Bit() : "none");
    // isPeerClosed() is false while unplugged, so "peer=open" also appears when there is no
    // device.
    line += pair("peer", server->isPeerClosed() ? "closed" : "open");
    // Only Bootloader has its own name; any other dongle mode shows as "normal".
    line += pair("dongle",
        dongle.mode() == SimDongle::Mode::Bootloader ? QByteArray("bootloader")
                                                     : QByteArray("normal"));
    line += pair("dongle-hung", dongle.isFirmwareHung() ? "yes" : "no");
    line += pair("dtr", dongle.dtr() ? "on" : "off");
    line += pair("dtr-resets", dongle.dtrResets());
    line += pair("dongle-firmware",
        QByteArray::number(firmware.major) + '.' + QByteArray::number(firmware.minor) + '.'
            + QByteArray::number(firmware.build));
    line += pair("unit", unitModeName(unit.mode()));
    line += pair("cabled", unit.isCabled() ? "yes" : "no");
    line += pair("protocol", unit.model().protocol);
    line += pair("stores", unit.storeCount());
    line += pair("image", unit.receivedImage().size());
    line += pair("frames", unit.framesAccepted());
    line += pair("rejected-frames", unit.framesRejected());
    // The permanent store: what survives a power cycle.
    line += pair("direction", stored.direction);
    line += pair("radio-mode", stored.radioMode);
    line += pair("adaptive-hopping", stored.adaptiveHopping);
    line += pair("downstream-rdm", stored.downstreamRdm);
    line += pair("enable58", stored.enable58);
    // The masks and label are given in hex, so no value contains a space and each pair splits
    // cleanly on spaces.
    line += pair("mask24", stored.mask24.toHex());
    line += pair("power24", stored.power24);
    line += pair("mask58", stored.mask58.toHex());
    line += pair("power58", stored.power58);
    line += pair("label", stored.label.toHex());
    return line;
}

QString PtyDongleControl::help()
{
    // Mirrors the commands execute() accepts; a command added there needs its line here too.
    return QStringLiteral(
        "Control lines on standard input (one answer line each on standard output):\n"
        "  status              the device, unit and dongle state and the unit's stored\n"
        "                      settings as key=value pairs (masks and label in hex;\n"
        "                      peer=closed while the program has the device closed)\n"
        "  power-cycle         switch the unit off and on (it starts in its bootloader)\n"
        "  power-off           switch the unit off\n"
        "  power-on            switch the unit on\n"
        "  cable, uncable      join or part the unit's DMX cable\n"
        "  silent-unit on|off  the unit sends nothing at all\n"
        "  bad-checksums N     the unit's next N replies carry a wrong checksum\n"
        "  hang-dongle [after N]  the dongle's firmware hangs (after N more requests): the\n"
        "                      port stays open and takes bytes, nothing comes back until\n"
        "                      unplug and plug\n"
        "  line SETTING        the dongle's serial line: timing or a fault (see below)\n"
        "  unplug              close the pseudo-terminal (a hang-up for the program)\n"
        "  plug                open a fresh pseudo-terminal; answers \"ok plug PATH\"\n"
        "  dump-image FILE     write the image the unit's bootloader received\n"
        "  clear-image         forget the received image\n"
        "  quit                end the simulator\n"
        "Answers are \"ok COMMAND ...\", \"status ...\" or \"error COMMAND: REASON\".\n"
        "Lines the simulator writes by itself start with \"event \" (\"event unplugged\").\n"
        "Closing standard input ends the simulator, as SIGINT and SIGTERM do.");
}
