// The window's shell: help panels, and the placement that brings the window back where it was.
#include "Application.h"
#include "BrowserProfiles.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"

#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

class TestShell final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpTextsAreLoaded();
    void helpPanelsShrinkAndWiden();
    void placementRoundTrip();
    void maximisedWindowComesBackMaximised();
    void damagedFileOpensWithOwnLayoutAndIsMended();

private:
    std::unique_ptr<TForm1> makeWindow();

    QTemporaryDir m_folder;
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<BrowserProfiles> m_profiles;
};

void TestShell::initTestCase()
{
    setUpApplication();
    m_profiles = std::make_unique<BrowserProfiles>();
}

std::unique_ptr<TForm1> TestShell::makeWindow()
{
    WindowOptions options(QStringLiteral("http://127.0.0.1:9/"), 200);
    options.placementFolder = m_folder.path();
    options.placementFallbackFolder = m_folder.filePath("config");
    return std::make_unique<TForm1>(options, *m_profiles, m_dialogs);
}

void TestShell::helpTextsAreLoaded()
{
    auto window = makeWindow();
    const std::pair<QTextEdit *, const char *> helps[] = {
        {ctl<QTextEdit>(*window, "RichEdit1"), "Creating the Report"},
        {ctl<QTextEdit>(*window, "RichEdit2"), "Loading the Report"},
        {ctl<QTextEdit>(*window, "RichEdit3"), "Checking the Results"}};
    for (const auto &[box, title] : helps) {
        QVERIFY2(box->toPlainText().startsWith(QLatin1String(title)), qPrintable(box->toPlainText().left(80)));
        QVERIFY(!box->toPlainText().contains(box->objectName()));
    }
    // The pictures are real images from the resources, not broken links.
    QVERIFY(!ctl<QTextEdit>(*window, "RichEdit1")
                 ->document()
                 ->resource(QTextDocument::ImageResource, QUrl(":/help/download.png"))
                 .isNull());
    QCOMPARE(ctl<QTextEdit>(*window, "RichEdit3")->font().family(), QStringLiteral("Calibri"));
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestShell::helpPanelsShrinkAndWiden()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    CaptionPanel *panel = ctl<CaptionPanel>(*window, "JvCaptionPanel1");
    QCOMPARE(panel->width(), 350);
    QTest::mouseClick(panel->captionButton(CaptionPanel::Button::Minimise), Qt::LeftButton);
    QTRY_COMPARE(panel->width(), 40);
    QTest::mouseClick(panel->captionButton(CaptionPanel::Button::Restore), Qt::LeftButton);
    QTRY_COMPARE(panel->width(), 300); // narrower than at start: every panel restores to 300
    // Restore without a minimise first sets 300 too.
    ctl<QTabWidget>(*window, "JvPageControl1")->setCurrentIndex(1);
    ctl<CaptionPanel>(*window, "JvCaptionPanel2")->setFixedWidth(120);
    QTest::mouseClick(ctl<CaptionPanel>(*window, "JvCaptionPanel2")->captionButton(CaptionPanel::Button::Restore),
                      Qt::LeftButton);
    QTRY_COMPARE(ctl<CaptionPanel>(*window, "JvCaptionPanel2")->width(), 300);
}

void TestShell::placementRoundTrip()
{
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    QRect moved;
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->centralWidget()->size(), QSize(916, 441)); // first start: the layout's own size
        window->setGeometry(120, 90, 1000, 520);
        QTRY_COMPARE(window->geometry(), QRect(120, 90, 1000, 520));
        moved = window->normalGeometry();
        QVERIFY(window->close());
    }
    const QString ini = m_folder.filePath("Tarvel_Doveruve.ini");
    QVERIFY(QFile::exists(ini));
    QVERIFY(!QFile::exists(m_folder.filePath("Tarvel_Doveruve.~ini")));
    QVERIFY(QFile::exists(m_folder.filePath("Tarvel_Doveruve.~001~")));

    auto again = makeWindow();
    again->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.get()));
    QTRY_COMPARE(again->normalGeometry(), moved);
    QVERIFY(!again->isMaximized());
}

void TestShell::maximisedWindowComesBackMaximised()
{
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->setGeometry(60, 70, 950, 500);
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QVERIFY(window->close());
    }
    QFile file(m_folder.filePath("Tarvel_Doveruve.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("ShowCmd=3\r\n"), text);
    QVERIFY2(text.contains("NormPos=60,70,1010,570\r\n"), text);

    auto again = makeWindow();
    again->show();
    QTRY_VERIFY(again->isMaximized());
    QCOMPARE(again->normalGeometry(), QRect(60, 70, 950, 500));
}

void TestShell::damagedFileOpensWithOwnLayoutAndIsMended()
{
    QFile file(m_folder.filePath("Tarvel_Doveruve.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Form1]\r\nShowCmd=banana\r\nNormPos=1,2\r\nNormPos(99x99)=x\r\n");
    file.close();
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->centralWidget()->size(), QSize(916, 441));
        QVERIFY(!window->isMaximized());
        QVERIFY(window->close());
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("ShowCmd=1\r\n") && text.contains("NormPos="), text);
    QVERIFY(!text.contains("banana"));
    QVERIFY(m_dialogs->errors.isEmpty());
}

TARVEL_GUI_TEST_MAIN(TestShell)
#include "tst_shell.moc"
