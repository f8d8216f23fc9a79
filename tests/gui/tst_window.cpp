// The window and its three browser views against the stand-in web application.
#include "Application.h"
#include "BrowserPage.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "CookieKeeper.h"
#include "PageCapture.h"
#include "PageScripts.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const QString kReportPath = QStringLiteral("/administration/reports/viewKpiReport/");
QString loginTarget(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
}

} // namespace

class TestWindow final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startUpSignedOut();
    void signInIsSharedWithTheScanViewOnly();
    void aSignInIsKeptAsItIsMade();
    void homeReturnsToTarvelAndReloadsViews();
    void reportLinkDownloadsIntoDownloads();
    void newWindowRequestOpensPopupOfSameProfile();
    void captureScriptAnswersAsJson();
    void scriptsReadWhatAPersonSees_data();
    void scriptsReadWhatAPersonSees();
    void controlsAreToldByWhatTheyDo_data();
    void controlsAreToldByWhatTheyDo();
    void partOfTheNotesIsSaidSo_data();
    void partOfTheNotesIsSaidSo();
    void navigationBeforeReadyIsCarriedOut();
    void aScannedPageAsksNobody();
    void errorGuardReportsAndWindowStaysUsable();
    void errorReportIsAMessageBox();
    void theKeysAPracticeExpects();
    void theDesktopFontIsTheBase_data();
    void theDesktopFontIsTheBase();
    void signInSurvivesRestart();

private:
    void createWindow();
    // Signed in on the Tarvel page (the profile it shares with the scan views), whatever ran before.
    void makeSureSignedIn();

    PracticeServer m_server;
    std::shared_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<BrowserProfiles> m_profiles;
    std::unique_ptr<TForm1> m_window;
};

namespace {

// A page of its own with body, shown as the scan views are (a page out of sight draws no frames, and a list draws
// its rows in them); false when it did not load.
bool showFixture(BrowserView &view, const QString &body)
{
    view.resize(320, 400);
    view.show();
    view.setKeptVisible(true);
    QSignalSpy loaded(&view, &BrowserView::loadEnded);
    view.Navigate(
        QStringLiteral("data:text/html;charset=utf-8,") +
        QString::fromLatin1(QUrl::toPercentEncoding("<!DOCTYPE html><html><body>" + body + "</body></html>")));
    return loaded.wait(kWebTimeout);
}

} // namespace

void TestWindow::initTestCase()
{
    setUpApplication();
    QVERIFY2(m_server.start({QStringLiteral("--fault"), QStringLiteral("missing:6502"),
                             QStringLiteral("--fill-delay"), QStringLiteral("50")}),
             qPrintable(m_server.error()));
    createWindow();
}

void TestWindow::cleanupTestCase()
{
    m_window.reset();
    m_profiles.reset();
}

void TestWindow::createWindow()
{
    m_dialogs = std::make_shared<FakeDialogs>();
    m_profiles = std::make_unique<BrowserProfiles>();
    m_window = std::make_unique<TForm1>(testWindowOptions(m_server.baseAddress(), 200), *m_profiles, m_dialogs);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWindow::makeSureSignedIn()
{
    auto *tarvel = ctl<BrowserView>(*m_window, "EdgeBrowser1");
    // The report page, or Tarvel's sign-in in its place: told by what the page itself says.
    const auto shows = [tarvel](const char *title) { return tarvel->title().startsWith(QLatin1String(title)); };
    if (shows("KPI report") && pageLoaded(tarvel))
        return; // signed in, and there already
    const QString before = tarvel->title();
    tarvel->Navigate(m_server.baseAddress() + kReportPath.mid(1) + QStringLiteral("?kpi_analysis_id=9"));
    // (A sign-in page before is as good as a sign-in page now: signIn waits for its form.)
    QTRY_VERIFY_WITH_TIMEOUT((tarvel->title() != before || before.startsWith(QLatin1String("Sign in"))) &&
                                 (shows("KPI report") || shows("Sign in")),
                             kWebTimeout);
    if (shows("Sign in"))
        QVERIFY(signIn(tarvel));
    QTRY_VERIFY_WITH_TIMEOUT(shows("KPI report"), kWebTimeout);
}

void TestWindow::startUpSignedOut()
{
    TForm1 &w = *m_window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Tarvel Doveruve"));
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->currentIndex(), 0);
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->tabText(0), QStringLiteral("Tarvel"));
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->tabText(1), QStringLiteral("Spreadsheet"));
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->tabText(2), QStringLiteral("Results"));
    // The scan views, not yet shown at their place, are nowhere near the page tabs (they used to show through
    // beside them).
    auto *tabs = ctl<QTabWidget>(w, "JvPageControl1")->tabBar();
    QTRY_VERIFY(!QRect(tabs->mapTo(w.centralWidget(), QPoint(0, 0)), tabs->size())
                     .intersects(ctl<QWidget>(w, "ScanViews")->geometry()));
    // An icon of its own for each page, and help panels that scroll only when their text needs it.
    const auto icon = [&](int tab) { return ctl<QTabWidget>(w, "JvPageControl1")->tabIcon(tab).cacheKey(); };
    QVERIFY(icon(0) != icon(1) && icon(1) != icon(2) && icon(0) != icon(2));
    for (const char *help : {"RichEdit1", "RichEdit2", "RichEdit3"})
        QCOMPARE(ctl<QTextEdit>(w, help)->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(ctl<QLabel>(w, "Label_Complete")->isHidden());
    QVERIFY(ctl<CaptionPanel>(w, "Panel_Export_Options")->isHidden());
    QVERIFY(ctl<QTabWidget>(w, "JvPageControl_Hidden")->isHidden());
    QCOMPARE(w.Current_Record, 0);
    QVERIFY(!w.scan().isRunning());
    QCOMPARE(ctl<QLineEdit>(w, "Edit_Search_Term")->text(), QStringLiteral("COHAT"));
    QCOMPARE(ctl<QLineEdit>(w, "Edit_Search_Term")->accessibleName(), QStringLiteral("Search term"));
    QCOMPARE(ctl<QPushButton>(w, "Button1")->text(), QStringLiteral("Open"));
    QCOMPARE(ctl<QPushButton>(w, "Button1")->toolTip(), QStringLiteral("Load Report"));
    QCOMPARE(ctl<CaptionPanel>(w, "JvCaptionPanel1")->caption(), QStringLiteral("Tarvel - Homepage Help"));
    QCOMPARE(ctl<CaptionPanel>(w, "JvCaptionPanel1")->width(), 350);
    QCOMPARE(ctl<CaptionPanel>(w, "JvCaptionPanel2")->caption(), QStringLiteral("Spreadsheet Help"));
    QCOMPARE(ctl<CaptionPanel>(w, "JvCaptionPanel3")->caption(), QStringLiteral("Results Help"));
    // A first start: four fifths of the 1920 x 1080 screen, centred.
    QCOMPARE(w.geometry(), QRect(192, 108, 1536, 864));

    // Not signed in yet: every view lands on the sign-in page, which remembers where each was sent.
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser1")->url().path(), QStringLiteral("/login"),
                              kWebTimeout);
    QCOMPARE(loginTarget(ctl<BrowserView>(w, "EdgeBrowser1")->url()),
             kReportPath + QStringLiteral("?kpi_analysis_id=9"));
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser2")->url().path(), QStringLiteral("/login"),
                              kWebTimeout);
    QCOMPARE(loginTarget(ctl<BrowserView>(w, "EdgeBrowser2")->url()), QStringLiteral("/"));
    // The results view asks for no password: it says what it is for until a patient is chosen.
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("Choose a patient to see the saved history."), kWebTimeout);
}

void TestWindow::signInIsSharedWithTheScanViewOnly()
{
    TForm1 &w = *m_window;
    QVERIFY(signIn(ctl<BrowserView>(w, "EdgeBrowser1")));
    // The sign-in sends the home view on to the report page it asked for.
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser1")->url().path(), kReportPath, kWebTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser1")->title().startsWith(QStringLiteral("KPI report")),
                             kWebTimeout);

    const QString patient = m_server.baseAddress() + QStringLiteral("patients/view/6501");
    ctl<BrowserView>(w, "EdgeBrowser2")->Navigate(patient);
    QTRY_VERIFY_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser2")->title().contains(QStringLiteral("(6501)")),
                             kWebTimeout);
    QCOMPARE(ctl<BrowserView>(w, "EdgeBrowser2")->url().path(), QStringLiteral("/patients/view/6501"));

    ctl<BrowserView>(w, "EdgeBrowser3")->Navigate(patient);
    QTRY_COMPARE_WITH_TIMEOUT(loginTarget(ctl<BrowserView>(w, "EdgeBrowser3")->url()),
                              QStringLiteral("/patients/view/6501"), kWebTimeout);
    QCOMPARE(ctl<BrowserView>(w, "EdgeBrowser3")->url().path(), QStringLiteral("/login"));
}

void TestWindow::aSignInIsKeptAsItIsMade()
{
    // Signed in on the Tarvel page, the sign-in is beside the profile within moments, not when the browser gets to
    // write its own store: a program killed then starts signed in. Its copy put into a profile of its own shows
    // Tarvel's pages signed in.
    TForm1 &w = *m_window;
    auto *tarvel = ctl<BrowserView>(w, "EdgeBrowser1");
    const QString kept = QDir(BrowserProfiles::sharedFolder()).filePath(QStringLiteral("kept-sign-in"));
    QFile::remove(kept);
    tarvel->Navigate(m_server.baseAddress() + QStringLiteral("logout"));
    QTRY_COMPARE_WITH_TIMEOUT(tarvel->url().path(), QStringLiteral("/login"), kWebTimeout);
    tarvel->Navigate(m_server.baseAddress() + kReportPath.mid(1) + QStringLiteral("?kpi_analysis_id=9"));
    QVERIFY(signIn(tarvel));
    QTRY_COMPARE_WITH_TIMEOUT(tarvel->url().path(), kReportPath, kWebTimeout);
    const auto keptNow = [&] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(keptNow().contains("tarvel_session="), 1000);
    QTemporaryDir copyFolder;
    QVERIFY(QFile::copy(kept, copyFolder.filePath("kept")));
    QWebEngineProfile elsewhere; // off the record: nothing of its own on the disk
    CookieKeeper keeper(&elsewhere, copyFolder.filePath("kept"));
    BrowserView view(&elsewhere);
    view.resize(320, 400);
    view.show();
    view.Navigate(m_server.baseAddress() + kReportPath.mid(1) + QStringLiteral("?kpi_analysis_id=9"));
    QTRY_VERIFY_WITH_TIMEOUT(view.title().startsWith(QStringLiteral("KPI report")), kWebTimeout);
    QCOMPARE(view.url().path(), kReportPath);
}

void TestWindow::homeReturnsToTarvelAndReloadsViews()
{
    TForm1 &w = *m_window;
    ctl<QTabWidget>(w, "JvPageControl1")->setCurrentIndex(2);
    ctl<BrowserView>(w, "EdgeBrowser1")->Navigate(m_server.baseAddress());
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser1")->url().path(), QStringLiteral("/"), kWebTimeout);

    QTest::mouseClick(ctl<QToolButton>(w, "Button5"), Qt::LeftButton);
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser1")->url().path(), kReportPath, kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser2")->url().path(), QStringLiteral("/"), kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("Choose a patient to see the saved history."), kWebTimeout);
    QCOMPARE(w.reportDialog().initialFolder, QDir::home().filePath(QStringLiteral("Downloads")));
}

void TestWindow::reportLinkDownloadsIntoDownloads()
{
    makeSureSignedIn();
    if (QTest::currentTestFailed())
        return;
    TForm1 &w = *m_window;
    const QDir downloads(QDir::home().filePath(QStringLiteral("Downloads")));
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(w, "EdgeBrowser1")->url().path(), kReportPath, kWebTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(pageLoaded(ctl<BrowserView>(w, "EdgeBrowser1")), kWebTimeout);
    const QString click =
        QStringLiteral("Array.from(document.links).find(a => a.textContent === "
                       "'Dispensed products by day (no grouping, client details)').click(); true");

    for (const QString &name :
         {QStringLiteral("dispensed_products_by_day.csv"), QStringLiteral("dispensed_products_by_day (1).csv")}) {
        QCOMPARE(evaluate(ctl<BrowserView>(w, "EdgeBrowser1"), click), QStringLiteral("true"));
        QTRY_VERIFY_WITH_TIMEOUT(ctl<QLabel>(w, "Label_Download")->text().contains(QStringLiteral("downloaded")),
                                 kWebTimeout);
        QVERIFY2(ctl<QLabel>(w, "Label_Download")->text().contains(name.toHtmlEscaped()),
                 qPrintable(ctl<QLabel>(w, "Label_Download")->text()));
        QFile file(downloads.filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QVERIFY(file.readLine().startsWith("\xEF\xBB\xBF"
                                           "Client ID,First Name,Last Name,Patient ID,Patient Name"));
        ctl<QLabel>(w, "Label_Download")->clear();
    }
    // The page stays where it was: a download is not a navigation.
    QCOMPARE(ctl<BrowserView>(w, "EdgeBrowser1")->url().path(), kReportPath);
}

void TestWindow::newWindowRequestOpensPopupOfSameProfile()
{
    makeSureSignedIn();
    if (QTest::currentTestFailed())
        return;
    TForm1 &w = *m_window;
    QTRY_VERIFY_WITH_TIMEOUT(pageLoaded(ctl<BrowserView>(w, "EdgeBrowser1")), kWebTimeout);
    evaluate(ctl<BrowserView>(w, "EdgeBrowser1"),
             QStringLiteral("window.open('/patients/view/6503', '_blank'); true"));
    PopupWindow *popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = w.findChild<PopupWindow *>()) != nullptr, kWebTimeout);
    QVERIFY(popup->isWindow());
    QCOMPARE(popup->page()->profile(), m_profiles->shared());
    // Signed in through the shared profile, so the patient page opens rather than the sign-in page.
    QTRY_VERIFY_WITH_TIMEOUT(popup->windowTitle().contains(QStringLiteral("(6503)")), kWebTimeout);
    popup->close();
}

void TestWindow::captureScriptAnswersAsJson()
{
    makeSureSignedIn();
    if (QTest::currentTestFailed())
        return;
    BrowserView view(m_profiles->shared());
    view.Navigate(m_server.baseAddress() + QStringLiteral("patients/view/6501#tab_tabHistory"));
    QTRY_VERIFY2_WITH_TIMEOUT(view.title().contains(QStringLiteral("(6501)")),
                              qPrintable(view.url().toString() + u' ' + view.title()), kWebTimeout);
    // The page fills its history a moment after load; the answer is then a JSON string of plain ASCII.
    QString answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer = evaluate(&view, PageScripts::capture())).size() > 2, kWebTimeout);
    QVERIFY2(answer.startsWith('"') && answer.endsWith('"'), qPrintable(answer));
    QVERIFY(answer.contains(QStringLiteral("%3Cdiv%20class=%22entry%22%3E")));
    for (QChar c : answer)
        QVERIFY(c.unicode() < 128);

    view.Navigate(m_server.baseAddress() + QStringLiteral("patients/view/6502#tab_tabHistory"));
    QTRY_VERIFY_WITH_TIMEOUT(view.title().contains(QStringLiteral("(6502)")), kWebTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(pageLoaded(&view), kWebTimeout);
    QCOMPARE(evaluate(&view, PageScripts::capture()), QStringLiteral("null"));
}

void TestWindow::scriptsReadWhatAPersonSees_data()
{
    // A history as a fixture of its own; what the look at the page says of it, and what the capture (or the steps
    // through a virtualised list) takes of it.
    QTest::addColumn<QString>("history"); // the page's body, the history element in it
    QTest::addColumn<QString>("kind");    // the look's "history"
    QTest::addColumn<QString>("reveal");  // the look's control that shows more
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("pressed");    // what the reveal pressed, when nothing is captured
    QTest::addColumn<QString>("unfinished"); // what the look says shows that part of the history has not come
    const QString component =
        QStringLiteral("<script>customElements.define('x-notes',class extends HTMLElement{constructor(){super();"
                       "this.attachShadow({mode:'%1'}).innerHTML='<h3>Notes</h3><slot></slot>';}});</script>");
    QTest::newRow("an open tree with its notes slotted")
        << "<div id=\"patientHistory\"><x-notes><p>COHAT planned</p></x-notes></div>" + component.arg("open")
        << "filled"
        << ""
        << "<x-notes><h3>Notes</h3><p>COHAT planned</p></x-notes>"
        << "" << QString();
    QTest::newRow("a closed tree") << "<div id=\"patientHistory\"><x-notes></x-notes></div>" +
                                          component.arg("closed")
                                   << "unreadable"
                                   << ""
                                   << "<x-notes></x-notes>"
                                   << "" << QString();
    // A text field holds what the page put in it, not what its mark-up said.
    QTest::newRow("a text field filled by the page")
        << "<div id=\"patientHistory\"><textarea readonly id=\"t\"></textarea></div><script>"
           "document.getElementById('t').value='Plan: COHAT';</script>"
        << "filled"
        << ""
        << "<textarea readonly=\"\" id=\"t\">Plan: COHAT</textarea>"
        << "" << QString();
    QTest::newRow("a template, never shown")
        << "<div id=\"patientHistory\"><p>Weight check</p><template><p>book a COHAT</p></template></div>"
        << "filled"
        << ""
        << "<p>Weight check</p>"
        << "" << QString();
    // Only what shows more: not a form's submit, not a link away, not what could change the record. Each control
    // says by data-k which it is; a row with no capture presses what the look named (or, when it named nothing,
    // "Show older notes") and lists what was pressed.
    QTest::newRow("a control that shows more")
        << "<div id=\"patientHistory\"><p>Dental</p><form><button data-k=\"form\">Show all notes</button></form>"
           "<a data-k=\"away\" href=\"/patients/list\">View all patients</a><button type=\"button\" "
           "data-k=\"delete\">Delete note</button><button type=\"button\" data-k=\"safe\">Show older "
           "notes</button></div>"
        << "filled"
        << "Show older notes" << QString() << "safe" << QString();
    QTest::newRow("the same words on a form's button first")
        << "<div id=\"patientHistory\"><p>Dental</p><form method=\"post\"><button data-k=\"form\">Show older "
           "notes</button></form><button type=\"button\" data-k=\"safe\">Show older notes</button></div>"
        << "filled"
        << "Show older notes" << QString() << "safe" << QString();
    QTest::newRow("the same words on a hidden link away first")
        << "<div id=\"patientHistory\"><p>Dental</p><a data-k=\"hidden\" href=\"/notes/delete\" "
           "style=\"display:none\">Show older notes</a><button data-k=\"safe\">Show older notes</button></div>"
        << "filled"
        << "Show older notes" << QString() << "safe" << QString();
    QTest::newRow("a misspelt type in a form")
        << "<div id=\"patientHistory\"><p>Dental</p><form><button type=\"sumbit\" data-k=\"form\">Show older "
           "notes</button></form></div>"
        << "filled"
        << "" << QString() << "" << QString();
    QTest::newRow("a button inside a link away")
        << "<div id=\"patientHistory\"><p>Dental</p><a href=\"/patients/7011/close\"><button type=\"button\" "
           "data-k=\"link\">Show older notes</button></a></div>"
        << "filled"
        << "" << QString() << "" << QString();
    QTest::newRow("a control outside the form it submits")
        << "<div id=\"patientHistory\"><p>Dental</p><button form=\"f\" data-k=\"form\">Show older "
           "notes</button></div><form id=\"f\" method=\"post\"></form>"
        << "filled"
        << "" << QString() << "" << QString();
    QTest::newRow("nothing to show more")
        << "<div id=\"patientHistory\"><p>Dental</p><button type=\"button\">Save more notes</button></div>"
        << "filled"
        << ""
        << "<p>Dental</p><button type=\"button\">Save more notes</button>"
        << "" << QString();
    // A history that says more of it is on its way, or that part of it could not be loaded; a note that merely
    // starts with "Loading" is no such thing.
    QTest::newRow("a control that shows more, pressed and fetching")
        << "<div id=\"patientHistory\"><p>Dental</p><button type=\"button\" disabled>Show older "
           "notes</button></div>"
        << "filled"
        << ""
        << "<p>Dental</p><button type=\"button\" disabled=\"\">Show older notes</button>"
        << ""
        << "Show older notes";
    QTest::newRow("a line that older notes are loading")
        << "<div id=\"patientHistory\"><p>Dental</p><div><span>Loading older notes\u2026</span></div></div>"
        << "filled"
        << ""
        << "<p>Dental</p><div><span>Loading older notes\u2026</span></div>"
        << ""
        << "Loading older notes\u2026";
    QTest::newRow("an alert that notes could not be loaded")
        << "<div id=\"patientHistory\"><p>Dental</p><div class=\"notice-error\">Older notes could not be "
           "loaded.</div></div>"
        << "filled"
        << ""
        << "<p>Dental</p><div class=\"notice-error\">Older notes could not be loaded.</div>"
        << ""
        << "Older notes could not be loaded.";
    QTest::newRow("notes that only sound so")
        << "<div id=\"patientHistory\"><p>Loading dose given</p><p>Could not load the cat into its "
           "carrier</p></div>"
        << "filled"
        << ""
        << "<p>Loading dose given</p><p>Could not load the cat into its carrier</p>"
        << ""
        << "";
    // A list of 60 rows of 20 px in a box of 100 px that draws only the rows in view: every row, once, in order.
    // Its rows and the history around it carry templates, never shown: nothing of them is stored.
    QTest::newRow("a virtualised list")
        << "<div id=\"patientHistory\"><template><p>COHAT</p></template><div id=\"box\" "
           "style=\"height:100px;overflow-y:auto\"><div id=\"in\" "
           "style=\"position:relative;height:1200px\"></div></div></div><script>var "
           "b=document.getElementById('box'),"
           "i=document.getElementById('in');function d(){var f=Math.floor(b.scrollTop/20),h='';for(var k=f;k<"
           "Math.min(60,f+6);k++)h+='<p style=\"position:absolute;margin:0;top:'+k*20+'px\">row '+k+"
           "'<template>COHAT</template></p>';"
           "i.innerHTML=h;}b.addEventListener('scroll',d);d();</script>"
        << "filled"
        << ""
        << "rows"
        << "" << QString();
}

void TestWindow::scriptsReadWhatAPersonSees()
{
    QFETCH(QString, history);
    QFETCH(QString, captured);
    BrowserView view(m_profiles->shared());
    QVERIFY(showFixture(view, history));
    const PageScripts::Look look = PageScripts::parseLook(evaluate(&view, PageScripts::look()));
    static const QHash<PageScripts::Look::History, QString> kinds = {
        {PageScripts::Look::History::Missing, "missing"},
        {PageScripts::Look::History::Empty, "empty"},
        {PageScripts::Look::History::Busy, "busy"},
        {PageScripts::Look::History::Unreadable, "unreadable"},
        {PageScripts::Look::History::Filled, "filled"}};
    QTEST(kinds.value(look.history), "kind");
    QTEST(look.reveal, "reveal");
    QTEST(look.unfinished, "unfinished");
    if (captured.isEmpty()) {
        // The control that shows more is the one pressed, and nothing else is.
        QVERIFY(
            evaluate(&view, QStringLiteral("window.pressed = []; document.addEventListener('click', function (e) {"
                                           " var k = e.target.closest('[data-k]'); pressed.push(k ? k.dataset.k : "
                                           "'?'); e.preventDefault(); }, true); true")) == QLatin1String("true"));
        const QString said = look.reveal.isEmpty() ? QStringLiteral("Show older notes") : look.reveal;
        QCOMPARE(evaluate(&view, PageScripts::reveal(said)),
                 look.reveal.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
        QFETCH(QString, pressed);
        QCOMPARE(evaluate(&view, QStringLiteral("pressed.join(',')")), u'"' + pressed + u'"');
        return;
    }
    if (captured == QLatin1String("rows")) {
        QVERIFY(look.scroller);
        PageScripts::ScrollStep step;
        for (int i = 0; i < 50 && !step.done; ++i) {
            step = PageScripts::parseScrollStep(evaluate(&view, PageScripts::scrollStep(400)));
            QTest::qWait(60); // the list draws the rows now in view at its next frame
        }
        QVERIFY(step.done && step.whole);
        QCOMPARE(step.rows, 60);
        const QString markup = PageCapture::decodeAnswer(step.captureJson);
        qsizetype at = -1;
        for (int row = 0; row < 60; ++row) {
            const qsizetype next = markup.indexOf(QStringLiteral("row %1<").arg(row), at + 1);
            QVERIFY2(next > at, qPrintable(QStringLiteral("row %1 in %2").arg(row).arg(markup.left(300))));
            at = next;
        }
        QVERIFY2(!markup.contains(QLatin1String("COHAT")), qPrintable(markup.left(300)));
        return;
    }
    QVERIFY(!look.scroller);
    QCOMPARE(PageCapture::decodeAnswer(evaluate(&view, PageScripts::capture())), captured);
}

void TestWindow::aScannedPageAsksNobody()
{
    // A page the scan visits that wants files chosen (a click on a file field) or shows a message gets neither a
    // dialog nor an answer: the view tells what it wanted.
    BrowserView view(m_profiles->shared());
    view.resize(320, 400);
    view.show();
    view.setScanning(true);
    QSignalSpy asked(&view, &BrowserView::askedAPerson);
    QSignalSpy loaded(&view, &BrowserView::loadEnded);
    view.Navigate(QStringLiteral("data:text/html;charset=utf-8,") +
                  QString::fromLatin1(QUrl::toPercentEncoding(
                      "<!DOCTYPE html><html><body style=\"margin:0\"><input type=\"file\" "
                      "style=\"position:fixed;left:0;top:0;width:300px;height:300px\"></body></html>")));
    QVERIFY(loaded.wait(kWebTimeout));
    QWidget *drawn = view.findChild<QWebEngineView *>()->focusProxy();
    QVERIFY(drawn);
    // A click that comes before the page's first frame is drawn finds nothing under it; on a busy machine that
    // frame can come late, so the click is repeated until one lands.
    QElapsedTimer clicking;
    clicking.start();
    while (asked.isEmpty() && clicking.elapsed() < kWebTimeout) {
        QTest::mouseClick(drawn, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::qWait(300);
    }
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.constFirst().at(0).toString(), QStringLiteral("files"));
    const qsizetype files = asked.size();
    evaluate(&view, QStringLiteral("alert('Reminder due'); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), files + 1, kWebTimeout);
    QCOMPARE(asked.constLast().at(1).toString(), QStringLiteral("Reminder due"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestWindow::controlsAreToldByWhatTheyDo_data()
{
    // A history with controls; the one the look names to press (and the reveal presses, by data-k), and the one
    // whose doing cannot be told, behind which part of the notes may be.
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("reveal");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("unknown");
    QTest::newRow("an icon labelled as showing older notes")
        << "<div id=\"patientHistory\"><p>Dental</p><button data-k=\"icon\" aria-label=\"Show older notes\"><svg "
           "width=\"9\" height=\"9\"><path d=\"M0 0L9 4L0 9z\"></path></svg></button></div>"
        << "Show older notes"
        << "icon"
        << "";
    QTest::newRow("a disclosure of the history's own, in another language")
        << "<div id=\"patientHistory\"><p>Dental</p><button data-k=\"open\" aria-expanded=\"false\" "
           "aria-controls=\"older\">\u00c4ltere Eintr\u00e4ge</button><div id=\"older\" hidden></div></div>"
        << "\u00c4ltere Eintr\u00e4ge"
        << "open"
        << "";
    QTest::newRow("a closed summary") << "<div id=\"patientHistory\"><details><summary data-k=\"sum\">2024"
                                         "</summary><p>COHAT</p></details></div>"
                                      << "2024"
                                      << "sum"
                                      << "";
    // A disclosure of another part of the page, a menu, a control opened already: none shows more notes.
    QTest::newRow("controls that show nothing more")
        << "<div id=\"patientHistory\"><p>Dental</p><button data-k=\"other\" aria-expanded=\"false\" "
           "aria-controls=\"help\">Hilfe</button><button data-k=\"menu\" aria-haspopup=\"menu\">\u22ee</button>"
           "<button data-k=\"shut\" aria-expanded=\"true\" aria-controls=\"patientHistory\">Weniger</button>"
           "<button data-k=\"print\">Print</button></div><div id=\"help\" hidden></div>"
        << ""
        << ""
        << "";
    // Words of another language, or none, and no telling what they do: never pressed, and said.
    QTest::newRow("a control in another language") << "<div id=\"patientHistory\"><p>Dental</p><button "
                                                      "data-k=\"mehr\">Mehr</button></div>"
                                                   << ""
                                                   << ""
                                                   << "Mehr";
    QTest::newRow("an icon alone") << "<div id=\"patientHistory\"><p>Dental</p><a data-k=\"dots\" href=\"#\"><svg "
                                      "width=\"9\" height=\"9\"></svg></a></div>"
                                   << ""
                                   << ""
                                   << "a";
    // A plain button in a form around the page is pressed; a form's button that says it shows more is not, and
    // is said: part of the notes may be behind it.
    QTest::newRow("a plain button in a form around the page")
        << "<form method=\"post\"><div id=\"patientHistory\"><p>Dental</p><button type=\"button\" "
           "data-k=\"older\">"
           "Show older notes</button></div></form>"
        << "Show older notes"
        << "older"
        << "";
    QTest::newRow("a form's button that says it shows more")
        << "<div id=\"patientHistory\"><p>Dental</p><form><button data-k=\"submit\">Show older "
           "notes</button></form>"
           "</div>"
        << ""
        << ""
        << "Show older notes";
    QTest::newRow("a label that shows nothing more") << "<div id=\"patientHistory\"><p>Dental</p><button "
                                                        "data-k=\"files\" aria-label=\"View attachments\"><svg "
                                                        "width=\"9\" height=\"9\"></svg></button></div>"
                                                     << ""
                                                     << ""
                                                     << "";
    // Words that show more beside words that change the record: never pressed.
    QTest::newRow("show more and delete") << "<div id=\"patientHistory\"><p>Dental</p><button data-k=\"delete\">"
                                             "Show all notes and delete them</button></div>"
                                          << ""
                                          << ""
                                          << "";
}

void TestWindow::controlsAreToldByWhatTheyDo()
{
    QFETCH(QString, history);
    QFETCH(QString, reveal);
    QFETCH(QString, pressed);
    QFETCH(QString, unknown);
    BrowserView view(m_profiles->shared());
    QVERIFY(showFixture(view, history));
    const PageScripts::Look look = PageScripts::parseLook(evaluate(&view, PageScripts::look()));
    QCOMPARE(look.reveal, reveal);
    QCOMPARE(look.unknownControl, unknown);
    QVERIFY(evaluate(&view, QStringLiteral("window.pressed = []; document.addEventListener('click', function (e) {"
                                           " var k = e.target.closest('[data-k]'); pressed.push(k ? k.dataset.k : "
                                           "'?'); e.preventDefault(); }, true); true")) == QLatin1String("true"));
    // Whatever a control says, only the one the look named is pressed.
    for (const QString &said : {reveal, QStringLiteral("Mehr"), QStringLiteral("Show all notes and delete them")})
        evaluate(&view, PageScripts::reveal(said));
    QCOMPARE(evaluate(&view, QStringLiteral("pressed.join(',')")), u'"' + pressed + u'"');
}

void TestWindow::partOfTheNotesIsSaidSo_data()
{
    // Words on the page about notes it does not show, anywhere on it; the look's words for them (empty: none).
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("said");
    QTest::newRow("showing some of them")
        << "<div id=\"patientHistory\"><p>Dental</p><p>Showing 3 of 9 notes</p></div>"
        << "Showing 3 of 9 notes";
    QTest::newRow("in the header, far from the history")
        << "<header><div><p>Showing 3 of 9 notes</p></div></header><main><div><div><div id=\"patientHistory\">"
           "<p>Dental</p></div></div></div></main>"
        << "Showing 3 of 9 notes";
    QTest::newRow("the most recent ones")
        << "<div id=\"patientHistory\"><p>Dental</p><p>3 most recent notes shown "
           "(9 in total)</p></div>"
        << "3 most recent notes shown (9 in total)";
    QTest::newRow("all of them") << "<div id=\"patientHistory\"><p>Dental</p><p>Showing 9 of 9 notes</p></div>"
                                 << "";
    QTest::newRow("a note with counts") << "<div id=\"patientHistory\"><p>Dental grade 3 of 4; 2 of 6 teeth "
                                           "extracted.</p></div>"
                                        << "";
}

void TestWindow::partOfTheNotesIsSaidSo()
{
    QFETCH(QString, page);
    BrowserView view(m_profiles->shared());
    QVERIFY(showFixture(view, page));
    QTEST(PageScripts::parseLook(evaluate(&view, PageScripts::look())).holdsMore, "said");
}

void TestWindow::navigationBeforeReadyIsCarriedOut()
{
    makeSureSignedIn();
    if (QTest::currentTestFailed())
        return;
    BrowserView view(m_profiles->shared());
    QSignalSpy results(&view, &BrowserView::ScriptCompleted);
    QVERIFY(!view.isReady());
    QCOMPARE(view.ExecuteScript(QStringLiteral("1 + 1")), 0u); // dropped: no browser yet, so no answer ever
    view.NavigateToString(QStringLiteral("<p>dropped</p>"));
    view.Navigate(m_server.baseAddress() + QStringLiteral("patients/view/6504"));
    view.Navigate(m_server.baseAddress() + QStringLiteral("patients/view/6505")); // the last one wins
    QTRY_VERIFY_WITH_TIMEOUT(view.isReady(), kWebTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(view.title().contains(QStringLiteral("(6505)")), kWebTimeout);
    QCOMPARE(results.count(), 0);

    view.NavigateToString(
        QStringLiteral("<html><head><title>Shown</title></head><body>Stored page</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("Shown"), kWebTimeout);
    // A stored page runs no scripts, the program's included; its text is there all the same.
    QString text;
    view.fetchText([&](const QString &shown) { text = shown; });
    QTRY_COMPARE_WITH_TIMEOUT(text.trimmed(), QStringLiteral("Stored page"), kWebTimeout);
    QCOMPARE(evaluate(&view, QStringLiteral("document.body.textContent")), QStringLiteral("null"));
    // Back on a page of the web application, scripts run again; each answer carries its request's number.
    view.Navigate(m_server.baseAddress() + QStringLiteral("patients/view/6505"));
    QTRY_VERIFY_WITH_TIMEOUT(view.title().contains(QStringLiteral("(6505)")), kWebTimeout);
    QSignalSpy answers(&view, &BrowserView::ScriptCompleted);
    const quint64 first = view.ExecuteScript(QStringLiteral("'a'"));
    const quint64 second = view.ExecuteScript(QStringLiteral("'b'"));
    QVERIFY(first != 0 && second == first + 1);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, kWebTimeout);
    QCOMPARE(answers[0].at(2).toString(), QStringLiteral("\"a\""));
    QCOMPARE(answers[0].at(3).toULongLong(), first);
    QCOMPARE(answers[1].at(3).toULongLong(), second);
}

void TestWindow::errorGuardReportsAndWindowStaysUsable()
{
    TForm1 &w = *m_window;
    m_dialogs->errors.clear();
    // A real handler meets a real error: the report chosen is not there. The error is shown, the handler ends
    // there (nothing loaded, no scan), and the window goes on working.
    const QString missing =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("no-such-report-%1.csv").arg(QCoreApplication::applicationPid()));
    const int rowsBefore = ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount();
    m_dialogs->openAnswers.enqueue(missing);
    ctl<QTabWidget>(w, "JvPageControl1")->setCurrentIndex(1);
    QTest::mouseClick(ctl<QPushButton>(w, "Button1"), Qt::LeftButton);
    QCOMPARE(m_dialogs->errors,
             QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing)});
    QVERIFY(!w.scan().isRunning());
    QCOMPARE(ctl<QTableView>(w, "JvStringGrid1")->model()->rowCount(), rowsBefore);
    // Whatever a handler throws is reported the same way, never past the event loop.
    w.guarded([] { throw std::runtime_error("plain failure"); });
    QCOMPARE(m_dialogs->errors.constLast(), QStringLiteral("plain failure"));

    QTest::mouseClick(ctl<QToolButton>(w, "Button5"), Qt::LeftButton);
    QCOMPARE(ctl<QTabWidget>(w, "JvPageControl1")->currentIndex(), 0);
}

void TestWindow::theKeysAPracticeExpects()
{
    TForm1 &w = *m_window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto *pages = ctl<QTabWidget>(w, "JvPageControl1");
    const int pageBefore = pages->currentIndex();
    const auto restore = qScopeGuard([&] { pages->setCurrentIndex(pageBefore); });
    // Ctrl+O opens a report, and on the Results page a list (both cancelled here).
    m_dialogs->openRequests.clear();
    pages->setCurrentIndex(1);
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    pages->setCurrentIndex(2);
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_dialogs->openRequests.size(), 2);
    QVERIFY(m_dialogs->openRequests[0].filter.contains(QLatin1String("*.csv")));
    QVERIFY(m_dialogs->openRequests[1].filter.contains(QLatin1String("*.dat")));
    // Ctrl+S saves the list: the dialog says so and offers a name that says what the list holds.
    m_dialogs->saveRequests.clear();
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->saveRequests.size(), 1);
    QCOMPARE(m_dialogs->saveRequests[0].title, QStringLiteral("Save list"));
    QCOMPARE(m_dialogs->saveRequests[0].fileName,
             QStringLiteral("COHAT %1.dat").arg(QDate::currentDate().toString(Qt::ISODate)));
    // F1 brings back the page's help panel that was made narrow.
    auto *help = ctl<CaptionPanel>(w, "JvCaptionPanel3");
    w.JvCaptionPanel_Help_ButtonClick(help, CaptionPanel::Button::Minimise);
    QCOMPARE(help->width(), 40);
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(help->width(), 300);
    // A help text is read, never typed into, and Tab goes on from it.
    pages->setCurrentIndex(1);
    auto *helpText = ctl<QTextEdit>(w, "RichEdit2");
    const QString before = helpText->toPlainText();
    helpText->setFocus();
    QTRY_VERIFY(helpText->hasFocus());
    QTest::keyClicks(helpText, QStringLiteral("XYZ"));
    QTest::keyClick(helpText, Qt::Key_Return);
    QTest::keyClick(helpText, Qt::Key_Tab);
    QCOMPARE(helpText->toPlainText(), before);
    QVERIFY(!helpText->hasFocus());
    // The grid is one stop for Tab; the buttons of the scan have their access letters.
    QVERIFY(!ctl<QTableView>(w, "JvStringGrid1")->tabKeyNavigation());
    // Each a key of its own among the page's controls that have one.
    QList<QKeySequence> keys;
    for (const char *name : {"Button_Stop", "Button_Resume", "Button_Retry", "Button_Sign_In"}) {
        const QKeySequence key = QKeySequence::mnemonic(ctl<QPushButton>(w, name)->text());
        QVERIFY2(!key.isEmpty(), name);
        QVERIFY2(!keys.contains(key), name);
        keys << key;
    }
    const QKeySequence box = QKeySequence::mnemonic(ctl<QCheckBox>(w, "CheckBox_Several_At_Once")->text());
    QVERIFY(!box.isEmpty() && !keys.contains(box));
}

void TestWindow::theDesktopFontIsTheBase_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<double>("factor");
    QTest::newRow("the layout's own 9 points") << 9.0 << 1.0;
    QTest::newRow("a desktop that reads in 13.5 points") << 13.5 << 1.5;
}

void TestWindow::theDesktopFontIsTheBase()
{
    // The desktop's font is what the platform gives the application before the window sets its own.
    const QFont desktop = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
    QFETCH(double, points);
    QFETCH(double, factor);
    QFont font = desktop;
    font.setPointSizeF(points);
    QApplication::setFont(font);
    TForm1 w(testWindowOptions(m_server.baseAddress(), 200), *m_profiles, m_dialogs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto scaled = [&](int pixels) { return qRound(pixels * factor); };
    QCOMPARE(w.font().pixelSize(), scaled(12));
    QCOMPARE(ctl<QTextEdit>(w, "RichEdit3")->font().pixelSize(), scaled(12));
    // Each page's help as wide as the layout has it, in proportion; every caption whole on the buttons placed
    // by hand, and the scan's controls inside their panel.
    auto *pages = ctl<QTabWidget>(w, "JvPageControl1");
    for (int page = 0; page < 3; ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        auto *help = w.findChild<CaptionPanel *>(QStringLiteral("JvCaptionPanel%1").arg(page + 1));
        QCOMPARE(help->width(), scaled(page == 0 ? 350 : 300));
        w.JvCaptionPanel_Help_ButtonClick(help, CaptionPanel::Button::Minimise);
        QCOMPARE(help->width(), scaled(40));
        for (const char *name : {"Button5", "Button1", "BitBtn1", "BitBtn2", "Button2"}) {
            auto *button = w.findChild<QAbstractButton *>(QLatin1String(name));
            if (!button->isVisible())
                continue;
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int text = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(u'&'));
            QVERIFY2(text + icon + 8 <= button->width(),
                     qPrintable(
                         QStringLiteral("%1: %2 + %3 in %4").arg(name).arg(text).arg(icon).arg(button->width())));
        }
    }
    auto *edit = ctl<QLineEdit>(w, "Edit_Search_Term");
    QVERIFY(edit->fontMetrics().height() + 4 <= edit->height());
    // The saved histories are read in the same proportion: the results view draws its pages larger, the
    // placeholder and a page of another site after it alike.
    auto *results = ctl<BrowserView>(w, "EdgeBrowser3");
    QTRY_VERIFY_WITH_TIMEOUT(results->isReady(), kWebTimeout);
    QSignalSpy loaded(results, &BrowserView::loadFinished);
    results->Navigate(m_server.baseAddress() + QStringLiteral("patients/view/6505"));
    QVERIFY(loaded.wait(kWebTimeout));
    QCOMPARE(results->findChild<QWebEngineView *>()->zoomFactor(), factor);
    // The help's pictures grow with its text.
    QTextCursor picture =
        ctl<QTextEdit>(w, "RichEdit2")->document()->find(QString(QChar::ObjectReplacementCharacter));
    QVERIFY(!picture.isNull());
    const QTextImageFormat format = picture.charFormat().toImageFormat();
    QCOMPARE(format.name(), QStringLiteral(":/help/scan.png"));
    const int drawn = QImageReader(format.name()).size().width();
    QCOMPARE(qRound(format.width() > 0 ? format.width() : drawn), scaled(drawn));
    auto *top = ctl<QFrame>(w, "Panel1");
    for (const char *name : {"Button_Stop", "Button_Retry", "CheckBox_Several_At_Once"}) {
        auto *control = w.findChild<QWidget *>(QLatin1String(name));
        const QRect inTop(control->mapTo(top, QPoint(0, 0)), control->size());
        QVERIFY2(top->rect().contains(inTop), name);
        QVERIFY2(control->height() >= control->fontMetrics().height(), name);
    }
}

void TestWindow::errorReportIsAMessageBox()
{
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    QtDialogProvider().showError(m_window.get(), QStringLiteral("Invalid index"));
    QCOMPARE(shown, QStringLiteral("Invalid index"));
}

void TestWindow::signInSurvivesRestart()
{
    makeSureSignedIn();
    if (QTest::currentTestFailed())
        return;
    // Close the program and start it again on the same profile folders.
    m_window.reset();
    m_profiles.reset();
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(*m_window, "EdgeBrowser1")->url().path(), kReportPath, kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(ctl<BrowserView>(*m_window, "EdgeBrowser2")->url().path(), QStringLiteral("/"),
                              kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(*m_window, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("Choose a patient to see the saved history."), kWebTimeout);
}

TARVEL_GUI_TEST_MAIN(TestWindow)
#include "tst_window.moc"
