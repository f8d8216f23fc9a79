// The scan: visits the history page of every patient of a report in the scan view, one row at a time.
// Navigate, wait the settle delay, make sure the view shows the requested patient's page with its history
// filled, capture the history, let the window process the answer, next row.
//
// The driver owns the order of things, never the view: it asks for navigations and scripts through its
// signals and hears about loads and answers through its methods, so it runs the same against a real
// browser view and a test's fake.
#pragma once

#include "ReportTable.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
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
    int rowsDone = 0;
    int rowsTotal = 0;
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

// How a load of the scan view ended.
struct PageLoad {
    QUrl url;             // where it ended, after any redirect
    bool ok = true;       // false for an error page or a failed load
    int httpStatus = 0;   // the error status Tarvel answered with (404, 500), else 0
    QString networkError; // the engine's reason when Tarvel could not be reached, else empty
    bool aborted = false; // superseded by another navigation
};

class ScanDriver final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanDriver)
public:
    enum class State { Idle, Waiting, Checking, Watching, Polling, Capturing, Paused };
    Q_ENUM(State)
    // Fixed: each history is captured once the settle delay has passed. Ready: as soon as the page is
    // ready (loaded, its own requests quiet, its history filled and still), the settle delay at the latest.
    enum class CaptureMode { Fixed, Ready };
    Q_ENUM(CaptureMode)

    // Between two looks at a page whose history is not there yet.
    static constexpr int kPollMs = 500;
    // How long after its page loaded a history may stay empty: this many settle delays.
    static constexpr int kEmptyHistorySettleDelays = 5;
    // Rows in a row that fail for the same reason of reaching Tarvel before the scan pauses.
    static constexpr int kUnreachableRowsToPause = 3;
    // Ready mode: how long the page's own requests and its history must have been still.
    static constexpr int kQuietRequestsMs = 300;
    static constexpr int kQuietHistoryMs = 300;
    // Ready mode: between two looks at a page that is not ready yet.
    static constexpr int kReadyPollMs = 50;
    // Two patient pages are never asked for closer together than a quick person clicking would.
    static constexpr int kMinRequestGapMs = 500;

    // settleTimer is the window's one-shot delay; the driver arms and disarms it, the window passes its
    // timeout back through settleDelayElapsed().
    ScanDriver(QTimer &settleTimer, QString baseAddress, QObject *parent = nullptr);

    // Ends any scan in progress, then scans every data row of table.
    void start(std::shared_ptr<const ReportTable> table);
    // How the scans started from now on capture.
    void setCaptureMode(CaptureMode mode) { m_mode = mode; }
    CaptureMode captureMode() const { return m_mode; }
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

    State state() const { return m_state; }
    bool isRunning() const { return m_state != State::Idle; }
    int currentRow() const { return m_row; }
    const ReportTable *table() const { return m_table.get(); }
    const std::vector<FailedRow> &failures() const { return m_failures; }
    QString patientAddress(int row) const;
    // Why an identifier is not visited at all (empty when it is).
    static QString refusalReason(const QString &patientId);
    int settleMs() const { return m_settle.interval(); }
    // The last scan visited every row it had (failed rows may be left to retry).
    bool reachedTheEnd() const { return !isRunning() && m_completed; }
    int emptyHistoryLimitMs() const { return kEmptyHistorySettleDelays * m_settle.interval(); }

    // Milliseconds from any fixed point; a test plays the clock through this.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    // How long a script may go unanswered before its row fails (a hung page, a view that is not ready).
    void setAnswerTimeout(int ms) { m_answerTimer.setInterval(ms); }
    bool isPollArmed() const { return m_poll.isActive(); }
    // The wake-up of ready mode's looks and of the gap between two requests.
    bool isWakeArmed() const { return m_wake.isActive(); }
    qint64 wakeAt() const { return m_wakeAt; } // on the driver's clock

    // What happens in the window and the scan view.
    void settleDelayElapsed();
    void pollDue();
    void wakeDue();
    void pageLoadStarted(const QUrl &url);
    void pageLoadEnded(const PageLoad &load);
    // The script the driver asked for went to the scan view as this request (0: the view could not take it).
    void scriptSent(quint64 request);
    // The scan view answered request. True when it is the capture of the current row and the window should
    // process it; false for an answer the driver handled itself (a look at the page) or that nobody waits
    // for (an earlier row's, an ended scan's).
    bool takeAnswer(const QString &answerJson, quint64 request);
    void captureProcessed(bool matched);
    void captureFailed(const QString &message);
    // The capture could not be stored for a reason that holds for every page (a full disk, no right to
    // write): the scan pauses, and Resume visits the row again.
    void captureNotStored(const QString &reason);

    // The look at the page: where the view is, whether the history is there, whether Tarvel asks for a
    // password. Answers a JSON object.
    static QString pageCheckScript();
    // Ready mode: the same look, with what the readiness script (below) counted.
    static QString readyCheckScript();
    // Put into every page of the scan view at its creation while ready mode is on: counts the page's own
    // requests in flight (fetch, XMLHttpRequest) and notes when they and the history element last changed.
    static QString readinessScript(int settleMs);

signals:
    void navigate(const QString &address);
    void runPageCheck();
    void runReadyCheck();
    void runCapture();
    void rowStarted(int row);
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
    void finished(bool completed, int failures);

private:
    void begin(std::vector<int> rows, QSet<QString> visited = {});
    void advance();
    void visit(int row);
    void navigateNow();
    void lookWhetherReady(const QString &answerJson);
    void wakeIn(int ms);
    void check();
    void lookAtPage(const QString &answerJson);
    // Looks again in a moment, or fails the row once the history's time is up.
    void waitAgain(const QString &reason, const QString &unreachableReason = {});
    // Records a failed row; unreachableReason is set when Tarvel itself could not be reached.
    // False when whoever heard of it stopped the scan.
    bool fail(const QString &message, const QString &unreachableReason = {});
    void failAndGoOn(const QString &message, const QString &unreachableReason = {});
    enum class PauseKind { SignIn, Unreachable, Storage };
    void pause(PauseKind kind, const QString &reason = {});
    void finish(bool completed);
    void emitProgress();
    void sendScript(State state);
    QString patientId(int row) const;
    bool isPatientPage(const QUrl &url) const;
    qint64 now() const { return m_now(); }

    QTimer &m_settle;
    QString m_base;
    std::shared_ptr<const ReportTable> m_table;
    State m_state = State::Idle;
    std::vector<int> m_rows; // the rows this scan visits, in order
    bool m_completed = true; // the last scan ran to its end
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
    PauseKind m_pauseKind = PauseKind::SignIn;

    // The visit in hand.
    QString m_requested;
    QString m_previousRequested;
    bool m_sawStart = false;        // the load of the requested address has begun
    std::optional<PageLoad> m_load; // how that load ended
    qint64 m_waitFrom = -1;         // when the history's time limit began
    quint64 m_expectedAnswer = 0;

    QTimer m_poll;
    QTimer m_wake;
    CaptureMode m_mode = CaptureMode::Fixed;
    bool m_gapPending = false;   // the navigation waits out the gap after the previous request
    bool m_settlePassed = false; // the settle delay passed while a look at the page was on its way
    qint64 m_lastNavigation = -1;
    qint64 m_passStart = 0;
    qint64 m_wakeAt = -1;
    QTimer m_answerTimer;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
};
