#include "FileIO.h"

#include "TarvelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString fullPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace FileIO {

QByteArray read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TarvelError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), file.errorString()));
    return file.readAll();
}

void write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TarvelError(QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath(path), file.errorString()));
}

} // namespace FileIO
