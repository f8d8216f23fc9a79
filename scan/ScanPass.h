// A pass over a report: the rows in order, each patient visited once (a patient on several rows is passed
// over after the first), rows that fail, the pauses (a sign-in, Tarvel out of reach for a run of rows, a
// disk that cannot take the pages), the half-second gap between two pages, progress and the time left.
// Each row's visit is a Visit of its own (PageVisit against the scan view); the pass hears one outcome of it
// and moves on. The session turns a capture into a result and tells the pass how it went.
#pragma once

#include "PageVisit.h"
#include "ReportTable.h"
#include "ScanClock.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct FailedRow {
    int row = 0;
    QString patientId;
    QString message;
};

struct ScanProgress {
    int row = 0;        // the report row in hand: the number the user sees, in the status and in questions
    int reportRows = 0; // the report's data rows
    int position = 0;   // for the progress bar
    int maximum = 0;
    int matches = 0;
    int failures = 0;
    int emptyHistories = 0; // patients without notes: no match, not failed
    qint64 msLeft = -1;     // estimate; -1 before there is one
};

// What an earlier scan of the same report did, for a scan that goes on from there.
struct ScanResumePoint {
    QSet<QString> donePatients; // visited, with a match, no match, an empty history or a failure
    std::vector<FailedRow> failures;
    std::vector<FailedRow> emptyHistories;
    int matches = 0;
};

class ScanPass final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanPass)
public:
    enum class State { Idle, Running, Paused };
    Q_ENUM(State)
    using CaptureMode = ::CaptureMode;

    // Rows one after the other that fail alike (Tarvel out of reach for the same reason, no history to read,
    // another patient's page, a page elsewhere) before the scan pauses.
    static constexpr int kRowsFailingAlikeToPause = 3;
    // Capture when ready checks itself against the fixed rule on the first pages of a pass, then on one page in
    // this many.
    static constexpr int kSelfCheckFirstPages = 3;
    static constexpr int kSelfCheckEvery = 15;
    // Two patient pages are never asked for closer together than a quick person clicking would.
    static constexpr int kMinRequestGapMs = 500;

    // Makes the visit of one row: the patient's page address, and the one asked for before it.
    using VisitFactory = std::function<std::unique_ptr<Visit>(const VisitRules &rules, const QString &address,
                                                              const QString &previous)>;

    // Visits go to page; every timer reads clock.
    ScanPass(ScanPage &page, ScanClock &clock, QString baseAddress, QObject *parent = nullptr);
    // Visits made by factory instead (a test's instant visits).
    void setVisitFactory(VisitFactory factory) { m_makeVisit = std::move(factory); }

    // Ends any scan in progress, then scans every data row of table.
    void start(std::shared_ptr<const ReportTable> table);
    // Scans the rows of table whose patient the earlier scan did not do; its failed rows stay failed.
    void startFrom(std::shared_ptr<const ReportTable> table, const ScanResumePoint &done);
    // Visits again the rows that failed in the last scan, and the rows it never reached if it was stopped.
    void retryFailed();
    bool hasRowsToRetry() const;
    void stop();
    // Stops any scan and forgets it, failed rows too: table is the report now, and nothing is to be retried.
    void forget(std::shared_ptr<const ReportTable> table);
    // Continues a paused scan with the row it paused at (after a run of rows that could not reach Tarvel,
    // with the first of them).
    void resume();

    // How the scans started from now on capture, how long they let a page settle, and how long a script may
    // go unanswered (by default five settle delays, at least ten seconds).
    void setCaptureMode(CaptureMode mode) { m_rules.mode = mode; }
    void setBaseAddress(const QString &address) { m_rules.base = address; }
    const QString &baseAddress() const { return m_rules.base; }
    CaptureMode captureMode() const { return m_rules.mode; }
    void setSettleMs(int ms) { m_rules.settleMs = ms; }
    int settleMs() const { return m_rules.settleMs; }
    void setAnswerTimeout(int ms) { m_answerTimeoutMs = ms; }
    int emptyHistoryLimitMs() const { return m_rules.emptyHistoryLimitMs(); }

    State state() const { return m_state; }
    bool isRunning() const { return m_state != State::Idle; }
    // The visit of the row in hand, while there is one.
    const Visit *visit() const { return m_visit.get(); }
    int currentRow() const { return m_row; }
    const ReportTable *table() const { return m_table.get(); }
    const std::vector<FailedRow> &failures() const { return m_failures; }
    // Rows whose patient has no notes: listed apart from the failures, never retried.
    const std::vector<FailedRow> &emptyHistories() const { return m_emptyHistories; }
    static QString emptyHistoryText(); // what such a row says
    QString patientAddress(int row) const;
    // Why an identifier is not visited at all (empty when it is).
    static QString refusalReason(const QString &patientId);
    // The last scan visited every row it had (failed rows may be left to retry).
    bool reachedTheEnd() const { return !isRunning() && m_completed; }

    // How the capture of the row in hand went with the session.
    void captureProcessed(bool matched);
    // The empty history of the row in hand is noted.
    void emptyHistoryProcessed();
    void captureFailed(const QString &message);
    // The capture could not be stored for a reason that holds for every page (a full disk, no right to
    // write): the scan pauses, and Resume visits the row again.
    void captureNotStored(const QString &reason);

signals:
    // The history of the row in hand was captured: the session decodes, searches and stores it, then says
    // how it went (captureProcessed, captureFailed or captureNotStored).
    void captured(int row, const QString &answerJson);
    void rowStarted(int row);
    // The page of row was asked for, and later its capture.
    void pageRequested(int row, const QString &address);
    void captureRequested(int row);
    void progressChanged(const ScanProgress &progress);
    void rowFailed(const FailedRow &failure);
    // A failed row goes back in the queue, to be visited again.
    void rowReopened(const FailedRow &failure);
    // The list of failed rows changed other than by one more (rows handed back to the queue).
    void failuresChanged();
    void signInNeeded(int row);
    // The rows from row on could not reach Tarvel; they are back in the queue (rowReopened told of each).
    void tarvelUnreachable(int row, const QString &reason);
    // The rows from row on failed alike in another way (example is the first one's reason); they are back
    // in the queue. A row that fails the same way again right after Resume stays failed, and the scan goes on.
    void rowsFailingAlike(int row, FailureRun kind, const QString &example);
    void storageFailed(int row, const QString &reason);
    // A row's settle delay passed before its visit ended.
    void settleDelayPassed(int row);
    // The row in hand has an empty history: the session notes it and says so (emptyHistoryProcessed).
    void historyEmpty(int row);
    // Capture when ready came to another history than the fixed rule on a page it checked: the scan goes on
    // in fixed mode, and the rows it decided early since its last good check are visited again (each told by
    // rowReopened, a match among them by captureWithdrawn first).
    void readyModeGivenUp();
    void captureWithdrawn(int row);
    // The row was decided by the ready rules, before the fixed rule would have; the rows decided so are
    // confirmed by the next check that agrees (and visited again when one does not).
    void decidedEarly(int row);
    void earlyRowsConfirmed();
    void finished(bool completed, int failures);

private:
    enum class PauseKind { SignIn, FailingAlike, Storage };
    void begin(std::vector<int> rows, QSet<QString> visited = {});
    std::vector<int> everyDataRow() const;
    void advance();
    // Visits row, once the gap since the page asked for before has passed.
    void visitRow(int row);
    void startVisit();
    void endVisit();
    // Records a failed row. False when whoever heard of it stopped the scan.
    bool fail(const VisitFailure &failure);
    void failAndGoOn(const VisitFailure &failure);
    // The ready rules disagreed with the fixed rule: the early rows since the last good check go back in the
    // queue, to be visited next in fixed mode.
    void giveUpReadyMode();
    void noteDecidedRow(bool matched, bool empty);
    void pause(PauseKind kind, const QString &reason = {});
    void finish(bool completed);
    void emitProgress();
    QString patientId(int row) const;
    qint64 now() const { return m_clock.now(); }

    ScanPage &m_page;
    ScanClock &m_clock;
    VisitRules m_rules;
    int m_answerTimeoutMs = -1; // -1: from the settle delay
    VisitFactory m_makeVisit;
    std::shared_ptr<const ReportTable> m_table;
    State m_state = State::Idle;
    PauseKind m_pauseKind = PauseKind::SignIn;
    std::vector<int> m_rows; // the rows this pass visits, in order
    bool m_completed = true; // the last pass ran to its end
    bool m_rowOpen = false;  // the row in hand is being visited and not yet done
    std::size_t m_index = 0;
    int m_row = 0;
    QSet<QString> m_visited;
    int m_visitedBefore = 0;  // patients done by an earlier scan this one goes on from
    QSet<QString> m_captured; // patients with a match or no match, since the scan of this table began
    int m_patientsTotal = 0;
    int m_matches = 0;
    std::vector<FailedRow> m_failures;
    std::vector<FailedRow> m_emptyHistories;
    // Rows just before this one that failed alike, with their place in m_rows, and how.
    std::vector<std::size_t> m_run;
    FailureRun m_runKind = FailureRun::None;
    QString m_runDetail;
    QString m_runExample;
    // After a pause for rows failing alike: the place of the first of them, which stays failed if it fails the
    // same way again (so that Resume always gets past it).
    std::ptrdiff_t m_probation = -1;
    FailureRun m_probationKind = FailureRun::None;
    // Capture when ready: visits made in this pass, those since the last self-check, and the rows decided early
    // since the last good check (with whether each was a match).
    int m_visitsMade = 0;
    int m_visitsSinceCheck = 0;
    struct EarlyRow {
        std::size_t place;
        int row;
        bool matched;
        bool empty;
    };
    std::vector<EarlyRow> m_earlyRows;
    bool m_visitDecidedEarly = false;

    std::unique_ptr<Visit, void (*)(Visit *)> m_visit{nullptr, [](Visit *v) { v->deleteLater(); }};
    bool m_selfCheckFailed = false; // the ready rules disagreed with the fixed rule since the scan began
    QString m_requested;            // the address of the row in hand
    QString m_lastRequested;        // of the page asked for before it
    qint64 m_lastNavigation = -1;
    bool m_lastStartSeen = false; // the load of the page asked for before has begun
    qint64 m_passStart = 0;
    qint64 m_pausedMs = 0;     // time this pass spent paused, waiting for the user
    qint64 m_pausedSince = -1; // when the pause in hand began; -1 while not paused
    ScanTimer m_gap;
};
