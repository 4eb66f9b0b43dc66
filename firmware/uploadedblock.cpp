/*
 * Works out which package block an upload sent, from the id the bootloader gave, and reports that
 * block's version and how many records (frames) its data holds.
 */
#include "firmware/uploadedblock.h"

namespace {

int recordCount(const QByteArray &data)
{
    int count = 0;
    qint64 position = 0;
    // Counts each length-prefixed record whose two length bytes are present. For example, lengths
    // 4 then 6 in 14 bytes give 2.
    while (position + 2 <= data.size()) {
        const qint64 length
            = (quint8(data.at(int(position))) << 8) | quint8(data.at(int(position) + 1));
        position += length + 2;
        ++count;
    }
    return count;
}

} // namespace

UploadedBlock uploadedBlock(const RFP &package, int handshakeMcuId)
{
    const FirmwareBlock *chosen = nullptr;
    if (handshakeMcuId >= 0) {
        for (const FirmwareBlock &block : package.blocks()) {
            if (block.mcuId == handshakeMcuId) {
                chosen = &block;
                break;
            }
        }
    } else if (package.blocks().size() == 1) {
        chosen = &package.blocks().first();
    }
    UploadedBlock result;
    if (!chosen)
        return result;
    result.version
        = QStringLiteral("%1.%2.%3").arg(chosen->major).arg(chosen->minor).arg(chosen->revision);
    result.frames = recordCount(chosen->data);
    return result;
}
