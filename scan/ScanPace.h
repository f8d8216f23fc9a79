// How fast a scan asks Tarvel for pages, the way a careful crawler goes: it starts with one page in flight and
// takes one more with every page that loads well, up to its most. When Tarvel refuses a page as too busy, the pace
// learns the rate it refused (the requests of the last stretch) and keeps below it for the rest of the pass, and
// no request goes out inside the wait Tarvel named (or, where it named none, a careful wait of its own). When a
// page does not answer in time, or loads much slower than pages do now (a moving average, so a Tarvel that is
// slow for good is the new normal), it halves the pages in flight and comes back slowly. One page at a time is the
// slowest it goes but for Tarvel's own refusals. Two pages are never asked for closer together than kMinGapMs.
// Times are the scan clock's; nothing here has a timer of its own.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <deque>

class ScanPace final {
public:
    static constexpr int kMinGapMs = 500;
    static constexpr int kMostGapMs = 8000;
    // Good loads one after the other before the pace quickens by a step once it has had to slow down (before
    // that, every good load quickens it, up to the most).
    static constexpr int kGoodLoadsToQuicken = 6;
    // Each load's weight in the moving average of how long a page takes now.
    static constexpr double kLoadWeight = 0.25;
    // A load this many times the average is a slower one (and never one quicker than kSlowLoadFloorMs).
    static constexpr int kSlowerTimes = 3;
    static constexpr int kSlowLoadFloorMs = 1500;
    // How long Tarvel may ask to be left alone before the pass waits no longer than this (a day: a longer wait
    // is no wait a scan can keep).
    static constexpr qint64 kMostRetryAfterMs = 24 * 60 * 60 * 1000;
    // A refusal that names no wait (or whose wait cannot be read) is waited out this long from when that is
    // known, doubled with each refusal in a row, at most kMostUnsaidWaitMs.
    static constexpr int kUnsaidWaitMs = 10000;
    static constexpr int kMostUnsaidWaitMs = 60000;
    // The requests of this last stretch before a refusal tell the rate Tarvel refused; the pace then keeps to
    // this share of it.
    static constexpr int kRateWindowMs = 10000;
    static constexpr double kShareOfRefusedRate = 0.8;

    // Why the pace is below its most now.
    enum class Why { Nothing, Refused, SlowAnswers, NoAnswer };

    // mostInFlight 1 is one page at a time.
    explicit ScanPace(int mostInFlight = 1);

    int mostInFlight() const { return m_most; }
    // Another most (the user changed the pace of a paused scan); what was learned of Tarvel stays.
    void setMostInFlight(int most)
    {
        m_most = std::max(1, most);
        m_inFlight = std::min(m_inFlight, m_most);
    }
    // Pages that may be in flight now, and the gap between two requests.
    int inFlight() const { return m_inFlight; }
    int gapMs() const { return m_gapMs; }
    // When the next page may be asked for, the last one having been asked for at lastRequestAt (-1: none yet).
    qint64 nextRequestAt(qint64 lastRequestAt) const;
    Why why() const;
    // The gap it keeps below the rate Tarvel refused (kMinGapMs until it refused), and until when Tarvel asked to
    // be left alone (-1: it did not).
    int floorGapMs() const { return m_floorGapMs; }
    qint64 notBefore() const { return m_notBefore; }

    // A page was asked for at that moment.
    void requested(qint64 at);
    // A page asked for at requestedAt loaded in loadMs.
    void loaded(qint64 requestedAt, qint64 loadMs);
    // Tarvel refused a page asked for at requestedAt as too busy, at now.
    void refused(qint64 requestedAt, qint64 now);
    // What the refusal asked: to be left alone for retryAfterMs from now (-1: it named no wait, or it could not
    // be read: a careful wait from now, the latest word of Tarvel's).
    void askedToWait(qint64 now, qint64 retryAfterMs);
    // A page asked for at requestedAt did not answer in time, at now.
    void timedOut(qint64 requestedAt, qint64 now);

    // How many times the pace has slowed down.
    int slowDowns() const { return m_slowDowns; }

private:
    // Slows down for a trouble of pages asked for from requestedAt on; false when it was slowed for it already.
    bool slowDown(qint64 requestedAt, qint64 now, Why why);
    void quicken();

    int m_most;
    int m_inFlight = 1;
    int m_gapMs = kMinGapMs;
    int m_floorGapMs = kMinGapMs; // below the rate Tarvel refused: the gap never comes back under it
    int m_goodLoads = 0;
    int m_slowDowns = 0;
    Why m_why = Why::Nothing;
    qint64 m_slowedAt = -1;  // when it last slowed down: pages asked for before then do not slow it again
    qint64 m_notBefore = -1; // Tarvel asked to be left alone until then
    int m_refusalsInARow = 0;
    double m_averageLoadMs = -1;
    std::deque<qint64> m_requests; // of the last rate window
};
