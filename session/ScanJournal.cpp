/*
 * Writes and reads a scan's journal, a file of tab-separated text lines kept beside the report.
 * headerLines and the other line builders produce lines, escaping each text field so its tabs and
 * line breaks cannot split it. parse reads a whole journal back, with the last line about a row
 * taking precedence. progressOf keeps only the records that still fit a given report table.
 * earlierScanOf ties these together: it finds the journal beside a report, parses it, compares the
 * report's identity and address, and classifies what it finds.
 */
#include "ScanJournal.h"

#include "FileIO.h"
#include "ReportTable.h"
#include "ResultList.h"
#include "TarvelError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace ScanJournal {

namespace {

// parse rejects any file whose first line is not exactly this field followed by kVersion.
const QByteArray kMagic = QByteArrayLiteral("Tarvel Doveruve scan journal");
const QByteArray kVersion = QByteArrayLiteral("1");

// The backslash is escaped too, so every backslash in the output starts a pair and unescaped can
// reverse it; for example a, tab, b becomes a, backslash, t, b. Working on UTF-8 bytes is enough,
// because these ASCII bytes never occur inside a multi-byte sequence.
QByteArray escaped(const QString &field)
{
    QByteArray out;
    const QByteArray utf8 = field.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// A lone backslash at the very end is kept as it is; any other escaped byte stands for itself, so
// a doubled backslash gives one backslash.
QString unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

// Fields are joined with tabs, and every line ends with a newline, which parse uses to tell whole
// lines from a torn one.
QByteArray line(std::initializer_list<QByteArray> fields)
{
    QByteArray out;
    for (const QByteArray &field : fields) {
        if (!out.isEmpty())
            out += '\t';
        out += field;
    }
    return out + '\n';
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

[[noreturn]] void notAJournal(const QString &why)
{
    throw TarvelError(QStringLiteral("The scan journal cannot be read: %1").arg(why));
}

// These names are the ones parse compares the first field against; a value outside the switch is
// written as a no-match.
const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Match: return "match";
    case Outcome::NoMatch: return "none";
    case Outcome::Failed: return "failed";
    case Outcome::EmptyHistory: return "empty";
    }
    return "none";
}

} // namespace

ReportIdentity identify(const QString &reportPath)
{
    return identify(reportPath, FileIO::read(reportPath));
}

// The path is made absolute and the hash is of the given bytes, so a caller that already read the
// file hashes exactly what it parsed.
ReportIdentity identify(const QString &reportPath, const QByteArray &bytes)
{
    return {QFileInfo(reportPath).absoluteFilePath(), bytes.size(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
}

// A name that is too long has its stem shortened and gets a mark of a tilde and the first 8 hex
// digits of the SHA-256 of the whole report name. Two long names that begin alike therefore still
// get different files.
QString besideReport(const QString &reportPath, const QString &suffix)
{
    const QFileInfo report(reportPath);
    constexpr int kNameMax = 255; // bytes, on the file systems a practice uses
    const QString whole = report.fileName() + suffix;
    if (QFile::encodeName(whole).size() <= kNameMax)
        return report.absolutePath() + u'/' + whole;
    // A long report name is cut to leave room, with a mark of the whole name so that two long names that begin
    // alike keep files of their own.
    const QString mark =
        u'~' +
        QString::fromLatin1(
            QCryptographicHash::hash(report.fileName().toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    QString stem = report.fileName();
    // The stem is cut one UTF-16 unit at a time. If that leaves a high surrogate at the end, it is
    // cut too, so no half of a pair is encoded. The loop also stops once the stem is empty.
    while (!stem.isEmpty() && QFile::encodeName(stem + mark + suffix).size() > kNameMax) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return report.absolutePath() + u'/' + stem + mark + suffix;
}

QString pathFor(const QString &reportPath)
{
    return besideReport(reportPath, QStringLiteral(".scan-journal"));
}

QString backupPathFor(const QString &reportPath)
{
    return besideReport(reportPath, QStringLiteral(".scan-journal.old"));
}

// The six fixed lines come in the order parse reads them by index: magic and version, report,
// term, settle, mode, pages. The address line is optional and is read by its kind.
QByteArray headerLines(const Header &header)
{
    return line({kMagic, kVersion}) +
           line({"report", escaped(header.report.path), number(header.report.size), header.report.sha256}) +
           line({"term", escaped(header.term)}) + line({"settle", number(header.settleMs)}) +
           // The pace of the program that wrote it once; read by nobody now, kept for the journal's shape.
           line({"mode", "fixed"}) +
           line({"pages", number(static_cast<int>(header.pageFormat.text.encoding)),
                 number(header.pageFormat.text.byteOrderMark ? 1 : 0), number(header.pageFormat.lineBreak)}) +
           // After the six lines a journal always had, so that every journal reads as before.
           (header.address.isEmpty() ? QByteArray() : line({"address", escaped(header.address)}));
}

// parse tells the shapes apart by kind and field count: a failure carries a reason as its fourth
// field, other outcomes carry a hex digest there or have only three fields.
QByteArray outcomeLine(const Record &record)
{
    if (record.outcome == Outcome::Failed)
        return line(
            {outcomeName(record.outcome), number(record.row), escaped(record.patientId), escaped(record.reason)});
    if (!record.digest.isEmpty())
        return line(
            {outcomeName(record.outcome), number(record.row), escaped(record.patientId), record.digest.toHex()});
    return line({outcomeName(record.outcome), number(record.row), escaped(record.patientId)});
}

QByteArray noteLine(int row, const QString &patientId, const QString &note)
{
    return line({"note", number(row), escaped(patientId), escaped(note)});
}

QByteArray reopenedLine(int row, const QString &patientId)
{
    return line({"again", number(row), escaped(patientId)});
}

QByteArray tickLine(const QString &patientId, bool ticked)
{
    return line({"tick", escaped(patientId), ticked ? "1" : "0"});
}

QByteArray addressLine(const QString &address)
{
    return line({"address", escaped(address)});
}

QByteArray keptListLine(const QString &listPath, TextFormat format)
{
    return line(
        {"list", escaped(listPath), number(static_cast<int>(format.encoding)), format.byteOrderMark ? "1" : "0"});
}

// Only bytes up to the last newline are read. Any bytes after it set tornLine, and wholeLength
// marks where the whole lines end: for example "…\nmatch\t3" with no final newline leaves that
// last record out.
Contents parse(const QByteArray &bytes)
{
    Contents contents;
    const qsizetype lastBreak = bytes.lastIndexOf('\n');
    contents.wholeLength = lastBreak + 1;
    contents.tornLine = contents.wholeLength < bytes.size();
    // Because the kept bytes end in a newline, the split yields a final empty line. It has one
    // field, so it is skipped at the field-count check below.
    const QList<QByteArray> lines = bytes.left(contents.wholeLength).split('\n');
    const auto fieldsOf = [&](qsizetype index) {
        return index < lines.size() ? lines[index].split('\t') : QList<QByteArray>();
    };

    // The header: six lines, all of them there, or the journal is of no use.
    const QList<QByteArray> first = fieldsOf(0);
    if (first.size() != 2 || first[0] != kMagic)
        notAJournal(QStringLiteral("it does not start as a scan journal does."));
    if (first[1] != kVersion)
        notAJournal(QStringLiteral("it was written by another version of the program."));
    bool ok = true;
    // ok is only ever cleared here. A single bad number anywhere in the header makes the check
    // after the header fail.
    const auto toInt = [&ok](const QByteArray &field) {
        bool fine = false;
        const qint64 value = field.toLongLong(&fine);
        ok = ok && fine;
        return value;
    };
    const QList<QByteArray> report = fieldsOf(1), term = fieldsOf(2), settle = fieldsOf(3), mode = fieldsOf(4),
                            pages = fieldsOf(5);
    if (report.size() != 4 || report[0] != "report" || term.size() != 2 || term[0] != "term" ||
        settle.size() != 2 || settle[0] != "settle" || mode.size() != 2 || mode[0] != "mode" ||
        pages.size() != 4 || pages[0] != "pages")
        notAJournal(QStringLiteral("its first lines are incomplete."));
    Header &header = contents.header;
    header.report = {unescaped(report[1]), toInt(report[2]), report[3]};
    header.term = unescaped(term[1]);
    header.settleMs = static_cast<int>(toInt(settle[1]));
    const qint64 encoding = toInt(pages[1]);
    // Out-of-range numbers are clamped rather than rejected, so an odd value still yields a valid
    // enum.
    header.pageFormat.text.encoding =
        static_cast<Encoding>(std::clamp<qint64>(encoding, 0, static_cast<int>(Encoding::Utf16BE)));
    header.pageFormat.text.byteOrderMark = toInt(pages[2]) != 0;
    header.pageFormat.lineBreak = static_cast<int>(std::clamp<qint64>(toInt(pages[3]), 0, 2));
    if (!ok)
        notAJournal(QStringLiteral("its first lines are incomplete."));

    // The records: the last word on a row wins; an odd line (there should be none) is passed over.
    std::vector<std::optional<Record>> records;
    // Maps a row to its slot in records. A later line on the same row empties the old slot, and
    // the record is appended anew, so the order follows each row's latest line.
    QHash<int, std::size_t> slotOfRow;
    // "confirmed" clears every pending row at once; "early" marks a single row.
    QSet<int> unconfirmed; // rows decided early by the ready rules that no check has confirmed yet
    QHash<int, std::pair<QString, QString>> notes; // by row: the patient and the note of the capture to come
    for (qsizetype i = 6; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        // split always returns at least one element, so fields[0] exists even for an empty line.
        const QByteArray &kind = fields[0];
        if (kind == "tick" && fields.size() == 3) {
            contents.ticks.insert(unescaped(fields[1]), fields[2] == "1");
            continue;
        }
        if (kind == "address" && fields.size() == 2) {
            header.address = unescaped(fields[1]);
            continue;
        }
        if (kind == "list" && fields.size() == 4) {
            contents.keptListPath = unescaped(fields[1]);
            contents.keptListFormat.encoding =
                static_cast<Encoding>(std::clamp(fields[2].toInt(), 0, static_cast<int>(Encoding::Utf16BE)));
            contents.keptListFormat.byteOrderMark = fields[3] == "1";
            continue;
        }
        if (kind == "confirmed") {
            unconfirmed.clear();
            continue;
        }
        if (kind == "early" && fields.size() == 3) {
            bool fine = false;
            const int row = fields[1].toInt(&fine);
            if (fine)
                unconfirmed.insert(row);
            continue;
        }
        if (kind == "mode" && fields.size() == 2)
            continue; // a capture mode of earlier versions: one pace now
        if (kind == "note" && fields.size() == 4) {
            bool fine = false;
            const int row = fields[1].toInt(&fine);
            if (fine)
                notes.insert(row, {unescaped(fields[2]), unescaped(fields[3])});
            continue;
        }
        // Lines of unknown kind with fewer than three fields, including the final empty line, end
        // here.
        if (fields.size() < 3)
            continue;
        // ok is reset so that a bad row number on an earlier line does not make this line's row
        // look bad.
        ok = true;
        const int row = static_cast<int>(toInt(fields[1]));
        if (!ok)
            continue;
        const QString id = unescaped(fields[2]);
        unconfirmed.remove(row); // a new word on the row; an early line after it marks it again
        if (const auto earlier = slotOfRow.constFind(row); earlier != slotOfRow.cend()) {
            records[*earlier].reset();
            slotOfRow.erase(earlier);
        }
        std::optional<Record> record;
        // A malformed hex digest gives whatever fromHex returns; only the field count decides
        // whether a digest is read at all.
        const QByteArray digest = fields.size() == 4 ? QByteArray::fromHex(fields[3]) : QByteArray();
        if (kind == "match" && (fields.size() == 3 || fields.size() == 4))
            record = Record{row, id, Outcome::Match, {}, digest};
        else if (kind == "none" && (fields.size() == 3 || fields.size() == 4))
            record = Record{row, id, Outcome::NoMatch, {}, digest};
        else if (kind == "failed" && fields.size() == 4)
            record = Record{row, id, Outcome::Failed, unescaped(fields[3])};
        else if (kind == "empty" && fields.size() == 3)
            record = Record{row, id, Outcome::EmptyHistory, {}};
        // take removes the note, so a note applies only to the next outcome line of its row. It is
        // kept only when that line is not a failure, has the same patient, and the note is
        // non-empty; otherwise any note kept earlier for the row is dropped.
        const std::pair<QString, QString> note = notes.take(row);
        if (record && record->outcome != Outcome::Failed && note.first == id && !note.second.isEmpty())
            contents.notes.insert(row, note.second);
        else
            contents.notes.remove(row);
        if (record) {
            slotOfRow.insert(row, records.size());
            records.push_back(std::move(record));
        }
    }
    // Slots emptied by a later line are skipped, as are rows still pending from an early line.
    for (std::optional<Record> &record : records) {
        // Decided early and not confirmed: not done, so a resumed scan visits it again.
        if (record && !unconfirmed.contains(record->row))
            contents.records.push_back(std::move(*record));
    }
    return contents;
}

Progress progressOf(const Contents &contents, const ReportTable &table,
                    const std::function<bool(const QString &patientId)> &pageExists)
{
    // Only what fits the report counts: the row is one of its rows and holds that patient.
    std::vector<const Record *> fitting;
    QSet<QString> captured; // with a match or no match
    for (const Record &record : contents.records) {
        // A record counts only if its row is between 1 and rowCount minus one and the table holds
        // the same patient on that row.
        if (record.row < 1 || record.row >= table.rowCount() ||
            table.cell(ReportTable::kPatientId, record.row) != record.patientId)
            continue;
        // A match whose page file is gone is not counted, so its patient stays undone.
        if (record.outcome == Outcome::Match && !pageExists(record.patientId))
            continue; // visited again: its page is what the list shows
        fitting.push_back(&record);
        if (record.outcome != Outcome::Failed)
            captured.insert(record.patientId);
    }
    Progress progress;
    // The first fitting record of each patient is kept, except that a failure is skipped when the
    // same patient has a capture elsewhere.
    for (const Record *record : fitting) {
        // Each patient once; a capture wins over a failure of the same patient.
        if ((record->outcome == Outcome::Failed && captured.contains(record->patientId)) ||
            progress.donePatients.contains(record->patientId))
            continue;
        progress.donePatients.insert(record->patientId);
        progress.records.push_back(*record);
        progress.matches += record->outcome == Outcome::Match;
        progress.emptyHistories += record->outcome == Outcome::EmptyHistory;
    }
    progress.rowsTotal = table.dataRowCount();
    // For example, with four data rows whose patients 1, 2 and 4 are done, rowsDone is 3,
    // resumeRow is 3 and completed is false. resumeRow stays 0 when every row is done.
    for (int row = 1; row <= progress.rowsTotal; ++row) {
        const bool done = progress.donePatients.contains(table.cell(ReportTable::kPatientId, row));
        progress.rowsDone += done;
        if (!done && progress.resumeRow == 0)
            progress.resumeRow = row;
    }
    progress.completed = progress.rowsDone == progress.rowsTotal;
    return progress;
}

EarlierScan earlierScanOf(const ReportTable &table, const ReportIdentity &report, const QString &address,
                          const QString &builtAddress)
{
    EarlierScan earlier;
    const QString path = pathFor(report.path);
    // A journal path that is a symbolic link is treated as no earlier scan.
    if (QFileInfo(path).isSymbolicLink())
        return earlier; // never read or written through; a new scan puts it aside
    try {
        // A journal that is missing or unreadable throws here, and the result is likewise no
        // earlier scan.
        earlier.contents = parse(FileIO::read(path));
    } catch (const TarvelError &) {
        return earlier; // none, or none of use: a new scan keeps it as the backup
    }
    // A journal of other report bytes is reported as Changed only when it holds records; an empty
    // one counts as none.
    if (!earlier.contents.header.report.sameBytes(report)) {
        if (!earlier.contents.records.empty())
            earlier.kind = EarlierScan::Kind::Changed;
        return earlier;
    }
    // A journal with no address line is taken to have been made against builtAddress. otherAddress
    // is set only when an address is given and differs from that.
    const QString madeAgainst =
        earlier.contents.header.address.isEmpty() ? builtAddress : earlier.contents.header.address;
    if (!address.isEmpty() && madeAgainst != address)
        earlier.otherAddress = madeAgainst;
    const QString folder = QFileInfo(report.path).absolutePath();
    earlier.progress = progressOf(earlier.contents, table, [&folder](const QString &id) {
        return QFileInfo::exists(ResultList::pageFilePath(folder, id));
    });
    // When no record fits, kind stays None even though the journal matched the report.
    if (earlier.progress.records.empty())
        return earlier; // nothing was done that a new scan would not do
    earlier.kind = earlier.progress.completed ? EarlierScan::Kind::Completed : EarlierScan::Kind::Stopped;
    return earlier;
}

} // namespace ScanJournal
