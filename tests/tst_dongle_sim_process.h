#pragma once

// ravix-dongle-sim as a child process, and Usbd on the production serial
// layer opening its pseudo-terminal, for the end-to-end tests on the real clock.
#include "tst_usbd_bench.h"

#include "usbd/clock.h"
#include "usbd/ttyserialdevice.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace E2e {
constexpr int StartMs = 10000;
constexpr int AnswerMs = 5000;
constexpr int AttachMs = 10000;
constexpr int UploadMs = 30000;
inline const QString UnitQuery = QStringLiteral("usbDongleType: 3, request: 0x13");

// ravix-dongle-sim as a child process, with its control lines.
class DongleSim
{
public:
    DongleSim() { process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~DongleSim()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(AnswerMs))
                process.kill();
        }
    }

    // Starts it and reads the device path from its first line.
    bool start(const QStringList &arguments = {})
    {
        process.setReadChannel(QProcess::StandardOutput);
        process.start(QStringLiteral(RAVIX_DONGLE_SIM_PATH), arguments);
        if (!process.waitForStarted(StartMs))
            return false;
        path = readLine(StartMs);
        return path.startsWith("/dev/");
    }

    // Sends one control line and returns its answer; "event" lines seen on the
    // way are kept.
    QByteArray command(const QByteArray &line)
    {
        process.write(line + '\n');
        process.waitForBytesWritten(AnswerMs);
        for (;;) {
            const QByteArray answer = readLine(AnswerMs);
            if (!answer.startsWith("event "))
                return answer;
            events.append(answer);
        }
    }

    // The "status" answer as key=value pairs.
    QMap<QByteArray, QByteArray> status()
    {
        QMap<QByteArray, QByteArray> values;
        const QList<QByteArray> words = command("status").split(' ');
        for (const QByteArray &word : words) {
            const int equals = word.indexOf('=');
            if (equals > 0)
                values.insert(word.left(equals), word.mid(equals + 1));
        }
        return values;
    }

    bool waitForEvent(const QByteArray &event, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!events.contains(event) && timer.elapsed() < timeoutMs) {
            const QByteArray line = readLine(timeoutMs - timer.elapsed());
            if (line.isEmpty() && process.state() != QProcess::Running)
                break;
            events.append(line);
        }
        return events.contains(event);
    }

    QProcess process;
    QByteArray path;
    QList<QByteArray> events;

private:
    // An empty line when nothing came in time or the simulator has ended.
    QByteArray readLine(qint64 timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < timeoutMs
            && process.state() == QProcess::Running)
            process.waitForReadyRead(
                static_cast<int>(qMax<qint64>(timeoutMs - timer.elapsed(), 1)));
        return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
    }
};

// Usbd on the production serial layer with no USB dongles at all.
class RealLink
{
public:
    explicit RealLink(const QByteArray &port)
    {
        qputenv(TtySerialDevice::PortEnvironmentVariable, port);
        usbd = std::make_unique<Usbd>(&noUsbDongles, nullptr, nullptr);
    }
    ~RealLink()
    {
        usbd.reset();
        qunsetenv(TtySerialDevice::PortEnvironmentVariable);
    }

    SimUsbHost noUsbDongles { &Clock::real() };
    std::unique_ptr<Usbd> usbd;
};

// Starts the dongle's DMX as the Connect button does and waits for supervision
// to find the unit.
inline bool attachUnit(Usbd &usbd)
{
    usbd.initDongleDMX();
    QElapsedTimer timer;
    timer.start();
    while (!usbd.isUnitAttached() && timer.elapsed() < AttachMs)
        QTest::qWait(20);
    return usbd.isUnitAttached();
}

} // namespace E2e
