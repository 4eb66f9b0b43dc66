// Unit command packets over DMX: sending, the reply check and runDmxCommand.
#include "usbd/usbd.h"

#include "usbd/clock.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
constexpr int SlotWriteSettleMs = 10;
constexpr int Protocol1Attempts = 10;
constexpr int LastKeptSlot = CommandPacket::BufferSize - 1;

QByteArray hex4(quint16 value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0');
}

void layQueryHeader(unsigned char *packet, quint8 length, int command)
{
    packet[CommandPacket::SlotStartCode] = CommandPacket::StartCode;
    packet[CommandPacket::SlotSubStartCode] = CommandPacket::SubStartCode;
    packet[CommandPacket::SlotLength] = length;
    packet[CommandPacket::SlotManufacturerHigh] = CommandPacket::ManufacturerHigh;
    packet[CommandPacket::SlotManufacturerLow] = CommandPacket::ManufacturerLow;
    packet[CommandPacket::SlotCommand] = static_cast<unsigned char>(command);
}
} // namespace

// Writes slots 0..length+1 of packetBuffer, then puts them on the wire.
void Usbd::writePacketSlots(int length)
{
    for (int i = 0; i <= length + 1; ++i) {
        // A dongle that does not answer gets no more of the packet.
        if (!isDongleAnswering())
            return;
        setDmxSlot(i, packetBuffer[i]);
        clock->sleepMs(SlotWriteSettleMs);
    }
    swapDmxOutBufferAndWait();
}

int Usbd::sendPacketWithCRC()
{
    const int length = packetBuffer[CommandPacket::SlotLength];
    // The checksum slots must lie inside the packet buffer.
    if (length + 1 > LastKeptSlot) {
        qDebug() << "Usbd: sendPacketWithCRC: length too long" << length;
        return -1;
    }
    crc = CommandPacket::additiveChecksum(packetBuffer, length);
    packetBuffer[length] = static_cast<unsigned char>(crc >> 8);
    packetBuffer[length + 1] = static_cast<unsigned char>(crc & 0xFF);
    writePacketSlots(length);
    return 0;
}

void Usbd::sendPacket()
{
    const int length = packetBuffer[CommandPacket::SlotLength];
    if (length + 1 > LastKeptSlot) {
        qDebug() << "Usbd: sendPacket: length too long" << length;
        return;
    }
    writePacketSlots(length);
}

int Usbd::checkIntegrity()
{
    const int length = dmxInBuffer[CommandPacket::SlotLength];
    crc = CommandPacket::additiveChecksum(dmxInBuffer, length);
    // A reply whose checksum slots lie past the kept slots cannot be checked.
    const bool checksumKept = length + 1 <= LastKeptSlot;
    if (checksumKept && crc == dmxInBuffer[length] * 256 + dmxInBuffer[length + 1]) {
        qDebug() << "Checksum OK!" << hex4(crc).constData();
        return 1;
    }
    qDebug() << "Checksum Error!" << hex4(crc).constData();
    return 0;
}

int Usbd::runDmxCommand(int command)
{
    return protocolVersion < 1 ? runDmxCommandProtocol0(command) : runDmxCommandProtocol1(command);
}

int Usbd::runDmxCommandProtocol0(int command)
{
    qDebug() << "Usbd: runDmxCommand P0:" << command;
    layQueryHeader(packetBuffer, CommandPacket::QueryLengthProtocol0, command);
    writePacketSlots(CommandPacket::QueryLengthProtocol0);
    if (!getDmxInBuffer())
        return CommandPacket::NoReply;
    return dmxInBuffer[CommandPacket::SlotCommand];
}

int Usbd::runDmxCommandProtocol1(int command)
{
    qDebug() << "Usbd: runDmxCommand P1:" << command;
    for (int attempt = 1; attempt <= Protocol1Attempts; ++attempt) {
        const bool lastAttempt = attempt == Protocol1Attempts;
        layQueryHeader(packetBuffer, CommandPacket::QueryLengthProtocol1, command);
        qDebug() << "Usbd: runDmxCommand: sendPacketWithCRC";
        sendPacketWithCRC();
        qDebug() << "Usbd: runDmxCommand: getDmxInBuffer";
        if (!getDmxInBuffer()) {
            if (lastAttempt || !isDongleAnswering())
                return CommandPacket::NoReply;
            continue;
        }
        const bool intact = checkIntegrity();
        if (intact || lastAttempt) {
            // Taken before pending events run: a supervision pass among them
            // may refill dmxInBuffer with live data.
            const int echo = dmxInBuffer[CommandPacket::SlotCommand];
            // Lets a Cancel click reach the window between two commands.
            QCoreApplication::processEvents();
            return intact ? echo : CommandPacket::ChecksumFailed;
        }
    }
    return CommandPacket::NoReply; // not reached: the tenth attempt returns
}

void Usbd::CRC16C_reset()
{
    crc = 0;
}

void Usbd::CRC16C_addByte(signed char byte)
{
    crc = CommandPacket::crc16XmodemAdd(crc, static_cast<quint8>(byte));
}
