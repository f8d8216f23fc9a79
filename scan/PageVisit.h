// One row's visit: from asking for the patient's page to one outcome. The page is captured (the capture's
// answer), its history is empty (a patient without notes), the row fails (with the reason, and whether rows
// failing alike one after the other mean something is wrong with Tarvel), or Tarvel asks for a sign-in. The
// visit owns that row's timers, all on the scan's clock, and reads the page only through the page interface;
// what the page means (a redirect, a sign-in, an error page, a placeholder, a history not there yet or still
// being filled) is decided here and nowhere else.
//
// The settle delay is the least a page gets: it is looked at when the delay has passed and captured then if its
// history holds still and nothing of the page's own recent work is in flight; otherwise it is looked at again
// every quarter second, for at most the working limit after the request.
#pragma once

#include "PageScripts.h"
#include "PatientIdentity.h"
#include "ScanClock.h"
#include "ScanPage.h"
#include "ScanValues.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

struct VisitFailure {
    QString message;
    FailureRun run = FailureRun::None;
    QString detail; // the network's reason, or the address shown
    // Tarvel asks the scan to go slower: it refused the page as too busy (429, 503) or did not answer in time.
    bool slowDown = false;
    qint64 retryAfterMs = -1; // how long a refusal asked to be left alone; -1 when it did not say
};

// A row's visit as the pass sees it: started once, it ends with exactly one outcome (or is cancelled).
class Visit : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Asks for the page now (the pass has waited out the gap between pages).
    virtual void start() = 0;
    // The pass is done with it: no timer fires and no signal comes from here on.
    virtual void cancel() = 0;
    // The patient the page must show (id), among the report's patients: a page that shows another of them is
    // not this patient's. Before start; a visit told nothing takes any page at the address for the patient's.
    virtual void setPatient(std::shared_ptr<const PatientDirectory> report, const QString &id)
    {
        Q_UNUSED(report);
        Q_UNUSED(id);
    }

signals:
    // The outcomes. A capture's note says what is odd about it (a history still changing when it was taken);
    // incomplete, when it is not empty, why the capture may not hold the whole history (a list not read to its
    // end, older notes that never came): without a match, the row is no "no match".
    void captured(const QString &answerJson, const QString &note, const QString &incomplete);
    void historyEmpty();
    void failed(const VisitFailure &failure);
    void signInNeeded();
    // Tarvel asked for a user name and password (HTTP authentication), which the scan does not give.
    void credentialsNeeded();
    // The requested page has loaded, this long after it was asked for (for the pace).
    void pageLoaded(qint64 ms);
    // Tarvel refused the page as too busy (429, 503): the pass asks for nothing more until this visit ends.
    void tooBusy();
    // A request of the visit's own goes to Tarvel now (the head of the refused page, for its wait).
    void askingTarvel();
    // The settle delay passed before the visit ended.
    void settleDelayPassed();
    // The capture is on its way.
    void capturing();
};

// What every visit of a pass goes by, and the rule of a patient's address.
struct VisitRules {
    QString base; // Tarvel's address, ending in "/"
    int settleMs = 2000;
    int answerTimeoutMs = 10000; // how long a script may go unanswered (a hung page, a view not ready)

    // How long after its page loaded a history may stay empty, or show a placeholder: this many settle delays.
    static constexpr int kEmptyHistorySettleDelays = PageScripts::kEmptyHistorySettleDelays;
    // How long after its request a page that is still working is waited for: this many settle delays.
    static constexpr int kWorkingSettleDelays = 5;
    // Between two looks at a page that is not ready yet.
    static constexpr int kPollMs = 250;
    // How long the page's own requests must have been quiet before its history is taken.
    static constexpr int kQuietMs = 250;
    // A capture carries the whole history (megabytes for a long one): it has this many answer times.
    static constexpr int kCaptureAnswerTimes = 3;
    // A control that shows more of the history is pressed at most this often; each press gives the page its
    // working time again.
    static constexpr int kMostReveals = 100;
    // A page refused as too busy is asked how long to wait (a request of its own, as the browser shows no page its
    // headers) this long after its load ended: the waits Tarvel names are mostly shorter, and are never cut into;
    // a longer one is kept from then on.
    static constexpr int kRetryAfterAskMs = 5000;
    // What a page asked of a person is noted for this many things, then once that there was more.
    static constexpr int kMostAskedNoted = 5;
    // A virtualised list is scrolled a step at a time, this often, at most this many steps.
    static constexpr int kScrollStepMs = 100;
    static constexpr int kMostScrollSteps = 400;
    // A page that grows as it is scrolled to its end is scrolled at most this often.
    static constexpr int kMostPageScrolls = 50;
    // A history split over pages is read to its end, at most this many pages.
    static constexpr int kMostHistoryPages = 30;

    int emptyHistoryLimitMs() const { return kEmptyHistorySettleDelays * settleMs; }
    int workingLimitMs() const { return kWorkingSettleDelays * settleMs; }
    // The patient's page: the identifier goes in as it stands, as the web application's own links do.
    QString patientAddress(const QString &patientId) const;
    bool isPatientPage(const QUrl &url) const;
    // Whether url shows the patient of requested: the same page whatever query or fragment the page put on it.
    static bool samePatient(const QUrl &url, const QUrl &requested);
    // What the browser's network error (net::ERR_...) means at the front desk, as a sentence without its stop.
    static QString networkTrouble(const QString &error);
};

class PageVisit final : public Visit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageVisit)
public:
    enum class State {
        NotStarted,
        Waiting,
        Checking,
        Polling,
        AskingRetryAfter,
        Revealing,
        Scrolling,
        ScrollingPage,
        Capturing,
        Done
    };
    Q_ENUM(State)

    // address is the patient's page; previousAddress the one this page was asked for before it (its late load
    // events are not this visit's).
    PageVisit(ScanPage &page, ScanClock &clock, const VisitRules &rules, QString address, QString previousAddress,
              QObject *parent = nullptr);

    void start() override;
    void cancel() override;
    void setPatient(std::shared_ptr<const PatientDirectory> report, const QString &id) override;
    State state() const { return m_state; }

private:
    void loadStarted(const QUrl &url);
    void loadEnded(const PageLoad &load);
    void askedAPerson(const QString &kind, const QString &text);
    void answered(quint64 request, const QString &answerJson);
    void check();
    void lookAtPage(const PageScripts::Look &look);
    void lookAtHistory(const PageScripts::Look &look);
    // The page's own recent work is done and has been for a moment (nothing known of it: nothing to wait for).
    static bool isQuiet(const PageScripts::Look &look);
    // The load of the requested patient's page has ended well.
    bool loadedRequestedPage() const;
    void send(State state);
    // Looks again in a moment, or ends the visit once the history's time is up: failed, or with an empty
    // history when that is what it waited out.
    void waitAgain(const VisitFailure &failure, bool emptyAtLimit = false);
    void waitForHistory();
    void refused(int status, qint64 retryAfterMs);
    // The load ended with Tarvel refusing the page as too busy.
    bool isTooBusy() const;
    void askRetryAfter();
    // The history holds still: what only shows more of it is pressed first, a virtualised list scrolled through,
    // then it is captured.
    void captureWhole(const PageScripts::Look &look);
    void finishCaptured(const QString &answerJson);
    // One page of the history is captured: on to the next page of it, or the whole history is.
    void pageCaptured(const QString &answerJson);
    void followPage(const QString &address);
    // Why the page is another patient's, as far as it names one; empty when it is not.
    QString otherPatientShown(const PageScripts::Look &look) const;
    // The page was answered by a service worker: it is asked for again from Tarvel itself.
    void reloadFromNetwork();
    // Begins a load of the page by load (another page of the history, the same page past a worker).
    void loadAnew(const std::function<void()> &load);
    void end();
    void fail(const VisitFailure &failure);
    qint64 now() const { return m_clock.now(); }

    ScanPage &m_page;
    ScanClock &m_clock;
    VisitRules m_rules;
    QString m_requested;
    QString m_previousRequested;
    State m_state = State::NotStarted;
    qint64 m_requestedAt = -1;
    qint64 m_workingFrom = -1; // the working limit runs from here: the request, or the last press of a control
    int m_reveals = 0;
    bool m_scrolled = false;
    bool m_sawStart = false;        // the load of the requested address has begun
    std::optional<PageLoad> m_load; // how that load ended
    bool m_toldLoaded = false;
    bool m_toldTooBusy = false;
    qint64 m_waitFrom = -1; // when the history's time limit began
    quint64 m_expectedAnswer = 0;
    std::optional<QString> m_lastText; // the history's text at the look before this one
    QString m_note;                    // what is odd about the capture on its way
    QString m_incomplete;              // why the capture on its way may not hold the whole history
    QStringList m_asked;               // what the page asked of a person, which nobody answered
    QString m_revealing;               // what the control being pressed says
    std::shared_ptr<const PatientDirectory> m_report;
    QString m_patientId;
    bool m_reloadedFromNetwork = false;
    QString m_patientPath;        // the path of the patient's pages, where the history's other pages are
    PageScripts::Look m_lastLook; // the look before the capture: where the history goes on
    QStringList m_pageAnswers;    // the captures of the history's pages read so far
    QSet<QString> m_pagesRead;    // their addresses, without fragment
    QString m_previousPage;       // the page of the history read before the one asked for now (empty: none)
    bool m_readingAll = false;    // the page asked for now shows all of the history: it alone is taken
    QSet<QString> m_openedOnce;   // the parts of the history opened (disclosures pressed), by what they say
    int m_pageScrolls = 0;
    qint64 m_scrolledAtHeight = -1; // the page's height when it was last scrolled to its end
    ScanTimer m_settle;
    ScanTimer m_poll;
    ScanTimer m_scrollStep;
    ScanTimer m_answerTime;
    ScanTimer m_retryAfterAsk;
};
