/*
 * Detects and escapes control characters in texts that come from units or users.
 * isControlCharacter defines the set and firstControlCharacter finds the first one.
 * escapeControlCharacters rewrites each one in the braced form that controlCharacterName gives,
 * and returns the text unchanged when none is present.
 */
#include "device/controltext.h"

bool isControlCharacter(QChar character)
{
    const ushort code = character.unicode();
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

int firstControlCharacter(const QString &text)
{
    for (int k = 0; k < text.size(); ++k)
        if (isControlCharacter(text.at(k)))
            return k;
    return -1;
}

QString controlCharacterName(QChar character)
{
    // Braced, so a digit after it cannot be read as part of it ("\x{09}1").
    return QStringLiteral("\\x{")
        + QString::number(character.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper()
        + QLatin1Char('}');
}

QString escapeControlCharacters(const QString &text)
{
    if (firstControlCharacter(text) < 0)
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar character : text)
        escaped
            += isControlCharacter(character) ? controlCharacterName(character) : QString(character);
    return escaped;
}
