#include "TimeLeft.h"

#include <algorithm>

void TimeLeft::start(qint64 now)
{
    m_start = now;
    m_pausedMs = 0;
    m_pausedSince = -1;
}

void TimeLeft::pause(qint64 now)
{
    if (m_pausedSince < 0)
        m_pausedSince = now;
}

void TimeLeft::resume(qint64 now)
{
    if (m_pausedSince >= 0)
        m_pausedMs += now - m_pausedSince;
    m_pausedSince = -1;
}

qint64 TimeLeft::workedMs(qint64 now) const
{
    const qint64 waiting = m_pausedMs + (m_pausedSince >= 0 ? now - m_pausedSince : 0);
    return std::max<qint64>(0, now - m_start - waiting);
}

qint64 TimeLeft::msLeft(qint64 now, int done, int left, qint64 guessMs) const
{
    left = std::max(0, left);
    // One patient decided says little: the first page waits its whole settle delay with nothing beside it.
    if (done < 2)
        return left * guessMs;
    return left * (workedMs(now) / done);
}
