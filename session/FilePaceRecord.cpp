#include "FilePaceRecord.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// A copy that died holding the lock leaves it stale quickly: a turn is a moment's work.
constexpr int kStaleLockMs = 2000;
constexpr int kWaitForLockMs = 200;
// A record times further off than this say nothing of now (a clock set back, a record of another day).
constexpr qint64 kMostAheadMs = 24 * 60 * 60 * 1000;

qint64 wallNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

template <typename Change> bool FilePaceRecord::withRecord(Change change)
{
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kWaitForLockMs))
        return false;
    Record record;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.read(200).trimmed().split(' ');
        qint64 *values[] = {&record.lastRequest, &record.notBefore, &record.learnedGap, &record.learnedAt};
        for (int i = 0; i < 4 && i < fields.size(); ++i)
            *values[i] = fields[i].toLongLong();
        file.close();
    }
    const qint64 now = wallNow();
    for (qint64 *at : {&record.lastRequest, &record.notBefore})
        if (*at > now + kMostAheadMs)
            *at = 0;
    if (!change(record, now))
        return true;
    // The pace is no data of the practice's: a record that cannot be written costs nothing but a gap.
    QSaveFile out(m_path);
    out.setDirectWriteFallback(false);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QByteArray::number(record.lastRequest) + ' ' + QByteArray::number(record.notBefore) + ' ' +
                  QByteArray::number(record.learnedGap) + ' ' + QByteArray::number(record.learnedAt));
        out.commit();
    }
    return true;
}

qint64 FilePaceRecord::takeTurn(qint64 gapMs)
{
    qint64 wait = 0;
    const bool had = withRecord([&](Record &record, qint64 now) {
        const qint64 learned = now - record.learnedAt < kLearnedGapKeptMs ? record.learnedGap : 0;
        wait = std::max(record.lastRequest + std::max(gapMs, learned) - now, record.notBefore - now);
        if (wait > 0)
            return false;
        wait = 0;
        record.lastRequest = now;
        return true;
    });
    // Another copy holds the record this moment: try again in a moment.
    return had ? wait : 100;
}

void FilePaceRecord::noteRequest()
{
    withRecord([](Record &record, qint64 now) {
        record.lastRequest = std::max(record.lastRequest, now);
        return true;
    });
}

void FilePaceRecord::waitFor(qint64 ms)
{
    withRecord([ms](Record &record, qint64 now) {
        record.notBefore = std::max(record.notBefore, now + ms);
        return true;
    });
}

void FilePaceRecord::learnGap(qint64 gapMs)
{
    withRecord([gapMs](Record &record, qint64 now) {
        const bool current = now - record.learnedAt < kLearnedGapKeptMs;
        record.learnedGap = current ? std::max(record.learnedGap, gapMs) : gapMs;
        record.learnedAt = now;
        return true;
    });
}
