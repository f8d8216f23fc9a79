// The scan view played by hand for tests of the scan: patient pages that commit, load, fill and answer
// scripts at set times after their navigation, on a test's own clock. The page answers the scan's real
// scripts (PageScripts) the way the browser would for the page it shows at that moment.
#pragma once

#include "PageScripts.h"
#include "ScanClock.h"
#include "ScanPage.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>

// One patient's page as the scan view sees it, in milliseconds after the navigation was asked for.
struct Page {
    QString landsAt;        // where the navigation ends up; empty: the address asked for
    int startMs = 0;        // the load begins (a view not ready yet carries a navigation out late)
    int commitMs = 150;     // from then on the view shows it (-1: never)
    int endMs = 200;        // the load ends (-1: never)
    int httpStatus = 0;     // an error page's status
    QString networkError;   // Tarvel could not be reached
    bool hasHistory = true; // the history element exists
    int fillMs = 300;       // the history is filled (-1: never)
    bool password = false;  // a sign-in form on the page
    bool basicAuth = false; // the page asks for a user name and password (HTTP authentication) as its load begins
    int staleEndMs = -1;    // the previous page's load end arrives then
    QString history = QStringLiteral("plain history"); // of the patient, unless given: no two alike
    // What the readiness script sees: a request of the page's own in flight from requestFromMs (-1: the commit)
    // until requestUntilMs (-1: none; -2: for ever, a long poll), and a placeholder the history element shows
    // until it is filled.
    int requestFromMs = -1;
    int requestUntilMs = -1;
    QString placeholder;
    bool placeholderBusy = false; // the placeholder is marked busy (or reads "Loading…")
    // A history filled in two steps: firstPart from fillMs, the whole history from secondPartMs, by a step the
    // readiness count does not see.
    QString firstPart;
    int secondPartMs = -1;
    bool unreadable = false;  // the history is drawn in a shadow tree or a frame: mark-up without text
    int documentUntilMs = -1; // the document itself is still arriving until then (a slow tail)
    int tickEveryMs = 0;      // a clock in the history changes its text this often once it is filled (0: none)
    int retryAfterMs = -1;    // what a refusal (429, 503) says in its Retry-After header (-1: nothing)
    int instantMs = 0;   // a test's instant visit of the page comes to its outcome this long after its request
    QString captureNote; // and the note its capture carries
    // Once filled, the history says more of it is on its way ("Loading…") until then (-1: for ever).
    QString unfinished;
    int unfinishedUntilMs = -1;
    QString captureIncomplete; // why its capture may not hold the whole history
    QString header;            // where the page names its patient, outside the history ("Rex (6520)")
    // A service worker answers the page until it is loaded again from the network: the history shows this
    // (another patient's notes, from the worker's cache) instead of its own.
    QString workerCopy;
    // A history split over pages, each at the patient's address with "?page=N" (the first one at the address
    // asked for), the page saying "Page N of M"; without a link on from any page when noNextLink.
    QStringList historyPages;
    bool noNextLink = false;
};
Q_DECLARE_METATYPE(Page)

class FakeScanPage final : public ScanPage {
public:
    enum class Script { Look, Capture, RetryAfter };
    // What becomes of a script: answered when its turn comes, never answered (a hung page), or refused at
    // once (a view that cannot take it: request 0).
    enum class Fate { Answer, Hang, Refuse };

    // The pages are its own, or shared with other views of the same Tarvel (several scan views).
    FakeScanPage(QString base, const ScanClock &clock, QHash<QString, Page> *shared = nullptr)
        : pages(shared ? *shared : m_ownPages), m_base(std::move(base)), m_clock(clock), m_shown(m_base)
    {
    }

    QStringList navigations;
    QList<qint64> navigatedAt;
    QList<qint64> loadStartedAt;     // when each load began, on the clock
    QList<qint64> capturedAfter;     // ms after its navigation each capture was answered
    QList<qint64> retryAfterAskedAt; // when a refused page was asked how long to wait (a request of its own)
    int captures = 0;
    bool holdCaptures = false; // captures stay on their way
    std::function<Fate(Script)> fate = [](Script) { return Fate::Answer; };

    int reloadsFromNetwork = 0;
    void reloadFromNetwork() override
    {
        const QString address = m_requested;
        navigate(address);
        navigations.removeLast();
        navigatedAt.removeLast();
        m_fromNetwork = true;
        ++reloadsFromNetwork;
    }
    void navigate(const QString &address) override
    {
        m_fromNetwork = false;
        navigations << address;
        navigatedAt << now();
        m_previous = m_requested;
        m_requested = address;
        m_navigatedAt = now();
        m_started = m_ended = m_staleSent = false;
    }
    quint64 runScript(const QString &script) override
    {
        const Script kind = script == PageScripts::capture()      ? Script::Capture
                            : script == PageScripts::retryAfter() ? Script::RetryAfter
                                                                  : Script::Look;
        const Fate what = fate(kind);
        if (what == Fate::Refuse)
            return 0;
        if (kind == Script::RetryAfter)
            retryAfterAskedAt << now();
        ++m_lastRequest;
        if (what == Fate::Answer)
            m_pending.append({m_lastRequest, kind});
        return m_lastRequest;
    }
    void setStartupScript(const QString &script) override { m_counting = !script.isEmpty(); }
    // The settle delay the scan goes by, for what the page's timers look like to it.
    void setSettleMs(int ms) { m_settleMs = ms; }

    // The page's events up to its clock: the load's start, its commit, its end (and a stale one of the page
    // before), in that order.
    void playEvents()
    {
        const Page p = page();
        const qint64 elapsed = now() - m_navigatedAt;
        if (!m_requested.isEmpty() && !m_started && elapsed >= p.startMs) {
            m_started = true;
            loadStartedAt << now();
            emit loadStarted(QUrl(m_requested));
            if (p.basicAuth)
                emit credentialsAsked();
        }
        if (p.commitMs >= 0 && elapsed >= p.commitMs)
            m_shown = landed();
        if (p.staleEndMs >= 0 && !m_staleSent && elapsed >= p.staleEndMs && !m_previous.isEmpty()) {
            m_staleSent = true;
            emit loadEnded({QUrl(m_previous), true, 0, {}, false});
        }
        if (p.endMs >= 0 && !m_ended && elapsed >= p.endMs) {
            m_ended = true;
            const bool ok = p.httpStatus == 0 && p.networkError.isEmpty();
            emit loadEnded({QUrl(landed()), ok, p.httpStatus, p.networkError, false});
        }
    }
    // The clock moves to until (every timer due fires at its moment), the page plays what happens by then,
    // and the scripts on their way are answered.
    void playTo(ManualScanClock &clock, qint64 until)
    {
        clock.advanceTo(until);
        playEvents();
        answerScripts();
    }
    // Answers the scripts on their way, in order.
    void answerScripts()
    {
        while (!m_pending.isEmpty() && !(holdCaptures && m_pending.first().second == Script::Capture)) {
            const auto [request, kind] = m_pending.takeFirst();
            if (kind == Script::Capture) {
                ++captures;
                capturedAfter << now() - m_navigatedAt;
                emit answered(request, captureAnswer());
            } else if (kind == Script::RetryAfter) {
                const int ms = page().retryAfterMs;
                emit answered(request, ms < 0 ? QStringLiteral("null") : QString::number(ms));
            } else {
                emit answered(request, lookAnswer());
            }
        }
    }
    // An answer that comes whenever the test says (a late one, an earlier page's).
    void answer(quint64 request, const QString &json) { emit answered(request, json); }
    void dropPendingScripts() { m_pending.clear(); }
    quint64 lastRequest() const { return m_lastRequest; }

    QString lookAnswer() const
    {
        const Page p = page();
        const bool ours = m_shown == landed();
        QString history = QStringLiteral("filled");
        if (ours && !p.hasHistory)
            history = QStringLiteral("missing");
        else if (ours && filledNow(p))
            history = p.unreadable ? QStringLiteral("unreadable") : QStringLiteral("filled");
        else if (ours && !p.placeholder.isEmpty())
            history = p.placeholderBusy ? QStringLiteral("busy") : QStringLiteral("filled");
        else if (ours)
            history = QStringLiteral("empty");
        QJsonObject answer{
            {"href", m_shown},
            {"history", history},
            {"text", ours ? shownText(p) : pageOf(idOf(m_shown)).history},
            // The fake's mark-up is its text: what the self-check compares.
            {"markup", ours ? shownText(p) : pageOf(idOf(m_shown)).history},
            {"password", ours && p.password},
            {"loading", ours && p.documentUntilMs >= 0 && now() - m_navigatedAt < p.documentUntilMs},
            {"unfinished",
             ours && filledNow(p) && (p.unfinishedUntilMs < 0 || now() - m_navigatedAt < p.unfinishedUntilMs)
                 ? p.unfinished
                 : QString()},
            {"named", QJsonObject{{"page", ours ? p.header : pageOf(idOf(m_shown)).header},
                                  {"history", ours ? shownText(p) : pageOf(idOf(m_shown)).history}}},
            {"controlled", ours && !p.workerCopy.isEmpty() && !m_fromNetwork}};
        if (ours && !p.historyPages.isEmpty()) {
            const int n = pageNumber(), count = int(p.historyPages.size());
            answer["pages"] = QJsonObject{{"next", n < count && !p.noNextLink ? pageAddress(n + 1) : QString()},
                                          {"total", count},
                                          {"said", QStringLiteral("Page %1 of %2").arg(n).arg(count)}};
        }
        if (m_counting && ours) {
            // The readiness script's counts, on the page's own clock from its commit.
            const qint64 elapsed = now() - m_navigatedAt;
            const int from = p.requestFromMs >= 0 ? p.requestFromMs : p.commitMs;
            const bool requesting = p.requestUntilMs != -1 && elapsed >= from &&
                                    (p.requestUntilMs == -2 || elapsed < p.requestUntilMs);
            // A page that fills its history (or the second part of it) soon has a timer due for it: work due
            // within the settle delay, a reason to wait for an empty history within the history's time limit.
            const auto due = [&](int at) { return at >= 0 && elapsed < at ? at - elapsed : -1; };
            const qint64 nextStep =
                p.hasHistory ? std::max(due(p.fillMs), !p.firstPart.isEmpty() ? due(p.secondPartMs) : -1) : -1;
            const bool timerDue = nextStep >= 0 && nextStep <= m_settleMs;
            const bool willFill =
                nextStep > m_settleMs && nextStep <= PageScripts::kEmptyHistorySettleDelays * m_settleMs;
            const qint64 sinceRequest = requesting ? elapsed - from
                                        : p.requestUntilMs >= 0 && elapsed >= p.requestUntilMs
                                            ? elapsed - p.requestUntilMs
                                            : elapsed - p.commitMs;
            qint64 sinceChange = !filledNow(p)                                      ? elapsed - p.commitMs
                                 : p.secondPartMs >= 0 && elapsed >= p.secondPartMs ? elapsed - p.secondPartMs
                                                                                    : elapsed - p.fillMs;
            if (filledNow(p) && p.tickEveryMs > 0)
                sinceChange = (elapsed - p.fillMs) % p.tickEveryMs;
            answer["ready"] =
                QJsonObject{{"inflight", (requesting ? 1 : 0) + (timerDue ? 1 : 0)},
                            {"young", (requesting && elapsed - from < m_settleMs ? 1 : 0) + (timerDue ? 1 : 0)},
                            {"waiting", willFill ? 1 : 0},
                            {"sinceRequest", double(sinceRequest)},
                            {"sinceChange", double(sinceChange)}};
        }
        return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    // The page shown is the one whose history the capture reads: the previous patient's, until the new page
    // commits.
    QString captureAnswer() const
    {
        const bool ours = m_shown == landed();
        const Page p = ours ? page() : pageOf(idOf(m_shown));
        if (!ours)
            return '"' + p.history + '"';
        if (!filledNow(p) && p.placeholder.isEmpty())
            return QStringLiteral("\"\"");
        return '"' + shownText(p) + '"';
    }

    QString address(const QString &id) const { return m_base + "patients/view/" + id + "#tab_tabHistory"; }
    static QString idOf(const QString &address)
    {
        return address.section(QStringLiteral("/patients/view/"), 1).section(u'#', 0, 0).section(u'?', 0, 0);
    }
    // The view shows this page already, as if it had been visited before the test begins.
    void show(const QString &address) { m_shown = address; }

private:
    qint64 now() const { return m_clock.now(); }
    Page page() const { return pageOf(idOf(m_requested)); }
    // The page of a history split over pages that is asked for now, from 1.
    int pageNumber() const { return std::max(1, QUrl(m_requested).query().section(u'=', 1).toInt()); }
    QString pageAddress(int n) const
    {
        return m_base + QStringLiteral("patients/view/") + idOf(m_requested) + QStringLiteral("?page=%1").arg(n);
    }
    Page pageOf(const QString &id) const { return pageOf(pages, id); }

public:
    // Two patients' pages never show the same history by chance: the scan takes that for a copy shown first.
    static Page pageOf(const QHash<QString, Page> &pages, const QString &id)
    {
        Page p = pages.value(id);
        if (p.history == Page().history)
            p.history += QStringLiteral(" of ") + id;
        return p;
    }

private:
    QString landed() const
    {
        const Page p = page();
        if (p.landsAt.isEmpty())
            return m_requested;
        return p.landsAt.contains(QLatin1String("://")) ? p.landsAt : m_base + p.landsAt;
    }
    bool filledNow(const Page &p) const
    {
        return p.hasHistory && p.fillMs >= 0 && now() - m_navigatedAt >= p.fillMs;
    }
    // What the history element shows now: the placeholder, the first part or the whole history.
    QString shownText(const Page &p) const
    {
        if (!filledNow(p))
            return p.placeholder;
        if (!p.workerCopy.isEmpty() && !m_fromNetwork)
            return p.workerCopy;
        if (!p.historyPages.isEmpty())
            return p.historyPages.value(pageNumber() - 1);
        if (!p.firstPart.isEmpty() && (p.secondPartMs < 0 || now() - m_navigatedAt < p.secondPartMs))
            return p.firstPart;
        if (p.tickEveryMs > 0)
            return p.history + QStringLiteral(" (%1)").arg((now() - m_navigatedAt - p.fillMs) / p.tickEveryMs);
        return p.history;
    }

    QHash<QString, Page> m_ownPages;

public:
    QHash<QString, Page> &pages; // by patient identifier; others are ordinary pages

private:
    QString m_base;
    const ScanClock &m_clock;
    QString m_requested, m_previous, m_shown;
    qint64 m_navigatedAt = 0;
    bool m_started = false, m_ended = false, m_staleSent = false;
    bool m_fromNetwork = false; // loaded again past any service worker
    bool m_counting = false;    // the readiness script is in the pages
    int m_settleMs = 2000;
    QList<std::pair<quint64, Script>> m_pending;
    quint64 m_lastRequest = 0;
};
