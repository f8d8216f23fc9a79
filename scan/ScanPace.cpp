#include "ScanPace.h"

#include <algorithm>
#include <cmath>

ScanPace::ScanPace(int mostInFlight) : m_most(std::max(1, mostInFlight)) {}

qint64 ScanPace::nextRequestAt(qint64 lastRequestAt) const
{
    const qint64 afterGap = lastRequestAt < 0 ? 0 : lastRequestAt + m_gapMs;
    return std::max(afterGap, m_notBefore);
}

ScanPace::Why ScanPace::why() const
{
    return m_inFlight < m_most || m_gapMs > kMinGapMs ? m_why : Why::Nothing;
}

void ScanPace::requested(qint64 at)
{
    m_requests.push_back(at);
    while (!m_requests.empty() && m_requests.front() < at - kRateWindowMs)
        m_requests.pop_front();
}

void ScanPace::loaded(qint64 requestedAt, qint64 loadMs)
{
    // Compared with how long pages take now, not at first: a Tarvel that has become slow for good is the
    // normal it is measured against from then on.
    const bool slower =
        m_averageLoadMs >= 0 && loadMs >= kSlowLoadFloorMs && loadMs > kSlowerTimes * m_averageLoadMs;
    m_averageLoadMs =
        m_averageLoadMs < 0 ? double(loadMs) : (1 - kLoadWeight) * m_averageLoadMs + kLoadWeight * double(loadMs);
    if (slower) {
        slowDown(requestedAt, requestedAt + loadMs, Why::SlowAnswers);
        return;
    }
    m_refusalsInARow = 0;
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
    // The gap comes back first (never below the rate Tarvel refused), then the pages in flight.
    if (m_gapMs > m_floorGapMs)
        m_gapMs = std::max(m_floorGapMs, m_gapMs / 2);
    else if (m_inFlight < m_most)
        ++m_inFlight;
}

bool ScanPace::slowDown(qint64 requestedAt, qint64 now, Why why)
{
    m_goodLoads = 0;
    // Pages asked for at the old pace come back refused together: one slow-down for all of them.
    if (requestedAt < m_slowedAt)
        return false;
    m_slowedAt = now;
    m_why = why;
    ++m_slowDowns;
    m_inFlight = std::max(1, m_inFlight / 2);
    return true;
}

void ScanPace::refused(qint64 requestedAt, qint64 now)
{
    ++m_refusalsInARow;
    if (!slowDown(requestedAt, now, Why::Refused))
        return;
    // The rate of the requests that led to the refusal, over the last stretch: the pace keeps below it.
    const auto from = std::lower_bound(m_requests.cbegin(), m_requests.cend(), now - kRateWindowMs);
    const auto count = std::distance(from, m_requests.cend());
    int below = std::min(kMostGapMs, m_gapMs * 2);
    if (count >= 2) {
        const double spacing = double(now - *from) / double(count);
        below = std::min<int>(kMostGapMs, int(std::ceil(spacing / kShareOfRefusedRate)));
    }
    m_floorGapMs = std::max({m_floorGapMs, below, kMinGapMs});
    m_gapMs = std::max(m_gapMs, m_floorGapMs);
}

void ScanPace::askedToWait(qint64 now, qint64 retryAfterMs)
{
    if (retryAfterMs >= 0) {
        m_notBefore = std::max(m_notBefore, now + std::min(retryAfterMs, kMostRetryAfterMs));
        return;
    }
    // Nothing that can be read: a careful wait from now (the request that asked may have been refused too),
    // longer with each refusal in a row.
    const int doublings = std::min(8, std::max(0, m_refusalsInARow - 1));
    const qint64 wait = std::min<qint64>(qint64(kUnsaidWaitMs) << doublings, kMostUnsaidWaitMs);
    m_notBefore = std::max(m_notBefore, now + wait);
}

void ScanPace::timedOut(qint64 requestedAt, qint64 now)
{
    if (slowDown(requestedAt, now, Why::NoAnswer))
        m_gapMs = std::min(kMostGapMs, m_gapMs * 2);
}
