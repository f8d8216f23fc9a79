// A pass over a report: the scheduler of its visits. It asks for the rows' pages in report order, each patient
// once (a patient on several rows is passed over after the first), as many at a time as the pace allows and the
// scan has pages to show them in, and hands each decided row to the session in report order (ReportOrder),
// whatever order the visits end in. What a rule of its own decides is in a unit of its own: the pace (ScanPace),
// rows failing alike (FailureRuns), the reorder (ReportOrder), the time left (TimeLeft). A pause (a sign-in,
// Tarvel out of reach, a disk that cannot take the pages, rows failing alike) and Stop drop every visit in flight
// and everything not yet handed on: nothing half-decided is kept, nothing handed on is lost, and Resume visits
// again every row not yet handed on.
#pragma once

#include "FailureRuns.h"
#include "PaceRecord.h"
#include "PageVisit.h"
#include "PatientIdentity.h"
#include "ReportOrder.h"
#include "ReportTable.h"
#include "ScanClock.h"
#include "ScanPace.h"
#include "ScanValues.h"
#include "TimeLeft.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ScanPass final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanPass)
public:
    enum class State { Idle, Running, Paused };
    Q_ENUM(State)

    static constexpr int kRowsFailingAlikeToPause = FailureRuns::kRowsToPause;
    // Two patient pages are never asked for closer together than a quick person clicking would.
    static constexpr int kMinRequestGapMs = ScanPace::kMinGapMs;
    // The most pages visited at once.
    static constexpr int kMostPagesAtOnce = 4;
    // The next page waits this long at most for the load of the one asked for before it to begin.
    static constexpr int kMostWaitForStartMs = 2000;

    // Makes the visit of one row on page: the patient's page address, and the one that page was asked for before.
    using VisitFactory = std::function<std::unique_ptr<Visit>(ScanPage &page, const VisitRules &rules,
                                                              const QString &address, const QString &previous)>;

    // Visits go to pages, one visit on a page at a time; every timer reads clock.
    ScanPass(std::vector<ScanPage *> pages, ScanClock &clock, QString baseAddress, QObject *parent = nullptr);
    // Decided rows go to sink (the session).
    void setSink(RowSink *sink) { m_sink = sink; }
    // Visits made by factory instead (a test's instant visits).
    void setVisitFactory(VisitFactory factory) { m_makeVisit = std::move(factory); }
    // The requests of other copies of the program on this computer count for the gap too (none: this copy's own).
    void setPaceRecord(std::unique_ptr<PaceRecord> record) { m_paceRecord = std::move(record); }

    // Ends any scan in progress, then scans every data row of table.
    void start(std::shared_ptr<const ReportTable> table);
    // Scans the rows of table whose patient the earlier scan did not do; its failed rows stay failed.
    void startFrom(std::shared_ptr<const ReportTable> table, const ScanResumePoint &done);
    // Visits again the rows that failed in the last scan, and the rows it never decided if it was stopped.
    void retryFailed();
    bool hasRowsToRetry() const;
    void stop();
    // Stops any scan and forgets it, failed rows too: table is the report now, and nothing is to be retried.
    void forget(std::shared_ptr<const ReportTable> table);
    // Continues a paused scan with the first row not yet decided. A try of the scan's own (tryOnly) fails no row
    // for the same trouble again: it pauses again as before.
    void resume(bool tryOnly = false);

    // Several pages at once (as many as the pace allows, at most the pages there are), or one at a time: for the
    // passes started from now on, and for a paused one when it goes on.
    void setSeveralAtOnce(bool several);
    bool severalAtOnce() const { return m_severalAtOnce; }
    void setBaseAddress(const QString &address) { m_rules.base = address; }
    const QString &baseAddress() const { return m_rules.base; }
    void setSettleMs(int ms) { m_rules.settleMs = ms; }
    int settleMs() const { return m_rules.settleMs; }
    int emptyHistoryLimitMs() const { return m_rules.emptyHistoryLimitMs(); }

    State state() const { return m_state; }
    bool isRunning() const { return m_state != State::Idle; }
    // The row in hand: the first not yet decided.
    int currentRow() const { return m_row; }
    const ReportTable *table() const { return m_table.get(); }
    const std::vector<FailedRow> &failures() const { return m_failures; }
    // Rows whose patient has no notes: listed apart from the failures, never retried.
    const std::vector<FailedRow> &emptyHistories() const { return m_emptyHistories; }
    // What is odd about the capture of a row (a history still changing when it was taken), by row.
    const QHash<int, QString> &notes() const { return m_notes; }
    static QString emptyHistoryText(); // what such a row says
    QString patientAddress(int row) const;
    // Why an identifier is not visited at all (empty when it is).
    static QString refusalReason(const QString &patientId);
    // The last scan visited every row it had (failed rows may be left to retry).
    bool reachedTheEnd() const { return !isRunning() && m_completed; }
    // Pages being visited now, and the visit of a row (nullptr when none).
    int pagesInFlight() const { return static_cast<int>(m_flights.size()); }
    const Visit *visitOf(int row) const;
    // The pages the pass visits in, and the one that shows the row in hand (-1 when none does).
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    int pageOfRowInHand() const;
    const ScanPace &pace() const { return m_pace; }

signals:
    // The row in hand changed (the first not yet decided).
    void rowStarted(int row);
    // The page of row was asked for in page number page, and later its capture.
    void pageRequested(int row, const QString &address, int page);
    void captureRequested(int row);
    void progressChanged(const ScanProgress &progress);
    void rowFailed(const FailedRow &failure);
    // A failed row goes back in the queue, to be visited again.
    void rowReopened(const FailedRow &failure);
    // The list of failed rows changed other than by one more (rows handed back to the queue).
    void failuresChanged();
    void signInNeeded(int row);
    // Tarvel asked for a user name and password (the browser's own sign-in), which the scan does not give.
    void credentialsNeeded(int row);
    // The rows from row on could not reach Tarvel; they are back in the queue (rowReopened told of each).
    void tarvelUnreachable(int row, const QString &reason);
    // The rows from row on failed alike in another way (example is the first one's reason); they are back
    // in the queue. A row that fails the same way again right after Resume stays failed, and the scan goes on.
    void rowsFailingAlike(int row, FailureRun kind, const QString &example);
    void storageFailed(int row, const QString &reason);
    // A row's settle delay passed before its visit ended.
    void settleDelayPassed(int row);
    // The page that shows the row in hand is another one now.
    void pageInHandChanged(int page);
    // What is odd about a row's capture, once the row is handed on (a history still changing when taken).
    void rowNoted(int row, const QString &note);
    void finished(bool completed, int failures);

private:
    enum class PauseKind { SignIn, Credentials, FailingAlike, Storage };
    // A visit in flight: its row's place, the page it is on, when it was asked for.
    struct Flight {
        std::unique_ptr<Visit, void (*)(Visit *)> visit{nullptr, [](Visit *v) { v->deleteLater(); }};
        int page = -1;
        qint64 requestedAt = 0;
        bool tooBusy = false; // refused as too busy, asking how long to wait: nothing new is asked for meanwhile
    };
    // A row decided, waiting for its turn to be handed on; Skipped for a patient the pass passes over.
    struct Outcome {
        enum class Kind { Skipped, Captured, Empty, Failed };
        Kind kind = Kind::Skipped;
        QString answerJson;
        QString note;
        VisitFailure failure;
        QString incomplete; // of a capture: why it may not hold the whole history
    };

    void begin(std::vector<int> rows, QSet<QString> done = {});
    int mostPagesAtOnce() const;
    // The page at place asks for a sign-in (or a user name and password): the scan pauses, unless the same row
    // asked just before the last pause, when it is set aside until another patient's page shows.
    void askedForSignIn(std::size_t place, PauseKind kind);
    // Another patient's page showed: the rows set aside fail, each for the page that asked.
    void failSetAside();
    std::vector<int> everyDataRow() const;
    // Starts what may start now: visits on free pages as the pace allows, rows decided without a visit.
    void pump();
    void startVisit(std::size_t place, int page);
    void visitEnded(std::size_t place, Outcome outcome);
    void cancelFlights();
    // Hands on, in report order, every outcome whose turn has come.
    void handOn();
    // The row at place failed so (noted: the session wrote it down already); false when the pass must stop
    // handing on (it paused or stopped).
    bool handOnFailure(std::size_t place, const VisitFailure &failure, bool noted);
    // Everything from the first row not yet handed on is to be visited again.
    void rewind();
    void pause(PauseKind kind, const QString &reason = {});
    void finish(bool completed);
    void setRowInHand();
    void emitProgress();
    QString patientId(int row) const;
    qint64 now() const { return m_clock.now(); }

public:
    // The clock every timer of the pass reads.
    ScanClock &clock() const { return m_clock; }

private:
    std::vector<ScanPage *> m_pages;
    ScanClock &m_clock;
    VisitRules m_rules;
    VisitFactory m_makeVisit;
    RowSink *m_sink = nullptr;
    bool m_severalAtOnce = false;
    std::shared_ptr<const ReportTable> m_table;
    std::shared_ptr<const PatientDirectory> m_patients; // of m_table: whose page a visit must show
    State m_state = State::Idle;
    std::vector<int> m_rows;          // the rows this pass visits, in order (their places)
    bool m_completed = true;          // the last pass ran to its end
    int m_retrying = 0;               // the rows this pass retries (0: it is no retry)
    std::size_t m_nextPlace = 0;      // the next place to start, after those handed back
    std::vector<std::size_t> m_again; // places to visit again first (refused once), in order
    ReportOrder<Outcome> m_order;
    std::map<std::size_t, Flight> m_flights;
    QSet<std::size_t> m_retriedAfterRefusal; // places visited again after Tarvel refused them as too busy
    QSet<std::size_t> m_visitedAgain;        // places visited again, their capture the same as another's
    int m_row = 0;
    QSet<QString> m_doneBefore; // patients done before this pass (by the scan it goes on from, or captured)
    QHash<QString, std::size_t> m_placeOfPatient; // the place that visits a patient in this pass
    QSet<QString> m_captured; // patients with a match, no match or an empty history, since the scan began
    int m_patientsTotal = 0;  // of this pass, done before or not
    int m_decidedInPass = 0;  // patients decided by this pass
    int m_matches = 0;
    std::vector<FailedRow> m_failures;
    std::vector<FailedRow> m_emptyHistories;
    QHash<int, QString> m_notes;
    FailureRuns m_runs;
    ScanPace m_pace;
    TimeLeft m_timeLeft;
    std::vector<QString> m_lastAddressOf; // per page: the address it was asked for last
    QString m_lastRequested;              // of the page asked for last, on any page
    qint64 m_lastNavigation = -1;
    qint64 m_waitingUntil = -1;   // the next page waits until then, as Tarvel asked (-1: no such wait)
    bool m_lastStartSeen = false; // the load of the page asked for last has begun
    int m_pageInHand = -1;
    std::vector<int> m_pageOfPlace; // per place: the page that visited it last (-1: none yet)
    // Rows whose page asked for a sign-in before a pause (a Resume visits them again), and of them those that
    // asked again since and wait for another patient's page to show.
    QHash<std::size_t, PauseKind> m_askedBeforePause;
    std::map<std::size_t, PauseKind> m_setAside;
    int m_pagesShown = 0; // captures and empty histories of this pass: Tarvel shows patients' pages
    std::optional<std::size_t> m_lastShownPlace; // the place of the page shown last
    bool m_probed = false; // that page was visited again to tell whether Tarvel still shows pages
    std::unique_ptr<PaceRecord> m_paceRecord;
    bool m_sharing = false; // the next page waits for the turn of another copy of the program
    ScanTimer m_gap;
    bool m_handingOn = false; // re-entry guard: the session is being told of a row
};
