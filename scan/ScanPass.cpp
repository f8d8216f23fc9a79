#include "ScanPass.h"

#include "FileNames.h"
#include "PageScripts.h"

#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <utility>

ScanPass::ScanPass(std::vector<ScanPage *> pages, ScanClock &clock, QString baseAddress, QObject *parent)
    : QObject(parent), m_pages(std::move(pages)), m_clock(clock), m_gap(clock, [this] { pump(); })
{
    m_lastAddressOf.resize(m_pages.size());
    // The gap between two pages counts from when the browser began to load the page asked for before (a view
    // that was not ready yet carries a navigation out later than it was asked).
    for (ScanPage *page : m_pages) {
        connect(page, &ScanPage::loadStarted, this, [this](const QUrl &url) {
            if (!m_lastStartSeen && !m_lastRequested.isEmpty() &&
                VisitRules::samePatient(url, QUrl(m_lastRequested))) {
                m_lastStartSeen = true;
                m_lastNavigation = now();
                if (m_state == State::Running)
                    m_gap.start(0); // the next page may be asked for from this start on
            }
        });
    }
    m_rules.base = std::move(baseAddress);
    m_makeVisit = [this](ScanPage &page, const VisitRules &rules, const QString &address,
                         const QString &previous) {
        return std::make_unique<PageVisit>(page, m_clock, rules, address, previous);
    };
}

QString ScanPass::patientAddress(int row) const
{
    return m_rules.patientAddress(patientId(row));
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
    if (!FileNames::isPlainFileName(id))
        return tr("The patient identifier \"%1\" cannot name a page file; the patient was not visited.").arg(id);
    // The browser decodes escapes such as "%2e%2e" and "%2f" before it goes anywhere, and a "#" cuts the
    // address short: such an identifier would show another page than the patient's.
    const QString decoded = QUrl::fromPercentEncoding(id.toUtf8());
    if (id.contains(u'#') || (decoded != id && !FileNames::isPlainFileName(decoded)))
        return tr("The patient identifier \"%1\" would lead the browser to another address; the patient was not "
                  "visited.")
            .arg(id);
    return {};
}

const Visit *ScanPass::visitOf(int row) const
{
    for (const auto &[place, flight] : m_flights) {
        if (m_rows[place] == row)
            return flight.visit.get();
    }
    return nullptr;
}

int ScanPass::pageOfRowInHand() const
{
    return m_pageInHand;
}

void ScanPass::start(std::shared_ptr<const ReportTable> table)
{
    m_table = std::move(table);
    m_failures.clear();
    m_emptyHistories.clear();
    m_notes.clear();
    m_captured.clear();
    m_matches = 0;
    begin(everyDataRow());
}

void ScanPass::startFrom(std::shared_ptr<const ReportTable> table, const ScanResumePoint &done)
{
    m_table = std::move(table);
    m_failures = done.failures;
    m_emptyHistories = done.emptyHistories;
    m_notes.clear();
    for (const auto &[row, note] : done.notes) {
        m_notes.insert(row, note);
        emit rowNoted(row, note);
    }
    m_matches = done.matches;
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
    // A pass that was stopped before its end also owes the rows it never decided.
    if (!m_completed)
        rows.insert(rows.end(), m_rows.begin() + static_cast<std::ptrdiff_t>(m_order.next()), m_rows.end());
    m_failures.clear();
    // Patients captured already (by this scan or the one it went on from) are passed over.
    const int retrying = static_cast<int>(rows.size());
    begin(std::move(rows), m_captured);
    m_retrying = retrying;
    emitProgress();
}

bool ScanPass::hasRowsToRetry() const
{
    return !isRunning() && (!m_failures.empty() || (!m_completed && m_order.next() < m_rows.size()));
}

void ScanPass::setSeveralAtOnce(bool several)
{
    m_severalAtOnce = several;
    if (m_state == State::Paused)
        m_pace.setMostInFlight(mostPagesAtOnce()); // what the pace learned of Tarvel stays
}

int ScanPass::mostPagesAtOnce() const
{
    return m_severalAtOnce ? std::min<int>(kMostPagesAtOnce, static_cast<int>(m_pages.size())) : 1;
}

void ScanPass::begin(std::vector<int> rows, QSet<QString> done)
{
    cancelFlights();
    m_gap.stop();
    // Every page counts its own work, so that a page still working after its settle delay is waited for.
    const QString readiness = PageScripts::readiness(m_rules.settleMs);
    for (ScanPage *page : m_pages)
        page->setStartupScript(readiness);
    m_rules.answerTimeoutMs = std::max(10000, 5 * m_rules.settleMs);
    m_rows = std::move(rows);
    if (m_table)
        m_patients = PatientDirectory::of(*m_table);
    m_retrying = 0;
    m_doneBefore = std::move(done);
    m_placeOfPatient.clear();
    m_again.clear();
    m_retriedAfterRefusal.clear();
    m_visitedAgain.clear();
    m_askedBeforePause.clear();
    m_setAside.clear();
    m_pagesShown = 0;
    m_lastShownPlace.reset();
    m_probed = false;
    m_order.restart(0);
    m_nextPlace = 0;
    m_pageOfPlace.assign(m_rows.size(), -1);
    m_waitingUntil = -1;
    m_runs.clear();
    m_pace = ScanPace(mostPagesAtOnce());
    QSet<QString> patients;
    for (int row : m_rows)
        patients.insert(patientId(row));
    m_patientsTotal = static_cast<int>((patients - m_doneBefore).size());
    m_decidedInPass = 0;
    m_timeLeft.start(now());
    m_row = 0;
    m_pageInHand = -1;
    m_state = State::Running; // running from here: a stop while rows are passed over is heard
    if (m_rows.empty()) {
        finish(true);
        return;
    }
    setRowInHand();
    pump();
}

void ScanPass::pump()
{
    if (m_state != State::Running)
        return;
    m_gap.stop();
    while (m_state == State::Running) {
        const bool again = !m_again.empty();
        if (!again && m_nextPlace >= m_rows.size())
            break;
        const std::size_t place = again ? m_again.front() : m_nextPlace;
        const QString id = patientId(m_rows[place]);
        if (!again) {
            // A patient done before, or visited at an earlier row of this pass: passed over at once.
            const auto earlier = m_placeOfPatient.constFind(id);
            if (m_doneBefore.contains(id) || (earlier != m_placeOfPatient.cend() && *earlier < place)) {
                ++m_nextPlace;
                m_order.put(place, {});
                continue;
            }
            const QString refusal = refusalReason(id);
            if (!refusal.isEmpty()) {
                ++m_nextPlace;
                m_placeOfPatient.insert(id, place);
                m_order.put(place, {Outcome::Kind::Failed, {}, {}, {refusal, FailureRun::None, {}}, {}});
                continue;
            }
        }
        // A visit needs room in flight, a page of its own and the gap since the page asked for before; while
        // Tarvel says it is too busy, and until it has said for how long, nothing more is asked for.
        if (static_cast<int>(m_flights.size()) >= m_pace.inFlight() ||
            std::any_of(m_flights.cbegin(), m_flights.cend(), [](const auto &f) { return f.second.tooBusy; }))
            break;
        int page = -1;
        for (int p = 0; p < static_cast<int>(m_pages.size()) && page < 0; ++p) {
            if (std::none_of(m_flights.cbegin(), m_flights.cend(),
                             [p](const auto &flight) { return flight.second.page == p; }))
                page = p;
        }
        if (page < 0)
            break;
        // The page asked for last has not begun to load yet (a view not ready carries its navigation out late):
        // Tarvel has not heard of it, and the gap counts from when it does.
        if (!m_lastStartSeen && m_lastNavigation >= 0 && now() < m_lastNavigation + kMostWaitForStartMs) {
            m_gap.start(m_lastNavigation + kMostWaitForStartMs - now());
            break;
        }
        const qint64 at = m_pace.nextRequestAt(m_lastNavigation);
        if (now() < at) {
            m_gap.start(at - now());
            // A wait Tarvel asked for is said, not shown as a scan that stands still.
            if (at - now() > m_pace.gapMs() && m_waitingUntil != at) {
                m_waitingUntil = at;
                emitProgress();
            }
            break;
        }
        m_waitingUntil = -1;
        // The copies of the program on this computer take their turns: together they keep one pace.
        if (m_paceRecord) {
            if (const qint64 wait = m_paceRecord->takeTurn(m_pace.gapMs()); wait > 0) {
                m_gap.start(wait);
                if (!std::exchange(m_sharing, true))
                    emitProgress();
                break;
            }
            m_sharing = false;
        }
        if (again) {
            m_again.erase(m_again.begin());
        } else {
            ++m_nextPlace;
            m_placeOfPatient.insert(id, place);
        }
        startVisit(place, page);
    }
    // Rows set aside with no other patient left to visit: the page shown last is asked for again to tell
    // whether Tarvel still shows pages; if it cannot tell, Tarvel asks on every page and the scan pauses.
    if (m_state == State::Running && !m_setAside.empty() && m_flights.empty() && m_again.empty() &&
        m_nextPlace >= m_rows.size()) {
        if (!m_probed && m_lastShownPlace) {
            m_probed = true;
            m_again.push_back(*m_lastShownPlace);
            pump();
            return;
        }
        const PauseKind kind = m_setAside.begin()->second;
        pause(kind);
        return;
    }
    handOn();
}

void ScanPass::startVisit(std::size_t place, int page)
{
    const int row = m_rows[place];
    const QString address = patientAddress(row);
    std::unique_ptr<Visit> visit = m_makeVisit(*m_pages[static_cast<std::size_t>(page)], m_rules, address,
                                               m_lastAddressOf[static_cast<std::size_t>(page)]);
    visit->setParent(this);
    visit->setPatient(m_patients, patientId(row));
    const qint64 requestedAt = now();
    connect(visit.get(), &Visit::captured, this,
            [this, place](const QString &answer, const QString &note, const QString &incomplete) {
                visitEnded(place, {Outcome::Kind::Captured, answer, note, {}, incomplete});
            });
    connect(visit.get(), &Visit::historyEmpty, this, [this, place] {
        visitEnded(place, {Outcome::Kind::Empty, {}, {}, {}, {}});
    });
    connect(visit.get(), &Visit::askingTarvel, this, [this] {
        m_lastNavigation = std::max(m_lastNavigation, now());
        if (m_paceRecord)
            m_paceRecord->noteRequest();
    });
    connect(visit.get(), &Visit::tooBusy, this, [this, place, requestedAt] {
        m_pace.refused(requestedAt, now());
        // Every copy here holds back until this one has read how long Tarvel asks to be left alone.
        if (m_paceRecord) {
            m_paceRecord->learnGap(m_pace.floorGapMs());
            m_paceRecord->waitFor(VisitRules::kRetryAfterAskMs + m_rules.answerTimeoutMs);
        }
        if (const auto flight = m_flights.find(place); flight != m_flights.end())
            flight->second.tooBusy = true;
    });
    connect(visit.get(), &Visit::failed, this, [this, place, requestedAt](const VisitFailure &failure) {
        if (failure.slowDown) {
            const auto flight = m_flights.find(place);
            const bool toldBusy = flight != m_flights.end() && flight->second.tooBusy;
            if (failure.run == FailureRun::HttpError) {
                if (!toldBusy)
                    m_pace.refused(requestedAt, now());
                m_pace.askedToWait(now(), failure.retryAfterMs);
                // Tarvel's word holds for every copy of the program here.
                if (m_paceRecord) {
                    m_paceRecord->learnGap(m_pace.floorGapMs());
                    m_paceRecord->waitFor(m_pace.notBefore() - now());
                }
            } else {
                m_pace.timedOut(requestedAt, now());
            }
            // Asking how long to wait was a request of its own: the next page keeps the gap from it too.
            if (toldBusy)
                m_lastNavigation = std::max(m_lastNavigation, now());
            // A page refused as too busy is asked for again once, at the slower pace, before its row fails.
            if (failure.run == FailureRun::HttpError && !m_retriedAfterRefusal.contains(place)) {
                m_retriedAfterRefusal.insert(place);
                m_flights.erase(place);
                m_again.insert(std::upper_bound(m_again.begin(), m_again.end(), place), place);
                pump();
                return;
            }
        }
        visitEnded(place, {Outcome::Kind::Failed, {}, {}, failure, {}});
    });
    connect(visit.get(), &Visit::signInNeeded, this, [this, place] { askedForSignIn(place, PauseKind::SignIn); });
    connect(visit.get(), &Visit::credentialsNeeded, this,
            [this, place] { askedForSignIn(place, PauseKind::Credentials); });
    connect(visit.get(), &Visit::pageLoaded, this,
            [this, requestedAt](qint64 ms) { m_pace.loaded(requestedAt, ms); });
    connect(visit.get(), &Visit::settleDelayPassed, this, [this, row] { emit settleDelayPassed(row); });
    connect(visit.get(), &Visit::capturing, this, [this, row] { emit captureRequested(row); });
    Flight &flight = m_flights[place];
    flight.visit.reset(visit.release());
    flight.page = page;
    flight.requestedAt = requestedAt;
    m_lastAddressOf[static_cast<std::size_t>(page)] = address;
    m_pageOfPlace[place] = page;
    m_lastRequested = address;
    m_lastNavigation = requestedAt;
    m_pace.requested(requestedAt);
    m_lastStartSeen = false;
    emit pageRequested(row, address, page);
    Visit *started = flight.visit.get();
    if (place == m_order.next())
        setRowInHand();
    emitProgress();
    started->start();
}

void ScanPass::askedForSignIn(std::size_t place, PauseKind kind)
{
    const auto before = m_askedBeforePause.constFind(place);
    if (place < m_order.next() || before == m_askedBeforePause.cend() || *before != kind) {
        m_askedBeforePause.insert(place, kind);
        pause(kind);
        return;
    }
    // The same row asks again at once: whether Tarvel asks on every page or on this patient's alone, the next
    // patients' pages tell.
    m_flights.erase(place);
    m_setAside.insert_or_assign(place, kind);
    pump();
}

void ScanPass::failSetAside()
{
    for (const auto &[place, kind] : std::exchange(m_setAside, {})) {
        const QString why = kind == PauseKind::Credentials
                                ? tr("Tarvel asked for a user name and password for this patient's page.")
                                : tr("Tarvel showed its sign-in form on this patient's page, though not on other "
                                     "patients' pages.");
        m_order.put(place, {Outcome::Kind::Failed, {}, {}, {why, FailureRun::None, {}}, {}});
    }
}

void ScanPass::visitEnded(std::size_t place, Outcome outcome)
{
    if (m_flights.erase(place) == 0)
        return; // dropped already: nobody's outcome
    if (outcome.kind == Outcome::Kind::Captured || outcome.kind == Outcome::Kind::Empty) {
        ++m_pagesShown;
        m_lastShownPlace = place;
        failSetAside();
    }
    m_order.put(place, std::move(outcome));
    // Handed on before anything new is asked for: a pause it brings asks for nothing more.
    handOn();
    pump();
}

void ScanPass::cancelFlights()
{
    for (auto &[place, flight] : m_flights)
        flight.visit->cancel();
    m_flights.clear(); // each visit deleted once the signal that may have ended it has returned
}

void ScanPass::handOn()
{
    if (m_handingOn)
        return;
    m_handingOn = true;
    const auto done = qScopeGuard([this] { m_handingOn = false; });
    while (m_state == State::Running && m_order.ready()) {
        const std::size_t place = m_order.next();
        const Outcome outcome = m_order.front();
        const int row = m_rows[place];
        const QString id = patientId(row);
        if (outcome.kind == Outcome::Kind::Skipped) {
            m_order.handedOn();
        } else if (outcome.kind == Outcome::Kind::Failed) {
            if (!handOnFailure(place, outcome.failure, false))
                return;
        } else {
            const bool empty = outcome.kind == Outcome::Kind::Empty;
            const RowTaken taken =
                m_sink ? m_sink->take({empty ? DecidedRow::Kind::Empty : DecidedRow::Kind::Captured,
                                       row,
                                       id,
                                       outcome.answerJson,
                                       outcome.note,
                                       {},
                                       outcome.incomplete,
                                       m_visitedAgain.contains(place)})
                       : RowTaken{};
            switch (taken.kind) {
            case RowTaken::Kind::VisitAgain:
                // Visited once more, first among the rows to visit; what comes after it waits.
                m_order.withdrawFront();
                m_visitedAgain.insert(place);
                m_again.insert(std::upper_bound(m_again.begin(), m_again.end(), place), place);
                m_gap.start(0);
                return;
            case RowTaken::Kind::Stop: finish(false); return;
            case RowTaken::Kind::NotStored: pause(PauseKind::Storage, taken.message); return;
            case RowTaken::Kind::Failed:
                if (!handOnFailure(place, {taken.message, FailureRun::None, {}}, true))
                    return;
                break;
            case RowTaken::Kind::Stored:
                m_order.handedOn();
                ++m_decidedInPass;
                m_captured.insert(id);
                m_matches += taken.matched;
                if (empty)
                    m_emptyHistories.push_back({row, id, emptyHistoryText()});
                if (!outcome.note.isEmpty()) {
                    m_notes.insert(row, outcome.note);
                    emit rowNoted(row, outcome.note);
                }
                m_runs.succeeded();
                break;
            }
        }
        setRowInHand();
        emitProgress();
    }
    if (m_state != State::Running || m_order.next() < m_rows.size())
        return;
    // Tarvel went away on the last rows, too few for a run: those rows wait for it as a run would, rather than
    // the scan calling itself complete while they could not be visited.
    if (m_runs.unreachableRunOpen()) {
        pause(PauseKind::FailingAlike);
        return;
    }
    finish(true);
}

bool ScanPass::handOnFailure(std::size_t place, const VisitFailure &visitFailure, bool noted)
{
    const int row = m_rows[place];
    const FailedRow failure{row, patientId(row), visitFailure.message};
    if (!noted && m_sink) {
        if (m_sink->take({DecidedRow::Kind::Failed, row, failure.patientId, {}, {}, failure.message, {}}).kind ==
            RowTaken::Kind::Stop) {
            finish(false);
            return false;
        }
    }
    m_order.handedOn();
    ++m_decidedInPass;
    m_failures.push_back(failure);
    emit rowFailed(failure);
    if (m_state != State::Running)
        return false; // whoever heard of it stopped the scan
    // Several rows in a row failing alike say something is wrong with Tarvel or the sign-in: more of the same
    // would only fail the whole report.
    if (m_runs.failed(place, visitFailure)) {
        pause(PauseKind::FailingAlike);
        return false;
    }
    return true;
}

void ScanPass::rewind()
{
    // Everything from the first row not handed on is undecided again, to be visited anew.
    const std::size_t next = m_order.next();
    m_order.restart(next);
    m_nextPlace = next;
    m_again.clear();
    m_setAside.clear();
    m_probed = false;
    for (auto it = m_placeOfPatient.begin(); it != m_placeOfPatient.end();) {
        if (*it >= next)
            it = m_placeOfPatient.erase(it);
        else
            ++it;
    }
}

void ScanPass::pause(PauseKind kind, const QString &reason)
{
    cancelFlights();
    m_gap.stop();
    m_state = State::Paused;
    m_timeLeft.pause(now());
    if (kind != PauseKind::FailingAlike) {
        rewind();
        setRowInHand();
        emitProgress();
        switch (kind) {
        case PauseKind::SignIn: emit signInNeeded(m_row); break;
        case PauseKind::Credentials: emit credentialsNeeded(m_row); break;
        default: emit storageFailed(m_row, reason); break;
        }
        return;
    }
    // The run goes back in the queue now, not on Resume: a scan closed or killed while it waits still visits
    // these rows when it is resumed from its journal.
    const std::vector<std::size_t> run = m_runs.run();
    const FailureRun runKind = m_runs.kind();
    const QString detail = m_runs.detail(), example = m_runs.example();
    m_runs.handedBack();
    for (std::size_t i = 0; i < run.size() && !m_failures.empty(); ++i) {
        emit rowReopened(m_failures.back());
        m_failures.pop_back();
        --m_decidedInPass;
    }
    if (m_state != State::Paused)
        return; // its journal could not be written: the scan has stopped
    m_order.restart(run.front());
    rewind();
    setRowInHand();
    emit failuresChanged();
    emitProgress();
    if (runKind == FailureRun::Unreachable)
        emit tarvelUnreachable(m_row, detail);
    else
        emit rowsFailingAlike(m_row, runKind, example);
}

void ScanPass::resume(bool tryOnly)
{
    if (m_state != State::Paused)
        return;
    if (tryOnly)
        m_runs.noProbation();
    m_state = State::Running;
    m_timeLeft.resume(now());
    pump();
}

void ScanPass::stop()
{
    if (m_state == State::Idle)
        return;
    // What was in flight or waiting for its turn was not decided: it counts as not reached, for a retry.
    cancelFlights();
    rewind();
    finish(false);
}

void ScanPass::forget(std::shared_ptr<const ReportTable> table)
{
    stop();
    m_table = std::move(table);
    m_completed = true;
    m_captured.clear();
    m_rows.clear();
    m_order.restart(0);
    m_nextPlace = 0;
    m_row = 0;
    m_runs.clear();
    m_emptyHistories.clear();
    m_notes.clear();
    if (!m_failures.empty()) {
        m_failures.clear();
        emit failuresChanged();
    }
}

void ScanPass::finish(bool completed)
{
    cancelFlights();
    m_gap.stop();
    m_state = State::Idle;
    m_completed = completed;
    emitProgress();
    emit finished(completed, static_cast<int>(m_failures.size()));
}

void ScanPass::setRowInHand()
{
    const std::size_t next = m_order.next();
    const int row = next < m_rows.size() ? m_rows[next] : m_rows.empty() ? 0 : m_rows.back();
    if (row != m_row) {
        m_row = row;
        emit rowStarted(row);
    }
    // The view to show: the one with the row in hand's page, or at the end the last row's; a view that has gone
    // on to another patient since shows it no longer. A row not asked for yet leaves the view as it is.
    const auto shownOn = [this](std::size_t place) {
        const int page = place < m_pageOfPlace.size() ? m_pageOfPlace[place] : -1;
        return page >= 0 && m_lastAddressOf[static_cast<std::size_t>(page)] == patientAddress(m_rows[place]) ? page
                                                                                                             : -1;
    };
    int page = -1;
    if (next < m_rows.size())
        page = shownOn(next);
    for (std::size_t place = m_rows.size(); next >= m_rows.size() && place-- > 0 && page < 0;)
        page = shownOn(place);
    if (page >= 0 && page != m_pageInHand) {
        m_pageInHand = page;
        emit pageInHandChanged(m_pageInHand);
    }
}

void ScanPass::emitProgress()
{
    ScanProgress progress;
    progress.row = m_row;
    progress.reportRows = m_table ? m_table->dataRowCount() : 0;
    progress.position = static_cast<int>(m_order.next());
    progress.maximum = static_cast<int>(m_rows.size()) + 1;
    progress.matches = m_matches;
    progress.failures = static_cast<int>(m_failures.size());
    progress.emptyHistories = static_cast<int>(m_emptyHistories.size());
    progress.pagesAtOnce = static_cast<int>(m_flights.size());
    progress.slowerBecause = static_cast<int>(m_pace.why());
    progress.sharedWithOtherCopy = m_sharing && m_state == State::Running;
    progress.pagesAllowed = m_pace.inFlight();
    progress.retrying = m_retrying;
    progress.retried = m_retrying > 0 ? static_cast<int>(m_order.next()) : 0;
    progress.msWaiting =
        m_waitingUntil >= 0 && m_state == State::Running ? std::max<qint64>(0, m_waitingUntil - now()) : 0;
    // Patients still to decide, at the pace so far; before there is one, a settle delay shared by the pages in
    // flight.
    const qint64 guess = std::max(kMinRequestGapMs, m_rules.settleMs / std::max(1, m_pace.inFlight()));
    // A wait Tarvel asked for is part of what is left.
    const qint64 left = m_state == State::Idle
                            ? 0
                            : m_timeLeft.msLeft(now(), m_decidedInPass, m_patientsTotal - m_decidedInPass, guess);
    progress.msLeft = left < 0 ? left : left + progress.msWaiting;
    emit progressChanged(progress);
}
