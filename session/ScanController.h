// What a user does with a scan, without the window: load a report (claim it, decide about an earlier scan of it),
// start, resume, retry and stop, the search term's rule, a change of Tarvel's address. It keeps one snapshot of
// the scan as the window shows it (ScanView) and tells every change of it; the window draws that snapshot and
// asks the questions this puts to the user.
#pragma once

#include "ScanSession.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ReportTableModel;

// The scan as the window shows it: all of it, in one value.
struct ScanView {
    enum class Phase { None, Running, Paused, Completed, Stopped };
    Phase phase = Phase::None;
    // Why a paused scan waits: for a sign-in (or a user name and password) on the Tarvel page, for Tarvel to be
    // reachable again, or for the user (room on the disk, rows failing alike).
    enum class Waits { Nothing, SignIn, Tarvel, User };
    Waits waits = Waits::Nothing;
    int tryingAgainIn = -1; // seconds until a paused scan tries again by itself; -1: it does not
    int row = 0;            // the report row in hand
    int position = 0;
    int maximum = 0;
    QString status;     // the status line, whole (what is odd about the report on a line of its own)
    bool alert = false; // said as an alert: a pause, a scan that could not start
    QString complete;   // the mark of a scan that reached its end ("Complete, 2 failed"); empty: none
    bool canStop = false;
    bool canResume = false;
    bool canRetry = false;
    bool settingsLocked = false; // the term and the pace are the scan's until it ends
    int listed = 0;              // failed rows and empty histories, as the pass has them
    int lists = 0;               // changes when the rows listed are another set (a scan begun, resumed, forgotten)
    QString term;                // the term the scan searches for, shown while the scan owns it
    // What Retry visits: the failed rows only, or those and the rows a stopped scan did not reach.
    bool retryGoesOn = false;
    friend bool operator==(const ScanView &a, const ScanView &b)
    {
        return a.phase == b.phase && a.row == b.row && a.position == b.position && a.maximum == b.maximum &&
               a.status == b.status && a.alert == b.alert && a.complete == b.complete && a.canStop == b.canStop &&
               a.canResume == b.canResume && a.canRetry == b.canRetry && a.settingsLocked == b.settingsLocked &&
               a.listed == b.listed && a.lists == b.lists && a.term == b.term && a.waits == b.waits &&
               a.tryingAgainIn == b.tryingAgainIn && a.retryGoesOn == b.retryGoesOn;
    }
};

// The questions the scan puts to the user: the index of the answer chosen, -1 when the question was closed.
class ScanQuestions {
public:
    virtual ~ScanQuestions() = default;
    virtual int ask(const QString &question, const QStringList &answers) = 0;
};

class ScanController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanController)
public:
    // A scan paused for a sign-in, or because Tarvel could not be reached, tries again by itself this often.
    static constexpr int kTryAgainSeconds = 30;

    ScanController(ScanSession &session, ReportTableModel &report, ScanQuestions &questions,
                   QObject *parent = nullptr);

    const ScanView &view() const { return m_view; }
    ScanSession &session() { return m_session; }

    // The term as the scan will search for it: spaces at its ends are asked about (search without them, keep
    // them); nothing when the user cancels. Throws TarvelError for an empty term.
    std::optional<QString> termToScan(const QString &term);
    // Loads the report at path and starts its scan, or goes on with an earlier one as the user chooses; the term
    // of a scan gone on with is its own (the snapshot's term). False when the user cancelled. Throws TarvelError.
    struct Load {
        QString term;
        PageFormat pageFormat;
        bool severalAtOnce = true;
        QString address;           // Tarvel's address in use
        QString configuredAddress; // the one the settings hold
    };
    bool loadReport(const QString &path, const Load &load);
    void stop();
    // tryOnly: the scan's own try whether the trouble is over.
    void resumePaused(bool tryOnly = false);
    // Throws TarvelError when the journal still cannot be written.
    void retry(bool severalAtOnce);
    // Scans from now on go to address; the rows left of a scan made against another are not retried against it.
    void useAddress(const QString &address);
    // The results became a list's (named listName): nothing of the scan is left to add to them or to retry.
    void forgetScan(const QString &listName);
    // Several pages at once or one at a time: for the scans started from now on, and for a paused one when it goes
    // on (a running scan keeps its pace).
    void setSeveralAtOnce(bool several);
    // How the scan stands, for a question asked before it is ended ("A scan is paused (row 3 of 40).").
    QString stateForQuestion() const;

signals:
    void changed(const ScanView &view);
    // The scan works (the computer stays awake) or waits (it may sleep; notification, when there is one, is for a
    // user who is not looking).
    void goesOn();
    void waits(const QString &notification);

private:
    bool startAgainWhileScanning(const QString &reportPath);
    bool claim(const QString &reportPath, std::unique_ptr<JournalLock> &lock);
    enum class Earlier { None, GoOn, Cancelled };
    Earlier earlierScanOf(const ReportTable &table, const ScanJournal::ReportIdentity &report, const Load &load,
                          ScanJournal::EarlierScan &earlier);
    void start(std::shared_ptr<const ReportTable> table, const ScanJournal::ReportIdentity &report,
               const Load &load);
    void resume(std::shared_ptr<const ReportTable> table, const ScanJournal::EarlierScan &earlier,
                const ScanJournal::ReportIdentity &report, bool severalAtOnce);
    void begin(int rows, bool severalAtOnce, const QString &term);
    void paused(ScanView::Waits waits, const QString &status, const QString &notification);
    // A second of the countdown of a scan that tries again by itself.
    void countDown();
    void finished(bool completed, int failures);
    void update(const std::function<void(ScanView &)> &change);
    // Nothing of the scan left to retry or to add to the results; the status says why.
    void leaveScan(const QString &status);
    void setStatus(ScanView &view, const QString &status, bool alert = false) const;

    ScanSession &m_session;
    ReportTableModel &m_report;
    ScanQuestions &m_questions;
    QString m_reportNote;         // what is odd about the report loaded
    ScanTimer m_second;           // the countdown of a scan that tries again by itself
    bool m_triedByItself = false; // the pause now followed a try of its own: the user was told of it already
    qint64 m_triedAt = 0;         // on the scan's clock
    int m_matches = 0;
    ScanView m_view;
};
