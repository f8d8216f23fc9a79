// How fast a scan asks Tarvel for pages, the way a careful crawler goes: it starts with one page in flight and
// takes one more with every page that loads well, up to its most; when Tarvel refuses a page as too busy
// (honouring how long it asks to be left alone), does not answer in time, or its pages load much slower than they
// did, it halves the pages in flight and doubles the gap between two requests, and comes back slowly. Two pages
// are never asked for closer together than kMinGapMs. Times are the scan clock's; nothing here has a timer of its
// own.
#pragma once

#include <QtGlobal>

#include <vector>

class ScanPace final {
public:
    static constexpr int kMinGapMs = 500;
    static constexpr int kMostGapMs = 8000;
    // Good loads one after the other before the pace quickens by a step once it has had to slow down (before
    // that, every good load quickens it, up to the most).
    static constexpr int kGoodLoadsToQuicken = 6;
    // The first loads say how long a page takes here; a load this many times as long is a slower one.
    static constexpr int kLoadsToMeasure = 3;
    static constexpr int kSlowerTimes = 3;
    static constexpr int kSlowLoadFloorMs = 1500; // a load quicker than this is never slow
    // How long Tarvel may ask to be left alone before the pass waits no longer than this.
    static constexpr int kMostRetryAfterMs = 5 * 60 * 1000;

    // mostInFlight 1 is one page at a time.
    explicit ScanPace(int mostInFlight = 1);

    int mostInFlight() const { return m_most; }
    // Pages that may be in flight now, and the gap between two requests.
    int inFlight() const { return m_inFlight; }
    int gapMs() const { return m_gapMs; }
    // When the next page may be asked for, the last one having been asked for at lastRequestAt (-1: none yet).
    qint64 nextRequestAt(qint64 lastRequestAt) const;

    // A page asked for at requestedAt loaded in loadMs.
    void loaded(qint64 requestedAt, qint64 loadMs);
    // Tarvel refused a page asked for at requestedAt as too busy, or did not answer it in time; retryAfterMs is
    // how long it asked to be left alone (-1: it did not say). now is the time of the refusal.
    void slowDown(qint64 requestedAt, qint64 now, qint64 retryAfterMs = -1);

    // How many times the pace has slowed down.
    int slowDowns() const { return m_slowDowns; }

private:
    void quicken();

    int m_most;
    int m_inFlight = 1;
    int m_gapMs = kMinGapMs;
    int m_goodLoads = 0;
    int m_slowDowns = 0;
    qint64 m_slowedAt = -1;  // when it last slowed down: pages asked for before then do not slow it again
    qint64 m_notBefore = -1; // Tarvel asked to be left alone until then
    std::vector<qint64> m_firstLoads;
    qint64 m_usualLoadMs = -1; // how long a page took here at first
};
