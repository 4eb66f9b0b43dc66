#pragma once

#include <QByteArray>
#include <QString>

class PtyDongleServer;
class SimRig;

// The line-based control of ravix-dongle-sim, read from its standard input:
// each command line gets exactly one answer line, "ok <command>...",
// "status ..." or "error <command>: <reason>".
//
//   status              unit, dongle and stored settings as key=value pairs
//   power-cycle         unit off and on (it starts in its bootloader)
//   power-off, power-on
//   cable, uncable      join or part the unit's DMX cable
//   silent-unit on|off  the unit sends nothing at all
//   bad-checksums N     the next N replies carry a wrong checksum
//   hang-dongle [after N]  the dongle's firmware hangs until unplug and plug
//   line SETTING        timing or a fault of the dongle's serial line (SimSerialLine)
//   unplug              the pseudo-terminal closes (a hang-up for the other side)
//   plug                a fresh pseudo-terminal; answers "ok plug <path>"
//   dump-image FILE     writes the image the unit's bootloader received
//   clear-image         forgets it
//   quit                ends the simulator
class PtyDongleControl
{
public:
    PtyDongleControl(SimRig *rig, PtyDongleServer *server); // neither owned

    QByteArray execute(const QByteArray &line);
    // The answer to "status", also usable without a control line.
    QByteArray statusLine() const;

    // What --help shows about the control lines.
    static QString help();

private:
    QByteArray ok(const QByteArray &command, const QByteArray &detail = QByteArray()) const;
    QByteArray error(const QByteArray &command, const QByteArray &reason) const;

    SimRig *rig;
    PtyDongleServer *server;
};
