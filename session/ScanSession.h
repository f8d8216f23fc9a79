// One scan of a report: the report table, the term searched for, the folder page files go to and their
// format, all fixed when the scan starts, with the pass that visits the patients. It takes the pass's
// captures and runs each through decode, search, page file, result list and journal, so what the user does
// in the window meanwhile (another folder in a dialog, another term in the box, a page viewed) changes
// nothing in the scan.
#pragma once

#include "FileIO.h"
#include "JournalLock.h"
#include "PageCapture.h"
#include "ReportTable.h"
#include "ScanClock.h"
#include "ScanJournal.h"
#include "ScanPass.h"

#include <QObject>
#include <QString>

#include <memory>

class ResultModel;

class ScanSession final : public QObject, private RowSink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanSession)
public:
    // Patients' pages are read from pages (several at once, when the pass may), on clock (the program's own
    // unless given).
    ScanSession(std::vector<ScanPage *> pages, const QString &baseAddress, ResultModel &results,
                QObject *parent = nullptr, ScanClock *clock = nullptr);
    ScanSession(ScanPage &page, const QString &baseAddress, ResultModel &results, QObject *parent = nullptr,
                ScanClock *clock = nullptr);

    // Ends the scan in hand and forgets it (its failed rows too), then scans table: the result list is
    // emptied and will hold this scan's matches, with their pages in outputFolder (an absolute path).
    // With a report named, the scan keeps its journal beside it (an
    // earlier journal there is kept as the backup); throws TarvelError when the journal cannot be written, before
    // anything else changes.
    void start(std::shared_ptr<const ReportTable> table, const QString &term, const QString &outputFolder,
               const PageFormat &pageFormat, const ScanJournal::ReportIdentity &report = {});
    // Goes on with the earlier scan of report (a stopped or completed one, as earlierScanOf found it): its
    // results and ticks back in the list (a match whose page file is gone is visited again), its term and
    // page format, its failed rows failed, then the patients it did not do. Pages stay in the report's folder.
    // Throws TarvelError when the journal cannot be written.
    void resume(std::shared_ptr<const ReportTable> table, const ScanJournal::EarlierScan &earlier,
                const ScanJournal::ReportIdentity &report);
    // Ends the scan in hand and forgets it, for a report that starts no scan. Its journal stays on disk; the
    // claim on its report is let go.
    void reset(std::shared_ptr<const ReportTable> table);
    // Visits the failed rows again (and those a stop left). Throws TarvelError when the journal that
    // failed earlier still cannot be written.
    void retryFailed();
    // Goes on with a paused scan; tryOnly: a try of its own whether the trouble is over (see ScanPass::resume).
    void resumePaused(bool tryOnly = false);
    // The list was saved: the journal of a scan that reached its end is no longer needed, nor the claim on
    // its report.
    void listSaved();
    // The journal this scan writes; empty when there is none.
    QString journalPath() const { return m_journalPath; }
    // The report whose journal this scan writes; empty when there is none.
    QString reportPath() const { return m_reportPath; }
    // The list was saved to path (its format that) while its scan may still add to it: from now on every match
    // the scan lists and every tick reach that file too, as long as the scan keeps its journal. A list the scan
    // is left for, another report or list, ends it.
    void keepListAt(const QString &path, TextFormat format);
    // The journal keeps every tick as it changes: closing loses none of them.
    bool keepsTicks() const { return !m_journalPath.isEmpty() && !m_journalBroken; }
    // The claim on the journal of the report loaded last, kept while anything of its scan may still be written
    // (until the journal is removed, the scan is reset, or the session ends), whether a scan runs or not.
    void holdJournalLock(std::unique_ptr<JournalLock> lock) { m_lock = std::move(lock); }
    bool holdsJournalLockOf(const QString &reportPath) const;

    std::shared_ptr<const ReportTable> table() const { return m_table; }
    // The Tarvel address the scans go to from now on (its journals name it).
    void setBaseAddress(const QString &address) { m_pass.setBaseAddress(address); }
    ScanPass &pass() { return m_pass; }
    const ScanPass &pass() const { return m_pass; }
    bool isRunning() const { return m_pass.isRunning(); }
    const QString &term() const { return m_term; }
    const QString &outputFolder() const { return m_outputFolder; }

signals:
    // The capture of a row was searched: 1 when the term was found, else 0.
    void searched(int found);
    // What became of a report row (also each row an earlier scan that is gone on with had decided).
    void rowDecided(int row, ReportTableModel::RowOutcome outcome);
    // A journal line could not be written; a running scan has been stopped (scanStopped). Told once
    // while no scan runs; later lines try the journal again. Told from the event loop, never from inside the
    // pass.
    void journalFailed(const QString &message, bool scanStopped);
    // The pages cannot be written beside the list saved elsewhere: the list reads them from the scan's folder now.
    void listFolderFailed(const QString &message);
    // The list saved during the scan was written again with what the scan added or a tick changed; or it could
    // not be (message), and is no longer kept up to date: closing asks to save it.
    void listKept();
    void listNotKept(const QString &message);

private:
    // A row the pass decided, in report order: a capture decoded, searched, and on a match stored as the
    // patient's page file (in the scan's folder, and in the list's too once the list was saved elsewhere) and
    // listed; an empty history or a failure noted.
    RowTaken take(const DecidedRow &row) override;
    RowTaken takeCapture(const DecidedRow &row);
    void addMatch(int row);
    // Writes the list saved during the scan again, if there is one.
    void keepList();
    // Notes the row as failed for why; the pass's answer.
    RowTaken failRow(const DecidedRow &row, const QString &why);
    // The folder the list reads its pages from when that is not the scan's own (the list was saved elsewhere);
    // empty when it is.
    QString listFolderElsewhere() const;
    // Adds the patient of a report row to the list; the node, or -1 when listed already.
    int listPatient(int row);
    // Writes a journal line; false (journalFailed told) when it could not. Outside the pass's handing on of a
    // row, a running scan is stopped then; inside it, the pass stops itself on the answer.
    bool note(const QByteArray &line);
    void openJournal(const ScanJournal::ReportIdentity &report, const PageFormat &pageFormat);
    void closeJournal();
    void reopenJournal();
    // Before a new journal at path: an earlier one with something in it becomes the backup.
    void keepEarlierJournal(const QString &path, const QString &backup);

    std::unique_ptr<ScanClock> m_ownClock;
    ScanPass m_pass;
    ResultModel &m_results;
    std::shared_ptr<const ReportTable> m_table;
    QString m_term;
    QString m_outputFolder;
    PageBuffer m_buffer;
    FileIO::AppendFile m_journal;
    QString m_journalPath;
    bool m_journalBroken = false;           // a line could not be written: nothing more is scanned until it can
    bool m_taking = false;                  // the pass is handing a row on
    QHash<QString, bool> m_pendingTicks;    // the resumed journal's ticks
    QHash<QByteArray, QString> m_historyOf; // a digest of each history taken in this run: whose it was
    QString m_reportPath;
    QString m_keptListPath; // the list saved during the scan, kept up to date (empty: none)
    TextFormat m_keptListFormat;
    std::unique_ptr<JournalLock> m_lock;
};
