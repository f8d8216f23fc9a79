// Rows one after the other, in report order, that fail alike: three of them tell of Tarvel or the sign-in
// rather than of the patients, and the scan pauses at the first of them instead of failing the whole report.
// After Resume the first of them is on probation: failing the same way again, it stays failed and starts no new
// run, so that the scan always gets past it.
#pragma once

#include "PageVisit.h"

#include <QString>

#include <cstddef>
#include <vector>

class FailureRuns final {
public:
    static constexpr int kRowsToPause = 3;

    // The row at place (its place in the pass) was decided well: any run ends.
    void succeeded();
    // The row at place failed so; true when that makes a run to pause for.
    bool failed(std::size_t place, const VisitFailure &failure);
    // The run in hand: the places of its rows, in order, how they failed, and the first one's reason.
    const std::vector<std::size_t> &run() const { return m_run; }
    FailureRun kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString example() const { return m_example; }
    // The scan paused for the run: its rows go back in the queue and the first is on probation.
    void handedBack();
    // Resumed only to see whether the trouble is over (a try of the scan's own): the first row failing the same
    // way again is handed back with its run, never kept failed.
    void noProbation() { m_probation = -1; }
    // A run of rows that could not reach Tarvel is open (the report's last rows, too few for a pause).
    bool unreachableRunOpen() const { return m_kind == FailureRun::Unreachable && !m_run.empty(); }
    void clear();

private:
    std::vector<std::size_t> m_run;
    FailureRun m_kind = FailureRun::None;
    QString m_detail;
    QString m_example;
    std::ptrdiff_t m_probation = -1;
    FailureRun m_probationKind = FailureRun::None;
};
