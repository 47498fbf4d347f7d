// SPDX-License-Identifier: MIT
#include "gbk_validator.h"

#include "gbk.h"

#include <QLineEdit>

namespace talvane {

// Never answers Intermediate: an edit that would exceed the byte limit or add a character GBK
// cannot encode is refused outright, and the line edit keeps its previous text.
GbkLengthValidator::GbkLengthValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State GbkLengthValidator::validate(QString& input, int&) const
{
    const auto bytes = toGbkExact(input);
    return bytes && bytes->size() <= maxBytes_ ? Acceptable : Invalid;
}

void LimitGbkBytes(QLineEdit& edit, int maxBytes) { edit.setValidator(new GbkLengthValidator(maxBytes, &edit)); }

} // namespace talvane
