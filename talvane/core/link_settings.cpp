// SPDX-License-Identifier: MIT
#include "link_settings.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace talvane {

namespace {

// Parses the trimmed text as a decimal int and accepts it only within lowest to highest inclusive;
// for example " 80 " in 0 to 5000 gives 80, while "-1", "abc" or "9999" give nothing.
std::optional<int> numberIn(const QString& text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Holds references to the INI file and to the settings being filled, so it must not outlive
// either; every problem it reports goes into that one LinkSettings.
class Reader {
  public:
    Reader(const IniFile& ini, LinkSettings& out) : ini_(ini), out_(out) {}

    QString text(const char* section, const char* key) const
    {
        return ini_.read(QString::fromLatin1(section), QString::fromLatin1(key)).trimmed();
    }

    // Keeps `value` (its default) when the key is missing or its text is no number in range.
    void number(const char* section, const char* key, int lowest, int highest, int& value) const
    {
        const QString raw = text(section, key);
        if (raw.isEmpty())
            return;
        if (auto n = numberIn(raw, lowest, highest)) {
            value = *n;
            return;
        }
        // The report can name the default because value is still untouched here; for example
        // poll=9999 gives "[USB] poll=9999: not a whole number from 0 to 5000; 80 is used".
        out_.problems << QStringLiteral("[%1] %2=%3: not a whole number from %4 to %5; %6 is used")
                             .arg(QLatin1String(section), QLatin1String(key), raw)
                             .arg(lowest)
                             .arg(highest)
                             .arg(value);
    }

    void problem(const QString& line) const { out_.problems << line; }

  private:
    const IniFile& ini_;
    LinkSettings& out_;
};

void readUsb(const Reader& r, UsbTimingSetting& usb)
{
    const QString wait = r.text(kUsbSection, "wait");
    // Both words are compared without case; an empty value keeps pauses silently, and any other
    // word keeps pauses but is reported.
    if (wait.compare(QLatin1String("driver"), Qt::CaseInsensitive) == 0)
        usb.waitOnDriver = true;
    else if (!wait.isEmpty() && wait.compare(QLatin1String("pauses"), Qt::CaseInsensitive) != 0)
        r.problem(QStringLiteral("[USB] wait=%1: neither pauses nor driver; pauses is used").arg(wait));
    r.number(kUsbSection, "beforewrite", 0, kLongestUsbPauseMs, usb.beforeWriteMs);
    r.number(kUsbSection, "poll", 0, kLongestUsbPauseMs, usb.pollMs);
    r.number(kUsbSection, "beforeanswer", 0, kLongestUsbPauseMs, usb.beforeAnswerMs);
}

void readTrace(const Reader& r, const IniFile& ini, TraceSetting& trace)
{
    const QString file = r.text(kTraceSection, "file");
    // A relative name is resolved against the INI file's folder, not the current folder, and
    // cleanPath drops "." and ".." parts.
    if (!file.isEmpty())
        trace.file = QDir::cleanPath(QFileInfo(ini.path()).absoluteDir().absoluteFilePath(file));
    // The range starts at 1, so an explicit 0 is reported as a problem; the struct's 0 stays only
    // when the key is missing.
    r.number(kTraceSection, "maxkb", 1, kLargestTraceKb, trace.maxKb);
}

} // namespace

LinkSettings readLinkSettings(const IniFile& ini)
{
    LinkSettings settings;
    const Reader reader(ini, settings);
    settings.port = reader.text(kPortSection, kPortKey);
    // Keys of [ports] are kept under their names as written; a key with an empty value is skipped,
    // so that port gets no entry in the map.
    for (const QString& name : ini.keys(QString::fromLatin1(kPortMapSection))) {
        if (const QString path = reader.text(kPortMapSection, name.toLatin1().constData()); !path.isEmpty())
            settings.ports.insert(name, path);
    }
    readTrace(reader, ini, settings.trace);
    readUsb(reader, settings.usb);
    return settings;
}

LinkSettings readLinkSettings(const QString& programFolder)
{
    return readLinkSettings(IniFile(declareIniPath(programFolder)));
}

QString readDevicePort(const QString& programFolder, const QString& fallback)
{
    // Reads only the port key, with no trimming through Reader and no problem list.
    return IniFile(declareIniPath(programFolder))
        .read(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey), fallback);
}

bool writeDevicePort(const QString& programFolder, const QString& port)
{
    return IniFile(declareIniPath(programFolder))
        .write(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey), port);
}

} // namespace talvane
