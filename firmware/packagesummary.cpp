/*
 * Summarises a loaded firmware package before anything is sent, and says whether it holds firmware
 * for a unit identified by its bootloader's microcontroller id. The constructor copies each
 * block's id, optional name, version and data size. blockFor picks the first block for an id, as
 * the upload does. fitFor, refusalText and fitText all build on that choice, so their answers
 * agree.
 */
#include "firmware/packagesummary.h"

namespace {
// The bootloader sends its microcontroller id as one byte.
constexpr int HighestReportableMcuId = 0xFF;

bool reportable(int mcuId)
{
    // Ids outside 0..255, for example -1 or 300 read from a header, can never match a reported id.
    return mcuId >= 0 && mcuId <= HighestReportableMcuId;
}
} // namespace

PackageSummary::PackageSummary(const RFP &package, const McuNamer &mcuName)
{
    for (const FirmwareBlock &block : package.blocks())
        blockList.append({ block.mcuId, mcuName ? mcuName(block.mcuId) : QString(), block.major,
            block.minor, block.revision, int(block.data.size()) });
}

// The first block for the id, as the upload picks it.
const PackageSummary::Block *PackageSummary::blockFor(int mcuId) const
{
    for (const Block &block : blockList)
        if (block.mcuId == mcuId)
            return &block;
    return nullptr;
}

bool PackageSummary::anyUsableBlock() const
{
    // A block counts only if it is the first for its id. With two blocks for id 2, a later one
    // holding data does not help when the first is empty, because the upload would pick the first.
    for (const Block &block : blockList)
        if (reportable(block.mcuId) && block.dataBytes > 0 && blockFor(block.mcuId) == &block)
            return true;
    return false;
}

PackageSummary::Fit PackageSummary::fitFor(int unitMcuId) const
{
    if (!anyUsableBlock())
        return Fit::DoesNotFit;
    if (unitMcuId < 0)
        return Fit::NotKnown;
    const Block *block = blockFor(unitMcuId);
    return block && block->dataBytes > 0 ? Fit::Fits : Fit::DoesNotFit;
}

QStringList PackageSummary::blockLines() const
{
    QStringList lines;
    for (const Block &block : blockList) {
        const QString mcu = block.mcuName.isEmpty()
            ? tr("MCU id %1").arg(block.mcuId)
            : tr("%1 (MCU id %2)").arg(block.mcuName).arg(block.mcuId);
        lines.append(tr("%1: firmware %2.%3.%4 (%5 bytes)")
                         .arg(mcu)
                         .arg(block.major)
                         .arg(block.minor)
                         .arg(block.revision)
                         .arg(block.dataBytes));
    }
    return lines;
}

QString PackageSummary::refusalText(int unitMcuId) const
{
    // Empty for both Fits and NotKnown, so a non-empty text always means Start is refused.
    if (fitFor(unitMcuId) != Fit::DoesNotFit)
        return QString();
    if (!anyUsableBlock())
        return tr("The package holds no firmware that a Ravix bootloader can take.");
    return tr("The package holds no firmware for this Ravix device (MCU id %1).").arg(unitMcuId);
}

QString PackageSummary::fitText(int unitMcuId) const
{
    switch (fitFor(unitMcuId)) {
    case Fit::Fits:
        return tr("Fits this Ravix device (MCU id %1).").arg(unitMcuId);
    case Fit::DoesNotFit:
        return refusalText(unitMcuId);
    case Fit::NotKnown:
        break;
    }
    return tr("Whether it fits this Ravix device shows when the device's bootloader answers.");
}
