// A second program writing to an inventory: records `count` loads of units
// "<prefix>00" to "<prefix>NN" (round robin over 10 units) through the
// recorder, as the window or ravix-cli would, then waits until they are written.
#include "device/inventoryrecorder.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: inventory_writer PATH PREFIX COUNT\n");
        return 3;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    InventoryRecorder recorder(path);
    for (int k = 0; k < count; ++k) {
        InventoryEvent event;
        event.time = QDateTime::currentDateTimeUtc();
        event.serial = prefix + QStringLiteral("%1").arg(k % 10, 2, 10, QLatin1Char('0'));
        event.kind = QLatin1String(InventoryEvent::Load);
        event.program = prefix;
        event.details = QJsonObject { { "unit", QJsonObject { { "model", "writer" } } },
            { "settings", QJsonObject { { "deviceLabel", QString::number(k) } } } };
        recorder.record(event);
    }
    recorder.waitUntilWritten(60000);
    const QStringList notices = recorder.takeNotices();
    for (const QString &notice : notices)
        std::fprintf(stderr, "%s\n", qPrintable(notice));
    return notices.isEmpty() ? 0 : 1;
}
