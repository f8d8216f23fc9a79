// The scan journal read back: what a kill, a changed report or a missing page file leave of it.
#include "FileIO.h"
#include "FullDisk.h"
#include "JournalLock.h"
#include "ReportTable.h"
#include "ScanJournal.h"
#include "TarvelError.h"
#include "TextCodec.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace ScanJournal;

namespace {

const QString kReport = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n"
                                       "1,Ann,Lee,11,Rex\r\n"
                                       "1,Ann,Lee,12,Tib\r\n"
                                       "1,Ann,Lee,11,Rex\r\n"
                                       "2,Bo,Ng,13,Max\r\n");

Header header()
{
    Header h;
    h.report = {QStringLiteral("/reports/dispensing.csv"), 123, "ab12"};
    h.term = QStringLiteral("COHAT\ttab \\ back\nline");
    h.settleMs = 2000;
    h.pageFormat.text = {Encoding::Utf16LE, true};
    h.pageFormat.lineBreak = 2;
    return h;
}

QByteArray lines(std::initializer_list<QByteArray> parts)
{
    QByteArray out = headerLines(header());
    for (const QByteArray &part : parts)
        out += part;
    return out;
}

// "row:id:outcome" for each record.
QStringList summary(const Contents &contents)
{
    QStringList out;
    for (const Record &r : contents.records)
        out << QStringLiteral("%1:%2:%3%4")
                       .arg(r.row)
                       .arg(r.patientId)
                       .arg(r.outcome == Outcome::Match     ? "match"
                            : r.outcome == Outcome::NoMatch ? "none"
                                                            : "failed")
                       .arg(r.reason.isEmpty() ? QString() : u' ' + r.reason) +
                   (contents.notes.contains(r.row) ? " (" + contents.notes.value(r.row) + ")" : QString());
    return out;
}

} // namespace

class TestJournal final : public QObject {
    Q_OBJECT
private slots:
    void headerComesBackAsWritten();
    void read_data();
    void read();
    void unusableJournalsAreRefused_data();
    void unusableJournalsAreRefused();
    void progress_data();
    void progress();
    void belongsOnlyToTheSameReport();
    void earlierScanWhereverItsFolderIs();
    void oneCopyAtATimeOwnsAJournal();
    void longReportNamesKeepTheirFiles();
    void leftOverLocks();
    void aJournalOfAnEarlierVersionStillResumes();
};

void TestJournal::headerComesBackAsWritten()
{
    const Header read = parse(headerLines(header())).header;
    QCOMPARE(read.report, header().report);
    QCOMPARE(read.term, header().term);
    QCOMPARE(read.settleMs, 2000);
    QCOMPARE(read.pageFormat.text, header().pageFormat.text);
    QCOMPARE(read.pageFormat.lineBreak, 2);
}

void TestJournal::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("ticked"); // patients whose last tick is on
    QTest::addColumn<bool>("torn");

    const QByteArray match11 = outcomeLine({1, "11", Outcome::Match, {}});
    const QByteArray none12 = outcomeLine({2, "12", Outcome::NoMatch, {}});
    const QByteArray failed13 = outcomeLine({4, "13", Outcome::Failed, "The page has no\tpatient\nhistory."});
    QTest::newRow("whole") << lines({match11, none12, failed13, tickLine("11", true)})
                           << QStringList{"1:11:match", "2:12:none",
                                          "4:13:failed The page has no\tpatient\nhistory."}
                           << QStringList{"11"} << false;
    QTest::newRow("header only") << lines({}) << QStringList{} << QStringList{} << false;
    QTest::newRow("torn last line") << lines({match11, none12, "failed\t4\t13\tThe pa"})
                                    << QStringList{"1:11:match", "2:12:none"} << QStringList{} << true;
    QTest::newRow("torn tick") << lines({match11, tickLine("11", true), "tick\t11\t"}) << QStringList{"1:11:match"}
                               << QStringList{"11"} << true;
    QTest::newRow("ticked then unticked") << lines({match11, tickLine("11", true), tickLine("11", false)})
                                          << QStringList{"1:11:match"} << QStringList{} << false;
    QTest::newRow("failed row handed back and done again")
        << lines({match11, failed13, reopenedLine(4, "13"), outcomeLine({4, "13", Outcome::Match, {}})})
        << QStringList{"1:11:match", "4:13:match"} << QStringList{} << false;
    // A capture's note is written before its outcome: a torn outcome line leaves the row undone, and a note
    // names its row's patient.
    QTest::newRow("note then outcome") << lines({noteLine(1, "11", "still\tchanging"), match11})
                                       << QStringList{"1:11:match (still\tchanging)"} << QStringList{} << false;
    QTest::newRow("note, outcome torn")
        << lines({noteLine(1, "11", "still changing"), "match\t1\t1"}) << QStringList{} << QStringList{} << true;
    QTest::newRow("note of another patient") << lines({noteLine(1, "12", "still changing"), match11})
                                             << QStringList{"1:11:match"} << QStringList{} << false;
    QTest::newRow("noted row decided again")
        << lines({noteLine(1, "11", "still changing"), match11, outcomeLine({1, "11", Outcome::NoMatch, {}})})
        << QStringList{"1:11:none"} << QStringList{} << false;
    QTest::newRow("handed back, never done again") << lines({match11, failed13, reopenedLine(4, "13")})
                                                   << QStringList{"1:11:match"} << QStringList{} << false;
    // Journals of earlier versions, whose quick mode decided rows early: those count only once a check of its
    // rules agreed ("confirmed"); a kill before that leaves them to be visited again. Its mode lines are passed
    // over.
    QTest::newRow("decided early, not confirmed")
        << lines({match11, "early\t1\t11\n", none12, "early\t2\t12\n", failed13})
        << QStringList{"4:13:failed The page has no\tpatient\nhistory."} << QStringList{} << false;
    QTest::newRow("decided early, then confirmed")
        << lines({match11, "early\t1\t11\n", "confirmed\n", none12, "mode\tfixed\n", "early\t2\t12\n"})
        << QStringList{"1:11:match"} << QStringList{} << false;
    QTest::newRow("odd lines passed over") << lines({match11, "\n", "match\tx\t12\n", "what\t2\t12\n", none12})
                                           << QStringList{"1:11:match", "2:12:none"} << QStringList{} << false;
}

void TestJournal::read()
{
    QFETCH(QByteArray, bytes);
    const Contents contents = parse(bytes);
    QTEST(summary(contents), "records");
    QStringList ticked;
    for (auto it = contents.ticks.cbegin(); it != contents.ticks.cend(); ++it)
        if (it.value())
            ticked << it.key();
    QTEST(ticked, "ticked");
    QTEST(contents.tornLine, "torn");
    // A resumed scan appends after the last whole line.
    QCOMPARE(bytes.left(contents.wholeLength).count('\n'), bytes.count('\n'));
    QVERIFY(contents.wholeLength == bytes.size() || !bytes.endsWith('\n'));
}

void TestJournal::unusableJournalsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole = headerLines(header());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("torn in the header") << whole.left(whole.indexOf("settle") + 3);
    QTest::newRow("header without its last line") << whole.left(whole.lastIndexOf("pages"));
    QTest::newRow("not a journal") << QByteArray("Client ID,First Name\r\n1,Ann\r\n");
    QByteArray later = whole;
    later.replace("journal\t1", "journal\t2");
    QTest::newRow("another version") << later;
    QByteArray badSize = whole;
    badSize.replace("\t123\t", "\tlots\t");
    QTest::newRow("size not a number") << badSize;
}

void TestJournal::unusableJournalsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(TarvelError, parse(bytes));
}

void TestJournal::progress_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("pagesMissing");
    QTest::addColumn<int>("rowsDone");
    QTest::addColumn<int>("matches");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QStringList>("done");
    QTest::addColumn<int>("resumeRow"); // what the question names: the first row whose patient is not done

    const QByteArray match11 = outcomeLine({1, "11", Outcome::Match, {}});
    const QByteArray match12 = outcomeLine({2, "12", Outcome::Match, {}});
    const QByteArray failed13 = outcomeLine({4, "13", Outcome::Failed, "no answer"});
    QTest::newRow("nothing done") << lines({}) << QStringList{} << 0 << 0 << false << QStringList{} << 1;
    // Row 3 repeats patient 11: done with row 1.
    QTest::newRow("stopped after two patients")
        << lines({match11, match12}) << QStringList{} << 3 << 2 << false << QStringList{"11", "12"} << 4;
    QTest::newRow("completed with a failed row") << lines({match11, match12, failed13}) << QStringList{} << 4 << 2
                                                 << true << QStringList{"11", "12", "13"} << 0;
    QTest::newRow("page file of a match missing") << lines({match11, match12, failed13}) << QStringList{"11"} << 2
                                                  << 1 << false << QStringList{"12", "13"} << 1;
    QTest::newRow("done out of order (a retry)")
        << lines({match12, failed13}) << QStringList{} << 2 << 1 << false << QStringList{"12", "13"} << 1;
    // Lines that do not fit the report (edited by hand, or another report's) are not believed.
    QTest::newRow("rows that do not hold the patient")
        << lines({outcomeLine({-1, "ghost", Outcome::Match, {}}), outcomeLine({2, "11", Outcome::Match, {}}),
                  outcomeLine({9, "13", Outcome::NoMatch, {}}), match12})
        << QStringList{} << 1 << 1 << false << QStringList{"12"} << 1;
    QTest::newRow("a patient matched at two of its rows")
        << lines({match11, outcomeLine({3, "11", Outcome::Match, {}}), match12}) << QStringList{} << 3 << 2
        << false << QStringList{"11", "12"} << 4;
    QTest::newRow("failed, then captured at another row")
        << lines({outcomeLine({1, "11", Outcome::Failed, "no answer"}),
                  outcomeLine({3, "11", Outcome::NoMatch, {}})})
        << QStringList{} << 2 << 0 << false << QStringList{"11"} << 2;
}

void TestJournal::progress()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, pagesMissing);
    const ReportTable table = ReportTable::parse(kReport);
    const Progress p =
        progressOf(parse(bytes), table, [&](const QString &id) { return !pagesMissing.contains(id); });
    QTEST(p.rowsDone, "rowsDone");
    QCOMPARE(p.records.size(), std::size_t(p.donePatients.size())); // each patient once
    QCOMPARE(p.rowsTotal, 4);
    QTEST(p.matches, "matches");
    QTEST(p.completed, "completed");
    QStringList done = p.donePatients.values();
    done.sort();
    QTEST(done, "done");
    QTEST(p.resumeRow, "resumeRow");
}

void TestJournal::belongsOnlyToTheSameReport()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dispensing.csv");
    const auto writeReport = [&](const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    writeReport(kReport.toUtf8());
    Header h = header();
    h.report = identify(path);
    const ReportIdentity written = parse(headerLines(h)).header.report;
    QCOMPARE(written, identify(path));
    QCOMPARE(written.path, QFileInfo(path).absoluteFilePath());

    // The same name with other bytes of the same size, with more bytes, or another file's journal.
    QByteArray same = kReport.toUtf8();
    same.replace("Rex", "Rey");
    writeReport(same);
    QVERIFY(!(written == identify(path)));
    writeReport(kReport.toUtf8() + "3,Cy,Po,14,Pip\r\n");
    QVERIFY(!(written == identify(path)));
    writeReport(kReport.toUtf8());
    QVERIFY(written == identify(path));
    QVERIFY(QFile::copy(path, dir.filePath("copy.csv")));
    QVERIFY(!(written == identify(dir.filePath("copy.csv"))));
    QVERIFY(written.sameBytes(identify(dir.filePath("copy.csv"))));
    QVERIFY_THROWS_EXCEPTION(TarvelError, identify(dir.filePath("gone.csv")));
    QCOMPARE(pathFor(path), path + ".scan-journal");
}

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

void TestJournal::earlierScanWhereverItsFolderIs()
{
    // A scan stopped after two patients, in a folder that is then moved (or copied) whole.
    QTemporaryDir before, after;
    const QString report = before.filePath("dispensing.csv");
    writeFile(report, kReport.toUtf8());
    Header h = header();
    h.report = identify(report);
    const QByteArray journal =
        headerLines(h) + outcomeLine({1, "11", Outcome::Match, {}}) + outcomeLine({2, "12", Outcome::NoMatch, {}});
    for (const QString &folder : {before.path(), after.path()}) {
        writeFile(QDir(folder).filePath("dispensing.csv"), kReport.toUtf8());
        writeFile(QDir(folder).filePath("dispensing.csv.scan-journal"), journal);
        writeFile(QDir(folder).filePath("11.html"), "<html><body>\r\nCOHAT\r\n</body></html>");
    }
    const ReportTable table = ReportTable::parse(kReport);
    using Kind = EarlierScan::Kind;
    for (const QString &folder : {before.path(), after.path()}) {
        const EarlierScan earlier = earlierScanOf(table, identify(QDir(folder).filePath("dispensing.csv")));
        QCOMPARE(earlier.kind, Kind::Stopped);
        QCOMPARE(earlier.progress.resumeRow, 4);
        QCOMPARE(earlier.progress.matches, 1);
    }
    // The page of the match did not come along: it is not done.
    QVERIFY(QFile::remove(after.filePath("11.html")));
    QCOMPARE(earlierScanOf(table, identify(after.filePath("dispensing.csv"))).progress.resumeRow, 1);

    // The report changed since (other bytes): never resumed, and said so unless nothing was done.
    const QString changed = after.filePath("dispensing.csv");
    writeFile(changed, kReport.toUtf8() + "3,Cy,Po,14,Pip\r\n");
    QCOMPARE(earlierScanOf(ReportTable::parse(kReport + "3,Cy,Po,14,Pip\r\n"), identify(changed)).kind,
             Kind::Changed);
    writeFile(after.filePath("dispensing.csv.scan-journal"), headerLines(h));
    QCOMPARE(earlierScanOf(table, identify(changed)).kind, Kind::None);
    // No journal, one that is not a journal, one that is a link: none.
    QVERIFY(QFile::remove(after.filePath("dispensing.csv.scan-journal")));
    QCOMPARE(earlierScanOf(table, identify(changed)).kind, Kind::None);
    writeFile(after.filePath("dispensing.csv.scan-journal"), "not a journal\n");
    QCOMPARE(earlierScanOf(table, identify(changed)).kind, Kind::None);
    QVERIFY(QFile::remove(after.filePath("dispensing.csv.scan-journal")));
    writeFile(changed, kReport.toUtf8());
    QVERIFY(QFile::link(before.filePath("dispensing.csv.scan-journal"),
                        after.filePath("dispensing.csv.scan-journal")));
    QCOMPARE(earlierScanOf(table, identify(changed)).kind, Kind::None);
}

void TestJournal::oneCopyAtATimeOwnsAJournal()
{
    QTemporaryDir dir;
    const QString report = dir.filePath("dispensing.csv");
    writeFile(report, kReport.toUtf8());
    using Result = JournalLock::Result;
    {
        JournalLock first(report);
        QCOMPARE(first.tryTake(), Result::Taken);
        QCOMPARE(first.tryTake(), Result::Taken); // taking it again changes nothing
        // Another copy on this computer, alive: it stays out, for as long as the first holds the report.
        JournalLock second(report);
        QCOMPARE(second.tryTake(), Result::HeldHere);
        // Not even taken over: the lock of a copy that runs on this computer stays.
        QCOMPARE(second.takeOver(), Result::HeldHere);
        QVERIFY(first.isHeld());
        // The folder copied while the report is held: the lock that came along names the first copy, which
        // holds the original, not the copy. The copy is free; the original stays held.
        QTemporaryDir copied;
        const QString copiedReport = copied.filePath("dispensing.csv");
        writeFile(copiedReport, kReport.toUtf8());
        QVERIFY(QFile::copy(JournalLock::pathFor(report), JournalLock::pathFor(copiedReport)));
        JournalLock onTheCopy(copiedReport);
        QCOMPARE(onTheCopy.tryTake(), Result::Taken);
        QVERIFY(onTheCopy.isHeld());
        QCOMPARE(second.tryTake(), Result::HeldHere);
        QVERIFY(first.isHeld());
    }
    QVERIFY(!QFileInfo::exists(JournalLock::pathFor(report))); // let go with the report

    // A copy that was killed while it held the report: its lock is cleared without a word.
    const pid_t child = ::fork();
    if (child == 0) {
        JournalLock killed(report);
        ::_exit(killed.tryTake() == Result::Taken ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(JournalLock::pathFor(report)));
    {
        JournalLock after(report);
        QCOMPARE(after.tryTake(), Result::Taken);
    }

    // Another computer's lock (a shared folder): it cannot be told whether that copy still runs, so it is
    // only taken over when the user says so.
    writeFile(JournalLock::pathFor(report), "4242\nTarvel_Doveruve\nreception-pc\n0123456789abcdef\n");
    JournalLock here(report);
    QCOMPARE(here.tryTake(), Result::HeldElsewhere);
    QCOMPARE(here.holderHost(), QStringLiteral("reception-pc"));
    QCOMPARE(here.takeOver(), Result::Taken);

    // A folder that takes no lock file: nothing to hold, and nothing refused here.
    JournalLock nowhere(dir.filePath("gone/dispensing.csv"));
    QCOMPARE(nowhere.tryTake(), Result::NotPossible);
}

void TestJournal::longReportNamesKeepTheirFiles()
{
    // 118 two-byte letters and ".csv": the journal's name would fit, its backup's and its lock's would not.
    QTemporaryDir dir;
    const QString longName = QString(118, QChar(0x0414)) + QStringLiteral(".csv");
    const QString alike = QString(118, QChar(0x0414)) + QStringLiteral("-2.csv");
    QStringList names;
    for (const QString &report : {longName, alike}) {
        const QString path = dir.filePath(report);
        writeFile(path, kReport.toUtf8());
        for (const QString &file : {pathFor(path), backupPathFor(path), JournalLock::pathFor(path)}) {
            QVERIFY2(QFile::encodeName(QFileInfo(file).fileName()).size() <= 255, qPrintable(file));
            QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(path).absolutePath());
            names << file;
        }
        // Each of them can be made, and the lock taken.
        writeFile(backupPathFor(path), "x");
        JournalLock lock(path);
        QCOMPARE(lock.tryTake(), JournalLock::Result::Taken);
    }
    names.removeDuplicates();
    QCOMPARE(names.size(), 6);
    // A name that fits is not touched: journals written so far are found where they are.
    QCOMPARE(pathFor(dir.filePath("week.csv")), dir.filePath("week.csv.scan-journal"));
}

void TestJournal::leftOverLocks()
{
    QTemporaryDir dir;
    const QString report = dir.filePath("dispensing.csv");
    writeFile(report, kReport.toUtf8());
    // A lock file a copy never finished writing (a power cut right after it opened the report): kept out for a
    // moment, as if the copy were writing it now, then cleared.
    writeFile(JournalLock::pathFor(report), "");
    {
        JournalLock lock(report);
        QCOMPARE(lock.tryTake(), JournalLock::Result::HeldHere);
    }
    QFile stale(JournalLock::pathFor(report));
    QVERIFY(stale.open(QIODevice::ReadWrite));
    QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addSecs(-2 * JournalLock::kUnreadableGraceSeconds),
                              QFileDevice::FileModificationTime));
    stale.close();
    {
        JournalLock lock(report);
        QCOMPARE(lock.tryTake(), JournalLock::Result::Taken);
    }

    // A copy that was killed, on a disk that takes no change any more: its lock cannot go, and that is said
    // for what it is, not taken for a copy that runs.
    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a file system of its own to make read-only, which only an administrator can mount");
    const QString onDisk = disk.filePath("dispensing.csv");
    writeFile(onDisk, kReport.toUtf8());
    const pid_t child = ::fork();
    if (child == 0) {
        JournalLock killed(onDisk);
        ::_exit(killed.tryTake() == JournalLock::Result::Taken ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(disk.makeReadOnly());
    {
        JournalLock lock(onDisk);
        QCOMPARE(lock.tryTake(), JournalLock::Result::LeftOver);
    }
    QVERIFY(disk.makeWritable());
    {
        JournalLock lock(onDisk);
        QCOMPARE(lock.tryTake(), JournalLock::Result::Taken);
    }
    // No room for a lock at all: not possible, never a silent scan without one.
    QVERIFY(!QFileInfo::exists(JournalLock::pathFor(onDisk))); // let go with the report
    disk.fill();
    JournalLock full(onDisk);
    QCOMPARE(full.tryTake(), JournalLock::Result::NotPossible);
}

void TestJournal::aJournalOfAnEarlierVersionStillResumes()
{
    // A journal as the version with the quick capture mode wrote it (a fixture of its own, so that a change to the
    // writer and the reader together cannot pass while journals on users' disks stop resuming): its report was
    // elsewhere, row 1 was decided early and confirmed, row 2 early and never confirmed, row 3 failed, patient 11
    // ticked, the mode given up.
    QTemporaryDir dir;
    const QString report = dir.filePath("dispensing.csv");
    QVERIFY(QFile::copy(QStringLiteral(TARVEL_FIXTURES "/journal-v1-report.csv"), report));
    QVERIFY(QFile::copy(QStringLiteral(TARVEL_FIXTURES "/journal-v1-report.csv.scan-journal"), pathFor(report)));
    writeFile(dir.filePath("11.html"), "<html><body>\r\nCOHAT\r\n</body></html>");
    const ReportTable table = ReportTable::parse(TextCodec::decodeByBom(FileIO::read(report)).text);
    const EarlierScan earlier = earlierScanOf(table, identify(report), QStringLiteral("http://127.0.0.1:8765/"));
    QCOMPARE(earlier.kind, EarlierScan::Kind::Stopped);
    QCOMPARE(earlier.otherAddress, QString());
    QCOMPARE(earlier.contents.header.term, QStringLiteral("COHAT"));
    QCOMPARE(earlier.progress.matches, 1);
    // Row 2 was never confirmed: visited again, first.
    QCOMPARE(earlier.progress.resumeRow, 2);
    QCOMPARE(earlier.progress.rowsDone, 2); // row 1, and row 3 failed
    QCOMPARE(earlier.contents.ticks.value("11"), true);
    QCOMPARE(summary(earlier.contents),
             (QStringList{"1:11:match", "3:13:failed The page has no patient history."}));
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
