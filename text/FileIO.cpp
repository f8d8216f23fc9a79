#include "FileIO.h"

#include "TarvelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// "<name>.saving-XXXXXX.tmp" beside the target: recognisably ours, so leftovers can be cleared safely.
const QLatin1String kTemporaryInfix(".saving-");
const QLatin1String kTemporarySuffix(".tmp");

QString fullPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void cannotCreate(const QString &path, const QString &reason)
{
    throw TarvelError(QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath(path), reason));
}

std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Pushes what the file holds to the disk, so that a rename after it never exposes an empty file.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void syncFolder([[maybe_unused]] const QString &folder)
{
#ifndef Q_OS_WIN
    // The renames live in the folder's entries; a folder that cannot be synced is no error of the file.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

QString randomTag()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return tag;
}

// One target's new bytes, complete and on the disk under a temporary name until it is put in place.
class PendingFile final {
public:
    explicit PendingFile(QString target) : m_target(std::move(target)) {}
    PendingFile(PendingFile &&other) noexcept
        : m_target(std::move(other.m_target)), m_temporary(std::exchange(other.m_temporary, QString()))
    {
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    PendingFile &operator=(PendingFile &&) = delete;
    ~PendingFile()
    {
        if (!m_temporary.isEmpty())
            QFile::remove(m_temporary);
    }

    void prepare(const QByteArray &bytes)
    {
        const QFileInfo info(m_target);
        // Only real symbolic links: Windows shortcuts and cloud placeholders are ordinary files here.
        if (info.isSymbolicLink())
            cannotCreate(m_target, QStringLiteral("It is a symbolic link, which is not written through."));
        if (info.isDir())
            cannotCreate(m_target, QStringLiteral("It is a folder."));
        for (const QString &leftover : FileIO::leftoverTemporaries(m_target))
            QFile::remove(leftover);

        QFile file;
        for (int attempt = 0; attempt < 20 && !file.isOpen(); ++attempt) {
            file.setFileName(info.absolutePath() + u'/' + info.fileName() + kTemporaryInfix + randomTag() +
                             kTemporarySuffix);
            // Unbuffered: a write the disk cannot take fails right here, not in a flush nobody checks.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) && !file.exists())
                cannotCreate(m_target, file.errorString());
        }
        if (!file.isOpen())
            cannotCreate(m_target, file.errorString());
        m_temporary = file.fileName();
        if (info.exists())
            file.setPermissions(info.permissions()); // the replacement keeps the earlier file's access rights

        qint64 written = 0;
        while (written < bytes.size()) {
            const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
            if (n <= 0)
                cannotCreate(m_target, file.errorString());
            written += n;
        }
        if (!file.flush() || file.error() != QFileDevice::NoError)
            cannotCreate(m_target, file.errorString());
        if (!syncToDisk(file))
            cannotCreate(m_target, qt_error_string()); // errno, or the last Windows error
        file.close();
        if (file.error() != QFileDevice::NoError)
            cannotCreate(m_target, file.errorString());
    }

    void putInPlace()
    {
        std::error_code error;
        std::filesystem::rename(fsPath(m_temporary), fsPath(m_target), error);
        if (error)
            cannotCreate(m_target, QString::fromStdString(error.message()));
        m_temporary.clear();
    }

private:
    QString m_target;
    QString m_temporary;
};

} // namespace

namespace FileIO {

QByteArray read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TarvelError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TarvelError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), file.errorString()));
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    writeAll({{path, bytes}});
}

void writeAll(const std::vector<NamedBytes> &files)
{
    std::vector<PendingFile> pending;
    pending.reserve(files.size());
    for (const auto &[path, bytes] : files) {
        pending.emplace_back(path);
        pending.back().prepare(bytes);
    }
    // Everything is on the disk: from here only renames remain, the shortest window a kill can split.
    for (PendingFile &file : pending)
        file.putInPlace();
    QStringList folders;
    for (const auto &file : files) {
        const QString folder = QFileInfo(file.first).absolutePath();
        if (!folders.contains(folder)) {
            folders << folder;
            syncFolder(folder);
        }
    }
}

QStringList leftoverTemporaries(const QString &path)
{
    const QFileInfo info(path);
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QRegularExpression::escape(kTemporaryInfix) +
        QStringLiteral("[A-Za-z0-9]{6}") + QRegularExpression::escape(kTemporarySuffix)));
    const QDir folder = info.absoluteDir();
    QStringList found;
    // The name itself may hold wildcard characters: filter by the ending, then match exactly.
    const QStringList candidates =
        folder.entryList({QStringLiteral("*") + kTemporarySuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : candidates) {
        if (ours.match(name).hasMatch())
            found << folder.filePath(name);
    }
    return found;
}

} // namespace FileIO
