#include "FailureRuns.h"

void FailureRuns::succeeded()
{
    m_run.clear();
    m_kind = FailureRun::None;
}

bool FailureRuns::failed(std::size_t place, const VisitFailure &failure)
{
    if (static_cast<std::ptrdiff_t>(place) == m_probation) {
        // The first row of a run handed back, failing the same way again after Resume: it stays failed and
        // starts no new run, so the scan gets past it.
        m_probation = -1;
        if (failure.run == m_probationKind) {
            succeeded();
            return false;
        }
    }
    const bool sameRun = failure.run != FailureRun::None && failure.run == m_kind &&
                         (failure.run != FailureRun::Unreachable || failure.detail == m_detail);
    if (!sameRun) {
        m_run.clear();
        m_kind = failure.run;
        m_detail = failure.detail;
        m_example = failure.message;
    }
    if (failure.run != FailureRun::None)
        m_run.push_back(place);
    return static_cast<int>(m_run.size()) >= kRowsToPause;
}

void FailureRuns::handedBack()
{
    if (m_run.empty())
        return;
    m_probation = static_cast<std::ptrdiff_t>(m_run.front());
    m_probationKind = m_kind;
    succeeded();
}

void FailureRuns::clear()
{
    succeeded();
    m_probation = -1;
    m_probationKind = FailureRun::None;
}
