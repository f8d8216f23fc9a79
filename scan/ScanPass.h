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
    qint64 msLeft = -1; // estimate; -1 before there is one
};

// What an earlier scan of the same report did, for a scan that goes on from there.
struct ScanResumePoint {
    QSet<QString> donePatients; // visited, with a match, no match or a failure
    std::vector<FailedRow> failures;
    int matches = 0;
};

class ScanPass final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanPass)
public:
    enum class State { Idle, Running, Paused };
    Q_ENUM(State)
    using CaptureMode = ::CaptureMode;

    // Rows in a row that fail for the same reason of reaching Tarvel before the scan pauses.
    static constexpr int kUnreachableRowsToPause = 3;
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
    QString patientAddress(int row) const;
    // Why an identifier is not visited at all (empty when it is).
    static QString refusalReason(const QString &patientId);
    // The last scan visited every row it had (failed rows may be left to retry).
    bool reachedTheEnd() const { return !isRunning() && m_completed; }

    // How the capture of the row in hand went with the session.
    void captureProcessed(bool matched);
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
    void storageFailed(int row, const QString &reason);
    // A row's settle delay passed before its visit ended.
    void settleDelayPassed(int row);
    void finished(bool completed, int failures);

private:
    enum class PauseKind { SignIn, Unreachable, Storage };
    void begin(std::vector<int> rows, QSet<QString> visited = {});
    void advance();
    // Visits row, once the gap since the page asked for before has passed.
    void visitRow(int row);
    void startVisit();
    void endVisit();
    // Records a failed row; unreachableReason is set when Tarvel itself could not be reached. False when
    // whoever heard of it stopped the scan.
    bool fail(const QString &message, const QString &unreachableReason = {});
    void failAndGoOn(const QString &message, const QString &unreachableReason = {});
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
    // Rows just before this one that failed because Tarvel could not be reached, with their place in m_rows.
    std::vector<std::size_t> m_unreachableRun;
    QString m_unreachableReason;

    std::unique_ptr<Visit, void (*)(Visit *)> m_visit{nullptr, [](Visit *v) { v->deleteLater(); }};
    QString m_requested;     // the address of the row in hand
    QString m_lastRequested; // of the page asked for before it
    qint64 m_lastNavigation = -1;
    qint64 m_passStart = 0;
    ScanTimer m_gap;
};
