// SPDX-License-Identifier: MIT
#include "port_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {

QStringList portDevicePaths(const QString& port, const QMap<QString, QString>& mapped)
{
    // A "comN" port resolves to a single path: first the map, then VARNOX_COMN, then
    // /dev/ttyS<N-1>; for example com2 with neither set gives /dev/ttyS1, while com0 or comX give
    // nothing.
    if (port.startsWith(QLatin1String("com"))) {
        bool ok = false;
        const int n = port.mid(3).toInt(&ok);
        if (!ok || n <= 0)
            return {};
        if (const QString path = mapped.value(QStringLiteral("com%1").arg(n)); !path.isEmpty())
            return {path};
        const QString fromEnvironment =
            qEnvironmentVariable(QStringLiteral("VARNOX_COM%1").arg(n).toLatin1().constData());
        return {fromEnvironment.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : fromEnvironment};
    }
    QStringList nodes;
    // Any other port lists every /dev entry matching vexa62-*; QDir::System is needed so that
    // device nodes are included.
    for (const QString& name : QDir(QStringLiteral("/dev")).entryList({QStringLiteral("vexa62-*")}, QDir::System))
        nodes << QStringLiteral("/dev/") + name;
    return nodes;
}

QString nodeAccessHint(const QString& path)
{
    const QByteArray node = QFile::encodeName(path);
    struct stat info {};
    // There is no hint when the node cannot be stat'ed or is already readable and writable.
    if (::stat(node.constData(), &info) != 0 || ::access(node.constData(), R_OK | W_OK) == 0)
        return {};
    const group* owner = ::getgrgid(info.st_gid);
    const passwd* user = ::getpwuid(::getuid());
    const QString userName = user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("$USER");
    // A node owned by group 0 or by a group with no name gets general advice instead of an adduser
    // command.
    if (!owner || info.st_gid == 0)
        return QStringLiteral("\n您没有打开 %1 的权限：请管理员设置该端口的访问权限。").arg(path);
    const QString group = QString::fromLocal8Bit(owner->gr_name);
    return QStringLiteral("\n您没有打开 %1 的权限：请管理员把您加入 %2 组（sudo adduser %3 %2），然后重新登录。")
        .arg(path, group, userName);
}

QString portAccessHint(const QString& port, const QMap<QString, QString>& mapped)
{
    // Returns the hint for the first path the user cannot open; it is empty when every path is
    // missing or accessible.
    for (const QString& path : portDevicePaths(port, mapped)) {
        const QString hint = nodeAccessHint(path);
        if (!hint.isEmpty())
            return hint;
    }
    return {};
}

} // namespace talvane
