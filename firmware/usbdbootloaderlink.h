/*
 * Adapts a Usbd dongle transport to the BootloaderLink interface, so a firmware upload reaches the
 * unit's bootloader through the dongle.
 */
#pragma once

#include "firmware/bootloaderlink.h"

class Usbd;

// The upload's pipe over the dongle transport's serial pass-through.
class UsbdBootloaderLink : public BootloaderLink
{
public:
    explicit UsbdBootloaderLink(Usbd *usbd);

    int serialDataOut(int bytesToSend, const char *data) override;
    int serialDataIn() override;
    void serialDataFlushInBuffer() override;
    bool lateAnswerAwaited() const override;
    int dongleType() const override;
    QMutex *usbLock() override;

private:
    Usbd *usbd;
};
