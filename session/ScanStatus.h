// The words of the scan's status line, apart from the window so they can be checked on their own.
#pragma once

#include "ScanJournal.h"

#include <QString>

struct ScanProgress;
enum class FailureRun;

namespace ScanStatus {

// "Row 8 of 36 · 2 matches · 1 failed · 4 with an empty history · about 3 min left".
QString progressText(const ScanProgress &progress);
// The time left, in whole minutes rounded up: "about a minute left", "about 3 min left"; empty before there
// is an estimate.
QString timeLeft(qint64 msLeft);
// Why a pass paused after rows failing alike, and what the user should do; row is the first of them.
QString failingAlikeText(int row, FailureRun kind, const QString &example);
// Why a pass paused at row, and what the user should do.
QString signInText(int row);
QString credentialsText(int row);
QString unreachableText(int row, const QString &reason);
QString storageText(int row, const QString &reason);
// Said after the pause of a scan that tries again by itself.
QString tryingAgainText(int seconds);
// The notices for a user who is not looking at the window.
QString signInNotification();
QString credentialsNotification();
QString unreachableNotification();
QString storageNotification();
QString failingAlikeNotification();
QString finishedNotification(int matches, int failures);
// The end of a scan: the status line, and the mark beside the progress bar of one that reached its end.
QString finishedText(bool completed, int failures, int row);
QString completeMark(int failures);
// What goes wrong before a scan starts, and what is odd about a report.
QString noTermText();
QString noRowsText();
QString reportNote(int unclosedQuoteLine); // empty for a report without one
QString journalNotWrittenAtStartText();
QString journalNotWrittenAtResumeText();
QString addressChangedText(const QString &address);
// reportName: the report of a scan left unfinished, which its journal keeps (empty: nothing to go on with).
QString listOpenedText(const QString &listName, const QString &reportName = {});
QString claimedHereText();
QString claimLeftOverText(const QString &lockPath);
QString claimNotPossibleText();
// The questions about a report and its earlier scan.
QString spacedTermQuestion(const QString &term, const QString &trimmed);
QString oddReportQuestion(bool binary, int columns);
QString stateForQuestion(bool paused, int row, int rows);
QString startAgainQuestion(bool paused, int row, int rows, const QString &backupPath);
// Another report opened while a scan runs or waits; resumable: its journal keeps it for the next time.
QString otherReportQuestion(bool paused, int row, int rows, bool resumable);
QString claimedElsewhereQuestion(const QString &host);
QString changedReportQuestion(const QString &term, const QString &backupPath);
// A completed scan to restore, a stopped one to resume, or one made against another address to go on with.
QString earlierScanQuestion(const ScanJournal::EarlierScan &earlier, const QString &address);

} // namespace ScanStatus
