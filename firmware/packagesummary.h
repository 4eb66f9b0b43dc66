#pragma once

#include "firmware/rfp.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// What a firmware package holds, told before anything is sent: each block's
// microcontroller and version, and whether the package has firmware for a
// unit. A unit is matched by the microcontroller id its bootloader reports
// (one byte; a bootloader that reports none counts as the upload's default),
// which is the id the upload picks its block by.
class PackageSummary
{
    Q_DECLARE_TR_FUNCTIONS(PackageSummary)

public:
    struct Block
    {
        int mcuId = 0;
        QString mcuName; // empty where no name is known for the id
        int major = 0;
        int minor = 0;
        int revision = 0;
        int dataBytes = 0;
    };

    enum class Fit {
        Fits, // the block the upload would pick holds firmware
        DoesNotFit, // the upload would find no firmware for the unit
        NotKnown, // the unit's id shows only when its bootloader answers
    };

    // Names a microcontroller id; an empty text where the id has no known name.
    using McuNamer = std::function<QString(int mcuId)>;

    // The blocks of a loaded package, in file order.
    explicit PackageSummary(const RFP &package, const McuNamer &mcuName = McuNamer());

    const QVector<Block> &blocks() const { return blockList; }

    // unitMcuId: the id the unit's bootloader reports, -1 when not known yet.
    // Without an id the package still fits no unit when none of its blocks
    // could ever be picked (ids a bootloader cannot report, or no data).
    Fit fitFor(int unitMcuId) const;

    // One line per block, e.g. "MCU id 2: firmware 1.0.0 (6336 bytes)".
    QStringList blockLines() const;
    // Why Start is refused for a package that does not fit; empty otherwise.
    QString refusalText(int unitMcuId) const;
    // The fit told as a line for the user.
    QString fitText(int unitMcuId) const;

private:
    const Block *blockFor(int mcuId) const;
    bool anyUsableBlock() const;

    QVector<Block> blockList;
};
