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

#include <QListWidget>
#include <QProcess>
#include <QScreen>

class TestWindowManager final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aFirstStartFitsTheScreen();
    void maximisedComesBackMaximised();
    void movedAndResizedComesBackThere();
    void scanGoesOnWhileMinimised();

private:
    std::unique_ptr<TForm1> open();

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
    QTest::qWait(1000); // the manager takes the screen over
    m_profiles = std::make_unique<BrowserProfiles>();
}

void TestWindowManager::cleanupTestCase()
{
    m_profiles.reset();
    m_manager.terminate();
    m_manager.waitForFinished(3000);
}

std::unique_ptr<TForm1> TestWindowManager::open()
{
    WindowOptions options(QStringLiteral("http://127.0.0.1:9/"), 200);
    options.placementFolder = m_folder.path();
    options.placementFallbackFolder = m_folder.filePath("config");
    auto window = std::make_unique<TForm1>(options, *m_profiles, m_dialogs);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QTest::qWait(300); // what the manager does with the placement
    return window;
}

void TestWindowManager::aFirstStartFitsTheScreen()
{
    // Nothing stored, on a screen too small for four fifths of it to hold the pages well (1280 x 1024): the whole
    // of it, title bar and borders on the screen.
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    auto window = open();
    QVERIFY(window);
    QTRY_VERIFY(window->isMaximized());
    const QRect screen = window->screen()->availableGeometry();
    QTRY_VERIFY2(screen.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                          .arg(window->frameGeometry().x())
                                                                          .arg(window->frameGeometry().y())
                                                                          .arg(window->frameGeometry().width())
                                                                          .arg(window->frameGeometry().height())));
    QVERIFY(window->width() * window->height() > screen.width() * screen.height() * 3 / 4);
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
        QTest::qWait(300);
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
    WindowOptions options(server.baseAddress(), 1000);
    options.placementFolder = m_folder.path();
    options.placementFallbackFolder = m_folder.filePath("config");
    TForm1 window(options, *m_profiles, m_dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids)
        csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
    const QString report = m_folder.filePath("frames.csv");
    QFile file(report);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(csv.toUtf8());
    file.close();
    QFile::remove(ScanJournal::pathFor(report));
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

TARVEL_GUI_TEST_MAIN(TestWindowManager)
#include "tst_wm.moc"
