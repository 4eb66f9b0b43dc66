/*
 * Emulates a plugged FTDI serial dongle in a umockdev test bed, backed by a simulated V3 dongle
 * rig. A worker thread serves the pseudo-terminal and runs control lines arriving through a pipe;
 * control() writes one line and blocks until the worker publishes its answer under answerMutex.
 * plug() makes the node answer before adding udev records and add events, and unplug() removes
 * devices children first. The destructor stops the worker through a second pipe before closing the
 * pipes.
 */
#include "sim/emulation/emulatedserialdongle.h"

#include "usbd/clock.h"

#include <QDir>
#include <QFile>

#include "sim/emulation/umockdevapi.h"
#include <fcntl.h>
#include <unistd.h>

namespace {
// umockdev answers the few terminal ioctls it knows on a node of the test bed
// and fails the others (TIOCEXCL among them); they are all run on the
// pseudo-terminal itself instead, as the kernel would run them on the port.
int runOnTerminal(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *)
{
    int error = 0;
    // The ioctl runs for the client, and its result and error code are handed back; returning TRUE
    // marks it handled.
    const int result = umockdev_ioctl_client_execute(client, &error, nullptr);
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

const char *const TtySysfs = "/sys/devices/pci0000:00/usb1/1-5/1-5:1.0/ttyUSB0/tty/ttyUSB0";
const char *const UsbDeviceSysfs = "/sys/devices/pci0000:00/usb1/1-5";
} // namespace

// Builds udev records for the tty, the usb-serial port, the USB interface and the USB device. The
// product name is used as given for the interface and product attributes, and with spaces made
// underscores in the model and serial, e.g. "Serial Dongle" gives ID_MODEL=Serial_Dongle.
QString ftdiDongleRecords(const QString &product)
{
    // Listed child first: umockdev adds each record's parents from the later ones.
    QString model = product;
    model.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("P: /devices/pci0000:00/usb1/1-5/1-5:1.0/ttyUSB0/tty/ttyUSB0\n"
                          "E: DEVNAME=/dev/ttyUSB0\n"
                          "E: SUBSYSTEM=tty\n"
                          "E: ID_BUS=usb\n"
                          "E: ID_VENDOR=FTDI\n"
                          "E: ID_VENDOR_ID=0403\n"
                          "E: ID_MODEL=%2\n"
                          "E: ID_MODEL_ID=6001\n"
                          "E: ID_SERIAL=FTDI_%2_RVX00042\n"
                          "E: ID_SERIAL_SHORT=RVX00042\n"
                          "E: ID_USB_INTERFACE_NUM=00\n"
                          "E: ID_USB_DRIVER=ftdi_sio\n"
                          "\n"
                          "P: /devices/pci0000:00/usb1/1-5/1-5:1.0/ttyUSB0\n"
                          "E: DRIVER=ftdi_sio\n"
                          "E: SUBSYSTEM=usb-serial\n"
                          "A: latency_timer=16\n"
                          "A: port_number=0\n"
                          "\n"
                          "P: /devices/pci0000:00/usb1/1-5/1-5:1.0\n"
                          "E: DEVTYPE=usb_interface\n"
                          "E: DRIVER=ftdi_sio\n"
                          "E: SUBSYSTEM=usb\n"
                          "A: bInterfaceNumber=00\n"
                          "A: interface=%1\n"
                          "\n"
                          "P: /devices/pci0000:00/usb1/1-5\n"
                          "E: DEVTYPE=usb_device\n"
                          "E: DRIVER=usb\n"
                          "E: SUBSYSTEM=usb\n"
                          "E: BUSNUM=001\n"
                          "E: DEVNUM=005\n"
                          "A: idVendor=0403\n"
                          "A: idProduct=6001\n"
                          "A: manufacturer=FTDI\n"
                          "A: product=%1\n"
                          "A: serial=RVX00042\n"
                          "A: busnum=1\n"
                          "A: devnum=5\n")
        .arg(product, model);
}

EmulatedSerialDongle::EmulatedSerialDongle(UMockdevTestbed *bed)
    : bed(bed), rig(SimDongle::Generation::V3, SimUnitModel::full(2), &Clock::real())
{
    char *root = umockdev_testbed_get_root_dir(bed);
    // The node's path inside the bed's root; the root string is the library's allocation, hence
    // g_free.
    nodeInBed = QString::fromLocal8Bit(root) + nodePath();
    g_free(root);
    QDir().mkpath(QFileInfo(nodeInBed).path());
    // The directory was created just before, since it need not exist in a fresh bed.
    server.setLinkPath(nodeInBed);
    handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(runOnTerminal), nullptr);
    // Close-on-exec keeps the pipe ends out of child processes; without both pipes the worker can
    // be neither driven nor stopped, so the process aborts.
    if (::pipe2(controlPipe, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        qFatal("emulated serial dongle: no pipes");
    // The worker starts last, once the handler and pipes it uses exist.
    worker = std::thread([this] { serve(); });
}

EmulatedSerialDongle::~EmulatedSerialDongle()
{
    const char byte = 0;
    // One byte on the stop pipe ends serve(); join waits for it before the pipes it reads are
    // closed.
    if (::write(stopPipe[1], &byte, 1) != 1)
        qWarning("emulated serial dongle: stop not sent");
    worker.join();
    for (int fd : { controlPipe[0], controlPipe[1], stopPipe[0], stopPipe[1] })
        ::close(fd);
    g_object_unref(handler);
}

void EmulatedSerialDongle::serve()
{
    server.serve(controlPipe[0], stopPipe[0], [this](const QByteArray &line) {
        const QByteArray answer = controller.execute(line);
        std::lock_guard<std::mutex> lock(answerMutex);
        lastAnswer = answer;
        haveAnswer = true;
        answered.notify_all();
    });
}

QByteArray EmulatedSerialDongle::control(const QByteArray &line)
{
    std::unique_lock<std::mutex> lock(answerMutex);
    // Cleared under the lock before the line is written, so an answer left from an earlier call
    // cannot satisfy the wait.
    haveAnswer = false;
    const QByteArray text = line + '\n';
    // A short write returns an empty answer without waiting.
    if (::write(controlPipe[1], text.constData(), static_cast<size_t>(text.size())) != text.size())
        return QByteArray();
    // The wait releases answerMutex, letting the worker's callback store the answer and notify.
    answered.wait(lock, [this] { return haveAnswer; });
    return lastAnswer;
}

void EmulatedSerialDongle::plug()
{
    // The node (the pseudo-terminal's link) is there and answers before
    // udev's database lists the port, as with the kernel's node.
    GError *error = nullptr;
    // Ioctls on the node are routed to runOnTerminal before the node appears.
    if (!umockdev_testbed_attach_ioctl(bed, "/dev/ttyUSB0", handler, &error))
        qFatal("test bed: %s", error->message);
    QFile::remove(nodeInBed);
    control("plug");
    if (!umockdev_testbed_add_from_string(bed, ftdiDongleRecords().toUtf8().constData(), &error))
        qFatal("test bed: %s", error->message);
    // Add events go to the USB device first, then the tty, parent before child.
    umockdev_testbed_uevent(bed, UsbDeviceSysfs, "add");
    umockdev_testbed_uevent(bed, TtySysfs, "add");
}

void EmulatedSerialDongle::unplug()
{
    // The controller unplugs first; then ioctl routing is detached and remove events go tty first,
    // the reverse of plug().
    control("unplug");
    umockdev_testbed_detach_ioctl(bed, "/dev/ttyUSB0", nullptr);
    umockdev_testbed_uevent(bed, TtySysfs, "remove");
    umockdev_testbed_uevent(bed, UsbDeviceSysfs, "remove");
    // Children first: each leaves its class link behind otherwise.
    for (const char *device : { TtySysfs, "/sys/devices/pci0000:00/usb1/1-5/1-5:1.0/ttyUSB0",
             "/sys/devices/pci0000:00/usb1/1-5/1-5:1.0", UsbDeviceSysfs })
        umockdev_testbed_remove_device(bed, device);
}
