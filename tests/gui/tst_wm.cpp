// The window under a real window manager (openbox on Xvfb), where placement is the manager's to grant:
// maximised, moved and resized windows come back as they were closed.
#include "Application.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "ScanJournal.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"
#include "practice_data.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>

class TestWindowManager final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aFirstStartFitsTheScreen();
    void maximisedComesBackMaximised();
    void movedAndResizedComesBackThere();
    void scanGoesOnWhileMinimised();
    void aDaysWorkOnThisScreen();

private:
    WindowOptions options(const QString &base, int settleMs) const;
    std::unique_ptr<TForm1> open();
    static void settled(const QWidget &window);
    // A report of the given patients in the test's folder, with no journal of an earlier scan; empty on failure.
    QString writeReport(const QString &name, const QStringList &ids) const;

    QProcess m_manager;
    QTemporaryDir m_folder;
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<BrowserProfiles> m_profiles;
};

void TestWindowManager::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    setUpApplication();
    m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(m_manager.waitForStarted(5000), "openbox did not start");
    // The manager has taken the screen over once it frames a window and gives it the focus: a window mapped
    // again until it does.
    QWidget probe;
    probe.resize(100, 100);
    QElapsedTimer clock;
    clock.start();
    bool managed = false;
    while (!managed && clock.elapsed() < 15000) {
        probe.show();
        managed = QTest::qWaitForWindowActive(&probe, 1000) && probe.frameGeometry() != probe.geometry();
        probe.hide();
    }
    QVERIFY2(managed, "openbox did not take the screen over");
    m_profiles = std::make_unique<BrowserProfiles>();
}

void TestWindowManager::cleanupTestCase()
{
    m_profiles.reset();
    m_manager.terminate();
    m_manager.waitForFinished(3000);
}

WindowOptions TestWindowManager::options(const QString &base, int settleMs) const
{
    WindowOptions options(base, settleMs);
    options.placementFolder = m_folder.path();
    options.placementFallbackFolder = m_folder.filePath("config");
    return options;
}

QString TestWindowManager::writeReport(const QString &name, const QStringList &ids) const
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids)
        csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
    const QString report = m_folder.filePath(name);
    QFile file(report);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv.toUtf8()) != csv.toUtf8().size() || !file.flush())
        return {};
    QFile::remove(ScanJournal::pathFor(report));
    return report;
}

std::unique_ptr<TForm1> TestWindowManager::open()
{
    auto window =
        std::make_unique<TForm1>(options(QStringLiteral("http://127.0.0.1:9/"), 200), *m_profiles, m_dialogs);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    settled(*window); // what the manager does with the placement
    return window;
}

// Waits until the manager is done with the window: its place and size the same for a while.
void TestWindowManager::settled(const QWidget &window)
{
    QRect last;
    int same = 0;
    QElapsedTimer clock;
    clock.start();
    while (same < 4 && clock.elapsed() < 3000) {
        QTest::qWait(50);
        const QRect now = window.frameGeometry();
        same = now == last ? same + 1 : 0;
        last = now;
    }
}

void TestWindowManager::aFirstStartFitsTheScreen()
{
    // Nothing stored, on a screen too small for four fifths of it to hold the pages well (1280 x 1024): the whole
    // of it, title bar and borders on the screen.
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    auto window = open();
    QVERIFY(window);
    const QRect screen = window->screen()->availableGeometry();
    // Four fifths of a screen large enough for the pages, centred; the whole of a smaller one.
    const bool large = screen.width() >= 1400 && screen.height() >= 800;
    if (large) {
        QTRY_COMPARE(window->size(), (QSizeF(screen.size()) * 0.8).toSize());
        QVERIFY(!window->isMaximized());
        QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) < 40);
    } else {
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(screen.contains(window->geometry()));
    }
    // Title bar and borders on the screen; a maximised window's thin border may lie just past its edges, as
    // the manager draws it.
    const QRect onScreen = large ? screen : screen.adjusted(-6, -6, 6, 6);
    QTRY_VERIFY2(onScreen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
    QVERIFY(window->width() * window->height() > screen.width() * screen.height() * (large ? 6 : 7) / 10);
    QVERIFY(window->close());
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
}

void TestWindowManager::maximisedComesBackMaximised()
{
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    QRect normal;
    {
        auto window = open();
        QVERIFY(window);
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(window->width() > 1000);
        normal = window->normalGeometry();
        QVERIFY(window->close());
    }
    QFile file(m_folder.filePath("Tarvel_Doveruve.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    QVERIFY2(ini.contains("ShowCmd=3\r\n"), "closed maximised, stored as maximised");

    auto again = open();
    QVERIFY(again);
    QTRY_VERIFY_WITH_TIMEOUT(again->isMaximized(), 5000);
    QTRY_VERIFY(again->width() > 1000); // really as large as the screen, not only flagged so
    again->showNormal();
    QTRY_VERIFY(!again->isMaximized());
    QTRY_COMPARE(again->size(), normal.size());
    QVERIFY(again->close());
}

void TestWindowManager::movedAndResizedComesBackThere()
{
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    QRect placed;
    {
        auto window = open();
        QVERIFY(window);
        window->setGeometry(150, 120, 1000, 560);
        QTRY_COMPARE(window->size(), QSize(1000, 560));
        settled(*window);
        placed = window->geometry();
        QVERIFY(window->close());
    }
    auto again = open();
    QVERIFY(again);
    QTRY_COMPARE(again->geometry(), placed);
    QVERIFY(!again->isMaximized());
}

void TestWindowManager::scanGoesOnWhileMinimised()
{
    // Pages that fill their history from one animation frame to the next, scanned several at once while the
    // window is minimised: every scan view keeps drawing them, and every history is captured whole.
    const practice::PracticeData data{practice::Options{}};
    QStringList ids, matching;
    for (const practice::Patient &p : data.patients()) {
        const QString id = QString::fromStdString(p.id);
        const bool term =
            QString::fromStdString(p.historyHtml).contains(QStringLiteral("cohat"), Qt::CaseInsensitive);
        if (ids.size() < 14 && (term || ids.size() % 2 == 1)) {
            ids << id;
            if (term)
                matching << id;
        }
    }
    PracticeServer server;
    QVERIFY2(server.start({"--auto-sign-in", "--fault", "frames:" + ids.join(u',')}), qPrintable(server.error()));
    TForm1 window(options(server.baseAddress(), 1000), *m_profiles, m_dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString report = writeReport(QStringLiteral("frames.csv"), ids);
    QVERIFY(!report.isEmpty());
    int mostAtOnce = 0;
    QObject::connect(&window.scan(), &ScanPass::progressChanged,
                     [&](const ScanProgress &p) { mostAtOnce = std::max(mostAtOnce, p.pagesAtOnce); });
    m_dialogs->openAnswers.enqueue(report);
    window.guarded([&] { window.ActionLoadReportExecute(); });
    QTRY_VERIFY_WITH_TIMEOUT(window.Current_Record == 2, 60000);
    window.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(window.isMinimized(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.scan().isRunning(), 60000);
    QVERIFY(window.isMinimized());
    QCOMPARE(window.results().list().patientIds(), matching);
    QCOMPARE(ctl<QListWidget>(window, "List_Failed_Rows")->count(), 0);
    QVERIFY2(mostAtOnce > 1, qPrintable(QString::number(mostAtOnce)));
    // The views that visited pages saw all of their frames, and none went hidden.
    int drawn = 0;
    for (const char *name : {"EdgeBrowser2", "EdgeBrowser2_2", "EdgeBrowser2_3", "EdgeBrowser2_4"}) {
        const QString seen = evaluate(ctl<BrowserView>(window, name),
                                      QStringLiteral("JSON.stringify([window.__frames, window.__states])"));
        drawn += seen.contains(QStringLiteral("[30,"));
        QVERIFY2(!seen.contains(QStringLiteral("hidden")), qPrintable(QString::fromLatin1(name) + ": " + seen));
    }
    QVERIFY2(drawn > 1, qPrintable(QString::number(drawn)));
    window.showNormal();
}

void TestWindowManager::aDaysWorkOnThisScreen()
{
    // A short scan with two rows that fail, on the screen the test is given, worked through with the keyboard.
    const practice::PracticeData data{practice::Options{}};
    QStringList matching, plain;
    for (const practice::Patient &p : data.patients()) {
        const QString id = QString::fromStdString(p.id);
        const bool term =
            QString::fromStdString(p.historyHtml).contains(QStringLiteral("cohat"), Qt::CaseInsensitive);
        (term ? matching : plain) << id;
    }
    QVERIFY(matching.size() >= 2 && plain.size() >= 2);
    const QStringList failing = {plain[0], plain[1]};
    PracticeServer server;
    QVERIFY2(server.start({"--auto-sign-in", "--fault", "404:" + failing.join(u',')}), qPrintable(server.error()));
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    TForm1 window(options(server.baseAddress(), 200), *m_profiles, m_dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString report =
        writeReport(QStringLiteral("day.csv"), {matching[0], failing[0], matching[1], failing[1]});
    QVERIFY(!report.isEmpty());
    auto *pages = ctl<QTabWidget>(window, "JvPageControl1");
    // A first start: each page's help as wide as the layout has it, whatever the screen gives the page.
    for (int page = 0; page < 3; ++page) {
        pages->setCurrentIndex(page);
        QTRY_COMPARE(window.findChild<CaptionPanel *>(QStringLiteral("JvCaptionPanel%1").arg(page + 1))->width(),
                     page == 0 ? 350 : 300);
    }
    pages->setCurrentIndex(1);
    // Ctrl+O on the Spreadsheet page opens a report.
    m_dialogs->openRequests.clear();
    m_dialogs->openAnswers.enqueue(report);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_dialogs->openRequests.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window.scan().isRunning(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.scan().isRunning(), 90000);

    // The failed rows, counted in their heading; each reason whole where it is shown, and in its tooltip.
    auto *failed = ctl<QListWidget>(window, "List_Failed_Rows");
    QCOMPARE(failed->count(), 2);
    QVERIFY(ctl<QLabel>(window, "Label_Failed_Rows")->text().contains(QLatin1String("(2)")));
    const QFontMetrics metrics(failed->font());
    for (int i = 0; i < failed->count(); ++i) {
        QListWidgetItem *item = failed->item(i);
        QVERIFY(item->text().contains(QLatin1String("HTTP 404")));
        QVERIFY(item->toolTip().contains(QLatin1String("HTTP 404")));
        const QRect shown = failed->visualItemRect(item);
        QVERIFY2(shown.width() <= failed->viewport()->width(), qPrintable(item->text()));
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, item->text());
        QVERIFY2(
            needed.height() <= shown.height(),
            qPrintable(
                QStringLiteral("%1: %2 of %3 high").arg(item->text()).arg(shown.height()).arg(needed.height())));
    }
    // The box is wide enough to read a reason in two or three lines, not a word to a line.
    QVERIFY2(failed->viewport()->width() >=
                 metrics.horizontalAdvance(QStringLiteral("Tarvel answered with an error")),
             qPrintable(QString::number(failed->viewport()->width())));
    // A double-click on a failed row shows it in the grid.
    auto *grid = ctl<QTableView>(window, "JvStringGrid1");
    const QPoint onIt = failed->visualItemRect(failed->item(1)).center();
    QTest::mouseClick(failed->viewport(), Qt::LeftButton, {}, onIt); // a double-click's first press
    QTest::mouseDClick(failed->viewport(), Qt::LeftButton, {}, onIt);
    QTRY_COMPARE(grid->currentIndex().row(), 3);

    // The grid is one stop for Tab: from it, Tab goes on to the next control.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    const QModelIndex before = grid->currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(!grid->hasFocus());
    QCOMPARE(grid->currentIndex(), before);

    // On the Results page the arrows go from patient to patient.
    pages->setCurrentIndex(2);
    auto *tree = ctl<QTreeView>(window, "JvCheckTreeView1");
    QCOMPARE(window.results().rowCount(), 2);
    tree->setFocus();
    tree->setCurrentIndex(window.results().index(0, 0));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentIndex(), window.results().index(1, 0));
    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(tree->currentIndex(), window.results().index(0, 0));

    // Ctrl+S saves the list (cancelled here); F1 brings the help panel back from its narrow state, and the
    // border beside it can be dragged.
    m_dialogs->saveRequests.clear();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->saveRequests.size(), 1);
    auto *help = ctl<CaptionPanel>(window, "JvCaptionPanel3");
    window.JvCaptionPanel_Help_ButtonClick(help, CaptionPanel::Button::Minimise);
    QTRY_COMPARE(help->width(), 40);
    QTest::keyClick(&window, Qt::Key_F1);
    QTRY_COMPARE(help->width(), 300);
    auto *beside = ctl<QSplitter>(window, "Splitter_Help3");
    QSplitterHandle *border = beside->handle(1);
    const QPoint grip = border->rect().center();
    QTest::mousePress(border, Qt::LeftButton, {}, grip);
    QTest::mouseMove(border, grip - QPoint(60, 0));
    QTest::mouseRelease(border, Qt::LeftButton, {}, grip - QPoint(60, 0));
    QTRY_VERIFY2(help->width() > 330, qPrintable(QString::number(help->width())));
    // Everything of the window on the screen.
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    QVERIFY(window.close());
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
}

TARVEL_GUI_TEST_MAIN(TestWindowManager)
#include "tst_wm.moc"
