#pragma once

#include "sim/simrig.h"

#include <QCoreApplication>
#include <QString>
#include <memory>

class Clock;
class Configurator;
class SerialDevice;
class UsbHost;
struct StartupKeywords;

// The seams the dongle link is built on. All null means the production ones:
// libusb, the tty serial layer and the real clock.
struct DongleSeams
{
    UsbHost *usbHost = nullptr;
    SerialDevice *serialDevice = nullptr;
    Clock *clock = nullptr;
};

// The hardware of the "simulate" keyword: a simulated third-generation dongle
// with a protocol-2, dual-band unit with every capability cabled behind it. It
// runs on the real clock, so the program behaves as with a dongle on the desk.
// Must outlive the dongle link and the window built on it.
class Simulation
{
    Q_DECLARE_TR_FUNCTIONS(Simulation)

public:
    // The sample firmware package the build makes for the simulated unit.
    static constexpr const char *SamplePackageName = "ravix-sample.rfp";
    // The serial port the simulated dongle has.
    static constexpr const char *SimulatedPortPath = "/dev/ttyUSB0";

    Simulation();

    DongleSeams seams();

    // Says in the window that the dongle is simulated, adds the controls of the
    // simulated hardware to the title row and points the firmware update at the
    // sample package found from programFolder (the program's own folder).
    void attachToWindow(Configurator *window, const QString &programFolder);

    SimRig rig;
};

// A simulation only when "simulate" was given; without it the program never
// builds simulated hardware.
std::unique_ptr<Simulation> createSimulation(const StartupKeywords &keywords);

// The simulation's seams, or the production ones without a simulation.
DongleSeams dongleSeams(Simulation *simulation);

// The sample package next to the program (the build tree) or in the installed
// data folder (<prefix>/share/ravix beside <prefix>/bin); empty when neither
// holds it.
QString findSamplePackage(const QString &programFolder);
