#include "FilePaceRecord.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>

namespace {

// A copy that died holding the lock leaves it stale quickly: a note is a moment's work.
constexpr int kStaleLockMs = 2000;
constexpr int kWaitForLockMs = 200;
// A time further off than this says nothing of now (a clock set back, a file from another day).
constexpr qint64 kMostAgoMs = 60 * 60 * 1000;

} // namespace

qint64 FilePaceRecord::lastRequestAgoMs()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 at = file.read(32).trimmed().toLongLong(&ok);
    const qint64 ago = QDateTime::currentMSecsSinceEpoch() - at;
    return ok && ago >= 0 && ago <= kMostAgoMs ? ago : -1;
}

void FilePaceRecord::noteRequest()
{
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kWaitForLockMs))
        return; // another copy notes its own request this moment: that note serves as well
    QFile file(m_path);
    // The pace is no data of the practice's: a note lost to a full disk costs nothing but a gap.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
}
