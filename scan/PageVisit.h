// One row's visit: from asking for the patient's page to one outcome. The page is captured (the capture's
// answer), the row fails (with the reason, and whether Tarvel itself could not be reached), or Tarvel asks
// for a sign-in. The visit owns that row's timers, all on the scan's clock, and reads the page only through
// the page interface; what the page means (a redirect, a sign-in, an error page, a history not there yet)
// is decided here and nowhere else.
#pragma once

#include "ScanClock.h"
#include "ScanPage.h"

#include <QObject>
#include <QString>

#include <optional>

namespace PageScripts {
struct Look;
}

// Fixed: each history is captured once the settle delay has passed. Ready: as soon as the page is ready
// (loaded, its own requests quiet, its history filled and still), the settle delay at the latest.
enum class CaptureMode { Fixed, Ready };

// A row's visit as the pass sees it: started once, it ends with exactly one of its signals (or is cancelled).
class Visit : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Asks for the page now (the pass has waited out the gap between pages).
    virtual void start() = 0;
    // The pass is done with it: no timer fires and no signal comes from here on.
    virtual void cancel() = 0;

signals:
    void captured(const QString &answerJson);
    void failed(const QString &reason, const QString &unreachableReason);
    void signInNeeded();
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

    // How long after its page loaded a history may stay empty: this many settle delays.
    static constexpr int kEmptyHistorySettleDelays = 5;
    // Between two looks at a page whose history is not there yet.
    static constexpr int kPollMs = 500;
    // Ready mode: how long the page's own requests and its history must have been still.
    static constexpr int kQuietRequestsMs = 300;
    static constexpr int kQuietHistoryMs = 300;
    // Ready mode: between two looks at a page that is not ready yet.
    static constexpr int kReadyPollMs = 50;

    int emptyHistoryLimitMs() const { return kEmptyHistorySettleDelays * settleMs; }
    bool isPatientPage(const QUrl &url) const;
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
    void loadStarted(const QUrl &url);
    void loadEnded(const PageLoad &load);
    void answered(quint64 request, const QString &answerJson);
    void settleElapsed();
    void wake();
    void check();
    void lookAtPage(const PageScripts::Look &look);
    void lookWhetherReady(const PageScripts::Look &look);
    void send(State state);
    // Looks again in a moment, or fails the row once the history's time is up.
    void waitAgain(const QString &reason, const QString &unreachableReason = {});
    void end();
    void fail(const QString &reason, const QString &unreachableReason = {});
    void needSignIn();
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
    bool m_settlePassed = false; // ready mode: the settle delay passed while a look was on its way
    ScanTimer m_settle;
    ScanTimer m_poll;
    ScanTimer m_wake;
    ScanTimer m_answerTime;
};
