#pragma once

#include <QString>

// A button's or group's text as shown: the mnemonic's "&" is not seen, "&&"
// shows as "&".
inline QString withoutMnemonic(const QString &text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}
