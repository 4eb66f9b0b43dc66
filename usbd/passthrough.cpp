/*
 * Packs outgoing pass-through bytes into v2 request fields and the v3 count header.
 */
#include "usbd/passthrough.h"

#include "usbd/requestcode.h"

V2PassThrough::Request V2PassThrough::build(const char *data, int count)
{
    Request out;
    out.request = RequestCode::SerialDataOutBase + count;
    auto byteAt = [&](int i) { return i < count ? static_cast<quint8>(data[i]) : 0; };
    // Bytes 0x12, 0x34 give value 0x3412; bytes past count count as 0.
    out.value = byteAt(0) + 256 * byteAt(1);
    out.index = byteAt(2) + 256 * byteAt(3);
    for (int i = 0; i < DataStageSize; ++i)
        out.dataStage[i] = 4 + i < count ? data[4 + i] : Filler[i];
    return out;
}

std::array<quint8, SerialOutHeader::Size> SerialOutHeader::encode(int byteCount)
{
    std::array<quint8, Size> header {};
    header[1] = Marker;
    header[2] = static_cast<quint8>(byteCount >> 8);
    header[3] = static_cast<quint8>(byteCount);
    return header;
}
