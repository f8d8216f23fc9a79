// The values the scan engine, its session, the journal and the window pass between them: rows failed and
// decided, the progress, where an earlier scan stood, how a run of failures failed.
#pragma once

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

// Failures that, for several rows one after the other, tell of Tarvel or the sign-in rather than of the
// patients: the scan pauses after a run of them instead of failing the whole report.
enum class FailureRun {
    None,
    Unreachable,  // Tarvel could not be reached (the detail is the network's reason; a run needs the same one)
    NoHistory,    // no history to read: none on the page, a placeholder that stayed, one that cannot be read
    OtherPatient, // another patient's page
    Elsewhere,    // a page that is not a patient's and asks for no password (a dashboard, a sign-on start page)
    HttpError,    // Tarvel refused the page or could not give it (401, 403, 429, 5xx; the detail is the status)
    NoAnswer,     // the page gave no answer to the scan's scripts (a hung page)
};

struct FailedRow {
    int row = 0;
    QString patientId;
    QString message;
};

struct ScanProgress {
    int row = 0;        // the report row in hand (the first not yet decided): the number the user sees
    int reportRows = 0; // the report's data rows
    int position = 0;   // for the progress bar
    int maximum = 0;
    int matches = 0;
    int failures = 0;
    int emptyHistories = 0; // patients without notes: no match, not failed
    int pagesAtOnce = 0;    // pages being visited now
    // Why the pace is slower than it may go (ScanPace::Why; 0: it is not), and the pages it takes at a time then.
    int slowerBecause = 0;
    int pagesAllowed = 0;
    bool sharedWithOtherCopy = false; // the next page waits for another copy of the program on this computer
    qint64 msWaiting = 0;             // Tarvel asked to be left alone: the next page waits this long
    int retrying = 0; // the rows a retry visits (0: the pass is no retry), and of them those decided
    int retried = 0;
    qint64 msLeft = -1; // estimate; -1 before there is one
};

// What an earlier scan of the same report did, for a scan that goes on from there.
struct ScanResumePoint {
    QSet<QString> donePatients; // visited, with a match, no match, an empty history or a failure
    std::vector<FailedRow> failures;
    std::vector<FailedRow> emptyHistories;
    int matches = 0;
    std::vector<std::pair<int, QString>> notes; // by row: what was odd about a capture
};

// A row the pass has decided, handed to the session in report order.
struct DecidedRow {
    enum class Kind { Captured, Empty, Failed };
    Kind kind = Kind::Captured;
    int row = 0;
    QString patientId;
    QString answerJson; // of a capture
    QString note;       // what is odd about a capture
    QString failure;    // why a failed row failed
    // Why a capture may not hold the whole history (a list not read to its end, notes that never came): with no
    // match in what it holds, the row fails with it, to be visited again.
    QString incomplete;
    // The row's page was visited once more, its first capture being the same as another patient's.
    bool visitedAgain = false;
};

// What the session made of a decided row.
struct RowTaken {
    enum class Kind {
        Stored,     // written: the pass goes on
        Failed,     // the capture could not be made a result: the row fails with message (already noted)
        NotStored,  // it cannot be written for a reason that holds for every row (a full disk): the pass pauses
        Stop,       // the scan cannot go on (its journal cannot be written)
        VisitAgain, // the capture is the same as another patient's: the page is to be looked at once more
    };
    Kind kind = Kind::Stored;
    bool matched = false;
    QString message;
};

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual RowTaken take(const DecidedRow &row) = 0;
};
