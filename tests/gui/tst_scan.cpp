// The whole scan through the real scan view against the stand-in web application, with a short settle
// delay: rows in order, results, page files, failed rows, restarts, sign-out, stop and retry.
#include "Application.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "FileIO.h"
#include "FullDisk.h"
#include "ListFile.h"
#include "PageCapture.h"
#include "PageVisit.h"
#include "ResultModel.h"
#include "ScanJournal.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"
#include "TextCodec.h"
#include "practice_data.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

constexpr int kSettleMs = 250;
constexpr int kScanTimeout = 60000;

struct Group {
    QString id, client, patient;
    bool operator==(const Group &o) const { return id == o.id && client == o.client && patient == o.patient; }
};

// The patient groups of the result list, as the tree shows them.
QList<Group> groups(const ResultList &list)
{
    QList<Group> result;
    for (int patient : list.children(-1)) {
        const std::vector<int> &children = list.children(patient);
        const auto child = [&](std::size_t i) {
            return i < children.size() ? list.node(children[i]).text : QStringLiteral("<none>");
        };
        result.append({list.node(patient).text, child(0), child(1)});
    }
    return result;
}

bool mentionsTerm(const practice::Patient &patient)
{
    return QString::fromStdString(patient.historyHtml).contains(QStringLiteral("cohat"), Qt::CaseInsensitive);
}

} // namespace

namespace QTest {
template <> char *toString(const Group &group)
{
    return qstrdup(qPrintable(QStringLiteral("{%1 | %2 | %3}").arg(group.id, group.client, group.patient)));
}
} // namespace QTest

class TestScan final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void wholeReport();
    void headerOnlyReportStartsNothing();
    void oddReportsAreSaidSo();
    void unreadableReportKeepsGridAndResults();
    void secondReportMidScanStartsAfresh();
    void homeDuringScanLeavesScanView();
    void previewThenScan();
    void scanKeepsItsFolderAndTerm();
    void blankOrSpacedTermIsSaidSo_data();
    void blankOrSpacedTermIsSaidSo();
    void headerOnlyReportEndsRunningScan();
    void openingListMidScanAsksAndEndsIt();
    void pageFileThatCannotBeWrittenFailsOnlyItsRow_data();
    void pageFileThatCannotBeWrittenFailsOnlyItsRow();
    void diskFillingMidScanPausesUntilThereIsRoom();
    void stopKeepsResults();
    void retryVisitsOnlyFailedRows();
    void pageFilesTakeTheFormOfThePageViewedLast_data();
    void pageFilesTakeTheFormOfThePageViewedLast();
    void pagesFollowTheirList_data();
    void pagesFollowTheirList();
    void lateRedirectedAndSlowPagesCountRight();
    void aRedirectIsAskedOfTarvelAgain();
    void aSignInPausesTheScan_data();
    void aSignInPausesTheScan();
    void severalPagesAtOnceCaptureWholeHistories();
    void unreachableTarvelPausesAndResumes_data();
    void unreachableTarvelPausesAndResumes(); // stops and restarts the stand-in: keep it last

private:
    QString writeReport(const QString &name, const QStringList &ids);
    void loadReport(const QString &path);
    bool waitForFinish();
    const practice::Patient &patient(const QString &id) const;
    QStringList matchingIds(int count, bool wanted) const;
    WindowOptions scanOptions()
    {
        WindowOptions options = testWindowOptions(m_server.baseAddress(), kSettleMs);
        options.scanClock = m_clock.clock();
        return options;
    }
    // Three settle delays pass on the scan's clock with nothing of the scan due: nothing is left that could
    // ask for a page.
    void nothingMoreOfTheScan()
    {
        m_clock.hold();
        const auto release = qScopeGuard([this] { m_clock.release(); });
        QSignalSpy navigations(&m_window->scan(), &ScanPass::pageRequested);
        m_clock.advance(3 * kSettleMs);
        QCOMPARE(m_clock.armedTimers(), 0);
        QVERIFY(navigations.isEmpty());
    }

    PracticeServer m_server;
    // More patients than the stand-in's own 40, so that enough histories mention the term for every fault.
    static constexpr int kPatients = 60;
    practice::PracticeData m_data{[] {
        practice::Options options;
        options.patients = kPatients;
        return options;
    }()};
    // The reports' folder inside one of the test's own, so that a page written beside it ("../") is the test's.
    QTemporaryDir m_root;
    QTemporaryDir m_folder{QDir(m_root.path()).filePath(QStringLiteral("reports-XXXXXX"))};
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    TestScanClock m_clock; // the scan's: it follows the event loop, and is held where a test times the scan
    TestProgram m_program;
    TForm1 *m_window = nullptr;
};

void TestScan::initTestCase()
{
    setUpApplication();
    const QStringList matching = matchingIds(3, true);
    const QStringList plain = matchingIds(2, false);
    // Faults on known patients: see wholeReport.
    const QStringList more = matchingIds(8, true);
    const QStringList morePlain = matchingIds(10, false);
    const QStringList stepped = matchingIds(10, true).mid(8) + matchingIds(11, false).mid(10);
    const QStringList lateKinds = matchingIds(13, true).mid(10);
    QVERIFY2(m_server.start({"--patients",
                             QString::number(kPatients),
                             "--fault",
                             "stepped:" + stepped.join(u','),
                             "--fault",
                             "timerfill:" + lateKinds[0],
                             "--fault",
                             "slowbody:" + lateKinds[1],
                             "--fault",
                             "framefill:" + lateKinds[2],
                             "--fill-delay",
                             "20",
                             "--late-ms",
                             "350",
                             "--slow-resource-ms",
                             "8000",
                             "--fault",
                             "missing:" + plain[0],
                             "--fault",
                             "404:" + plain[1],
                             "--fault",
                             "late:" + matching[1] + "," + more[5] + "@3000," + more[6] + "@20000",
                             "--fault",
                             "flaky:" + matching[2] + "," + matchingIds(17, true).mid(13).join(u','),
                             "--fault",
                             "redirect:" + morePlain[7],
                             "--fault",
                             "slowres:" + more[7],
                             "--fault",
                             "signin:" + morePlain[9],
                             "--fault",
                             "redirect-cached:" + matchingIds(22, false).at(21)}),
             qPrintable(m_server.error()));
    m_window = m_program.openSignedIn(scanOptions(), m_dialogs);
    QVERIFY2(m_window, "the window did not come up signed in");
}

void TestScan::cleanupTestCase()
{
    m_window = nullptr;
    m_program.close();
}

void TestScan::init()
{
    if (m_window->scan().isRunning())
        m_window->scan().stop();
    m_dialogs->errors.clear();
}

const practice::Patient &TestScan::patient(const QString &id) const
{
    const practice::Patient *found = m_data.find(id.toStdString());
    Q_ASSERT(found);
    return *found;
}

QStringList TestScan::matchingIds(int count, bool wanted) const
{
    QStringList ids;
    for (const practice::Patient &p : m_data.patients()) {
        if (mentionsTerm(p) == wanted && ids.size() < count)
            ids << QString::fromStdString(p.id);
    }
    return ids;
}

QString TestScan::writeReport(const QString &name, const QStringList &ids)
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name,Label\r\n");
    for (const QString &id : ids) {
        const practice::Patient *p = m_data.find(id.toStdString());
        const auto field = [](const std::string &text) {
            return QString::fromStdString(practice::csvField(text));
        };
        csv += p ? QStringLiteral("3001,%1,%2,%3,%4,\"two\r\nlines\"\r\n")
                       .arg(field(p->clientFirst), field(p->clientLast), id, field(p->name))
                 : QStringLiteral("3001,No,Body,%1,Ghost,\r\n").arg(id);
    }
    // A report of its own: no earlier scan of a test that wrote the same name is offered again.
    return writeFreshReport(m_folder.filePath(name), csv);
}

void TestScan::loadReport(const QString &path)
{
    m_dialogs->openAnswers.enqueue(path);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button1"), Qt::LeftButton);
}

bool TestScan::waitForFinish()
{
    QSignalSpy finished(&m_window->scan(), &ScanPass::finished);
    if (!m_window->scan().isRunning() || finished.wait(kScanTimeout))
        return true;
    // Say where the scan stood, so a hang can be told from a slow page.
    const ScanPass &scan = m_window->scan();
    const auto *visit = qobject_cast<const PageVisit *>(scan.visitOf(scan.currentRow()));
    qWarning() << "the scan did not finish: state" << scan.state() << "row" << scan.currentRow() << "visit"
               << (visit ? visit->state() : PageVisit::State::Done) << "status"
               << ctl<QLabel>(*m_window, "Label_Scan_Status")->text();
    return false;
}

void TestScan::wholeReport()
{
    TForm1 &w = *m_window;
    const QStringList matching = matchingIds(3, true);
    const QStringList plain = matchingIds(2, false);
    const QString ordinary = matching[0];
    const QString late = matching[1];
    const QString missing = plain[0], notFound = plain[1];
    // The same patient on several rows, faults, an identifier that would leave the folder, an unknown one.
    const QStringList ids = {ordinary, missing, ordinary, late, notFound, "../" + ordinary, ordinary, "9999"};
    QSignalSpy navigations(&w.scan(), &ScanPass::pageRequested);
    QSignalSpy rows(&w.scan(), &ScanPass::rowStarted);
    loadReport(writeReport("week.csv", ids));
    QVERIFY(w.scan().isRunning());
    QVERIFY(ctl<QLabel>(w, "Label_Complete")->isHidden());
    QCOMPARE(ctl<QProgressBar>(w, "JvGradientProgressBar1")->maximum(), ids.size() + 1);
    QVERIFY(waitForFinish());

    QCOMPARE(QDir::currentPath(), QDir(m_folder.path()).canonicalPath());
    QVERIFY(!ctl<QLabel>(w, "Label_Complete")->isHidden());
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete, 4 failed"));
    QCOMPARE(ctl<QProgressBar>(w, "JvGradientProgressBar1")->value(), ids.size());
    QCOMPARE(w.Current_Record, ids.size());
    QList<int> expectedRows;
    for (int r = 1; r <= ids.size(); ++r)
        expectedRows << r;
    QCOMPARE(rows.size(), expectedRows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).at(0).toInt(), expectedRows.at(i));
    // Each patient visited once; the unsafe identifier never.
    QStringList visited;
    for (const QList<QVariant> &call : navigations)
        visited << call.at(1).toString().section(QStringLiteral("/patients/view/"), 1).section(u'#', 0, 0);
    QCOMPARE(visited, (QStringList{ordinary, missing, late, notFound, "9999"}));

    const auto group = [&](const QString &id) {
        const practice::Patient &p = patient(id);
        return Group{id, QString::fromStdString(p.clientFirst + " " + p.clientLast),
                     QString::fromStdString(p.name)};
    };
    QCOMPARE(groups(w.results().list()), (QList<Group>{group(ordinary), group(late)}));
    const QModelIndex first = w.results().index(0, 0);
    QCOMPARE(first.data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
    QVERIFY(w.results().index(0, 0, first).data(Qt::CheckStateRole).isNull()); // names have no box
    // Listed in the tree as they were found, names shown under their patient.
    QVERIFY(ctl<QTreeView>(w, "JvCheckTreeView1")->isExpanded(first));

    QStringList failures;
    for (int i = 0; i < ctl<QListWidget>(w, "List_Failed_Rows")->count(); ++i)
        failures << ctl<QListWidget>(w, "List_Failed_Rows")->item(i)->text();
    QCOMPARE(failures.size(), 4);
    QVERIFY2(failures[0].startsWith(QStringLiteral("Row 2, patient %1: ").arg(missing)), qPrintable(failures[0]));
    QVERIFY(failures[1].startsWith(QStringLiteral("Row 5, patient %1: ").arg(notFound)));
    QVERIFY(failures[2].startsWith(QStringLiteral("Row 6, patient ../%1: ").arg(ordinary)));
    QVERIFY(failures[3].startsWith(QStringLiteral("Row 8, patient 9999: ")));
    QVERIFY(ctl<QPushButton>(w, "Button_Retry")->isEnabled());
    QVERIFY(m_dialogs->errors.isEmpty());

    // Page files beside the report, exactly the captured history, in a format that holds every character.
    for (const QString &id : {ordinary, late}) {
        QFile file(m_folder.filePath(id + ".html"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        const QString history = QString::fromStdString(patient(id).historyHtml);
        const QString expected = "<html><body>\r\n" + history + "\r\n</body></html>";
        QCOMPARE(TextCodec::decodeByBom(bytes).text, expected);
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), !TextCodec::ansiCanHold(expected));
    }
    QVERIFY(!QFile::exists(m_folder.filePath(missing + ".html")));
    QVERIFY(!QFile::exists(QDir(m_folder.path()).filePath(QStringLiteral("../") + ordinary + ".html")));
}

void TestScan::headerOnlyReportStartsNothing()
{
    TForm1 &w = *m_window;
    // A scan of its own first, so that there is a list to keep.
    loadReport(writeReport("before-header.csv", matchingIds(1, true)));
    QVERIFY(waitForFinish());
    const int before = w.results().rowCount();
    QCOMPARE(before, 1);
    loadReport(writeReport("header.csv", {}));
    QVERIFY(!w.scan().isRunning());
    QCOMPARE(w.results().rowCount(), before);
    QVERIFY(!ctl<QLabel>(w, "Label_Complete")->isHidden());
    QCOMPARE(ctl<QLabel>(w, "Label_Scan_Status")->toolTip(), QStringLiteral("The report has no rows"));
}

void TestScan::oddReportsAreSaidSo()
{
    TForm1 &w = *m_window;
    QVERIFY(waitForFinish());
    const int rows = ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount();
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(m_folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // Not a report at all: the user is asked, and "Cancel" leaves everything as it was.
    loadReport(write("picture.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR,,,,,,\0", 20)));
    QCOMPARE(
        m_dialogs->questions,
        QStringList{"This file does not look like a dispensing report: it holds binary data. Load it anyway?"});
    QCOMPARE(ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount(), rows);
    QVERIFY(!w.scan().isRunning());
    // Too few columns: loaded when the user says so.
    m_dialogs->askAnswers.enqueue(0);
    loadReport(write("names.csv", "Name,Phone,Town\r\nAnn,1,Leeds\r\n"));
    QCOMPARE(
        m_dialogs->questions.constLast(),
        QStringLiteral("This file does not look like a dispensing report: it has 3 columns. Load it anyway?"));
    QCOMPARE(ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount(), 1);
    QVERIFY(waitForFinish());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 1); // its empty fourth column names no patient page
    // A quoted field that never closes ends with its line, and the status line says where it began (each
    // row before it takes two lines: its label holds a line break).
    const QString open = writeReport("open.csv", {matchingIds(1, true)[0]}).replace(".csv", "-open.csv");
    write("open-open.csv", FileIO::read(m_folder.filePath("open.csv")) + "3001,\"Never,closed,x,y\r\nmore\r\n");
    m_dialogs->questions.clear();
    loadReport(open);
    QVERIFY(m_dialogs->questions.isEmpty());
    QVERIFY(waitForFinish());
    QVERIFY2(ctl<QLabel>(w, "Label_Scan_Status")
                 ->toolTip()
                 .endsWith("\nLine 4 of the report opens a quoted field that is never closed: the field ends "
                           "with its line, and the lines after it are read as rows of their own."),
             qPrintable(ctl<QLabel>(w, "Label_Scan_Status")->toolTip()));
}

void TestScan::unreadableReportKeepsGridAndResults()
{
    TForm1 &w = *m_window;
    const int rows = ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount();
    const int results = w.results().rowCount();
    const QString missing = m_folder.filePath("gone.csv");
    loadReport(missing);
    QCOMPARE(m_dialogs->errors,
             QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing)});
    QCOMPARE(ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount(), rows);
    QCOMPARE(w.results().rowCount(), results);
    QVERIFY(!w.scan().isRunning());

    // Cancelling the dialog changes nothing either.
    QTest::mouseClick(ctl<QPushButton>(w, "Button1"), Qt::LeftButton);
    QCOMPARE(m_dialogs->errors.size(), 1);
    QCOMPARE(ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount(), rows);
}

void TestScan::secondReportMidScanStartsAfresh()
{
    TForm1 &w = *m_window;
    const QStringList matching = matchingIds(1, true);
    const QStringList plain = matchingIds(6, false);
    const QString second = writeReport("second.csv", {plain[5], matching[0]});
    // The second report arrives right after the first one asked for its second capture, with that
    // capture's answer still on its way.
    qint64 secondAt = -1; // on the scan's clock
    int captures = 0;
    QMetaObject::Connection midScan = connect(&w.scan(), &ScanPass::captureRequested, this, [&] {
        if (++captures == 2) {
            QObject::disconnect(midScan);
            secondAt = m_clock.now();
            // Asked first, as closing or opening a list does: "Cancel" leaves the scan as it was.
            m_dialogs->questions.clear();
            loadReport(second);
            QCOMPARE(m_dialogs->questions.size(), 1);
            QVERIFY2(m_dialogs->questions.constFirst().contains("Stop it and open another report?"),
                     qPrintable(m_dialogs->questions.constFirst()));
            QCOMPARE(w.results().rowCount(), 1);
            m_dialogs->askAnswers.enqueue(0);
            loadReport(second);
        }
    });
    loadReport(writeReport("first.csv", {matching[0], plain[2], plain[3], plain[4], plain[5]}));
    QTRY_VERIFY_WITH_TIMEOUT(secondAt >= 0, kScanTimeout);
    QCOMPARE(w.results().rowCount(), 0);
    QCOMPARE(w.Current_Record, 1);
    QCOMPARE(w.scan().state(), ScanPass::State::Running);
    // The old scan's end does not leave the new one without its controls.
    QVERIFY(ctl<QPushButton>(w, "Button_Stop")->isEnabled());
    QVERIFY(!ctl<QPushButton>(w, "Button_Retry")->isEnabled());
    QVERIFY(ctl<QLineEdit>(w, "Edit_Search_Term")->isReadOnly());
    QSignalSpy nextCapture(&w.scan(), &ScanPass::captureRequested);
    QVERIFY(nextCapture.wait(kScanTimeout));
    // Its first page has its whole settle delay, however late the old one's answer came.
    QVERIFY2(m_clock.now() - secondAt >= kSettleMs, qPrintable(QString::number(m_clock.now() - secondAt)));
    QCOMPARE(w.Current_Record, 1);
    QVERIFY(waitForFinish());
    QCOMPARE(groups(w.results().list()).size(), 1);
    QCOMPARE(w.results().index(0, 0).data().toString(), matching[0]);
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
}

void TestScan::homeDuringScanLeavesScanView()
{
    TForm1 &w = *m_window;
    const QStringList matching = matchingIds(1, true);
    const QStringList plain = matchingIds(6, false);
    loadReport(writeReport("home.csv", {plain[2], plain[3], matching[0]}));
    QTRY_VERIFY_WITH_TIMEOUT(
        ctl<BrowserView>(w, "EdgeBrowser2")->url().path().startsWith(QStringLiteral("/patients/view/")),
        kWebTimeout);
    ctl<QTabWidget>(w, "JvPageControl1")->setCurrentIndex(1);
    QTest::mouseClick(ctl<QToolButton>(w, "Button5"), Qt::LeftButton);
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->currentIndex(), 0);
    QVERIFY(waitForFinish());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(w.results().rowCount(), 1);
    // No scan view was sent home: each shows the last patient it visited, the last row's among them.
    QStringList shown;
    for (const char *name : {"EdgeBrowser2", "EdgeBrowser2_2", "EdgeBrowser2_3", "EdgeBrowser2_4"}) {
        const QString path = ctl<BrowserView>(w, name)->url().path();
        QVERIFY2(path.isEmpty() || path.startsWith(QStringLiteral("/patients/view/")), qPrintable(path));
        shown << path;
    }
    QVERIFY2(shown.contains(QStringLiteral("/patients/view/") + matching[0]), qPrintable(shown.join(u' ')));
}

void TestScan::previewThenScan()
{
    // The sample preview switches scripts off in the scan view; the patient pages after it need them back.
    TForm1 &w = *m_window;
    QVERIFY(waitForFinish());
    QDir::setCurrent(m_folder.path());
    FileIO::write(m_folder.filePath("6515.html"),
                  "<html><body>\r\n<script>document.title='ran'</script>sample\r\n</body></html>");
    QTest::mouseDClick(ctl<QTextEdit>(w, "RichEdit3")->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    BrowserView *scanView = ctl<BrowserView>(w, "EdgeBrowser2");
    QTRY_COMPARE_WITH_TIMEOUT(scanView->url().scheme(), QStringLiteral("tarvel-stored"), kWebTimeout);
    QTest::qWait(300);
    QVERIFY(scanView->title() != QStringLiteral("ran"));
    const QString matching = matchingIds(1, true)[0];
    loadReport(writeReport("after-preview.csv", {matching}));
    QVERIFY(waitForFinish());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(w.results().list().patientIds(), QStringList{matching});
}

void TestScan::scanKeepsItsFolderAndTerm()
{
    TForm1 &w = *m_window;
    const QStringList some = matchingIds(5, true);
    const QStringList matching = {some[0], some[3], some[4]}; // none of them faulty
    QTemporaryDir elsewhere;
    for (const QString &id : matching)
        QFile::remove(m_folder.filePath(id + ".html"));
    QLineEdit *term = ctl<QLineEdit>(w, "Edit_Search_Term");
    QSignalSpy rows(&w.scan(), &ScanPass::rowStarted);
    loadReport(writeReport("kept.csv", matching));
    QVERIFY(term->isReadOnly()); // the box shows what the scan searches for
    QTRY_VERIFY_WITH_TIMEOUT(w.results().rowCount() >= 1, kScanTimeout);
    // Mid-scan: the list saved into another folder moves the current folder, and the box changes.
    m_dialogs->saveAnswers.enqueue(elsewhere.filePath("mid.dat"));
    w.Action_Save_ListExecute();
    QCOMPARE(QDir::currentPath(), QDir(elsewhere.path()).canonicalPath());
    term->setText(QStringLiteral("nothing like it"));
    QVERIFY(waitForFinish());
    QVERIFY(!term->isReadOnly());
    // The printed list names the term its patients were found with, whatever the box holds by then.
    m_dialogs->printAnswer = true;
    w.Action_ExportExecute();
    ctl<QWidget>(w, "Panel_Export_Options")->hide();
    QVERIFY2(ctl<QTextEdit>(w, "RichEdit_Export")->toPlainText().contains("searching for COHAT\n"),
             qPrintable(ctl<QTextEdit>(w, "RichEdit_Export")->toPlainText()));
    term->setText(QStringLiteral("COHAT"));
    // Every match of the scan can be read, the later ones too; saved again, the list takes them all along.
    for (int row = 0; row < w.results().rowCount(); ++row) {
        ctl<QTreeView>(w, "JvCheckTreeView1")->setCurrentIndex(w.results().index(row, 0));
        w.JvCheckTreeView1Click();
    }
    QCOMPARE(m_dialogs->errors, QStringList());
    m_dialogs->saveAnswers.enqueue(elsewhere.filePath("mid.dat"));
    w.Action_Save_ListExecute();
    for (const QString &id : matching)
        QVERIFY2(QFile::exists(QDir(elsewhere.path()).filePath(id + ".html")), qPrintable(id));
    QCOMPARE(w.results().list().pagesFolder(), elsewhere.path());
    for (const QString &id : matching)
        QFile::remove(QDir(elsewhere.path()).filePath(id + ".html"));

    QStringList listed;
    for (const Group &group : groups(w.results().list()))
        listed << group.id;
    QCOMPARE(listed, matching);
    for (const QString &id : matching)
        QVERIFY2(QFile::exists(m_folder.filePath(id + ".html")), qPrintable(id));
    QDir::setCurrent(m_folder.path());
}

void TestScan::blankOrSpacedTermIsSaidSo_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");         // to the question about spaces; -1: the box is closed
    QTest::addColumn<QString>("scannedFor"); // empty: nothing starts
    QTest::newRow("empty") << QString() << -1 << QString();
    QTest::newRow("only spaces") << QStringLiteral(" \t ") << -1 << QString();
    QTest::newRow("a space after, searched without") << QStringLiteral("COHAT ") << 0 << QStringLiteral("COHAT");
    QTest::newRow("spaces around, kept") << QStringLiteral("  COHAT\t") << 1 << QStringLiteral("  COHAT\t");
    QTest::newRow("a space before, cancelled") << QStringLiteral(" COHAT") << 2 << QString();
}

// A term pasted with a space after it would miss every "COHAT." and "<b>COHAT</b>"; a blank one would list
// everyone or no one after visiting the whole report.
void TestScan::blankOrSpacedTermIsSaidSo()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, scannedFor);
    TForm1 &w = *m_window;
    QVERIFY(waitForFinish());
    const QStringList some = matchingIds(5, true);
    const QStringList matching = {some[0], some[3], some[4]}; // none of them faulty
    QLineEdit *term = ctl<QLineEdit>(w, "Edit_Search_Term");
    const auto restore = qScopeGuard([&] {
        if (w.scan().isRunning())
            w.scan().stop();
        term->setText(QStringLiteral("COHAT"));
        m_dialogs->openAnswers.clear();
        m_dialogs->askAnswers.clear();
    });
    term->setText(typed);
    const QStringList before = w.results().list().patientIds();
    m_dialogs->questions.clear();
    m_dialogs->askAnswers.enqueue(answer);
    const int fileDialogs = m_dialogs->openRequests.size();
    loadReport(writeReport("term.csv", matching + matchingIds(2, false)));

    if (scannedFor.isEmpty()) {
        QVERIFY(!w.scan().isRunning());
        QCOMPARE(m_dialogs->openRequests.size(), fileDialogs); // asked before a file is chosen
        QCOMPARE(w.results().list().patientIds(), before);
        QCOMPARE(m_dialogs->errors.size(), typed.trimmed().isEmpty() ? 1 : 0);
        return;
    }
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY2(m_dialogs->questions.first().contains(QStringLiteral("\u201c%1\u201d").arg(typed)),
             qPrintable(m_dialogs->questions.first()));
    QVERIFY(w.scan().isRunning());
    QCOMPARE(term->text(), scannedFor);
    if (scannedFor != QLatin1String("COHAT"))
        return; // what spaces kept on purpose find is the user's choice; the scan need not be waited for
    QVERIFY(waitForFinish());
    QCOMPARE(w.results().list().patientIds(), matching);
    QCOMPARE(w.results().list().term(), scannedFor);
}

void TestScan::headerOnlyReportEndsRunningScan()
{
    TForm1 &w = *m_window;
    const QStringList plain = matchingIds(6, false);
    loadReport(writeReport("running.csv", {plain[1], plain[3], plain[4]})); // the first is not found
    QTRY_COMPARE_WITH_TIMEOUT(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 1, kScanTimeout);
    QVERIFY(w.scan().isRunning());
    m_dialogs->askAnswers.enqueue(0); // "Stop and open"
    loadReport(writeReport("empty.csv", {}));
    QVERIFY(!w.scan().isRunning());
    QCOMPARE(ctl<QLabel>(w, "Label_Scan_Status")->toolTip(), QStringLiteral("The report has no rows"));
    // Nothing of the old report is left to retry.
    QVERIFY(w.scan().failures().empty());
    QVERIFY(!ctl<QPushButton>(w, "Button_Retry")->isEnabled());
    QVERIFY(!ctl<QLineEdit>(w, "Edit_Search_Term")->isReadOnly());
    nothingMoreOfTheScan();
}

void TestScan::openingListMidScanAsksAndEndsIt()
{
    TForm1 &w = *m_window;
    const QStringList plain = matchingIds(6, false);
    const QString list = m_folder.filePath("kept.dat");
    FileIO::write(list, "7001\r\n\tAnn\r\n\tRex\r\n");
    FileIO::write(list + ".check", "");
    loadReport(writeReport("interrupted.csv", {plain[1], plain[3], plain[4], plain[5]}));
    QTRY_COMPARE_WITH_TIMEOUT(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 1, kScanTimeout);
    // "Cancel": the scan goes on and nothing is opened.
    m_dialogs->questions.clear();
    m_dialogs->openAnswers.enqueue(list);
    QTest::mouseClick(ctl<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY(w.scan().isRunning());
    // "Stop and open": the list replaces the scan's results, and nothing of the scan is left to add or retry.
    m_dialogs->askAnswers.enqueue(0);
    QTest::mouseClick(ctl<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    QVERIFY(!w.scan().isRunning());
    QCOMPARE(w.results().list().patientIds(), QStringList{"7001"});
    QVERIFY(!ctl<QPushButton>(w, "Button_Retry")->isEnabled());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    nothingMoreOfTheScan();
    QCOMPARE(w.results().list().patientIds(), QStringList{"7001"});
}

void TestScan::pageFileThatCannotBeWrittenFailsOnlyItsRow_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a folder in the way") << "folder";
    // Written through, the link would overwrite a file anywhere on the disk.
    QTest::newRow("a symbolic link in the way") << "link";
}

void TestScan::pageFileThatCannotBeWrittenFailsOnlyItsRow()
{
    QFETCH(QString, obstacle);
    TForm1 &w = *m_window;
    const QStringList matching = matchingIds(3, true);
    QDir folder(m_folder.path());
    const QString blocked = folder.filePath(matching[0] + ".html");
    const QString elsewhere = m_folder.filePath("elsewhere.txt");
    QFile::remove(blocked);
    if (obstacle == "folder") {
        QVERIFY(folder.mkdir(matching[0] + ".html"));
    } else if (obstacle == "link") {
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("not a page");
        target.close();
        QVERIFY(QFile::link(elsewhere, blocked));
    }
    loadReport(writeReport("blocked.csv", {matching[0]}));
    QVERIFY(waitForFinish());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 1);
    QVERIFY2(ctl<QListWidget>(w, "List_Failed_Rows")
                 ->item(0)
                 ->text()
                 .contains(QStringLiteral("Cannot create file \"%1\"").arg(blocked)),
             qPrintable(ctl<QListWidget>(w, "List_Failed_Rows")->item(0)->text()));
    // The failed patient is not listed without its page, nor counted as a match.
    QCOMPARE(w.results().rowCount(), 0);
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete, 1 failed"));
    if (obstacle == "link") {
        QCOMPARE(FileIO::read(elsewhere), QByteArray("not a page"));
        QVERIFY(QFileInfo(blocked).isSymbolicLink());
    }
    QCOMPARE(FileIO::leftoverTemporaries(blocked), QStringList());

    // With the obstacle gone the next patient is listed as usual.
    if (obstacle == "folder")
        QVERIFY(folder.rmdir(matching[0] + ".html"));
    else
        QFile::remove(blocked);
    loadReport(writeReport("unblocked.csv", {matching[0]}));
    QVERIFY(waitForFinish());
    QCOMPARE(w.results().rowCount(), 1);
    QVERIFY(QFileInfo(m_folder.filePath(matching[0] + ".html")).isFile());
}

void TestScan::diskFillingMidScanPausesUntilThereIsRoom()
{
    TForm1 &w = *m_window;
    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a small file system of its own, which only an administrator can mount");
    // Patients without faults of the stand-in's (see initTestCase).
    const QStringList more = matchingIds(5, true);
    const QStringList matching{more[3], more[4]};
    const QStringList plain = matchingIds(5, false);
    const QStringList ids{matching[0], plain[2], matching[1], plain[3], plain[4]};
    const QString report = disk.filePath("full.csv");
    QVERIFY(QFile::copy(writeReport("full.csv", ids), report));
    // The disk fills up once the first match is stored.
    QMetaObject::Connection fills = connect(&w.scan(), &ScanPass::rowStarted, this, [&](int row) {
        if (row == 2) {
            QObject::disconnect(fills);
            disk.fill();
        }
    });
    loadReport(report);
    QTRY_VERIFY_WITH_TIMEOUT(w.scan().state() == ScanPass::State::Paused, kScanTimeout);
    auto *status = ctl<QLabel>(w, "Label_Scan_Status");
    QCOMPARE(status->toolTip(),
             QStringLiteral(
                 "Paused at row 3: The disk holding the report is full: free some space, then press Resume."));
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(w.results().rowCount(), 1);
    QVERIFY(m_dialogs->errors.isEmpty());

    // Room again: Resume stores that page and goes on to the end, as a scan that never paused would.
    disk.loosen();
    QTest::mouseClick(ctl<QPushButton>(w, "Button_Resume"), Qt::LeftButton);
    QVERIFY(waitForFinish());
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
    QCOMPARE(w.results().list().patientIds(), matching);
    for (const QString &id : w.results().list().patientIds()) {
        const QString expected =
            "<html><body>\r\n" + QString::fromStdString(patient(id).historyHtml) + "\r\n</body></html>";
        QCOMPARE(TextCodec::decodeByBom(FileIO::read(disk.filePath(id + ".html"))).text, expected);
    }
    QVERIFY(m_dialogs->errors.isEmpty());
    QDir::setCurrent(m_folder.path()); // leave the small file system before it goes
}

void TestScan::stopKeepsResults()
{
    TForm1 &w = *m_window;
    const QStringList matching = matchingIds(1, true);
    const QStringList plain = matchingIds(6, false);
    loadReport(writeReport("stop.csv", {matching[0], plain[2], plain[3], plain[4], plain[5]}));
    QTRY_VERIFY_WITH_TIMEOUT(w.results().rowCount() == 1, kScanTimeout);
    QVERIFY(ctl<QPushButton>(w, "Button_Stop")->isEnabled());
    QTest::mouseClick(ctl<QPushButton>(w, "Button_Stop"), Qt::LeftButton);
    QVERIFY(!w.scan().isRunning());
    QCOMPARE(w.scan().pagesInFlight(), 0); // nothing of it waits for a page
    QVERIFY(ctl<QLabel>(w, "Label_Complete")->isHidden());
    QVERIFY(ctl<QLabel>(w, "Label_Scan_Status")->toolTip().contains(QStringLiteral("stopped")));
    const int stoppedAt = w.Current_Record;
    nothingMoreOfTheScan();
    QCOMPARE(w.Current_Record, stoppedAt);
    QCOMPARE(w.results().rowCount(), 1);
}

void TestScan::retryVisitsOnlyFailedRows()
{
    TForm1 &w = *m_window;
    const QStringList matching = matchingIds(3, true);
    const QString flaky = matching[2];
    loadReport(writeReport("retry.csv", {matching[0], flaky}));
    QVERIFY(waitForFinish());
    auto *failed = ctl<QListWidget>(w, "List_Failed_Rows");
    QCOMPARE(failed->count(), 1);
    // The failed row under a heading that counts it, its reason and what to do in its tooltip; a double-click
    // finds it in the report.
    QCOMPARE(ctl<QLabel>(w, "Label_Failed_Rows")->text(), QStringLiteral("Failed rows (1)"));
    const QString tip = failed->item(0)->toolTip();
    QVERIFY2(tip.startsWith(failed->item(0)->text()) && tip.contains(QStringLiteral("Retry failed rows")),
             qPrintable(tip));
    auto *grid = ctl<QTableView>(w, "JvStringGrid1");
    // The grid shows what became of each row: a mark before its first cell, the words in its tooltip; no row is
    // in hand once the scan has ended.
    for (const int row : {0, 1}) {
        QVERIFY(!grid->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!grid->model()->index(row, 0).data(Qt::BackgroundRole).isValid());
    }
    QVERIFY(grid->model()->index(0, 0).data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("Scan: a match")));
    QVERIFY(grid->model()->index(1, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("Scan: failed")));
    ctl<QTabWidget>(w, "JvPageControl1")->setCurrentIndex(1);
    grid->setCurrentIndex(grid->model()->index(0, 0));
    const QPoint onIt = failed->visualItemRect(failed->item(0)).center();
    QTest::mouseClick(failed->viewport(), Qt::LeftButton, {}, onIt); // a double-click's first press
    QTest::mouseDClick(failed->viewport(), Qt::LeftButton, {}, onIt);
    QCOMPARE(grid->currentIndex().row(), 1);
    QVERIFY(grid->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(w.results().rowCount(), 1);
    QVERIFY(ctl<QPushButton>(w, "Button_Retry")->isEnabled());

    QSignalSpy navigations(&w.scan(), &ScanPass::pageRequested);
    QTest::mouseClick(ctl<QPushButton>(w, "Button_Retry"), Qt::LeftButton);
    QVERIFY(waitForFinish());
    QCOMPARE(navigations.size(), 1);
    QVERIFY(navigations.at(0).at(1).toString().contains("/patients/view/" + flaky));
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(w.results().rowCount(), 2);
    QCOMPARE(w.results().index(1, 0).data().toString(), flaky);
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
}

void TestScan::pageFilesTakeTheFormOfThePageViewedLast_data()
{
    QTest::addColumn<QString>("encoding"); // of the page viewed, and so of the one the scan writes
    QTest::addColumn<bool>("byteOrderMark");
    QTest::addColumn<QString>("lineBreak");
    QTest::newRow("UTF-16 with its mark, CR LF") << "utf16le" << true << "\r\n";
    QTest::newRow("UTF-8 with its mark, LF") << "utf8" << true << "\n";
    QTest::newRow("ANSI, CR") << "ansi" << false << "\r";
}

void TestScan::pageFilesTakeTheFormOfThePageViewedLast()
{
    QFETCH(QString, encoding);
    QFETCH(bool, byteOrderMark);
    QFETCH(QString, lineBreak);
    const TextFormat format{encoding == "utf16le" ? Encoding::Utf16LE
                                                  : (encoding == "utf8" ? Encoding::Utf8 : Encoding::Ansi),
                            byteOrderMark};
    // The sample page a double click on the help text shows, in the folder chosen last.
    const QString folder = QStringLiteral("viewed-") + encoding;
    QVERIFY(QDir(m_folder.path()).mkpath(folder));
    const QString viewed = m_folder.filePath(folder + "/6515.html");
    const auto view = [&](const QByteArray &bytes) {
        QFile page(viewed);
        const QString before = QDir::currentPath();
        if (!page.open(QIODevice::WriteOnly) || page.write(bytes) != bytes.size() ||
            !QDir::setCurrent(QFileInfo(viewed).absolutePath()))
            return false;
        page.close();
        m_window->RichEdit3DblClick();
        return QDir::setCurrent(before);
    };
    QVERIFY(view(TextCodec::encode("<html><body>" + lineBreak + "<p>old notes</p>" + lineBreak + "</body></html>",
                                   format)));
    // The tests after this one write pages as the program does at first: ANSI, CR LF.
    const auto restore = qScopeGuard([&] { view("<html><body>\r\n</body></html>"); });

    QString id;
    for (const QString &candidate : matchingIds(20, true)) {
        if (TextCodec::ansiCanHold(QString::fromStdString(patient(candidate).historyHtml)))
            id = candidate;
    }
    QVERIFY(!id.isEmpty());
    loadReport(writeReport(folder + "/format.csv", {id}));
    QVERIFY(waitForFinish());
    QFile written(m_folder.filePath(folder + "/" + id + ".html"));
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(written.fileName()));
    const QByteArray bytes = written.readAll();
    const QString expected = "<html><body>" + lineBreak + QString::fromStdString(patient(id).historyHtml) +
                             lineBreak + "</body></html>";
    QCOMPARE(bytes, TextCodec::encode(expected, format));
}

void TestScan::pagesFollowTheirList_data()
{
    QTest::addColumn<bool>("saveDuringRetry");
    QTest::addColumn<QStringList>("flaky"); // visited once in vain, then fine
    const QStringList flaky = matchingIds(17, true).mid(13);
    QTest::newRow("saved, then retried") << false << flaky.mid(0, 2);
    QTest::newRow("saved while the retry runs") << true << flaky.mid(2, 2);
}

void TestScan::pagesFollowTheirList()
{
    QFETCH(bool, saveDuringRetry);
    QFETCH(QStringList, flaky);
    TForm1 &w = *m_window;
    const QString found = matchingIds(1, true).constFirst();
    const QString reportPath =
        writeReport(QStringLiteral("follow-%1.csv").arg(saveDuringRetry), {flaky[0], found, flaky[1]});
    loadReport(reportPath);
    QVERIFY(waitForFinish());
    QCOMPARE(w.scan().failures().size(), std::size_t(2));
    QCOMPARE(w.results().list().patientIds(), QStringList{found});
    w.results().setChecked(0, true);
    // The list goes into a folder of its own.
    QTemporaryDir lists;
    const QString listPath = lists.filePath("week.dat");
    const auto save = [&] {
        m_dialogs->saveAnswers.enqueue(listPath);
        QTest::mouseClick(ctl<QPushButton>(w, "BitBtn2"), Qt::LeftButton);
    };
    if (!saveDuringRetry)
        save();
    QTest::mouseClick(ctl<QPushButton>(w, "Button_Retry"), Qt::LeftButton);
    if (saveDuringRetry) {
        QVERIFY(w.scan().isRunning());
        save();
    }
    QVERIFY(waitForFinish());
    QCOMPARE(m_dialogs->errors, QStringList());
    QCOMPARE(w.scan().failures().size(), std::size_t(0));
    QCOMPARE(w.results().list().patientIds(), (QStringList{found, flaky[0], flaky[1]}));
    // Saved while its scan could still add to it, the list stayed the scan's: its own file has what the retry
    // found, and the tick, with nothing left unsaved.
    ResultModel onDisk;
    ListFile::openInto(listPath, onDisk);
    QCOMPARE(onDisk.list().patientIds(), (QStringList{found, flaky[0], flaky[1]}));
    QVERIFY(onDisk.list().node(0).checked);
    QVERIFY(!w.results().list().changedSinceSaved());
    // Every page is where the list reads it, and the scan's folder keeps those its journal names.
    QCOMPARE(w.results().list().pagesFolder(), lists.path());
    const QString reportFolder = QFileInfo(reportPath).absolutePath();
    for (const QString &id : w.results().list().patientIds()) {
        QVERIFY2(QFileInfo::exists(lists.filePath(id + ".html")), qPrintable(id));
        QCOMPARE(FileIO::read(lists.filePath(id + ".html")),
                 FileIO::read(QDir(reportFolder).filePath(id + ".html")));
    }
    // Each of them opens in the viewer.
    auto *tree = ctl<QTreeView>(w, "JvCheckTreeView1");
    tree->setCurrentIndex(w.results().indexOf(w.results().list().patientNode(flaky[1])));
    w.guarded([&] { w.JvCheckTreeView1Click(); });
    QCOMPARE(m_dialogs->errors, QStringList());
    // Saved again where it is: the list names them all, the journal's work is done, and the list in its folder
    // still opens whole with its pages.
    save();
    QVERIFY(!QFileInfo::exists(ScanJournal::pathFor(reportPath)));
    m_dialogs->openAnswers.enqueue(listPath);
    w.guarded([&] { w.Action_Open_ListExecute(); });
    QCOMPARE(m_dialogs->errors, QStringList());
    QCOMPARE(w.results().list().patientIds(), (QStringList{found, flaky[0], flaky[1]}));
    QVERIFY(w.results().list().node(0).checked);
    for (const QString &id : w.results().list().patientIds())
        QVERIFY2(QFileInfo::exists(lists.filePath(id + ".html")), qPrintable(id));
}

void TestScan::lateRedirectedAndSlowPagesCountRight()
{
    TForm1 &w = *m_window;
    // A settle delay of one second lets a history take five seconds to appear.
    w.scan().setSettleMs(1000);
    const auto restore = qScopeGuard([&] { w.scan().setSettleMs(kSettleMs); });
    const QStringList matching = matchingIds(8, true);
    const QStringList plain = matchingIds(10, false);
    const QString redirected = plain[7], ordinary = plain[8];
    const QString lateBy3s = matching[5], lateBy20s = matching[6], slowImage = matching[7];
    loadReport(writeReport("honest.csv", {redirected, lateBy3s, lateBy20s, slowImage, ordinary}));
    QVERIFY(waitForFinish());

    QStringList listed;
    for (const Group &group : groups(w.results().list()))
        listed << group.id;
    QCOMPARE(listed, (QStringList{lateBy3s, slowImage}));
    QStringList failures;
    for (int i = 0; i < ctl<QListWidget>(w, "List_Failed_Rows")->count(); ++i)
        failures << ctl<QListWidget>(w, "List_Failed_Rows")->item(i)->text();
    const QString movedTo = m_server.baseAddress() + "patients/view/9" + redirected.mid(1) + "#tab_tabHistory";
    // A history still empty when its time is up is a patient without notes, listed apart and not retried (one
    // that would have come after 20 s is taken for that).
    QCOMPARE(
        failures,
        (QStringList{
            QStringLiteral("Row 1, patient %1: Tarvel showed another patient's page: %2").arg(redirected, movedTo),
            QStringLiteral("With an empty history (not failed, not retried):"),
            QStringLiteral("Row 3, patient %1").arg(lateBy20s)}));
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete, 1 failed"));
    for (const QString &id : {lateBy3s, slowImage}) {
        const QString stored = TextCodec::decodeByBom(FileIO::read(m_folder.filePath(id + ".html"))).text;
        QCOMPARE(stored,
                 "<html><body>\r\n" + QString::fromStdString(patient(id).historyHtml) + "\r\n</body></html>");
    }
}

void TestScan::aRedirectIsAskedOfTarvelAgain()
{
    // A merged record once answered with a redirect that may be kept for a day: once Tarvel no longer redirects,
    // Retry reaches the patient's own page, never the browser's copy of the old answer.
    TForm1 &w = *m_window;
    const QString moved = matchingIds(22, false).at(21);
    loadReport(writeReport("moved.csv", {moved}));
    QVERIFY(waitForFinish());
    QCOMPARE(w.scan().failures().size(), std::size_t(1));
    QVERIFY2(w.scan().failures().front().message.startsWith("Tarvel showed another patient's page"),
             qPrintable(w.scan().failures().front().message));
    QNetworkAccessManager net;
    QNetworkReply *off = net.get(QNetworkRequest(QUrl(m_server.baseAddress() + "patients/redirects-off")));
    QTRY_VERIFY_WITH_TIMEOUT(off->isFinished(), kWebTimeout);
    QCOMPARE(off->readAll(), QByteArray("off"));
    QTest::mouseClick(ctl<QPushButton>(w, "Button_Retry"), Qt::LeftButton);
    QVERIFY(waitForFinish());
    QCOMPARE(w.scan().failures().size(), std::size_t(0));
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
}

void TestScan::aSignInPausesTheScan_data()
{
    QTest::addColumn<bool>(
        "signedOut"); // signed out behind the scan's back at row 2, else a sign-in form at row 1
    QTest::addColumn<int>("pausedFrom");   // the row the pause names, at the earliest
    QTest::addColumn<QString>("said");     // in the status line
    QTest::addColumn<bool>("signInAgain"); // then Resume, else Stop
    QTest::newRow("signed out, signed in again") << true << 2 << "\"Tarvel\" page" << true;
    QTest::newRow("a sign-in form at the patient's address, stopped") << false << 1 << "sign-in" << false;
}

void TestScan::aSignInPausesTheScan()
{
    QFETCH(bool, signedOut);
    QFETCH(int, pausedFrom);
    QFETCH(QString, said);
    QFETCH(bool, signInAgain);
    TForm1 &w = *m_window;
    const QString matching = matchingIds(1, true)[0];
    const QStringList plain = matchingIds(10, false);
    loadReport(writeReport("signin.csv", signedOut ? QStringList{plain[2], plain[3], matching}
                                                   : QStringList{plain[9], matching}));
    if (signedOut) {
        QTRY_VERIFY_WITH_TIMEOUT(w.Current_Record == 2, kScanTimeout);
        // The next patient page sends the view to the sign-in page.
        ctl<BrowserView>(w, "EdgeBrowser1")->Navigate(m_server.baseAddress() + "logout");
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.scan().state() == ScanPass::State::Paused, kScanTimeout);
    // Pages in flight at once may meet the sign-in one row later.
    QVERIFY2(w.Current_Record == pausedFrom || w.Current_Record == pausedFrom + 1,
             qPrintable(QString::number(w.Current_Record)));
    QVERIFY(ctl<QPushButton>(w, "Button_Resume")->isEnabled());
    QVERIFY(ctl<QLabel>(w, "Label_Scan_Status")->toolTip().contains(said));
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    // The window says it is paused, and leads to the sign-in.
    auto *pages = ctl<QTabWidget>(w, "JvPageControl1");
    QCOMPARE(pages->tabText(1), QStringLiteral("Spreadsheet (paused)"));
    QVERIFY2(w.windowTitle().startsWith(QStringLiteral("Paused")), qPrintable(w.windowTitle()));
    auto *signInButton = ctl<QPushButton>(w, "Button_Sign_In");
    QVERIFY(!signInButton->isHidden());
    if (!signInAgain) {
        QTest::mouseClick(ctl<QPushButton>(w, "Button_Stop"), Qt::LeftButton);
        QVERIFY(!w.scan().isRunning());
        QVERIFY(!ctl<QPushButton>(w, "Button_Resume")->isEnabled());
        return;
    }
    QTest::mouseClick(signInButton, Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(signIn(ctl<BrowserView>(w, "EdgeBrowser1")));
    // Nobody presses Resume: the scan's own next try finds the sign-in done.
    m_clock.advance(ScanController::kTryAgainSeconds * 1000);
    QVERIFY(waitForFinish());
    QCOMPARE(pages->tabText(1), QStringLiteral("Spreadsheet"));
    QVERIFY(signInButton->isHidden());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(w.results().rowCount(), 1);
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
}

void TestScan::severalPagesAtOnceCaptureWholeHistories()
{
    TForm1 &w = *m_window;
    // The program's own settle delay: the stepped fills take up to 1.5 s, all seen whole within it.
    w.scan().setSettleMs(2000);
    auto *several = ctl<QCheckBox>(w, "CheckBox_Several_At_Once");
    const auto restore = qScopeGuard([&] { w.scan().setSettleMs(kSettleMs); });
    const QStringList matching = matchingIds(13, true);
    QCOMPARE(matching.size(), 13);
    const QString ordinary = matching[0], lateBy350 = matching[1], steppedPlain = matchingIds(11, false)[10];
    const QStringList stepped = matching.mid(8, 2);
    // Filled by a timer after the load, by a fetch whose body comes a second after its headers, by a frame.
    const QStringList lateKinds = matching.mid(10);
    QVERIFY(several->isChecked()); // the program's own choice
    int mostAtOnce = 0;
    const QMetaObject::Connection watching =
        connect(&w.scan(), &ScanPass::progressChanged, this,
                [&](const ScanProgress &p) { mostAtOnce = std::max(mostAtOnce, p.pagesAtOnce); });
    const auto unwatch = qScopeGuard([&] { disconnect(watching); });
    loadReport(writeReport("several.csv", QStringList{ordinary, lateBy350, steppedPlain} + stepped + lateKinds +
                                              matchingIds(20, false).mid(12)));
    QVERIFY(w.scan().isRunning());
    QVERIFY(!several->isEnabled()); // the pace of a running scan stays as it started
    QVERIFY(waitForFinish());
    QVERIFY(several->isEnabled());
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
    QVERIFY2(mostAtOnce > 1, qPrintable(QString::number(mostAtOnce)));

    // Every history whole, never the placeholder or the first of two parts, in report order.
    QStringList listed;
    for (const Group &group : groups(w.results().list()))
        listed << group.id;
    QCOMPARE(listed, (QStringList{ordinary, lateBy350} + stepped + lateKinds));
    for (const QString &id : listed) {
        const QString stored = TextCodec::decodeByBom(FileIO::read(m_folder.filePath(id + ".html"))).text;
        QCOMPARE(stored,
                 "<html><body>\r\n" + QString::fromStdString(patient(id).historyHtml) + "\r\n</body></html>");
    }
}

void TestScan::unreachableTarvelPausesAndResumes_data()
{
    QTest::addColumn<int>("downFrom");
    QTest::addColumn<bool>("keepOpen"); // the window waits for Tarvel, else it is closed and opened again
    QTest::newRow("mid-report") << 2 << false;
    QTest::newRow("on the last two rows, too few for a run") << 4 << false;
    QTest::newRow("back while the window waits") << 2 << true;
}

void TestScan::unreachableTarvelPausesAndResumes()
{
    QFETCH(int, downFrom);
    QFETCH(bool, keepOpen);
    const QStringList plain = matchingIds(6, false);
    const QString ids[] = {plain[2], plain[3], plain[4], plain[5], matchingIds(1, true)[0]};
    const QString report = writeReport("down.csv", QStringList(std::begin(ids), std::end(ids)));
    {
        TForm1 &w = *m_window;
        // Tarvel goes down just as row downFrom is asked for.
        QMetaObject::Connection down = connect(&w.scan(), &ScanPass::pageRequested, this, [&](int row) {
            if (row == downFrom) {
                QObject::disconnect(down);
                m_server.stop();
            }
        });
        loadReport(report);
        QTRY_VERIFY_WITH_TIMEOUT(w.scan().state() == ScanPass::State::Paused, kScanTimeout);
        QVERIFY2(ctl<QLabel>(w, "Label_Scan_Status")
                     ->toolTip()
                     .startsWith(
                         QStringLiteral("Paused at row %1: Tarvel did not answer at that address.").arg(downFrom)),
                 qPrintable(ctl<QLabel>(w, "Label_Scan_Status")->toolTip()));
        // The rows that could not reach Tarvel wait to be visited again; none of them counts as failed.
        QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
        QCOMPARE(w.Current_Record, downFrom);
        QVERIFY(ctl<QPushButton>(w, "Button_Resume")->isEnabled());
        // It counts down to a try of its own, which "Try now" brings on.
        QVERIFY2(ctl<QPushButton>(w, "Button_Resume")->text().startsWith(QStringLiteral("&Try now (")),
                 qPrintable(ctl<QPushButton>(w, "Button_Resume")->text()));
        if (keepOpen) {
            // Tarvel comes back on its address; nobody touches the window: its own next try goes on.
            QVERIFY2(m_server.start({"--port", QString::number(QUrl(m_server.baseAddress()).port()),
                                     "--fill-delay", "20", "--auto-sign-in"}),
                     qPrintable(m_server.error()));
            m_clock.advance(ScanController::kTryAgainSeconds * 1000);
            QVERIFY(waitForFinish());
            QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
            QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
            QCOMPARE(w.results().rowCount(), 1);
            QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->tabText(1), QStringLiteral("Spreadsheet"));
            return;
        }
    }
    // The program is closed while it waits (the desktop session ends), and opened again once Tarvel is back
    // on the same address (signing in by itself, as after a restart of Tarvel's own).
    m_window = nullptr;
    m_program.close();
    QVERIFY2(m_server.start({"--port", QString::number(QUrl(m_server.baseAddress()).port()), "--fill-delay", "20",
                             "--auto-sign-in"}),
             qPrintable(m_server.error()));
    m_window = m_program.open(scanOptions(), m_dialogs);
    QVERIFY(m_window);
    TForm1 &w = *m_window;
    m_dialogs->questions.clear();
    m_dialogs->askAnswers.enqueue(0); // Resume
    loadReport(report);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY2(m_dialogs->questions.first().contains(QStringLiteral("stopped at row %1 of 5").arg(downFrom)),
             qPrintable(m_dialogs->questions.first()));
    QVERIFY(waitForFinish());
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
    QCOMPARE(w.results().rowCount(), 1);
}

TARVEL_GUI_TEST_MAIN(TestScan)
#include "tst_scan.moc"
