#include "ScanPace.h"

#include <algorithm>

ScanPace::ScanPace(int mostInFlight) : m_most(std::max(1, mostInFlight)) {}

qint64 ScanPace::nextRequestAt(qint64 lastRequestAt) const
{
    const qint64 afterGap = lastRequestAt < 0 ? 0 : lastRequestAt + m_gapMs;
    return std::max(afterGap, m_notBefore);
}

void ScanPace::loaded(qint64 requestedAt, qint64 loadMs)
{
    if (m_usualLoadMs < 0) {
        m_firstLoads.push_back(loadMs);
        if (static_cast<int>(m_firstLoads.size()) == kLoadsToMeasure) {
            std::sort(m_firstLoads.begin(), m_firstLoads.end());
            m_usualLoadMs = m_firstLoads[m_firstLoads.size() / 2];
        }
    } else if (loadMs >= kSlowLoadFloorMs && loadMs > kSlowerTimes * m_usualLoadMs) {
        slowDown(requestedAt, requestedAt + loadMs);
        return;
    }
    // A page asked for before the last slow-down tells of the pace before it.
    if (requestedAt < m_slowedAt)
        return;
    if (++m_goodLoads >= (m_slowDowns > 0 ? kGoodLoadsToQuicken : 1)) {
        m_goodLoads = 0;
        quicken();
    }
}

void ScanPace::quicken()
{
    // The gap comes back first, then the pages in flight.
    if (m_gapMs > kMinGapMs)
        m_gapMs = std::max(kMinGapMs, m_gapMs / 2);
    else if (m_inFlight < m_most)
        ++m_inFlight;
}

void ScanPace::slowDown(qint64 requestedAt, qint64 now, qint64 retryAfterMs)
{
    if (retryAfterMs >= 0)
        m_notBefore = std::max(m_notBefore, now + std::min<qint64>(retryAfterMs, kMostRetryAfterMs));
    m_goodLoads = 0;
    // Pages asked for at the old pace come back refused together: one slow-down for all of them.
    if (requestedAt < m_slowedAt)
        return;
    m_slowedAt = now;
    ++m_slowDowns;
    m_inFlight = std::max(1, m_inFlight / 2);
    m_gapMs = std::min(kMostGapMs, m_gapMs * 2);
}
