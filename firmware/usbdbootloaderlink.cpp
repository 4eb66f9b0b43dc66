/*
 * Forwards every BootloaderLink call unchanged to the Usbd transport given at construction; the
 * Usbd is held by plain pointer, not owned, so it must outlive this link.
 */
#include "firmware/usbdbootloaderlink.h"

#include "usbd/usbd.h"

#include <QByteArray>

UsbdBootloaderLink::UsbdBootloaderLink(Usbd *usbd) : usbd(usbd) { }

int UsbdBootloaderLink::serialDataOut(int bytesToSend, const char *data)
{
    // The transport takes a writable buffer; hand it a copy, not the package's bytes.
    QByteArray bytes(data, bytesToSend);
    // The transport's result is returned as is; the temporary copy lives only until this call
    // returns.
    return usbd->serialDataOut(bytesToSend, bytes.data());
}

int UsbdBootloaderLink::serialDataIn()
{
    return usbd->serialDataIn();
}

void UsbdBootloaderLink::serialDataFlushInBuffer()
{
    usbd->serialDataFlushInBuffer();
}

bool UsbdBootloaderLink::lateAnswerAwaited() const
{
    return usbd->isLateAnswerAwaited();
}

int UsbdBootloaderLink::dongleType() const
{
    return usbd->usbDongleType;
}

QMutex *UsbdBootloaderLink::usbLock()
{
    return usbd->usbLock;
}
