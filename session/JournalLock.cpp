#include "JournalLock.h"

#include "ScanJournal.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

JournalLock::JournalLock(const QString &reportPath)
    : m_reportPath(QFileInfo(reportPath).absoluteFilePath()), m_lock(pathFor(reportPath))
{
    // Never stale by age: a scan holds its report for hours. Only a copy that is gone leaves a stale lock.
    m_lock.setStaleLockTime(0);
}

JournalLock::~JournalLock() = default;

QString JournalLock::pathFor(const QString &reportPath)
{
    return ScanJournal::besideReport(reportPath, QStringLiteral(".scan-journal.lock"));
}

namespace {

bool processRuns(qint64 pid)
{
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but another user's
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

} // namespace

JournalLock::Result JournalLock::tryTake()
{
    if (m_lock.isLocked() || m_lock.tryLock(0))
        return Result::Taken;
    if (m_lock.error() != QLockFile::LockFailedError)
        return Result::NotPossible;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application)) {
        // Empty or unreadable: a copy taking it writes it at once, so one that stays so was cut short (a power
        // cut right after a report was opened).
        const QDateTime written = QFileInfo(pathFor(m_reportPath)).lastModified();
        if (written.isValid() && written.secsTo(QDateTime::currentDateTime()) < kUnreadableGraceSeconds)
            return Result::HeldHere;
        return takeOver() == Result::Taken ? Result::Taken : Result::LeftOver;
    }
    m_holderHost = host;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return Result::HeldElsewhere;
    // Of this computer: a copy that is gone had its lock cleared by tryLock, unless the folder takes no change.
    if (!processRuns(pid))
        return Result::LeftOver;
    // A copy that runs keeps its lock file open and locked by the system; a lock file copied along with its
    // folder is open nowhere, and its removal (which takes that lock first) tells the two apart.
    if (m_lock.removeStaleLockFile() && m_lock.tryLock(0))
        return Result::Taken;
    return Result::HeldHere;
}

bool JournalLock::isOf(const QString &reportPath) const
{
    const QFileInfo asked(reportPath), mine(m_reportPath);
    const QString askedPath = asked.canonicalFilePath(), myPath = mine.canonicalFilePath();
    return askedPath.isEmpty() || myPath.isEmpty() ? asked.absoluteFilePath() == m_reportPath
                                                   : askedPath == myPath;
}

JournalLock::Result JournalLock::takeOver()
{
    m_lock.removeStaleLockFile();
    return tryTake();
}
