#include "ScanDriver.h"

#include "PageCapture.h"

#include <QTimer>

namespace {

bool sameAddress(const QUrl &a, const QUrl &b)
{
    return a.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments) ==
           b.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

} // namespace

ScanDriver::ScanDriver(QTimer &settleTimer, QString baseAddress, QObject *parent)
    : QObject(parent), m_settle(settleTimer), m_base(std::move(baseAddress))
{
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(std::max(10000, 5 * m_settle.interval()));
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Capturing)
            return;
        m_expectedAnswer = 0; // whatever comes for it later is nobody's
        fail(tr("The patient page gave no answer."));
        advance();
    });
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

void ScanDriver::start(std::shared_ptr<const ReportTable> table)
{
    m_table = std::move(table);
    m_failures.clear();
    m_matches = 0;
    std::vector<int> rows;
    for (int row = 1; m_table && row < m_table->rowCount(); ++row)
        rows.push_back(row);
    begin(std::move(rows));
}

void ScanDriver::retryFailed()
{
    std::vector<int> rows;
    for (const FailedRow &failure : m_failures)
        rows.push_back(failure.row);
    m_failures.clear();
    begin(std::move(rows));
}

void ScanDriver::begin(std::vector<int> rows)
{
    m_settle.stop();
    m_answerTimer.stop();
    m_state = State::Idle;
    m_rows = std::move(rows);
    m_visited.clear();
    QSet<QString> patients;
    for (int row : m_rows)
        patients.insert(patientId(row));
    m_patientsTotal = static_cast<int>(patients.size());
    m_index = 0;
    m_row = 0;
    m_clock.start();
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
    finish(false);
}

void ScanDriver::resume()
{
    if (m_state == State::Paused)
        visit(m_row);
}

void ScanDriver::advance()
{
    // Rows of a patient already visited in this scan, and identifiers that cannot name a page file, are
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
        if (!PageCapture::isPlainFileName(id)) {
            fail(
                tr("The patient identifier \"%1\" cannot name a page file; the patient was not visited.").arg(id));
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
    m_secondTry = false;
    m_loaded.clear();
    m_requested = patientAddress(row);
    emit navigate(m_requested);
    m_settle.start();
}

void ScanDriver::pageLoadEnded(const QUrl &url)
{
    if (m_state == State::Waiting)
        m_loaded = url;
}

void ScanDriver::settleDelayElapsed()
{
    m_settle.stop();
    if (m_state != State::Waiting)
        return;
    if (m_loaded.isEmpty()) {
        // Still loading: give the page one more settle delay before calling the row failed.
        if (!m_secondTry) {
            m_secondTry = true;
            m_settle.start();
            return;
        }
        fail(tr("The patient page did not finish loading."));
        advance();
        return;
    }
    if (!sameAddress(m_loaded, QUrl(m_requested))) {
        // The web application sent the view elsewhere, normally to its sign-in page.
        m_state = State::Paused;
        emit signInNeeded(m_row);
        return;
    }
    m_state = State::Capturing;
    m_expectedAnswer = 0;
    m_answerTimer.start();
    emit runCapture();
}

void ScanDriver::captureSent(quint64 request)
{
    if (m_state == State::Capturing)
        m_expectedAnswer = request;
}

bool ScanDriver::takeAnswer(const QString &answerJson, quint64 request)
{
    if (m_state != State::Capturing || request == 0 || request != m_expectedAnswer)
        return false;
    m_answerTimer.stop();
    // No history element (not a patient page, or not built yet) or an empty one (not filled yet): ask
    // once more after another delay. A history still empty then is a patient without history.
    const bool missing = answerJson == QLatin1String("null");
    if ((missing || answerJson == QLatin1String("\"\"")) && !m_secondTry) {
        m_secondTry = true;
        m_state = State::Waiting;
        m_settle.start();
        return false;
    }
    if (missing) {
        fail(tr("The page has no patient history."));
        advance();
        return false;
    }
    return true;
}

void ScanDriver::captureProcessed(bool matched)
{
    if (m_state != State::Capturing)
        return;
    if (matched)
        ++m_matches;
    advance();
}

void ScanDriver::captureFailed(const QString &message)
{
    if (m_state != State::Capturing)
        return;
    fail(message);
    advance();
}

void ScanDriver::fail(const QString &message)
{
    FailedRow failure{m_row, patientId(m_row), message};
    m_failures.push_back(failure);
    emit rowFailed(failure);
}

void ScanDriver::finish(bool completed)
{
    m_settle.stop();
    m_answerTimer.stop();
    m_state = State::Idle;
    emitProgress();
    emit finished(completed, static_cast<int>(m_failures.size()));
}

void ScanDriver::emitProgress()
{
    ScanProgress progress;
    progress.row = m_row;
    progress.position = static_cast<int>(m_index);
    progress.maximum = static_cast<int>(m_rows.size()) + 1;
    progress.rowsDone = static_cast<int>(m_index);
    progress.rowsTotal = static_cast<int>(m_rows.size());
    progress.matches = m_matches;
    progress.failures = static_cast<int>(m_failures.size());
    // Patients still to visit, at the pace so far (or the settle delay before there is a pace).
    const int visited = static_cast<int>(m_visited.size());
    const int left = m_patientsTotal - visited + (m_state == State::Idle ? 0 : 1);
    const qint64 perPatient = visited > 1 ? m_clock.elapsed() / (visited - 1) : m_settle.interval();
    progress.msLeft = m_state == State::Idle ? 0 : std::max(0, left) * perPatient;
    emit progressChanged(progress);
}
