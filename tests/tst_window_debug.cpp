// The Debug and Batch Mode tabs of a window started with "debug", against the
// simulated dongle and unit: hand-made packets from the packet table, the
// annotated reply dump, the buffer buttons and the batch store.
#include "support/windowbench.h"

#include "usbd/requestcode.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QtTest>

namespace {
constexpr int DebugMode = 1;

// A protocol-1 unit's bare answer to command 2: header and checksum 0x0164.
const QByteArray BareReplyToCommand2 = QByteArray::fromHex("cc01066e21020164");
// The default table sent with its checksum.
const QByteArray DefaultQuery = QByteArray::fromHex("cc01066e21020164");

QStringList capturedLog;

void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog.append(message);
}

QStringList annotatedSlots(const QStringList &dump, const QString &annotation)
{
    QStringList slotNumbers;
    for (const QString &line : dump)
        if (line.endsWith(annotation))
            slotNumbers.append(line.left(3).trimmed());
    return slotNumbers;
}

// The window on the bench with a connected and loaded unit.
struct DebugBench
{
    WindowBench bench;

    explicit DebugBench(const SimUnitModel &model)
        : bench(SimDongle::Generation::V3, model, DebugMode)
    { }

    bool connect() { return bench.connectAndLoad(); }

    QTableWidget *table() const { return bench.widget<QTableWidget>("tableOut"); }
    void setRow(int row, const QString &text)
    {
        QTableWidgetItem *cell = table()->item(row, 0);
        if (cell)
            cell->setText(text);
        else
            table()->setItem(row, 0, new QTableWidgetItem(text));
    }
    QString rowText(int row) const
    {
        const QTableWidgetItem *cell = table()->item(row, 0);
        return cell ? cell->text() : QString();
    }

    // Clicks "Send" with the given packet size and wait; returns the slots
    // the dongle was asked to write, in order, each checked to follow the last.
    QByteArray send(const QString &packetSize, const QString &waitMs = QStringLiteral("0"))
    {
        bench.lineEdit("packetSize")->setText(packetSize);
        bench.lineEdit("waitForBuffers")->setText(waitMs);
        bench.dongle().clearRequests();
        bench.button("sendTable")->click();
        QByteArray written;
        for (const SimRequest &request : bench.dongle().requestsWithCode(RequestCode::SetDmxSlot)) {
            if (request.dataB != written.size())
                return QByteArray("slots out of order");
            written.append(static_cast<char>(request.dataA));
        }
        return written;
    }

    QStringList dump() const { return bench.textView("sendTableReply")->toPlainText().split('\n'); }
    QByteArray packetBuffer() const
    {
        return QByteArray(
            reinterpret_cast<const char *>(bench.usbd->packetBuffer), CommandPacket::BufferSize);
    }
};
} // namespace

class TestWindowDebug : public QObject
{
    Q_OBJECT

private slots:
    void defaultTableSendsChecksummedQuery();
    void packetSizeThreeKeepsLaterSlots();
    void typedRowsAndOddPacketSizes();
    void protocol0MarksLastByte();
    void waitForBuffersOnTheWindowsClock();
    void bufferButtons();
    void batchStore();
    void saveSettingsSnapshotsTheMasks();
    void batchStepsAndStartChangeNothing();
};

void TestWindowDebug::defaultTableSendsChecksummedQuery()
{
    DebugBench b(SimUnitModel::full(1));
    QVERIFY(b.connect());
    QCOMPARE(b.rowText(0), QStringLiteral("204"));

    b.bench.unit().queueReplyFrame(BareReplyToCommand2);
    QCOMPARE(b.send("6"), DefaultQuery);
    QCOMPARE(b.bench.unit().receivedPackets().last(), DefaultQuery);
    QCOMPARE(b.bench.dongle().requestsWithCode(RequestCode::SwapDmxOutBuffer).size(), 1);

    const QStringList dump = b.dump();
    QCOMPARE(dump.size(), CommandPacket::BufferSize + 1);
    QCOMPARE(dump.count("---------------------"), 1);
    QCOMPARE(dump.indexOf("---------------------"), 6);
    QCOMPARE(dump.at(0), QStringLiteral("  0 0xcc 11001100 204 "));
    QCOMPARE(dump.at(2), QStringLiteral("  2 0x06 00000110   6 <- Length of packet"));
    QCOMPARE(dump.at(5), QStringLiteral("  5 0x02 00000010   2 <- Command"));
    QCOMPARE(dump.at(7), QStringLiteral("  6 0x01 00000001   1 <- Checksum"));
    QCOMPARE(dump.at(8), QStringLiteral("  7 0x64 01100100 100 <- Checksum"));
    QCOMPARE(dump.at(9), QStringLiteral("  8 0x00 00000000   0 "));

    // The unit's real status reply is longer: the marks follow the reply's
    // length byte, not the packet sent, and a second send replaces the dump.
    QCOMPARE(b.send("6"), DefaultQuery);
    const int length = b.bench.usbd->dmxInBuffer[CommandPacket::SlotLength];
    QCOMPARE(length, 24);
    QCOMPARE(annotatedSlots(b.dump(), "<- Checksum"), (QStringList { "24", "25" }));
    QCOMPARE(b.dump().size(), CommandPacket::BufferSize + 1);
}

void TestWindowDebug::packetSizeThreeKeepsLaterSlots()
{
    DebugBench b(SimUnitModel::full(1));
    QVERIFY(b.connect());
    QCOMPARE(b.send("6"), DefaultQuery);

    b.setRow(3, "1");
    b.setRow(4, "2");
    b.setRow(5, "3");
    // Rows 3 to 5 are not copied: the packet still carries the previous bytes.
    QCOMPARE(b.send("3"), DefaultQuery);
    QCOMPARE(b.packetBuffer().mid(3, 3), QByteArray::fromHex("6e2102"));
    QCOMPARE(b.rowText(5), QStringLiteral("3"));

    // With size 6 the typed rows go out.
    QCOMPARE(b.send("6").left(6), QByteArray::fromHex("cc0106010203"));
}

void TestWindowDebug::typedRowsAndOddPacketSizes()
{
    DebugBench b(SimUnitModel::full(1));
    QVERIFY(b.connect());
    b.bench.usbd->packetBuffer[CommandPacket::BufferSize - 1] = 0x99;

    // Two typed payload rows, a longer length byte and a size far beyond the
    // table and the packet buffer: rows without a cell count as 0.
    b.setRow(2, "8");
    b.setRow(6, "7");
    b.setRow(7, "300");
    const QByteArray withPayload = QByteArray::fromHex("cc01086e2102072c01"
                                                       "99");
    QCOMPARE(b.send("100000"), withPayload);
    QCOMPARE(b.packetBuffer().mid(10), QByteArray(CommandPacket::BufferSize - 10, '\0'));
    QCOMPARE(b.table()->currentRow(), b.table()->rowCount() - 1);

    // A negative or non-numeric size copies nothing: the last packet goes again.
    b.setRow(6, "8");
    QCOMPARE(b.send("-7"), withPayload);
    QCOMPARE(b.send("six"), withPayload);

    // A length byte whose checksum would fall outside the packet buffer is not
    // sent at all, and the dump is still complete.
    b.setRow(2, "200");
    QCOMPARE(b.send("6"), QByteArray());
    QCOMPARE(int(b.bench.usbd->packetBuffer[CommandPacket::SlotLength]), 200);
    QCOMPARE(b.dump().size(), CommandPacket::BufferSize + 1);
}

void TestWindowDebug::protocol0MarksLastByte()
{
    DebugBench b(SimUnitModel::legacy());
    QVERIFY(b.connect());
    QCOMPARE(b.bench.usbd->protocolVersion, 0);

    // The table is still sent with a checksum.
    QCOMPARE(b.send("6"), DefaultQuery);
    const unsigned char *reply = b.bench.usbd->dmxInBuffer;
    QCOMPARE(int(reply[CommandPacket::SlotCommand]), 2);
    const int length = reply[CommandPacket::SlotLength];
    QCOMPARE(length, 21); // 16 mask slots and the power byte, no checksum

    const QStringList dump = b.dump();
    QCOMPARE(annotatedSlots(dump, "<- Last byte in packet"), QStringList { "22" });
    QVERIFY(annotatedSlots(dump, "<- Checksum").isEmpty());
    QCOMPARE(dump.count("---------------------"), 1);
    QCOMPARE(dump.indexOf("---------------------"), 6);
}

void TestWindowDebug::waitForBuffersOnTheWindowsClock()
{
    DebugBench b(SimUnitModel::full(1));
    QVERIFY(b.connect());
    const auto sleptDuring = [&b](const QString &waitMs) {
        const qint64 before = b.bench.clock().sleptMs();
        b.send("6", waitMs);
        return b.bench.clock().sleptMs() - before;
    };
    const qint64 noWait = sleptDuring("0");
    QCOMPARE(sleptDuring("1000") - noWait, qint64(1000));
    QCOMPARE(sleptDuring("250") - noWait, qint64(250));
    QCOMPARE(sleptDuring("-20"), noWait);
    QCOMPARE(sleptDuring("soon"), noWait);
}

void TestWindowDebug::bufferButtons()
{
    DebugBench b(SimUnitModel::full(1));
    QVERIFY(b.connect());
    SimDongle &dongle = b.bench.dongle();
    const auto codes = [&dongle] {
        QList<int> list;
        for (const SimRequest &request : dongle.requests())
            list.append(request.request);
        return list;
    };

    dongle.clearRequests();
    b.bench.button("swapOutBuffers")->click();
    QCOMPARE(codes(), QList<int> { RequestCode::SwapDmxOutBuffer });

    dongle.clearRequests();
    b.bench.button("setDefaultSlots")->click();
    QCOMPARE(codes(), (QList<int> { 1, 1, 1, 1, 1, RequestCode::SwapDmxOutBuffer }));
    QCOMPARE(dongle.outputBuffer().mid(1, 5), QByteArray::fromHex("01046e2102"));

    std::fill(std::begin(b.bench.usbd->dmxInBuffer), std::end(b.bench.usbd->dmxInBuffer), 0);
    dongle.clearRequests();
    b.bench.button("readDMX")->click();
    QCOMPARE(codes().value(0), RequestCode::SwapDmxInBuffer);
    QCOMPARE(int(b.bench.usbd->dmxInBuffer[0]), 0xCC);

    b.send("6");
    const QString dump = b.bench.textView("sendTableReply")->toPlainText();
    QVERIFY(!dump.isEmpty());
    dongle.clearRequests();
    b.bench.button("getDongleBuffers")->click();
    b.bench.button("btnClear")->click();
    QCOMPARE(dongle.requestCount(), 0);
    QCOMPARE(b.bench.textView("sendTableReply")->toPlainText(), dump);

    b.bench.button("btnClear_3")->click();
    QVERIFY(b.bench.textView("sendTableReply")->toPlainText().isEmpty());
    QCOMPARE(dongle.requestCount(), 0);
}

void TestWindowDebug::batchStore()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::full(1), DebugMode);
    bench.start();
    Configurator *window = bench.window.get();

    QCOMPARE(window->batchModeLoad(3), -1);
    window->batchModeSave(3, 7);
    window->batchModeSave(5, 1);
    window->batchModeSave(3, 9);
    QCOMPARE(window->batchModeLoad(3), 7);
    QCOMPARE(window->batchModeLoad(5), 1);
    QCOMPARE(window->batchModeLoad(4), -1);

    // Reachable through the meta-object system, as nothing calls them directly.
    int loaded = 0;
    QVERIFY(QMetaObject::invokeMethod(
        window, "batchModeLoad", Q_RETURN_ARG(int, loaded), Q_ARG(int, 5)));
    QCOMPARE(loaded, 1);

    bench.button("batchSaveCurrent")->click();
    QCOMPARE(window->batchModeLoad(3), -1);
    QCOMPARE(window->batchModeLoad(5), -1);
}

void TestWindowDebug::saveSettingsSnapshotsTheMasks()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::full(1), DebugMode);
    bench.start();
    const int requestsBefore = bench.dongle().requestCount();

    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    bench.button("batchSaveCurrent")->click();
    qInstallMessageHandler(previous);

    // One line, naming the 2.4 GHz strip twice: the snapshot took over mask24's widgets.
    QCOMPARE(capturedLog.size(), 1);
    const QString line = capturedLog.first();
    QVERIFY2(line.startsWith("Configurator: on_batchSaveCurrent_clicked:"), qPrintable(line));
    QCOMPARE(line.count("tableFreq24"), 2);
    QCOMPARE(bench.dongle().requestCount(), requestsBefore);
}

void TestWindowDebug::batchStepsAndStartChangeNothing()
{
    DebugBench b(SimUnitModel::full(1));
    QVERIFY(b.connect());
    Configurator *window = b.bench.window.get();
    window->batchModeSave(3, 7);
    const QStringList statusBefore = b.bench.statusLines();
    const QList<int> commandsBefore = b.bench.unit().receivedCommands();
    b.bench.dongle().clearRequests();

    for (const char *name : { "batchUpdateFrimware", "batch24", "batch58", "batchSettings",
             "batchDeviceLabel", "batchConnect" }) {
        QCheckBox *box = b.bench.widget<QCheckBox>(name);
        QVERIFY2(box, name);
        box->click();
        QVERIFY(box->isChecked());
    }
    b.bench.button("batchStart")->click();

    QCOMPARE(b.bench.dongle().requestCount(), 0);
    QCOMPARE(b.bench.unit().receivedCommands(), commandsBefore);
    QCOMPARE(b.bench.statusLines(), statusBefore);
    QVERIFY(b.bench.prompt.messages().isEmpty());
    QCOMPARE(window->batchModeLoad(3), 7);
}

QTEST_MAIN(TestWindowDebug)
#include "tst_window_debug.moc"
