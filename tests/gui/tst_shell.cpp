// The window's shell: help panels, and the placement that brings the window back where it was.
#include "Application.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"

#include "FileIO.h"
#include "JournalLock.h"
#include "ListFile.h"
#include "PlacementFile.h"
#include "ScanJournal.h"
#include "ScanPass.h"
#include "ScanSession.h"
#include "TarvelAddress.h"

#include <QAccessible>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <sys/mount.h>
#include <unistd.h>

namespace {
const QString kScanningAddress = QStringLiteral("http://127.0.0.1:9/"); // nothing answers there
} // namespace

class TestShell final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpTextsAreLoaded();
    void helpPanelsShrinkAndWiden();
    void placementRoundTrip();
    void maximisedWindowComesBackMaximised();
    void damagedFileOpensWithOwnLayoutAndIsMended();
    void statusFitsAndIsHeard();
    void labelsSayWhatTheyShow();
    void computerStaysAwakeOnlyWhileScanning();
    void closingDuringScanAsksFirst();
    void changedTicksAreNotDroppedAtClose_data();
    void changedTicksAreNotDroppedAtClose();
    void earlierScanIsOfferedAgain();
    void aMovedFolderGoesOnWithItsScan();
    void aReportIsScannedByOneCopyAtATime();
    void aReportOnAReadOnlyDiskScansNothing();
    void aJournalOfAnotherAddressAsksBeforeGoingOn();
    void aClaimLastsAsLongAsItsScan();
    void aProgramForEveryPracticeAsksItsAddress();
    void anAddressThatCannotBeKeptServesThisRun();
    void anAddressSetOnTheCommandLineIsSaidSo();
    void theProgramTakesItsAddressFromTheCommandLineOrBesideIt();

private:
    std::unique_ptr<TForm1> makeWindow();
    // A window whose scans wait (nothing answers, a long settle delay) and never touch the computer's sleep.
    std::unique_ptr<TForm1> makeScanningWindow(const QString &address = kScanningAddress);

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
    // Every picture of the help has its copy for screens of twice the pixels, the same picture at twice the size,
    // and a screen of twice the pixels draws that copy: as many dots as the picture is wide, each of its own.
    for (const auto &[box, title] : helps) {
        Q_UNUSED(title);
        for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat picture = it.fragment().charFormat().toImageFormat();
                if (!picture.isValid())
                    continue;
                const QSize once = QImageReader(picture.name()).size();
                QString sharp = picture.name();
                sharp.replace(QLatin1String(".png"), QLatin1String("@2x.png"));
                QVERIFY2(once.isValid(), qPrintable(picture.name()));
                // (Twice the size to a dot: each is scaled from a picture of its own screen.)
                const QSize twiceOnce = QImageReader(sharp).size();
                QVERIFY2(qAbs(twiceOnce.width() - 2 * once.width()) <= 1 &&
                             qAbs(twiceOnce.height() - 2 * once.height()) <= 1,
                         qPrintable(sharp));
            }
        }
    }
    QTextDocument help;
    help.setHtml(QStringLiteral("<img src=\":/help/scan.png\"/>"));
    const QSize scan = QImageReader(QStringLiteral(":/help/scan.png")).size();
    QImage twice(scan * 2 + QSize(40, 40), QImage::Format_ARGB32);
    twice.setDevicePixelRatio(2);
    twice.fill(Qt::white);
    {
        QPainter painter(&twice);
        help.drawContents(&painter);
    }
    // Drawn from the sharp copy, the picture's dots are not pairs of equal dots as an enlarged one's would be.
    const QImage sharpCopy(QStringLiteral(":/help/scan@2x.png"));
    // Where the line puts it, within the page's margin and the line's own space above it.
    int best = 0, compared = 0;
    for (int dy = 0; dy <= 24; ++dy) {
        for (int dx = 0; dx <= 12; ++dx) {
            int same = 0;
            compared = 0;
            for (int y = 0; y < sharpCopy.height(); y += 3)
                for (int x = 0; x < sharpCopy.width(); x += 3, ++compared)
                    same += twice.pixel(dx + x, dy + y) == sharpCopy.pixel(x, y);
            best = qMax(best, same);
        }
    }
    QVERIFY2(best > compared * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(best).arg(compared)));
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
    // Narrow, it shows its Restore button whole and none of its text squeezed to a letter a line.
    QToolButton *restore = panel->captionButton(CaptionPanel::Button::Restore);
    QVERIFY(restore->isVisible());
    QTRY_VERIFY2(panel->rect().contains(QRect(restore->mapTo(panel, QPoint(0, 0)), restore->size())),
                 qPrintable(QStringLiteral("%1 + %2 in %3")
                                .arg(restore->mapTo(panel, QPoint(0, 0)).x())
                                .arg(restore->width())
                                .arg(panel->width())));
    QVERIFY(!ctl<QTextEdit>(*window, "RichEdit1")->isVisible());
    QTest::mouseClick(panel->captionButton(CaptionPanel::Button::Restore), Qt::LeftButton);
    QTRY_COMPARE(panel->width(), 300); // narrower than at start: every panel restores to 300
    QVERIFY(ctl<QTextEdit>(*window, "RichEdit1")->isVisible());
    QVERIFY(panel->captionButton(CaptionPanel::Button::Minimise)->isVisible());
    // Dragged nearly shut (wider than minimised, too narrow for a line of words): the same as minimised.
    auto *beside = ctl<QSplitter>(*window, "Splitter_Help1");
    QSplitterHandle *handle = beside->handle(1);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, handle->rect().center() + QPoint(210, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center() + QPoint(210, 0));
    QTRY_COMPARE(panel->width(), 90);
    QTRY_VERIFY(!ctl<QTextEdit>(*window, "RichEdit1")->isVisible());
    QVERIFY(panel->captionButton(CaptionPanel::Button::Restore)->isVisible());
    QTest::mouseClick(panel->captionButton(CaptionPanel::Button::Restore), Qt::LeftButton);
    QTRY_VERIFY(ctl<QTextEdit>(*window, "RichEdit1")->isVisible());
    // Restore without a minimise first sets 300 too.
    ctl<QTabWidget>(*window, "JvPageControl1")->setCurrentIndex(1);
    // Dragged narrower first, by the border beside it.
    QSplitterHandle *border = ctl<QSplitter>(*window, "Splitter_Help2")->handle(1);
    const QPoint grip = border->rect().center();
    QTest::mousePress(border, Qt::LeftButton, {}, grip);
    QTest::mouseMove(border, grip + QPoint(180, 0));
    QTest::mouseRelease(border, Qt::LeftButton, {}, grip + QPoint(180, 0));
    QTRY_COMPARE(ctl<CaptionPanel>(*window, "JvCaptionPanel2")->width(), 120);
    QTest::mouseClick(ctl<CaptionPanel>(*window, "JvCaptionPanel2")->captionButton(CaptionPanel::Button::Restore),
                      Qt::LeftButton);
    QTRY_COMPARE(ctl<CaptionPanel>(*window, "JvCaptionPanel2")->width(), 300);
}

void TestShell::placementRoundTrip()
{
    QFile::remove(m_folder.filePath("Tarvel_Doveruve.ini"));
    QRect moved;
    QList<int> dragged;
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A first start: four fifths of the 1920 x 1080 screen, centred.
        QCOMPARE(window->geometry(), QRect(192, 108, 1536, 864));
        window->setGeometry(120, 90, 1000, 520);
        QTRY_COMPARE(window->geometry(), QRect(120, 90, 1000, 520));
        moved = window->normalGeometry();
        // The border between the grid and the scan view dragged 100 px to the left: kept too.
        ctl<QTabWidget>(*window, "JvPageControl1")->setCurrentIndex(1);
        auto *splitter = ctl<QSplitter>(*window, "JvxSplitter1");
        QTRY_VERIFY(splitter->sizes().constFirst() > 200);
        const int gridBefore = splitter->sizes().constFirst();
        QSplitterHandle *border = splitter->handle(1);
        const QPoint grip(border->width() / 2, border->height() / 2);
        QTest::mousePress(border, Qt::LeftButton, {}, grip);
        QTest::mouseMove(border, grip - QPoint(100, 0));
        QTest::mouseRelease(border, Qt::LeftButton, {}, grip - QPoint(100, 0));
        dragged = splitter->sizes();
        QCOMPARE(dragged.constFirst(), gridBefore - 100);
        // And the help panel beside the page made wider by 60 px.
        QSplitterHandle *helpBorder = ctl<QSplitter>(*window, "Splitter_Help2")->handle(1);
        QTest::mousePress(helpBorder, Qt::LeftButton, {}, grip);
        QTest::mouseMove(helpBorder, grip - QPoint(60, 0));
        QTest::mouseRelease(helpBorder, Qt::LeftButton, {}, grip - QPoint(60, 0));
        QCOMPARE(ctl<CaptionPanel>(*window, "JvCaptionPanel2")->width(), 360);
        dragged = splitter->sizes(); // the grid gave up the help's room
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
    ctl<QTabWidget>(*again, "JvPageControl1")->setCurrentIndex(1);
    QTRY_COMPARE(ctl<QSplitter>(*again, "JvxSplitter1")->sizes(), dragged);
    QTRY_COMPARE(ctl<CaptionPanel>(*again, "JvCaptionPanel2")->width(), 360);
    // The window made narrower: the page gives up its room, the help keeps its width.
    again->resize(again->width() - 50, again->height());
    QTRY_COMPARE(ctl<CaptionPanel>(*again, "JvCaptionPanel2")->width(), 360);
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
        QCOMPARE(window->geometry(), QRect(192, 108, 1536, 864)); // as at a first start
        QVERIFY(!window->isMaximized());
        QVERIFY(window->close());
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("ShowCmd=1\r\n") && text.contains("NormPos="), text);
    QVERIFY(!text.contains("banana"));
    QVERIFY(m_dialogs->errors.isEmpty());
}

namespace {

QList<std::pair<QObject *, QAccessible::Event>> g_accessibleEvents;

void recordAccessibleEvent(QAccessibleEvent *event)
{
    g_accessibleEvents.append({event->object(), event->type()});
}

} // namespace

void TestShell::statusFitsAndIsHeard()
{
    // At the window's starting size, each state's message fits its line, and a screen reader hears it whole. The
    // window tells the screen reader through a seam of its own: the offscreen platform has no screen reader.
    WindowOptions options(QStringLiteral("http://127.0.0.1:9/"), 200);
    options.placementFolder = m_folder.path();
    options.placementFallbackFolder = m_folder.filePath("config");
    options.screenReader = recordAccessibleEvent;
    auto window = std::make_unique<TForm1>(options, *m_profiles, m_dialogs);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    ctl<QTabWidget>(*window, "JvPageControl1")->setCurrentIndex(1);
    // The layout's own size, the smallest a user would make it: the messages fit there, so they fit anywhere.
    window->resize(916, 441);
    QTRY_COMPARE(window->centralWidget()->size(), QSize(916, 441));
    QLabel *status = ctl<QLabel>(*window, "Label_Scan_Status");

    ScanPass &scan = window->scan();
    const QString refused = QStringLiteral("net::ERR_CONNECTION_REFUSED");
    const std::pair<QString, std::function<void()>> states[] = {
        {"scanning",
         [&] {
             window->scanSession().start(
                 std::make_shared<const ReportTable>(ReportTable::parse("a,b,c,d,e\r\n1,Ann,Lee,6501,Rex\r\n")),
                 "COHAT", m_folder.path(), {});
             QVERIFY(window->scanSession().isRunning());
             // The longest figures a long report gives: row 1196 of 1200, four pages at once.
             ScanProgress progress;
             progress.row = 1196;
             progress.reportRows = 1200;
             progress.position = 1195;
             progress.maximum = 1201;
             progress.matches = 317;
             progress.failures = 12;
             progress.emptyHistories = 40;
             progress.pagesAtOnce = 4;
             progress.msLeft = 125 * 60000;
             emit scan.progressChanged(progress);
         }},
        {"paused for a sign-in", [&] { emit scan.signInNeeded(1196); }},
        {"cannot reach Tarvel", [&] { emit scan.tarvelUnreachable(1196, refused); }},
        {"complete with failures", [&] { emit scan.finished(true, 12); }},
        {"stopped", [&] { emit scan.finished(false, 0); }}};
    for (const auto &[state, enter] : states) {
        g_accessibleEvents.clear();
        enter();
        const QString full = status->toolTip();
        QVERIFY2(!full.isEmpty(), qPrintable(state));
        const QRect needed = status->fontMetrics().boundingRect(
            QRect(0, 0, status->contentsRect().width(), 100000), Qt::TextWordWrap, status->text());
        QVERIFY2(needed.height() <= status->contentsRect().height(),
                 qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                .arg(state, status->text())
                                .arg(needed.height())
                                .arg(status->contentsRect().height())));
        // The messages are short enough to show whole; only a note about the report may be cut.
        QCOMPARE(status->text(), full);
        QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(status);
        QCOMPARE(heard->text(QAccessible::Name), full);
        // The change is announced.
        QVERIFY2(g_accessibleEvents.contains({status, QAccessible::NameChanged}), qPrintable(state));
    }
    QVERIFY(status->toolTip().contains(QStringLiteral("stopped")));
}

void TestShell::labelsSayWhatTheyShow()
{
    // A label whose text is the information must not hide it behind a fixed name.
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(label);
        QVERIFY(heard);
        QTextDocument shown;
        shown.setHtml(label->text());
        const QString text = label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())
                                 ? label->text()
                                 : shown.toPlainText();
        QVERIFY2(heard->text(QAccessible::Name) == text || heard->text(QAccessible::Name) == label->toolTip(),
                 qPrintable(label->objectName() + ": " + heard->text(QAccessible::Name)));
    }
}

namespace {

struct FakeWakefulness final : Wakefulness {
    QStringList calls;
    void keepAwake(const QString &) override { calls << "awake"; }
    void allowSleep() override { calls << "sleep"; }
};

} // namespace

std::unique_ptr<TForm1> TestShell::makeScanningWindow(const QString &address)
{
    WindowOptions options(address, 60000);
    options.placementFolder = m_folder.path();
    options.wakefulness = std::make_shared<FakeWakefulness>();
    return std::make_unique<TForm1>(options, *m_profiles, m_dialogs);
}

void TestShell::computerStaysAwakeOnlyWhileScanning()
{
    // A real scan against the stand-in: the patient's page asks for a sign-in every time, then Tarvel goes away.
    PracticeServer server;
    QVERIFY2(server.start({"--auto-sign-in", "--fault", "signin:6501"}), qPrintable(server.error()));
    auto wakefulness = std::make_shared<FakeWakefulness>();
    WindowOptions options(server.baseAddress(), 200);
    options.placementFolder = m_folder.path();
    options.wakefulness = wakefulness;
    TForm1 window(options, *m_profiles, m_dialogs);
    window.show();
    QFile report(m_folder.filePath("awake.csv"));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n1,Ann,Lee,6501,Rex\r\n");
    report.close();
    QFile::remove(ScanJournal::pathFor(report.fileName()));
    const auto paused = [&] { return window.scan().state() == ScanPass::State::Paused; };
    m_dialogs->openAnswers.enqueue(report.fileName());
    window.ActionLoadReportExecute();
    QCOMPARE(wakefulness->calls, QStringList{"awake"});
    // Paused for the sign-in: the user is needed, the computer may sleep.
    QTRY_VERIFY_WITH_TIMEOUT(paused(), kWebTimeout);
    QCOMPARE(wakefulness->calls, (QStringList{"awake", "sleep"}));
    window.Button_ResumeClick();
    QCOMPARE(wakefulness->calls.constLast(), QStringLiteral("awake"));
    QTRY_VERIFY_WITH_TIMEOUT(paused(), kWebTimeout); // still asks
    QCOMPARE(wakefulness->calls.constLast(), QStringLiteral("sleep"));
    window.Button_StopClick();
    QCOMPARE(wakefulness->calls.constLast(), QStringLiteral("sleep"));
    // Tarvel goes away; the stopped row, retried, cannot reach it: paused again.
    server.stop();
    window.Button_RetryClick();
    QCOMPARE(wakefulness->calls.constLast(), QStringLiteral("awake"));
    QTRY_VERIFY_WITH_TIMEOUT(paused(), kWebTimeout);
    QVERIFY2(ctl<QLabel>(window, "Label_Scan_Status")->toolTip().contains("did not answer at that address"),
             qPrintable(ctl<QLabel>(window, "Label_Scan_Status")->toolTip()));
    QCOMPARE(wakefulness->calls.constLast(), QStringLiteral("sleep"));
    window.Button_StopClick();
    // Awake exactly while the scan ran: from each start or Resume to the pause or the stop after it.
    QCOMPARE(wakefulness->calls,
             (QStringList{"awake", "sleep", "awake", "sleep", "sleep", "awake", "sleep", "sleep"}));
}

void TestShell::closingDuringScanAsksFirst()
{
    const auto scanning = [&](TForm1 &window) {
        QFile report(m_folder.filePath("closing.csv"));
        if (!report.open(QIODevice::WriteOnly))
            return false;
        report.write("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n1,Ann,Lee,6501,Rex\r\n"
                     "1,Ann,Lee,6502,Bo\r\n");
        report.close();
        m_dialogs->openAnswers.enqueue(report.fileName());
        window.ActionLoadReportExecute();
        return window.scan().isRunning();
    };
    WindowOptions options(QStringLiteral("http://127.0.0.1:9/"), 60000);
    options.placementFolder = m_folder.path();
    options.wakefulness = std::make_shared<FakeWakefulness>();
    {
        TForm1 window(options, *m_profiles, m_dialogs);
        window.show();
        QVERIFY(scanning(window));
        m_dialogs->questions.clear();
        QVERIFY(!window.close()); // "Cancel": the scan goes on
        QCOMPARE(m_dialogs->questions, QStringList{"A scan is running (row 1 of 2). Stop it and close? It can be "
                                                   "resumed the next time this report is opened."});
        QVERIFY(window.scan().isRunning());
        m_dialogs->askAnswers.enqueue(0);
        QVERIFY(window.close());
        QVERIFY(!window.scan().isRunning());
    }
    {
        // Paused because Tarvel cannot be reached: the question says so, Cancel leaves the pause as it was, and
        // closing keeps the journal the question promises a resume from.
        QFile::remove(m_folder.filePath("closing.csv.scan-journal"));
        WindowOptions quick = options;
        quick.settleDelayMs = 200;
        TForm1 window(quick, *m_profiles, m_dialogs);
        window.show();
        QVERIFY(scanning(window));
        QTRY_VERIFY_WITH_TIMEOUT(window.scan().state() == ScanPass::State::Paused, kWebTimeout);
        m_dialogs->questions.clear();
        QVERIFY(!window.close());
        // (The row it waits at: the first of those that could not reach Tarvel alike.)
        QCOMPARE(m_dialogs->questions, QStringList{QStringLiteral("A scan is paused (row %1 of 2). Stop it and "
                                                                  "close? It can be resumed the next time this "
                                                                  "report is opened.")
                                                       .arg(window.Current_Record)});
        QCOMPARE(window.scan().state(), ScanPass::State::Paused);
        QVERIFY(ctl<QPushButton>(window, "Button_Resume")->isEnabled());
        m_dialogs->askAnswers.enqueue(0);
        QVERIFY(window.close());
        QVERIFY(!window.scan().isRunning());
        QVERIFY(QFile::exists(m_folder.filePath("closing.csv.scan-journal")));
    }
    {
        // The end of the session stops the scan and closes without a word (a scan of its own: no earlier one is
        // offered, whatever the pause before left in the journal).
        QFile::remove(m_folder.filePath("closing.csv.scan-journal"));
        TForm1 window(options, *m_profiles, m_dialogs);
        window.show();
        QVERIFY(scanning(window));
        m_dialogs->questions.clear();
        window.closeForSessionEnd();
        QVERIFY(window.isHidden());
        QVERIFY(!window.scan().isRunning());
        QVERIFY(m_dialogs->questions.isEmpty());
    }
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestShell::earlierScanIsOfferedAgain()
{
    // A report whose scan was cut off after three of its four patients: two matches (one ticked), a failure.
    QTemporaryDir dir;
    const QString reportPath = dir.filePath("resume.csv");
    QFile report(reportPath);
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n1,Ann,Lee,6501,Rex\r\n"
                 "2,Bo,Ng,6502,Tib\r\n3,Cy,Po,6503,Max\r\n4,Di,Ra,6504,Pip\r\n");
    report.close();
    ScanJournal::Header header;
    header.report = ScanJournal::identify(reportPath);
    header.term = QStringLiteral("dental");
    header.address = kScanningAddress; // the address the window scans
    const QByteArray journal =
        ScanJournal::headerLines(header) + ScanJournal::outcomeLine({1, "6501", ScanJournal::Outcome::Match, {}}) +
        ScanJournal::outcomeLine({2, "6502", ScanJournal::Outcome::Failed, "The page has no patient history."}) +
        ScanJournal::outcomeLine({3, "6503", ScanJournal::Outcome::Match, {}}) +
        ScanJournal::tickLine("6503", true);
    const QString journalPath = ScanJournal::pathFor(reportPath);
    const auto writeJournal = [&](const QByteArray &bytes) {
        QFile file(journalPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    for (const char *id : {"6501", "6503"}) {
        QFile page(dir.filePath(QString::fromLatin1(id) + ".html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body>\r\ndental\r\n</body></html>");
    }
    WindowOptions options(QStringLiteral("http://127.0.0.1:9/"), 60000);
    options.placementFolder = m_folder.path();
    options.wakefulness = std::make_shared<FakeWakefulness>();
    TForm1 window(options, *m_profiles, m_dialogs);
    auto *term = ctl<QLineEdit>(window, "Edit_Search_Term");
    auto *failedRows = ctl<QListWidget>(window, "List_Failed_Rows");
    const auto load = [&](int answer) {
        m_dialogs->questions.clear();
        m_dialogs->openAnswers.enqueue(reportPath);
        m_dialogs->askAnswers.enqueue(answer);
        window.guarded([&] { window.ActionLoadReportExecute(); });
    };
    writeJournal(journal);

    // Cancel: nothing changes, nothing starts.
    term->setText("COHAT");
    load(2);
    // The question names the earlier scan's term, and the row it goes on with: the row the status line and
    // the close question named while it ran.
    QCOMPARE(m_dialogs->questions, QStringList{"An earlier scan of this report for \u201c"
                                               "dental\u201d stopped at "
                                               "row 4 of 4 (2 matches so far). Resume it, or start again?"});
    QVERIFY(!window.scan().isRunning());
    QCOMPARE(window.results().list().size(), 0);

    // Resume: the results, their tick, the failed row and the term come back; the scan goes on at row 4.
    load(0);
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.Current_Record, 4);
    QCOMPARE(term->text(), QStringLiteral("dental"));
    QVERIFY(term->isReadOnly());
    const ResultList &list = window.results().list();
    QCOMPARE(list.patientIds(), (QStringList{"6501", "6503"}));
    QCOMPARE(list.node(1).text, QStringLiteral("Ann Lee"));
    QVERIFY(!list.node(0).checked);
    QVERIFY(list.node(3).checked);
    QCOMPARE(failedRows->count(), 1);
    QCOMPARE(failedRows->item(0)->text(), QStringLiteral("Row 2, patient 6502: The page has no patient history."));
    window.Button_StopClick();

    // Start again: the old journal is kept as the backup, a new one begun with the box's term.
    writeJournal(journal);
    term->setReadOnly(false);
    term->setText("COHAT");
    load(1);
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.results().list().size(), 0);
    QCOMPARE(fileBytes(ScanJournal::backupPathFor(reportPath)), journal);
    QCOMPARE(ScanJournal::parse(fileBytes(journalPath)).header.term, QStringLiteral("COHAT"));
    window.Button_StopClick();

    // A journal of another report of that name (the file changed since) is never resumed, and the user is
    // told why the scan starts again.
    header.report.sha256 = QByteArray(64, '0');
    writeJournal(ScanJournal::headerLines(header) +
                 ScanJournal::outcomeLine({1, "6501", ScanJournal::Outcome::Match, {}}));
    load(1);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY2(m_dialogs->questions.first().startsWith("An earlier scan of a report by this name, for \u201c"
                                                     "dental"
                                                     "\u201d, cannot go on: the report has changed since."),
             qPrintable(m_dialogs->questions.first()));
    QVERIFY(!window.scan().isRunning()); // "Cancel"
    load(0);
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.results().list().size(), 0);
    window.Button_StopClick();
    header.report = ScanJournal::identify(reportPath);

    // A completed scan's results can be restored.
    writeJournal(journal + ScanJournal::outcomeLine({4, "6504", ScanJournal::Outcome::NoMatch, {}}));
    load(0);
    QCOMPARE(m_dialogs->questions, QStringList{"An earlier scan of this report for \u201c"
                                               "dental\u201d was "
                                               "completed (2 matches). Restore its results, or start again?"});
    QVERIFY(!window.scan().isRunning());
    QCOMPARE(window.results().list().patientIds(), (QStringList{"6501", "6503"}));
    QCOMPARE(failedRows->count(), 1);
}

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

const QByteArray kFourPatients = "Client ID,First Name,Last Name,Patient ID,Patient Name\r\n1,Ann,Lee,6501,Rex\r\n"
                                 "2,Bo,Ng,6502,Tib\r\n3,Cy,Po,6503,Max\r\n4,Di,Ra,6504,Pip\r\n";

} // namespace

void TestShell::changedTicksAreNotDroppedAtClose_data()
{
    QTest::addColumn<QString>("list"); // the list in hand: "opened" from week.dat, "in part" (its check file
                                       // names a node that is not there), "restored" from a completed scan's
                                       // journal, "restored, saved" and then saved as week.dat
    QTest::addColumn<bool>("tick");    // the second patient ticked before closing
    QTest::addColumn<QString>("how");  // "close", "session end" (nobody to ask), "load report" (a new list)
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("file");      // where the ticks end up
    QTest::addColumn<QByteArray>("checks"); // the check file there after closing
    QTest::newRow("opened, Save") << "opened" << true << "close" << QList<int>{0} << true << true << "week.dat"
                                  << QByteArray("0\r\n3\r\n");
    QTest::newRow("opened, Don't save")
        << "opened" << true << "close" << QList<int>{1} << true << true << "week.dat" << QByteArray("0\r\n");
    QTest::newRow("opened, Cancel") << "opened" << true << "close" << QList<int>{2} << true << false << "week.dat"
                                    << QByteArray("0\r\n");
    QTest::newRow("opened, the box closed")
        << "opened" << true << "close" << QList<int>{} << true << false << "week.dat" << QByteArray("0\r\n");
    QTest::newRow("opened, nothing changed")
        << "opened" << false << "close" << QList<int>{} << false << true << "week.dat" << QByteArray("0\r\n");
    // Never written back over the file it was read from in part: Save asks where.
    QTest::newRow("read in part, Save") << "in part" << true << "close" << QList<int>{0} << true << true
                                        << "other.dat" << QByteArray("0\r\n3\r\n");
    // The session ends: nobody to ask, the list's own file is written.
    QTest::newRow("opened, the session ends") << "opened" << true << "session end" << QList<int>{} << false << true
                                              << "week.dat" << QByteArray("0\r\n3\r\n");
    // A report loaded scans into a new list: asked before the report is chosen; Cancel loads nothing.
    QTest::newRow("opened, a report loaded, Cancel") << "opened" << true << "load report" << QList<int>{2} << true
                                                     << false << "week.dat" << QByteArray("0\r\n");
    QTest::newRow("opened, a report loaded, Save") << "opened" << true << "load report" << QList<int>{0} << true
                                                   << true << "week.dat" << QByteArray("0\r\n3\r\n");
    // The journal keeps every tick: nothing to ask.
    QTest::newRow("a scan's list") << "restored" << true << "close" << QList<int>{} << false << true << ""
                                   << QByteArray();
    // Saved, the journal is gone: the list file is all that keeps the ticks.
    QTest::newRow("a scan's list, saved") << "restored, saved" << true << "close" << QList<int>{0} << true << true
                                          << "week.dat" << QByteArray("0\r\n3\r\n");
}

void TestShell::changedTicksAreNotDroppedAtClose()
{
    QFETCH(QString, list);
    QFETCH(bool, tick);
    QFETCH(QString, how);
    QFETCH(QList<int>, answers);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString listPath = dir.filePath("week.dat");
    const QByteArray listBytes = "6501\r\n\tAnn Lee\r\n\tRex\r\n6502\r\n\tBo Ng\r\n\tTib\r\n";
    writeBytes(listPath, listBytes);
    writeBytes(ListFile::checkFilePath(listPath), list == "in part" ? "0\r\n9\r\n" : "0\r\n");
    writeBytes(dir.filePath("report.csv"), kFourPatients);
    const std::unique_ptr<TForm1> window = makeScanningWindow();
    window->show();
    m_dialogs->questions.clear();
    m_dialogs->errors.clear();
    if (list.startsWith("restored")) {
        // A completed scan of the report found 6501 (ticked) and 6502.
        ScanJournal::Header header;
        header.report = ScanJournal::identify(dir.filePath("report.csv"));
        header.term = QStringLiteral("COHAT");
        header.address = kScanningAddress;
        QByteArray journal = ScanJournal::headerLines(header);
        for (int row = 1; row <= 4; ++row)
            journal +=
                ScanJournal::outcomeLine({row,
                                          QString::number(6500 + row),
                                          row <= 2 ? ScanJournal::Outcome::Match : ScanJournal::Outcome::NoMatch,
                                          {}});
        writeBytes(ScanJournal::pathFor(dir.filePath("report.csv")),
                   journal + ScanJournal::tickLine("6501", true));
        for (const char *id : {"6501", "6502"})
            writeBytes(dir.filePath(QString::fromLatin1(id) + ".html"), "<html><body>\r\nCOHAT\r\n</body></html>");
        QFile::remove(listPath);
        QFile::remove(ListFile::checkFilePath(listPath));
        m_dialogs->openAnswers.enqueue(dir.filePath("report.csv"));
        m_dialogs->askAnswers.enqueue(0); // Restore
        window->guarded([&] { window->ActionLoadReportExecute(); });
        QCOMPARE(window->results().list().patientIds(), (QStringList{"6501", "6502"}));
        if (list == "restored, saved") {
            m_dialogs->saveAnswers.enqueue(listPath);
            window->guarded([&] { window->Action_Save_ListExecute(); });
            QVERIFY(!QFileInfo::exists(ScanJournal::pathFor(dir.filePath("report.csv"))));
        }
    } else {
        m_dialogs->openAnswers.enqueue(listPath);
        window->guarded([&] { window->Action_Open_ListExecute(); });
        QCOMPARE(window->results().list().patientIds(), (QStringList{"6501", "6502"}));
        QCOMPARE(m_dialogs->errors, list == "in part" ? QStringList{"Invalid index"} : QStringList());
    }
    m_dialogs->questions.clear();
    m_dialogs->errors.clear();
    if (tick)
        window->results().setChecked(3, true);
    for (int answer : answers)
        m_dialogs->askAnswers.enqueue(answer);
    m_dialogs->saveAnswers.enqueue(dir.filePath("other.dat")); // a list that has no file of its own asks for one
    if (how == "session end") {
        window->closeForSessionEnd();
        QTEST(window->isHidden(), "closes");
    } else if (how == "load report") {
        // "closes": the report is asked for, the question answered Save or Don't save.
        m_dialogs->openRequests.clear();
        window->guarded([&] { window->ActionLoadReportExecute(); });
        QTEST(!m_dialogs->openRequests.isEmpty(), "closes");
    } else {
        QTEST(window->close(), "closes");
    }
    QTEST(!m_dialogs->questions.isEmpty(), "asked");
    if (!m_dialogs->questions.isEmpty())
        QCOMPARE(m_dialogs->questions.first(), QStringLiteral("Save the changes to the list?"));
    QVERIFY2(m_dialogs->questions.size() <= 1, qPrintable(m_dialogs->questions.join(u'\n')));
    QCOMPARE(m_dialogs->errors, QStringList());
    m_dialogs->askAnswers.clear();
    m_dialogs->saveAnswers.clear();
    if (file.isEmpty()) {
        // The journal has the tick.
        QVERIFY(
            ScanJournal::parse(fileBytes(ScanJournal::pathFor(dir.filePath("report.csv")))).ticks.value("6502"));
        return;
    }
    QTEST(fileBytes(ListFile::checkFilePath(dir.filePath(file))), "checks");
    // Whatever was answered, the list file itself holds the same patients.
    QCOMPARE(fileBytes(dir.filePath(file)), listBytes);
    QCOMPARE(window->results().list().node(3).checked, tick);
}

void TestShell::aMovedFolderGoesOnWithItsScan()
{
    // Report, journal and pages were moved together to another folder (another disk, a new computer).
    QTemporaryDir before, after;
    writeBytes(before.filePath("moved.csv"), kFourPatients);
    ScanJournal::Header header;
    header.report = ScanJournal::identify(before.filePath("moved.csv"));
    header.term = QStringLiteral("dental");
    header.address = kScanningAddress; // the address the window scans
    writeBytes(after.filePath("moved.csv"), kFourPatients);
    writeBytes(after.filePath("moved.csv.scan-journal"),
               ScanJournal::headerLines(header) +
                   ScanJournal::outcomeLine({1, "6501", ScanJournal::Outcome::Match, {}}) +
                   ScanJournal::outcomeLine({2, "6502", ScanJournal::Outcome::NoMatch, {}}) +
                   ScanJournal::tickLine("6501", true));
    writeBytes(after.filePath("6501.html"), "<html><body>\r\ndental\r\n</body></html>");
    const std::unique_ptr<TForm1> owned = makeScanningWindow();
    TForm1 &window = *owned;
    m_dialogs->questions.clear();
    m_dialogs->openAnswers.enqueue(after.filePath("moved.csv"));
    m_dialogs->askAnswers.enqueue(0);
    window.guarded([&] { window.ActionLoadReportExecute(); });
    QCOMPARE(m_dialogs->questions, QStringList{"An earlier scan of this report for \u201c"
                                               "dental\u201d stopped at "
                                               "row 3 of 4 (1 match so far). Resume it, or start again?"});
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.results().list().patientIds(), QStringList{"6501"});
    QVERIFY(window.results().list().node(0).checked);
    QCOMPARE(window.results().list().pagesFolder(), after.path());
    // One row number: the status line and the close question name the row the resume question named.
    QVERIFY2(ctl<QLabel>(window, "Label_Scan_Status")->toolTip().startsWith("Row 3 of 4"),
             qPrintable(ctl<QLabel>(window, "Label_Scan_Status")->toolTip()));
    m_dialogs->questions.clear();
    QVERIFY(!window.close());
    QCOMPARE(m_dialogs->questions, QStringList{"A scan is running (row 3 of 4). Stop it and close? It can be "
                                               "resumed the next time this report is opened."});
    window.Button_StopClick();
}

void TestShell::aReportIsScannedByOneCopyAtATime()
{
    QTemporaryDir dir;
    const QString reportPath = dir.filePath("shared.csv");
    writeBytes(reportPath, kFourPatients);
    ScanJournal::Header header;
    header.report = ScanJournal::identify(reportPath);
    header.term = QStringLiteral("COHAT");
    header.address = kScanningAddress; // the address the window scans
    const QByteArray journal = ScanJournal::headerLines(header) +
                               ScanJournal::outcomeLine({1, "6501", ScanJournal::Outcome::Match, {}}) +
                               ScanJournal::tickLine("6501", true);
    const QString journalPath = ScanJournal::pathFor(reportPath);
    writeBytes(journalPath, journal);
    writeBytes(dir.filePath("6501.html"), "<html><body>\r\nCOHAT\r\n</body></html>");
    const std::unique_ptr<TForm1> owned = makeScanningWindow();
    TForm1 &window = *owned;
    const auto load = [&](const QString &path) {
        m_dialogs->questions.clear();
        m_dialogs->errors.clear();
        m_dialogs->openAnswers.enqueue(path);
        window.guarded([&] { window.ActionLoadReportExecute(); });
    };

    // Another copy on this computer scans the report: this one is refused before it offers anything.
    {
        JournalLock other(reportPath);
        QCOMPARE(other.tryTake(), JournalLock::Result::Taken);
        load(reportPath);
        QCOMPARE(m_dialogs->errors, QStringList{"This report is open in another copy of Tarvel Doveruve on this "
                                                "computer: close it there first."});
        QVERIFY(m_dialogs->questions.isEmpty());
        QVERIFY(!window.scan().isRunning());
        QCOMPARE(window.results().list().size(), 0);
        QCOMPARE(fileBytes(journalPath), journal);
    }

    // The other copy has let go: this one takes the report, and holds it while it stays loaded, paused,
    // stopped or not.
    m_dialogs->askAnswers.enqueue(0);
    load(reportPath);
    QVERIFY(m_dialogs->errors.isEmpty());
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY(window.scan().isRunning());
    window.Button_StopClick();
    {
        JournalLock other(reportPath);
        QCOMPARE(other.tryTake(), JournalLock::Result::HeldHere);
    }
    // Loading it again in the same window is no conflict, nor through another path to the same folder.
    m_dialogs->askAnswers.enqueue(2); // Cancel
    load(reportPath);
    QVERIFY(m_dialogs->errors.isEmpty());
    QCOMPARE(m_dialogs->questions.size(), 1);
    QTemporaryDir links;
    QVERIFY(QFile::link(dir.path(), links.filePath("shared")));
    m_dialogs->askAnswers.enqueue(0); // Resume: its scan runs
    load(links.filePath("shared/shared.csv"));
    QVERIFY(m_dialogs->errors.isEmpty());
    QVERIFY(window.scan().isRunning());
    // Opened again while its own scan runs: asked first, and Cancel leaves that scan running as it was.
    const int row = window.Current_Record;
    m_dialogs->askAnswers.enqueue(1);
    load(reportPath);
    QVERIFY(m_dialogs->errors.isEmpty());
    QCOMPARE(
        m_dialogs->questions,
        QStringList{QStringLiteral("This report is being scanned (row %1 of 4). Start its scan again from the "
                                   "first row? What it found so far is set aside; its journal is kept as "
                                   "\u201c%2\u201d.")
                        .arg(row)
                        .arg(QDir::toNativeSeparators(ScanJournal::backupPathFor(reportPath)))});
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.scan().state(), ScanPass::State::Running);
    QCOMPARE(window.Current_Record, row);
    QCOMPARE(window.results().list().patientIds(), QStringList{"6501"});
    // Start again: nothing else is asked, and the scan begins at row 1 with an empty list.
    m_dialogs->askAnswers.enqueue(0);
    load(reportPath);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.Current_Record, 1);
    QCOMPARE(window.results().list().size(), 0);
    QCOMPARE(fileBytes(ScanJournal::backupPathFor(reportPath)).left(journal.size()), journal);
    window.Button_StopClick();
    writeBytes(journalPath, journal);
    // Another report lets this one go.
    const QString otherReport = dir.filePath("other.csv");
    writeBytes(otherReport, kFourPatients);
    load(otherReport);
    QVERIFY(window.scan().isRunning());
    window.Button_StopClick();
    {
        JournalLock other(reportPath);
        QCOMPARE(other.tryTake(), JournalLock::Result::Taken);
    }

    // A claim left by a copy on another computer (a shared folder): the user decides.
    const QByteArray foreign = "4242\nTarvel_Doveruve\nreception-pc\n0123456789abcdef\n";
    writeBytes(JournalLock::pathFor(reportPath), foreign);
    m_dialogs->askAnswers.enqueue(1); // Cancel
    load(reportPath);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY2(m_dialogs->questions.first().startsWith("This report is being scanned by another copy of Tarvel "
                                                     "Doveruve, on the computer \u201creception-pc\u201d."),
             qPrintable(m_dialogs->questions.first()));
    QVERIFY(!window.scan().isRunning());
    QCOMPARE(fileBytes(JournalLock::pathFor(reportPath)), foreign);
    QCOMPARE(window.results().list().patientIds(), QStringList()); // the other report's scan found nothing
    m_dialogs->askAnswers.enqueue(0);                              // remove it
    m_dialogs->askAnswers.enqueue(0);                              // and resume
    load(reportPath);
    QCOMPARE(m_dialogs->questions.size(), 2);
    QVERIFY(window.scan().isRunning());
    QCOMPARE(window.results().list().patientIds(), QStringList{"6501"});
    QVERIFY(window.results().list().node(0).checked);
    window.Button_StopClick();
}

void TestShell::aReportOnAReadOnlyDiskScansNothing()
{
    // A report on a disk nothing can be written to (a CD, a share mounted read-only): no journal, no scan.
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("needs a file system of its own to make read-only, which only an administrator can mount");
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    writeBytes(dir.filePath("cd.csv"), kFourPatients);
    QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0);
    const std::unique_ptr<TForm1> owned = makeScanningWindow();
    TForm1 &window = *owned;
    m_dialogs->errors.clear();
    m_dialogs->openAnswers.enqueue(dir.filePath("cd.csv"));
    window.guarded([&] { window.ActionLoadReportExecute(); });
    // Refused before anything starts: no copy could be kept off the report there, nor its journal written.
    QCOMPARE(
        m_dialogs->errors,
        QStringList{"This report cannot be scanned where it is: its folder takes no new files (the disk may be "
                    "full or read-only). Free some space, or copy the report to a folder you can write in, "
                    "then open it again."});
    QVERIFY(!window.scan().isRunning());
    QCOMPARE(window.scan().table(), nullptr);
    QVERIFY(ctl<QLabel>(window, "Label_Complete")->isHidden());
    QDir::setCurrent(m_folder.path()); // leave the file system before it goes
}

void TestShell::aJournalOfAnotherAddressAsksBeforeGoingOn()
{
    QTemporaryDir dir;
    const QString reportPath = dir.filePath("region.csv");
    writeBytes(reportPath, kFourPatients);
    writeBytes(dir.filePath("6501.html"), "<html><body>\r\nCOHAT\r\n</body></html>");
    ScanJournal::Header header;
    header.report = ScanJournal::identify(reportPath);
    header.term = QStringLiteral("COHAT");
    // The same stand-in, written another way than the window's http://127.0.0.1:9/.
    header.address = QStringLiteral("http://localhost:9/");
    const QByteArray stopped = ScanJournal::headerLines(header) +
                               ScanJournal::outcomeLine({1, "6501", ScanJournal::Outcome::Match, {}}) +
                               ScanJournal::tickLine("6501", true);
    const QByteArray completed = stopped +
                                 ScanJournal::outcomeLine({2, "6502", ScanJournal::Outcome::NoMatch, {}}) +
                                 ScanJournal::outcomeLine({3, "6503", ScanJournal::Outcome::NoMatch, {}}) +
                                 ScanJournal::outcomeLine({4, "6504", ScanJournal::Outcome::NoMatch, {}});
    const QString journalPath = ScanJournal::pathFor(reportPath);
    const auto load = [&](TForm1 &window, int answer) {
        m_dialogs->questions.clear();
        m_dialogs->openAnswers.enqueue(reportPath);
        m_dialogs->askAnswers.enqueue(answer);
        window.guarded([&] { window.ActionLoadReportExecute(); });
    };
    std::unique_ptr<TForm1> window = makeScanningWindow();
    const QString goOnQuestion = QString::fromUtf8(
        "An earlier scan of this report for \u201cCOHAT\u201d stopped at row 2 of 4 (1 match so far). It was "
        "made against the Tarvel address http://localhost:9/; the address now is http://127.0.0.1:9/ (perhaps "
        "the same Tarvel, written another way). Go on with it against http://127.0.0.1:9/, or start again?");

    // A completed scan visits nothing when it is restored: offered whatever the address, ticks and all.
    writeBytes(journalPath, completed);
    load(*window, 0);
    QCOMPARE(m_dialogs->questions,
             QStringList{"An earlier scan of this report for \u201cCOHAT\u201d was completed (1 "
                         "match). Restore its results, or start again?"});
    QVERIFY(!window->scan().isRunning());
    QCOMPARE(window->results().list().patientIds(), QStringList{"6501"});
    QVERIFY(window->results().list().node(0).checked);

    // An unfinished one asks: Cancel changes nothing.
    writeBytes(journalPath, stopped);
    load(*window, 2);
    QCOMPARE(m_dialogs->questions, QStringList{goOnQuestion});
    QVERIFY(!window->scan().isRunning());
    QCOMPARE(fileBytes(journalPath), stopped);
    // Going on keeps its results and ticks, and the journal names the address it goes on against.
    load(*window, 0);
    QVERIFY(window->scan().isRunning());
    QCOMPARE(window->Current_Record, 2);
    QCOMPARE(window->results().list().patientIds(), QStringList{"6501"});
    QVERIFY(window->results().list().node(0).checked);
    window->Button_StopClick();
    QCOMPARE(ScanJournal::parse(fileBytes(journalPath)).header.address, kScanningAddress);
    // So the next time it is offered as it always was.
    load(*window, 2);
    QVERIFY2(m_dialogs->questions.value(0).endsWith("Resume it, or start again?"),
             qPrintable(m_dialogs->questions.value(0)));
    // Start again: a new scan against the address in use.
    writeBytes(journalPath, stopped);
    load(*window, 1);
    QCOMPARE(m_dialogs->questions, QStringList{goOnQuestion});
    QVERIFY(window->scan().isRunning());
    QCOMPARE(window->results().list().size(), 0);
    QCOMPARE(ScanJournal::parse(fileBytes(journalPath)).header.address, kScanningAddress);
    window->Button_StopClick();
    window.reset(); // lets the report go

    // A journal written before the address was kept was made against the address the program was built with.
    const std::unique_ptr<TForm1> built = makeScanningWindow(configuredBaseAddress());
    header.address.clear();
    writeBytes(journalPath, ScanJournal::headerLines(header) +
                                ScanJournal::outcomeLine({1, "6501", ScanJournal::Outcome::Match, {}}));
    load(*built, 0);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QVERIFY2(m_dialogs->questions.first().endsWith("stopped at row 2 of 4 (1 match so far). Resume it, or start "
                                                   "again?"),
             qPrintable(m_dialogs->questions.first()));
    QVERIFY(built->scan().isRunning());
    QCOMPARE(built->results().list().patientIds(), QStringList{"6501"});
    built->Button_StopClick();
}

void TestShell::aClaimLastsAsLongAsItsScan()
{
    QTemporaryDir dir;
    const QString reportPath = dir.filePath("week.csv");
    writeBytes(reportPath, kFourPatients);
    writeBytes(dir.filePath("6501.html"), "<html><body>\r\nCOHAT\r\n</body></html>");
    ScanJournal::Header header;
    header.report = ScanJournal::identify(reportPath);
    header.term = QStringLiteral("COHAT");
    header.address = kScanningAddress;
    QByteArray completed = ScanJournal::headerLines(header);
    for (int row = 1; row <= 4; ++row)
        completed +=
            ScanJournal::outcomeLine({row,
                                      QString::number(6500 + row),
                                      row == 1 ? ScanJournal::Outcome::Match : ScanJournal::Outcome::NoMatch,
                                      {}});
    writeBytes(ScanJournal::pathFor(reportPath), completed);
    const auto load = [&](TForm1 &window, const QString &path, QList<int> answers) {
        m_dialogs->questions.clear();
        m_dialogs->errors.clear();
        m_dialogs->openAnswers.enqueue(path);
        for (int answer : answers)
            m_dialogs->askAnswers.enqueue(answer);
        window.guarded([&] { window.ActionLoadReportExecute(); });
    };
    QTemporaryDir copy;
    const std::unique_ptr<TForm1> first = makeScanningWindow();
    const std::unique_ptr<TForm1> second = makeScanningWindow();
    load(*first, reportPath, {0}); // Restore
    QCOMPARE(first->results().list().patientIds(), QStringList{"6501"});

    // Its folder copied while the first window holds it, lock file and all: the copy is a report of its own.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::copy(dir.filePath(name), copy.filePath(name)));
    QVERIFY(QFileInfo::exists(JournalLock::pathFor(copy.filePath("week.csv"))));
    load(*second, copy.filePath("week.csv"), {0});
    QCOMPARE(m_dialogs->errors, QStringList());
    QCOMPARE(second->results().list().patientIds(), QStringList{"6501"});
    // The original stays the first window's: while its journal may still be written, the second is told why.
    load(*second, reportPath, {});
    QCOMPARE(m_dialogs->errors, QStringList{"This report is open in another copy of Tarvel Doveruve on this "
                                            "computer: close it there first."});

    // The list saved: the journal is gone, nothing of the scan is left to write, and the report is free.
    m_dialogs->errors.clear();
    m_dialogs->saveAnswers.enqueue(dir.filePath("week.dat"));
    first->guarded([&] { first->Action_Save_ListExecute(); });
    QCOMPARE(m_dialogs->errors, QStringList());
    QVERIFY(!QFileInfo::exists(ScanJournal::pathFor(reportPath)));
    load(*second, reportPath, {});
    QCOMPARE(m_dialogs->errors, QStringList());
    QVERIFY(second->scan().isRunning()); // no journal: a new scan
    second->Button_StopClick();
}

void TestShell::aProgramForEveryPracticeAsksItsAddress()
{
    // The package for every practice: no address of its own. Its settings file is the one beside the program,
    // which the window's placement is written to as well.
    QTemporaryDir dir;
    const QString settings = dir.filePath(QLatin1String(PlacementFile::kFileName));
    const auto open = [&](const QString &address) {
        WindowOptions options(address, 200);
        options.placementFolder = dir.path();
        options.placementFallbackFolder = dir.filePath("config");
        options.settingsFolder = dir.path();
        auto window = std::make_unique<TForm1>(options, *m_profiles, m_dialogs);
        window->show();
        return window;
    };
    const auto address = [&] { return TarvelAddress::resolve(std::nullopt, settings, QString()).address; };
    m_dialogs->errors.clear();
    m_dialogs->textQuestions.clear();
    {
        // Cancelled at first start: nothing stored, the window says what to do, and a report is not scanned
        // against no address at all.
        auto window = open({});
        QCOMPARE(m_dialogs->textQuestions.size(), 1);
        QVERIFY(m_dialogs->textQuestions.first().startsWith(QStringLiteral("Your practice's Tarvel address")));
        QVERIFY(!QFile::exists(settings));
        QVERIFY(ctl<QLabel>(*window, "Label_Download")->text().startsWith("No Tarvel address yet"));
        const QString reportPath = dir.filePath("report.csv");
        writeBytes(reportPath, kFourPatients);
        m_dialogs->openAnswers.enqueue(reportPath);
        window->guarded([&] { window->ActionLoadReportExecute(); });
        QVERIFY(!window->scan().isRunning());
        QCOMPARE(m_dialogs->errors.size(), 1);
        QVERIFY(m_dialogs->errors.first().startsWith("No Tarvel address yet"));
        QVERIFY(window->close());
        QVERIFY(address().isEmpty());
    }
    m_dialogs->errors.clear();
    m_dialogs->textQuestions.clear();
    {
        // Asked again at the next start. A wrong answer is explained and offered again as typed, nothing kept
        // of it; the right one is used at once and kept.
        m_dialogs->textAnswers << "http://eu.tarvel.example/"
                               << "http://127.0.0.1:9/region7";
        auto window = open({});
        QCOMPARE(m_dialogs->textQuestions.size(), 2);
        QCOMPARE(m_dialogs->errors.size(), 1);
        QVERIFY2(m_dialogs->errors.first().startsWith("Tarvel is reached over a secure connection"),
                 qPrintable(m_dialogs->errors.first()));
        QCOMPARE(address(), QStringLiteral("http://127.0.0.1:9/region7/"));
        QTRY_VERIFY(ctl<BrowserView>(*window, "EdgeBrowser1")
                        ->url()
                        .toString()
                        .startsWith("http://127.0.0.1:9/region7/administration/reports/"));
        QVERIFY(window->close());
    }
    // The placement written at exit kept it; the next start asks nothing.
    QCOMPARE(address(), QStringLiteral("http://127.0.0.1:9/region7/"));
    QVERIFY(FileIO::read(settings).contains("[Tarvel]"));
    m_dialogs->textQuestions.clear();
    {
        auto window = open(address());
        QVERIFY(m_dialogs->textQuestions.isEmpty());
        // The Address button asks again, offering the address in use; refused while a scan runs.
        m_dialogs->textAnswers << "https://eu.tarvel.example/clinic";
        QTest::mouseClick(ctl<QToolButton>(*window, "Button_Address"), Qt::LeftButton);
        QCOMPARE(m_dialogs->textQuestions.size(), 1);
        QCOMPARE(address(), QStringLiteral("https://eu.tarvel.example/clinic/"));
        QVERIFY(m_dialogs->errors.size() == 1);
        QVERIFY(window->close());
    }
    QCOMPARE(address(), QStringLiteral("https://eu.tarvel.example/clinic/"));
    {
        const std::unique_ptr<TForm1> window = makeScanningWindow();
        const QString reportPath = dir.filePath("report.csv");
        m_dialogs->openAnswers.enqueue(reportPath);
        window->guarded([&] { window->ActionLoadReportExecute(); });
        QVERIFY(window->scan().isRunning());
        m_dialogs->errors.clear();
        m_dialogs->textQuestions.clear();
        window->guarded([&] { window->Button_AddressClick(); });
        QCOMPARE(m_dialogs->errors, QStringList{"Stop the scan before you change the Tarvel address."});
        QVERIFY(m_dialogs->textQuestions.isEmpty());
        // Stopped with rows left: they are not retried against another address, which the journal would mix
        // with the first; the report loaded again starts anew.
        window->Button_StopClick();
        QVERIFY(ctl<QPushButton>(*window, "Button_Retry")->isEnabled());
        const QByteArray journal = FileIO::read(ScanJournal::pathFor(reportPath));
        m_dialogs->textAnswers << "http://127.0.0.1:9/other/";
        window->guarded([&] { window->Button_AddressClick(); });
        QVERIFY(!ctl<QPushButton>(*window, "Button_Retry")->isEnabled());
        QVERIFY2(ctl<QLabel>(*window, "Label_Scan_Status")->toolTip().startsWith("The Tarvel address has changed"),
                 qPrintable(ctl<QLabel>(*window, "Label_Scan_Status")->toolTip()));
        QCOMPARE(FileIO::read(ScanJournal::pathFor(reportPath)), journal);
        // Nothing was done against the first address: the report loaded again simply scans against this one.
        m_dialogs->openAnswers.enqueue(reportPath);
        window->guarded([&] { window->ActionLoadReportExecute(); });
        QVERIFY(window->scan().isRunning());
        QCOMPARE(ScanJournal::parse(FileIO::read(ScanJournal::pathFor(reportPath))).header.address,
                 QStringLiteral("http://127.0.0.1:9/other/"));
        window->Button_StopClick();
    }
}

void TestShell::anAddressThatCannotBeKeptServesThisRun()
{
    // A program folder only administrators may change (here: a folder that cannot be made at all, which
    // holds for an administrator too).
    QTemporaryDir dir;
    writeBytes(dir.filePath("plain-file"), "not a folder");
    WindowOptions options(QString(), 200);
    options.placementFolder = dir.path();
    options.placementFallbackFolder = dir.filePath("config");
    options.settingsFolder = dir.filePath("plain-file/program");
    m_dialogs->errors.clear();
    m_dialogs->textAnswers << "https://eu.tarvel.example/";
    TForm1 window(options, *m_profiles, m_dialogs);
    QCOMPARE(m_dialogs->errors.size(), 1);
    const QString message = m_dialogs->errors.first();
    QVERIFY2(message.startsWith("The address is used until the program is closed, but it cannot be kept"),
             qPrintable(message));
    // How the practice's IT person sets it for good.
    QVERIFY2(message.contains("--tarvel-address https://eu.tarvel.example/"), qPrintable(message));
    QVERIFY2(message.contains("Address=https://eu.tarvel.example/"), qPrintable(message));
    window.show();
    QTRY_COMPARE(ctl<BrowserView>(window, "EdgeBrowser1")->url().host(), QStringLiteral("eu.tarvel.example"));
}

void TestShell::anAddressSetOnTheCommandLineIsSaidSo()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QLatin1String(PlacementFile::kFileName));
    const QByteArray kept = "[Tarvel]\r\nAddress=https://eu.tarvel.example/\r\n";
    writeBytes(settings, kept);
    const auto window = [&](bool fromCommandLine) {
        WindowOptions options(QStringLiteral("http://127.0.0.1:9/"), 200);
        options.placementFolder = dir.path();
        options.placementFallbackFolder = dir.filePath("config");
        options.settingsFolder = dir.path();
        options.addressFromCommandLine = fromCommandLine;
        return std::make_unique<TForm1>(options, *m_profiles, m_dialogs);
    };
    m_dialogs->errors.clear();
    m_dialogs->textQuestions.clear();
    {
        // The menu entry's --tarvel-address wins at every start: the question says so, and nothing is kept.
        const auto w = window(true);
        m_dialogs->textAnswers << "https://us.tarvel.example/";
        w->guarded([&] { w->Button_AddressClick(); });
        QCOMPARE(m_dialogs->textQuestions.size(), 1);
        QVERIFY2(m_dialogs->textQuestions.first().startsWith(
                     "The command line that starts Tarvel Doveruve (its menu entry) sets the Tarvel address "
                     "(--tarvel-address): a change made here lasts until the program is closed."),
                 qPrintable(m_dialogs->textQuestions.first()));
        QCOMPARE(w->baseAddress(), QStringLiteral("https://us.tarvel.example/"));
        QCOMPARE(FileIO::read(settings), kept);
        QCOMPARE(m_dialogs->errors, QStringList());
    }
    QCOMPARE(TarvelAddress::read(settings), QStringLiteral("https://eu.tarvel.example/"));
    // Without it, the question is the plain one and the answer is kept.
    m_dialogs->textQuestions.clear();
    const auto w = window(false);
    m_dialogs->textAnswers << "https://us.tarvel.example/";
    w->guarded([&] { w->Button_AddressClick(); });
    QVERIFY(m_dialogs->textQuestions.value(0).startsWith("Your practice's Tarvel address"));
    QCOMPARE(TarvelAddress::read(settings), QStringLiteral("https://us.tarvel.example/"));
}

void TestShell::theProgramTakesItsAddressFromTheCommandLineOrBesideIt()
{
    // The program as installed: a copy in a folder of its own, started with a clean home, against the stand-in
    // on a port of its own; what reaches the stand-in tells which address the program took.
    QTemporaryDir dir;
    const QString program = dir.filePath("Tarvel_Doveruve");
    QVERIFY(QFile::copy(QStringLiteral(TARVEL_PROGRAM_PATH), program));
    const QString accessLog = dir.filePath("access.log");
    const auto readAll = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    PracticeServer server;
    QVERIFY2(server.start({"--access-log", accessLog}), qPrintable(server.error()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
    environment.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
    environment.insert("XDG_CACHE_HOME", dir.filePath("home/.cache"));
    const auto run = [&](const QStringList &arguments) {
        const qsizetype before = readAll(accessLog).size(); // the stand-in keeps its log open: read on from here
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return QByteArray("did not start");
        // Home opens the report page as the window comes up.
        QElapsedTimer clock;
        clock.start();
        while (!readAll(accessLog).mid(before).contains("GET /administration/reports/viewKpiReport/") &&
               clock.elapsed() < 60000 && process.state() == QProcess::Running)
            QTest::qWait(100);
        const bool ran = process.state() == QProcess::Running;
        process.terminate();
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
        if (!ran)
            qWarning() << "the program ended early:" << process.exitCode()
                       << process.readAllStandardError().right(2000);
        return readAll(accessLog);
    };
    QVERIFY(
        run({"--tarvel-address", server.baseAddress()}).contains("GET /administration/reports/viewKpiReport/"));
    // The window's placement, written at exit beside the program, holds no address: the command line's is not
    // kept. The settings file's address is taken when there is no other.
    const QString settings = dir.filePath(QLatin1String(PlacementFile::kFileName));
    QVERIFY(QFile::exists(settings));
    QVERIFY(!readAll(settings).contains("Address="));
    TarvelAddress::store(settings, server.baseAddress());
    QVERIFY(run({}).contains("GET /administration/reports/viewKpiReport/"));
    QVERIFY(readAll(settings).contains("Address=" + server.baseAddress().toUtf8()));

    // --help names the option.
    QProcess help;
    help.setProcessEnvironment(environment);
    help.start(program, {"--help"});
    QVERIFY(help.waitForFinished(20000));
    QVERIFY(help.readAllStandardOutput().contains("--tarvel-address <URL>"));
}

TARVEL_GUI_TEST_MAIN(TestShell)
#include "tst_shell.moc"
