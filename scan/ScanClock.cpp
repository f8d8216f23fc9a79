/*
 * Each timer keeps its own due time and leaves arming to its clock. The program's clock runs one
 * precise single-shot Qt timer per scan timer. The hand-played clock keeps a list and, when
 * advanced, fires each due timer earliest first. fire clears the due time before the callback
 * runs, so a callback may start its own timer again.
 */
#include "ScanClock.h"

#include <algorithm>
#include <climits>

ScanTimer::ScanTimer(ScanClock &clock, std::function<void()> timeout)
    : m_clock(clock), m_timeout(std::move(timeout))
{
    m_eventLoopTimer.setSingleShot(true);
    m_eventLoopTimer.setTimerType(Qt::PreciseTimer); // a coarse timer fires up to 5% early
    QObject::connect(&m_eventLoopTimer, &QTimer::timeout, &m_eventLoopTimer, [this] { fire(); });
}

ScanTimer::~ScanTimer()
{
    stop();
}

void ScanTimer::start(qint64 ms)
{
    stop();
    // A negative ms counts as 0: the timer is due at once.
    m_dueAt = m_clock.now() + std::max<qint64>(0, ms);
    m_clock.arm(*this, m_dueAt);
}

void ScanTimer::stop()
{
    if (m_dueAt < 0)
        return;
    m_dueAt = -1;
    m_clock.disarm(*this);
}

void ScanTimer::fire()
{
    if (m_dueAt < 0)
        return;
    m_dueAt = -1;
    m_clock.disarm(*this);
    m_timeout();
}

void SystemScanClock::arm(ScanTimer &timer, qint64 dueAt)
{
    // A due time already past starts at 0; one beyond int range waits INT_MAX ms.
    timer.m_eventLoopTimer.start(static_cast<int>(std::clamp<qint64>(dueAt - now(), 0, INT_MAX)));
}

void SystemScanClock::disarm(ScanTimer &timer)
{
    timer.m_eventLoopTimer.stop();
}

void ManualScanClock::arm(ScanTimer &timer, qint64 dueAt)
{
    m_armed.push_back({dueAt, m_order++, &timer});
}

void ManualScanClock::disarm(ScanTimer &timer)
{
    m_armed.erase(
        std::remove_if(m_armed.begin(), m_armed.end(), [&](const Armed &a) { return a.timer == &timer; }),
        m_armed.end());
}

void ManualScanClock::advanceTo(qint64 time)
{
    // The earliest is found afresh each round, because a fired callback may arm or disarm timers.
    // Two timers both due at 100, started A then B, fire A then B.
    for (;;) {
        const auto next = std::min_element(m_armed.begin(), m_armed.end(), [](const Armed &a, const Armed &b) {
            return a.dueAt != b.dueAt ? a.dueAt < b.dueAt : a.order < b.order;
        });
        if (next == m_armed.end() || next->dueAt > time)
            break;
        // The max keeps the clock from going back when a timer armed for a past moment fires.
        m_now = std::max(m_now, next->dueAt);
        next->timer->fire(); // disarms it; what it does may arm others
    }
    m_now = std::max(m_now, time);
}
