// SPDX-License-Identifier: MIT
#include "gbk.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace talvane {

namespace {

// Converts with iconv; a sequence that cannot be converted becomes '?' so that a stray byte never loses the rest.
QByteArray convert(const char* to, const char* from, const QByteArray& input)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    std::vector<char> chunk(256);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    while (inLeft > 0) {
        char* dst = chunk.data();
        size_t dstLeft = chunk.size();
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk.data(), static_cast<qsizetype>(chunk.size() - dstLeft));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            out.append('?');
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray toGbk(const QString& text) { return convert("GBK", "UTF-8", text.toUtf8()); }

std::optional<QByteArray> toGbkExact(const QString& text)
{
    // GBK knows no character beyond the Basic Multilingual Plane, and a lone surrogate is no character at all.
    for (const QChar c : text) {
        if (c.isSurrogate())
            return std::nullopt;
    }
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const QByteArray input = text.toUtf8();
    // No character takes more GBK bytes than UTF-8 bytes, so one pass fills this buffer.
    QByteArray out(input.size() + 1, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || rc > 0)
        return std::nullopt;
    out.truncate(out.size() - static_cast<qsizetype>(dstLeft));
    return out;
}

QString fromGbk(const QByteArray& bytes) { return QString::fromUtf8(convert("UTF-8", "GBK", bytes)); }

qsizetype gbkLength(const QString& text) { return toGbk(text).size(); }

QByteArray gbkPrefix(const QByteArray& bytes, qsizetype n)
{
    if (bytes.size() <= n)
        return bytes;
    qsizetype end = 0;
    while (end < n) {
        const bool lead = (static_cast<unsigned char>(bytes[end]) & 0x80) != 0;
        const qsizetype step = lead ? 2 : 1;
        if (end + step > n)
            break;
        end += step;
    }
    return bytes.left(end);
}

namespace {

QString padding(const QString& text, const QString& pad, int width)
{
    const qsizetype length = gbkLength(text);
    return length > width ? QString() : pad.repeated(width - length + 1);
}

} // namespace

QString PadRight(const QString& text, const QString& pad, int width) { return text + padding(text, pad, width); }

QString PadLeft(const QString& text, const QString& pad, int width) { return padding(text, pad, width) + text; }

} // namespace talvane
