#pragma once

#include "sim/simdongle.h"
#include "sim/simserialdevice.h"
#include "sim/simunit.h"
#include "sim/simusbhost.h"
#include "sim/virtualclock.h"

// A complete bench in one object: a virtual clock, the USB host and the D2XX
// device, one plugged dongle of the chosen generation and a powered unit
// cabled to it. A first- or second-generation dongle is plugged into the USB
// host, a third-generation one stands behind the D2XX device. The hardware
// runs on the rig's own virtual clock, or on the clock given (the real one when
// the program itself runs on the simulator).
class SimRig
{
public:
    explicit SimRig(SimDongle::Generation generation = SimDongle::Generation::V3,
        const SimUnitModel &model = SimUnitModel::full(2), Clock *hardwareClock = nullptr);

    VirtualClock clock; // the rig's own clock, used unless another was given
    Clock *const time; // the clock the simulated hardware runs on
    SimUsbHost usbHost { time };
    SimSerialDevice serialDevice { time };
    SimDongle dongle;
    SimUnit unit;

    // Both seams, for the code under test.
    UsbHost *usb() { return &usbHost; }
    SerialDevice *serial() { return &serialDevice; }
};
