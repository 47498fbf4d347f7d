// SPDX-License-Identifier: MIT
#pragma once

#include <QValidator>

class QLineEdit;

namespace talvane {

// Refuses an edit whose text would take more than maxBytes bytes in GBK, the width the device and the database
// columns count in (a Chinese character takes two), or that holds a character GBK cannot encode.
class GbkLengthValidator : public QValidator {
    Q_OBJECT

  public:
    explicit GbkLengthValidator(int maxBytes, QObject* parent = nullptr);

    int maxBytes() const { return maxBytes_; }
    State validate(QString& input, int& pos) const override;

  private:
    int maxBytes_;
};

// Limits the edit to maxBytes GBK bytes; the edit owns the validator.
void LimitGbkBytes(QLineEdit& edit, int maxBytes);

} // namespace talvane
