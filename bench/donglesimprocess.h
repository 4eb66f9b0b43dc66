#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>

// ravix-dongle-sim as a child process: the simulated third-generation dongle
// with its unit on a pseudo-terminal, driven by its control lines.
class DongleSimProcess
{
public:
    // cpu >= 0: the simulator runs on that CPU only.
    explicit DongleSimProcess(const QString &program, int cpu = -1);
    ~DongleSimProcess();

    // Starts it and reads the pseudo-terminal's path from its first line.
    bool start(const QStringList &arguments = {});
    QByteArray path() const { return devicePath; }

    // One control line and its answer (an empty answer when none came).
    QByteArray command(const QByteArray &line);
    // The "status" answer as key=value pairs.
    QMap<QByteArray, QByteArray> status();

private:
    QByteArray readLine(int timeoutMs);

    QString program;
    int cpu;
    QProcess process;
    QByteArray devicePath;
};
