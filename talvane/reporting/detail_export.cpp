// SPDX-License-Identifier: MIT
#include "detail_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace talvane {

namespace {

// Byte offsets of the 8-byte name field. In a "mxsy.bin" record it follows the 16-byte packed
// period and the 2-byte count (8 + 4 + 4 + 2 = 18). In a "rjysy.bin" record it follows the period
// directly (8 + 4 + 4 = 16).
constexpr qsizetype kDetailNameOffset = 18;
constexpr qsizetype kDailyNameOffset = 16;
constexpr qsizetype kNameBytes = 8;
// How much of each "mxsy.bin" record the name lookup reads: the machine number to the end of the name.
constexpr qsizetype kDetailLookupBytes = kDetailNameOffset + kNameBytes;

// QFile::encodeName gives the path in the local 8-bit encoding that the POSIX calls below take.
QByteArray fileName(const QString& path) { return QFile::encodeName(path); }

// This reads errno, so callers call it right after the failing call, before a close or another
// call can change errno.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes all bytes, at `offset` or (offset < 0) where the file position is; false on an error or a short write.
bool writeAll(int fd, const QByteArray& bytes, off_t offset = -1)
{
    // `done` counts the bytes written so far. With an offset, each pwrite goes to offset + done,
    // so a partial write resumes exactly where it stopped.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto left = static_cast<std::size_t>(bytes.size() - done);
        const ssize_t n = offset < 0 ? ::write(fd, bytes.constData() + done, left)
                                     : ::pwrite(fd, bytes.constData() + done, left, offset + done);
        // A call interrupted by a signal is retried rather than reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero bytes written with no error would repeat forever. It ends the loop, and ENOSPC
            // gives systemError() a reason to show.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Opens a file of the export folder only as a regular file. A symbolic link is not followed: one planted on the
// disk would point the export at any file the user may write. A FIFO or device node is refused before it is opened
// (opening a FIFO waits for a peer that never comes; opening a device may act on it), and O_NONBLOCK keeps an open
// from waiting should one take the file's place after the check.
int openExportFile(const QString& path, int flags)
{
    const QByteArray name = fileName(path);
    struct stat st {};
    // lstat looks at the name itself, not at a link's target. A missing file passes this check
    // because lstat fails, so O_CREAT can still make it.
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return -1;
    }
    // O_NOFOLLOW makes the open fail if a link took the name after the lstat. Mode 0644 applies
    // only when O_CREAT creates the file.
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // This fstat checks what the descriptor actually opened, which covers a name swapped between
    // the lstat and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK is cleared again so later reads and writes block normally. errno is saved across
    // close so the caller reports the fcntl failure.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// The whole file from an open descriptor, as many bytes as its size says.
std::optional<QByteArray> readWhole(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    // The buffer is sized from st_size. A file that shrinks while it is read ends early at n == 0
    // and is cut to what was read; bytes past the size seen here are not read.
    QByteArray bytes(static_cast<qsizetype>(st.st_size), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        // pread reads at offset `done`, whatever the descriptor's position is, so appendDailyIndex
        // can read through the same descriptor and then seek to the end.
        const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// Flushes a folder's entries (a new or renamed file) to the disk. File systems that cannot flush a folder
// report EINVAL; what they keep is then the file system's affair, not an error of the export.
bool syncFolder(const QString& folder)
{
    const int fd = ::open(fileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // errno is looked at only when fsync failed, because || stops at a successful fsync.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// A name this program writes: letters and digits only. Anything else found in an index file is no file name
// the export may open, whatever the file says.
bool plainName(const QString& name)
{
    // A name of more than 8 characters cannot have come from an 8-byte name field.
    if (name.isEmpty() || name.size() > kNameBytes)
        return false;
    for (const QChar c : name) {
        // isLetterOrNumber alone would let non-ASCII letters through. The 0x80 bound keeps only
        // ASCII letters and digits, so no '/', '.' or control character reaches a path.
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

QString nameField(const QByteArray& record, qsizetype offset)
{
    // The field is cut at its first NUL, the padding nameBytes adds to a short name. fromLatin1
    // maps each byte to one character, so plainName sees every odd byte.
    QByteArray field = record.mid(offset, kNameBytes);
    const qsizetype end = field.indexOf('\0');
    if (end >= 0)
        field.truncate(end);
    return QString::fromLatin1(field);
}

QString numbered(const char* prefix, qint64 n, int digits)
{
    // For example, numbered("mx", 3, 6) gives "mx000003" and numbered("rjy", 12, 5) gives
    // "rjy00012". Both are 8 characters, the name field's width.
    return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
}

} // namespace

QByteArray PackCharacterPairs(const QByteArray& characters)
{
    QByteArray packed;
    for (qsizetype i = 0; i < characters.size(); i += 2) {
        // For decimal digits each character minus '0' is 0..9. For example, the pair "37" gives
        // high 3 and low 7, and 3 × 16 | 7 = 0x37.
        const int high = static_cast<unsigned char>(characters[i]) - 0x30;
        const int low = (i + 1 < characters.size() ? static_cast<unsigned char>(characters[i + 1]) : '0') - 0x30;
        packed.append(static_cast<char>((high * 16 | low) & 0xFF));
    }
    return packed;
}

QByteArray PackMachineNo(const QString& machineNo)
{
    // For example, a 12-character number gets four '0' appended, making 16 characters that pack
    // into 8 bytes. A longer number is cut at 16 characters.
    QByteArray characters = machineNo.toLatin1().left(2 * kPackedMachineNoBytes);
    characters.append(QByteArray(2 * kPackedMachineNoBytes - characters.size(), '0'));
    return PackCharacterPairs(characters);
}

QByteArray PackDate(const QString& dateText)
{
    QByteArray digits;
    // Separators such as the dashes of "yyyy-MM-dd" are skipped. Digits after the eighth, for
    // example those of a time part, are ignored.
    for (const QChar c : dateText) {
        if (c >= u'0' && c <= u'9' && digits.size() < 8)
            digits.append(static_cast<char>(c.unicode()));
    }
    digits.append(QByteArray(8 - digits.size(), '0'));
    return PackCharacterPairs(digits);
}

QByteArray BigEndian16(int value)
{
    // For example, 300 gives 0x01 0x2C. Larger or negative values keep only their low 16 bits.
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>((value >> 8) & 0xFF);
    bytes[1] = static_cast<char>(value & 0xFF);
    return bytes;
}

QByteArray WithXorCheck(QByteArray record)
{
    // For example, the bytes 0x12 0x34 give check 0x26, and 0x12 ^ 0x34 ^ 0x26 = 0.
    char check = 0;
    for (const char b : record)
        check = static_cast<char>(check ^ b);
    record.append(check);
    return record;
}

PackedPeriod PackPeriod(const QString& machineNo, const QString& start, const QString& end)
{
    return {PackMachineNo(machineNo), PackDate(start), PackDate(end)};
}

static QByteArray nameBytes(const QString& name)
{
    // Pads with NULs to exactly 8 bytes and cuts a longer name. A cut or non-Latin-1 name read
    // back is then judged by plainName.
    QByteArray bytes = name.toLatin1().left(kNameBytes);
    bytes.append(QByteArray(kNameBytes - bytes.size(), '\0'));
    return bytes;
}

QByteArray DetailIndexRecord(const PackedPeriod& period, int recordCount, const QString& dataName, bool dataPresent)
{
    // Layout: period 16 bytes, count 2, name 8 at offset 18, flag 2, count 2, which is 30 bytes.
    // The check byte makes 31, kDetailIndexRecordBytes.
    QByteArray record = period.machineNo + period.start + period.end;
    record += BigEndian16(recordCount);
    record += nameBytes(dataName);
    record += BigEndian16(dataPresent ? 1 : 0);
    record += BigEndian16(recordCount);
    return WithXorCheck(record);
}

QByteArray DailyIndexRecord(const PackedPeriod& period, const QString& dataName)
{
    // The period's 16 bytes and the name's 8 bytes at offset 16 make 24. The check byte makes 25,
    // kDailyIndexRecordBytes.
    return WithXorCheck(period.machineNo + period.start + period.end + nameBytes(dataName));
}

QString ExportFilePath(const QString& folder, const QString& fileName)
{
    // For example, folder "/" gives "/mxsy.bin", and folder "/media/x" gives "/media/x/mxsy.bin".
    return folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName;
}

QString RemovableMediaFolder()
{
    // With USER unset or empty, only /media is tried before falling back to the home folder.
    const QString user = qEnvironmentVariable("USER");
    QStringList candidates;
    if (!user.isEmpty())
        candidates << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    candidates << QStringLiteral("/media");
    for (const QString& folder : candidates) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

DetailExportFolder::DetailExportFolder(QString folder) : folder_(std::move(folder)) {}

// Returns false so that callers can write `return fail(...)`. error_ holds only the latest
// failure.
bool DetailExportFolder::fail(const QString& file, const QString& what)
{
    error_ = file + QStringLiteral(": ") + what;
    return false;
}

bool DetailExportFolder::prepareIndexes()
{
    // O_CREAT without O_TRUNC leaves an existing index untouched. The descriptor serves only to
    // create the file and is closed at once.
    for (const QString& index : {kDetailIndexFile, kDailyIndexFile}) {
        const int fd = openExportFile(path(index), O_WRONLY | O_CREAT);
        if (fd < 0)
            return fail(index, systemError());
        ::close(fd);
    }
    // The folder is flushed so that the entries of newly created index files reach the disk.
    if (!syncFolder(folder_))
        return fail(folder_, systemError());
    return true;
}

std::optional<QByteArray> DetailExportFolder::readAll(const QString& file)
{
    const int fd = openExportFile(path(file), O_RDONLY);
    if (fd < 0) {
        // readAll records the reason itself, so callers only test for nullopt.
        fail(file, systemError());
        return std::nullopt;
    }
    auto bytes = readWhole(fd);
    if (!bytes)
        fail(file, systemError());
    ::close(fd);
    return bytes;
}

std::optional<QString> DetailExportFolder::dailyName(const QByteArray& packedMachineNo)
{
    const auto bytes = readAll(kDailyIndexFile);
    if (!bytes)
        return std::nullopt;
    // Integer division ignores a trailing partial record when the size is not a multiple of 25.
    const qsizetype count = bytes->size() / kDailyIndexRecordBytes;
    QString name;
    // The scan does not stop at a match, so the last usable record of this machine wins. For
    // example, with 4 records and no match, the name is "rjy00005".
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray record = bytes->mid(i * kDailyIndexRecordBytes, kDailyIndexRecordBytes);
        if (record.left(kPackedMachineNoBytes) == packedMachineNo && plainName(nameField(record, kDailyNameOffset)))
            name = nameField(record, kDailyNameOffset);
    }
    return name.isEmpty() ? numbered("rjy", count + 1, 5) : name;
}

bool DetailExportFolder::appendDailyIndex(const QByteArray& record)
{
    // O_RDWR lets one descriptor both read the held records and append the new one.
    const int fd = openExportFile(path(kDailyIndexFile), O_RDWR);
    if (fd < 0)
        return fail(kDailyIndexFile, systemError());
    const auto held = readWhole(fd);
    bool present = false;
    // Whole records are compared, check byte included, so only a record with the same period and
    // the same name counts as present.
    for (qsizetype at = 0; held && !present && at + kDailyIndexRecordBytes <= held->size();
         at += kDailyIndexRecordBytes)
        present = held->mid(at, kDailyIndexRecordBytes) == record;
    // Nothing is written when the read failed. Otherwise the record goes at the end of the file
    // and is flushed before success is reported.
    const bool ok = held && (present || (::lseek(fd, 0, SEEK_END) >= 0 && writeAll(fd, record) && ::fsync(fd) == 0));
    // The reason is taken before close can change errno.
    const QString reason = ok ? QString() : systemError();
    ::close(fd);
    return ok || fail(kDailyIndexFile, reason);
}

std::optional<DetailSlot> DetailExportFolder::detailSlot(const QByteArray& packedMachineNo)
{
    const auto bytes = readAll(kDetailIndexFile);
    if (!bytes)
        return std::nullopt;
    const qsizetype count = bytes->size() / kDetailIndexRecordBytes;
    for (qsizetype i = 0; i < count; ++i) {
        // Only the first 26 bytes of each record are taken: the packed machine number through the
        // end of the name.
        const QByteArray record = bytes->mid(i * kDetailIndexRecordBytes, kDetailLookupBytes);
        if (record.left(kPackedMachineNoBytes) != packedMachineNo)
            continue;
        QString name = nameField(record, kDetailNameOffset);
        // A record of this machine whose name is unusable keeps its place and gets the name of that place.
        if (!plainName(name))
            name = numbered("mx", i + 1, 6);
        // The index is the record's position. writeDetailIndex later writes at index × 31 and
        // replaces this record in place.
        return DetailSlot{name, static_cast<int>(i)};
    }
    // For example, with 2 records and no match, the new slot is "mx000003" at index 2. It is
    // written at byte 62, the file's end when its size is a multiple of 31.
    return DetailSlot{numbered("mx", count + 1, 6), static_cast<int>(count)};
}

bool DetailExportFolder::writeDetailIndex(int index, const QByteArray& record)
{
    const int fd = openExportFile(path(kDetailIndexFile), O_WRONLY);
    if (fd < 0)
        return fail(kDetailIndexFile, systemError());
    // Both factors are cast to off_t before multiplying.
    const bool ok = writeAll(fd, record, static_cast<off_t>(index) * static_cast<off_t>(kDetailIndexRecordBytes)) &&
                    ::fsync(fd) == 0;
    const QString reason = ok ? QString() : systemError();
    ::close(fd);
    return ok || fail(kDetailIndexFile, reason);
}

// finalPath_ is declared before tempPath_, so it already holds the moved path when tempPath_ is
// built from it as "<final>.part".
DataFileWriter::DataFileWriter(QString finalPath)
    : finalPath_(std::move(finalPath)), tempPath_(finalPath_ + QStringLiteral(".part"))
{
}

// A writer that is never committed removes its temporary file when it goes out of scope.
DataFileWriter::~DataFileWriter() { discard(); }

bool DataFileWriter::fail(const QString& what)
{
    // The message names the final file, not the ".part" name. The failure also discards the
    // temporary file.
    error_ = QFileInfo(finalPath_).fileName() + QStringLiteral(": ") + what;
    discard();
    return false;
}

void DataFileWriter::discard()
{
    // Acts only while a descriptor is open. After commit fd_ is -1, so the renamed file is never
    // unlinked.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(fileName(tempPath_).constData());
    }
}

bool DataFileWriter::open()
{
    // O_TRUNC empties a ".part" left behind by an earlier attempt.
    fd_ = openExportFile(tempPath_, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd_ < 0)
        return fail(systemError());
    return true;
}

bool DataFileWriter::append(const QByteArray& bytes)
{
    if (fd_ < 0)
        return fail(QStringLiteral("not open"));
    if (!writeAll(fd_, bytes))
        return fail(systemError());
    written_ += bytes.size();
    return true;
}

bool DataFileWriter::commit()
{
    if (fd_ < 0)
        return fail(QStringLiteral("not open"));
    // The data is flushed before the rename, so the final name never points at unflushed data.
    if (::fsync(fd_) != 0)
        return fail(systemError());
    // The rename replaces an earlier file of the final name in one step.
    if (::rename(fileName(tempPath_).constData(), fileName(finalPath_).constData()) != 0)
        return fail(systemError());
    ::close(fd_);
    // fd_ is reset before the folder sync, so a failure there cannot unlink anything through
    // discard().
    fd_ = -1;
    if (!syncFolder(QFileInfo(finalPath_).absolutePath()))
        return fail(systemError());
    return true;
}

} // namespace talvane
