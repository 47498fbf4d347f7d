// SPDX-License-Identifier: MIT
#pragma once

// The files a declaration's detail data goes into on a removable disk: two index files ("mxsy.bin", one
// 31-byte record per machine; "rjysy.bin", 25-byte records appended) and the data files they name. Numbers are
// big-endian, dates packed BCD, and every index record ends in a byte that makes the XOR of the whole record
// zero. No widgets here: the detail dialog drives the device and calls these writers.

#include <QByteArray>
#include <QString>
#include <optional>

namespace talvane {

inline constexpr qsizetype kDetailIndexRecordBytes = 31;
inline constexpr qsizetype kDailyIndexRecordBytes = 25;
inline constexpr qsizetype kDailyDataRecordBytes = 192;
inline constexpr qsizetype kPackedMachineNoBytes = 8;
inline const QString kDetailIndexFile = QStringLiteral("mxsy.bin");
inline const QString kDailyIndexFile = QStringLiteral("rjysy.bin");

// Each pair of characters c1 c2 becomes the byte ((c1 - 0x30) * 16) | (c2 - 0x30), low 8 bits kept: packed BCD
// for decimal digits. An odd last character pairs with '0'.
QByteArray PackCharacterPairs(const QByteArray& characters);
// The first 16 characters of the machine number as 8 bytes; a shorter number is filled up with '0'.
QByteArray PackMachineNo(const QString& machineNo);
// The first 8 digits of the date text (yyyymmdd, every other character dropped) as 4 bytes; missing digits
// count as '0', so a text without digits gives four zero bytes.
QByteArray PackDate(const QString& dateText);
// The low 16 bits, high byte first.
QByteArray BigEndian16(int value);
// The record with its check byte appended: the XOR of all its bytes, so the whole record XORs to zero.
QByteArray WithXorCheck(QByteArray record);

// The packed key every index record starts with.
struct PackedPeriod {
    QByteArray machineNo; // 8 bytes
    QByteArray start;     // 4 bytes
    QByteArray end;       // 4 bytes
};
PackedPeriod PackPeriod(const QString& machineNo, const QString& start, const QString& end);

// A record of "mxsy.bin": the period, the detail record count, the data file's name, the data-present flag and
// the count again, then the check byte.
QByteArray DetailIndexRecord(const PackedPeriod& period, int recordCount, const QString& dataName, bool dataPresent);
// A record of "rjysy.bin": the period, the daily data file's name, the check byte.
QByteArray DailyIndexRecord(const PackedPeriod& period, const QString& dataName);

// A file in the export folder, with exactly one separator between them also when the folder is a root ("/").
QString ExportFilePath(const QString& folder, const QString& fileName);
// Where the folder choice opens: the first of /media/<user>, /run/media/<user> and /media that exists, else the
// home folder.
QString RemovableMediaFolder();

// Where the detail data of a machine goes: the data file's name and the index record it owns in "mxsy.bin".
struct DetailSlot {
    QString name;
    int index = 0;
};

// The export folder with its two index files. Every write is flushed to the disk before it counts as done;
// a failure leaves the reason in error() (the operator sees "写文件错误"). Every file is opened only as a regular
// file: a symbolic link, a FIFO or a device node in the folder under an export file's name is a failure.
class DetailExportFolder {
  public:
    explicit DetailExportFolder(QString folder);

    QString path(const QString& fileName) const { return ExportFilePath(folder_, fileName); }
    const QString& error() const { return error_; }

    // Creates either index file when it is missing.
    bool prepareIndexes();
    // The daily data file's name: that of the last record of this machine in "rjysy.bin", else "rjy" and the
    // record count plus one in five digits. None when the index cannot be read.
    std::optional<QString> dailyName(const QByteArray& packedMachineNo);
    // Appends the record unless the index holds the same record already: a retried transfer of the same period
    // names the same data file, which it has just replaced.
    bool appendDailyIndex(const QByteArray& record);
    // The first record of this machine in "mxsy.bin" with its name, else a new record at the end named "mx" and
    // the record count plus one in six digits. None when the index cannot be read.
    std::optional<DetailSlot> detailSlot(const QByteArray& packedMachineNo);
    // Writes the record at index × 31, over the record there or at the end.
    bool writeDetailIndex(int index, const QByteArray& record);

  private:
    std::optional<QByteArray> readAll(const QString& fileName);
    bool fail(const QString& fileName, const QString& what);

    QString folder_;
    QString error_;
};

// A data file written under a temporary name beside it, flushed and renamed over the final name only when it is
// complete: a disk pulled out halfway never leaves a data file cut short under the name an index record points
// to. Without commit() the temporary file is removed and an earlier file of that name stays as it was.
class DataFileWriter {
  public:
    explicit DataFileWriter(QString finalPath);
    ~DataFileWriter();
    DataFileWriter(const DataFileWriter&) = delete;
    DataFileWriter& operator=(const DataFileWriter&) = delete;

    bool open();
    bool append(const QByteArray& bytes);
    bool commit();
    const QString& error() const { return error_; }
    qint64 written() const { return written_; }

  private:
    bool fail(const QString& what);
    void discard();

    QString finalPath_;
    QString tempPath_;
    int fd_ = -1;
    qint64 written_ = 0;
    QString error_;
};

} // namespace talvane
