/*
 * Applies the dongle version rules: which major and minor pairs need new firmware, and how a
 * hardware revision number becomes a letter.
 */
#include "usbd/dongleversion.h"

#include "usbd/dongletype.h"

namespace {
constexpr int DongleMajorWithMinorLimit = 2;
constexpr int LastMinorNeedingUpdate = 21;
constexpr int DongleMajorV3 = 3;
constexpr int LetterBeforeA = 64;
constexpr int LetterA = 65;
} // namespace

bool dongleNeedsUpdate(int major, int minor)
{
    return (major == DongleMajorWithMinorLimit && minor <= LastMinorNeedingUpdate)
        || (major == DongleMajorV3 && minor == -1);
}

QString dongleHardwareText(int dongleType, int revision)
{
    if (revision < 0 || dongleType == DongleV3Boot)
        return QStringLiteral("-");
    // The offset makes revision 1 on a third-generation dongle and revision 0 on older ones both
    // map to 'A', character 65.
    const int first = dongleType == DongleV3 ? LetterBeforeA : LetterA;
    return QString(QChar(first + revision));
}
