/*
 * Picks a folder for downloads by trying standard locations in turn, and finds a file name not yet
 * taken in a folder by numbering it.
 */
#include "KnownFolders.h"

#include <QDir>
#include <QFileInfo>

QString downloadsFolder(const LocationLookup &lookup)
{
    for (auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation,
                          QStandardPaths::GenericDataLocation}) {
        const QString folder = lookup(location);
        // The first location with a non-empty answer is used, with doubled separators and any
        // trailing separator removed.
        if (!folder.isEmpty())
            return QDir::cleanPath(folder);
    }
    return {};
}

QString downloadsFolder()
{
    return downloadsFolder(
        [](QStandardPaths::StandardLocation location) { return QStandardPaths::writableLocation(location); });
}

QString uniqueFilePath(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    if (!QFileInfo::exists(candidate))
        return candidate;
    // completeBaseName keeps all but the last suffix: "archive.tar.gz" gives "archive.tar (1).gz",
    // then "archive.tar (2).gz".
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
