#include "ExportDocument.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// The program's own export template, as it is built into the program.
QString exportTemplate()
{
    QFile file(QFINDTESTDATA("../../resources/export-template.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every run of the document as "text[size,b,i]" and every paragraph on its own line.
QString describe(const QTextDocument &document)
{
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line = block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore ? "<page>" : "";
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            line += QStringLiteral("%1[%2%3%4]")
                        .arg(it.fragment().text())
                        .arg(f.fontPointSize())
                        .arg(f.fontWeight() >= QFont::Bold ? ",b" : "")
                        .arg(f.fontItalic() ? ",i" : "");
        }
        paragraphs << line;
    }
    return paragraphs.join(u'\n');
}

QString runUnrtf(const QByteArray &rtf, const QString &mode)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("export.rtf"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(rtf);
    file.close();
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {mode, file.fileName()});
    if (!unrtf.waitForFinished(10000))
        return QStringLiteral("<unrtf did not run>");
    return QString::fromUtf8(unrtf.readAllStandardOutput());
}

} // namespace

class TestExport final : public QObject {
    Q_OBJECT
private slots:
    void csvReadsBackInSpreadsheets();
    void documentParagraphsAndRuns();
    void noTicksAndExportingTwice();
    void everyParagraphHasTheTabStops();
    void rtfReadsBackElsewhere();
    void plainTextHasPageBreak();
    void pageRect_data();
    void pageRect();
};

void TestExport::documentParagraphsAndRuns()
{
    QTextDocument document;
    ExportDocument::loadTemplate(document, exportTemplate());
    ExportDocument::build(document, "COHAT",
                          {{"6501", "Rex", "Ann Lee"}, {"6503", QString::fromUtf8("Пушок"), " Smith"}});
    QCOMPARE(describe(document), QString::fromUtf8("Tarvel Report[18,b]\n"
                                                   "searching for [12]COHAT[12,i]\n"
                                                   "\n"
                                                   "<page>Patient ID\tPatient Name\tClient Name[12,b]\n"
                                                   "6501\tRex\tAnn Lee[12]\n"
                                                   "6503\tПушок\t Smith[12]"));
    // The face and spacing come from the template.
    QCOMPARE(document.begin().charFormat().fontFamilies().toStringList().value(0), QStringLiteral("Calibri"));
    QCOMPARE(document.begin().next().next().next().blockFormat().lineHeight(), 115.0);
    // Ten points after each paragraph, exactly: 200 twips in the RTF.
    const QByteArray rtf = Rtf::write(document);
    QVERIFY2(rtf.contains("\\sa200\\") || rtf.contains("\\sa200 "), rtf.left(600).constData());
    QVERIFY(!rtf.contains("\\sa195"));
}

void TestExport::noTicksAndExportingTwice()
{
    QTextDocument document;
    ExportDocument::loadTemplate(document, exportTemplate());
    ExportDocument::build(document, "first", {{"1", "a", "b"}});
    ExportDocument::build(document, "dental", {});
    QCOMPARE(describe(document), QStringLiteral("Tarvel Report[18,b]\nsearching for [12]dental[12,i]\n\n"
                                                "<page>Patient ID\tPatient Name\tClient Name[12,b]"));
    const QString once = describe(document);
    ExportDocument::build(document, "dental", {});
    QCOMPARE(describe(document), once);
}

void TestExport::everyParagraphHasTheTabStops()
{
    QTextDocument document;
    ExportDocument::loadTemplate(document, exportTemplate());
    ExportDocument::build(document, "x", {{"1", "a", "b"}});
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QList<QTextOption::Tab> tabs = block.blockFormat().tabPositions();
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(qRound(tabs[0].position * 15), 1500); // twips, at 96 pixels an inch
        QCOMPARE(qRound(tabs[1].position * 15), 3500);
        QCOMPARE(qRound(tabs[2].position * 15), 8000);
    }
    const QByteArray rtf = Rtf::write(document);
    QCOMPARE(rtf.count("\\tx1500\\tx3500\\tx8000"), 5);
    QVERIFY(rtf.contains("{\\f0\\fswiss\\fcharset0 Calibri;}"));
}

void TestExport::rtfReadsBackElsewhere()
{
    QTextDocument document;
    ExportDocument::loadTemplate(document, exportTemplate());
    ExportDocument::build(document, "COHAT {braces} \\",
                          {{"6501", QString::fromUtf8("Zoë"), QString::fromUtf8("José Brontë")},
                           {"6503", QString::fromUtf8("Пушок"), QString::fromUtf8("小白")}});
    const QString html = runUnrtf(Rtf::write(document), "--html");
    QVERIFY2(html.contains("<b>Tarvel Report</b>"), qPrintable(html));
    QVERIFY2(html.contains("<i>COHAT {braces} \\</i>"), qPrintable(html));
    QVERIFY(html.contains("<b>Patient ID&nbsp;"));
    QVERIFY(html.contains("<hr>")); // the page break
    // Read the reader's output as text: tabs arrive as runs of spaces, names intact.
    QTextDocument back;
    back.setHtml(html);
    const QString text = back.toPlainText().replace(QChar::Nbsp, u' ');
    QVERIFY2(text.contains(QRegularExpression(QString::fromUtf8("6501 +Zoë +José Brontë"))), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression(QString::fromUtf8("6503 +Пушок +小白"))), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("<b>")));
    // Regular rows are neither bold nor italic.
    QVERIFY(!html.contains("<b>6501"));
    QVERIFY(!html.contains("<i>6501"));
}

void TestExport::plainTextHasPageBreak()
{
    QTextDocument document;
    ExportDocument::loadTemplate(document, exportTemplate());
    ExportDocument::build(document, "COHAT", {{"6501", "Rex", "Ann"}});
    QCOMPARE(ExportDocument::plainText(document),
             QStringLiteral("Tarvel Report\r\nsearching for COHAT\r\n\r\n\fPatient ID\tPatient Name\tClient "
                            "Name\r\n6501\tRex\tAnn"));
}

void TestExport::pageRect_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("offset");
    QTest::addColumn<double>("margin");
    QTest::addColumn<int>("units");
    QTest::addColumn<QRect>("expected");
    const int w = 4800, h = 6400;
    // 600 dpi, offsets of 100 dots, one-inch margins: left and top 500, right and bottom the size less 700.
    QTest::newRow("600 dpi inches") << 600 << 100 << 1.0 << 1 << QRect(QPoint(500, 500), QPoint(w - 700, h - 700));
    QTest::newRow("2.54 cm is an inch")
        << 600 << 100 << 2.54 << 2 << QRect(QPoint(500, 500), QPoint(w - 700, h - 700));
    QTest::newRow("other units are inches")
        << 600 << 0 << 0.5 << 7 << QRect(QPoint(300, 300), QPoint(w - 300, h - 300));
    // 0.5 inch at 3 dpi is 1.5 dots: to the even 2; 2.5 dots (5 dpi) to 2; 3.5 (7 dpi) to 4.
    QTest::newRow("half to even, up") << 3 << 0 << 0.5 << 1 << QRect(QPoint(2, 2), QPoint(w - 2, h - 2));
    QTest::newRow("half to even, down") << 5 << 0 << 0.5 << 1 << QRect(QPoint(2, 2), QPoint(w - 2, h - 2));
    QTest::newRow("half to even, up again") << 7 << 0 << 0.5 << 1 << QRect(QPoint(4, 4), QPoint(w - 4, h - 4));
    QTest::newRow("units 0 keep the rectangle") << 600 << 100 << 1.0 << 0 << QRect(1, 2, 3, 4);
}

void TestExport::pageRect()
{
    QFETCH(int, dpi);
    QFETCH(int, offset);
    QFETCH(double, margin);
    QFETCH(int, units);
    QFETCH(QRect, expected);
    const PrintLayout::PrinterMetrics printer{dpi, dpi, offset, offset, 4800, 6400};
    QCOMPARE(PrintLayout::pageRect(printer, margin, margin, margin, margin, units, QRect(1, 2, 3, 4)), expected);
}

void TestExport::csvReadsBackInSpreadsheets()
{
    const std::vector<ExportRow> rows = {{"6501", QString::fromUtf8("Zoë"), QString::fromUtf8("Brontë, Anne")},
                                         {"6502", "Rex \"the dog\"", "=HYPERLINK(\"x\")"},
                                         {"6503", "two\r\nlines", "+44 20"},
                                         {"6504", "-minus", "@home"},
                                         {"6505", QString::fromUtf8("Пушок"), ""}};
    const QByteArray bytes = ExportDocument::csv(rows);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFPatient ID,Patient Name,Client Name\r\n"));
    QVERIFY(bytes.contains("\r\n6502,\"Rex \"\"the dog\"\"\","));
    // Read back as spreadsheets read it: Python's csv module, UTF-8 with its mark.
    QTemporaryDir dir;
    QFile file(dir.filePath("ticked.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
                             "print(json.dumps(rows))",
                             file.fileName()});
    QVERIFY2(python.waitForFinished(20000) && python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonArray read = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(read.size(), 6);
    QCOMPARE(read[0].toVariant().toStringList(), (QStringList{"Patient ID", "Patient Name", "Client Name"}));
    const QStringList expected[] = {{"6501", QString::fromUtf8("Zoë"), QString::fromUtf8("Brontë, Anne")},
                                    {"6502", "Rex \"the dog\"", "'=HYPERLINK(\"x\")"},
                                    {"6503", "two\r\nlines", "'+44 20"},
                                    {"6504", "'-minus", "'@home"},
                                    {"6505", QString::fromUtf8("Пушок"), ""}};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(read[i + 1].toVariant().toStringList(), expected[i]);
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
