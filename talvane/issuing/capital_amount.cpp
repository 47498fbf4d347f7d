// SPDX-License-Identifier: MIT
#include "capital_amount.h"

#include <array>
#include <cstdint>

namespace talvane {

namespace {

const std::array<QChar, 10> kDigits{u'零', u'壹', u'贰', u'叁', u'肆', u'伍', u'陆', u'柒', u'捌', u'玖'};
// Units of the thousands, hundreds and tens digits of a four-digit section; the units digit has none.
const std::array<QString, 4> kInSection{QStringLiteral("仟"), QStringLiteral("佰"), QStringLiteral("拾"), QString()};
// Sections from the top: 10^12, 10^8, 10^4, 1.
const std::array<QString, 4> kSectionSuffix{QStringLiteral("万"), QStringLiteral("亿"), QStringLiteral("万"),
                                            QStringLiteral("元")};

// One four-digit section (1..9999): a single 零 for each run of zeros between non-zero digits, none at its ends.
QString sectionText(int section)
{
    const std::array<int, 4> digits{section / 1000, section / 100 % 10, section / 10 % 10, section % 10};
    QString text;
    bool seenNonZero = false;
    bool zeroPending = false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] == 0) {
            zeroPending = seenNonZero;
            continue;
        }
        if (zeroPending)
            text += kDigits[0];
        text += kDigits[static_cast<std::size_t>(digits[i])] + kInSection[i];
        seenNonZero = true;
        zeroPending = false;
    }
    return text;
}

} // namespace

QString CapitalAmount(taldb::Money amount)
{
    const std::int64_t fen = amount.minorUnits();
    if (fen < 0)
        return {};
    const std::int64_t yuan = fen / 100;
    const int jiao = static_cast<int>(fen % 100 / 10);
    const int fenDigit = static_cast<int>(fen % 10);
    if (fen == 0)
        return QStringLiteral("零元整");

    // A Money value holds at most 9.2e14 yuan, so four sections always suffice.
    const std::array<int, 4> sections{static_cast<int>(yuan / 1'000'000'000'000 % 10'000),
                                      static_cast<int>(yuan / 100'000'000 % 10'000),
                                      static_cast<int>(yuan / 10'000 % 10'000), static_cast<int>(yuan % 10'000)};
    QString text;
    bool written = false;
    // Set when a whole section of zeros follows a written one: the next section written needs one 零 before it
    // even when its own top digit is not zero ("壹亿零壹仟"). Zeros at the end of a written section need none
    // ("壹拾万柒仟").
    bool zeroGap = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const int section = sections[i];
        const bool last = i + 1 == sections.size();
        if (section == 0) {
            zeroGap = written;
            // 亿 and 元 close their place even when their own section is empty: 壹万亿, 壹亿元, 壹拾万元.
            if (written && (i == 1 || last))
                text += kSectionSuffix[i];
            continue;
        }
        if (written && (zeroGap || section < 1000))
            text += kDigits[0];
        text += sectionText(section) + kSectionSuffix[i];
        written = true;
        zeroGap = false;
    }

    if (jiao == 0 && fenDigit == 0)
        return text + u'整';
    if (jiao > 0)
        text += kDigits[static_cast<std::size_t>(jiao)] + QStringLiteral("角");
    else if (written)
        text += kDigits[0]; // 壹拾元零伍分
    if (fenDigit > 0)
        text += kDigits[static_cast<std::size_t>(fenDigit)] + QStringLiteral("分");
    return text;
}

QString ItemizedCapitalAmount(taldb::Money amount)
{
    // Units by place, from the fen upwards.
    static const std::array<QChar, 14> kUnits{u'分', u'角', u'元', u'拾', u'佰', u'仟', u'万',
                                              u'拾', u'佰', u'仟', u'亿', u'拾', u'佰', u'仟'};
    std::int64_t fen = amount.minorUnits();
    if (fen < 0)
        return {};
    QString text;
    std::size_t place = 0;
    // "0.00" has three digits; beyond them only the digits the amount has.
    do {
        if (place >= kUnits.size())
            return {};
        text.prepend(kUnits[place]);
        text.prepend(kDigits[static_cast<std::size_t>(fen % 10)]);
        fen /= 10;
        ++place;
    } while (fen > 0 || place < 3);
    return text;
}

} // namespace talvane
