#include "ScanDriver.h"

#include "PageCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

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

ScanDriver::ScanDriver(QTimer &settleTimer, QString baseAddress, QObject *parent)
    : QObject(parent), m_settle(settleTimer), m_base(std::move(baseAddress))
{
    m_clock.start();
    m_now = [this] { return m_clock.elapsed(); };
    m_poll.setSingleShot(true);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ScanDriver::pollDue);
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer); // a coarse timer fires early by up to 5%, a look too many
    connect(&m_wake, &QTimer::timeout, this, &ScanDriver::wakeDue);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(std::max(10000, 5 * m_settle.interval()));
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Checking && m_state != State::Watching && m_state != State::Capturing)
            return;
        m_expectedAnswer = 0; // whatever comes for it later is nobody's
        failAndGoOn(tr("The patient page gave no answer."));
    });
}

QString ScanDriver::pageCheckScript()
{
    return QStringLiteral(
        "(function () {"
        " var h = document.getElementById(\"patientHistory\");"
        " return { href: location.href,"
        " history: h === null ? \"missing\" : (h.innerHTML.trim() === \"\" ? \"empty\" : \"filled\"),"
        " password: document.querySelector(\"input[type=password]\") !== null };"
        " })()");
}

QString ScanDriver::readyCheckScript()
{
    return QStringLiteral(
        "(function () {"
        " var h = document.getElementById(\"patientHistory\");"
        " return { href: location.href,"
        " history: h === null ? \"missing\" : (h.innerHTML.trim() === \"\" ? \"empty\" : \"filled\"),"
        " password: document.querySelector(\"input[type=password]\") !== null,"
        " ready: typeof window.__tarvelReadiness === \"function\" ? window.__tarvelReadiness() : null };"
        " })()");
}

QString ScanDriver::readinessScript(int settleMs)
{
    // Runs before any script of the page and of its frames. Counts as work still to do: requests of the
    // page's own until their body has come, script elements and frames until they have loaded, and timers
    // due within the settle delay until they have fired (a history filled by a timer); and watches the
    // history element for any change. Times are the page's own clock, so no poll interval blurs them.
    return QStringLiteral(R"JS((function () {
 if (window.__tarvelWork) return;
 var start = performance.now(), inFlight = 0, lastRequest = -1, lastChange = -1, shortTimer = %1;
 function ownWork() {
  inFlight++; lastRequest = performance.now();
  var done = false;
  return function () { if (!done) { done = true; inFlight = Math.max(0, inFlight - 1); lastRequest = performance.now(); } };
 }
 // A frame of the page counts its work with the page's own count, where it may reach it.
 var shared = null;
 try { if (window.top !== window && window.top.__tarvelWork) shared = window.top.__tarvelWork; } catch (e) {}
 var work = shared || ownWork;
 window.__tarvelWork = work;
 var originalFetch = window.fetch;
 if (originalFetch) {
  window.fetch = function () {
   var done = work();
   try {
    var p = originalFetch.apply(this, arguments);
    p.then(function (r) { try { r.clone().arrayBuffer().then(done, done); } catch (e) { done(); } }, done);
    return p;
   } catch (e) { done(); throw e; }
  };
 }
 var send = XMLHttpRequest.prototype.send;
 XMLHttpRequest.prototype.send = function () {
  var done = work();
  this.addEventListener("loadend", done);
  try { return send.apply(this, arguments); } catch (e) { done(); throw e; }
 };
 var originalSetTimeout = window.setTimeout, originalClearTimeout = window.clearTimeout, pending = {};
 window.setTimeout = function (callback, ms) {
  var delay = Number(ms) || 0;
  if (delay > shortTimer) return originalSetTimeout.apply(window, arguments);
  var done = work(), rest = Array.prototype.slice.call(arguments, 2), id;
  id = originalSetTimeout.call(window, function () {
   delete pending[id];
   try {
    if (typeof callback === "function") callback.apply(window, rest); else (0, eval)(String(callback));
   } finally { done(); }
  }, delay);
  pending[id] = done;
  return id;
 };
 // A short interval is work until it is cleared: one that never is leaves the page to the settle delay.
 var originalSetInterval = window.setInterval;
 window.setInterval = function (callback, ms) {
  var id = originalSetInterval.apply(window, arguments);
  if ((Number(ms) || 0) <= shortTimer) pending[id] = work();
  return id;
 };
 function cancelling(original) {
  return function (id) {
   var done = pending[id];
   if (done) { delete pending[id]; done(); }
   return original.apply(window, arguments);
  };
 }
 // Timers and intervals share their numbers: either call cancels either.
 window.clearTimeout = cancelling(originalClearTimeout);
 window.clearInterval = cancelling(window.clearInterval);
 // The wrappers look like what they replace to a page that asks.
 [["setTimeout", 1], ["setInterval", 1], ["clearTimeout", 0], ["clearInterval", 0]].forEach(function (f) {
  try {
   Object.defineProperty(window[f[0]], "name", { value: f[0] });
   Object.defineProperty(window[f[0]], "length", { value: f[1] });
  } catch (e) {}
 });
 if (shared) return; // the history, and the answers about it, are the page's
 function watchLoads(node) {
  var loading = node.tagName === "SCRIPT" || node.tagName === "IFRAME" ? [node]
   : (node.querySelectorAll ? node.querySelectorAll("script[src], iframe") : []);
  for (var i = 0; i < loading.length; i++) {
   // A script without an address runs at once; a frame without one has loaded as it was put in.
   var address = loading[i].getAttribute("src");
   if (!address || (loading[i].tagName === "IFRAME" && /^about:/i.test(address))) continue;
   var done = work();
   loading[i].addEventListener("load", done);
   loading[i].addEventListener("error", done);
  }
 }
 new MutationObserver(function (records) {
  var h = document.getElementById("patientHistory");
  for (var i = 0; i < records.length; i++) {
   var r = records[i];
   if (r.type === "childList") Array.prototype.forEach.call(r.addedNodes, watchLoads);
   var inside = h !== null && (r.target === h || h.contains(r.target));
   var moved = h !== null && Array.prototype.some.call(r.addedNodes, function (n) { return n === h || (n.contains && n.contains(h)); });
   if (inside || moved || (r.removedNodes.length > 0 && h === null)) lastChange = performance.now();
  }
 }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
 window.__tarvelReadiness = function () {
  var now = performance.now();
  return { inflight: inFlight, sinceRequest: lastRequest < 0 ? now - start : now - lastRequest,
   sinceChange: lastChange < 0 ? now - start : now - lastChange };
 };
})();)JS")
        .arg(settleMs);
}

QString ScanDriver::patientAddress(int row) const
{
    // The identifier goes in as it stands: the web application's own links do the same.
    return m_base + QStringLiteral("patients/view/") + patientId(row) + QStringLiteral("#tab_tabHistory");
}

QString ScanDriver::patientId(int row) const
{
    return m_table ? m_table->cell(ReportTable::kPatientId, row) : QString();
}

QString ScanDriver::refusalReason(const QString &id)
{
    if (!PageCapture::isPlainFileName(id))
        return tr("The patient identifier \"%1\" cannot name a page file; the patient was not visited.").arg(id);
    // The browser decodes escapes such as "%2e%2e" and "%2f" before it goes anywhere, and a "#" cuts the
    // address short: such an identifier would show another page than the patient's.
    const QString decoded = QUrl::fromPercentEncoding(id.toUtf8());
    if (id.contains(u'#') || (decoded != id && !PageCapture::isPlainFileName(decoded)))
        return tr("The patient identifier \"%1\" would lead the browser to another address; the patient was not "
                  "visited.")
            .arg(id);
    return {};
}

bool ScanDriver::isPatientPage(const QUrl &url) const
{
    const QUrl base(m_base + QStringLiteral("patients/view/"));
    const QUrl page = withoutFragment(url);
    return page.scheme() == base.scheme() && page.host() == base.host() && page.port() == base.port() &&
           page.path().startsWith(base.path());
}

void ScanDriver::start(std::shared_ptr<const ReportTable> table)
{
    m_table = std::move(table);
    m_failures.clear();
    m_captured.clear();
    m_matches = 0;
    std::vector<int> rows;
    for (int row = 1; m_table && row < m_table->rowCount(); ++row)
        rows.push_back(row);
    begin(std::move(rows));
}

void ScanDriver::startFrom(std::shared_ptr<const ReportTable> table, const ScanResumePoint &done)
{
    m_table = std::move(table);
    m_failures = done.failures;
    m_matches = done.matches;
    m_captured = done.donePatients;
    for (const FailedRow &failure : done.failures)
        m_captured.remove(failure.patientId);
    std::vector<int> rows;
    for (int row = 1; m_table && row < m_table->rowCount(); ++row)
        rows.push_back(row);
    begin(std::move(rows), done.donePatients);
}

void ScanDriver::retryFailed()
{
    std::vector<int> rows;
    for (const FailedRow &failure : m_failures) {
        rows.push_back(failure.row);
        emit rowReopened(failure);
    }
    // A scan that was stopped before its end also owes the rows it never reached.
    if (!m_completed)
        rows.insert(rows.end(), m_rows.begin() + static_cast<std::ptrdiff_t>(m_index), m_rows.end());
    m_failures.clear();
    // Patients captured already (by this scan or the one it went on from) are passed over.
    begin(std::move(rows), m_captured);
}

bool ScanDriver::hasRowsToRetry() const
{
    return !isRunning() && (!m_failures.empty() || (!m_completed && m_index < m_rows.size()));
}

void ScanDriver::begin(std::vector<int> rows, QSet<QString> visited)
{
    m_settle.stop();
    m_poll.stop();
    m_wake.stop();
    m_answerTimer.stop();
    m_state = State::Idle;
    m_rows = std::move(rows);
    m_visited = std::move(visited);
    m_visitedBefore = static_cast<int>(m_visited.size());
    m_unreachableRun.clear();
    QSet<QString> patients;
    for (int row : m_rows)
        patients.insert(patientId(row));
    m_patientsTotal = static_cast<int>(patients.size());
    m_index = 0;
    m_row = 0;
    m_passStart = now();      // the clock itself runs on: the gap between pages spans passes
    m_state = State::Waiting; // running from here: a stop while rows are passed over is heard
    if (m_rows.empty()) {
        finish(true);
        return;
    }
    advance();
}

void ScanDriver::stop()
{
    if (m_state == State::Idle)
        return;
    // The row in hand was not done: it counts as not reached, for a retry.
    if (m_rowOpen && m_index > 0)
        --m_index;
    finish(false);
}

void ScanDriver::forget(std::shared_ptr<const ReportTable> table)
{
    stop();
    m_table = std::move(table);
    m_completed = true;
    m_captured.clear();
    m_rows.clear();
    m_index = 0;
    m_row = 0;
    m_unreachableRun.clear();
    if (!m_failures.empty()) {
        m_failures.clear();
        emit failuresChanged();
    }
}

void ScanDriver::resume()
{
    if (m_state != State::Paused)
        return;
    // The rows that could not reach Tarvel were handed back when the scan paused: go on from the first.
    if (m_pauseKind == PauseKind::Unreachable)
        advance();
    else
        visit(m_row);
}

void ScanDriver::advance()
{
    // Rows of a patient already visited in this scan, and identifiers that cannot be visited safely, are
    // passed over at once; the first row that needs a visit is navigated to.
    while (m_index < m_rows.size()) {
        const int row = m_rows[m_index++];
        m_row = row;
        emit rowStarted(row);
        const QString id = patientId(row);
        if (m_visited.contains(id)) {
            emitProgress();
            continue;
        }
        m_visited.insert(id);
        const QString refusal = refusalReason(id);
        if (!refusal.isEmpty()) {
            if (!fail(refusal))
                return;
            continue;
        }
        visit(row);
        emitProgress();
        return;
    }
    finish(true);
}

void ScanDriver::visit(int row)
{
    m_state = State::Waiting;
    m_rowOpen = true;
    m_poll.stop();
    m_wake.stop();
    m_answerTimer.stop();
    m_previousRequested = m_requested;
    m_requested = patientAddress(row);
    m_sawStart = false;
    m_load.reset();
    m_waitFrom = -1;
    m_expectedAnswer = 0;
    m_settlePassed = false;
    const qint64 sinceLast = m_lastNavigation < 0 ? kMinRequestGapMs : now() - m_lastNavigation;
    if (sinceLast < kMinRequestGapMs) {
        m_gapPending = true;
        wakeIn(static_cast<int>(kMinRequestGapMs - sinceLast));
        return;
    }
    navigateNow();
}

void ScanDriver::navigateNow()
{
    m_gapPending = false;
    m_lastNavigation = now();
    emit navigate(m_requested);
    m_settle.start();
    if (m_mode == CaptureMode::Ready)
        wakeIn(kReadyPollMs);
}

void ScanDriver::wakeIn(int ms)
{
    m_wake.setInterval(std::max(1, ms));
    m_wake.start();
    m_wakeAt = now() + m_wake.interval();
}

void ScanDriver::wakeDue()
{
    m_wake.stop();
    if (m_state != State::Waiting)
        return;
    if (m_gapPending)
        navigateNow();
    else if (m_mode == CaptureMode::Ready)
        sendScript(State::Watching);
}

void ScanDriver::lookWhetherReady(const QString &answerJson)
{
    // The settle delay passed while this look was on its way: the fixed rule decides from here.
    if (m_settlePassed) {
        check();
        return;
    }
    const QJsonObject page = QJsonDocument::fromJson(answerJson.toUtf8()).object();
    const QJsonObject ready = page.value(QLatin1String("ready")).toObject();
    const bool ours = sameAddress(QUrl(page.value(QLatin1String("href")).toString()), QUrl(m_requested));
    const bool loaded = m_load && m_load->ok && sameAddress(m_load->url, QUrl(m_requested));
    const bool filled = page.value(QLatin1String("history")).toString() == QLatin1String("filled");
    int next = kReadyPollMs;
    if (ours && loaded && filled && !ready.isEmpty() && ready.value(QLatin1String("inflight")).toInt() == 0) {
        const double sinceRequest = ready.value(QLatin1String("sinceRequest")).toDouble();
        const double sinceChange = ready.value(QLatin1String("sinceChange")).toDouble();
        if (sinceRequest >= kQuietRequestsMs && sinceChange >= kQuietHistoryMs) {
            sendScript(State::Capturing);
            return;
        }
        // Quiet so far: look again the moment the quiet times are over.
        next =
            static_cast<int>(std::ceil(std::max(kQuietRequestsMs - sinceRequest, kQuietHistoryMs - sinceChange))) +
            1;
    }
    m_state = State::Waiting;
    wakeIn(std::min(next, kQuietHistoryMs + 1));
}

void ScanDriver::pageLoadStarted(const QUrl &url)
{
    if (m_state == State::Idle || m_state == State::Paused)
        return;
    // Loads of an earlier navigation are told apart by the start of the one requested; anything that
    // starts after it (a redirect by script) belongs to this visit and puts its end off again.
    if (sameAddress(url, QUrl(m_requested)))
        m_sawStart = true;
    if (m_sawStart)
        m_load.reset();
}

void ScanDriver::pageLoadEnded(const PageLoad &load)
{
    if (m_state == State::Idle || m_state == State::Paused || !m_sawStart || load.aborted)
        return;
    // The end of the previous row's page can still arrive after this row's load began.
    if (!m_previousRequested.isEmpty() && sameAddress(load.url, QUrl(m_previousRequested)) &&
        !sameAddress(load.url, QUrl(m_requested)))
        return;
    m_load = load;
    m_waitFrom = now(); // the history's time limit runs from the page's load
}

void ScanDriver::settleDelayElapsed()
{
    m_settle.stop();
    if (m_state == State::Watching) {
        // Its answer hands over to the fixed rule, which gives a busy page its full answer time from now.
        m_settlePassed = true;
        m_answerTimer.start();
    }
    if (m_state != State::Waiting || m_gapPending)
        return;
    m_wake.stop();
    check();
}

void ScanDriver::pollDue()
{
    m_poll.stop();
    if (m_state == State::Polling)
        check();
}

void ScanDriver::check()
{
    if (m_waitFrom < 0)
        m_waitFrom = now();
    if (m_load) {
        if (!m_load->networkError.isEmpty()) {
            failAndGoOn(tr("Tarvel could not be reached: %1").arg(m_load->networkError), m_load->networkError);
            return;
        }
        if (!sameAddress(m_load->url, QUrl(m_requested))) {
            // Tarvel sent the view elsewhere: to another patient (a merged record), or away from the
            // patient pages altogether (its sign-in page, an error page).
            if (isPatientPage(m_load->url))
                failAndGoOn(tr("Tarvel showed another patient's page: %1").arg(m_load->url.toString()));
            else
                pause(PauseKind::SignIn);
            return;
        }
        if (m_load->httpStatus >= 400) {
            failAndGoOn(tr("Tarvel answered with an error page (HTTP %1).").arg(m_load->httpStatus));
            return;
        }
    }
    // Whether or not the load has finished (a slow image holds it up), the page itself decides.
    sendScript(State::Checking);
}

void ScanDriver::sendScript(State state)
{
    m_state = state;
    m_expectedAnswer = 0;
    m_answerTimer.start();
    if (state == State::Checking)
        emit runPageCheck();
    else if (state == State::Watching)
        emit runReadyCheck();
    else
        emit runCapture();
}

void ScanDriver::scriptSent(quint64 request)
{
    if (m_state == State::Checking || m_state == State::Watching || m_state == State::Capturing)
        m_expectedAnswer = request;
}

bool ScanDriver::takeAnswer(const QString &answerJson, quint64 request)
{
    if ((m_state != State::Checking && m_state != State::Watching && m_state != State::Capturing) ||
        request == 0 || request != m_expectedAnswer)
        return false;
    m_answerTimer.stop();
    if (m_state == State::Checking) {
        lookAtPage(answerJson);
        return false;
    }
    if (m_state == State::Watching) {
        lookWhetherReady(answerJson);
        return false;
    }
    // The history was there a moment ago; if it has gone again, look once more.
    if (answerJson == QLatin1String("null") || answerJson == QLatin1String("\"\"")) {
        waitAgain(tr("The patient history stayed empty for %1 s").arg(emptyHistoryLimitMs() / 1000.0));
        return false;
    }
    return true;
}

void ScanDriver::lookAtPage(const QString &answerJson)
{
    const QJsonObject page = QJsonDocument::fromJson(answerJson.toUtf8()).object();
    const QUrl href(page.value(QLatin1String("href")).toString());
    const QString history = page.value(QLatin1String("history")).toString();
    const QString emptyReason =
        history == QLatin1String("missing")
            ? tr("The page has no patient history.")
            : tr("The patient history stayed empty for %1 s").arg(emptyHistoryLimitMs() / 1000.0);
    if (sameAddress(href, QUrl(m_requested))) {
        if (history == QLatin1String("filled")) {
            sendScript(State::Capturing);
        } else if (page.value(QLatin1String("password")).toBool()) {
            pause(PauseKind::SignIn); // Tarvel's sign-in form at the patient's own address
        } else {
            waitAgain(emptyReason);
        }
        return;
    }
    if (m_load && isPatientPage(href) && !sameAddress(href, QUrl(m_previousRequested))) {
        // The load has ended, and the page that shows is another patient's (a redirect by script).
        failAndGoOn(tr("Tarvel showed another patient's page: %1").arg(href.toString()));
        return;
    }
    if (m_load && !href.isEmpty() && !isPatientPage(href) && href.scheme().startsWith(QLatin1String("http"))) {
        pause(PauseKind::SignIn);
        return;
    }
    if (m_load) {
        waitAgain(emptyReason);
        return;
    }
    // The navigation has not taken the view to the new page yet: the previous page is still showing. If
    // it never does, Tarvel is not answering.
    const QString seconds = QString::number(emptyHistoryLimitMs() / 1000.0);
    waitAgain(tr("Tarvel did not answer within %1 s.").arg(seconds), tr("no answer within %1 s").arg(seconds));
}

void ScanDriver::waitAgain(const QString &reason, const QString &unreachableReason)
{
    if (now() - m_waitFrom >= emptyHistoryLimitMs()) {
        failAndGoOn(reason, unreachableReason);
        return;
    }
    m_state = State::Polling;
    m_poll.start();
}

void ScanDriver::captureProcessed(bool matched)
{
    if (m_state != State::Capturing)
        return;
    if (matched)
        ++m_matches;
    m_captured.insert(patientId(m_row));
    m_rowOpen = false;
    m_unreachableRun.clear();
    advance();
}

void ScanDriver::captureFailed(const QString &message)
{
    if (m_state != State::Capturing)
        return;
    failAndGoOn(message);
}

void ScanDriver::captureNotStored(const QString &reason)
{
    if (m_state != State::Capturing)
        return;
    pause(PauseKind::Storage, reason);
}

bool ScanDriver::fail(const QString &message, const QString &unreachableReason)
{
    m_rowOpen = false;
    FailedRow failure{m_row, patientId(m_row), message};
    m_failures.push_back(failure);
    emit rowFailed(failure);
    if (m_state == State::Idle)
        return false;
    if (unreachableReason.isEmpty() || unreachableReason != m_unreachableReason)
        m_unreachableRun.clear();
    m_unreachableReason = unreachableReason;
    if (!unreachableReason.isEmpty())
        m_unreachableRun.push_back(m_index - 1);
    return true;
}

void ScanDriver::failAndGoOn(const QString &message, const QString &unreachableReason)
{
    if (!fail(message, unreachableReason))
        return;
    // Several rows in a row that cannot reach Tarvel: more of the same would only fail the whole report.
    if (m_unreachableRun.size() >= kUnreachableRowsToPause)
        pause(PauseKind::Unreachable, m_unreachableReason);
    else
        advance();
}

void ScanDriver::pause(PauseKind kind, const QString &reason)
{
    m_settle.stop();
    m_poll.stop();
    m_wake.stop();
    m_gapPending = false;
    m_answerTimer.stop();
    m_state = State::Paused;
    m_pauseKind = kind;
    switch (kind) {
    case PauseKind::SignIn: emit signInNeeded(m_row); break;
    case PauseKind::Storage: emit storageFailed(m_row, reason); break;
    case PauseKind::Unreachable: {
        // The run goes back in the queue now, not on Resume: a scan closed or killed while it waits for
        // Tarvel still visits these rows when it is resumed from its journal.
        const std::size_t first = m_unreachableRun.front();
        for (std::size_t i = 0; i < m_unreachableRun.size(); ++i) {
            m_visited.remove(patientId(m_rows[m_unreachableRun[i]]));
            emit rowReopened(m_failures.back());
            m_failures.pop_back();
        }
        m_unreachableRun.clear();
        m_index = first;
        if (m_state != State::Paused)
            return; // its journal could not be written: the scan has stopped
        m_row = m_rows[first];
        emit rowStarted(m_row);
        emit failuresChanged();
        emitProgress();
        emit tarvelUnreachable(m_row, reason);
        break;
    }
    }
}

void ScanDriver::finish(bool completed)
{
    m_settle.stop();
    m_poll.stop();
    m_wake.stop();
    m_gapPending = false;
    m_answerTimer.stop();
    m_state = State::Idle;
    m_completed = completed;
    m_rowOpen = false;
    emitProgress();
    emit finished(completed, static_cast<int>(m_failures.size()));
}

void ScanDriver::emitProgress()
{
    ScanProgress progress;
    progress.row = m_row;
    progress.reportRows = m_table ? m_table->dataRowCount() : 0;
    progress.position = static_cast<int>(m_index);
    progress.maximum = static_cast<int>(m_rows.size()) + 1;
    progress.rowsDone = static_cast<int>(m_index);
    progress.rowsTotal = static_cast<int>(m_rows.size());
    progress.matches = m_matches;
    progress.failures = static_cast<int>(m_failures.size());
    // Patients still to visit, at the pace so far (or the settle delay before there is a pace).
    const int visited = static_cast<int>(m_visited.size());
    const int left = m_patientsTotal - visited + (m_state == State::Idle ? 0 : 1);
    const int visitedNow = visited - m_visitedBefore;
    const qint64 perPatient = visitedNow > 1 ? (now() - m_passStart) / (visitedNow - 1) : m_settle.interval();
    progress.msLeft = m_state == State::Idle ? 0 : std::max(0, left) * perPatient;
    emit progressChanged(progress);
}
