// SPDX-License-Identifier: MIT
#include "entry_limits.h"

#include <QRegularExpression>

namespace talvane {

namespace {

bool plainNumber(const QString& text)
{
    // Accepts digits with an optional point, or a point followed by digits: "5.", ".5" and "12.30"
    // pass, while ".", "-1" and "1e3" do not.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    return pattern.match(text).hasMatch();
}

} // namespace

EntryCheck CheckQuantity(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return EntryCheck::Empty;
    if (!plainNumber(text))
        return EntryCheck::NotANumber;
    QString digits = text;
    // The point is removed, so "0.0015" becomes "00015" and, without its leading zeros, 15.
    digits.remove(u'.');
    // Leading zeros carry no value; more than eight digits are beyond 24 bits whatever they are.
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    // The length is checked before toLongLong, so a very long entry cannot overflow the
    // conversion.
    if (digits.size() > 8)
        return EntryCheck::OutOfRange;
    return digits.toLongLong() <= kMaxQuantityDigits ? EntryCheck::Valid : EntryCheck::OutOfRange;
}

EntryCheck CheckMoney(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return EntryCheck::Empty;
    if (!plainNumber(text))
        return EntryCheck::NotANumber;
    const auto money = taldb::Money::parse(text.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    // The text is already a plain number here, so a parse failure is counted as out of range.
    if (!money)
        return EntryCheck::OutOfRange;
    return CheckMoney(*money);
}

EntryCheck CheckMoney(const taldb::Money& money)
{
    // 0 to 4294967295 fen, i.e. up to 42949672.95 yuan.
    return money.minorUnits() >= 0 && money.minorUnits() <= kMaxRequestFen ? EntryCheck::Valid : EntryCheck::OutOfRange;
}

QString LineWord(int line)
{
    static const char16_t* const kWords[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十"};
    // 0 gives "一" and 9 gives "十"; 10 gives "11".
    return line >= 0 && line < 10 ? QString::fromUtf16(kWords[line]) : QString::number(line + 1);
}

QString EntryRefusal(EntryCheck check, const QString& what, int line)
{
    const QString subject = line >= 0 ? QStringLiteral("第%1行%2").arg(LineWord(line), what) : what;
    switch (check) {
    case EntryCheck::NotANumber:
        return subject + QStringLiteral("不是数字，请输入数字");
    case EntryCheck::OutOfRange:
        // The range text is chosen by the field name: only "数量" gets the 24-bit digit limit.
        if (what == QStringLiteral("数量"))
            return subject + QStringLiteral("超出税控器的范围(去掉小数点后最大16777215)");
        return subject + QStringLiteral("超出税控器的范围(最大42949672.95元)");
    case EntryCheck::Empty:
    case EntryCheck::Valid:
        break;
    }
    // Empty and Valid give an empty text.
    return {};
}

} // namespace talvane
