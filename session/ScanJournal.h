// The scan journal: a file beside the report that a scan writes as it goes, so that a scan cut short (a
// kill, a crash, a restart of the computer) can go on where it stopped instead of starting again.
//
// It is text, UTF-8, one record per line, fields separated by tabs (a tab, a line break or a backslash
// inside a field is written \t, \n, \r, \\). The first lines name the report (its full path, size and the
// SHA-256 of its bytes), the term, the settle delay, a line of earlier versions' and the page files' format; after
// them one line per patient done (its row, identifier and outcome, a capture's note on a line before it), a line
// for each failed row handed back to the queue, and one for every tick the user changes. Each line is pushed to
// the disk as it is written; a torn last line (a kill in the middle of a write) is ignored when the journal is
// read.
#pragma once

#include "PageCapture.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class ReportTable;

namespace ScanJournal {

// Which report a journal belongs to.
struct ReportIdentity {
    QString path; // absolute
    qint64 size = -1;
    QByteArray sha256; // hex
    friend bool operator==(const ReportIdentity &a, const ReportIdentity &b)
    {
        return a.path == b.path && a.size == b.size && a.sha256 == b.sha256;
    }
    // The same bytes, wherever the file is now: a folder moved or copied whole (report, journal and pages
    // together) goes on with its scan.
    bool sameBytes(const ReportIdentity &other) const { return size == other.size && sha256 == other.sha256; }
};
// Reads the report's bytes for its identity. Throws "Cannot open file ...".
ReportIdentity identify(const QString &reportPath);
// The identity of the report at reportPath whose bytes were read already.
ReportIdentity identify(const QString &reportPath, const QByteArray &bytes);

// What a scan was started with.
struct Header {
    ReportIdentity report;
    QString address; // the Tarvel address it was made against; empty in journals written before it was kept
    QString term;
    int settleMs = 0;
    PageFormat pageFormat;
};

enum class Outcome { Match, NoMatch, Failed, EmptyHistory };

struct Record {
    int row = 0;
    QString patientId;
    Outcome outcome = Outcome::NoMatch;
    QString reason; // of a failed row
    // Of a history taken (a match or no match): a digest of it, so that a copy of it shown for another patient is
    // told also after a resume. Empty in journals of earlier versions.
    QByteArray digest = {};
};

// A journal as read back: its header, the outcome of every row still done (a row handed back to the
// queue is not), in the order they were written, and the last tick of every patient that was ticked or
// unticked.
struct Contents {
    Header header;
    std::vector<Record> records;
    QHash<QString, bool> ticks;
    QHash<int, QString> notes; // by row: what was odd about the capture the row's record stands for
    // The list saved while the scan could still add to it, and its format: a resumed scan goes on keeping it.
    QString keptListPath;
    TextFormat keptListFormat;
    qint64 wholeLength = 0; // bytes up to the end of the last whole line
    bool tornLine = false;  // bytes after it (a write cut short)
};

// A file of the report's beside it: its name and suffix, cut to fit the file system's limit when the report's
// name is long.
QString besideReport(const QString &reportPath, const QString &suffix);
// The journal of the report at reportPath, and where an earlier one is kept when a scan starts again.
QString pathFor(const QString &reportPath);
QString backupPathFor(const QString &reportPath);

// Reads a journal's bytes. Throws TarvelError when its header is not whole or not a journal's.
Contents parse(const QByteArray &bytes);

// The lines a scan writes.
QByteArray headerLines(const Header &header);
QByteArray outcomeLine(const Record &record);
// A capture's note: written just before its outcome line, so that a version that does not know it passes it over.
QByteArray noteLine(int row, const QString &patientId, const QString &note);
QByteArray reopenedLine(int row, const QString &patientId); // a failed row back in the queue
QByteArray tickLine(const QString &patientId, bool ticked);

// How far a journal got with table, the report it names: the records that fit the report (the row is one of
// its rows and holds that patient; a match's page file is there), each patient once, in the order written;
// the patients they make done, and how many of the report's rows that covers.
struct Progress {
    std::vector<Record> records;
    QSet<QString> donePatients;
    int rowsDone = 0;
    int rowsTotal = 0;
    int emptyHistories = 0;
    int resumeRow = 0; // the first row whose patient is not done, where a resumed scan goes on; 0 when none
    int matches = 0;
    bool completed = false;
};
// pageExists tells whether a match's page file is there; a match without one is not done.
Progress progressOf(const Contents &contents, const ReportTable &table,
                    const std::function<bool(const QString &patientId)> &pageExists);

// What an earlier scan left beside the report at report.path, with table its contents now.
struct EarlierScan {
    enum class Kind {
        None,      // no journal, one that cannot be read or is a link, or one with nothing done in it
        Stopped,   // cut short: it can be resumed
        Completed, // its results can be restored
        Changed,   // of a report of the same name whose bytes have changed since: it cannot go on
    };
    Kind kind = Kind::None;
    Contents contents;
    Progress progress;
    // The Tarvel address it was made against, when that is not the one in use (the same server may be written
    // another way): a completed scan is restored all the same, a stopped one goes on only if the user says so.
    QString otherAddress;
};
// The line that says the scan goes on against another Tarvel address from here.
QByteArray addressLine(const QString &address);
// The list saved during the scan, kept up to date with it from now on (in its format).
QByteArray keptListLine(const QString &listPath, TextFormat format);
// Pages are looked for in the report's folder, where the scan wrote them. address is the Tarvel address in use;
// a journal that names none was made against the address the program was built with, builtAddress.
EarlierScan earlierScanOf(const ReportTable &table, const ReportIdentity &report, const QString &address = {},
                          const QString &builtAddress = {});

} // namespace ScanJournal
