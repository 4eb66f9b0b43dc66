/*
 * Rejects any label text that holds a control character.
 */
#include "ui/labelvalidator.h"

#include "device/controltext.h"

QValidator::State LabelValidator::validate(QString &input, int &) const
{
    return firstControlCharacter(input) < 0 ? Acceptable : Invalid;
}
