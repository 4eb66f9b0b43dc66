/*
 * Takes the inventory options out of the argument list in place, up to a "--", and returns whether
 * recording is on, the chosen path and any usage error.
 */
#include "cli/inventoryoption.h"

InventoryOption takeInventoryOption(QStringList &arguments, const QString &defaultPath)
{
    InventoryOption option;
    option.path = defaultPath;
    bool pathGiven = false;
    // k only advances past a kept word; a removal shifts the next word down to k.
    for (int k = 0; k < arguments.size();) {
        const QString word = arguments.at(k);
        if (word == QLatin1String("--"))
            break;
        if (word == QLatin1String("--no-inventory")) {
            option.enabled = false;
            arguments.removeAt(k);
            continue;
        }
        if (word == QLatin1String("--inventory")
            || word.startsWith(QLatin1String("--inventory="))) {
            // section(1) keeps everything after the first '=', so "--inventory=a=b" gives "a=b"; a
            // bare "--inventory" gives empty and then takes the next word.
            QString path = word.section(QLatin1Char('='), 1);
            arguments.removeAt(k);
            if (!word.contains(QLatin1Char('='))) {
                if (k < arguments.size())
                    path = arguments.takeAt(k);
            }
            if (path.isEmpty()) {
                option.error = QStringLiteral("'--inventory' needs a PATH");
                return option;
            }
            option.path = path;
            pathGiven = true;
            continue;
        }
        ++k;
    }
    // Checked after the scan, so the two options conflict in either order.
    if (pathGiven && !option.enabled)
        option.error = QStringLiteral("'--inventory' and '--no-inventory' exclude each other");
    return option;
}
