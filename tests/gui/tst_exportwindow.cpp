// "Export" on the "Results" page: the document of ticked patients, printing it through the real print
// path into a PDF, and saving it as RTF or text.
#include "Application.h"
#include "BrowserProfiles.h"
#include "FileIO.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace {

// Returns the program's standard output, or "<program failed>" when it does not finish within 20
// seconds or exits non-zero. The checks that search this text then fail and show that text.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestExportWindow final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void exportListsTickedPatientsWithTheirOwnChildren();
    void cancelledPrintDialogLeavesPanelHidden();
    void printGoesToOneJobWithOneInchMargins();
    void copiesCountDown();
    void saveAsRtfOrText();
    void failedSaveKeepsEarlierFileAndPanel();
    void closeButtonHidesPanel();

private:
    void exportTicked();

    // The folder for the PDF, RTF, text and CSV files the tests write; it is removed with the test
    // object.
    QTemporaryDir m_folder;
    // Shared with the opened program. The tests queue save-dialog answers, set the print dialog's
    // answer, and read back the errors and save requests recorded here.
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    TestProgram m_program;
    TForm1 *m_window = nullptr;
};

void TestExportWindow::initTestCase()
{
    setUpApplication();
    // A single window serves every test in order, so each test leaves the search term and panel as
    // the next one expects.
    m_window = m_program.open(testWindowOptions(QStringLiteral("http://127.0.0.1:9/"), 200), m_dialogs);
    QVERIFY(m_window);
    ctl<QTabWidget>(*m_window, "JvPageControl1")->setCurrentIndex(2);
    // A hand-edited list: a patient without children, one with a single child, and scan-made groups.
    m_window->results().assign({{"6501", 0, true, true},
                                {"Ann Lee", 1, false, false},
                                {"Rex", 1, false, false},
                                {"6502", 0, true, false},
                                {"Bo Ray", 1, false, false},
                                {"Max", 1, false, false},
                                {"6503", 0, true, true},
                                {"6504", 0, true, true},
                                {QString::fromUtf8("Zoë Brontë"), 1, false, false},
                                {"6505", 0, true, true},
                                {"Sam Wu", 1, false, false},
                                {"extra", 1, false, false},
                                {QString::fromUtf8("Пушок"), 1, false, false}});
}

void TestExportWindow::cleanupTestCase()
{
    m_window = nullptr;
    m_program.close();
}

void TestExportWindow::init()
{
    // Each test starts with no recorded errors and the export panel hidden, whatever the previous
    // test left.
    m_dialogs->errors.clear();
    ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->hide();
}

void TestExportWindow::exportTicked()
{
    // The print dialog is answered yes, so Button2 builds the export and shows the panel; the
    // check below fails the calling test otherwise.
    m_dialogs->printAnswer = true;
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button2"), Qt::LeftButton);
    QVERIFY(!ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
}

void TestExportWindow::exportListsTickedPatientsWithTheirOwnChildren()
{
    ctl<QLineEdit>(*m_window, "Edit_Search_Term")->setText(QStringLiteral("dental"));
    exportTicked();
    // Traced from the list: each row takes the last child as Patient Name and the first as Client
    // Name. 6501 gets Rex and Ann Lee, 6505 gets Пушок and Sam Wu, 6504's single child fills both
    // columns, and 6503, with none, leaves both empty.
    QCOMPARE(ctl<QTextEdit>(*m_window, "RichEdit_Export")->toPlainText(),
             QString::fromUtf8("Tarvel Report\nsearching for dental\n\nPatient ID\tPatient Name\tClient Name\n"
                               "6501\tRex\tAnn Lee\n"
                               "6503\t\t\n"
                               "6504\tZoë Brontë\tZoë Brontë\n"
                               "6505\tПушок\tSam Wu"));
    QVERIFY(m_dialogs->errors.isEmpty());
    // Later tests expect "searching for COHAT", so the search term is put back.
    ctl<QLineEdit>(*m_window, "Edit_Search_Term")->setText(QStringLiteral("COHAT"));
}

void TestExportWindow::cancelledPrintDialogLeavesPanelHidden()
{
    // A refused print dialog must leave the panel hidden, while the export text built earlier is
    // still in the editor.
    m_dialogs->printAnswer = false;
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button2"), Qt::LeftButton);
    QVERIFY(ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
    QVERIFY(
        ctl<QTextEdit>(*m_window, "RichEdit_Export")->toPlainText().startsWith(QStringLiteral("Tarvel Report")));
}

void TestExportWindow::printGoesToOneJobWithOneInchMargins()
{
    exportTicked();
    const QString pdf = m_folder.filePath("printed.pdf");
    // Printing to a PDF file lets pdftotext read back exactly what the print path produced.
    m_window->printer().setOutputFormat(QPrinter::PdfFormat);
    m_window->printer().setOutputFileName(pdf);
    m_window->printer().setPageSize(QPageSize(QPageSize::A4));
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button3"), Qt::LeftButton);
    QVERIFY(m_dialogs->errors.isEmpty());
    QVERIFY(ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
    QCOMPARE(m_window->printer().docName(), QStringLiteral("MyApp: Copy 1"));
    const int dpi = m_window->printer().resolution();
    // exportPageRect is in printer pixels, so a one-inch left margin equals the resolution in dots
    // per inch.
    QCOMPARE(m_window->exportPageRect().left(), dpi); // no unprintable edge on a PDF: one inch exactly

    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    // What was printed reads back as it was written: no ligature hides a letter pair.
    for (const QString &expected :
         {QStringLiteral("Tarvel Report"), QStringLiteral("searching for COHAT"), QStringLiteral("Patient ID"),
          QStringLiteral("Patient Name"), QStringLiteral("Client Name"), QStringLiteral("Ann Lee"),
          QStringLiteral("Rex"), QStringLiteral("6501"), QStringLiteral("6503"), QStringLiteral("6504"),
          QString::fromUtf8("Zoë Brontë"), QStringLiteral("6505"), QStringLiteral("Sam Wu"),
          QString::fromUtf8("Пушок")})
        QVERIFY2(text.contains(expected), qPrintable(expected + " missing in:\n" + text));
    QVERIFY(!text.contains(QStringLiteral("6502")));                             // not ticked
    // The text of the second page, between the first and second form feeds, begins with the
    // "Patient ID" header. The title part therefore fills page one alone.
    QCOMPARE(text.section(u'\f', 1, 1).trimmed().left(2), QStringLiteral("Pa")); // the list starts on page 2

    // Every word starts at least an inch from the left and top edges of the page.
    const QString boxes = run("pdftotext", {"-bbox", pdf, "-"});
    const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\""));
    // Starting far beyond any page, so the smallest xMin and yMin over all words remain. With no
    // words at all, the range checks below fail.
    double left = 1e9, top = 1e9;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        left = std::min(left, m.captured(1).toDouble());
        top = std::min(top, m.captured(2).toDouble());
    }
    // pdftotext -bbox gives positions in PDF points, 72 to the inch. The left edge may lie half a
    // point under that to a few points over, and the top a little more, as text boxes start below
    // the margin line.
    QVERIFY2(left >= 71.5 && left < 76, qPrintable(QString::number(left)));
    QVERIFY2(top >= 71.5 && top < 80, qPrintable(QString::number(top)));
}

void TestExportWindow::copiesCountDown()
{
    m_window->printer().setOutputFormat(QPrinter::PdfFormat);
    m_window->printer().setOutputFileName(m_folder.filePath("copies.pdf"));
    // One job a copy, numbered downwards: the last one printed is copy 1. Each job is seen as the window lets the
    // event loop turn after it.
    QStringList jobs;
    // Cleared first so that a name left from the previous test is not taken as one of this job's
    // copies.
    m_window->printer().setDocName(QString()); // no earlier job's name seen as one of these
    QTimer watch;
    watch.setInterval(0);
    // A zero-interval timer fires on each turn of the event loop while printing runs. A name is
    // recorded only when it differs from the last recorded one, so each job counts once however
    // often it is seen.
    connect(&watch, &QTimer::timeout, this, [&] {
        const QString name = m_window->printer().docName();
        if (name.startsWith(QLatin1String("MyApp")) && (jobs.isEmpty() || jobs.constLast() != name))
            jobs << name;
    });
    watch.start();
    // Margins of 2.54 with units 2 come out at one inch, as the comparison with the resolution
    // below checks; 3 copies are asked for.
    QVERIFY(m_window->PrintWithMargins(2.54, 2.54, 2.54, 2.54, 2, 3));
    watch.stop();
    QCOMPARE(jobs, (QStringList{"MyApp: Copy 3", "MyApp: Copy 2", "MyApp: Copy 1"}));
    QCOMPARE(m_window->exportPageRect().left(), m_window->printer().resolution());
    QVERIFY(QFile::exists(m_folder.filePath("copies.pdf")));
    // Units 0 keep the page rectangle as it is.
    const QRect before = m_window->exportPageRect();
    // Units 0 with margins of 3 and a single copy: the page rectangle from the previous print must
    // stay as it was.
    QVERIFY(m_window->PrintWithMargins(3, 3, 3, 3, 0, 1));
    QCOMPARE(m_window->exportPageRect(), before);
}

void TestExportWindow::saveAsRtfOrText()
{
    exportTicked();
    const QString rtf = m_folder.filePath("callback.rtf");
    m_dialogs->saveAnswers.enqueue(rtf);
    // An .rtf name gives an RTF file, checked by its opening group and by unrtf's HTML, which must
    // carry a numeric character reference for the non-Latin name.
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    QVERIFY(ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
    QVERIFY(FileIO::read(rtf).startsWith("{\\rtf1"));
    const QString html = run("unrtf", {"--html", rtf});
    QVERIFY2(html.contains(QStringLiteral("&#1055;")), qPrintable(html)); // "П" of Пушок

    exportTicked();
    // A capital-letter extension still selects plain text.
    const QString txt = m_folder.filePath("CALLBACK.TXT");
    m_dialogs->saveAnswers.enqueue(txt);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    const QByteArray plain = FileIO::read(txt);
    // The text file carries the leading bytes checked here, CRLF line ends, and a form feed before
    // the table, as the printed version starts the list on a new page.
    QVERIFY2(plain.startsWith("\xEF\xBB\xBFTarvel Report\r\nsearching for COHAT\r\n\r\n\fPatient ID\t"), plain);

    // The ticked patients of the export, for a spreadsheet; the save dialog offers CSV and text.
    exportTicked();
    // The mixed-case ".Csv" still selects CSV: a comma-separated table of the ticked rows under
    // the same three headers.
    const QString csv = m_folder.filePath("callback.Csv");
    m_dialogs->saveAnswers.enqueue(csv);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    QVERIFY(m_dialogs->saveRequests.constLast().filter.contains(QStringLiteral("CSV (*.csv)")));
    QVERIFY(m_dialogs->saveRequests.constLast().filter.contains(QStringLiteral("Text (*.txt)")));
    // The dialog's default suffix stays rtf even when it offers CSV and text.
    QCOMPARE(m_dialogs->saveRequests.constLast().defaultSuffix, QStringLiteral("rtf"));
    const QByteArray table = FileIO::read(csv);
    QVERIFY2(table.startsWith("\xEF\xBB\xBFPatient ID,Patient Name,Client Name\r\n6501,Rex,Ann Lee\r\n"), table);
    QVERIFY(!table.contains("6502")); // not ticked

    // Saving again to the same name replaces the file without asking.
    exportTicked();
    ctl<QLineEdit>(*m_window, "Edit_Search_Term")->setText(QStringLiteral("again"));
    // Button2 is clicked again so that the export is rebuilt with the new search term before
    // saving over the same name.
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button2"), Qt::LeftButton);
    m_dialogs->saveAnswers.enqueue(txt);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    QVERIFY(FileIO::read(txt).contains("searching for again"));
    ctl<QLineEdit>(*m_window, "Edit_Search_Term")->setText(QStringLiteral("COHAT"));

    // Cancelling the dialog hides the panel too.
    exportTicked();
    // No answer is queued for this click, so the save dialog yields no file name.
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    QVERIFY(ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestExportWindow::failedSaveKeepsEarlierFileAndPanel()
{
    const QString earlier = m_folder.filePath("kept.rtf");
    exportTicked();
    m_dialogs->saveAnswers.enqueue(earlier);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    const QByteArray before = FileIO::read(earlier);

    exportTicked();
    // The folder does not exist and is not created, so the write must fail.
    const QString blocked = m_folder.filePath("no-such-folder/kept.rtf");
    m_dialogs->saveAnswers.enqueue(blocked);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button4"), Qt::LeftButton);
    // Exactly one error is reported; its message starts with the path in quotes. The panel stays
    // open for another try, and the earlier file keeps its bytes.
    QCOMPARE(m_dialogs->errors.size(), 1);
    QVERIFY(m_dialogs->errors[0].startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(blocked)));
    QVERIFY(!ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
    QCOMPARE(FileIO::read(earlier), before);
}

void TestExportWindow::closeButtonHidesPanel()
{
    exportTicked();
    // The close button in the panel's caption, not the Button controls used above.
    QToolButton *close =
        ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->captionButton(CaptionPanel::Button::Close);
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(ctl<CaptionPanel>(*m_window, "Panel_Export_Options")->isHidden());
}

TARVEL_GUI_TEST_MAIN(TestExportWindow)
#include "tst_exportwindow.moc"
