#pragma once

#include <QValidator>

// Keeps control characters out of the device label field: typed or pasted,
// they would be written to the unit and shown raw by every tool that reads
// the label back.
class LabelValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;
};
