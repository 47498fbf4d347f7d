// SPDX-License-Identifier: MIT
#include "layout/gbk_text.h"

#include <QStringView>
#include <iconv.h>
#include <vector>

namespace invlayout {

namespace {

// GBK bytes of each character (code point) of the text, in order. One converter serves the whole text.
class GbkWidths {
  public:
    // If iconv has no GBK converter, iconv_open returns (iconv_t)-1; of() then counts every
    // non-ASCII character as two bytes and never converts one.
    GbkWidths() : cd_(iconv_open("GBK", "UTF-8")) {}
    ~GbkWidths()
    {
        if (cd_ != invalid())
            iconv_close(cd_);
    }
    GbkWidths(const GbkWidths&) = delete;
    GbkWidths& operator=(const GbkWidths&) = delete;

    // A lone ASCII unit counts as one byte without a call into iconv. Anything else goes to UTF-8
    // and through the converter, and the result is the number of output bytes written. A failed or
    // partial conversion counts as two, the width of a Chinese character.
    qsizetype of(QStringView character)
    {
        if (character.size() == 1 && character.front().unicode() < 0x80)
            return 1;
        if (cd_ == invalid())
            return 2;
        QByteArray utf8 = character.toUtf8();
        char out[8];
        char* in = utf8.data();
        size_t inLeft = static_cast<size_t>(utf8.size());
        char* dst = out;
        size_t dstLeft = sizeof out;
        // Resets the converter's shift state, so that one character's conversion cannot depend on
        // the character before it.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
        if (rc == static_cast<size_t>(-1) || inLeft != 0)
            return 2;
        return static_cast<qsizetype>(sizeof out - dstLeft);
    }

  private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

// The text split into characters, a surrogate pair kept together.
std::vector<QStringView> characters(const QString& text)
{
    std::vector<QStringView> out;
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size();) {
        // A high surrogate followed by a low one makes one character of two units, and an unpaired
        // surrogate stands alone. For "a😀" the views are "a" and the two-unit pair.
        const qsizetype n = (view[i].isHighSurrogate() && i + 1 < view.size() && view[i + 1].isLowSurrogate()) ? 2 : 1;
        out.push_back(view.mid(i, n));
        i += n;
    }
    return out;
}

// A zero or negative count gives no blanks, so a text that is already as wide as its column or
// wider comes back whole and unpadded.
QString blanks(qsizetype n) { return n > 0 ? QString(n, QLatin1Char(' ')) : QString(); }

} // namespace

qsizetype gbkWidth(const QString& text)
{
    // Sums the width of each character: "茶叶" gives 4 and "A中" gives 3.
    GbkWidths widths;
    qsizetype total = 0;
    for (const QStringView character : characters(text))
        total += widths.of(character);
    return total;
}

// Pads to a byte width, not a character count: "茶叶" padded to 23 gets 19 spaces.
QString padRightBytes(const QString& text, qsizetype bytes) { return text + blanks(bytes - gbkWidth(text)); }

QString padLeftBytes(const QString& text, qsizetype bytes) { return blanks(bytes - gbkWidth(text)) + text; }

std::vector<GbkCell> gbkCells(const QString& text)
{
    GbkWidths widths;
    std::vector<GbkCell> cells;
    qsizetype offset = 0;
    for (const QStringView character : characters(text)) {
        // Each cell's offset is the byte width of everything before it: "A中B" gives offsets 0, 1
        // and 3.
        cells.push_back({character.toString(), offset});
        offset += widths.of(character);
    }
    return cells;
}

std::pair<QString, QString> splitAtBytes(const QString& text, qsizetype bytes)
{
    GbkWidths widths;
    qsizetype used = 0;
    qsizetype end = 0; // in UTF-16 units
    for (const QStringView character : characters(text)) {
        const qsizetype width = widths.of(character);
        // Stops at the first character that would pass the limit, so no character is ever cut.
        // With a limit of 32, "A" and fifteen Chinese characters use 31 bytes; a following "中"
        // would make 33, so it starts the second part.
        if (used + width > bytes)
            break;
        used += width;
        // end counts UTF-16 units, the unit that left() and mid() use, not bytes.
        end += character.size();
    }
    return {text.left(end), text.mid(end)};
}

} // namespace invlayout
