// How long a pass has left: the patients still to decide at the pace so far, where the pace counts only the time
// spent visiting (a pause waits for a person, not for Tarvel). Times are the scan clock's.
#pragma once

#include <QtGlobal>

class TimeLeft final {
public:
    void start(qint64 now);
    void pause(qint64 now);
    void resume(qint64 now);
    // The time spent visiting since start.
    qint64 workedMs(qint64 now) const;
    // left patients still to decide, done decided in this pass so far; guessMs each before there is a pace.
    qint64 msLeft(qint64 now, int done, int left, qint64 guessMs) const;

private:
    qint64 m_start = 0;
    qint64 m_pausedMs = 0;
    qint64 m_pausedSince = -1;
};
