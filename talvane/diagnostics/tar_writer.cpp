// SPDX-License-Identifier: MIT
#include "tar_writer.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace talvane {

namespace {

constexpr int kBlock = 512;

// At most size bytes are copied. A shorter text leaves the rest of the field as the header's zero
// bytes; a longer text is cut off at size bytes with no terminating NUL.
void putText(QByteArray& header, int offset, int size, const QByteArray& text)
{
    std::memcpy(header.data() + offset, text.constData(), static_cast<size_t>(std::min<qsizetype>(size, text.size())));
}

// Octal digits, zero-padded to size - 1, then a NUL.
void putOctal(QByteArray& header, int offset, int size, qint64 value)
{
    // For example, size 8 and value 0644 give "0000644" (seven digits), and the eighth byte stays
    // NUL from the zero-filled header.
    putText(header, offset, size, QByteArray::number(value, 8).rightJustified(size - 1, '0'));
}

QByteArray header(const TarEntry& entry, qint64 mtime)
{
    // The header starts all zeros, so every field not written below, and every terminator, is NUL.
    QByteArray h(kBlock, '\0');
    putText(h, 0, 100, entry.name.toLatin1());
    putOctal(h, 100, 8, 0644);
    putOctal(h, 108, 8, 0);
    putOctal(h, 116, 8, 0);
    putOctal(h, 124, 12, entry.data.size());
    putOctal(h, 136, 12, mtime);
    // Type flag '0' marks each entry as a regular file.
    h[156] = '0';
    putText(h, 257, 6, QByteArray("ustar", 6));
    putText(h, 263, 2, "00");
    putText(h, 265, 32, "talvane");
    putText(h, 297, 32, "talvane");
    // The checksum counts its own field as eight blanks.
    std::memset(h.data() + 148, ' ', 8);
    // The sum is taken over all 512 bytes as unsigned values, with the checksum field still
    // holding eight blanks.
    unsigned sum = 0;
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    // Six octal digits and a NUL fill seven bytes; the eighth byte keeps the blank set above.
    putText(h, 148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    return h;
}

} // namespace

QByteArray tarArchive(const std::vector<TarEntry>& entries, const QDateTime& modified)
{
    QByteArray archive;
    for (const TarEntry& entry : entries) {
        archive += header(entry, modified.toSecsSinceEpoch());
        archive += entry.data;
        // This pads the data to a whole number of blocks. For 1000 bytes, (512 - 488) % 512 = 24
        // zero bytes are added; for 1024 bytes, the outer % turns 512 into 0.
        archive += QByteArray((kBlock - entry.data.size() % kBlock) % kBlock, '\0');
    }
    // Two zero blocks mark the end of the archive.
    archive += QByteArray(2 * kBlock, '\0');
    return archive;
}

std::optional<QString> writeTarFile(const QString& path, const std::vector<TarEntry>& entries,
                                    const QDateTime& modified)
{
    const QByteArray archive = tarArchive(entries, modified);
    QSaveFile file(path);
    // Unbuffered: a write error met while commit() flushes a buffer would be lost (Qt 6.4's QSaveFile).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("无法创建文件 %1: %2").arg(path, file.errorString());
    // errno is cleared first, so an ENOSPC seen afterwards comes from this write or commit.
    errno = 0;
    if (file.write(archive) != archive.size() || !file.commit()) {
        const bool full = errno == ENOSPC || file.error() == QFileDevice::ResourceError;
        // cancelWriting discards the temporary file, leaving whatever was at path before
        // untouched.
        file.cancelWriting();
        return full ? QStringLiteral("磁盘已满, 无法写入 %1。请腾出磁盘空间或选择另一个位置后再导出。").arg(path)
                    : QStringLiteral("无法写入 %1: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

} // namespace talvane
