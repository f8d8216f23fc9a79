/*
 * Builds every sentence the scan shows the user as translatable text: the progress line, the pause
 * reasons and their short notices, the end of a scan, the problems found before one starts, and
 * the questions about a report and its earlier scan. Each function only formats the numbers and
 * names it is given into a finished QString and reads no state of its own. progressText is the one
 * that is assembled from parts, and it calls timeLeft for its last part. otherReportQuestion
 * starts from stateForQuestion; the other functions stand alone.
 */
#include "ScanStatus.h"

#include <QTime>

#include "PageVisit.h"
#include "ScanPace.h"

#include "ScanValues.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace ScanStatus {

namespace {

// The functions live in a namespace and not in a QObject, so tr is supplied here: every string is
// looked up under the context "ScanStatus", and a text with no translation comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("ScanStatus", text);
}

} // namespace

QString timeLeft(qint64 msLeft)
{
    // A negative time means there is no estimate yet. The empty string lets progressText leave the
    // whole part out, its middle dot included.
    if (msLeft < 0)
        return {};
    // Whole minutes are rounded up. 1 to 60000 ms give 1, which reads "about a minute left"; 60001
    // ms gives 2; 150000 ms gives 3. Zero gives 0, which is not above 1, so it also reads "about a
    // minute left".
    const qint64 minutes = (msLeft + 59999) / 60000;
    return minutes > 1 ? tr("about %1 min left").arg(minutes) : tr("about a minute left");
}

QString failingAlikeText(int row, FailureRun kind, const QString &exampleSaid)
{
    // The example is a reason of its own, with its own stop: in brackets without it.
    QString example = exampleSaid.trimmed();
    if (example.endsWith(u'.'))
        example.chop(1);
    // Each kind of run has its own cause. Any kind not tested here falls to the last wording, the
    // one about histories with nothing to read.
    const QString what = kind == FailureRun::OtherPatient
                             ? tr("Tarvel showed another patient's page for three patients in a row")
                         : kind == FailureRun::Elsewhere
                             ? tr("Tarvel showed another page than the patients' for three patients in a row")
                         : kind == FailureRun::HttpError
                             ? tr("Tarvel refused or could not give the page for three patients in a row")
                         : kind == FailureRun::NoAnswer
                             ? tr("the patient pages gave the scan no answer for three patients in a row")
                             : tr("three patients in a row had no history to read");
    // Only an HTTP refusal adds the advice to wait a minute. For row 12, NoAnswer and the example
    // "timed out." the text reads "Paused at row 12: the patient pages gave the scan no answer for
    // three patients in a row (timed out). …". The two-value arg fills %2 and %3 in one pass, so a
    // percent sign inside the example is never read as a marker.
    if (kind == FailureRun::HttpError)
        return tr("Paused at row %1: %2 (%3). Tarvel may be busy or may have signed you out: look at the "
                  "\"Tarvel\" page, sign in if it asks, wait a minute, then press Resume.")
            .arg(row)
            .arg(what, example);
    return tr("Paused at row %1: %2 (%3). Tarvel may have signed you out: look at the \"Tarvel\" page, sign in "
              "if it asks, then press Resume.")
        .arg(row)
        .arg(what, example);
}

QString signInText(int row)
{
    // Unlike the other pause texts, this one asks for no Resume: once the user has signed in, the
    // scan goes on by itself.
    return tr("Paused at row %1: Tarvel asked for a sign-in. Press \u201cSign in\u2026\u201d and sign in on the "
              "\"Tarvel\" page: the scan then goes on by itself.")
        .arg(row);
}

QString credentialsText(int row)
{
    return tr("Paused at row %1: Tarvel asks for a user name and password, which the scan does not give. Open a "
              "patient's page on the \"Tarvel\" page, give them in the box that asks for them, then press Resume.")
        .arg(row);
}

// Only reasons that start with "net::" are reworded by VisitRules::networkTrouble. That wording
// stands alone after the row, without the "cannot be reached" lead-in, and gets a closing stop
// here.
QString unreachableText(int row, const QString &reason)
{
    // The network's own code worded for the front desk; any other reason as the scan gave it.
    if (reason.startsWith(QLatin1String("net::")))
        return tr("Paused at row %1: %2.").arg(row).arg(VisitRules::networkTrouble(reason));
    return tr("Paused at row %1: Tarvel cannot be reached: %2.").arg(row).arg(reason);
}

QString storageText(int row, const QString &reason)
{
    // No stop is added after reason here, unlike unreachableText, so the reason's own punctuation
    // ends the sentence.
    return tr("Paused at row %1: %2").arg(row).arg(reason);
}

QString tryingAgainText(int seconds)
{
    return tr("Tried again every %1 s.").arg(seconds);
}

// The short notices carry no row number. They only tell a user away from the window which kind of
// trouble holds the scan.
QString signInNotification()
{
    return tr("Scan paused: sign in again");
}

QString credentialsNotification()
{
    return tr("Scan paused: Tarvel asks for a user name and password");
}

QString unreachableNotification()
{
    return tr("Scan paused: Tarvel cannot be reached");
}

QString storageNotification()
{
    return tr("Scan paused: the patient pages cannot be stored");
}

QString failingAlikeNotification()
{
    return tr("Scan paused: Tarvel may have signed you out");
}

QString finishedNotification(int matches, int failures)
{
    // The match count fills %1 and the failure count fills %2.
    return tr("Scan complete: %1 matches, %2 failed").arg(matches).arg(failures);
}

QString finishedText(bool completed, int failures, int row)
{
    // A stopped scan names the row it stopped at and ignores failures; only a completed scan
    // counts them.
    if (!completed)
        return tr("Scan stopped at row %1; the results so far are kept.").arg(row);
    // The failure count picks the wording. 0 says nothing of failures, 1 has its own singular
    // sentence, and 2 or more is put in as a number.
    return failures == 0   ? tr("Scan complete.")
           : failures == 1 ? tr("Scan complete; 1 row failed, listed on the right.")
                           : tr("Scan complete; %1 rows failed, listed on the right.").arg(failures);
}

QString completeMark(int failures)
{
    // With no failures the mark is "Complete" alone; 3 failures give "Complete, 3 failed".
    return failures > 0 ? tr("Complete, %1 failed").arg(failures) : tr("Complete");
}

QString noTermText()
{
    return tr(
        "Type the term to look for in the patients' histories (such as \u201cCOHAT\u201d) in the search term "
        "box, then load the report.");
}

QString noRowsText()
{
    return tr("The report has no rows");
}

QString reportNote(int unclosedQuoteLine)
{
    if (unclosedQuoteLine == 0)
        return {};
    return tr("Line %1 of the report opens a quoted field that is never closed: the field ends with its line, and "
              "the lines after it are read as rows of their own.")
        .arg(unclosedQuoteLine);
}

QString journalNotWrittenAtStartText()
{
    return tr("Nothing was scanned: the scan's journal cannot be written beside the report.");
}

QString journalNotWrittenAtResumeText()
{
    return tr("The earlier scan cannot go on: its journal cannot be written beside the report.");
}

QString addressChangedText(const QString &address)
{
    return tr("The Tarvel address has changed: load the report again to scan it against %1.").arg(address);
}

QString listOpenedText(const QString &listName, const QString &reportName)
{
    // With a report named, the unfinished scan is mentioned so the user knows to reopen that
    // report to go on. The two names fill %1 and %2 in one arg call.
    if (!reportName.isEmpty())
        return tr("The results are the list \u201c%1\u201d now. The scan of \u201c%2\u201d was not finished: open "
                  "that report again to go on with it.")
            .arg(listName, reportName);
    return tr("The results are the list \u201c%1\u201d now.").arg(listName);
}

QString claimedHereText()
{
    return tr("This report is open in another copy of Tarvel Doveruve on this computer: close it there first.");
}

QString claimLeftOverText(const QString &lockPath)
{
    // The lock path is shown with the platform's own separators, backslashes on Windows.
    return tr("A copy of Tarvel Doveruve that scanned this report ended without tidying up, and its mark on the "
              "report (\u201c%1\u201d) cannot be removed: the disk holding the report may be full or read-only. "
              "Free some space, then open the report again.")
        .arg(QDir::toNativeSeparators(lockPath));
}

QString claimNotPossibleText()
{
    return tr("This report cannot be scanned where it is: its folder takes no new files (the disk may be full or "
              "read-only). Free some space, or copy the report to a folder you can write in, then open it again.");
}

QString spacedTermQuestion(const QString &term, const QString &trimmed)
{
    // %2 appears twice, and arg fills every occurrence of its lowest marker, so both show the
    // trimmed term.
    return tr("The search term \u201c%1\u201d has spaces at its start or end, so it finds \u201c%2\u201d only "
              "where spaces stand beside it: a history with \u201c%2.\u201d or with \u201c%2\u201d at the end of "
              "a line would not be listed. Search for \u201c%2\u201d instead?")
        .arg(term, trimmed);
}

QString oddReportQuestion(bool binary, int columns)
{
    // binary is checked first; columns is only used when the file is not binary.
    const QString what =
        binary ? tr("This file does not look like a dispensing report: it holds binary data.")
               : tr("This file does not look like a dispensing report: it has %1 columns.").arg(columns);
    // The question is appended to the finding. The leading space in the translated text joins the
    // two sentences.
    return what + tr(" Load it anyway?");
}

QString stateForQuestion(bool paused, int row, int rows)
{
    // Both wordings hold %1 and %2, so one chain of arg calls fills either one: the row first,
    // then the report's row count.
    return (paused ? tr("A scan is paused (row %1 of %2).") : tr("A scan is running (row %1 of %2)."))
        .arg(row)
        .arg(rows);
}

QString startAgainQuestion(bool paused, int row, int rows, const QString &backupPath)
{
    // Each sentence is filled before the two are joined. The second sentence has its own %1, the
    // backup path, which would otherwise clash with the row in the first.
    return (paused ? tr("The scan of this report is paused at row %1 of %2.")
                   : tr("This report is being scanned (row %1 of %2)."))
               .arg(row)
               .arg(rows) +
           tr(" Start its scan again from the first row? What it found so far is set aside; its journal is kept "
              "as \u201c%1\u201d.")
               .arg(QDir::toNativeSeparators(backupPath));
}

QString otherReportQuestion(bool paused, int row, int rows, bool resumable)
{
    // resumable picks the ending. Either the journal lets the scan go on later, or the matches not
    // saved as a list are lost.
    return stateForQuestion(paused, row, rows) +
           (resumable
                ? tr(" Stop it and open another report? It can be resumed the next time its report is opened.")
                : tr(" Stop it and open another report? Matches not saved as a list are lost."));
}

QString claimedElsewhereQuestion(const QString &host)
{
    return tr("This report is being scanned by another copy of Tarvel Doveruve, on the computer \u201c%1\u201d. "
              "If "
              "Tarvel Doveruve is no longer running there (that computer was switched off or crashed), its claim "
              "on the report is left over and can be removed. Remove it and go on?")
        .arg(host);
}

QString changedReportQuestion(const QString &term, const QString &backupPath)
{
    return tr("An earlier scan of a report by this name, for \u201c%1\u201d, cannot go on: the report has changed "
              "since. Start a new scan? The earlier scan's journal is kept as \u201c%2\u201d.")
        .arg(term, QDir::toNativeSeparators(backupPath));
}

QString earlierScanQuestion(const ScanJournal::EarlierScan &earlier, const QString &address)
{
    const ScanJournal::Progress &progress = earlier.progress;
    const QString term = earlier.contents.header.term;
    // 1 has its own singular wording; 0 and any number above 1 go through "%1 matches".
    const QString matches = progress.matches == 1 ? tr("1 match") : tr("%1 matches").arg(progress.matches);
    // A completed scan is offered back whole, and the addresses are not looked at for it.
    if (earlier.kind == ScanJournal::EarlierScan::Kind::Completed)
        return tr("An earlier scan of this report for \u201c%1\u201d was completed (%2). Restore its results, or "
                  "start again?")
            .arg(term, matches);
    // After the three single arg calls the markers %4, %5 and %6 are left, and the three-value arg
    // fills them in order. %6 appears twice, so address fills both places.
    if (!earlier.otherAddress.isEmpty())
        return tr("An earlier scan of this report for \u201c%1\u201d stopped at row %2 of %3 (%4 so far). It was "
                  "made against the Tarvel address %5; the address now is %6 (perhaps the same Tarvel, written "
                  "another way). Go on with it against %6, or start again?")
            .arg(term)
            .arg(progress.resumeRow)
            .arg(progress.rowsTotal)
            .arg(matches, earlier.otherAddress, address);
    return tr("An earlier scan of this report for \u201c%1\u201d stopped at row %2 of %3 (%4 so far). Resume it, "
              "or "
              "start again?")
        .arg(term)
        .arg(progress.resumeRow)
        .arg(progress.rowsTotal)
        .arg(matches);
}

// The parts follow in a fixed order, each after a middle dot: position, matches, failures, empty
// histories, pace, sharing, wait, time left. In a retry, std::min keeps the count within the
// total, so retried 3 of retrying 3 still reads "3 of 3". A wait of 120000 ms or more is shown in
// minutes rounded up with the clock time it ends, so 150000 ms gives 3 min. A shorter wait is
// shown in seconds rounded up, so 1500 ms gives 2 s.
QString progressText(const ScanProgress &progress)
{
    // A retry counts over the rows it retries: the row in hand is named by its place in the report.
    QString text = progress.retrying > 0 ? tr("Retrying row %1 (%2 of %3)")
                                               .arg(progress.row)
                                               .arg(std::min(progress.retried + 1, progress.retrying))
                                               .arg(progress.retrying)
                                         : tr("Row %1 of %2").arg(progress.row).arg(progress.reportRows);
    text += progress.matches == 1 ? tr(" \u00b7 1 match") : tr(" \u00b7 %1 matches").arg(progress.matches);
    // Failures are always shown, even at 0; empty histories are shown only from 1 up.
    text += tr(" \u00b7 %1 failed").arg(progress.failures);
    if (progress.emptyHistories > 0)
        text += tr(" \u00b7 %1 with an empty history").arg(progress.emptyHistories);
    // Slower than it may go: why, in Tarvel's terms; else how many pages are in flight.
    const auto atATime = [&] {
        // pagesAllowed is the number of pages the slower pace permits; 1 has its own singular
        // wording.
        return progress.pagesAllowed == 1 ? tr("1 page at a time")
                                          : tr("%1 pages at a time").arg(progress.pagesAllowed);
    };
    // slowerBecause is held as a number and cast to ScanPace::Why here. Each reason to go slower
    // names itself and the pages allowed.
    switch (static_cast<ScanPace::Why>(progress.slowerBecause)) {
    case ScanPace::Why::SlowAnswers: text += tr(" \u00b7 Tarvel answers slowly: %1").arg(atATime()); break;
    case ScanPace::Why::Refused: text += tr(" \u00b7 Tarvel asked for a slower pace: %1").arg(atATime()); break;
    case ScanPace::Why::NoAnswer: text += tr(" \u00b7 Tarvel did not answer in time: %1").arg(atATime()); break;
    case ScanPace::Why::Nothing:
        // With no slowdown, pages in flight are mentioned only when there is more than one.
        if (progress.pagesAtOnce > 1)
            text += tr(" \u00b7 %1 pages at once").arg(progress.pagesAtOnce);
        break;
    }
    if (progress.sharedWithOtherCopy)
        text += tr(" \u00b7 sharing Tarvel with another copy of the program on this computer");
    // A long wait in minutes, and the next page's time of day: the user may come back then.
    if (progress.msWaiting >= 120000)
        text += tr(" \u00b7 Tarvel asked the scan to wait: the next page in %1 min, at %2")
                    .arg((progress.msWaiting + 59999) / 60000)
                    .arg(QTime::currentTime()
                             .addMSecs(static_cast<int>(progress.msWaiting))
                             .toString(QStringLiteral("HH:mm")));
    else if (progress.msWaiting > 0)
        text += tr(" \u00b7 Tarvel asked the scan to wait: the next page in %1 s")
                    .arg((progress.msWaiting + 999) / 1000);
    // An empty time left, meaning no estimate yet, leaves out both the part and its dot.
    const QString left = timeLeft(progress.msLeft);
    if (!left.isEmpty())
        text += tr(" \u00b7 ") + left;
    return text;
}

} // namespace ScanStatus
