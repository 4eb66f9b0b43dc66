#pragma once

// A bench for the dongle link tests: simulated dongles on a simulated USB host
// and serial device, units cabled to them, a virtual clock, and the Usbd under
// test wired to all three.
#include "sim/simdongle.h"
#include "sim/simserialdevice.h"
#include "sim/simunit.h"
#include "sim/simusbhost.h"
#include "sim/virtualclock.h"
#include "usbd/usbd.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class DongleBench
{
public:
    VirtualClock clock;
    SimUsbHost usbHost { &clock };
    SimSerialDevice serialDevice { &clock };

    // A plugged dongle: generations 1 and 2 on the USB host, 3 behind the serial device.
    SimDongle *addDongle(SimDongle::Generation generation, int bus = 0)
    {
        dongles.push_back(std::make_unique<SimDongle>(generation, &clock));
        SimDongle *dongle = dongles.back().get();
        dongle->plug();
        if (generation == SimDongle::Generation::V3)
            serialDevice.setDongle(dongle);
        else
            usbHost.addDongle(dongle, bus);
        return dongle;
    }

    SimUnit *cableUnit(SimDongle *dongle, const SimUnitModel &model = SimUnitModel::full(2))
    {
        units.push_back(std::make_unique<SimUnit>(model, &clock));
        dongle->connectUnit(units.back().get());
        return units.back().get();
    }

    Usbd &start()
    {
        usbd = std::make_unique<Usbd>(&usbHost, &serialDevice, &clock);
        return *usbd;
    }

    // Runs virtual time in small steps until done() holds; false after maxMs.
    bool advanceUntil(const std::function<bool()> &done, qint64 maxMs = 10000)
    {
        const qint64 end = clock.nowMs() + maxMs;
        while (!done()) {
            if (clock.nowMs() >= end)
                return false;
            clock.advance(10);
        }
        return true;
    }

    bool openDongle()
    {
        return advanceUntil([this] { return usbd->isDongleOpen(); }, 2000);
    }

    // Starts the dongle's DMX, as the Connect button does, and waits for supervision
    // to find the unit.
    bool attachUnit()
    {
        usbd->initDongleDMX();
        return advanceUntil([this] { return usbd->isUnitAttached(); }, 5000);
    }

    // Destroyed first, while the simulated hardware it talks to still exists.
    std::deque<std::unique_ptr<SimUnit>> units;
    std::deque<std::unique_ptr<SimDongle>> dongles;
    std::unique_ptr<Usbd> usbd;
};

// Vendor request numbers a dongle received, in order.
inline QList<int> vendorCodes(const SimDongle &dongle)
{
    QList<int> codes;
    for (const SimRequest &r : dongle.requests())
        if (r.kind == SimRequest::Kind::Vendor)
            codes.append(r.request);
    return codes;
}

// Collects the diagnostic lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        current = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker locker(&mutex);
        return collected;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    int count(const QString &text) const
    {
        QMutexLocker locker(&mutex);
        int n = 0;
        for (const QString &line : collected)
            n += line.contains(text);
        return n;
    }
    void clear()
    {
        QMutexLocker locker(&mutex);
        collected.clear();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *capture = current) {
            QMutexLocker locker(&capture->mutex);
            capture->collected.append(message);
        }
    }

    static inline LogCapture *current = nullptr;
    QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QStringList collected;
};
