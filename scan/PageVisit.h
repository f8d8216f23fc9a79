// One row's visit: from asking for the patient's page to one outcome. The page is captured (the capture's
// answer), its history is empty (a patient without notes), the row fails (with the reason, and whether rows
// failing alike one after the other mean something is wrong with Tarvel), or Tarvel asks for a sign-in. The
// visit owns that row's timers, all on the scan's clock, and reads the page only through the page interface;
// what the page means (a redirect, a sign-in, an error page, a placeholder, a history not there yet) is decided
// here and nowhere else.
#pragma once

#include "ScanClock.h"
#include "ScanPage.h"

#include <QObject>
#include <QString>

#include <optional>

#include "PageScripts.h"

// Fixed: each history is captured once the settle delay has passed. Ready: as soon as the page is ready
// (loaded, its own work quiet, its history filled and still), the settle delay at the latest.
enum class CaptureMode { Fixed, Ready };

// Failures that, for several rows one after the other, tell of Tarvel or the sign-in rather than of the
// patients: the scan pauses after a run of them instead of failing the whole report.
enum class FailureRun {
    None,
    Unreachable,  // Tarvel could not be reached (the detail is the network's reason; a run needs the same one)
    NoHistory,    // no history to read: none on the page, a placeholder that stayed, one that cannot be read
    OtherPatient, // another patient's page
    Elsewhere,    // a page that is not a patient's and asks for no password (a dashboard, a sign-on start page)
    HttpError,    // Tarvel refused the page or could not give it (401, 403, 429, 5xx; the detail is the status)
};

struct VisitFailure {
    QString message;
    FailureRun run = FailureRun::None;
    QString detail; // the network's reason, or the address shown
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

signals:
    // The outcomes.
    void captured(const QString &answerJson);
    void historyEmpty();
    void failed(const VisitFailure &failure);
    void signInNeeded();
    // Right before the outcome: it was reached by the ready rules, sooner than the fixed rule would have.
    void decidedEarly();
    // Right before the outcome of a visit that checked the ready rules against the fixed one: whether the ready
    // rules would have come to the same (the same history text, or the same empty history).
    void selfChecked(bool agreed);
    // The settle delay passed before the visit ended.
    void settleDelayPassed();
    // The capture is on its way.
    void capturing();
};

// What every visit of a pass goes by.
struct VisitRules {
    QString base; // Tarvel's address, ending in "/"
    int settleMs = 2000;
    CaptureMode mode = CaptureMode::Fixed;
    int answerTimeoutMs = 10000; // how long a script may go unanswered (a hung page, a view not ready)
    // Ready mode: decide by the fixed rule while noting what the ready rules would have decided (selfChecked).
    bool selfCheck = false;

    // How long after its page loaded a history may stay empty: this many settle delays.
    static constexpr int kEmptyHistorySettleDelays = PageScripts::kEmptyHistorySettleDelays;
    // Between two looks at a page whose history is not there yet.
    static constexpr int kPollMs = 500;
    // Ready mode: how long the page's own work and its history must have been still.
    static constexpr int kQuietRequestsMs = 300;
    static constexpr int kQuietHistoryMs = 300;
    // Ready mode: between two looks at a page that is not ready yet.
    static constexpr int kReadyPollMs = 50;
    // A capture carries the whole history (megabytes for a long one): it has this many answer times.
    static constexpr int kCaptureAnswerTimes = 3;

    int emptyHistoryLimitMs() const { return kEmptyHistorySettleDelays * settleMs; }
    bool isPatientPage(const QUrl &url) const;
    // Whether url shows the patient of requested: the same page whatever query or fragment the page put on it.
    static bool samePatient(const QUrl &url, const QUrl &requested);
};

class PageVisit final : public Visit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageVisit)
public:
    enum class State { NotStarted, Waiting, Checking, Watching, Polling, Capturing, Done };
    Q_ENUM(State)

    // address is the patient's page; previousAddress the one asked for before it (its late load events are
    // not this visit's).
    PageVisit(ScanPage &page, ScanClock &clock, const VisitRules &rules, QString address, QString previousAddress,
              QObject *parent = nullptr);

    void start() override;
    void cancel() override;
    State state() const { return m_state; }

private:
    // What the ready rules would decide, noted by a visit that checks them against the fixed rule.
    enum class ReadyWould { Nothing, Capture, SayEmpty };

    void loadStarted(const QUrl &url);
    void loadEnded(const PageLoad &load);
    void answered(quint64 request, const QString &answerJson);
    void settleElapsed();
    void wake();
    void check();
    void lookAtPage(const PageScripts::Look &look);
    void lookWhetherReady(const PageScripts::Look &look);
    bool isIdle(const PageScripts::Look &look) const;
    // The load of the requested patient's page has ended well.
    bool loadedRequestedPage() const;
    void send(State state);
    // Looks again in a moment, or ends the visit once the history's time is up: failed, or with an empty
    // history when that is what it waited out.
    void waitAgain(const VisitFailure &failure, bool emptyAtLimit = false);
    void waitForHistory();
    void end();
    void fail(const VisitFailure &failure);
    void needSignIn();
    // The outcomes a self-check compares.
    void finishCaptured(const QString &answerJson);
    void finishEmpty();
    void tellSelfCheck(bool agreed);
    qint64 now() const { return m_clock.now(); }

    ScanPage &m_page;
    ScanClock &m_clock;
    VisitRules m_rules;
    QString m_requested;
    QString m_previousRequested;
    State m_state = State::NotStarted;
    bool m_sawStart = false;        // the load of the requested address has begun
    std::optional<PageLoad> m_load; // how that load ended
    qint64 m_waitFrom = -1;         // when the history's time limit began
    quint64 m_expectedAnswer = 0;
    bool m_settlePassed = false;       // the settle delay has passed: the fixed rule decides
    bool m_early = false;              // the ready rules are capturing
    std::optional<QString> m_lastText; // the history's text at the look before this one, in this visit
    QString m_capturingText;           // at the look the capture was asked after
    ReadyWould m_readyWould = ReadyWould::Nothing;
    QString m_readyText; // the text the ready rules would have captured
    ScanTimer m_settle;
    ScanTimer m_poll;
    ScanTimer m_wake;
    ScanTimer m_answerTime;
};
