#pragma once

#include "ui/frequencymasktable.h"
#include "ui/kestrelbuffers.h"

#include <QList>
#include <QObject>
#include <QPair>

class Clock;
class PanelHost;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class Usbd;

// The developer tabs: "Debug" (the dongle's DMX buffers by hand, hand-made
// command packets with their reply dumped slot by slot) and "Batch Mode"
// (a snapshot of the masks and saved index/value pairs).
class DebugPanel : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QTabWidget *tabs;
        QTableWidget *tableOut;
        QLineEdit *packetSize;
        QLineEdit *waitForBuffers;
        QPlainTextEdit *sendTableReply;
        QPushButton *setDefaultSlots;
        QPushButton *swapOutBuffers;
        QPushButton *readDMX;
        QPushButton *sendTable;
        QPushButton *btnClear_3;
        QPushButton *batchSaveCurrent;
    };

    // The batch snapshot copies mask24 and mask58; every exchange runs
    // through host on the link thread.
    DebugPanel(const Widgets &widgets, Usbd *usbd, Clock *clock, PanelHost *host,
        const FrequencyMaskTable &mask24, const FrequencyMaskTable &mask58, QObject *parent);

    // Without "debug" the developer tabs are taken out; their widgets stay alive.
    void removeTabs();

    // Keeps one slot of one of the dongle's four buffers; read by nothing yet.
    void dongleBufferSlotToKestrel(int buffer, int slot, int value);
    // Saved index/value pairs; the earliest pair for an index wins, -1 when none.
    void batchModeSave(int index, int value);
    int batchModeLoad(int index) const;
    // Empties the saved pairs and snapshots mask24 and mask58.
    void saveCurrent();

private:
    void setDefaultSlots();
    void swapOutBuffers();
    void readDmx();
    // Sends the packet table with a checksum, waits, and dumps the reply.
    void sendTable();

    Widgets ui;
    Usbd *usbd;
    Clock *clock;
    PanelHost *host;
    const FrequencyMaskTable &mask24;
    const FrequencyMaskTable &mask58;
    KestrelBuffers kestrelBuffers;
    QList<QPair<int, int>> batchValues;
    // Batch-mode snapshots of mask24 and mask58.
    FrequencyMaskTable savedMask24;
    FrequencyMaskTable savedMask58;
};
