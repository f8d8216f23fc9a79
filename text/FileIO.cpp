#include "FileIO.h"

#include "TarvelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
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

// The system's error code of the call that just failed, before anything else can overwrite it.
int lastSystemError()
{
#ifdef Q_OS_WIN
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

TarvelError::Cause causeOf(int systemError)
{
#ifdef Q_OS_WIN
    switch (systemError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return TarvelError::Cause::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return TarvelError::Cause::NotAllowed;
    default: return TarvelError::Cause::Other;
    }
#else
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return TarvelError::Cause::DiskFull; // EFBIG: a limit on file sizes, full all the same
    case EACCES:
    case EPERM:
    case EROFS: return TarvelError::Cause::NotAllowed;
    default: return TarvelError::Cause::Other;
    }
#endif
}

[[noreturn]] void cannotCreate(const QString &path, const QString &reason,
                               TarvelError::Cause cause = TarvelError::Cause::Other)
{
    throw TarvelError(QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath(path), reason), cause);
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

// Names of ours beside a target: "<name>.saving-XXXXXX.tmp" for new contents and earlier ones kept for a
// moment, "<name>.saving-pair.tmp" for the note that a pair of files is being put in place. Long names
// are cut so that these still fit the file system's limit of 255 bytes a name.
QString stemFor(const QFileInfo &target)
{
    constexpr int kNameMax = 255;
    const int room = kNameMax - int(kTemporaryInfix.size() + 6 + kTemporarySuffix.size());
    QString stem = target.fileName();
    while (QFile::encodeName(stem).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem;
}

QString temporaryName(const QFileInfo &target)
{
    return target.absolutePath() + u'/' + stemFor(target) + kTemporaryInfix + randomTag() + kTemporarySuffix;
}

QString pairNotePath(const QString &firstTarget)
{
    const QFileInfo target(firstTarget);
    return target.absolutePath() + u'/' + stemFor(target) + kTemporaryInfix + QStringLiteral("pair") +
           kTemporarySuffix;
}

bool renameOver(const QString &from, const QString &to, QString *reason = nullptr)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error && reason)
        *reason = QString::fromStdString(error.message());
    return !error;
}

// One target's new bytes, complete and on the disk under a temporary name until it is put in place.
class PendingFile final {
public:
    explicit PendingFile(QString target) : m_target(std::move(target)) {}
    PendingFile(PendingFile &&other) noexcept
        : m_target(std::move(other.m_target)), m_temporary(std::exchange(other.m_temporary, QString())),
          m_earlier(std::exchange(other.m_earlier, QString())), m_new(other.m_new)
    {
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    PendingFile &operator=(PendingFile &&) = delete;
    ~PendingFile()
    {
        if (!m_temporary.isEmpty())
            QFile::remove(m_temporary);
        if (!m_earlier.isEmpty())
            QFile::remove(m_earlier);
    }

    const QString &target() const { return m_target; }
    const QString &temporary() const { return m_temporary; }

    void prepare(const QByteArray &bytes)
    {
        const QFileInfo info(m_target);
        // Only real symbolic links: Windows shortcuts and cloud placeholders are ordinary files here.
        if (info.isSymbolicLink())
            cannotCreate(m_target, QStringLiteral("It is a symbolic link, which is not written through."));
        if (info.isDir())
            cannotCreate(m_target, QStringLiteral("It is a folder."));
        if (info.exists() && !info.isFile())
            cannotCreate(m_target, QStringLiteral("It is not an ordinary file (a device or a pipe)."));
        if (info.exists() && !info.isWritable())
            cannotCreate(m_target, QStringLiteral("It is read-only."));

        QFile file;
        for (int attempt = 0; attempt < 20 && !file.isOpen(); ++attempt) {
            file.setFileName(temporaryName(info));
            // Unbuffered: a write the disk cannot take fails right here, not in a flush nobody checks.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                const int error = lastSystemError();
                if (!file.exists())
                    cannotCreate(m_target, file.errorString(), causeOf(error));
            }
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
                cannotCreate(m_target, file.errorString(), causeOf(lastSystemError()));
            written += n;
        }
        if (!file.flush() || file.error() != QFileDevice::NoError)
            cannotCreate(m_target, file.errorString(), causeOf(lastSystemError()));
        if (!syncToDisk(file)) {
            const int error = lastSystemError();
            cannotCreate(m_target, qt_error_string(error), causeOf(error));
        }
        file.close();
        if (file.error() != QFileDevice::NoError)
            cannotCreate(m_target, file.errorString());
    }

    // Keeps the earlier file under a name of ours (a second link to it: no copy, no space), so that it can
    // come back if a later file of the same save cannot be put in place.
    void keepEarlier()
    {
        m_new = !QFileInfo::exists(m_target);
        if (m_new)
            return;
        const QString earlier = temporaryName(QFileInfo(m_target));
        std::error_code error;
        std::filesystem::create_hard_link(fsPath(m_target), fsPath(earlier), error);
        if (!error)
            m_earlier = earlier;
    }

    void putInPlace()
    {
        QString reason;
        if (!renameOver(m_temporary, m_target, &reason))
            cannotCreate(m_target, reason);
        m_temporary.clear();
    }

    // Puts the earlier file back after its new one was put in place (or takes the new one away again where
    // there was none); false when that could not be done.
    bool restoreEarlier()
    {
        if (m_new)
            return QFile::remove(m_target);
        if (m_earlier.isEmpty() || !renameOver(m_earlier, m_target))
            return false;
        m_earlier.clear();
        return true;
    }

private:
    QString m_target;
    QString m_temporary;
    QString m_earlier;
    bool m_new = false; // there was no file at the target before this save
};

// The note that names each pair's temporary file and its target, written (atomically) once every new file
// is complete, and removed when all are in place: a save killed between its renames is finished by the
// next look at the list.
void writePairNote(const QString &path, const std::vector<PendingFile> &files)
{
    QString text;
    for (const PendingFile &file : files)
        text += file.temporary() + u'\t' + file.target() + u'\n';
    PendingFile note(path);
    note.prepare(text.toUtf8());
    note.putInPlace();
}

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
    if (files.empty())
        return;
    const bool pair = files.size() > 1;
    if (pair)
        finishInterruptedWrite(files.front().first);
    // What an interrupted save left, cleared before anything new is written (very long names of one save
    // can share the cut name their temporary files start with).
    QStringList targets{pairNotePath(files.front().first)}; // the note is written safely too
    for (const auto &file : files)
        targets << file.first;
    for (const QString &target : targets) {
        for (const QString &leftover : leftoverTemporaries(target))
            QFile::remove(leftover);
    }
    std::vector<PendingFile> pending;
    pending.reserve(files.size());
    for (const auto &[path, bytes] : files) {
        pending.emplace_back(path);
        pending.back().prepare(bytes);
    }
    // Everything is on the disk: from here only renames remain, the shortest window a kill can split, and
    // the note lets the next look at these files finish what a kill left half done.
    const QString note = pairNotePath(files.front().first);
    if (pair) {
        writePairNote(note, pending);
        for (PendingFile &file : pending)
            file.keepEarlier();
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        try {
            pending[i].putInPlace();
        } catch (const TarvelError &) {
            // A later file could not replace its earlier one: put back the ones already replaced, so the
            // files stay a pair (both earlier) and the error tells the truth.
            for (std::size_t k = 0; k < i; ++k)
                pending[k].restoreEarlier();
            QFile::remove(note);
            throw;
        }
    }
    if (pair)
        QFile::remove(note);
    QStringList folders;
    for (const auto &file : files) {
        const QString folder = QFileInfo(file.first).absolutePath();
        if (!folders.contains(folder)) {
            folders << folder;
            syncFolder(folder);
        }
    }
}

bool keepAs(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::create_hard_link(fsPath(from), fsPath(to), error);
    return !error || QFile::copy(from, to);
}

void finishInterruptedWrite(const QString &firstTarget)
{
    const QString note = pairNotePath(firstTarget);
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    for (const QByteArray &line : lines) {
        const QList<QByteArray> names = line.split('\t');
        if (names.size() == 2 && QFile::exists(QString::fromUtf8(names[0])))
            renameOver(QString::fromUtf8(names[0]), QString::fromUtf8(names[1]));
    }
    QFile::remove(note);
    syncFolder(QFileInfo(firstTarget).absolutePath());
}

QStringList leftoverTemporaries(const QString &path)
{
    const QFileInfo info(path);
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(stemFor(info)) + QRegularExpression::escape(kTemporaryInfix) +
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

void AppendFile::open(const QString &path, qint64 keepBytes)
{
    m_file.close();
    m_file.setFileName(path);
    if (QFileInfo(path).isSymbolicLink())
        fail(QStringLiteral("It is a symbolic link."));
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(m_file.errorString());
    if (keepBytes >= 0 && keepBytes < m_file.size() && !m_file.resize(keepBytes))
        fail(m_file.errorString());
    if (!m_file.seek(m_file.size()))
        fail(m_file.errorString());
}

void AppendFile::append(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        fail(QStringLiteral("It is not open."));
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            fail(m_file.errorString());
        done += written;
    }
    if (m_file.error() != QFileDevice::NoError || !m_file.flush() || !syncToDisk(m_file))
        fail(m_file.errorString());
}

void AppendFile::fail(const QString &reason)
{
    const QString path = fullPath(m_file.fileName());
    // A part-written line stays behind; the reader drops it as a torn line.
    m_file.close();
    throw TarvelError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, reason));
}

} // namespace FileIO
