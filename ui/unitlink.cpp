/*
 * Gives the translated message shown when the dongle stops answering.
 */
#include "ui/unitlink.h"

#include <QCoreApplication>

QString UnitLink::dongleSilentText()
{
    return QCoreApplication::translate(
        "UnitLink", "The dongle does not answer!\r\nPlease unplug and replug the dongle!");
}
