#include "ReportTable.h"
#include "TarvelError.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QtTest>

using Rows = QList<QStringList>;

class TestReport final : public QObject {
    Q_OBJECT
private slots:
    void theGridShowsTheScan();
    void parse_data();
    void parse();
    void load_data();
    void load();
    void missingFileKeepsNothingHalfRead();
    void cellsOutsideAreEmpty();
    void modelShowsHeaderAsTitles();
};

namespace {

Rows rowsOf(const ReportTable &table)
{
    Rows rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < table.fieldCount(r); ++c)
            fields << table.cell(c, r);
        rows << fields;
    }
    return rows;
}

} // namespace

void TestReport::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("unclosedLine"); // where a quoted field still open at the end began
    QTest::newRow("quoted comma") << "a,\"b,c\",d" << Rows{{"a", "b,c", "d"}} << 3 << 0;
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << Rows{{"say \"hi\""}} << 1 << 0;
    QTest::newRow("empty fields") << "a,,b," << Rows{{"a", "", "b", ""}} << 4 << 0;
    QTest::newRow("text after closing quote dropped") << "\"ab\"cd,e" << Rows{{"ab", "e"}} << 2 << 0;
    QTest::newRow("two quotes is empty") << "\"\",x" << Rows{{"", "x"}} << 2 << 0;
    QTest::newRow("no closing quote") << "\"abc" << Rows{{"abc"}} << 1 << 1;
    // A quote inside an unquoted field is kept, and keeps the comma after it inside the field.
    QTest::newRow("quote inside field") << "ab\"c,d\"e,f" << Rows{{"ab\"c,d\"e", "f"}} << 2 << 0;
    QTest::newRow("spaces kept") << " a , b " << Rows{{" a ", " b "}} << 2 << 0;
    QTest::newRow("ragged rows") << "h1,h2,h3\r\nx\r\ny,z" << Rows{{"h1", "h2", "h3"}, {"x"}, {"y", "z"}} << 3
                                 << 0;
    QTest::newRow("final break") << "a\r\nb\r\n" << Rows{{"a"}, {"b"}} << 1 << 0;
    QTest::newRow("empty line inside") << "a\n\nb" << Rows{{"a"}, {""}, {"b"}} << 1 << 0;
    QTest::newRow("empty line at end") << "a\r\n\r\n" << Rows{{"a"}, {""}} << 1 << 0;
    QTest::newRow("empty text") << "" << Rows{{""}} << 1 << 0;
    // A prescription label with line breaks stays one field of one record.
    QTest::newRow("quoted line breaks")
        << "id,label\r\n1,\"Give 1 tablet\r\nwith food\nnow\"\r\n2,x"
        << Rows{{"id", "label"}, {"1", "Give 1 tablet\r\nwith food\nnow"}, {"2", "x"}} << 2 << 0;
    QTest::newRow("cr only breaks") << "a\rb,c\r" << Rows{{"a"}, {"b", "c"}} << 2 << 0;
    // A stray quote in an unquoted field stays within its line: the rows after it are all read.
    QTest::newRow("stray quote in a name")
        << "id,name,x\r\n1,Rex 12\" collar,a\r\n2,Tom,b\r\n3,Kit,c"
        << Rows{{"id", "name", "x"}, {"1", "Rex 12\" collar,a"}, {"2", "Tom", "b"}, {"3", "Kit", "c"}} << 3 << 0;
    // A quote never closed ends with its line: the lines after it are rows again, their own quotes counted
    // line by line, and the line it opened on is named.
    QTest::newRow("quoted field open at the end")
        << "id,label\r\n1,ok\r\n2,\"never\r\nclosed"
        << Rows{{"id", "label"}, {"1", "ok"}, {"2", "never"}, {"closed"}} << 2 << 3;
    QTest::newRow("quote never closed in the middle")
        << "id,first,last,pid,name\r\n1,Ann,Lee,6501,Rex\r\n2,Bo,Kay,6502,\"Max\r\n3,Cy,Day,6503,\"Tom\"\r\n"
           "4,Di,Eve,6504,Kit\r\n"
        << Rows{{"id", "first", "last", "pid", "name"},
                {"1", "Ann", "Lee", "6501", "Rex"},
                {"2", "Bo", "Kay", "6502", "Max"},
                {"3", "Cy", "Day", "6503", "Tom"},
                {"4", "Di", "Eve", "6504", "Kit"}}
        << 5 << 3;
    // A stray quote that a later quoted field seems to close (its closing quote has text after it): the rows in
    // between are rows, not one cell, and the line is named.
    QTest::newRow("stray quote, then a quoted label")
        << "id,first,last,pid,name,label\r\n1,Ann,Lee,6501,Rex,x\r\n2,Bo,Kay,6502,\"Bo,y\r\n3,Cy,Day,6503,Tom,"
           "z\r\n"
           "4,Di,Eve,6504,Kit,\"Give 1 tablet, twice daily\"\r\n5,Ed,Fox,6505,Max,\"two\r\nlines\"\r\n"
        << Rows{{"id", "first", "last", "pid", "name", "label"},
                {"1", "Ann", "Lee", "6501", "Rex", "x"},
                {"2", "Bo", "Kay", "6502", "Bo,y"},
                {"3", "Cy", "Day", "6503", "Tom", "z"},
                {"4", "Di", "Eve", "6504", "Kit", "Give 1 tablet, twice daily"},
                {"5", "Ed", "Fox", "6505", "Max", "two\r\nlines"}}
        << 6 << 3;
    // A closed field over two lines before it stays one field; the open one is named by its own line.
    QTest::newRow("closed line break, then a quote never closed")
        << "id,label\r\n1,\"a\r\nb\",x\r\n2,\"open,y\r\n3,z"
        << Rows{{"id", "label"}, {"1", "a\r\nb", "x"}, {"2", "open,y"}, {"3", "z"}} << 3 << 4;
}

void TestReport::parse()
{
    QFETCH(QString, text);
    QFETCH(Rows, rows);
    QFETCH(int, columns);
    QFETCH(int, unclosedLine);
    const ReportTable table = ReportTable::parse(text);
    QCOMPARE(rowsOf(table), rows);
    QCOMPARE(table.columnCount(), columns);
    QCOMPARE(table.unclosedQuoteLine(), unclosedLine);
}

void TestReport::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBFid,name\r\n1,Zo\xC3\xAB\r\n")
                                     << QString::fromUtf8("Zoë");
    QTest::newRow("8-bit without mark") << QByteArray("id,name\r\n1,Zo\xEB\r\n") << QString::fromUtf8("Zoë");
    QTest::newRow("utf-16le with mark") << QByteArray("\xFF\xFEi\0d\0,\0n\0\n\0"
                                                      "1\0,\0\xEB\0",
                                                      18)
                                        << QString::fromUtf8("ë");
    // Damaged UTF-16 is read with U+FFFD for each damaged code unit: a lone surrogate, a last odd byte.
    QTest::newRow("utf-16le, lone surrogate") << QByteArray("\xFF\xFEi\0d\0,\0n\0\n\0"
                                                            "1\0,\0\x00\xD8x\0",
                                                            20)
                                              << QString::fromUtf8("\uFFFDx");
    QTest::newRow("utf-16be, odd byte count") << QByteArray("\xFE\xFF\0i\0d\0,\0n\0\n"
                                                            "\0001\0,\0\xEB\0",
                                                            19)
                                              << QString::fromUtf8("ë\uFFFD");
}

void TestReport::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QFile file(dir.filePath("report.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const ReportTable table = ReportTable::load(file.fileName());
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.cell(1, 1), name);
}

void TestReport::missingFileKeepsNothingHalfRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("absent.csv");
    try {
        ReportTable::load(path);
        QFAIL("loaded a missing file");
    } catch (const TarvelError &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path));
    }
    QFile bad(dir.filePath("bad.csv"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("\xEF\xBB\xBFok,\xFF");
    bad.close();
    QVERIFY_THROWS_EXCEPTION(TarvelError, ReportTable::load(bad.fileName()));
}

void TestReport::cellsOutsideAreEmpty()
{
    const ReportTable table = ReportTable::parse("a,b\r\nc");
    QCOMPARE(table.cell(1, 1), QString());
    QCOMPARE(table.cell(5, 0), QString());
    QCOMPARE(table.cell(0, 7), QString());
    QCOMPARE(table.cell(-1, 0), QString());
    QCOMPARE(ReportTable().rowCount(), 1);
}

void TestReport::modelShowsHeaderAsTitles()
{
    ReportTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTable(std::make_shared<const ReportTable>(ReportTable::parse("Client ID,First Name\r\n1,Ann\r\n2")));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("First Name"));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Ann"));
    QCOMPARE(model.index(1, 1).data().toString(), QString());
    // A cell of 10 MB is shown by its beginning; the table keeps it whole.
    const QString huge(10'000'000, u'x');
    auto big = std::make_shared<const ReportTable>(ReportTable::parse("a,b\r\n1," + huge));
    model.setTable(big);
    QCOMPARE(model.index(0, 1).data().toString().size(), ReportTableModel::kShownCharacters + 1);
    QVERIFY(model.index(0, 1).data().toString().endsWith(QChar(0x2026)));
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole).toString().size(), ReportTableModel::kTooltipCharacters + 1);
    QCOMPARE(big->cell(1, 1), huge);
    model.setTable(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void TestReport::theGridShowsTheScan()
{
    // The row in hand and each row's outcome, as the grid reads them; a new report forgets both.
    ReportTableModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setTable(std::make_shared<const ReportTable>(
        ReportTable::parse(QStringLiteral("a,b,c,d,e\r\n1,Ann,Lee,7001,Rex\r\n1,Ann,Lee,7002,Tib\r\n"))));
    model.setRowInHand(2);
    QVERIFY(!model.index(0, 0).data(ReportTableModel::kInHandRole).toBool());
    QVERIFY(model.index(1, 4).data(ReportTableModel::kInHandRole).toBool());
    model.setRowInHand(1); // the row before is redrawn too
    QCOMPARE(changed.size(), 3);
    QVERIFY(!model.index(1, 4).data(ReportTableModel::kInHandRole).toBool());
    model.setRowOutcome(2, ReportTableModel::RowOutcome::Failed);
    QCOMPARE(model.index(1, 0).data(ReportTableModel::kOutcomeRole).toInt(),
             int(ReportTableModel::RowOutcome::Failed));
    QCOMPARE(model.index(1, 3).data(Qt::ToolTipRole).toString(),
             QStringLiteral("7002\n\nScan: failed (see the failed rows)"));
    model.setRowOutcome(2, ReportTableModel::RowOutcome::None); // handed back to be visited again
    QCOMPARE(model.index(1, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("7002"));
    model.setRowOutcome(1, ReportTableModel::RowOutcome::Match);
    model.setTable(std::make_shared<const ReportTable>(
        ReportTable::parse(QStringLiteral("a,b,c,d,e\r\n1,Ann,Lee,7001,Rex\r\n"))));
    QCOMPARE(model.index(0, 0).data(ReportTableModel::kOutcomeRole).toInt(),
             int(ReportTableModel::RowOutcome::None));
    QVERIFY(!model.index(0, 0).data(ReportTableModel::kInHandRole).toBool());
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
