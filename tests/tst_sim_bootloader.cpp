/*
 * Checks the simulator's pieces on their own: the CRC-16/UMTS routine, PackageBuilder's records
 * and package text, and SimUnitBootloader fed byte by byte. feed collects whatever the bootloader
 * answers, so each check compares a whole sent sequence with the whole answer. protocol2 builds a
 * protocol-2 bootloader for a given MCU id, and its handshake sums depend on that id.
 */
#include "sim/crc16umts.h"
#include "sim/packagebuilder.h"
#include "sim/simunitbootloader.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Answers are appended in order; a byte the bootloader does not answer adds nothing.
QByteArray feed(SimUnitBootloader &bootloader, const QByteArray &bytes)
{
    QByteArray answers;
    for (char c : bytes)
        answers += bootloader.receive(quint8(c));
    return answers;
}

SimUnitBootloader protocol2(quint8 mcuId)
{
    SimUnitBootloader bootloader;
    SimUnitBootloader::Config config;
    config.protocol = 2;
    config.mcuId = mcuId;
    config.firstAnswer = 0x10;
    bootloader.configure(config);
    return bootloader;
}
} // namespace

class TestSimBootloader : public QObject
{
    Q_OBJECT

private slots:
    void crc16UmtsCheckValue();
    void recordEndsWithItsCrcHighByteFirst();
    void packageTextHasOneBlockPerMicrocontroller();
    void protocolOneHandshake();
    void protocolTwoHandshakeRunsTheSum();
    void wrongSumFromThePcRestartsTheHandshake();
    void framesAreCheckedWithTheirCrc();
    void frameFaults();
};

void TestSimBootloader::crc16UmtsCheckValue()
{
    // 0xFEE8 is the standard CRC-16/UMTS check value for the nine ASCII digits.
    QCOMPARE(Crc16Umts::of("123456789"), quint16(0xFEE8));
    // Running the register over data and its CRC (high byte first) ends at zero.
    QCOMPARE(Crc16Umts::of(QByteArray("123456789") + QByteArray::fromHex("fee8")), quint16(0));
}

void TestSimBootloader::recordEndsWithItsCrcHighByteFirst()
{
    const QByteArray payload = QByteArray::fromHex("0a0b0c");
    const QByteArray record = PackageBuilder::record(payload);
    // Length 5 counts the payload and the CRC.
    QCOMPARE(record.left(5).toHex(), QByteArray("00050a0b0c"));
    const quint16 crc = Crc16Umts::of(payload);
    // The CRC covers the payload only, not the two length bytes.
    QCOMPARE(quint8(record[5]), quint8(crc >> 8));
    QCOMPARE(quint8(record[6]), quint8(crc));
}

void TestSimBootloader::packageTextHasOneBlockPerMicrocontroller()
{
    PackageBuilder builder;
    builder.addBlock(2, { QByteArray::fromHex("0102") }, 3, 1, 99);
    builder.addBlock(5, PackageBuilder::samplePayloads(2, 4));
    const QByteArray text = builder.text();
    // PackageBuilder ends its lines with CR LF. The DATA hex starts with the record length 0004:
    // two payload bytes plus the two CRC bytes.
    QVERIFY(text.startsWith("[MCUID=2]\r\nMAJOR=3\r\nMINOR=1\r\nREVISION=99\r\nDATA=00040102"));
    QVERIFY(text.contains("\r\n[MCUID=5]\r\n"));
    // Two sample payloads of 4 bytes, each framed by two length and two CRC bytes: 2 * 8 = 16
    // bytes.
    QCOMPARE(builder.blockData(5).size(), 2 * (2 + 4 + 2));
    QCOMPARE(builder.blockData(5), PackageBuilder::records(PackageBuilder::samplePayloads(2, 4)));

    QTemporaryDir dir;
    const QString path = dir.filePath("sample.rfp");
    QVERIFY(builder.writeTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

void TestSimBootloader::protocolOneHandshake()
{
    SimUnitBootloader bootloader;
    SimUnitBootloader::Config config;
    config.protocol = 1;
    bootloader.configure(config);
    // Protocol 1: the unit answers each of the PC's three bytes with 0x06.
    QCOMPARE(feed(bootloader, QByteArray::fromHex("024711")), QByteArray::fromHex("060606"));
    QCOMPARE(bootloader.protocolCompleted(), 1);
}

void TestSimBootloader::protocolTwoHandshakeRunsTheSum()
{
    SimUnitBootloader bootloader = protocol2(5);
    // PC 02, unit 07; then the PC sends the running sum each time.
    QCOMPARE(feed(bootloader, QByteArray::fromHex("02092249")), QByteArray::fromHex("07100592"));
    QCOMPARE(bootloader.protocolCompleted(), 2);
}

void TestSimBootloader::wrongSumFromThePcRestartsTheHandshake()
{
    SimUnitBootloader bootloader = protocol2(5);
    // A wrong sum after 02 gets no answer. The next 02 starts the handshake from the top, and it
    // completes.
    QCOMPARE(feed(bootloader, QByteArray::fromHex("020a")), QByteArray::fromHex("07"));
    QCOMPARE(feed(bootloader, QByteArray::fromHex("02092249")), QByteArray::fromHex("07100592"));

    SimUnitBootloader faulty = protocol2(5);
    // One handshake is answered with a wrong last sum, 93 instead of 92, and does not complete.
    // The next one, with the count used up, completes.
    faulty.setWrongHandshakeSums(1);
    QCOMPARE(feed(faulty, QByteArray::fromHex("02092249")), QByteArray::fromHex("07100593"));
    QCOMPARE(faulty.protocolCompleted(), 0);
    QCOMPARE(feed(faulty, QByteArray::fromHex("02092249")), QByteArray::fromHex("07100592"));
}

void TestSimBootloader::framesAreCheckedWithTheirCrc()
{
    SimUnitBootloader bootloader = protocol2(2);
    // The last sum differs from the 49 used for id 5, so the handshake depends on the MCU id.
    feed(bootloader, QByteArray::fromHex("02092246")); // id 2: sums 09, 22, 46
    QCOMPARE(bootloader.protocolCompleted(), 2);

    const QByteArray good = PackageBuilder::record(QByteArray::fromHex("a1a2a3a4"));
    QByteArray bad = good;
    // Flips one bit of the second payload byte, so only the CRC check can catch it.
    bad[3] = char(bad[3] ^ 0x01);
    // Two length bytes, then the answer comes only with the frame's last byte.
    QCOMPARE(feed(bootloader, good.left(good.size() - 1)), QByteArray());
    QCOMPARE(feed(bootloader, good.right(1)), QByteArray(1, 0x11));
    QCOMPARE(feed(bootloader, bad), QByteArray(1, 0x22));
    QCOMPARE(feed(bootloader, good), QByteArray(1, 0x11));
    // The rejected frame is not stored: the image holds only the two accepted copies.
    QCOMPARE(bootloader.image(), good + good);
    QCOMPARE(bootloader.framesRejected(), 1);
}

void TestSimBootloader::frameFaults()
{
    SimUnitBootloader bootloader = protocol2(2);
    feed(bootloader, QByteArray::fromHex("02092246")); // id 2: sums 09, 22, 46
    const QByteArray frame = PackageBuilder::record("xyz");
    // Each fault setting applies to the next frame and is then used up. Only the last, normal
    // frame is stored in the image.
    bootloader.setCrcErrorFrames(1);
    bootloader.setSilentFrames(0);
    QCOMPARE(feed(bootloader, frame), QByteArray(1, 0x22));
    bootloader.setSilentFrames(1);
    QCOMPARE(feed(bootloader, frame), QByteArray());
    bootloader.setUnknownReplyFrames(1, 0x5A);
    QCOMPARE(feed(bootloader, frame), QByteArray(1, 0x5A));
    QCOMPARE(feed(bootloader, frame), QByteArray(1, 0x11));
    QCOMPARE(bootloader.image(), frame);
}

QTEST_GUILESS_MAIN(TestSimBootloader)
#include "tst_sim_bootloader.moc"
