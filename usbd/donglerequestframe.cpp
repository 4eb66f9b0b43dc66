/*
 * Packs one vendor request and its two data values into the eight-byte serial frame.
 */
#include "usbd/donglerequestframe.h"

std::array<quint8, DongleRequestFrame::Size> DongleRequestFrame::encode(
    int request, int dataA, int dataB)
{
    std::array<quint8, Size> frame {};
    frame[1] = static_cast<quint8>(request);
    frame[2] = static_cast<quint8>(dataA);
    frame[3] = static_cast<quint8>(dataA >> 8);
    frame[4] = static_cast<quint8>(dataB);
    // For example, dataB 0x1234 gives byte 4 as 0x34 and byte 5 as 0x24, so bit 7 appears in both
    // bytes.
    frame[5] = static_cast<quint8>(dataB >> 7);
    return frame;
}
