#include "JournalLock.h"

#include "ScanJournal.h"

#include <QFileInfo>
#include <QSysInfo>

JournalLock::JournalLock(const QString &reportPath)
    : m_reportPath(QFileInfo(reportPath).absoluteFilePath()), m_lock(pathFor(reportPath))
{
    // Never stale by age: a scan holds its report for hours. Only a copy that is gone leaves a stale lock.
    m_lock.setStaleLockTime(0);
}

JournalLock::~JournalLock() = default;

QString JournalLock::pathFor(const QString &reportPath)
{
    return ScanJournal::pathFor(reportPath) + QStringLiteral(".lock");
}

JournalLock::Result JournalLock::tryTake()
{
    if (m_lock.isLocked() || m_lock.tryLock(0))
        return Result::Taken;
    if (m_lock.error() != QLockFile::LockFailedError)
        return Result::NotPossible;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application))
        return Result::HeldHere; // being written this very moment: another copy is taking it
    m_holderHost = host;
    return host.isEmpty() || host == QSysInfo::machineHostName() ? Result::HeldHere : Result::HeldElsewhere;
}

JournalLock::Result JournalLock::takeOver()
{
    m_lock.removeStaleLockFile();
    return tryTake();
}
