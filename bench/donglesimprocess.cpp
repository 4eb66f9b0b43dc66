/*
 * Runs the simulator as a child process and talks to it line by line over its standard input and
 * output, with its error output passed through. start() comes first and reads the device path the
 * simulator prints. After that, command() and status() write a control line and wait for the next
 * line that is not an event. Every wait is bounded, so a silent child gives an empty line.
 */
#include "bench/donglesimprocess.h"

#include <QElapsedTimer>
#include <sched.h>

namespace {
constexpr int StartMs = 10000;
constexpr int AnswerMs = 5000;
} // namespace

DongleSimProcess::DongleSimProcess(const QString &program, int cpu) : program(program), cpu(cpu)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DongleSimProcess::~DongleSimProcess()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(AnswerMs))
        process.kill();
}

bool DongleSimProcess::start(const QStringList &arguments)
{
    process.setReadChannel(QProcess::StandardOutput);
    process.start(program, arguments);
    if (!process.waitForStarted(StartMs))
        return false;
    // The affinity is set only after this first line has arrived, so the simulator's own start-up
    // runs on any CPU.
    devicePath = readLine(StartMs);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(pid_t(process.processId()), sizeof one, &one);
    }
    return devicePath.startsWith("/dev/");
}

QByteArray DongleSimProcess::command(const QByteArray &line)
{
    process.write(line + '\n');
    process.waitForBytesWritten(AnswerMs);
    for (;;) {
        const QByteArray answer = readLine(AnswerMs);
        // Lines the simulator writes by itself are not answers.
        if (!answer.startsWith("event "))
            return answer;
    }
}

QMap<QByteArray, QByteArray> DongleSimProcess::status()
{
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray &word : command("status").split(' ')) {
        const int equals = word.indexOf('=');
        if (equals > 0)
            values.insert(word.left(equals), word.mid(equals + 1));
    }
    return values;
}

QByteArray DongleSimProcess::readLine(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The wait also ends when the child stops running, and each wait is at least 1 ms so it never
    // gets zero near the deadline.
    while (!process.canReadLine() && timer.elapsed() < timeoutMs
        && process.state() == QProcess::Running)
        process.waitForReadyRead(int(qMax<qint64>(timeoutMs - timer.elapsed(), 1)));
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}
