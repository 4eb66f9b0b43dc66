// The Debug tab: the dongle's DMX buffers by hand, and hand-made command
// packets sent from the packet table with their reply dumped slot by slot.
// Each runs on the link thread like every other exchange of the window.
// Batch mode: the snapshot of the current masks and the store of saved
// index/value pairs. Choosing steps and "Start" have no effect yet.
#include "ui/debugpanel.h"

#include "ui/debugpacket.h"
#include "ui/panelhost.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {
const char *const debugTabTitle = "Debug";
const char *const batchModeTabTitle = "Batch Mode";
} // namespace

DebugPanel::DebugPanel(const Widgets &widgets, Usbd *usbd, Clock *clock, PanelHost *host,
    const FrequencyMaskTable &mask24, const FrequencyMaskTable &mask58, QObject *parent)
    : QObject(parent),
      ui(widgets),
      usbd(usbd),
      clock(clock),
      host(host),
      mask24(mask24),
      mask58(mask58)
{
    connect(ui.setDefaultSlots, &QPushButton::clicked, this, &DebugPanel::setDefaultSlots);
    connect(ui.swapOutBuffers, &QPushButton::clicked, this, &DebugPanel::swapOutBuffers);
    connect(ui.readDMX, &QPushButton::clicked, this, &DebugPanel::readDmx);
    connect(ui.sendTable, &QPushButton::clicked, this, &DebugPanel::sendTable);
    connect(ui.btnClear_3, &QPushButton::clicked, ui.sendTableReply, &QPlainTextEdit::clear);
    connect(ui.batchSaveCurrent, &QPushButton::clicked, this, &DebugPanel::saveCurrent);
}

void DebugPanel::removeTabs()
{
    for (int index = 0; index < ui.tabs->count();) {
        const QString title = ui.tabs->tabText(index);
        if (title == QLatin1String(debugTabTitle) || title == QLatin1String(batchModeTabTitle))
            ui.tabs->removeTab(index);
        else
            ++index;
    }
    ui.tabs->setCurrentIndex(0);
}

void DebugPanel::dongleBufferSlotToKestrel(int buffer, int slot, int value)
{
    kestrelBuffers.store(buffer, slot, value);
}

void DebugPanel::setDefaultSlots()
{
    if (host->linkBusy())
        return;
    host->onLinkThread([this] {
        usbd->defaultBufferToDmx();
        return 0;
    });
}

void DebugPanel::swapOutBuffers()
{
    if (host->linkBusy())
        return;
    host->onLinkThread([this] {
        usbd->swapDmxOutBuffer();
        return 0;
    });
}

void DebugPanel::readDmx()
{
    if (host->linkBusy())
        return;
    host->onLinkThread([this] { return usbd->getDmxInBuffer(); });
}

void DebugPanel::sendTable()
{
    if (host->linkBusy())
        return;
    ui.sendTableReply->clear();

    // Rows the table does not have, like rows nobody typed into, count as 0.
    QTableWidget *table = ui.tableOut;
    const int packetSize = DebugPacket::fieldNumber(ui.packetSize->text());
    DebugPacket::copyRows(
        packetSize,
        [table](int row) {
            if (row >= table->rowCount())
                return QString();
            table->setCurrentCell(row, 0);
            const QTableWidgetItem *cell = table->item(row, 0);
            return cell ? cell->text() : QString();
        },
        usbd->packetBuffer);

    const int waitMs = DebugPacket::fieldNumber(ui.waitForBuffers->text());
    host->onLinkThread([this, waitMs] {
        // The number of slots sent follows the length byte typed in row 2.
        usbd->sendPacketWithCRC();
        if (waitMs > 0)
            clock->sleepMs(waitMs);
        // A missing reply or a failed checksum only shows in the log; the
        // dump shows whatever the input buffer holds.
        usbd->getDmxInBuffer();
        usbd->checkIntegrity();
        return 0;
    });

    ui.sendTableReply->appendPlainText(
        DebugPacket::replyDump(usbd->dmxInBuffer, usbd->protocolVersion).join(QLatin1Char('\n')));
}

void DebugPanel::batchModeSave(int index, int value)
{
    batchValues.append(qMakePair(index, value));
}

int DebugPanel::batchModeLoad(int index) const
{
    // The earliest pair for an index wins.
    for (const QPair<int, int> &pair : batchValues) {
        if (pair.first == index)
            return pair.second;
    }
    return -1;
}

void DebugPanel::saveCurrent()
{
    batchValues.clear();
    savedMask24.copyStateFrom(mask24);
    savedMask58.copyStateFrom(mask58);
    qDebug() << "Configurator: on_batchSaveCurrent_clicked:" << mask24.frequencyTable()
             << savedMask24.frequencyTable();
}
