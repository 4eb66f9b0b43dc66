// Long run: a simulated unit is connected, loaded, stored and disconnected 200
// times in a row, with the link's supervision and the unit's clock running on
// virtual time, over a modelled USB-serial line (57600 baud, 16 ms latency
// timer, random jitter) that holds back an answer now and then. Afterwards the process holds no
// more open files than after the warm-up, and its memory has grown by no more than a small bound.
// Under AddressSanitizer, LeakSanitizer checks for leaks at exit instead of
// the memory bound, since the sanitizer's quarantine keeps freed memory.
#include "support/windowbench.h"

#include "sim/simserialline.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Cycles = 200;
constexpr int WarmUpCycles = 20;
// Resident memory may grow this much from the end of the warm-up to the end.
constexpr qint64 ResidentGrowthLimitKb = 2048;
// Virtual time one step of the session may take: a connection, a load, a
// store of one item, or the link letting the unit go.
constexpr qint64 StepLimitMs = 10000;
constexpr int SimulatedRequestsKept = 1000;
// A USB-serial line with random jitter and a few answers held back 150 ms:
// bulk reads, readiness polls, slot writes and swaps, spread over the run
// (a run makes about 12 input swaps per cycle, so the 2000th comes in time).
const QList<QByteArray> LineModel { "paced on", "latency-timer 16", "jitter 3", "seed 7",
    "late 30 900 150", "late 22 1500 150", "late 1 8000 150", "late 3 900 150", "late 5 2000 150",
    "late 30 6000 150", "late 19 60 150" };

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// What each open file descriptor refers to.
QStringList openFiles()
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd :
        fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        files << fd.fileName() + QStringLiteral(" -> ") + fd.symLinkTarget();
    return files;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Two hundred sessions log hundreds of thousands of debug lines; only
// warnings and failures are passed on.
QtMessageHandler passedOn = nullptr;
void dropDebugOutput(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && passedOn)
        passedOn(type, context, text);
}

struct QuietDebugOutput
{
    QuietDebugOutput() { passedOn = qInstallMessageHandler(dropDebugOutput); }
    ~QuietDebugOutput() { qInstallMessageHandler(passedOn); }
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void connectLoadStoreDisconnect();
};

void TestSoak::connectLoadStoreDisconnect()
{
    QTemporaryDir logs;
    WindowBench bench;
    bench.dongle().setRequestLogLimit(SimulatedRequestsKept);
    SimSerialLine &line = bench.dongle().serialLine();
    for (const QByteArray &setting : LineModel)
        QVERIFY2(line.apply(setting, nullptr), setting);
    bench.start();
    bench.window->setLogDirectory(logs.path() + QLatin1Char('/'));
    QVERIFY(bench.widget<QCheckBox>("logDevices")->isChecked()); // a device log per store
    QVERIFY(bench.waitForDongle());
    QPushButton *connect = bench.button("connect");
    QPushButton *store = bench.button("storeAndDisconnect");

    const QuietDebugOutput quiet;
    QStringList filesAfterWarmUp;
    qint64 residentAfterWarmUp = -1;
    const qint64 startedAt = bench.clock().nowMs();
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        const QByteArray where = "cycle " + QByteArray::number(cycle);
        QVERIFY2(
            bench.advanceUntil(
                [&] { return connect->isEnabled() && !bench.usbd->isUnitAttached(); }, StepLimitMs),
            where);
        connect->click();
        // The load ends with the store button enabled, or with a box.
        QVERIFY2(bench.advanceUntil(
                     [&] { return store->isEnabled() || !bench.prompt.messages().isEmpty(); },
                     StepLimitMs),
            where);
        QVERIFY2(bench.prompt.messages().isEmpty(), where);

        // One edit per cycle, so that every store writes an item.
        const int power = cycle % 2 ? 3 : 2;
        bench.combo("outputPower24")->setCurrentIndex(power);
        store->click();
        QVERIFY2(!connect->isEnabled() && bench.prompt.messages().isEmpty(), where);
        QVERIFY2(bench.unit().storedSettings().power24 == power, where);

        // The message list grows by design; emptied, it leaves what the rest uses.
        bench.textView("statusBox")->clear();
        bench.unit().clearReceived();
        if (cycle == WarmUpCycles) {
            filesAfterWarmUp = openFiles();
            residentAfterWarmUp = residentKb();
        }
    }
    QVERIFY(bench.advanceUntil([&] { return connect->isEnabled(); }, StepLimitMs));

    QCOMPARE(bench.unit().storeCount(), Cycles);
    QCOMPARE(line.faultsLeft(), 0); // every late answer came during the run
    QVERIFY(QFile::exists(logs.filePath("trx_001a2b3c4d.txt")));
    const QStringList filesAtEnd = openFiles();
    QVERIFY2(filesAtEnd.size() <= filesAfterWarmUp.size(),
        qPrintable(filesAfterWarmUp.join(", ") + QStringLiteral(" / ") + filesAtEnd.join(", ")));
    const qint64 growthKb = residentKb() - residentAfterWarmUp;
    qInfo("%d sessions in %lld s of virtual time; resident memory grew %lld kB after the "
          "warm-up",
        Cycles, (bench.clock().nowMs() - startedAt) / 1000, growthKb);
    if (!UnderAddressSanitizer)
        QVERIFY2(growthKb <= ResidentGrowthLimitKb, qPrintable(QString::number(growthKb)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
