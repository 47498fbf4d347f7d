// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace talvane {

// A plain POSIX (ustar) tar archive, which every system's tar and archive tool reads. Names are ASCII paths
// below 100 characters.
struct TarEntry {
    QString name;
    QByteArray data;
};

QByteArray tarArchive(const std::vector<TarEntry>& entries, const QDateTime& modified);

// Writes the archive to path whole or not at all; the reason (with "磁盘已满" for a full disk) when it cannot.
std::optional<QString> writeTarFile(const QString& path, const std::vector<TarEntry>& entries,
                                    const QDateTime& modified);

} // namespace talvane
