// The Debug tab: the dongle's DMX buffers by hand, and hand-made command
// packets sent from the packet table with their reply dumped slot by slot.
// Each runs on the link thread like every other exchange of the window.
#include "ui/configurator.h"

#include "ui/debugpacket.h"
#include "ui_configurator.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QTableWidgetItem>

void Configurator::dongleBufferSlotToKestrel(int buffer, int slot, int value)
{
    kestrelBuffers.store(buffer, slot, value);
}

void Configurator::on_getDongleBuffers_clicked() { }

void Configurator::on_setDefaultSlots_clicked()
{
    if (linkBusy())
        return;
    onLinkThread([this] {
        usbd->defaultBufferToDmx();
        return 0;
    });
}

void Configurator::on_swapOutBuffers_clicked()
{
    if (linkBusy())
        return;
    onLinkThread([this] {
        usbd->swapDmxOutBuffer();
        return 0;
    });
}

void Configurator::on_readDMX_clicked()
{
    if (linkBusy())
        return;
    onLinkThread([this] { return usbd->getDmxInBuffer(); });
}

void Configurator::on_sendTable_clicked()
{
    if (linkBusy())
        return;
    ui->sendTableReply->clear();

    // Rows the table does not have, like rows nobody typed into, count as 0.
    QTableWidget *table = ui->tableOut;
    const int packetSize = DebugPacket::fieldNumber(ui->packetSize->text());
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

    const int waitMs = DebugPacket::fieldNumber(ui->waitForBuffers->text());
    onLinkThread([this, waitMs] {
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

    ui->sendTableReply->appendPlainText(
        DebugPacket::replyDump(usbd->dmxInBuffer, usbd->protocolVersion).join(QLatin1Char('\n')));
}

void Configurator::on_btnClear_3_clicked()
{
    ui->sendTableReply->clear();
}
