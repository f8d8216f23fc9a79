#include "PageVisit.h"

#include "PageScripts.h"

#include <cmath>
#include <utility>

namespace {

const QString kPatientPages = QStringLiteral("/patients/view/");

// A patient is named by the address's path up to the identifier: a query, a fragment or a further part the page
// puts on it (?tab=history, #notes, /history) shows the same patient, whatever the letter case of the pages'
// own part of the path.
QString patientOf(const QUrl &url)
{
    const QUrl page = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments |
                                   QUrl::StripTrailingSlash);
    const QString path = page.path();
    const qsizetype at = path.indexOf(kPatientPages, 0, Qt::CaseInsensitive);
    if (at < 0)
        return page.toString();
    const qsizetype idStart = at + kPatientPages.size();
    const qsizetype idEnd = path.indexOf(u'/', idStart);
    const QString id = path.mid(idStart, idEnd < 0 ? -1 : idEnd - idStart);
    return page.scheme() + QStringLiteral("://") + page.authority().toLower() + path.left(at).toLower() +
           kPatientPages + id;
}

// Statuses that say something of Tarvel or the sign-in rather than of the patient.
bool concernsTarvel(int status)
{
    return status == 401 || status == 403 || status == 407 || status == 429 || status >= 500;
}

} // namespace

bool VisitRules::isPatientPage(const QUrl &url) const
{
    const QUrl pages(base);
    const QUrl page = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    return page.scheme() == pages.scheme() && page.host() == pages.host() && page.port() == pages.port() &&
           page.path().startsWith(pages.path() + kPatientPages.mid(1), Qt::CaseInsensitive);
}

bool VisitRules::samePatient(const QUrl &url, const QUrl &requested)
{
    return patientOf(url) == patientOf(requested);
}

PageVisit::PageVisit(ScanPage &page, ScanClock &clock, const VisitRules &rules, QString address,
                     QString previousAddress, QObject *parent)
    : Visit(parent), m_page(page), m_clock(clock), m_rules(rules), m_requested(std::move(address)),
      m_previousRequested(std::move(previousAddress)), m_settle(clock, [this] { settleElapsed(); }),
      m_poll(clock, [this] { check(); }), m_wake(clock, [this] { wake(); }), m_answerTime(clock, [this] {
          // Whatever comes for that script later is nobody's.
          m_expectedAnswer = 0;
          fail({tr("The patient page gave no answer."), FailureRun::None, {}});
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

void PageVisit::tellSelfCheck(bool agreed)
{
    if (m_rules.selfCheck && m_rules.mode == CaptureMode::Ready)
        emit selfChecked(agreed);
}

void PageVisit::fail(const VisitFailure &failure)
{
    end();
    // The ready rules would have come here too, unless they had decided before.
    tellSelfCheck(m_readyWould == ReadyWould::Nothing);
    emit failed(failure);
}

void PageVisit::needSignIn()
{
    end();
    emit signInNeeded();
}

void PageVisit::finishCaptured(const QString &answerJson)
{
    end();
    tellSelfCheck(m_readyWould == ReadyWould::Nothing ||
                  (m_readyWould == ReadyWould::Capture && m_readyText == m_capturingText));
    if (m_early)
        emit decidedEarly();
    emit captured(answerJson);
}

void PageVisit::finishEmpty()
{
    end();
    tellSelfCheck(m_readyWould != ReadyWould::Capture);
    if (m_early)
        emit decidedEarly();
    emit historyEmpty();
}

void PageVisit::loadStarted(const QUrl &url)
{
    // Loads of an earlier navigation are told apart by the start of the one requested; anything that starts
    // after it (a redirect by script) belongs to this visit and puts its end off again.
    if (VisitRules::samePatient(url, QUrl(m_requested)))
        m_sawStart = true;
    if (m_sawStart)
        m_load.reset();
}

void PageVisit::loadEnded(const PageLoad &load)
{
    if (!m_sawStart || load.aborted)
        return;
    // The end of the previous row's page can still arrive after this row's load began.
    if (!m_previousRequested.isEmpty() && VisitRules::samePatient(load.url, QUrl(m_previousRequested)) &&
        !VisitRules::samePatient(load.url, QUrl(m_requested)))
        return;
    m_load = load;
    m_waitFrom = now(); // the history's time limit runs from the page's load
}

void PageVisit::settleElapsed()
{
    emit settleDelayPassed();
    // From here the fixed rule decides, from its own first look, as the fixed mode would.
    m_settlePassed = true;
    m_lastText.reset();
    if (m_state == State::Watching) {
        // The look on its way hands over to the fixed rule, which gives a busy page its full answer time from now.
        m_answerTime.start(m_rules.answerTimeoutMs);
    }
    if (m_state != State::Waiting)
        return;
    m_wake.stop();
    check();
}

void PageVisit::wake()
{
    if (m_state == State::Waiting && m_rules.mode == CaptureMode::Ready && !m_settlePassed)
        send(State::Watching);
}

void PageVisit::check()
{
    if (m_waitFrom < 0)
        m_waitFrom = now();
    if (m_load) {
        if (!m_load->networkError.isEmpty()) {
            fail({tr("Tarvel could not be reached: %1").arg(m_load->networkError), FailureRun::Unreachable,
                  m_load->networkError});
            return;
        }
        if (!VisitRules::samePatient(m_load->url, QUrl(m_requested)) && m_rules.isPatientPage(m_load->url)) {
            // A merged record: Tarvel sent the view to another patient.
            fail({tr("Tarvel showed another patient's page: %1").arg(m_load->url.toString()),
                  FailureRun::OtherPatient, m_load->url.toString()});
            return;
        }
        if (VisitRules::samePatient(m_load->url, QUrl(m_requested)) && m_load->httpStatus >= 400) {
            const int status = m_load->httpStatus;
            fail({tr("Tarvel answered with an error page (HTTP %1).").arg(status),
                  concernsTarvel(status) ? FailureRun::HttpError : FailureRun::None, QString::number(status)});
            return;
        }
    }
    // Whether or not the load has finished (a slow image holds it up), and wherever it went (a sign-in page, a
    // dashboard), the page itself decides.
    send(State::Checking);
}

void PageVisit::send(State state)
{
    m_state = state;
    m_answerTime.start(state == State::Capturing ? m_rules.answerTimeoutMs * VisitRules::kCaptureAnswerTimes
                                                 : m_rules.answerTimeoutMs);
    m_expectedAnswer = m_page.runScript(state == State::Capturing ? PageScripts::capture()
                                                                  : PageScripts::look(m_rules.selfCheck));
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
        m_early = false;
        m_lastText.reset();
        waitForHistory();
        return;
    }
    finishCaptured(answerJson);
}

bool PageVisit::isIdle(const PageScripts::Look &look) const
{
    return look.counted && look.inFlight == 0 && look.sinceRequestMs >= VisitRules::kQuietRequestsMs &&
           look.sinceChangeMs >= VisitRules::kQuietHistoryMs;
}

bool PageVisit::loadedRequestedPage() const
{
    return m_load && m_load->ok && VisitRules::samePatient(m_load->url, QUrl(m_requested));
}

void PageVisit::lookWhetherReady(const PageScripts::Look &look)
{
    using History = PageScripts::Look::History;
    // A sign-in laid over the page, whatever the history under it holds.
    if (look.password) {
        needSignIn();
        return;
    }
    const bool ours = VisitRules::samePatient(look.href, QUrl(m_requested));
    const bool loaded = loadedRequestedPage();
    int next = VisitRules::kReadyPollMs;
    if (ours && loaded && !look.loading && look.history == History::Filled && look.counted && look.inFlight == 0) {
        if (isIdle(look)) {
            if (m_rules.selfCheck) {
                // Checking the ready rules: note what they would capture, and let the fixed rule decide.
                m_readyWould = ReadyWould::Capture;
                m_readyText = look.markup;
                m_state = State::Waiting;
                return;
            }
            m_early = true;
            m_capturingText = look.markup;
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

void PageVisit::waitForHistory()
{
    waitAgain({tr("The patient history stayed empty for %1 s").arg(m_rules.emptyHistoryLimitMs() / 1000.0),
               FailureRun::NoHistory,
               {}});
}

void PageVisit::lookAtPage(const PageScripts::Look &look)
{
    using History = PageScripts::Look::History;
    // Tarvel asks for a password: its sign-in page, or a sign-in laid over the patient's page.
    if (look.password) {
        needSignIn();
        return;
    }
    const QString seconds = QString::number(m_rules.emptyHistoryLimitMs() / 1000.0);
    if (VisitRules::samePatient(look.href, QUrl(m_requested))) {
        const std::optional<QString> lastText = std::exchange(m_lastText, look.text);
        switch (look.history) {
        case History::Filled:
            // A page whose document is still arriving, or a history seen to change since the last look, is still
            // being filled: it is taken once the page is whole and the history holds still.
            if (look.loading) {
                waitAgain(
                    {tr("The patient page was still loading after %1 s.").arg(seconds), FailureRun::None, {}});
            } else if (!lastText || *lastText == look.text) {
                m_capturingText = look.markup;
                send(State::Capturing);
            } else {
                waitAgain({tr("The patient history was still changing after %1 s.").arg(seconds),
                           FailureRun::NoHistory,
                           {}});
            }
            return;
        case History::Empty: {
            if (m_rules.mode == CaptureMode::Ready && loadedRequestedPage() && !look.loading && isIdle(look) &&
                look.waiting == 0) {
                // Present, empty and nothing on the page moving at the settle delay: a patient without notes.
                if (!m_rules.selfCheck) {
                    m_early = true;
                    finishEmpty();
                    return;
                }
                if (m_readyWould == ReadyWould::Nothing)
                    m_readyWould = ReadyWould::SayEmpty;
            }
            waitAgain({}, true);
            return;
        }
        case History::Busy:
            waitAgain({tr("The patient history still showed only a placeholder after %1 s.").arg(seconds),
                       FailureRun::NoHistory,
                       {}});
            return;
        case History::Unreadable:
            waitAgain({tr("The patient history is drawn where the scan cannot read it (inside a frame or a part "
                          "of the page with a hidden tree of its own)."),
                       FailureRun::NoHistory,
                       {}});
            return;
        case History::Missing:
            waitAgain({tr("The page has no patient history."), FailureRun::NoHistory, {}});
            return;
        }
        return;
    }
    if (m_load && m_rules.isPatientPage(look.href) &&
        !VisitRules::samePatient(look.href, QUrl(m_previousRequested))) {
        // The load has ended, and the page that shows is another patient's (a redirect by script).
        fail({tr("Tarvel showed another patient's page: %1").arg(look.href.toString()), FailureRun::OtherPatient,
              look.href.toString()});
        return;
    }
    if (m_load && !look.href.isEmpty() && !m_rules.isPatientPage(look.href) &&
        look.href.scheme().startsWith(QLatin1String("http"))) {
        // Away from the patient pages, with no password asked for: a dashboard, a list, a sign-on start page.
        fail({tr("Tarvel showed another page than the patient's: %1").arg(look.href.toString()),
              FailureRun::Elsewhere, look.href.toString()});
        return;
    }
    if (m_load) {
        waitForHistory();
        return;
    }
    // The navigation has not taken the view to the new page yet: the previous page is still showing. If it
    // never does, Tarvel is not answering.
    waitAgain({tr("Tarvel did not answer within %1 s.").arg(seconds), FailureRun::Unreachable,
               tr("no answer within %1 s").arg(seconds)});
}

void PageVisit::waitAgain(const VisitFailure &failure, bool emptyAtLimit)
{
    if (now() - m_waitFrom >= m_rules.emptyHistoryLimitMs()) {
        if (emptyAtLimit)
            finishEmpty();
        else
            fail(failure);
        return;
    }
    m_state = State::Polling;
    m_poll.start(VisitRules::kPollMs);
}
