#include "pinyin_initials.h"

#include "core/gbk.h"

#include <array>
#include <utility>

namespace talvane {

namespace {

// GB2312 level 1 (B0A1 to D7F9) is ordered by pinyin: the first code of each initial letter marks where the letter
// begins, and a character takes the letter of the last start at or below its code. No syllable begins with I, U or
// V.
constexpr std::array<std::pair<int, char>, 23> kFirstCodes{{
    {0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'}, {0xB7A2, 'F'},
    {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'}, {0xC0AC, 'L'}, {0xC2E8, 'M'},
    {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'}, {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'},
    {0xCBFA, 'T'}, {0xCDDA, 'W'}, {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'},
}};
constexpr int kLastLevelOne = 0xD7F9;

char initialOfCode(int code)
{
    if (code < kFirstCodes.front().first || code > kLastLevelOne)
        return 0;
    char letter = 0;
    for (const auto& [first, l] : kFirstCodes) {
        if (code < first)
            break;
        letter = l;
    }
    return letter;
}

// One character (a code point, as a QString of one or two UTF-16 units) of the short code.
QString initialOf(const QString& character)
{
    const std::optional<QByteArray> gbk = toGbkExact(character);
    if (gbk && gbk->size() == 2) {
        const int code = static_cast<unsigned char>(gbk->at(0)) * 256 + static_cast<unsigned char>(gbk->at(1));
        // Characters outside level 1 (level-2 characters, symbols, full-width letters) have no initial and stay
        // as they are: a NUL or a blank in their place would make codes that nobody can type.
        if (const char letter = initialOfCode(code); letter != 0)
            return QString(QLatin1Char(letter));
        return character;
    }
    return character.toUpper();
}

} // namespace

QString ShortCodeFromName(const QString& name)
{
    QString code;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype n = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        code += initialOf(name.mid(i, n));
        i += n - 1;
    }
    return code;
}

} // namespace talvane
