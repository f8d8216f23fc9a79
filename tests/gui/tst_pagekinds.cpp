// Pages as today's web applications fill them, scanned through the real window and scan views against the
// stand-in, one page at a time and several at once: histories filled in steps by every kind of pause, histories
// that come after the settle delay, a sign-in laid over the page, placeholders, an address the page rewrites,
// pages elsewhere, empty histories, a history drawn in a component's own tree; and a scan that goes on while the
// user looks at the results.
#include "Application.h"
#include "BrowserView.h"
#include "FileIO.h"
#include "KnownFolders.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"
#include "TextCodec.h"
#include "practice_data.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTableView>
#include <QTimer>
#include <QWebEngineView>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr int kSettleMs = 1000; // long enough for a fill in two steps 600 ms apart
constexpr int kScanTimeout = 120000;
constexpr int kPatients = 160;
// What a fill in steps shows first, as the stand-in writes it: no term in it.
const QString kFirstPart = QStringLiteral("<div class=\"entry\">2026-11-28 Weight check. No concerns.</div>");

// The stand-in's kinds and how many patients of each the table uses.
struct Kind {
    const char *name;
    int patients;
};
const Kind kKinds[] = {{"chunk-frames", 4},     {"chunk-idle", 4},    {"chunk-channel", 4},
                       {"chunk-worker", 4},     {"chunk-events", 4},  {"chunk-import", 4},
                       {"chunk-transition", 4}, {"chunk-image", 4},   {"chunk-blankframe", 4},
                       {"overlay", 1},          {"overlay-frame", 1}, {"hidden-password", 2},
                       {"placeholder", 1},      {"query", 4},         {"fragment", 4},
                       {"elsewhere", 3},        {"empty", 2},         {"shadow", 1},
                       {"sentence-late", 2},    {"older-notes", 2},   {"busy-once", 1},
                       {"dialogs", 2},          {"beforeunload", 3},  {"basic-auth", 1},
                       {"redirect-loop", 1},    {"popup", 1},         {"download", 1},
                       {"template", 2},         {"closed-shadow", 1}, {"slotted", 2},
                       {"older-button", 2},     {"virtual-list", 1},  {"frames", 6}};

bool mentionsTerm(const practice::Patient &patient)
{
    return QString::fromStdString(patient.historyHtml).contains(QStringLiteral("cohat"), Qt::CaseInsensitive);
}

} // namespace

class TestPageKinds final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void kinds_data();
    void kinds();
    void scanGoesOnBehindTheResults();

private:
    QString writeReport(const QString &name, const QStringList &ids);
    void loadReport(const QString &path);
    bool waitForEndOrPause();
    QString storedPage(const QString &id) const;
    QString history(const QString &id) const;

    PracticeServer m_server;
    practice::PracticeData m_data{[] {
        practice::Options options;
        options.patients = kPatients;
        return options;
    }()};
    QHash<QString, QStringList> m_faulty; // kind: its patients, half of them with the term where there are two
    QStringList m_ordinary;               // patients without a fault, with and without the term in turn
    QTemporaryDir m_folder;
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    bool m_credentialsGiven = false; // Tarvel's user name and password, given on the "Tarvel" page
    TestProgram m_program;
    TForm1 *m_window = nullptr;
};

void TestPageKinds::initTestCase()
{
    setUpApplication();
    QStringList matching, plain;
    for (const practice::Patient &p : m_data.patients())
        (mentionsTerm(p) ? matching : plain) << QString::fromStdString(p.id);
    QStringList arguments{"--patients", QString::number(kPatients), "--fill-delay", "20"};
    for (const Kind &kind : kKinds) {
        QStringList ids;
        // A template's term is the only one there, for patients whose notes do not mention it.
        const bool plainOnly = QLatin1String(kind.name) == QLatin1String("template");
        for (int i = 0; i < kind.patients; ++i)
            ids << (i % 2 == 0 && !plainOnly && !matching.isEmpty() ? matching.takeFirst() : plain.takeFirst());
        m_faulty.insert(QLatin1String(kind.name), ids);
        arguments << "--fault" << QLatin1String(kind.name) + u':' + ids.join(u',');
    }
    for (int i = 0; i < 6; ++i)
        m_ordinary << (i % 2 == 0 ? matching.takeFirst() : plain.takeFirst());
    QVERIFY2(m_server.start(arguments), qPrintable(m_server.error()));
    m_window = m_program.openSignedIn(testWindowOptions(m_server.baseAddress(), kSettleMs), m_dialogs);
    QVERIFY2(m_window, "the window did not come up signed in");
}

void TestPageKinds::cleanupTestCase()
{
    m_window = nullptr;
    m_program.close();
}

void TestPageKinds::init()
{
    if (m_window->scan().isRunning())
        m_window->scan().stop();
    m_dialogs->errors.clear();
    m_dialogs->questions.clear();
    m_dialogs->credentialQuestions.clear();
    ctl<QTabWidget>(*m_window, "JvPageControl1")->setCurrentIndex(1);
}

QString TestPageKinds::writeReport(const QString &name, const QStringList &ids)
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids) {
        const practice::Patient *p = m_data.find(id.toStdString());
        csv += QStringLiteral("3001,%1,%2,%3,%4\r\n")
                   .arg(QString::fromStdString(practice::csvField(p->clientFirst)),
                        QString::fromStdString(practice::csvField(p->clientLast)), id,
                        QString::fromStdString(practice::csvField(p->name)));
    }
    return writeFreshReport(m_folder.filePath(name), csv);
}

void TestPageKinds::loadReport(const QString &path)
{
    m_dialogs->openAnswers.enqueue(path);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button1"), Qt::LeftButton);
}

bool TestPageKinds::waitForEndOrPause()
{
    QElapsedTimer clock;
    clock.start();
    while (m_window->scan().state() == ScanPass::State::Running) {
        if (clock.elapsed() > kScanTimeout)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString TestPageKinds::history(const QString &id) const
{
    return QString::fromStdString(m_data.find(id.toStdString())->historyHtml);
}

QString TestPageKinds::storedPage(const QString &id) const
{
    QFile file(m_folder.filePath(id + ".html"));
    return file.open(QIODevice::ReadOnly) ? TextCodec::decodeByBom(file.readAll()).text : QStringLiteral("<none>");
}

void TestPageKinds::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("several");
    for (const Kind &kind : kKinds) {
        if (QLatin1String(kind.name) == QLatin1String("frames"))
            continue; // scanGoesOnBehindTheResults
        for (const bool several : {false, true})
            QTest::addRow("%s, %s", kind.name, several ? "several at once" : "one at a time")
                << QString::fromLatin1(kind.name) << several;
    }
}

void TestPageKinds::kinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, several);
    TForm1 &w = *m_window;
    auto *box = ctl<QCheckBox>(w, "CheckBox_Several_At_Once");
    box->setChecked(several);
    const auto restore = qScopeGuard([&] {
        box->setChecked(true);
        w.scan().setSettleMs(kSettleMs);
    });
    const QStringList faulty = m_faulty.value(kind);
    auto *failedRows = ctl<QListWidget>(w, "List_Failed_Rows");
    auto *status = ctl<QLabel>(w, "Label_Scan_Status");
    const auto failures = [&] {
        QStringList texts;
        for (int i = 0; i < failedRows->count(); ++i)
            texts << failedRows->item(i)->text();
        return texts;
    };
    QStringList matching;
    for (const QString &id : faulty)
        if (history(id).contains(QStringLiteral("cohat"), Qt::CaseInsensitive))
            matching << id;

    if (kind.startsWith(QLatin1String("chunk-")) || kind == QLatin1String("sentence-late") ||
        kind == QLatin1String("older-notes")) {
        // Every kind of pause between the parts, and the parts that come after the settle delay: the whole
        // history, never what is shown before it, at either pace.
        if (!kind.startsWith(QLatin1String("chunk-")))
            w.scan().setSettleMs(2000); // the program's own: these pages take about 2.5 s
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 2)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(w.results().list().patientIds(), matching + m_ordinary.mid(0, 1));
        const QString before = kind == QLatin1String("sentence-late") ? QString() : kFirstPart;
        for (const QString &id : matching)
            QCOMPARE(storedPage(id), "<html><body>\r\n" + before + history(id) + "\r\n</body></html>");
        QCOMPARE(failures(), QStringList());
        QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
    } else if (kind == QLatin1String("overlay") || kind == QLatin1String("overlay-frame")) {
        // A sign-in laid over the page: the scan pauses, whatever the history under it shows.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 2)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(w.scan().state(), ScanPass::State::Paused);
        QCOMPARE(w.Current_Record, 1);
        QVERIFY2(status->toolTip().startsWith("Paused at row 1: Tarvel asked for a sign-in."),
                 qPrintable(status->toolTip()));
        QCOMPARE(w.results().rowCount(), 0);
    } else if (kind == QLatin1String("placeholder") || kind == QLatin1String("closed-shadow")) {
        // Never taken for the history: the row fails with the reason, the scan goes on.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 2)));
        QVERIFY(waitForEndOrPause());
        const QString reason =
            kind == QLatin1String("placeholder")
                ? QStringLiteral("The patient history still showed only a placeholder after 5 s.")
                : QStringLiteral("The patient history is drawn where the scan cannot read it (inside a frame or a "
                                 "part of the page with a hidden tree of its own).");
        QCOMPARE(failures(), QStringList{QStringLiteral("Row 1, patient %1: %2").arg(faulty[0], reason)});
        QCOMPARE(w.results().list().patientIds(), m_ordinary.mid(0, 1));
        QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete, 1 failed"));
    } else if (kind == QLatin1String("query") || kind == QLatin1String("fragment") ||
               kind == QLatin1String("hidden-password")) {
        // The page puts "?tab=history" or "#notes" on its own address: still the patient's page. A password
        // field nobody can see is no sign-in.
        loadReport(writeReport(kind + ".csv", faulty));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(w.results().list().patientIds(), matching);
        for (const QString &id : matching)
            QCOMPARE(storedPage(id), "<html><body>\r\n" + history(id) + "\r\n</body></html>");
        QCOMPARE(failures(), QStringList());
    } else if (kind == QLatin1String("elsewhere")) {
        // Three pages in a row that are not the patients' and ask for no password: the scan pauses at the first.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 2)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(w.scan().state(), ScanPass::State::Paused);
        QCOMPARE(w.Current_Record, 1);
        QVERIFY2(status->toolTip().startsWith("Paused at row 1: Tarvel showed another page than the patients' for "
                                              "three patients in a row"),
                 qPrintable(status->toolTip()));
        QCOMPARE(failures(), QStringList());
        // Tarvel still does so after Resume: the scan gets past those rows, failed, and on to the others.
        QTest::mouseClick(ctl<QPushButton>(w, "Button_Resume"), Qt::LeftButton);
        QVERIFY(waitForEndOrPause());
        QCOMPARE(w.scan().state(), ScanPass::State::Idle);
        QCOMPARE(failures().size(), 3);
        QCOMPARE(w.results().list().patientIds(), m_ordinary.mid(0, 1));
        QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete, 3 failed"));
    } else if (kind == QLatin1String("empty")) {
        // Patients without notes: no match, not failed, listed apart.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 1)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(), (QStringList{"With an empty history (not failed, not retried):",
                                          QStringLiteral("Row 1, patient %1").arg(faulty[0]),
                                          QStringLiteral("Row 2, patient %1").arg(faulty[1])}));
        QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
        QVERIFY(!ctl<QPushButton>(w, "Button_Retry")->isEnabled());
        QCOMPARE(w.results().list().patientIds(), m_ordinary.mid(0, 1));
    } else if (kind == QLatin1String("shadow") || kind == QLatin1String("slotted")) {
        // A history drawn by a component in its open tree, the notes slotted into it or its own: read as a person
        // sees it, and stored so.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 1)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(), QStringList());
        QCOMPARE(w.results().list().patientIds(), matching + m_ordinary.mid(0, 1));
        for (const QString &id : matching) {
            const QString drawn = kind == QLatin1String("shadow")
                                      ? "<patient-notes>" + history(id) + "</patient-notes>"
                                      : "<patient-notes><h3>Clinical notes</h3><div class=\"slotted\">" +
                                            history(id) + "</div></patient-notes>";
            QCOMPARE(storedPage(id), "<html><body>\r\n" + drawn + "\r\n</body></html>");
        }
    } else if (kind == QLatin1String("template")) {
        // Mark-up never shown is no part of the page: the term in a template lists nobody.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 1)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(), QStringList());
        QCOMPARE(w.results().list().patientIds(), m_ordinary.mid(0, 1));
    } else if (kind == QLatin1String("older-button")) {
        // Older notes behind a button that only shows more: pressed, as a person would, never the "Delete note"
        // beside it; the whole history stored.
        loadReport(writeReport(kind + ".csv", faulty));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(), QStringList());
        QCOMPARE(w.results().list().patientIds(), matching);
        for (const QString &id : matching)
            QVERIFY2(storedPage(id).contains(history(id)) && !storedPage(id).contains("Show older notes"),
                     qPrintable(storedPage(id).left(300)));
        QNetworkAccessManager net;
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(m_server.baseAddress() + "patients/deleted")));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWebTimeout);
        QCOMPARE(reply->readAll(), QByteArray("0"));
        reply->deleteLater();
    } else if (kind == QLatin1String("virtual-list")) {
        // 200 notes in a list that draws only the rows in view: scrolled through, every row stored in order, the
        // term in note 151 found.
        loadReport(writeReport(kind + ".csv", faulty));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(), QStringList());
        QCOMPARE(w.results().list().patientIds(), faulty);
        const QString stored = storedPage(faulty[0]);
        qsizetype at = -1;
        for (int note = 1; note <= 200; ++note) {
            const qsizetype next = stored.indexOf(QStringLiteral("Note %1:").arg(note), at + 1);
            QVERIFY2(next > at, qPrintable(QStringLiteral("note %1 of %2").arg(note).arg(stored.left(400))));
            at = next;
        }
        QCOMPARE(stored.count(QStringLiteral("Note 151:")), 1);
    } else if (kind == QLatin1String("dialogs") || kind == QLatin1String("beforeunload") ||
               kind == QLatin1String("popup") || kind == QLatin1String("download") ||
               kind == QLatin1String("busy-once")) {
        // Pages that ask things of a person, or refuse once as busy: nobody waits, nothing is opened or saved,
        // every history is read; the row says what the page asked.
        const QStringList downloadsBefore = QDir(downloadsFolder()).entryList(QDir::Files);
        // Someone clicks into each page before it is left, which is when a page may ask before it goes.
        const QMetaObject::Connection clicking =
            connect(&w.scan(), &ScanPass::pageRequested, this, [&w](int, const QString &, int page) {
                const QByteArray name = page == 0 ? QByteArray("EdgeBrowser2")
                                                  : QByteArray("EdgeBrowser2_") + QByteArray::number(page + 1);
                auto *view = ctl<BrowserView>(w, name.constData())->findChild<QWebEngineView *>();
                // In the empty corner of the page, away from its links.
                QTimer::singleShot(600, view, [view] {
                    if (QWidget *input = view->focusProxy())
                        QTest::mouseClick(input, Qt::LeftButton, {},
                                          QPoint(input->width() - 4, input->height() - 4));
                });
            });
        const auto unclick = qScopeGuard([&] { disconnect(clicking); });
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 3)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(), QStringList());
        QCOMPARE(w.results().list().patientIds().join(u' '),
                 (matching + QStringList{m_ordinary[0], m_ordinary[2]}).join(u' '));
        QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(), QStringLiteral("Complete"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(top->objectName() != QLatin1String("PopupWindow") || !top->isVisible(),
                     "a pop-up stayed open");
        QCOMPARE(QDir(downloadsFolder()).entryList(QDir::Files), downloadsBefore);
        if (kind == QLatin1String("dialogs")) {
            const QString tip =
                ctl<QTableView>(w, "JvStringGrid1")->model()->index(0, 3).data(Qt::ToolTipRole).toString();
            QVERIFY2(
                tip.contains(QStringLiteral("The patient page asked \u201cMark the reminders as read?\u201d; the "
                                            "scan answered Cancel.")),
                qPrintable(tip));
        }
    } else if (kind == QLatin1String("basic-auth")) {
        // Tarvel asks for a user name and password: nothing is sent, the scan pauses and says so.
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 1)));
        QVERIFY(waitForEndOrPause());
        if (m_credentialsGiven) {
            // Once given, the browser keeps them for the session: no pause, no question.
            QCOMPARE(w.scan().state(), ScanPass::State::Idle);
            QCOMPARE(failures(), QStringList());
            QVERIFY(m_dialogs->credentialQuestions.isEmpty());
            return;
        }
        QCOMPARE(w.scan().state(), ScanPass::State::Paused);
        QVERIFY2(status->toolTip().startsWith("Paused at row 1: Tarvel asks for a user name and password"),
                 qPrintable(status->toolTip()));
        QVERIFY(m_dialogs->credentialQuestions.isEmpty());
        // Given where the pause says, on the "Tarvel" page in the box it asks with, they serve the scan too.
        auto *tarvel = ctl<BrowserView>(w, "EdgeBrowser1");
        const QUrl home = tarvel->url();
        m_dialogs->credentialAnswers.enqueue({QStringLiteral("nurse"), QStringLiteral("records")});
        tarvel->Navigate(m_server.baseAddress() + QStringLiteral("patients/view/") + faulty[0]);
        QTRY_VERIFY_WITH_TIMEOUT(tarvel->title().contains(faulty[0]), kWebTimeout);
        m_credentialsGiven = true;
        QCOMPARE(m_dialogs->credentialQuestions,
                 QStringList{"127.0.0.1 asks for a user name and password for \u201cTarvel records\u201d."});
        QTest::mouseClick(ctl<QPushButton>(w, "Button_Resume"), Qt::LeftButton);
        QVERIFY(waitForEndOrPause());
        QCOMPARE(w.scan().state(), ScanPass::State::Idle);
        QCOMPARE(failures(), QStringList());
        tarvel->Navigate(home.toString());
    } else if (kind == QLatin1String("redirect-loop")) {
        loadReport(writeReport(kind + ".csv", faulty + m_ordinary.mid(0, 1)));
        QVERIFY(waitForEndOrPause());
        QCOMPARE(failures(),
                 QStringList{QStringLiteral("Row 1, patient %1: Tarvel's page sent the browser round in "
                                            "circles (one address leading to another and back), so it "
                                            "never showed the patient.")
                                 .arg(faulty[0])});
        QCOMPARE(w.results().list().patientIds(), m_ordinary.mid(0, 1));
    } else {
        QFAIL(qPrintable("no expectation for " + kind));
    }

    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestPageKinds::scanGoesOnBehindTheResults()
{
    // Pages drawn with animation frames, several at once. The user turns to the results while the scan runs: every
    // scan view keeps drawing, and every page is captured whole.
    TForm1 &w = *m_window;
    const QStringList frames = m_faulty.value(QStringLiteral("frames"));
    QStringList matching;
    for (const QString &id : frames)
        if (history(id).contains(QStringLiteral("cohat"), Qt::CaseInsensitive))
            matching << id;
    auto *pages = ctl<QTabWidget>(w, "JvPageControl1");
    loadReport(writeReport("frames.csv", frames));
    QTRY_VERIFY_WITH_TIMEOUT(w.Current_Record == 2, kScanTimeout);
    pages->setCurrentIndex(2); // the Results page in front
    QVERIFY(waitForEndOrPause());
    QStringList failed;
    for (int i = 0; i < ctl<QListWidget>(w, "List_Failed_Rows")->count(); ++i)
        failed << ctl<QListWidget>(w, "List_Failed_Rows")->item(i)->text();
    // What the last page of each view counted: its frames, and every visibility state it went through.
    QString seen;
    for (const char *name : {"EdgeBrowser2", "EdgeBrowser2_2", "EdgeBrowser2_3", "EdgeBrowser2_4"})
        seen += evaluate(ctl<BrowserView>(w, name),
                         QStringLiteral("JSON.stringify([window.__frames, window.__states])"));
    qInfo() << "failed:" << failed << "the last page saw:" << seen;
    QCOMPARE(w.results().list().patientIds(), matching);
    for (const QString &id : matching)
        QCOMPARE(storedPage(id), "<html><body>\r\n" + history(id) + "\r\n</body></html>");
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QVERIFY(ctl<QTabWidget>(w, "JvPageControl1")->currentIndex() == 2);
    QVERIFY2(!seen.contains(QStringLiteral("hidden")), qPrintable(seen));
}

TARVEL_GUI_TEST_MAIN(TestPageKinds)
#include "tst_pagekinds.moc"
