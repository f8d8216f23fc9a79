// The scan: visits the history page of every patient of a report in the scan view, one row at a time.
// Navigate, wait the settle delay, ask for the history, let the window process the answer, next row.
//
// The driver owns the order of things, never the view: it asks for navigations and captures through its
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

#include <memory>
#include <vector>

struct FailedRow {
    int row = 0;
    QString patientId;
    QString message;
};

struct ScanProgress {
    int row = 0;      // the report row in hand
    int position = 0; // for the progress bar
    int maximum = 0;
    int rowsDone = 0;
    int rowsTotal = 0;
    int matches = 0;
    int failures = 0;
    qint64 msLeft = -1; // estimate; -1 before there is one
};

class ScanDriver final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanDriver)
public:
    enum class State { Idle, Waiting, Capturing, Paused };
    Q_ENUM(State)

    // settleTimer is the window's one-shot delay; the driver arms and disarms it, the window passes its
    // timeout back through settleDelayElapsed().
    ScanDriver(QTimer &settleTimer, QString baseAddress, QObject *parent = nullptr);

    // Ends any scan in progress, then scans every data row of table.
    void start(std::shared_ptr<const ReportTable> table);
    // Visits again only the rows that failed in the last scan.
    void retryFailed();
    void stop();
    // Continues a scan paused for a sign-in, with the same row.
    void resume();

    State state() const { return m_state; }
    bool isRunning() const { return m_state != State::Idle; }
    int currentRow() const { return m_row; }
    const ReportTable *table() const { return m_table.get(); }
    const std::vector<FailedRow> &failures() const { return m_failures; }
    QString patientAddress(int row) const;

    // What happens in the window and the scan view.
    void settleDelayElapsed();
    void pageLoadEnded(const QUrl &url);
    // The capture script went to the scan view as this request (0: the view could not take it).
    void captureSent(quint64 request);
    // The scan view answered request. True when the answer belongs to the current row and the window
    // should process it; false for an answer nobody waits for (an earlier row's, an ended scan's), or a
    // missing or empty history that is asked for again (still missing the second time fails the row).
    bool takeAnswer(const QString &answerJson, quint64 request);
    // How long a capture may go unanswered before its row fails (a hung page, a view that is not ready).
    void setAnswerTimeout(int ms) { m_answerTimer.setInterval(ms); }
    void captureProcessed(bool matched);
    void captureFailed(const QString &message);

signals:
    void navigate(const QString &address);
    void runCapture();
    void rowStarted(int row);
    void progressChanged(const ScanProgress &progress);
    void rowFailed(const FailedRow &failure);
    void signInNeeded(int row);
    void finished(bool completed, int failures);

private:
    void begin(std::vector<int> rows);
    void advance();
    void visit(int row);
    void fail(const QString &message);
    void finish(bool completed);
    void emitProgress();
    QString patientId(int row) const;

    QTimer &m_settle;
    QString m_base;
    std::shared_ptr<const ReportTable> m_table;
    State m_state = State::Idle;
    std::vector<int> m_rows; // the rows this scan visits, in order
    std::size_t m_index = 0;
    int m_row = 0;
    QSet<QString> m_visited;
    int m_patientsTotal = 0;
    int m_matches = 0;
    std::vector<FailedRow> m_failures;
    QString m_requested;
    QUrl m_loaded;
    bool m_secondTry = false;
    QElapsedTimer m_clock;
    QTimer m_answerTimer;
    quint64 m_expectedAnswer = 0;
};
