#pragma once

#include <QString>

// Labels and model names come from units and from users. Control characters
// in them could steer a terminal (ESC sequences retitle or clear it) or break
// a text file's lines, so input refuses them and output shows them escaped.

// C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F).
bool isControlCharacter(QChar character);

// The position of the first control character, -1 when there is none.
int firstControlCharacter(const QString &text);

// The text with every control character written as \x{HH} (two upper-case
// hex digits, braced so that a following digit reads apart); all other
// characters unchanged.
QString escapeControlCharacters(const QString &text);

// "\x{HH}" for one character, as escapeControlCharacters writes it.
QString controlCharacterName(QChar character);
