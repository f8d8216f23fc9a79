#include "PageVisit.h"

#include "PageScripts.h"

#include <cmath>

namespace {

QUrl withoutFragment(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

bool sameAddress(const QUrl &a, const QUrl &b)
{
    return withoutFragment(a) == withoutFragment(b);
}

} // namespace

bool VisitRules::isPatientPage(const QUrl &url) const
{
    const QUrl pages(base + QStringLiteral("patients/view/"));
    const QUrl page = withoutFragment(url);
    return page.scheme() == pages.scheme() && page.host() == pages.host() && page.port() == pages.port() &&
           page.path().startsWith(pages.path());
}

PageVisit::PageVisit(ScanPage &page, ScanClock &clock, const VisitRules &rules, QString address,
                     QString previousAddress, QObject *parent)
    : Visit(parent), m_page(page), m_clock(clock), m_rules(rules), m_requested(std::move(address)),
      m_previousRequested(std::move(previousAddress)), m_settle(clock, [this] { settleElapsed(); }),
      m_poll(clock, [this] { check(); }), m_wake(clock, [this] { wake(); }), m_answerTime(clock, [this] {
          // Whatever comes for that script later is nobody's.
          m_expectedAnswer = 0;
          fail(tr("The patient page gave no answer."));
      })
{
    connect(&m_page, &ScanPage::loadStarted, this, &PageVisit::loadStarted);
    connect(&m_page, &ScanPage::loadEnded, this, &PageVisit::loadEnded);
    connect(&m_page, &ScanPage::answered, this, &PageVisit::answered);
}

void PageVisit::start()
{
    if (m_state != State::NotStarted)
        return;
    m_state = State::Waiting;
    m_page.navigate(m_requested);
    m_settle.start(m_rules.settleMs);
    if (m_rules.mode == CaptureMode::Ready)
        m_wake.start(VisitRules::kReadyPollMs);
}

void PageVisit::cancel()
{
    end();
}

void PageVisit::end()
{
    m_state = State::Done;
    m_settle.stop();
    m_poll.stop();
    m_wake.stop();
    m_answerTime.stop();
    m_expectedAnswer = 0;
    disconnect(&m_page, nullptr, this, nullptr);
}

void PageVisit::fail(const QString &reason, const QString &unreachableReason)
{
    end();
    emit failed(reason, unreachableReason);
}

void PageVisit::needSignIn()
{
    end();
    emit signInNeeded();
}

void PageVisit::loadStarted(const QUrl &url)
{
    // Loads of an earlier navigation are told apart by the start of the one requested; anything that starts
    // after it (a redirect by script) belongs to this visit and puts its end off again.
    if (sameAddress(url, QUrl(m_requested)))
        m_sawStart = true;
    if (m_sawStart)
        m_load.reset();
}

void PageVisit::loadEnded(const PageLoad &load)
{
    if (!m_sawStart || load.aborted)
        return;
    // The end of the previous row's page can still arrive after this row's load began.
    if (!m_previousRequested.isEmpty() && sameAddress(load.url, QUrl(m_previousRequested)) &&
        !sameAddress(load.url, QUrl(m_requested)))
        return;
    m_load = load;
    m_waitFrom = now(); // the history's time limit runs from the page's load
}

void PageVisit::settleElapsed()
{
    emit settleDelayPassed();
    if (m_state == State::Watching) {
        // The look on its way hands over to the fixed rule, which gives a busy page its full answer time from now.
        m_settlePassed = true;
        m_answerTime.start(m_rules.answerTimeoutMs);
    }
    if (m_state != State::Waiting)
        return;
    m_wake.stop();
    check();
}

void PageVisit::wake()
{
    if (m_state == State::Waiting && m_rules.mode == CaptureMode::Ready)
        send(State::Watching);
}

void PageVisit::check()
{
    if (m_waitFrom < 0)
        m_waitFrom = now();
    if (m_load) {
        if (!m_load->networkError.isEmpty()) {
            fail(tr("Tarvel could not be reached: %1").arg(m_load->networkError), m_load->networkError);
            return;
        }
        if (!sameAddress(m_load->url, QUrl(m_requested))) {
            // Tarvel sent the view elsewhere: to another patient (a merged record), or away from the patient
            // pages altogether (its sign-in page, an error page).
            if (m_rules.isPatientPage(m_load->url))
                fail(tr("Tarvel showed another patient's page: %1").arg(m_load->url.toString()));
            else
                needSignIn();
            return;
        }
        if (m_load->httpStatus >= 400) {
            fail(tr("Tarvel answered with an error page (HTTP %1).").arg(m_load->httpStatus));
            return;
        }
    }
    // Whether or not the load has finished (a slow image holds it up), the page itself decides.
    send(State::Checking);
}

void PageVisit::send(State state)
{
    m_state = state;
    m_answerTime.start(m_rules.answerTimeoutMs);
    m_expectedAnswer = m_page.runScript(state == State::Capturing ? PageScripts::capture() : PageScripts::look());
    if (state == State::Capturing)
        emit capturing();
}

void PageVisit::answered(quint64 request, const QString &answerJson)
{
    if ((m_state != State::Checking && m_state != State::Watching && m_state != State::Capturing) ||
        request == 0 || request != m_expectedAnswer)
        return;
    m_answerTime.stop();
    m_expectedAnswer = 0;
    if (m_state == State::Checking) {
        lookAtPage(PageScripts::parseLook(answerJson));
        return;
    }
    if (m_state == State::Watching) {
        // The settle delay passed while this look was on its way: the fixed rule decides from here.
        if (m_settlePassed)
            check();
        else
            lookWhetherReady(PageScripts::parseLook(answerJson));
        return;
    }
    // The history was there a moment ago; if it has gone again, look once more.
    if (answerJson == QLatin1String("null") || answerJson == QLatin1String("\"\"")) {
        waitAgain(tr("The patient history stayed empty for %1 s").arg(m_rules.emptyHistoryLimitMs() / 1000.0));
        return;
    }
    end();
    emit captured(answerJson);
}

void PageVisit::lookWhetherReady(const PageScripts::Look &look)
{
    using History = PageScripts::Look::History;
    const bool ours = sameAddress(look.href, QUrl(m_requested));
    const bool loaded = m_load && m_load->ok && sameAddress(m_load->url, QUrl(m_requested));
    int next = VisitRules::kReadyPollMs;
    if (ours && loaded && look.history == History::Filled && look.counted && look.inFlight == 0) {
        if (look.sinceRequestMs >= VisitRules::kQuietRequestsMs &&
            look.sinceChangeMs >= VisitRules::kQuietHistoryMs) {
            send(State::Capturing);
            return;
        }
        // Quiet so far: look again the moment the quiet times are over.
        next = static_cast<int>(std::ceil(std::max(VisitRules::kQuietRequestsMs - look.sinceRequestMs,
                                                   VisitRules::kQuietHistoryMs - look.sinceChangeMs))) +
               1;
    }
    m_state = State::Waiting;
    m_wake.start(std::min(next, VisitRules::kQuietHistoryMs + 1));
}

void PageVisit::lookAtPage(const PageScripts::Look &look)
{
    using History = PageScripts::Look::History;
    const QString emptyReason =
        look.history == History::Missing
            ? tr("The page has no patient history.")
            : tr("The patient history stayed empty for %1 s").arg(m_rules.emptyHistoryLimitMs() / 1000.0);
    if (sameAddress(look.href, QUrl(m_requested))) {
        if (look.history == History::Filled)
            send(State::Capturing);
        else if (look.password)
            needSignIn(); // Tarvel's sign-in form at the patient's own address
        else
            waitAgain(emptyReason);
        return;
    }
    if (m_load && m_rules.isPatientPage(look.href) && !sameAddress(look.href, QUrl(m_previousRequested))) {
        // The load has ended, and the page that shows is another patient's (a redirect by script).
        fail(tr("Tarvel showed another patient's page: %1").arg(look.href.toString()));
        return;
    }
    if (m_load && !look.href.isEmpty() && !m_rules.isPatientPage(look.href) &&
        look.href.scheme().startsWith(QLatin1String("http"))) {
        needSignIn();
        return;
    }
    if (m_load) {
        waitAgain(emptyReason);
        return;
    }
    // The navigation has not taken the view to the new page yet: the previous page is still showing. If it
    // never does, Tarvel is not answering.
    const QString seconds = QString::number(m_rules.emptyHistoryLimitMs() / 1000.0);
    waitAgain(tr("Tarvel did not answer within %1 s.").arg(seconds), tr("no answer within %1 s").arg(seconds));
}

void PageVisit::waitAgain(const QString &reason, const QString &unreachableReason)
{
    if (now() - m_waitFrom >= m_rules.emptyHistoryLimitMs()) {
        fail(reason, unreachableReason);
        return;
    }
    m_state = State::Polling;
    m_poll.start(VisitRules::kPollMs);
}
