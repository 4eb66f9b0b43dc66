// The hot-path diagnostic lines must read exactly as the qDebug() lines they
// stand in for, since logs and their readers go by the text.
#include "usbd/debugline.h"

#include <QtTest>

namespace {
// Filled by capture with every message the installed handler receives; lineOf clears it first.
QStringList captured;

// Type and context are ignored, so only the text of the two forms is compared.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    captured << message;
}

// The line a statement writes, through whatever handler is installed.
template<typename Write> QString lineOf(Write write)
{
    captured.clear();
    // The previous handler is put back right after the write, so the test's own output goes where
    // it normally would.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    write();
    qInstallMessageHandler(previous);
    // Anything other than exactly one line becomes "<n lines>", so a missing or split line shows
    // as a mismatch rather than an empty string.
    return captured.size() == 1 ? captured.first()
                                : QStringLiteral("<%1 lines>").arg(captured.size());
}
} // namespace

class TstDebugLine : public QObject
{
    Q_OBJECT

private slots:
    void readsAsQDebug();
    void longLinesAreCut();
};

void TstDebugLine::readsAsQDebug()
{
    // A 64-bit stamp, so the fast form must print qint64 the way qDebug does.
    const qint64 stamp = Q_INT64_C(1797124021468);
    const struct
    {
        QString fast;
        QString reference;
    } cases[] = {
        { lineOf([&] {
             DebugLine() << stamp << "SerialThread: run: FRAME: #" << 7 << "Size:" << 256;
         }),
            lineOf([&] {
                qDebug() << stamp << "SerialThread: run: FRAME: #" << 7 << "Size:" << 256;
            }) },
        { lineOf([] { DebugLine() << "Usbd: SerialDataIn:" << 17 << 0; }),
            lineOf([] { qDebug() << "Usbd: SerialDataIn:" << 17 << 0; }) },
        { lineOf([] { DebugLine() << "negative" << -1 << Q_INT64_C(-9223372036854775807); }),
            lineOf([] { qDebug() << "negative" << -1 << Q_INT64_C(-9223372036854775807); }) },
        { lineOf([] {
             debugLine("Usbd: usbSimpleRequest: usbDongleType: %u, request: 0x%02x", 3u, 0x1eu);
         }),
            lineOf([] {
                qDebug("Usbd: usbSimpleRequest: usbDongleType: %u, request: 0x%02x", 3u, 0x1eu);
            }) },
    };
    for (const auto &c : cases)
        QCOMPARE(c.fast, c.reference);
    // Besides matching qDebug, the printf-style form is pinned to the literal text: %u gives 3 and
    // %02x gives 1e.
    QCOMPARE(
        cases[3].fast, QStringLiteral("Usbd: usbSimpleRequest: usbDongleType: 3, request: 0x1e"));
}

void TstDebugLine::longLinesAreCut()
{
    // 300 characters, past the 255 that a line keeps.
    const QByteArray word(300, 'x');
    // The cut comes at 255 characters, so the trailing space and 5 after the word are dropped as
    // well.
    QCOMPARE(lineOf([&] { DebugLine() << word.constData() << 5; }), QString(255, QLatin1Char('x')));
    QCOMPARE(lineOf([&] { debugLine("%s", word.constData()); }), QString(255, QLatin1Char('x')));
}

QTEST_GUILESS_MAIN(TstDebugLine)
#include "tst_debugline.moc"
