/*
 * Runs BootloaderUpload against ScriptedLink, a bootloader reduced to a script of answers on a
 * virtual clock, and checks the handshake variants, frame resends, timeouts, cancels and error
 * outcomes. Each test builds a Bench, loads an RFP package written to a temporary directory,
 * queues handshake and frame answers on the link, then runs the upload and checks its result code.
 * The checks compare what the link received (each handshake byte as one message, then each whole
 * frame), when it arrived on the virtual clock, and what the Recorder listener was told.
 */
#include "firmware/bootloaderupload.h"
#include "firmware/rfp.h"
#include "tst_rfp_records.h"
#include "tst_upload_scriptedlink.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestPackage;

namespace {

// Compared exactly against the listener's status sequence, so any change in wording breaks these
// tests.
const QString SyncText = "Sending sync signals. Waiting for Ravix.";
const QString UploadingText = "Uploading firmware...";
const QString CompleteText = "Update complete!";

// Keeps every listener callback in arrival order, so tests can compare whole sequences rather than
// only the last value.
class Recorder : public UploadListener
{
public:
    void statusText(const QString &text) override { statuses.append(text); }
    void startButtonText(const QString &text) override { buttons.append(text); }
    void progressRange(int range) override { ranges.append(range); }
    void progressValue(int value) override { values.append(value); }

    QStringList statuses;
    QStringList buttons;
    QVector<int> ranges;
    QVector<int> values;
};

// One upload against a scripted bootloader on a virtual clock.
struct Bench
{
    // Members are built in declaration order, so clock, stop and package already exist when link
    // and upload are constructed from them; upload, declared last, is destroyed first.
    explicit Bench(int dongle = DongleV3) : link(clock, dongle), upload(package, clock, stop) { }

    // The first element of each Block is the microcontroller id the handshake must report for that
    // block's data to be sent (id 2 for protocol 1, id 5 in the protocol-2 row). The result is
    // true only on RFP::LoadOk.
    bool load(const QVector<Block> &blocks)
    {
        return package.loadRFP(writeFile(QDir(dir.path()), "package.rfp", packageText(blocks)))
            == RFP::LoadOk;
    }

    // Link and listener are set before startSync and run, so the recorder sees the first sync
    // status onward; the return value is the BootloaderUpload result code.
    int run()
    {
        upload.setLink(&link);
        upload.setListener(&recorder);
        upload.startSync();
        return upload.run();
    }

    // What the unit received after the handshake's sent bytes.
    QVector<QByteArray> framesAfter(int handshakeBytes) const
    {
        // Every handshake byte is its own message, so skipping that many entries leaves only the
        // frames.
        return link.messages.mid(handshakeBytes);
    }

    QTemporaryDir dir;
    VirtualClock clock;
    std::atomic_bool stop { false };
    RFP package;
    ScriptedLink link;
    Recorder recorder;
    BootloaderUpload upload;
};

// Splits bytes into one-byte arrays, the form in which ScriptedLink records handshake bytes.
QVector<QByteArray> singleBytes(const QByteArray &bytes)
{
    QVector<QByteArray> out;
    for (char byte : bytes)
        out.append(QByteArray(1, byte));
    return out;
}

// The unit's protocol-2 answers for a microcontroller id: its acknowledge, a
// free first byte, the id, and the running sum of everything exchanged.
QVector<int> protocol2Answers(int firstByte, int mcuId)
{
    quint8 sum = 0x02 + 0x07;
    // Each step doubles the sum (the PC's byte, then the unit's echo) and adds the unit's byte,
    // wrapping at 256. For first byte 0x10 and id 7: 0x09, then 0x22, then 0x4B, then 0x96.
    sum = static_cast<quint8>(sum + sum + firstByte); // PC sends the sum, unit answers
    sum = static_cast<quint8>(sum + sum + mcuId);
    sum = static_cast<quint8>(sum + sum);
    // The values come back in the order the unit sends them: acknowledge 0x07, the free byte, the
    // id, then the final sum.
    return { 0x07, firstByte, mcuId, sum };
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void handshakes_data();
    void handshakes();
    void silenceResendsStartByteUntilCanceled();
    void crcErrorsResendTheSameFrame();
    void crcErrorLimit_data();
    void crcErrorLimit();
    void frameTimeout();
    void unknownFrameReply_data();
    void unknownFrameReply();
    void lostReplyPollSendsTheFrameAgain();
    void usbErrorInHandshake();
    void noMatchingBlock();
    void cancelInFramePhase();
    void emptyBlockIsNoFirmwareForTheUnit();
    void framesAreCutPerDongle_data();
    void framesAreCutPerDongle();
    void frameLongerThanTheSerialHeaderCount();
    void recordRunningPastTheDataIsNeverSent();
};

void TestUpload::handshakes_data()
{
    QTest::addColumn<QVector<int>>("answers");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("mcuId");

    // Three 0x06 acknowledges answer the PC's 0x02, 0x47 and 0x11, and the unit ends up at
    // protocol 1 with id 2.
    QTest::newRow("protocol 1") << QVector<int> { 0x06, 0x06, 0x06 }
                                << QByteArray::fromHex("024711") << 1 << 2;
    // PC 0x02, unit 0x07 (sum 0x09); PC 0x09, unit 0x10 (sum 0x22); PC 0x22,
    // unit id 0x05 (sum 0x49); PC 0x49 (sum 0x92), unit 0x92.
    QTest::newRow("protocol 2, id 5")
        << QVector<int> { 0x07, 0x10, 0x05, 0x92 } << QByteArray::fromHex("02092249") << 2 << 5;
    // Confirms that the helper yields this row's hand-written answers, so tests that build answers
    // from it rely on a checked sum.
    QCOMPARE(protocol2Answers(0x10, 5), (QVector<int> { 0x07, 0x10, 0x05, 0x92 }));
    // The closing sum 0x93 differs from the 0x92 expected, so the PC sends 0x02 again and the
    // protocol-1 acknowledges that follow finish the handshake.
    QTest::newRow("wrong third byte restarts at 0x02")
        << QVector<int> { 0x07, 0x10, 0x05, 0x93, 0x06, 0x06, 0x06 }
        << QByteArray::fromHex("02092249024711") << 1 << 2;
    // A 0x15 answer to the first 0x02 is neither acknowledge, so 0x02 is sent once more.
    QTest::newRow("wrong first byte")
        << QVector<int> { 0x15, 0x06, 0x06, 0x06 } << QByteArray::fromHex("02024711") << 1 << 2;
    // After 0x02 is acknowledged, a 0x07 answer to 0x47 restarts the handshake at 0x02.
    QTest::newRow("wrong protocol-1 acknowledge") << QVector<int> { 0x06, 0x07, 0x06, 0x06, 0x06 }
                                                  << QByteArray::fromHex("0247024711") << 1 << 2;
    // No answer to the first 0x02 leads to a second 0x02, as in the silence test below.
    QTest::newRow("unanswered first byte")
        << QVector<int> { ScriptedLink::Silent, 0x06, 0x06, 0x06 }
        << QByteArray::fromHex("02024711") << 1 << 2;
    // A poll whose answer the dongle lost restarts the handshake.
    QTest::newRow("lost poll restarts at 0x02")
        << QVector<int> { 0x07, 0x10, BootloaderLink::TransportError, 0x06, 0x06, 0x06 }
        << QByteArray::fromHex("020922024711") << 1 << 2;
}

void TestUpload::handshakes()
{
    QFETCH(QVector<int>, answers);
    QFETCH(QByteArray, sent);
    QFETCH(int, protocol);
    QFETCH(int, mcuId);

    // The block for id 2 is one frame and the block for id 5 is two, so the frame count shows
    // which block was chosen.
    const QByteArray block2 = record(payload(10, 2));
    const QVector<QByteArray> block5 = { record(payload(20, 5)), record(payload(3, 6)) };
    Bench bench;
    QVERIFY(bench.load({ { 2, block2 }, { 5, block5[0] + block5[1] } }));
    for (int answer : answers)
        bench.link.answerHandshake({ answer });
    // Two accepting answers cover id 5's two frames; for id 2 the second is left unused.
    bench.link.answerFrames(0x11, 2);

    QCOMPARE(bench.run(), int(BootloaderUpload::UploadComplete));
    QCOMPARE(bench.upload.bootloaderProtocol(), protocol);
    QCOMPARE(bench.upload.mcuId(), mcuId);
    // The handshake bytes come first in messages and must match the row exactly.
    QCOMPARE(bench.link.messages.mid(0, sent.size()), singleBytes(sent));
    const QVector<QByteArray> frames = mcuId == 5 ? block5 : QVector<QByteArray> { block2 };
    QCOMPARE(bench.framesAfter(sent.size()), frames);
    // A clean upload reports exactly these three statuses and sets the button text once.
    QCOMPARE(bench.recorder.statuses, (QStringList { SyncText, UploadingText, CompleteText }));
    QCOMPARE(bench.recorder.buttons, QStringList { "Start" });
}

void TestUpload::silenceResendsStartByteUntilCanceled()
{
    Bench bench;
    QVERIFY(bench.load({ { 2, record(payload(4)) } }));
    // Runs on every poll and asks for the stop once virtual time reaches 1000 ms.
    bench.link.onPoll = [&] {
        if (bench.clock.nowMs() >= 1000)
            bench.stop = true;
    };

    QCOMPARE(bench.run(), int(BootloaderUpload::Canceled));
    // With gaps of at most 55 ms from about 1 ms onward, 1000 ms leaves room for at least 18 sends
    // of 0x02, so resending never paused.
    QVERIFY(bench.link.messages.size() >= 18);
    for (int i = 0; i < bench.link.messages.size(); ++i) {
        QCOMPARE(bench.link.messages[i], QByteArray(1, 0x02));
        if (i > 0) {
            const qint64 gap = bench.link.messageTimes[i] - bench.link.messageTimes[i - 1];
            QVERIFY2(gap > 50 && gap <= 55, qPrintable(QString::number(gap)));
        }
    }
    // Silence never moves past the sync status.
    QCOMPARE(bench.recorder.statuses, QStringList { SyncText });
}

void TestUpload::crcErrorsResendTheSameFrame()
{
    const QVector<QByteArray> records
        = { record(payload(4, 1)), record(payload(10, 2)), record(payload(6, 3)) };
    const QByteArray data = records[0] + records[1] + records[2];
    Bench bench;
    QVERIFY(bench.load({ { 2, data } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    // The first record is accepted, the second is answered 0x22 twice before it is accepted, and
    // the third is accepted.
    bench.link.answerFrames({ 0x11, 0x22, 0x22, 0x11, 0x11 });

    QCOMPARE(bench.run(), int(BootloaderUpload::UploadComplete));
    // The frame answered 0x22 is sent again unchanged each time, and the upload only moves on
    // after 0x11.
    QCOMPARE(bench.framesAfter(3),
        (QVector<QByteArray> { records[0], records[1], records[1], records[1], records[2] }));
    // Only accepted frames count toward the image, so the repeats of records[1] appear once.
    QCOMPARE(bench.link.acceptedImage, data);
    QCOMPARE(bench.recorder.ranges, QVector<int> { data.size() });
    // Progress advances once per accepted frame, cumulatively, and never on a resend.
    QCOMPARE(bench.recorder.values,
        (QVector<int> { records[0].size(), records[0].size() + records[1].size(), data.size() }));
}

void TestUpload::crcErrorLimit_data()
{
    QTest::addColumn<int>("crcErrors");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lastStatuses");

    // Nine 0x22 answers and then 0x11 still complete the upload, so the limit is reached only at
    // the tenth.
    QTest::newRow("nine, then accepted") << 9 << int(BootloaderUpload::UploadComplete)
                                         << QStringList { UploadingText, CompleteText };
    QTest::newRow("ten in a row") << 10 << int(BootloaderUpload::TooManyCrcErrors)
                                  << QStringList { "Too many CRC errors. Stopping.",
                                         "Checksum Error!" };
}

void TestUpload::crcErrorLimit()
{
    QFETCH(int, crcErrors);
    QFETCH(int, result);
    QFETCH(QStringList, lastStatuses);

    const QByteArray block = record(payload(8));
    Bench bench;
    QVERIFY(bench.load({ { 2, block } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    bench.link.answerFrames(0x22, crcErrors);
    bench.link.answerFrames({ 0x11 });

    QCOMPARE(bench.run(), result);
    // Either way ten frames go out: nine rejected plus the accepted one, or ten rejected with no
    // eleventh try.
    QCOMPARE(bench.framesAfter(3), QVector<QByteArray>(10, block));
    QCOMPARE(bench.recorder.statuses.mid(bench.recorder.statuses.size() - 2), lastStatuses);
}

void TestUpload::frameTimeout()
{
    const QVector<QByteArray> records = { record(payload(5, 1)), record(payload(5, 2)) };
    Bench bench;
    QVERIFY(bench.load({ { 2, records[0] + records[1] } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    // The second frame gets no answer, so the upload must time out waiting for it.
    bench.link.answerFrames({ 0x11, ScriptedLink::Silent });

    QCOMPARE(bench.run(), int(BootloaderUpload::ReplyTimeout));
    QCOMPARE(bench.framesAfter(3), records);
    const qint64 waited = bench.clock.nowMs() - bench.link.messageTimes.last();
    // The upload gives up a little over 2000 ms after the unanswered frame was sent.
    QVERIFY2(waited > 2000 && waited <= 2005, qPrintable(QString::number(waited)));
    // Only the first, accepted frame moved the progress bar.
    QCOMPARE(bench.recorder.values, QVector<int> { records[0].size() });
    QCOMPARE(bench.recorder.statuses.last(), QString("Communication Timeout!"));
    QCOMPARE(bench.recorder.buttons, QStringList { "Start" });
}

void TestUpload::unknownFrameReply_data()
{
    QTest::addColumn<int>("reply");
    QTest::newRow("unknown byte") << 0x33;
    // The handshake acknowledge 0x06 is not a valid frame reply either.
    QTest::newRow("handshake acknowledge") << 0x06;
}

void TestUpload::unknownFrameReply()
{
    QFETCH(int, reply);
    Bench bench;
    QVERIFY(bench.load({ { 2, record(payload(5)) + record(payload(5)) } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    bench.link.answerFrames({ reply, 0x11 });

    QCOMPARE(bench.run(), int(BootloaderUpload::UnknownReply));
    // The upload stops after the first frame, and the scripted 0x11 is never used.
    QCOMPARE(bench.framesAfter(3).size(), 1);
    QCOMPARE(bench.recorder.statuses.last(), QString("ERROR! Unknown response from device!"));
}

// A reply poll whose answer the dongle lost (late, short or missing) may have
// carried the unit's answer: the frame is sent again, not the upload ended;
// only a tenth loss on one frame ends it.
void TestUpload::lostReplyPollSendsTheFrameAgain()
{
    {
        Bench bench;
        QVERIFY(bench.load({ { 2, record(payload(5)) + record(payload(6)) } }));
        bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
        // The first frame's reply is lost, so the same frame goes out again, is accepted, and the
        // second frame follows.
        bench.link.answerFrames({ BootloaderLink::TransportError, 0x11, 0x11 });
        QCOMPARE(bench.run(), int(BootloaderUpload::UploadComplete));
        const auto frames = bench.framesAfter(3);
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0], frames[1]);
        QCOMPARE(frames[2], record(payload(6)));
    }
    {
        Bench bench;
        QVERIFY(bench.load({ { 2, record(payload(5)) } }));
        bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
        // One loss more than MaxLostPolls on the same frame ends the upload as UnknownReply, after
        // the frame was sent that many times.
        bench.link.answerFrames(BootloaderLink::TransportError, BootloaderUpload::MaxLostPolls + 1);
        QCOMPARE(bench.run(), int(BootloaderUpload::UnknownReply));
        QCOMPARE(bench.framesAfter(3).size(), BootloaderUpload::MaxLostPolls + 1);
    }
}

void TestUpload::usbErrorInHandshake()
{
    Bench bench;
    QVERIFY(bench.load({ { 2, record(payload(5)) } }));
    // Lost polls in a row: the first three restart the handshake.
    const int lost = BootloaderLink::TransportError;
    // The initial 0x02 is acknowledged, then four polls in a row are lost.
    bench.link.answerHandshake({ 0x06, lost, lost, lost, lost });

    QCOMPARE(bench.run(), int(BootloaderUpload::UsbError));
    // The fourth loss ends the upload with UsbError before any frame is sent, so the sync status
    // stays the only status.
    QCOMPARE(bench.link.messages, singleBytes(QByteArray::fromHex("0247020202")));
    QCOMPARE(bench.recorder.buttons, QStringList { "Start" });
    QCOMPARE(bench.recorder.statuses, QStringList { SyncText });
}

void TestUpload::noMatchingBlock()
{
    Bench bench;
    QVERIFY(bench.load({ { 2, record(payload(5)) }, { 5, record(payload(6)) } }));
    // Protocol-2 answers report id 7, which matches neither block (ids 2 and 5).
    for (int answer : protocol2Answers(0x10, 7))
        bench.link.answerHandshake({ answer });

    QCOMPARE(bench.run(), int(BootloaderUpload::NoMatchingFirmware));
    QCOMPARE(bench.upload.mcuId(), 7);
    QCOMPARE(bench.link.messages.size(), 4); // the handshake only
    // No progress range is set, so the frame phase never began.
    QVERIFY(bench.recorder.ranges.isEmpty());
    QCOMPARE(bench.recorder.statuses.last(), QString("No matching firmware in file!"));
}

void TestUpload::cancelInFramePhase()
{
    const QVector<QByteArray> records = { record(payload(5, 1)), record(payload(5, 2)) };
    Bench bench;
    QVERIFY(bench.load({ { 2, records[0] + records[1] } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    bench.link.answerFrames({ 0x11, ScriptedLink::Silent });
    qint64 stoppedAt = -1;
    bench.link.onPoll = [&] {
        // Five messages mean three handshake bytes and both frames. The second frame is
        // unanswered, so the upload keeps polling, and the stop is requested on the first poll
        // after it.
        if (stoppedAt < 0 && bench.link.messages.size() == 5) {
            stoppedAt = bench.clock.nowMs();
            bench.stop = true;
        }
    };

    QCOMPARE(bench.run(), int(BootloaderUpload::Canceled));
    QCOMPARE(bench.framesAfter(3), records);
    // ScriptedLink sleeps pollCostMs before each onPoll call, so any later poll would have moved
    // the clock past stoppedAt.
    QCOMPARE(bench.clock.nowMs(), stoppedAt); // no further poll after the request
    QVERIFY(!bench.recorder.statuses.contains(CompleteText));
    QCOMPARE(bench.recorder.values, QVector<int> { records[0].size() });
}

// The unit's block holds no record (another block does): there is no firmware
// for this unit, and the upload must not end as complete with nothing sent.
void TestUpload::emptyBlockIsNoFirmwareForTheUnit()
{
    Bench bench;
    // Id 2's block is empty while id 5 has a record, and the handshake reports id 2.
    QVERIFY(bench.load({ { 2, QByteArray() }, { 5, record(payload(7)) } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });

    QCOMPARE(bench.run(), int(BootloaderUpload::NoMatchingFirmware));
    QCOMPARE(bench.link.messages.size(), 3); // the handshake only
    QVERIFY(bench.recorder.ranges.isEmpty());
    QVERIFY(!bench.recorder.statuses.contains(CompleteText));
}

void TestUpload::framesAreCutPerDongle_data()
{
    QTest::addColumn<int>("dongle");
    QTest::addColumn<QVector<int>>("pieces");
    QTest::addColumn<int>("flushes");

    // Three handshake bytes, then the 30-byte frame; the v2 dongle's receive
    // buffer is flushed before every transmission.
    QTest::newRow("v2") << int(DongleV2) << QVector<int> { 1, 1, 1, 12, 12, 6 } << 4;
    // The v3 dongle takes the whole 30-byte frame in one piece and needs no flush.
    QTest::newRow("v3") << int(DongleV3) << QVector<int> { 1, 1, 1, 30 } << 0;
}

void TestUpload::framesAreCutPerDongle()
{
    QFETCH(int, dongle);
    QFETCH(QVector<int>, pieces);
    QFETCH(int, flushes);

    // A 26-byte payload makes a 30-byte frame whose length field reads 28, since ScriptedLink
    // takes a frame as its length field plus 2 bytes.
    const QByteArray frame = record(payload(26));
    QCOMPARE(frame.size(), 30);
    Bench bench(dongle);
    QVERIFY(bench.load({ { 2, frame } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    bench.link.answerFrames({ 0x11 });

    QCOMPARE(bench.run(), int(BootloaderUpload::UploadComplete));
    QCOMPARE(bench.link.pieceSizes, pieces);
    // The v2 row expects four flushes, one before each of the three handshake bytes and one before
    // the frame, which goes out in pieces of at most 12 bytes (12 + 12 + 6 = 30).
    QCOMPARE(bench.link.flushes, flushes);
    QCOMPARE(bench.link.acceptedImage, frame);
}

void TestUpload::frameLongerThanTheSerialHeaderCount()
{
    // Length field 0xFFFF: a 65,537-byte frame, more than one v3 header can announce.
    const QByteArray frame = record(payload(0xFFFF - 2));
    QCOMPARE(frame.size(), 0xFFFF + 2);
    Bench bench;
    QVERIFY(bench.load({ { 2, frame } }));
    bench.link.answerHandshake({ 0x06, 0x06, 0x06 });
    bench.link.answerFrames({ 0x11 });

    QCOMPARE(bench.run(), int(BootloaderUpload::UploadComplete));
    // The frame goes out as one piece of 0xFFFF bytes and one of 2 (65,535 + 2 = 65,537), and
    // ScriptedLink joins them into one frame.
    QCOMPARE(bench.link.pieceSizes, (QVector<int> { 1, 1, 1, 0xFFFF, 2 }));
    QCOMPARE(bench.link.acceptedImage, frame);
}

void TestUpload::recordRunningPastTheDataIsNeverSent()
{
    // The last record claims 0x40 bytes but holds 5 that happen to check out:
    // the package is refused as incomplete, so no upload can start from it.
    QByteArray cut = record(QByteArray::fromHex("A1B2C3"));
    // Byte 1 is the low byte of the big-endian length field, so this raises the claim from 5 to
    // 0x40 while the record still holds 7 bytes.
    cut[1] = 0x40;
    Bench bench;
    QCOMPARE(bench.package.loadRFP(writeFile(QDir(bench.dir.path()), "package.rfp",
                 packageText({ { 2, record(payload(7)) + cut } }))),
        int(RFP::LoadIncomplete));
}

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
