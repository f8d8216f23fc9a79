// Every timer of a scan reads one clock. The program's runs on the event loop; a test plays its own by hand,
// so that no test of the scan waits on the wall clock and every timer fires at the very moment it is due.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <vector>

class ScanTimer;

class ScanClock {
public:
    virtual ~ScanClock() = default;
    // Milliseconds from a fixed point.
    virtual qint64 now() const = 0;

private:
    friend class ScanTimer;
    virtual void arm(ScanTimer &timer, qint64 dueAt) = 0;
    virtual void disarm(ScanTimer &timer) = 0;
};

// A one-shot timer on a scan clock.
class ScanTimer final {
    Q_DISABLE_COPY_MOVE(ScanTimer)
public:
    ScanTimer(ScanClock &clock, std::function<void()> timeout);
    ~ScanTimer();
    // Starts (or starts again) so that it fires ms from now.
    void start(qint64 ms);
    void stop();
    bool isActive() const { return m_dueAt >= 0; }
    qint64 dueAt() const { return m_dueAt; } // on the clock; -1 when not active
    // The clock says it is due.
    void fire();

private:
    friend class SystemScanClock;
    ScanClock &m_clock;
    std::function<void()> m_timeout;
    qint64 m_dueAt = -1;
    QTimer m_eventLoopTimer; // used by the program's clock only
};

// The program's clock: the time since it was made, timers on the event loop.
class SystemScanClock final : public ScanClock {
public:
    SystemScanClock() { m_elapsed.start(); }
    qint64 now() const override { return m_elapsed.elapsed(); }

private:
    void arm(ScanTimer &timer, qint64 dueAt) override;
    void disarm(ScanTimer &timer) override;
    QElapsedTimer m_elapsed;
};

// A clock that moves only when told to, firing each timer at its own due time, earliest first.
class ManualScanClock final : public ScanClock {
public:
    qint64 now() const override { return m_now; }
    void advanceTo(qint64 time);
    void advance(qint64 ms) { advanceTo(m_now + ms); }
    int armedTimers() const { return static_cast<int>(m_armed.size()); }

private:
    void arm(ScanTimer &timer, qint64 dueAt) override;
    void disarm(ScanTimer &timer) override;
    struct Armed {
        qint64 dueAt;
        quint64 order; // timers due at the same moment fire in the order they were started
        ScanTimer *timer;
    };
    std::vector<Armed> m_armed;
    qint64 m_now = 0;
    quint64 m_order = 0;
};
