#include "device/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace {

// Writes unbuffered, so a failure shows at the write that met it: a buffered
// write's failure surfaces only in a flush, where QSaveFile::commit would
// not see it and would put a truncated file in place of the old one.
QString writeAll(QFileDevice &file, const QByteArray &bytes)
{
    errno = 0;
    const qint64 written = file.write(bytes);
    const int error = errno;
    if (written == bytes.size())
        return QString();
    if (written < 0 || error == 0)
        return file.errorString();
    // A short write (disk full, file size limit): the cause is in errno only.
    return QStringLiteral("%1 (%2 of %3 bytes written)")
        .arg(qt_error_string(error))
        .arg(written)
        .arg(bytes.size());
}

QString writeDirectly(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QString reason = writeAll(file, bytes);
    if (!reason.isEmpty())
        return reason;
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return QString();
}

} // namespace

QString saveFileContents(const QString &fileName, const QByteArray &bytes)
{
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile() && !info.isDir())
        return writeDirectly(fileName, bytes);

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QString reason = writeAll(file, bytes);
    if (!reason.isEmpty()) {
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
