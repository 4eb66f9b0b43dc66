// What to do next, in the status box: no dongle plugged in, or a unit that
// does not answer while the window is connecting.
#include "ui/configurator.h"
#include "ui_configurator.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

namespace {
// Long enough for the first scans to find a dongle that is plugged in.
constexpr int NoDongleAdviceMs = 1500;
// A unit behind the dongle answers within a second or two.
constexpr int NoUnitAdviceMs = 5000;
} // namespace

void Configurator::startGuidance()
{
    clock->singleShot(NoDongleAdviceMs, this, [this] {
        // A dongle closed for its own update is not missing.
        if (usbd->isDongleOpen() || dongleUpdate.running)
            return;
        addStatusMessage(tr("No dongle found: plug the dongle into a USB port; it is opened as "
                            "soon as it is found. To try the program without hardware, start it "
                            "with the keyword \"simulate\"."));
    });
}

void Configurator::watchForUnit()
{
    const int attempt = ++connectAttempt;
    clock->singleShot(NoUnitAdviceMs, this, [this, attempt] {
        const bool stillConnecting = attempt == connectAttempt && usbd->isDongleOpen()
            && !usbd->isUnitAttached() && ui->connect->text() == tr("Disconnect");
        if (!stillConnecting)
            return;
        addStatusMessage(tr("No unit answers yet: check the DMX cable between the dongle and "
                            "the unit and that the unit is switched on. Still waiting..."));
    });
}
