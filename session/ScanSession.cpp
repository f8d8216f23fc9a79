#include "ScanSession.h"

#include "ListFile.h"
#include "Mentions.h"
#include "ResultModel.h"
#include "TarvelError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

ScanSession::ScanSession(std::vector<ScanPage *> pages, const QString &baseAddress, ResultModel &results,
                         QObject *parent, ScanClock *clock)
    : QObject(parent), m_ownClock(clock ? nullptr : std::make_unique<SystemScanClock>()),
      m_pass(std::move(pages), clock ? *clock : *m_ownClock, baseAddress, this), m_results(results)
{
    m_pass.setSink(this);
    connect(&m_pass, &ScanPass::rowReopened, this,
            [this](const FailedRow &failure) { note(ScanJournal::reopenedLine(failure.row, failure.patientId)); });
    // A scan that reaches its end with nothing left to retry leaves its kept list as a list saved after it: the
    // journal's work is done.
    connect(&m_pass, &ScanPass::finished, this, [this](bool completed, int failures) {
        if (!completed || failures > 0 || m_keptListPath.isEmpty())
            return;
        keepList();
        if (!m_keptListPath.isEmpty() && !m_results.list().changedSinceSaved())
            listSaved();
    });
    connect(&m_results, &ResultModel::checkedChanged, this, [this](int node, bool checked) {
        if (m_results.list().parent(node) != -1)
            return;
        note(ScanJournal::tickLine(m_results.list().node(node).text, checked));
        keepList();
    });
}

ScanSession::ScanSession(ScanPage &page, const QString &baseAddress, ResultModel &results, QObject *parent,
                         ScanClock *clock)
    : ScanSession(std::vector<ScanPage *>{&page}, baseAddress, results, parent, clock)
{
}

bool ScanSession::holdsJournalLockOf(const QString &reportPath) const
{
    return m_lock && m_lock->isHeld() && m_lock->isOf(reportPath);
}

void ScanSession::reset(std::shared_ptr<const ReportTable> table)
{
    // The list stays on show; its journal keeps it as it stands now (a later tick is the list's own change).
    if (keepsTicks())
        m_results.setKept();
    closeJournal();
    m_lock.reset(); // nothing more of the scan is written: another copy may take the report up
    m_historyOf.clear();
    m_table = table;
    m_pass.forget(std::move(table));
}

void ScanSession::closeJournal()
{
    m_journal.close();
    m_journalPath.clear();
    m_reportPath.clear();
    m_keptListPath.clear();
    m_journalBroken = false;
    m_pendingTicks.clear();
}

void ScanSession::keepEarlierJournal(const QString &path, const QString &backup)
{
    if (QFileInfo(path).isSymbolicLink()) {
        // Never written through: the link itself is put aside.
        QFile::remove(backup);
        if (!QFile::rename(path, backup))
            throw TarvelError(tr("Cannot put the scan journal \"%1\" aside.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!QFileInfo::exists(path))
        return;
    try {
        const ScanJournal::Contents earlier = ScanJournal::parse(FileIO::read(path));
        if (earlier.records.empty() && earlier.ticks.isEmpty())
            return; // nothing in it worth a backup: the one there stays
    } catch (const TarvelError &) {
        // Unreadable to this program, but kept all the same.
    }
    // A second name, not a move: until the new journal is in place, the earlier one stays where it was.
    QFile::remove(backup);
    if (!FileIO::keepAs(path, backup))
        throw TarvelError(tr("Cannot keep the earlier scan journal \"%1\" as \"%2\".")
                              .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(backup)));
}

void ScanSession::openJournal(const ScanJournal::ReportIdentity &report, const PageFormat &pageFormat)
{
    closeJournal();
    if (report.path.isEmpty())
        return;
    const QString path = ScanJournal::pathFor(report.path);
    keepEarlierJournal(path, ScanJournal::backupPathFor(report.path));
    FileIO::write(path,
                  ScanJournal::headerLines({report, m_pass.baseAddress(), m_term, m_pass.settleMs(), pageFormat}));
    m_journal.open(path);
    m_journalPath = path;
    m_reportPath = QFileInfo(report.path).absoluteFilePath();
}

void ScanSession::start(std::shared_ptr<const ReportTable> table, const QString &term, const QString &outputFolder,
                        const PageFormat &pageFormat, const ScanJournal::ReportIdentity &report)
{
    m_pass.stop();
    m_term = term;
    openJournal(report, pageFormat);
    m_table = std::move(table);
    m_outputFolder = QDir(outputFolder).absolutePath();
    m_buffer.clear();
    m_buffer.setFileFormat(pageFormat.text, static_cast<PageBuffer::LineBreak>(pageFormat.lineBreak));
    m_historyOf.clear();
    m_results.clear();
    m_results.setPagesFolder(m_outputFolder);
    m_results.setTerm(m_term);
    m_pass.start(m_table);
}

void ScanSession::resume(std::shared_ptr<const ReportTable> table, const ScanJournal::EarlierScan &earlier,
                         const ScanJournal::ReportIdentity &report)
{
    m_pass.stop();
    closeJournal();
    const QDir folder = QFileInfo(report.path).absoluteDir();
    const ScanJournal::Contents &journal = earlier.contents;
    const ScanJournal::Header &header = journal.header;
    const ScanJournal::Progress &progress = earlier.progress;
    // The list is rebuilt before the journal is open again: these ticks are in it already.
    m_table = std::move(table);
    m_term = header.term;
    m_outputFolder = folder.absolutePath();
    m_buffer.clear();
    m_buffer.setFileFormat(header.pageFormat.text,
                           static_cast<PageBuffer::LineBreak>(header.pageFormat.lineBreak));
    m_historyOf.clear();
    m_results.clear();
    m_results.setPagesFolder(m_outputFolder);
    m_results.setTerm(m_term);
    ScanResumePoint done;
    done.donePatients = progress.donePatients;
    done.matches = progress.matches;
    for (const ScanJournal::Record &record : progress.records) {
        if (record.outcome == ScanJournal::Outcome::Failed)
            done.failures.push_back({record.row, record.patientId, record.reason});
        else if (record.outcome == ScanJournal::Outcome::EmptyHistory)
            done.emptyHistories.push_back({record.row, record.patientId, ScanPass::emptyHistoryText()});
        else if (record.outcome == ScanJournal::Outcome::Match)
            listPatient(record.row);
        // Whose each history taken was: a copy of it shown for another patient is told after the resume too.
        if (!record.digest.isEmpty())
            m_historyOf.insert(record.digest, record.patientId);
        if (const auto note = journal.notes.constFind(record.row); note != journal.notes.cend())
            done.notes.emplace_back(record.row, *note);
        using Outcome = ReportTableModel::RowOutcome;
        emit rowDecided(record.row, record.outcome == ScanJournal::Outcome::Match     ? Outcome::Match
                                    : record.outcome == ScanJournal::Outcome::NoMatch ? Outcome::NoMatch
                                    : record.outcome == ScanJournal::Outcome::Failed  ? Outcome::Failed
                                                                                      : Outcome::EmptyHistory);
    }
    const ResultList &list = m_results.list();
    for (int node : list.children(-1)) {
        const auto tick = journal.ticks.constFind(list.node(node).text);
        if (tick != journal.ticks.cend() && *tick)
            m_results.setChecked(node, true);
    }
    try {
        m_journal.open(ScanJournal::pathFor(report.path), journal.wholeLength); // a torn last line goes
        // Made against another address (or the same one written another way): what it visits from here goes to
        // the address in use, and its journal says so.
        if (!earlier.otherAddress.isEmpty())
            m_journal.append(ScanJournal::addressLine(m_pass.baseAddress()));
    } catch (const TarvelError &) {
        m_journal.close();
        m_results.clear(); // nothing of the earlier scan is taken up without its journal
        throw;
    }
    m_journalPath = m_journal.path();
    m_reportPath = QFileInfo(report.path).absoluteFilePath();
    m_pendingTicks = journal.ticks; // for the matches visited again
    // The list saved during the scan is its list again, brought up to date with what the journal kept, its pages
    // read from beside it.
    if (!journal.keptListPath.isEmpty() && QFileInfo::exists(journal.keptListPath)) {
        m_results.setPagesFolder(QFileInfo(journal.keptListPath).absolutePath());
        m_keptListPath = journal.keptListPath;
        m_keptListFormat = journal.keptListFormat;
        keepList();
    }
    m_pass.startFrom(m_table, done);
}

void ScanSession::retryFailed()
{
    if (m_journalBroken)
        reopenJournal(); // throws while it still cannot be written
    m_pass.retryFailed();
}

void ScanSession::reopenJournal()
{
    // Part of the line that failed may be there: the journal goes on after its last whole line.
    m_journal.open(m_journalPath, FileIO::read(m_journalPath).lastIndexOf('\n') + 1);
    m_journalBroken = false;
    // Ticks changed while it could not be written are noted now, every patient's as it stands.
    const ResultList &list = m_results.list();
    QByteArray ticks;
    for (int node : list.children(-1))
        ticks += ScanJournal::tickLine(list.node(node).text, list.node(node).checked);
    if (!ticks.isEmpty())
        m_journal.append(ticks);
}

void ScanSession::resumePaused(bool tryOnly)
{
    if (m_journalBroken)
        return;
    m_pass.resume(tryOnly);
}

void ScanSession::listSaved()
{
    // With failed rows left to retry, the journal is what a retry cut short would resume from.
    if (m_journalPath.isEmpty() || !m_pass.reachedTheEnd() || !m_pass.failures().empty())
        return;
    const QString path = m_journalPath;
    closeJournal();
    QFile::remove(path);
    m_lock.reset(); // nothing of the scan is left to write
}

bool ScanSession::note(const QByteArray &line)
{
    if (m_journalPath.isEmpty())
        return true;
    const bool running = m_pass.isRunning();
    const bool firstFailure = !m_journalBroken;
    try {
        if (m_journalBroken)
            reopenJournal(); // there may be room again
        m_journal.append(line);
        return true;
    } catch (const TarvelError &error) {
        // A scan never goes on without its journal: what it did from here could not be resumed.
        m_journalBroken = true;
        if (!m_taking)
            m_pass.stop();
        if (running || firstFailure) {
            // Heard once the pass is done with the row in hand: the window's message box runs an event loop.
            QTimer::singleShot(
                0, this, [this, message = error.message(), running] { emit journalFailed(message, running); });
        }
        return false;
    }
}

RowTaken ScanSession::take(const DecidedRow &row)
{
    m_taking = true;
    const auto done = qScopeGuard([this] { m_taking = false; });
    switch (row.kind) {
    case DecidedRow::Kind::Captured: return takeCapture(row);
    case DecidedRow::Kind::Empty:
        if (!note(ScanJournal::outcomeLine({row.row, row.patientId, ScanJournal::Outcome::EmptyHistory, {}})))
            return {RowTaken::Kind::Stop, false, {}};
        emit rowDecided(row.row, ReportTableModel::RowOutcome::EmptyHistory);
        return {};
    case DecidedRow::Kind::Failed:
        if (!note(ScanJournal::outcomeLine({row.row, row.patientId, ScanJournal::Outcome::Failed, row.failure})))
            return {RowTaken::Kind::Stop, false, {}};
        emit rowDecided(row.row, ReportTableModel::RowOutcome::Failed);
        return {};
    }
    return {};
}

RowTaken ScanSession::takeCapture(const DecidedRow &row)
{
    // An error here fails this row only; the scan goes on with the next one. A disk that cannot take the
    // page would fail every row after it: the scan waits for room instead.
    try {
        const QString markup = PageCapture::decodeAnswer(row.answerJson);
        // Another patient's history word for word is most likely a copy shown first (a cache, the last patient's
        // notes kept by the page): looked at once more, and never taken as this patient's.
        const QByteArray digest = QCryptographicHash::hash(markup.toUtf8(), QCryptographicHash::Sha256);
        if (const auto owner = m_historyOf.constFind(digest);
            owner != m_historyOf.cend() && *owner != row.patientId) {
            if (!row.visitedAgain)
                return {RowTaken::Kind::VisitAgain, false, {}};
            return failRow(
                row, tr("The page showed the same history as patient %1's, also when visited again.").arg(*owner));
        }
        m_buffer.setCapturedPage(markup);
        // The term in the mark-up, or as a person reads the page: both are a match.
        const int found = Mentions::holds(m_buffer.lines(), m_term) ? 1 : 0;
        // Part of the history was not read: "no match" would be a guess.
        if (found == 0 && !row.incomplete.isEmpty())
            return failRow(row, row.incomplete);
        m_historyOf.insert(digest, row.patientId);
        emit searched(found);
        if (found > 0)
            addMatch(row.row);
        const ScanJournal::Outcome outcome =
            found > 0 ? ScanJournal::Outcome::Match : ScanJournal::Outcome::NoMatch;
        if (!row.note.isEmpty() && !note(ScanJournal::noteLine(row.row, row.patientId, row.note)))
            return {RowTaken::Kind::Stop, false, {}};
        if (!note(ScanJournal::outcomeLine({row.row, row.patientId, outcome, {}, digest})))
            return {RowTaken::Kind::Stop, false, {}};
        emit rowDecided(row.row,
                        found > 0 ? ReportTableModel::RowOutcome::Match : ReportTableModel::RowOutcome::NoMatch);
        return {RowTaken::Kind::Stored, found > 0, {}};
    } catch (const TarvelError &error) {
        switch (error.cause()) {
        case TarvelError::Cause::DiskFull:
            return {RowTaken::Kind::NotStored, false,
                    tr("The disk holding the report is full: free some space, then press Resume.")};
        case TarvelError::Cause::NotAllowed:
            return {
                RowTaken::Kind::NotStored, false,
                tr("The patient pages cannot be written in the folder \"%1\": ask for the right to write there, "
                   "then press Resume.")
                    .arg(QDir::toNativeSeparators(m_outputFolder))};
        case TarvelError::Cause::Other: break;
        }
        if (!note(
                ScanJournal::outcomeLine({row.row, row.patientId, ScanJournal::Outcome::Failed, error.message()})))
            return {RowTaken::Kind::Stop, false, {}};
        emit rowDecided(row.row, ReportTableModel::RowOutcome::Failed);
        return {RowTaken::Kind::Failed, false, error.message()};
    }
}

RowTaken ScanSession::failRow(const DecidedRow &row, const QString &why)
{
    if (!note(ScanJournal::outcomeLine({row.row, row.patientId, ScanJournal::Outcome::Failed, why})))
        return {RowTaken::Kind::Stop, false, {}};
    emit rowDecided(row.row, ReportTableModel::RowOutcome::Failed);
    return {RowTaken::Kind::Failed, false, why};
}

QString ScanSession::listFolderElsewhere() const
{
    const QString folder = m_results.list().pagesFolder();
    if (folder.isEmpty() || QDir(folder) == QDir(m_outputFolder))
        return {};
    const QFileInfo list(folder), scan(m_outputFolder);
    return list.exists() && scan.exists() && list.canonicalFilePath() == scan.canonicalFilePath() ? QString()
                                                                                                  : folder;
}

int ScanSession::listPatient(int row)
{
    const ReportTable &table = *m_table;
    return m_results.addPatient(table.cell(ReportTable::kPatientId, row),
                                table.cell(ReportTable::kFirstName, row) + u' ' +
                                    table.cell(ReportTable::kLastName, row),
                                table.cell(ReportTable::kPatientName, row));
}

void ScanSession::addMatch(int row)
{
    const QString id = m_table->cell(ReportTable::kPatientId, row);
    // The page file first: a patient is listed only once its page is stored beside the list. The scan's folder
    // keeps every page its journal names; a list saved elsewhere reads its own copy.
    m_buffer.save(ResultList::pageFilePath(m_outputFolder, id));
    if (const QString elsewhere = listFolderElsewhere(); !elsewhere.isEmpty()) {
        try {
            m_buffer.save(ResultList::pageFilePath(elsewhere, id));
        } catch (const TarvelError &error) {
            // The scan's folder holds every page of its list: the list reads them from there until it is saved
            // again, and the match is no failure of the patient's.
            m_results.setPagesFolder(m_outputFolder);
            const QString message =
                tr("The patient pages found from now on cannot be written beside the list in \"%1\" (%2). The "
                   "list "
                   "shows them from the report's folder, \"%3\"; save the list again to keep them together.")
                    .arg(QDir::toNativeSeparators(elsewhere), error.message(),
                         QDir::toNativeSeparators(m_outputFolder));
            QTimer::singleShot(0, this, [this, message] { emit listFolderFailed(message); });
        }
    }
    const int node = listPatient(row);
    // A match of an earlier scan whose page had gone keeps the tick it had.
    if (node >= 0 && m_pendingTicks.value(id))
        m_results.setChecked(node, true);
    keepList();
}

void ScanSession::keepListAt(const QString &path, TextFormat format)
{
    if (m_journalPath.isEmpty())
        return; // nothing of a scan is left to add to it
    m_keptListPath = path;
    m_keptListFormat = format;
    // Kept after a kill or a close as well: the scan resumed goes on keeping it.
    note(ScanJournal::keptListLine(path, format));
}

void ScanSession::keepList()
{
    if (m_keptListPath.isEmpty() || m_journalPath.isEmpty() || !m_results.list().changedSinceSaved())
        return;
    try {
        ListFile::save(m_keptListPath, m_results.list().nodes(), m_keptListFormat);
        m_results.setSaved(m_keptListPath);
        emit listKept();
    } catch (const TarvelError &error) {
        // The list file stays as it was saved last; the window asks about the changes at the latest on closing.
        const QString message = tr("The list \u201c%1\u201d could not be kept up to date with the scan (%2). Save "
                                   "it again to keep what "
                                   "the scan found since.")
                                    .arg(QFileInfo(m_keptListPath).fileName(), error.message());
        m_keptListPath.clear();
        QTimer::singleShot(0, this, [this, message] { emit listNotKept(message); });
    }
}
