// The scan journal read back: what a kill, a changed report or a missing page file leave of it.
#include "ReportTable.h"
#include "ScanJournal.h"
#include "TarvelError.h"

#include <QTemporaryDir>
#include <QtTest>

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
    h.mode = CaptureMode::Ready;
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
                   .arg(r.reason.isEmpty() ? QString() : u' ' + r.reason);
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
};

void TestJournal::headerComesBackAsWritten()
{
    const Header read = parse(headerLines(header())).header;
    QCOMPARE(read.report, header().report);
    QCOMPARE(read.term, header().term);
    QCOMPARE(read.settleMs, 2000);
    QCOMPARE(read.mode, CaptureMode::Ready);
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
    QTest::newRow("handed back, never done again") << lines({match11, failed13, reopenedLine(4, "13")})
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

    const QByteArray match11 = outcomeLine({1, "11", Outcome::Match, {}});
    const QByteArray match12 = outcomeLine({2, "12", Outcome::Match, {}});
    const QByteArray failed13 = outcomeLine({4, "13", Outcome::Failed, "no answer"});
    QTest::newRow("nothing done") << lines({}) << QStringList{} << 0 << 0 << false << QStringList{};
    // Row 3 repeats patient 11: done with row 1.
    QTest::newRow("stopped after two patients")
        << lines({match11, match12}) << QStringList{} << 3 << 2 << false << QStringList{"11", "12"};
    QTest::newRow("completed with a failed row")
        << lines({match11, match12, failed13}) << QStringList{} << 4 << 2 << true << QStringList{"11", "12", "13"};
    QTest::newRow("page file of a match missing")
        << lines({match11, match12, failed13}) << QStringList{"11"} << 2 << 1 << false << QStringList{"12", "13"};
    QTest::newRow("done out of order (a retry)")
        << lines({match12, failed13}) << QStringList{} << 2 << 1 << false << QStringList{"12", "13"};
    // Lines that do not fit the report (edited by hand, or another report's) are not believed.
    QTest::newRow("rows that do not hold the patient")
        << lines({outcomeLine({-1, "ghost", Outcome::Match, {}}), outcomeLine({2, "11", Outcome::Match, {}}),
                  outcomeLine({9, "13", Outcome::NoMatch, {}}), match12})
        << QStringList{} << 1 << 1 << false << QStringList{"12"};
    QTest::newRow("a patient matched at two of its rows")
        << lines({match11, outcomeLine({3, "11", Outcome::Match, {}}), match12}) << QStringList{} << 3 << 2
        << false << QStringList{"11", "12"};
    QTest::newRow("failed, then captured at another row")
        << lines({outcomeLine({1, "11", Outcome::Failed, "no answer"}),
                  outcomeLine({3, "11", Outcome::NoMatch, {}})})
        << QStringList{} << 2 << 0 << false << QStringList{"11"};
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
    QVERIFY_THROWS_EXCEPTION(TarvelError, identify(dir.filePath("gone.csv")));
    QCOMPARE(pathFor(path), path + ".scan-journal");
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
