#pragma once

#include "sim/ptydonglecontrol.h"
#include "sim/ptydongleserver.h"
#include "sim/simrig.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

// A third-generation dongle on a umockdev test bed: its FTDI USB device, the
// interface and the ttyUSB0 node with their sysfs attributes (the product
// description, a writable latency_timer) and udev properties, so the port is
// found by its description. The node is a symbolic link to the pseudo-
// terminal on which the simulated dongle (ravix-dongle-sim's server, on the
// real clock and its own thread) answers: the program opens a real terminal.
class EmulatedSerialDongle
{
public:
    explicit EmulatedSerialDongle(UMockdevTestbed *bed);
    ~EmulatedSerialDongle();
    EmulatedSerialDongle(const EmulatedSerialDongle &) = delete;
    EmulatedSerialDongle &operator=(const EmulatedSerialDongle &) = delete;

    // Adds the devices with the udev "add" event and opens a fresh pseudo-
    // terminal behind the node; unplug hangs the terminal up, sends "remove",
    // and removes the devices and the node.
    void plug();
    void unplug();

    // One control line of ravix-dongle-sim ("status", "uncable", ...),
    // carried out on the server's thread; its answer line.
    QByteArray control(const QByteArray &line);

    static QString nodePath() { return QStringLiteral("/dev/ttyUSB0"); }

private:
    void serve();

    UMockdevTestbed *bed;
    QString nodeInBed; // the node's file inside the test bed's root
    UMockdevIoctlBase *handler = nullptr;
    SimRig rig;
    PtyDongleServer server { &rig.dongle };
    PtyDongleControl controller { &rig, &server };
    int controlPipe[2] = { -1, -1 };
    int stopPipe[2] = { -1, -1 };
    std::mutex answerMutex;
    std::condition_variable answered;
    QByteArray lastAnswer;
    bool haveAnswer = false;
    std::thread worker;
};

// The records of the devices, for a test that changes them.
QString ftdiDongleRecords(const QString &product = QStringLiteral("Ravix Dongle v3"));
