// SPDX-License-Identifier: MIT
#include "app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>
#include <mutex>

namespace talvane {

Q_LOGGING_CATEGORY(lcApp, "talvane.app")
Q_LOGGING_CATEGORY(lcDatabase, "talvane.db")
Q_LOGGING_CATEGORY(lcDevice, "talvane.device")

namespace {

// The one log of the process: the message handler Qt calls has no context argument of ours.
struct LogFile {
    // Guards the file and the limit: messages can come from several threads, and holding it across
    // both writes keeps each line whole in standard error and in the file.
    std::mutex mutex;
    QFile file;
    qint64 limit = kLogFileLimit;
    // The handler that was in place before ours; removeApplicationLog puts it back.
    QtMessageHandler previous = nullptr;
    // Set after the first install, so that installing again keeps the saved handler instead of
    // saving writeMessage as the previous one.
    bool installed = false;
};

LogFile& theLog()
{
    static LogFile log;
    return log;
}

// Generation 0 is the live file itself; generation("…/talvane.log", 2) gives "…/talvane.log.2".
QString generation(const QString& path, int n) { return n == 0 ? path : QStringLiteral("%1.%2").arg(path).arg(n); }

// talvane.log becomes talvane.log.1, and so on; the oldest generation is dropped.
void rotate(QFile& file)
{
    const QString path = file.fileName();
    file.close();
    // With kLogGenerations at 3: .3 is removed, then .2 becomes .3, .1 becomes .2 and talvane.log
    // becomes .1. A rename whose source does not exist simply does nothing.
    QFile::remove(generation(path, kLogGenerations));
    for (int n = kLogGenerations - 1; n >= 0; --n)
        QFile::rename(generation(path, n), generation(path, n + 1));
    // If this open fails, the file stays closed and writeMessage writes to standard error only.
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'E';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Timestamp, level letter, category and message, for example "… W talvane.db: …"; passwords
    // are blanked before the line reaches either output.
    const QString line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
            .arg(QChar::fromLatin1(levelLetter(type)))
            .arg(QString::fromLatin1(context.category ? context.category : "default"), withoutSecrets(message));
    const QByteArray bytes = line.toUtf8();
    LogFile& log = theLog();
    {
        const std::lock_guard lock(log.mutex);
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        if (log.file.isOpen()) {
            // Rotation comes before the write that would pass the limit. For example, with a 1 MiB
            // limit, 1048570 bytes already written and a 10-byte line, the file is rotated and the
            // line starts the new file.
            if (log.file.size() + bytes.size() > log.limit)
                rotate(log.file);
            log.file.write(bytes);
            log.file.flush();
        }
    }
    // The lock is already released here, so nothing is left locked when the process aborts.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

QString logFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation))
                    .filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("talvane"));
}

QString logFilePath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("talvane.log")); }

bool installApplicationLog(const QString& folder, qint64 fileLimit)
{
    LogFile& log = theLog();
    bool opened = false;
    {
        const std::lock_guard lock(log.mutex);
        log.limit = fileLimit;
        log.file.close();
        log.file.setFileName(logFilePath(folder));
        // The folder is made first. If either step fails the file stays closed, but the handler is
        // still installed, so logging to standard error goes on.
        opened = QDir().mkpath(folder) && log.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        // A file left over the limit by an earlier run is rotated at once.
        if (opened && log.file.size() > log.limit)
            rotate(log.file);
        if (!log.installed)
            log.previous = qInstallMessageHandler(writeMessage);
        log.installed = true;
    }
    if (!opened)
        qCWarning(lcApp).noquote() << "cannot write the log file" << logFilePath(folder) << "; logging to stderr only";
    return opened;
}

void removeApplicationLog()
{
    LogFile& log = theLog();
    const std::lock_guard lock(log.mutex);
    if (log.installed)
        qInstallMessageHandler(log.previous);
    log.installed = false;
    log.file.close();
}

QString withoutSecrets(const QString& line)
{
    // libpq's "password=VALUE" or "password='VALUE with spaces'", and the "…Password=VALUE;" of a connection
    // string; the key in any case, with or without blanks around '='.
    static const QRegularExpression secret(QStringLiteral(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'|[^;\s]*))"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString result = line;
    // Group 1 keeps the key and '=', and only the value is replaced: "host=a password='x y'
    // user=b" becomes "host=a password=*** user=b", and "Password=abc;Mode" becomes
    // "Password=***;Mode".
    result.replace(secret, QStringLiteral("\\1***"));
    return result;
}

} // namespace talvane
