#include "ScanController.h"

#include "FileIO.h"
#include "ReportTable.h"
#include "ScanStatus.h"
#include "TarvelError.h"

#include <QDir>
#include <QFileInfo>

ScanController::ScanController(ScanSession &session, ReportTableModel &report, ScanQuestions &questions,
                               QObject *parent)
    : QObject(parent), m_session(session), m_report(report), m_questions(questions),
      m_second(session.pass().clock(), [this] { countDown(); })
{
    ScanPass *pass = &m_session.pass();
    connect(pass, &ScanPass::rowStarted, this, [this](int row) { update([row](ScanView &v) { v.row = row; }); });
    connect(pass, &ScanPass::progressChanged, this, [this](const ScanProgress &progress) {
        m_matches = progress.matches;
        update([&](ScanView &v) {
            v.position = progress.position;
            v.maximum = progress.maximum;
            if (m_session.pass().state() == ScanPass::State::Running) {
                v.phase = ScanView::Phase::Running;
                setStatus(v, ScanStatus::progressText(progress));
            }
        });
    });
    connect(pass, &ScanPass::signInNeeded, this, [this](int row) {
        paused(ScanView::Waits::SignIn, ScanStatus::signInText(row), ScanStatus::signInNotification());
    });
    connect(pass, &ScanPass::credentialsNeeded, this, [this](int row) {
        paused(ScanView::Waits::SignIn, ScanStatus::credentialsText(row), ScanStatus::credentialsNotification());
    });
    connect(pass, &ScanPass::tarvelUnreachable, this, [this](int row, const QString &reason) {
        paused(ScanView::Waits::Tarvel, ScanStatus::unreachableText(row, reason),
               ScanStatus::unreachableNotification());
    });
    connect(pass, &ScanPass::storageFailed, this, [this](int row, const QString &reason) {
        paused(ScanView::Waits::User, ScanStatus::storageText(row, reason), ScanStatus::storageNotification());
    });
    connect(pass, &ScanPass::rowsFailingAlike, this, [this](int row, FailureRun kind, const QString &example) {
        paused(ScanView::Waits::User, ScanStatus::failingAlikeText(row, kind, example),
               ScanStatus::failingAlikeNotification());
    });
    connect(pass, &ScanPass::finished, this, &ScanController::finished);
    connect(pass, &ScanPass::failuresChanged, this,
            [this] { update([this](ScanView &v) { v.canRetry = m_session.pass().hasRowsToRetry(); }); });
    connect(pass, &ScanPass::rowFailed, this, [this] { update([](ScanView &) {}); }); // one more listed
}

void ScanController::update(const std::function<void(ScanView &)> &change)
{
    ScanView next = m_view;
    change(next);
    next.listed = static_cast<int>(m_session.pass().failures().size() + m_session.pass().emptyHistories().size());
    if (next == m_view)
        return;
    m_view = next;
    emit changed(m_view);
}

void ScanController::setStatus(ScanView &view, const QString &status, bool alert) const
{
    view.status = m_reportNote.isEmpty() ? status : status + u'\n' + m_reportNote;
    view.alert = alert;
}

void ScanController::paused(ScanView::Waits why, const QString &status, const QString &notification)
{
    // A sign-in done on the Tarvel page, or Tarvel back, is found by trying again now and then: the user need
    // not come back to the window for it.
    const bool byItself = why == ScanView::Waits::SignIn || why == ScanView::Waits::Tarvel;
    // A pause soon after a try of its own is the same trouble, of which the user was told already; one after the
    // scan went on for a while is news.
    const bool toldAlready = std::exchange(m_triedByItself, false) &&
                             m_session.pass().clock().now() - m_triedAt < kTryAgainSeconds * 1000;
    update([&](ScanView &v) {
        v.phase = ScanView::Phase::Paused;
        v.waits = why;
        v.tryingAgainIn = byItself ? kTryAgainSeconds : -1;
        setStatus(v,
                  why == ScanView::Waits::Tarvel ? status + u' ' + ScanStatus::tryingAgainText(kTryAgainSeconds)
                                                 : status,
                  true);
        v.canResume = true;
    });
    if (byItself)
        m_second.start(1000);
    emit waits(toldAlready ? QString() : notification);
}

void ScanController::countDown()
{
    if (m_view.phase != ScanView::Phase::Paused || m_view.tryingAgainIn <= 0)
        return;
    update([](ScanView &v) { --v.tryingAgainIn; });
    if (m_view.tryingAgainIn > 0) {
        m_second.start(1000);
        return;
    }
    m_triedByItself = true;
    m_triedAt = m_session.pass().clock().now();
    resumePaused(true);
}

void ScanController::finished(bool completed, int failures)
{
    m_second.stop();
    m_triedByItself = false;
    update([&](ScanView &v) {
        v.waits = ScanView::Waits::Nothing;
        v.tryingAgainIn = -1;
        v.phase = completed ? ScanView::Phase::Completed : ScanView::Phase::Stopped;
        v.settingsLocked = false;
        v.canStop = false;
        v.canResume = false;
        v.canRetry = m_session.pass().hasRowsToRetry();
        v.retryGoesOn = !completed && v.canRetry;
        v.complete = completed ? ScanStatus::completeMark(failures) : QString();
        setStatus(v, ScanStatus::finishedText(completed, failures, v.row));
    });
    emit waits(completed ? ScanStatus::finishedNotification(m_matches, failures) : QString());
}

std::optional<QString> ScanController::termToScan(const QString &term)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        throw TarvelError(ScanStatus::noTermText());
    if (trimmed == term)
        return term;
    switch (m_questions.ask(ScanStatus::spacedTermQuestion(term, trimmed),
                            {tr("Search for \u201c%1\u201d").arg(trimmed), tr("Keep the spaces"), tr("Cancel")})) {
    case 0: return trimmed;
    case 1: return term;
    default: return std::nullopt;
    }
}

bool ScanController::loadReport(const QString &path, const Load &load)
{
    // One read of the file: the table and the identity a journal is matched against are of the same bytes.
    std::shared_ptr<const ReportTable> table;
    ScanJournal::ReportIdentity report;
    {
        const QByteArray bytes = FileIO::read(path);
        table = std::make_shared<const ReportTable>(ReportTable::fromBytes(bytes));
        report = ScanJournal::identify(path, bytes);
    }
    if (!table->looksLikeReport() &&
        m_questions.ask(ScanStatus::oddReportQuestion(table->holdsBinaryData(), table->columnCount()),
                        {tr("Load it anyway"), tr("Cancel")}) != 0)
        return false;
    // This very report's scan runs here: nothing of it stops unless the user says so.
    const bool scanningThis = m_session.isRunning() && m_session.holdsJournalLockOf(report.path);
    if (scanningThis) {
        if (!startAgainWhileScanning(report.path))
            return false;
        m_session.pass().stop();
    } else if (m_session.isRunning()) {
        // Another report ends the scan in hand: never without a word.
        const int rows = m_session.table() ? m_session.table()->dataRowCount() : 0;
        if (m_questions.ask(ScanStatus::otherReportQuestion(m_session.pass().state() == ScanPass::State::Paused,
                                                            m_view.row, rows, !m_session.journalPath().isEmpty()),
                            {tr("Stop and open"), tr("Cancel")}) != 0)
            return false;
    }
    // Claimed before the earlier scan is looked at: another copy's running scan is never offered for resuming.
    std::unique_ptr<JournalLock> lock;
    if (!m_session.holdsJournalLockOf(report.path) && !claim(report.path, lock))
        return false;
    ScanJournal::EarlierScan earlier;
    const Earlier choice =
        table->dataRowCount() > 0 && !scanningThis ? earlierScanOf(*table, report, load, earlier) : Earlier::None;
    if (choice == Earlier::Cancelled)
        return false;
    if (lock)
        m_session.holdJournalLock(std::move(lock)); // the report loaded before is let go
    m_report.setTable(table);
    m_reportNote = ScanStatus::reportNote(table->unclosedQuoteLine());
    if (table->dataRowCount() == 0) {
        m_session.reset(std::move(table)); // a new report ends the scan of the old one, whatever its size
        update([this](ScanView &v) {
            v.canRetry = false;
            v.position = 0;
            ++v.lists;
            setStatus(v, ScanStatus::noRowsText());
        });
        return true;
    }
    if (choice == Earlier::GoOn)
        resume(std::move(table), earlier, report, load.severalAtOnce);
    else
        start(std::move(table), report, load);
    return true;
}

QString ScanController::stateForQuestion() const
{
    const int rows = m_session.table() ? m_session.table()->dataRowCount() : 0;
    return ScanStatus::stateForQuestion(m_session.pass().state() == ScanPass::State::Paused, m_view.row, rows);
}

bool ScanController::startAgainWhileScanning(const QString &reportPath)
{
    const int rows = m_session.table() ? m_session.table()->dataRowCount() : 0;
    const QString question =
        ScanStatus::startAgainQuestion(m_session.pass().state() == ScanPass::State::Paused, m_view.row, rows,
                                       ScanJournal::backupPathFor(reportPath));
    return m_questions.ask(question, {tr("Start again"), tr("Cancel")}) == 0;
}

bool ScanController::claim(const QString &reportPath, std::unique_ptr<JournalLock> &lock)
{
    lock = std::make_unique<JournalLock>(reportPath);
    JournalLock::Result result = lock->tryTake();
    if (result == JournalLock::Result::HeldElsewhere) {
        // A shared folder: whether that computer's copy still runs cannot be told from here.
        if (m_questions.ask(ScanStatus::claimedElsewhereQuestion(lock->holderHost()),
                            {tr("Remove it and go on"), tr("Cancel")}) != 0)
            return false;
        result = lock->takeOver();
    }
    switch (result) {
    case JournalLock::Result::Taken: return true;
    case JournalLock::Result::HeldHere:
    case JournalLock::Result::HeldElsewhere: throw TarvelError(ScanStatus::claimedHereText());
    case JournalLock::Result::LeftOver:
        throw TarvelError(ScanStatus::claimLeftOverText(JournalLock::pathFor(reportPath)));
    case JournalLock::Result::NotPossible: break;
    }
    // No copy could be kept off the report, and its journal would not be safe either.
    throw TarvelError(ScanStatus::claimNotPossibleText());
}

ScanController::Earlier ScanController::earlierScanOf(const ReportTable &table,
                                                      const ScanJournal::ReportIdentity &report, const Load &load,
                                                      ScanJournal::EarlierScan &earlier)
{
    earlier = ScanJournal::earlierScanOf(table, report, load.address, load.configuredAddress);
    switch (earlier.kind) {
    case ScanJournal::EarlierScan::Kind::None: return Earlier::None;
    case ScanJournal::EarlierScan::Kind::Changed:
        return m_questions.ask(ScanStatus::changedReportQuestion(earlier.contents.header.term,
                                                                 ScanJournal::backupPathFor(report.path)),
                               {tr("Start again"), tr("Cancel")}) == 0
                   ? Earlier::None
                   : Earlier::Cancelled;
    case ScanJournal::EarlierScan::Kind::Completed:
    case ScanJournal::EarlierScan::Kind::Stopped: break;
    }
    const bool completed = earlier.kind == ScanJournal::EarlierScan::Kind::Completed;
    // Restoring visits nothing, whatever the address; going on visits the rest against the address in use.
    const bool otherAddress = !completed && !earlier.otherAddress.isEmpty();
    const QStringList answers = {otherAddress ? tr("Go on against the new address")
                                 : completed  ? tr("Restore")
                                              : tr("Resume"),
                                 tr("Start again"), tr("Cancel")};
    const int answer = m_questions.ask(ScanStatus::earlierScanQuestion(earlier, load.address), answers);
    return answer == 0 ? Earlier::GoOn : answer == 1 ? Earlier::None : Earlier::Cancelled;
}

void ScanController::begin(int rows, bool severalAtOnce, const QString &term)
{
    m_session.pass().stop(); // the old scan ends first, and its end is shown before the new one starts
    m_session.pass().setSeveralAtOnce(severalAtOnce);
    update([&](ScanView &v) {
        const int lists = v.lists;
        v = ScanView();
        v.lists = lists + 1;
        v.phase = ScanView::Phase::Running;
        v.row = 1;
        v.maximum = rows;
        v.canStop = true;
        v.settingsLocked = true; // the term box shows what the scan searches for until it ends
        v.term = term;
        setStatus(v, QString());
    });
}

void ScanController::start(std::shared_ptr<const ReportTable> table, const ScanJournal::ReportIdentity &report,
                           const Load &load)
{
    begin(table->rowCount(), load.severalAtOnce, load.term);
    try {
        m_session.start(table, load.term, QFileInfo(report.path).absolutePath(), load.pageFormat, report);
        update([this](ScanView &v) { v.term = m_session.term(); });
    } catch (const TarvelError &) {
        m_session.reset(std::move(table)); // no scan goes without its journal
        finished(false, 0);
        update([](ScanView &v) { v.status = ScanStatus::journalNotWrittenAtStartText(), v.alert = true; });
        throw;
    }
    emit goesOn();
}

void ScanController::resume(std::shared_ptr<const ReportTable> table, const ScanJournal::EarlierScan &earlier,
                            const ScanJournal::ReportIdentity &report, bool severalAtOnce)
{
    begin(table->rowCount(), severalAtOnce, earlier.contents.header.term);
    try {
        m_session.resume(table, earlier, report);
    } catch (const TarvelError &) {
        m_session.reset(std::move(table));
        finished(false, 0);
        update([](ScanView &v) { v.status = ScanStatus::journalNotWrittenAtResumeText(), v.alert = true; });
        throw;
    }
    update([this](ScanView &v) {
        v.canRetry = m_session.pass().hasRowsToRetry();
        v.term = m_session.term();
        ++v.lists; // the earlier scan's rows, in place of those drawn when it began
    });
    if (m_session.isRunning())
        emit goesOn();
}

void ScanController::stop()
{
    m_session.pass().stop();
}

void ScanController::resumePaused(bool tryOnly)
{
    m_second.stop();
    if (m_view.tryingAgainIn != 0)
        m_triedByItself = false; // the user's own Resume: a pause after it is told again
    update([](ScanView &v) {
        v.canResume = false;
        v.phase = ScanView::Phase::Running;
        v.waits = ScanView::Waits::Nothing;
        v.tryingAgainIn = -1;
    });
    m_session.resumePaused(tryOnly);
    if (m_session.isRunning() && m_session.pass().state() != ScanPass::State::Paused)
        emit goesOn();
}

void ScanController::retry(bool severalAtOnce)
{
    if (!m_session.pass().hasRowsToRetry())
        return;
    update([this](ScanView &v) {
        v.phase = ScanView::Phase::Running;
        v.complete.clear();
        v.canStop = true;
        v.canRetry = false;
        v.settingsLocked = true;
        v.term = m_session.term(); // the box shows what the retry searches for
        ++v.lists;
    });
    m_session.pass().setSeveralAtOnce(severalAtOnce);
    try {
        m_session.retryFailed();
    } catch (const TarvelError &) {
        finished(false, static_cast<int>(m_session.pass().failures().size()));
        throw;
    }
    if (m_session.isRunning())
        emit goesOn();
}

void ScanController::useAddress(const QString &address)
{
    const bool changed = address != m_session.pass().baseAddress();
    m_session.setBaseAddress(address);
    // The rows left of a scan made against the address before are not retried against this one: its journal
    // would mix the two. Loading the report again starts it anew against this address.
    if (changed && m_session.table() && m_session.pass().hasRowsToRetry())
        leaveScan(ScanStatus::addressChangedText(address));
}

void ScanController::setSeveralAtOnce(bool several)
{
    if (m_session.pass().state() != ScanPass::State::Running)
        m_session.pass().setSeveralAtOnce(several);
}

void ScanController::forgetScan(const QString &listName)
{
    // A scan left unfinished is kept by its journal: the words say how to go on with it.
    const bool resumable = !m_session.journalPath().isEmpty() &&
                           (!m_session.pass().reachedTheEnd() || !m_session.pass().failures().empty());
    leaveScan(ScanStatus::listOpenedText(listName,
                                         resumable ? QFileInfo(m_session.reportPath()).fileName() : QString()));
}

void ScanController::leaveScan(const QString &status)
{
    m_session.reset(m_session.table());
    update([&](ScanView &v) {
        v.canRetry = false;
        v.complete.clear();
        ++v.lists;
        setStatus(v, status);
    });
}
