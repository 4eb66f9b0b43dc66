/*
 * Cables the dongle to the unit, hands it to the seam that matches its generation, then plugs it.
 */
#include "sim/simrig.h"

SimRig::SimRig(SimDongle::Generation generation, const SimUnitModel &model, Clock *hardwareClock)
    : time(hardwareClock ? hardwareClock : &clock), dongle(generation, time), unit(model, time)
{
    dongle.connectUnit(&unit);
    if (generation == SimDongle::Generation::V3)
        serialDevice.setDongle(&dongle);
    else
        usbHost.addDongle(&dongle);
    dongle.plug();
}
