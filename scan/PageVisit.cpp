#include "PageVisit.h"

#include "PageScripts.h"

#include <algorithm>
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

// An address as a page of the history: without its fragment.
QString pageKey(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString();
}

// Statuses that say something of Tarvel or the sign-in rather than of the patient.
bool concernsTarvel(int status)
{
    return status == 401 || status == 403 || status == 407 || status == 429 || status >= 500;
}

} // namespace

QString VisitRules::patientAddress(const QString &patientId) const
{
    return base + kPatientPages.mid(1) + patientId + QStringLiteral("#tab_tabHistory");
}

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

QString VisitRules::networkTrouble(const QString &error)
{
    const auto is = [&error](const char *code) { return error.contains(QLatin1String(code)); };
    if (is("CONNECTION_REFUSED"))
        return PageVisit::tr("Tarvel did not answer at that address");
    if (is("NAME_NOT_RESOLVED") || is("NAME_RESOLUTION_FAILED"))
        return PageVisit::tr("The Tarvel address could not be found: check the address and the network");
    if (is("INTERNET_DISCONNECTED") || is("NETWORK_CHANGED") || is("ADDRESS_UNREACHABLE") ||
        is("NETWORK_ACCESS_DENIED"))
        return PageVisit::tr("This computer is not connected to the network");
    if (is("TIMED_OUT"))
        return PageVisit::tr("Tarvel took too long to answer");
    if (is("CONNECTION_RESET") || is("CONNECTION_CLOSED") || is("CONNECTION_ABORTED") || is("EMPTY_RESPONSE") ||
        is("CONNECTION_FAILED"))
        return PageVisit::tr("The connection to Tarvel broke off");
    if (is("CERT_") || is("SSL_"))
        return PageVisit::tr("Tarvel's certificate was not accepted by this computer");
    if (is("PROXY") || is("TUNNEL"))
        return PageVisit::tr("The network's proxy did not pass the request on to Tarvel");
    return PageVisit::tr("Tarvel could not be reached (the network said \u201c%1\u201d)").arg(error);
}

PageVisit::PageVisit(ScanPage &page, ScanClock &clock, const VisitRules &rules, QString address,
                     QString previousAddress, QObject *parent)
    : Visit(parent), m_page(page), m_clock(clock), m_rules(rules), m_requested(std::move(address)),
      m_previousRequested(std::move(previousAddress)), m_settle(clock, [this] { check(); }),
      m_poll(clock, [this] { check(); }), m_scrollStep(clock, [this] { send(State::Scrolling); }),
      m_answerTime(clock,
                   [this] {
                       // Whatever comes for that script later is nobody's.
                       m_expectedAnswer = 0;
                       if (m_state == State::AskingRetryAfter)
                           refused(m_load ? m_load->httpStatus : 0, -1);
                       else
                           fail({tr("The patient page gave no answer."), FailureRun::NoAnswer, {}});
                   }),
      m_retryAfterAsk(clock, [this] { askRetryAfter(); })
{
    m_patientPath = QUrl(patientOf(QUrl(m_requested))).path();
    connect(&m_page, &ScanPage::loadStarted, this, &PageVisit::loadStarted);
    connect(&m_page, &ScanPage::loadEnded, this, &PageVisit::loadEnded);
    connect(&m_page, &ScanPage::answered, this, &PageVisit::answered);
    connect(&m_page, &ScanPage::askedAPerson, this, &PageVisit::askedAPerson);
    connect(&m_page, &ScanPage::credentialsAsked, this, [this] {
        if (!m_sawStart)
            return; // the page before this one's
        end();
        emit credentialsNeeded();
    });
}

void PageVisit::askedAPerson(const QString &kind, const QString &text)
{
    if (!m_sawStart)
        return;
    // Nobody waits on it; the row says what the page wanted, each thing once and the first few only.
    QString what;
    if (kind == QLatin1String("window"))
        what = tr("The patient page tried to open a window of its own; it was not opened.");
    else if (kind == QLatin1String("files"))
        what = tr("The patient page asked for files to upload; none were chosen.");
    else if (kind == QLatin1String("download"))
        what = tr("The patient page tried to save the file \u201c%1\u201d; it was not saved.").arg(text);
    else if (kind == QLatin1String("alert"))
        what = tr("The patient page showed a message (\u201c%1\u201d); it was closed unread.").arg(text.left(200));
    else
        what = tr("The patient page asked \u201c%1\u201d; the scan answered Cancel.").arg(text.left(200));
    if (m_asked.contains(what) || m_asked.size() > VisitRules::kMostAskedNoted)
        return;
    m_asked << (m_asked.size() < VisitRules::kMostAskedNoted
                    ? what
                    : tr("The patient page asked more of a person; the scan answered it alike."));
}

void PageVisit::setPatient(std::shared_ptr<const PatientDirectory> report, const QString &id)
{
    m_report = std::move(report);
    m_patientId = id;
}

QString PageVisit::otherPatientShown(const PageScripts::Look &look) const
{
    if (!m_report)
        return {};
    for (const QString *named : {&look.namedInHeading, &look.namedOnPage, &look.namedInHistory}) {
        if (const PatientNames *other = m_report->otherNamedIn(*named, m_patientId)) {
            return other->name.isEmpty()
                       ? tr("The page showed another patient's history (%1).").arg(other->id)
                       : tr("The page showed another patient's history (%1, %2).").arg(other->name, other->id);
        }
    }
    return {};
}

void PageVisit::reloadFromNetwork()
{
    m_reloadedFromNetwork = true;
    loadAnew([this] { m_page.reloadFromNetwork(); });
}

void PageVisit::loadAnew(const std::function<void()> &load)
{
    // A load of its own: its settle delay, its limits, and whatever the page before showed forgotten.
    m_settle.stop();
    m_poll.stop();
    m_scrollStep.stop();
    m_load.reset();
    m_lastText.reset();
    m_waitFrom = -1;
    m_workingFrom = now();
    m_reveals = 0;
    m_scrolled = false;
    m_openedOnce.clear();
    m_pageScrolls = 0;
    m_scrolledAtHeight = -1;
    m_state = State::Waiting;
    load();
    m_settle.start(m_rules.settleMs);
}

void PageVisit::start()
{
    if (m_state != State::NotStarted)
        return;
    m_state = State::Waiting;
    m_requestedAt = m_workingFrom = now();
    m_page.navigate(m_requested);
    m_settle.start(m_rules.settleMs);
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
    m_scrollStep.stop();
    m_answerTime.stop();
    m_retryAfterAsk.stop();
    m_expectedAnswer = 0;
    disconnect(&m_page, nullptr, this, nullptr);
}

void PageVisit::fail(const VisitFailure &failure)
{
    end();
    emit failed(failure);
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
    // The end of the page asked for before can still arrive after this one's load began.
    if (!m_previousRequested.isEmpty() && VisitRules::samePatient(load.url, QUrl(m_previousRequested)) &&
        !VisitRules::samePatient(load.url, QUrl(m_requested)))
        return;
    if (!m_previousPage.isEmpty() && pageKey(load.url) == m_previousPage)
        return; // the history's page read before this one
    m_load = load;
    m_waitFrom = now(); // the history's time limit runs from the page's load
    if (isTooBusy()) {
        // Known at once, not at the settle delay: the pass asks for no more pages meanwhile.
        if (m_state == State::Waiting || m_state == State::Polling) {
            m_settle.stop();
            m_poll.stop();
            m_retryAfterAsk.start(VisitRules::kRetryAfterAskMs);
            m_state = State::Polling;
        }
        if (!m_toldTooBusy) {
            m_toldTooBusy = true;
            emit tooBusy();
        }
        return; // a refusal is no page loaded well
    }
    if (!m_toldLoaded && load.ok && load.networkError.isEmpty()) {
        m_toldLoaded = true;
        emit pageLoaded(now() - m_requestedAt);
    }
}

void PageVisit::check()
{
    if (m_state == State::Done)
        return;
    if (m_state == State::Waiting)
        emit settleDelayPassed();
    if (m_waitFrom < 0)
        m_waitFrom = now();
    if (m_load) {
        if (m_load->networkError.contains(QLatin1String("TOO_MANY_REDIRECTS"))) {
            // Tarvel was reached: its pages sent the browser from one to the other and back.
            fail({tr("Tarvel's page sent the browser round in circles (one address leading to another and back), "
                     "so it never showed the patient."),
                  FailureRun::HttpError, QStringLiteral("redirect loop")});
            return;
        }
        if (!m_load->networkError.isEmpty()) {
            const bool timedOut = m_load->networkError.contains(QLatin1String("TIMED_OUT"));
            fail({VisitRules::networkTrouble(m_load->networkError) + u'.', FailureRun::Unreachable,
                  m_load->networkError, timedOut});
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
            if (isTooBusy()) {
                if (!m_retryAfterAsk.isActive())
                    askRetryAfter();
                return;
            }
            fail({tr("Tarvel answered with an error page (HTTP %1).").arg(status),
                  concernsTarvel(status) ? FailureRun::HttpError : FailureRun::None, QString::number(status)});
            return;
        }
    }
    // Whether or not the load has finished (a slow image holds it up), and wherever it went (a sign-in page, a
    // dashboard), the page itself decides.
    send(State::Checking);
}

bool PageVisit::isTooBusy() const
{
    return m_load && VisitRules::samePatient(m_load->url, QUrl(m_requested)) &&
           (m_load->httpStatus == 429 || m_load->httpStatus == 503);
}

void PageVisit::askRetryAfter()
{
    if (m_state == State::Done)
        return;
    m_retryAfterAsk.stop();
    m_settle.stop();
    m_poll.stop();
    if (!m_toldTooBusy) {
        m_toldTooBusy = true;
        emit tooBusy();
    }
    // How long Tarvel asks to be left alone is in a header the page can only read by asking again.
    emit askingTarvel();
    send(State::AskingRetryAfter);
}

void PageVisit::refused(int status, qint64 retryAfterMs)
{
    fail({tr("Tarvel answered with an error page (HTTP %1).").arg(status), FailureRun::HttpError,
          QString::number(status), true, retryAfterMs});
}

void PageVisit::send(State state)
{
    m_state = state;
    m_answerTime.start(state == State::Capturing ? m_rules.answerTimeoutMs * VisitRules::kCaptureAnswerTimes
                                                 : m_rules.answerTimeoutMs);
    m_expectedAnswer =
        m_page.runScript(state == State::Capturing          ? PageScripts::capture()
                         : state == State::AskingRetryAfter ? PageScripts::retryAfter()
                         : state == State::Revealing        ? PageScripts::reveal(m_revealing)
                         : state == State::Scrolling        ? PageScripts::scrollStep(VisitRules::kMostScrollSteps)
                         : state == State::ScrollingPage    ? PageScripts::scrollPage()
                                                            : PageScripts::look(m_patientPath));
    if (state == State::Capturing)
        emit capturing();
}

void PageVisit::answered(quint64 request, const QString &answerJson)
{
    if ((m_state != State::Checking && m_state != State::AskingRetryAfter && m_state != State::Revealing &&
         m_state != State::Scrolling && m_state != State::ScrollingPage && m_state != State::Capturing) ||
        request == 0 || request != m_expectedAnswer)
        return;
    m_answerTime.stop();
    m_expectedAnswer = 0;
    switch (m_state) {
    case State::Checking: lookAtPage(PageScripts::parseLook(answerJson)); return;
    case State::AskingRetryAfter:
        refused(m_load ? m_load->httpStatus : 0, PageScripts::parseRetryAfter(answerJson));
        return;
    case State::ScrollingPage: m_scrolledAtHeight = static_cast<qint64>(answerJson.toDouble()); [[fallthrough]];
    case State::Revealing:
        // Pressed (or scrolled): the page fetches the rest; it is looked at as before, with its working time from
        // now.
        m_workingFrom = now();
        m_lastText.reset();
        m_state = State::Polling;
        m_poll.start(VisitRules::kPollMs);
        return;
    case State::Scrolling: {
        const PageScripts::ScrollStep step = PageScripts::parseScrollStep(answerJson);
        if (!step.done) {
            m_state = State::Scrolling;
            m_scrollStep.start(VisitRules::kScrollStepMs);
            return;
        }
        if (step.captureJson == QLatin1String("null")) {
            send(State::Capturing); // the list went: the history as it stands
            return;
        }
        if (!step.whole)
            m_incomplete =
                tr("The list in the patient history was read for %1 rows, not to its end.").arg(step.rows);
        pageCaptured(step.captureJson);
        return;
    }
    default: break;
    }
    // The history was there a moment ago; if it has gone again, look once more.
    if (answerJson == QLatin1String("null") || answerJson == QLatin1String("\"\"")) {
        m_lastText.reset();
        m_note.clear();
        m_incomplete.clear();
        waitForHistory();
        return;
    }
    pageCaptured(answerJson);
}

void PageVisit::pageCaptured(const QString &answerJson)
{
    // A control the scan cannot tell the doing of: without a match, the row is no "no match".
    if (!m_lastLook.unknownControl.isEmpty() && m_incomplete.isEmpty())
        m_incomplete = tr("Part of the patient history may be behind a control the scan did not press "
                          "(\u201c%1\u201d): what it does could not be told.")
                           .arg(m_lastLook.unknownControl.left(60));
    // The page that shows all of the history is the history: the pages read before it are in it.
    if (std::exchange(m_readingAll, false))
        m_pageAnswers.clear();
    m_pageAnswers << answerJson;
    m_pagesRead.insert(pageKey(m_lastLook.href));
    const int read = static_cast<int>(m_pageAnswers.size());
    const PageScripts::Look &look = m_lastLook;
    QString next = !look.nextPage.isEmpty() ? look.nextPage : look.numberedPages.value(read + 1);
    if (next.isEmpty() && !look.allPage.isEmpty() && !m_pagesRead.contains(pageKey(QUrl(look.allPage)))) {
        next = look.allPage;
        m_readingAll = true;
    }
    if (!look.awayPage.isEmpty() && m_incomplete.isEmpty())
        m_incomplete = tr("Part of the patient history may be behind a link that leaves the patient's pages "
                          "(\u201c%1\u201d); it was not followed.")
                           .arg(look.awayPage.left(160));
    if (!next.isEmpty() && !m_pagesRead.contains(pageKey(QUrl(next)))) {
        if (!VisitRules::samePatient(QUrl(next), QUrl(m_requested))) {
            fail(
                {tr("The patient history goes on at another address than the patient's (%1); it was not followed.")
                     .arg(next),
                 FailureRun::None,
                 {}});
            return;
        }
        if (read >= VisitRules::kMostHistoryPages) {
            fail({tr("The patient history goes on over more than %1 pages; the scan read the first %1.")
                      .arg(VisitRules::kMostHistoryPages),
                  FailureRun::None,
                  {}});
            return;
        }
        followPage(next);
        return;
    }
    // What the page says of its pages, where no link of the patient's own leads on: part of it is not read.
    const int pages = std::max(look.pageCount, look.numberedPages.isEmpty() ? 0 : look.numberedPages.lastKey());
    if (pages > read) {
        fail({tr("The patient history goes on over %1 pages%2, and the scan found no link to page %3 among the "
                 "patient's own pages: part of it was not read.")
                  .arg(pages)
                  .arg(look.pageCountSaid.isEmpty() ? QString()
                                                    : QStringLiteral(" (\u201c%1\u201d)").arg(look.pageCountSaid))
                  .arg(read + 1),
              FailureRun::None,
              {}});
        return;
    }
    if (!look.holdsMore.isEmpty() && m_incomplete.isEmpty())
        m_incomplete =
            tr("The patient history says it shows only part of the notes (\u201c%1\u201d), and the scan "
               "found nothing it could press to show the rest.")
                .arg(look.holdsMore.left(80));
    finishCaptured(read == 1 ? answerJson : PageScripts::joinCaptures(m_pageAnswers));
}

void PageVisit::followPage(const QString &address)
{
    // The next page of the same history.
    m_previousPage = pageKey(m_lastLook.href);
    loadAnew([this, &address] { m_page.navigate(address); });
}

void PageVisit::finishCaptured(const QString &answerJson)
{
    end();
    QStringList notes = m_asked;
    if (!m_note.isEmpty())
        notes << m_note;
    if (!m_incomplete.isEmpty())
        notes << m_incomplete;
    emit captured(answerJson, notes.join(u'\n'), m_incomplete);
}

void PageVisit::captureWhole(const PageScripts::Look &look)
{
    if (!look.reveal.isEmpty() && !(look.revealOnce && m_openedOnce.contains(look.reveal))) {
        if (look.revealOnce)
            m_openedOnce.insert(look.reveal);
        if (m_reveals >= VisitRules::kMostReveals) {
            fail({tr("The patient history shows only part of the notes: the rest is behind \u201c%1\u201d, "
                     "pressed %2 "
                     "times without coming to the end.")
                      .arg(look.reveal)
                      .arg(m_reveals),
                  FailureRun::None,
                  {}});
            return;
        }
        ++m_reveals;
        m_revealing = look.reveal;
        send(State::Revealing);
        return;
    }
    if (look.scroller && !m_scrolled) {
        m_scrolled = true;
        send(State::Scrolling);
        return;
    }
    // A page that watches its own scrolling is scrolled to its end, as a person does, until it grows no more.
    if (look.pageScrolls && look.pageHeight > m_scrolledAtHeight) {
        if (m_pageScrolls < VisitRules::kMostPageScrolls) {
            ++m_pageScrolls;
            send(State::ScrollingPage);
            return;
        }
        m_incomplete = tr("The patient page still grew after it was scrolled to its end %1 times: part of the "
                          "history may not have come.")
                           .arg(m_pageScrolls);
    }
    send(State::Capturing);
}

bool PageVisit::isQuiet(const PageScripts::Look &look)
{
    return !look.counted || (look.young == 0 && look.sinceRequestMs >= VisitRules::kQuietMs);
}

bool PageVisit::loadedRequestedPage() const
{
    return m_load && m_load->ok && VisitRules::samePatient(m_load->url, QUrl(m_requested));
}

void PageVisit::waitForHistory()
{
    waitAgain({tr("The patient history stayed empty for %1 s").arg(m_rules.emptyHistoryLimitMs() / 1000.0),
               FailureRun::NoHistory,
               {}});
}

void PageVisit::lookAtHistory(const PageScripts::Look &look)
{
    using History = PageScripts::Look::History;
    const QString seconds = QString::number(m_rules.emptyHistoryLimitMs() / 1000.0);
    const std::optional<QString> lastText = std::exchange(m_lastText, look.text);
    m_lastLook = look;
    switch (look.history) {
    case History::Filled: {
        // A page whose document is still arriving is taken once it is whole.
        if (look.loading) {
            waitAgain({tr("The patient page was still loading after %1 s.").arg(seconds), FailureRun::None, {}});
            return;
        }
        // Held still since the look before and for the quiet time, as far as the page's own count tells, and
        // nothing of the page's recent work in flight; work that has gone on for longer than a settle delay (a
        // long poll, an event stream, a live clock's interval) holds nothing back.
        const bool stillByCount = !look.counted || look.sinceChangeMs >= VisitRules::kQuietMs;
        const bool still = stillByCount && (lastText ? *lastText == look.text : look.counted);
        // A page that names another patient of the report, and not this one, may still turn into this
        // patient's (a copy shown first): it is waited for, and never taken as this patient's.
        const QString otherPatient = otherPatientShown(look);
        // A history that says more of it is on its way ("Loading…") is waited for, however quiet the page.
        if (still && isQuiet(look) && look.unfinished.isEmpty() && otherPatient.isEmpty()) {
            captureWhole(look);
            return;
        }
        if (now() - m_workingFrom >= m_rules.workingLimitMs()) {
            const QString limit = QString::number(m_rules.workingLimitMs() / 1000.0);
            if (!otherPatient.isEmpty()) {
                fail({otherPatient, FailureRun::OtherPatient, {}});
                return;
            }
            if (!look.unfinished.isEmpty())
                m_incomplete =
                    tr("Part of the patient history did not come: it still said \u201c%1\u201d after %2 s.")
                        .arg(look.unfinished.left(80), limit);
            else
                m_note = still
                             ? tr("The patient page was still busy after %1 s; its history was taken as it stood "
                                  "then.")
                                   .arg(limit)
                             : tr("The patient history was still changing after %1 s; it was taken as it stood "
                                  "then.")
                                   .arg(limit);
            send(State::Capturing);
            return;
        }
        m_state = State::Polling;
        m_poll.start(VisitRules::kPollMs);
        return;
    }
    case History::Empty: {
        if (const QString otherPatient = otherPatientShown(look); !otherPatient.isEmpty()) {
            waitAgain({otherPatient, FailureRun::OtherPatient, {}});
            return;
        }
        // Present, empty, and nothing on the page working or waiting to fill it: a patient without notes.
        if (loadedRequestedPage() && look.counted && isQuiet(look) && look.waiting == 0) {
            end();
            emit historyEmpty();
            return;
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
    case History::Missing: waitAgain({tr("The page has no patient history."), FailureRun::NoHistory, {}}); return;
    }
}

void PageVisit::lookAtPage(const PageScripts::Look &look)
{
    // Tarvel asks for a password: its sign-in page, or a sign-in laid over the patient's page.
    if (look.password) {
        end();
        emit signInNeeded();
        return;
    }
    if (!m_previousPage.isEmpty() && pageKey(look.href) == m_previousPage) {
        // The history's next page has not come yet.
        waitAgain({tr("Tarvel did not show the next page of the patient history within %1 s.")
                       .arg(m_rules.emptyHistoryLimitMs() / 1000.0),
                   FailureRun::None,
                   {}});
        return;
    }
    if (VisitRules::samePatient(look.href, QUrl(m_requested))) {
        // A service worker of Tarvel's answered the page (it may answer from a cache, another patient's notes
        // among them): the page is asked for again past it, once.
        if (look.controlled && !m_reloadedFromNetwork) {
            reloadFromNetwork();
            return;
        }
        lookAtHistory(look);
        return;
    }
    const QString seconds = QString::number(m_rules.emptyHistoryLimitMs() / 1000.0);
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
               tr("no answer within %1 s").arg(seconds), true});
}

void PageVisit::waitAgain(const VisitFailure &failure, bool emptyAtLimit)
{
    if (now() - m_waitFrom >= m_rules.emptyHistoryLimitMs()) {
        if (emptyAtLimit) {
            end();
            emit historyEmpty();
        } else {
            fail(failure);
        }
        return;
    }
    m_state = State::Polling;
    m_poll.start(VisitRules::kPollMs);
}
