#include "ScanPass.h"

#include "PageCapture.h"
#include "PageScripts.h"

#include <QUrl>

#include <algorithm>

ScanPass::ScanPass(ScanPage &page, ScanClock &clock, QString baseAddress, QObject *parent)
    : QObject(parent), m_page(page), m_clock(clock), m_gap(clock, [this] { startVisit(); })
{
    // The gap between two pages counts from when the browser began to load the page asked for before (a view
    // that was not ready yet carries a navigation out later than it was asked).
    connect(&m_page, &ScanPage::loadStarted, this, [this](const QUrl &url) {
        if (!m_lastStartSeen && !m_lastRequested.isEmpty() &&
            VisitRules::samePatient(url, QUrl(m_lastRequested))) {
            m_lastStartSeen = true;
            m_lastNavigation = now();
        }
    });
    m_rules.base = std::move(baseAddress);
    m_makeVisit = [this](const VisitRules &rules, const QString &address, const QString &previous) {
        return std::make_unique<PageVisit>(m_page, m_clock, rules, address, previous);
    };
}

QString ScanPass::patientAddress(int row) const
{
    // The identifier goes in as it stands: the web application's own links do the same.
    return m_rules.base + QStringLiteral("patients/view/") + patientId(row) + QStringLiteral("#tab_tabHistory");
}

std::vector<int> ScanPass::everyDataRow() const
{
    std::vector<int> rows;
    for (int row = 1; m_table && row <= m_table->dataRowCount(); ++row)
        rows.push_back(row);
    return rows;
}

QString ScanPass::emptyHistoryText()
{
    return tr("The patient history is empty.");
}

QString ScanPass::patientId(int row) const
{
    return m_table ? m_table->cell(ReportTable::kPatientId, row) : QString();
}

QString ScanPass::refusalReason(const QString &id)
{
    if (!PageCapture::isPlainFileName(id))
        return tr("The patient identifier \"%1\" cannot name a page file; the patient was not visited.").arg(id);
    // The browser decodes escapes such as "%2e%2e" and "%2f" before it goes anywhere, and a "#" cuts the
    // address short: such an identifier would show another page than the patient's.
    const QString decoded = QUrl::fromPercentEncoding(id.toUtf8());
    if (id.contains(u'#') || (decoded != id && !PageCapture::isPlainFileName(decoded)))
        return tr("The patient identifier \"%1\" would lead the browser to another address; the patient was not "
                  "visited.")
            .arg(id);
    return {};
}

void ScanPass::start(std::shared_ptr<const ReportTable> table)
{
    m_table = std::move(table);
    m_failures.clear();
    m_emptyHistories.clear();
    m_earlyRows.clear();
    m_captured.clear();
    m_matches = 0;
    m_selfCheckFailed = false;
    begin(everyDataRow());
}

void ScanPass::startFrom(std::shared_ptr<const ReportTable> table, const ScanResumePoint &done)
{
    m_table = std::move(table);
    m_failures = done.failures;
    m_emptyHistories = done.emptyHistories;
    m_earlyRows.clear(); // the journal's unconfirmed ones are not done: visited again
    m_matches = done.matches;
    m_selfCheckFailed = false;
    m_captured = done.donePatients;
    for (const FailedRow &failure : done.failures)
        m_captured.remove(failure.patientId);
    begin(everyDataRow(), done.donePatients);
}

void ScanPass::retryFailed()
{
    std::vector<int> rows;
    for (const FailedRow &failure : m_failures) {
        rows.push_back(failure.row);
        emit rowReopened(failure);
    }
    // A pass that was stopped before its end also owes the rows it never reached.
    if (!m_completed)
        rows.insert(rows.end(), m_rows.begin() + static_cast<std::ptrdiff_t>(m_index), m_rows.end());
    m_failures.clear();
    // Patients captured already (by this scan or the one it went on from) are passed over.
    begin(std::move(rows), m_captured);
}

bool ScanPass::hasRowsToRetry() const
{
    return !isRunning() && (!m_failures.empty() || (!m_completed && m_index < m_rows.size()));
}

void ScanPass::begin(std::vector<int> rows, QSet<QString> visited)
{
    endVisit();
    // Pages count their own work only while a pass needs to know.
    m_page.setStartupScript(m_rules.mode == CaptureMode::Ready ? PageScripts::readiness(m_rules.settleMs)
                                                               : QString());
    m_rules.answerTimeoutMs = m_answerTimeoutMs >= 0 ? m_answerTimeoutMs : std::max(10000, 5 * m_rules.settleMs);
    m_rows = std::move(rows);
    m_visited = std::move(visited);
    m_visitedBefore = static_cast<int>(m_visited.size());
    m_run.clear();
    m_runKind = FailureRun::None;
    m_probation = -1;
    m_visitsMade = 0;
    m_visitsSinceCheck = 0;
    QSet<QString> patients;
    for (int row : m_rows)
        patients.insert(patientId(row));
    m_patientsTotal = static_cast<int>(patients.size());
    m_index = 0;
    m_row = 0;
    m_passStart = now(); // the clock itself runs on: the gap between pages spans passes
    m_pausedMs = 0;
    m_pausedSince = -1;
    m_state = State::Running; // running from here: a stop while rows are passed over is heard
    if (m_rows.empty()) {
        finish(true);
        return;
    }
    advance();
}

void ScanPass::stop()
{
    if (m_state == State::Idle)
        return;
    // The row in hand was not done: it counts as not reached, for a retry.
    if (m_rowOpen && m_index > 0)
        --m_index;
    finish(false);
}

void ScanPass::forget(std::shared_ptr<const ReportTable> table)
{
    stop();
    m_table = std::move(table);
    m_completed = true;
    m_captured.clear();
    m_rows.clear();
    m_index = 0;
    m_row = 0;
    m_run.clear();
    m_earlyRows.clear();
    m_emptyHistories.clear();
    if (!m_failures.empty()) {
        m_failures.clear();
        emit failuresChanged();
    }
}

void ScanPass::resume()
{
    if (m_state != State::Paused)
        return;
    m_state = State::Running;
    if (m_pausedSince >= 0)
        m_pausedMs += now() - m_pausedSince;
    m_pausedSince = -1;
    // The rows that failed alike were handed back when the scan paused: go on from the first.
    if (m_pauseKind == PauseKind::FailingAlike)
        advance();
    else
        visitRow(m_row);
}

void ScanPass::advance()
{
    // Rows of a patient already visited in this pass, and identifiers that cannot be visited safely, are
    // passed over at once; the first row that needs a visit is visited.
    while (m_index < m_rows.size()) {
        const int row = m_rows[m_index++];
        m_row = row;
        emit rowStarted(row);
        const QString id = patientId(row);
        if (m_visited.contains(id)) {
            emitProgress();
            continue;
        }
        m_visited.insert(id);
        const QString refusal = refusalReason(id);
        if (!refusal.isEmpty()) {
            if (!fail({refusal, FailureRun::None, {}}))
                return;
            continue;
        }
        visitRow(row);
        emitProgress();
        return;
    }
    // Tarvel went away on the last rows, too few for a run: those rows wait for it as a run would, rather than
    // the scan calling itself complete while they could not be visited.
    if (m_runKind == FailureRun::Unreachable && !m_run.empty()) {
        pause(PauseKind::FailingAlike);
        return;
    }
    finish(true);
}

void ScanPass::visitRow(int row)
{
    endVisit();
    m_rowOpen = true;
    m_requested = patientAddress(row);
    const qint64 sinceLast = m_lastNavigation < 0 ? kMinRequestGapMs : now() - m_lastNavigation;
    if (sinceLast < kMinRequestGapMs)
        m_gap.start(kMinRequestGapMs - sinceLast);
    else
        startVisit();
}

void ScanPass::startVisit()
{
    VisitRules rules = m_rules;
    // Capture when ready checks itself on the first pages and then on one in so many.
    rules.selfCheck = m_rules.mode == CaptureMode::Ready &&
                      (m_visitsMade < kSelfCheckFirstPages || m_visitsSinceCheck + 1 >= kSelfCheckEvery);
    m_visitsSinceCheck = rules.selfCheck ? 0 : m_visitsSinceCheck + 1;
    ++m_visitsMade;
    m_visitDecidedEarly = false;
    std::unique_ptr<Visit> visit = m_makeVisit(rules, m_requested, m_lastRequested);
    visit->setParent(this);
    const int row = m_row;
    connect(visit.get(), &Visit::captured, this,
            [this, row](const QString &answer) { emit captured(row, answer); });
    connect(visit.get(), &Visit::historyEmpty, this, [this, row] { emit historyEmpty(row); });
    connect(visit.get(), &Visit::decidedEarly, this, [this] { m_visitDecidedEarly = true; });
    connect(visit.get(), &Visit::selfChecked, this, [this](bool agreed) {
        if (!agreed) {
            giveUpReadyMode();
        } else if (!m_earlyRows.empty()) {
            m_earlyRows.clear(); // the rows decided early since the last check stand
            emit earlyRowsConfirmed();
        }
    });
    connect(visit.get(), &Visit::failed, this, &ScanPass::failAndGoOn);
    connect(visit.get(), &Visit::signInNeeded, this, [this] { pause(PauseKind::SignIn); });
    connect(visit.get(), &Visit::settleDelayPassed, this, [this, row] { emit settleDelayPassed(row); });
    connect(visit.get(), &Visit::capturing, this, [this, row] { emit captureRequested(row); });
    m_visit.reset(visit.release());
    m_lastRequested = m_requested;
    m_lastNavigation = now();
    m_lastStartSeen = false;
    emit pageRequested(row, m_requested);
    m_visit->start();
}

void ScanPass::endVisit()
{
    m_gap.stop();
    if (m_visit) {
        m_visit->cancel();
        m_visit.reset(); // deleted once the signal that may have ended it has returned
    }
}

void ScanPass::captureProcessed(bool matched)
{
    if (m_state != State::Running || !m_rowOpen)
        return;
    if (matched)
        ++m_matches;
    m_captured.insert(patientId(m_row));
    m_rowOpen = false;
    m_run.clear();
    noteDecidedRow(matched, false);
    advance();
}

void ScanPass::emptyHistoryProcessed()
{
    if (m_state != State::Running || !m_rowOpen)
        return;
    m_emptyHistories.push_back({m_row, patientId(m_row), emptyHistoryText()});
    m_captured.insert(patientId(m_row));
    m_rowOpen = false;
    m_run.clear();
    noteDecidedRow(false, true);
    advance();
}

void ScanPass::noteDecidedRow(bool matched, bool empty)
{
    if (!m_visitDecidedEarly)
        return;
    m_earlyRows.push_back({m_index - 1, m_row, matched, empty});
    emit decidedEarly(m_row);
}

void ScanPass::giveUpReadyMode()
{
    m_rules.mode = CaptureMode::Fixed;
    // Every row decided early since the last good check is visited again, right after the row in hand. They are
    // handed back before the journal hears of the fixed pace: a kill in between resumes them in ready mode, which
    // checks itself again.
    std::vector<int> again;
    for (const EarlyRow &early : m_earlyRows) {
        const QString id = patientId(early.row);
        m_visited.remove(id);
        m_captured.remove(id);
        if (early.matched) {
            --m_matches;
            emit captureWithdrawn(early.row);
        }
        if (early.empty) {
            m_emptyHistories.erase(std::remove_if(m_emptyHistories.begin(), m_emptyHistories.end(),
                                                  [&](const FailedRow &e) { return e.row == early.row; }),
                                   m_emptyHistories.end());
        }
        emit rowReopened({early.row, id, tr("Visited again at the fixed pace.")});
        again.push_back(early.row);
    }
    m_earlyRows.clear();
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(m_index), again.begin(), again.end());
    emit failuresChanged();
    if (!m_selfCheckFailed) {
        m_selfCheckFailed = true;
        emit readyModeGivenUp();
    }
}

void ScanPass::captureFailed(const QString &message)
{
    if (m_state != State::Running || !m_rowOpen)
        return;
    failAndGoOn({message, FailureRun::None, {}});
}

void ScanPass::captureNotStored(const QString &reason)
{
    if (m_state != State::Running || !m_rowOpen)
        return;
    pause(PauseKind::Storage, reason);
}

bool ScanPass::fail(const VisitFailure &visitFailure)
{
    m_rowOpen = false;
    FailedRow failure{m_row, patientId(m_row), visitFailure.message};
    m_failures.push_back(failure);
    emit rowFailed(failure);
    if (m_state == State::Idle)
        return false;
    const std::ptrdiff_t place = static_cast<std::ptrdiff_t>(m_index) - 1;
    if (place == m_probation) {
        // The first row of a run handed back, failing the same way again after Resume: it stays failed and
        // starts no new run, so the scan gets past it.
        m_probation = -1;
        if (visitFailure.run == m_probationKind) {
            m_run.clear();
            m_runKind = FailureRun::None;
            return true;
        }
    }
    const bool sameRun = visitFailure.run != FailureRun::None && visitFailure.run == m_runKind &&
                         (visitFailure.run != FailureRun::Unreachable || visitFailure.detail == m_runDetail);
    if (!sameRun) {
        m_run.clear();
        m_runKind = visitFailure.run;
        m_runDetail = visitFailure.detail;
        m_runExample = visitFailure.message;
    }
    if (visitFailure.run != FailureRun::None)
        m_run.push_back(m_index - 1);
    return true;
}

void ScanPass::failAndGoOn(const VisitFailure &failure)
{
    if (!fail(failure))
        return;
    // Several rows in a row failing alike say something is wrong with Tarvel or the sign-in: more of the same
    // would only fail the whole report.
    if (m_run.size() >= kRowsFailingAlikeToPause)
        pause(PauseKind::FailingAlike);
    else
        advance();
}

void ScanPass::pause(PauseKind kind, const QString &reason)
{
    endVisit();
    m_state = State::Paused;
    m_pauseKind = kind;
    if (m_pausedSince < 0)
        m_pausedSince = now();
    switch (kind) {
    case PauseKind::SignIn: emit signInNeeded(m_row); break;
    case PauseKind::Storage: emit storageFailed(m_row, reason); break;
    case PauseKind::FailingAlike: {
        // The run goes back in the queue now, not on Resume: a scan closed or killed while it waits still
        // visits these rows when it is resumed from its journal.
        const std::size_t first = m_run.front();
        for (std::size_t i = 0; i < m_run.size(); ++i) {
            m_visited.remove(patientId(m_rows[m_run[i]]));
            emit rowReopened(m_failures.back());
            m_failures.pop_back();
        }
        const FailureRun kind = m_runKind;
        m_run.clear();
        m_runKind = FailureRun::None;
        m_index = first;
        m_probation = static_cast<std::ptrdiff_t>(first);
        m_probationKind = kind;
        if (m_state != State::Paused)
            return; // its journal could not be written: the scan has stopped
        m_row = m_rows[first];
        emit rowStarted(m_row);
        emit failuresChanged();
        emitProgress();
        if (kind == FailureRun::Unreachable)
            emit tarvelUnreachable(m_row, m_runDetail);
        else
            emit rowsFailingAlike(m_row, kind, m_runExample);
        break;
    }
    }
}

void ScanPass::finish(bool completed)
{
    endVisit();
    m_state = State::Idle;
    m_completed = completed;
    m_rowOpen = false;
    emitProgress();
    emit finished(completed, static_cast<int>(m_failures.size()));
}

void ScanPass::emitProgress()
{
    ScanProgress progress;
    progress.row = m_row;
    progress.reportRows = m_table ? m_table->dataRowCount() : 0;
    progress.position = static_cast<int>(m_index);
    progress.maximum = static_cast<int>(m_rows.size()) + 1;
    progress.matches = m_matches;
    progress.failures = static_cast<int>(m_failures.size());
    progress.emptyHistories = static_cast<int>(m_emptyHistories.size());
    // Patients still to visit, at the pace of the time spent visiting so far (a pause waits for a person, not
    // for Tarvel); the settle delay before there is a pace.
    const int visited = static_cast<int>(m_visited.size());
    const int left = m_patientsTotal - visited + (m_state == State::Idle ? 0 : 1);
    const int visitedNow = visited - m_visitedBefore;
    const qint64 waited = m_pausedMs + (m_pausedSince >= 0 ? now() - m_pausedSince : 0);
    const qint64 perPatient =
        visitedNow > 1 ? std::max<qint64>(0, now() - m_passStart - waited) / (visitedNow - 1) : m_rules.settleMs;
    progress.msLeft = m_state == State::Idle ? 0 : std::max(0, left) * perPatient;
    emit progressChanged(progress);
}
