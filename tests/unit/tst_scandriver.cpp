// The scan's order of events, driven by hand: the test plays the browser view, its pages and the clock,
// and the scan session turns the answers into page files and the result list.
#include "FullDisk.h"
#include "ResultModel.h"
#include "ScanDriver.h"
#include "ScanSession.h"
#include "TarvelError.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString kBase = QStringLiteral("http://practice.test/");
constexpr int kSettleMs = 2000;
constexpr int kStepMs = 50;

std::shared_ptr<const ReportTable> report(const QStringList &ids)
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids)
        csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
    return std::make_shared<const ReportTable>(ReportTable::parse(csv));
}

QString address(const QString &id)
{
    return kBase + "patients/view/" + id + "#tab_tabHistory";
}

// One patient's page as the scan view sees it, in milliseconds after the navigation was asked for.
struct Page {
    QString landsAt;        // where the navigation ends up; empty: the address asked for
    int commitMs = 150;     // from then on the view shows it (-1: never)
    int endMs = 200;        // the load ends (-1: never)
    int httpStatus = 0;     // an error page's status
    QString networkError;   // Tarvel could not be reached
    bool hasHistory = true; // the history element exists
    int fillMs = 300;       // the history is filled (-1: never)
    bool password = false;  // a sign-in form on the page
    int staleEndMs = -1;    // the previous page's load end arrives then
    QString history = QStringLiteral("plain history");
    // What the readiness script sees: a request of the page's own in flight from the commit until then
    // (-2: for ever), and a placeholder the history element shows until it is filled.
    int requestUntilMs = -1;
    QString placeholder;
};

// The scan view and the clock. Pages are given per patient; others are ordinary pages.
struct Harness {
    QTimer timer;
    ResultModel results;
    QAbstractItemModelTester tester{&results, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QTemporaryDir folder;
    ScanSession session{timer, kBase, results};
    ScanDriver &driver = session.driver();
    QHash<QString, Page> pages;
    qint64 clock = 0;

    QStringList navigations;
    QList<qint64> navigatedAt;
    QList<qint64> capturedAfter; // ms after its navigation each capture was taken
    QList<FailedRow> failed;
    QStringList outcomes; // per visited patient: "match", "no match" or "failed: <reason>"
    QList<int> signIns;
    QList<std::pair<int, QString>> unreachable;
    QList<std::pair<bool, int>> finishes;
    ScanProgress last;
    int captures = 0;
    bool holdCaptures = false; // a capture's answer stays on its way

    Harness()
    {
        timer.setSingleShot(true);
        timer.setInterval(kSettleMs);
        driver.setClock([this] { return clock; });
        QObject::connect(&driver, &ScanDriver::navigate, [this](const QString &a) { onNavigate(a); });
        QObject::connect(&driver, &ScanDriver::runPageCheck, [this] { send(false); });
        QObject::connect(&driver, &ScanDriver::runCapture, [this] { send(true); });
        QObject::connect(&driver, &ScanDriver::runReadyCheck, [this] { send(kReadyCheck); });
        QObject::connect(&driver, &ScanDriver::rowFailed, [this](const FailedRow &f) {
            failed << f;
            outcomes << "failed: " + f.message;
        });
        QObject::connect(&driver, &ScanDriver::signInNeeded, [this](int r) { signIns << r; });
        QObject::connect(&driver, &ScanDriver::tarvelUnreachable,
                         [this](int r, const QString &reason) { unreachable << std::pair(r, reason); });
        QObject::connect(&driver, &ScanDriver::finished, [this](bool c, int f) { finishes << std::pair(c, f); });
        QObject::connect(&driver, &ScanDriver::progressChanged, [this](const ScanProgress &p) { last = p; });
        QObject::connect(&session, &ScanSession::searched,
                         [this](int found) { outcomes << (found > 0 ? "match" : "no match"); });
    }

    void start(const QStringList &ids) { session.start(report(ids), "COHAT", folder.path(), {}); }

    // A scan of a report file in dir that keeps its journal beside it.
    ScanJournal::ReportIdentity reportFile(const QStringList &ids, const QString &dir)
    {
        QFile file(QDir(dir).filePath("report.csv"));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the report");
        QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
        for (const QString &id : ids)
            csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
        file.write(csv.toUtf8());
        file.close();
        return ScanJournal::identify(file.fileName());
    }
    void startWithJournal(const QStringList &ids, const QString &dir)
    {
        session.start(report(ids), "COHAT", dir, {}, reportFile(ids, dir));
    }
    // Goes on with the journal of the report in dir, as the window does when the user answers "Resume".
    void resumeFrom(const QStringList &ids, const QString &dir)
    {
        const ScanJournal::ReportIdentity identity = reportFile(ids, dir);
        const std::shared_ptr<const ReportTable> table = report(ids);
        session.resume(table, ScanJournal::earlierScanOf(*table, identity), identity);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Plays the clock until a number of patients have an outcome.
    void runUntilOutcomes(int count)
    {
        while (outcomes.size() < count && driver.isRunning()) {
            step();
            clock += kStepMs;
        }
    }

    QString idOf(const QString &address) const
    {
        return address.section(QStringLiteral("/patients/view/"), 1).section(u'#', 0, 0);
    }
    Page page() const { return pages.value(idOf(m_requested)); }
    QString landed() const
    {
        const Page p = page();
        if (p.landsAt.isEmpty())
            return m_requested;
        return p.landsAt.contains(QLatin1String("://")) ? p.landsAt : kBase + p.landsAt;
    }

    void onNavigate(const QString &address)
    {
        navigations << address;
        navigatedAt << clock;
        m_previous = m_requested;
        m_requested = address;
        m_navigatedAt = clock;
        m_started = m_ended = m_staleSent = false;
        m_settleDue = -1;
    }
    static constexpr int kCheck = 0, kReadyCheck = 1, kCapture = 2;
    void send(bool capture) { send(capture ? kCapture : kCheck); }
    void send(int kind)
    {
        m_pending.push_back({++m_lastRequest, kind});
        driver.scriptSent(m_lastRequest);
    }
    bool filledNow(const Page &p) const
    {
        return p.hasHistory && p.fillMs >= 0 && clock - m_navigatedAt >= p.fillMs;
    }
    QString pageCheckAnswer(bool withReadiness = false) const
    {
        const Page p = page();
        const bool ours = m_shown == landed();
        const bool filled = ours && (filledNow(p) || (p.hasHistory && !p.placeholder.isEmpty()));
        QJsonObject answer{{"href", m_shown},
                           {"history", !ours || p.hasHistory ? (filled || !ours ? "filled" : "empty") : "missing"},
                           {"password", ours && p.password}};
        if (withReadiness && ours) {
            // The script's counts, on the page's own clock from its commit.
            const qint64 elapsed = clock - m_navigatedAt;
            const bool requesting =
                p.requestUntilMs == -2 || (p.requestUntilMs >= 0 && elapsed < p.requestUntilMs);
            answer["ready"] = QJsonObject{
                {"inflight", requesting ? 1 : 0},
                {"sinceRequest",
                 double(p.requestUntilMs >= 0 && !requesting ? elapsed - p.requestUntilMs : elapsed - p.commitMs)},
                {"sinceChange", double(filledNow(p) ? elapsed - p.fillMs : elapsed - p.commitMs)}};
        }
        return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    // The page shown is the one whose history the capture reads: the previous patient's, until the new
    // page commits.
    QString captureAnswer() const
    {
        const bool ours = m_shown == landed();
        const Page p = ours ? page() : pages.value(idOf(m_shown));
        if (ours && !filledNow(p) && !p.placeholder.isEmpty())
            return '"' + p.placeholder + '"';
        return '"' + p.history + '"';
    }

    void step()
    {
        const Page p = page();
        const qint64 elapsed = clock - m_navigatedAt;
        if (!m_requested.isEmpty() && !m_started) {
            m_started = true;
            driver.pageLoadStarted(QUrl(m_requested));
        }
        if (p.commitMs >= 0 && elapsed >= p.commitMs)
            m_shown = landed();
        if (p.staleEndMs >= 0 && !m_staleSent && elapsed >= p.staleEndMs && !m_previous.isEmpty()) {
            m_staleSent = true;
            driver.pageLoadEnded({QUrl(m_previous), true, 0, {}, false});
        }
        if (p.endMs >= 0 && !m_ended && elapsed >= p.endMs) {
            m_ended = true;
            const bool ok = p.httpStatus == 0 && p.networkError.isEmpty();
            driver.pageLoadEnded({QUrl(landed()), ok, p.httpStatus, p.networkError, false});
        }
        if (timer.isActive() && m_settleDue < 0)
            m_settleDue = m_navigatedAt + timer.interval();
        if (m_settleDue >= 0 && clock >= m_settleDue) {
            m_settleDue = -1;
            driver.settleDelayElapsed();
        }
        if (driver.isWakeArmed() && clock >= driver.wakeAt())
            driver.wakeDue();
        if (driver.isPollArmed() && m_pollDue < 0)
            m_pollDue = clock + ScanDriver::kPollMs;
        if (m_pollDue >= 0 && clock >= m_pollDue) {
            m_pollDue = -1;
            driver.pollDue();
        }
        while (!m_pending.isEmpty() && !(holdCaptures && m_pending.first().second == kCapture)) {
            const auto [request, kind] = m_pending.takeFirst();
            if (kind != kCapture) {
                session.takeAnswer(pageCheckAnswer(kind == kReadyCheck), request);
                continue;
            }
            ++captures;
            capturedAfter << clock - m_navigatedAt;
            session.takeAnswer(captureAnswer(), request);
        }
    }
    // Plays the view and the clock until the scan ends or pauses (or maxMs pass).
    bool run(qint64 maxMs = 120000)
    {
        for (const qint64 until = clock + maxMs; clock < until; clock += kStepMs) {
            step();
            if (!driver.isRunning() || driver.state() == ScanDriver::State::Paused)
                return true;
        }
        return false;
    }

    QString m_requested, m_previous, m_shown = kBase;
    qint64 m_navigatedAt = 0, m_settleDue = -1, m_pollDue = -1;
    bool m_started = false, m_ended = false, m_staleSent = false;
    QList<std::pair<quint64, int>> m_pending;
    quint64 m_lastRequest = 0;
};

} // namespace

Q_DECLARE_METATYPE(Page)

class TestScanDriver final : public QObject {
    Q_OBJECT
private slots:
    void visitsEveryPatientOnceInOrder();
    void oneRowReport();
    void pageStates_data();
    void pageStates();
    void unsafeIdentifierFailsWithoutVisit_data();
    void unsafeIdentifierFailsWithoutVisit();
    void signOutPausesAndResumesSameRow();
    void unreachableTarvelPausesAndResumesFromFirstRow();
    void unreachablePauseSurvivesAKillOrAClose_data();
    void unreachablePauseSurvivesAKillOrAClose();
    void fullDiskPausesUntilThereIsRoom();
    void newReportEndsOldScan();
    void stopKeepsWhatWasFound();
    void retryVisitsOnlyFailedRows();
    void retryAfterStopVisitsRowsNeverReached();
    void captureErrorFailsRowAndGoesOn();
    void unansweredScriptFailsRowAndGoesOn();
    void resumedScanEndsAsAnUninterruptedOne();
    void resumeVisitsAgainAMatchWhosePageIsGone();
    void journalThatCannotBeWrittenStopsTheScan();
    void retryAfterAResumedScanVisitsOnlyWhatIsLeft();
    void startingAgainKeepsTheEarlierJournal();
    void ticksReachTheJournalAgainOnceThereIsRoom();
    void readyModeEndsAsFixedMode_data();
    void readyModeEndsAsFixedMode();
    void pagesAreNeverAskedForCloserThanHalfASecond();
    void busyPageGetsTheFixedAnswerTimeInReadyMode();
};

void TestScanDriver::visitsEveryPatientOnceInOrder()
{
    Harness h;
    h.pages["11"].history = "COHAT done";
    h.pages["13"].history = "cohat planned";
    QList<int> rows;
    QObject::connect(&h.driver, &ScanDriver::rowStarted, [&](int r) { rows << r; });
    h.start({"11", "12", "12", "13", "11"});
    QVERIFY(h.run());
    // Rows 3 and 5 repeat patients already visited: passed over at once.
    QCOMPARE(h.navigations, (QStringList{address("11"), address("12"), address("13")}));
    QCOMPARE(rows, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(h.outcomes, (QStringList{"match", "no match", "match"}));
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
    // Each match listed once, with its names, and its page stored in the scan's folder.
    QCOMPARE(h.results.list().patientIds(), (QStringList{"11", "13"}));
    QCOMPARE(h.results.list().node(1).text, QStringLiteral("Ann Lee"));
    QCOMPARE(h.results.list().node(2).text, QStringLiteral("Rex"));
    QCOMPARE(h.results.list().pagesFolder(), h.folder.path());
    QFile page(h.folder.filePath("13.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArray("<html><body>\r\ncohat planned\r\n</body></html>"));
    QCOMPARE(h.last.position, 5);
    QCOMPARE(h.last.maximum, 6);
    QCOMPARE(h.last.matches, 2);
    QVERIFY(!h.timer.isActive());
    // Each patient takes the settle delay, not less: the history is captured when it has passed.
    QVERIFY2(h.clock >= 3 * kSettleMs && h.clock < 3 * kSettleMs + 500, qPrintable(QString::number(h.clock)));
}

void TestScanDriver::oneRowReport()
{
    Harness h;
    h.start({"7"});
    QVERIFY(h.run());
    QCOMPARE(h.captures, 1);
    QCOMPARE(h.finishes.size(), 1);
    QCOMPARE(h.last.position, 1);
    QCOMPARE(h.last.maximum, 2);

    Harness empty;
    empty.start({});
    QVERIFY(empty.navigations.isEmpty());
    QCOMPARE(empty.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
}

void TestScanDriver::pageStates_data()
{
    // Patient 1 is the page under test (unless a row says otherwise), patient 2 an ordinary page after it
    // that proves the scan goes on. The last column is how the scan ends: "complete", "sign-in at row N"
    // or "unreachable at row N: <reason>".
    QTest::addColumn<QList<Page>>("pages");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("end");
    const QString emptyTooLong = QStringLiteral("failed: The patient history stayed empty for 10 s");
    const auto page = [](auto change) {
        Page p;
        p.history = "COHAT in the history";
        change(p);
        return p;
    };
    QTest::newRow("filled in time") << QList<Page>{page([](Page &) {})} << QStringList{"match", "no match"}
                                    << "complete";
    QTest::newRow("filled late, at 3 s")
        << QList<Page>{page([](Page &p) { p.fillMs = 3000; })} << QStringList{"match", "no match"} << "complete";
    QTest::newRow("filled late, at 20 s") << QList<Page>{page([](Page &p) { p.fillMs = 20000; })}
                                          << QStringList{emptyTooLong, "no match"} << "complete";
    QTest::newRow("empty for ever") << QList<Page>{page([](Page &p) { p.fillMs = -1; })}
                                    << QStringList{emptyTooLong, "no match"} << "complete";
    QTest::newRow("no history element")
        << QList<Page>{page([](Page &p) { p.hasHistory = false; })}
        << QStringList{"failed: The page has no patient history.", "no match"} << "complete";
    // Tarvel's own error page for the patient: no need to wait for a history.
    QTest::newRow("not found") << QList<Page>{page([](Page &p) {
        p.httpStatus = 404;
        p.hasHistory = false;
    })} << QStringList{"failed: Tarvel answered with an error page (HTTP 404).", "no match"}
                               << "complete";
    QTest::newRow("redirect to another patient")
        << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/9503#tab_tabHistory"; })}
        << QStringList{"failed: Tarvel showed another patient's page: " + kBase +
                           "patients/view/9503#tab_tabHistory",
                       "no match"}
        << "complete";
    QTest::newRow("redirect to the sign-in page") << QList<Page>{page([](Page &p) {
        p.landsAt = "login?next=%2Fpatients%2Fview%2F1";
        p.hasHistory = false;
        p.password = true;
    })} << QStringList{} << "sign-in at row 1";
    QTest::newRow("sign-in on another host") << QList<Page>{page([](Page &p) {
        p.landsAt = "https://id.example.test/sign-in";
        p.hasHistory = false;
    })} << QStringList{} << "sign-in at row 1";
    QTest::newRow("sign-in form at the patient's address") << QList<Page>{page([](Page &p) {
        p.hasHistory = false;
        p.password = true;
    })} << QStringList{} << "sign-in at row 1";
    // A slow image holds the load up; the history is there all the same.
    QTest::newRow("load not finished, history present")
        << QList<Page>{page([](Page &p) { p.endMs = -1; })} << QStringList{"match", "no match"} << "complete";
    // The first page never finishes loading; its end arrives while the second page loads.
    QTest::newRow("stale load event of the previous row")
        << QList<Page>{page([](Page &p) { p.endMs = -1; }), page([](Page &p) {
                           p.staleEndMs = 100;
                           p.commitMs = 400;
                           p.endMs = 2500;
                           p.history = "second patient";
                       })}
        << QStringList{"match", "no match"} << "complete";
    // At the settle time the view still shows the first patient, whose history must not be taken for
    // the second's.
    QTest::newRow("previous page still showing at the settle time")
        << QList<Page>{page([](Page &) {}), page([](Page &p) {
                           p.commitMs = 3000;
                           p.endMs = 3100;
                           p.fillMs = 3200;
                           p.history = "second patient";
                       })}
        << QStringList{"match", "no match"} << "complete";
    QTest::newRow("never answers") << QList<Page>{page([](Page &p) {
        p.commitMs = -1;
        p.endMs = -1;
    })} << QStringList{"failed: Tarvel did not answer within 10 s.", "no match"}
                                   << "complete";
    QTest::newRow("connection refused once") << QList<Page>{page([](Page &p) {
        p.landsAt = "chrome-error://chromewebdata/";
        p.endMs = 30;
        p.networkError = "net::ERR_CONNECTION_REFUSED";
    })} << QStringList{"failed: Tarvel could not be reached: net::ERR_CONNECTION_REFUSED", "no match"}
                                             << "complete";
    const auto refused = page([](Page &p) {
        p.endMs = 30;
        p.networkError = "net::ERR_CONNECTION_REFUSED";
    });
    QTest::newRow("connection refused three times in a row")
        << QList<Page>{refused, refused, refused, page([](Page &) {})}
        << QStringList(3, "failed: Tarvel could not be reached: net::ERR_CONNECTION_REFUSED")
        << "unreachable at row 1: net::ERR_CONNECTION_REFUSED";
}

void TestScanDriver::pageStates()
{
    QFETCH(QList<Page>, pages);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, end);
    Harness h;
    QStringList ids;
    for (int i = 0; i < pages.size(); ++i) {
        ids << QString::number(i + 1);
        h.pages[ids.last()] = pages[i];
    }
    if (pages.size() == 1)
        ids << "2";
    h.start(ids);
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, outcomes);
    QString ended = QStringLiteral("complete");
    if (!h.signIns.isEmpty())
        ended = QStringLiteral("sign-in at row %1").arg(h.signIns.constLast());
    else if (!h.unreachable.isEmpty())
        ended = QStringLiteral("unreachable at row %1: %2")
                    .arg(h.unreachable.constLast().first)
                    .arg(h.unreachable.constLast().second);
    QCOMPARE(ended, end);
    QCOMPARE(h.driver.isRunning(), end != "complete");
}

void TestScanDriver::unsafeIdentifierFailsWithoutVisit_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reason");
    const QString file = QStringLiteral("cannot name a page file");
    const QString address = QStringLiteral("would lead the browser to another address");
    QTest::newRow("parent folder") << "../etc" << file;
    QTest::newRow("escaped dots") << "%2e%2e" << address;
    QTest::newRow("escaped slash") << "65%2F03" << address;
    QTest::newRow("escaped backslash") << "65%5c03" << address;
    QTest::newRow("fragment") << "6503#x" << address;
}

void TestScanDriver::unsafeIdentifierFailsWithoutVisit()
{
    QFETCH(QString, id);
    QFETCH(QString, reason);
    Harness h;
    h.start({id, "41", "", "6%2503"});
    QCOMPARE(h.failed.size(), 1);
    QCOMPARE(h.failed[0].patientId, id);
    QVERIFY2(h.failed[0].message.contains(reason), qPrintable(h.failed[0].message));
    QCOMPARE(h.navigations, QStringList{address("41")});
    QVERIFY(h.run());
    // The empty identifier and an escape that decodes to a plain name are ordinary ones.
    QCOMPARE(h.navigations, (QStringList{address("41"), address(""), address("6%2503")}));
}

void TestScanDriver::signOutPausesAndResumesSameRow()
{
    Harness h;
    h.pages["51"].landsAt = "login?next=%2Fpatients%2Fview%2F51";
    h.start({"51", "52"});
    QVERIFY(h.run());
    QCOMPARE(h.captures, 0);
    QCOMPARE(h.signIns, QList<int>{1});
    QCOMPARE(h.driver.state(), ScanDriver::State::Paused);
    QVERIFY(!h.timer.isActive());
    // Signed in again: the same row is visited anew.
    h.pages.remove("51");
    h.driver.resume();
    QCOMPARE(h.navigations, (QStringList{address("51"), address("51")}));
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"no match", "no match"}));
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
}

void TestScanDriver::unreachableTarvelPausesAndResumesFromFirstRow()
{
    Harness h;
    Page refused;
    refused.endMs = 30;
    refused.networkError = "net::ERR_CONNECTION_REFUSED";
    Page timedOut = refused;
    timedOut.networkError = "net::ERR_TIMED_OUT";
    // Two different reasons do not make a run; three of the same do.
    for (const char *id : {"1", "3", "4", "5"})
        h.pages[id] = refused;
    h.pages["2"] = timedOut;
    QSignalSpy changed(&h.driver, &ScanDriver::failuresChanged);
    h.start({"1", "2", "3", "4", "5", "6"});
    QVERIFY(h.run());
    QCOMPARE(h.unreachable, (QList<std::pair<int, QString>>{{3, "net::ERR_CONNECTION_REFUSED"}}));
    QCOMPARE(h.failed.size(), 5);
    // The run is handed back as the scan pauses: only the rows before it stay failed.
    QCOMPARE(h.driver.failures().size(), 2u);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(h.driver.currentRow(), 3);

    // Tarvel is back: the scan goes on from the first row of the run.
    h.pages.clear();
    h.pages["1"] = refused;
    h.pages["2"] = timedOut;
    h.driver.resume();
    QVERIFY(h.run());
    QCOMPARE(h.navigations.mid(5), (QStringList{address("3"), address("4"), address("5"), address("6")}));
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 2}}));
    QCOMPARE(h.driver.failures()[1].row, 2);
}

void TestScanDriver::unreachablePauseSurvivesAKillOrAClose_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("killed while paused") << false;
    QTest::newRow("closed while paused") << true;
}

void TestScanDriver::unreachablePauseSurvivesAKillOrAClose()
{
    QFETCH(bool, closed);
    const QStringList ids{"1", "2", "3", "4", "5", "6", "7"};
    const auto configure = [](Harness &h) {
        h.pages["2"].history = "COHAT";
        h.pages["6"].history = "cohat";
    };
    Harness whole;
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    QTemporaryDir dir;
    {
        Harness first;
        configure(first);
        Page refused;
        refused.endMs = 30;
        refused.networkError = "net::ERR_CONNECTION_REFUSED";
        for (const char *id : {"4", "5", "6", "7"})
            first.pages[id] = refused;
        first.startWithJournal(ids, dir.path());
        QVERIFY(first.run());
        QCOMPARE(first.unreachable.size(), 1);
        QCOMPARE(first.unreachable.first().first, 4);
        if (closed)
            first.driver.stop();
    }
    // Tarvel is back when the report is opened again: the rows of the run are visited, not left failed.
    Harness second;
    configure(second);
    second.resumeFrom(ids, dir.path());
    QVERIFY(second.driver.failures().empty());
    QVERIFY(second.run());
    QCOMPARE(second.navigations, (QStringList{address("4"), address("5"), address("6"), address("7")}));
    QCOMPARE(second.finishes.constLast(), whole.finishes.constLast());
    QCOMPARE(second.results.list().patientIds(), whole.results.list().patientIds());
}

void TestScanDriver::newReportEndsOldScan()
{
    Harness h;
    h.pages["61"].history = "old page";
    h.start({"61", "62"});
    // Up to the moment the capture of row 1 is on its way.
    h.holdCaptures = true;
    for (; h.driver.state() != ScanDriver::State::Capturing && h.clock < 10000; h.clock += kStepMs)
        h.step();
    QCOMPARE(h.driver.state(), ScanDriver::State::Capturing);
    const quint64 oldCapture = h.m_lastRequest;
    h.m_pending.clear();
    h.holdCaptures = false;
    h.start({"71", "72"});
    QVERIFY(h.timer.isActive()); // a full settle delay for the new row 1
    QCOMPARE(h.navigations.constLast(), address("71"));
    QVERIFY(!h.driver.takeAnswer("\"old page\"", oldCapture)); // the old answer finds nobody waiting
    QCOMPARE(h.driver.currentRow(), 1);
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"no match", "no match"}));
    QVERIFY(!h.driver.takeAnswer("\"old page\"", oldCapture));
}

void TestScanDriver::stopKeepsWhatWasFound()
{
    Harness h;
    h.pages["81"].history = "COHAT";
    h.start({"81", "82", "83"});
    while (h.outcomes.isEmpty()) {
        h.step();
        h.clock += kStepMs;
    }
    h.driver.stop();
    QVERIFY(!h.timer.isActive());
    QVERIFY(!h.driver.isPollArmed());
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{false, 0}}));
    h.driver.settleDelayElapsed();
    h.driver.pollDue();
    QVERIFY(!h.driver.takeAnswer("\"late\"", h.m_lastRequest));
    QCOMPARE(h.navigations.size(), 2);
    QCOMPARE(h.last.matches, 1);
}

void TestScanDriver::retryAfterStopVisitsRowsNeverReached()
{
    Harness h;
    h.pages["92"].fillMs = -1;
    h.start({"91", "92", "93", "94"});
    while (h.failed.isEmpty()) {
        h.step();
        h.clock += kStepMs;
    }
    h.driver.stop(); // while row 3 waits
    QVERIFY(h.driver.hasRowsToRetry());
    h.navigations.clear();
    h.pages.remove("92");
    h.driver.retryFailed();
    QVERIFY(h.run());
    // The failed row, and the rows the stopped scan never finished (row 3 was on its way) or got to.
    QCOMPARE(h.navigations, (QStringList{address("92"), address("93"), address("94")}));
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QVERIFY(!h.driver.hasRowsToRetry());
}

void TestScanDriver::retryVisitsOnlyFailedRows()
{
    Harness h;
    h.pages["92"].fillMs = -1;
    h.start({"91", "92", "93"});
    QVERIFY(h.run());
    QCOMPARE(h.finishes.constLast(), std::pair(true, 1));
    h.navigations.clear();
    h.pages.remove("92");
    h.driver.retryFailed();
    QCOMPARE(h.navigations, QStringList{address("92")});
    QVERIFY(h.run());
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QVERIFY(h.driver.failures().empty());
}

void TestScanDriver::captureErrorFailsRowAndGoesOn()
{
    // An answer that cannot be decoded fails its row, not the scan.
    Harness h;
    h.pages["101"].history = "%zz COHAT";
    h.pages["102"].history = "COHAT";
    h.start({"101", "102"});
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"failed: Invalid URL encoded character (%zz) at position 0", "match"}));
    QCOMPARE(h.results.list().patientIds(), QStringList{"102"});
    QVERIFY(!QFile::exists(h.folder.filePath("101.html")));
}

void TestScanDriver::unansweredScriptFailsRowAndGoesOn()
{
    // A hung page: no answer ever comes, neither to the look at the page nor to the capture.
    for (const bool hangOnCapture : {false, true}) {
        Harness h;
        h.driver.setAnswerTimeout(30);
        QObject::disconnect(&h.driver, hangOnCapture ? &ScanDriver::runCapture : &ScanDriver::runPageCheck,
                            nullptr, nullptr);
        bool hung = false;
        QObject::connect(&h.driver, hangOnCapture ? &ScanDriver::runCapture : &ScanDriver::runPageCheck, [&] {
            if (hung) {
                h.send(hangOnCapture);
                return;
            }
            hung = true;
            h.driver.scriptSent(++h.m_lastRequest);
        });
        h.start({"111", "112"});
        while (!hung) {
            h.step();
            h.clock += kStepMs;
        }
        QTRY_COMPARE(h.failed.size(), 1);
        QCOMPARE(h.failed[0].patientId, QStringLiteral("111"));
        QCOMPARE(h.failed[0].message, QStringLiteral("The patient page gave no answer."));
        QCOMPARE(h.navigations.constLast(), address("112"));
        QVERIFY(h.run());
        QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 1}}));
    }

    // A view that could not take the script (request 0) is timed out the same way.
    Harness notReady;
    notReady.driver.setAnswerTimeout(30);
    QObject::disconnect(&notReady.driver, &ScanDriver::runPageCheck, nullptr, nullptr);
    QObject::connect(&notReady.driver, &ScanDriver::runPageCheck, [&] { notReady.driver.scriptSent(0); });
    notReady.start({"121"});
    while (notReady.driver.state() != ScanDriver::State::Checking) {
        notReady.step();
        notReady.clock += kStepMs;
    }
    QVERIFY(!notReady.driver.takeAnswer("{}", 0));
    QTRY_COMPARE(notReady.failed.size(), 1);
}

void TestScanDriver::resumedScanEndsAsAnUninterruptedOne()
{
    const QStringList ids{"1", "2", "3", "2", "4", "5", "a%2fb"};
    const auto configure = [](Harness &h) {
        h.pages["1"].history = "COHAT";
        h.pages["3"].fillMs = -1; // fails: the history stays empty
        h.pages["4"].history = "cohat";
        h.pages["5"].history = "COHAT again";
    };
    Harness whole;
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    // The first scan is cut off (no stop: a kill) after three patients, with patient 1 ticked meanwhile.
    QTemporaryDir dir;
    {
        Harness first;
        configure(first);
        first.startWithJournal(ids, dir.path());
        first.runUntilOutcomes(3);
        first.results.setChecked(0, true);
        QCOMPARE(first.outcomes.size(), 3);
    }
    // A write cut short by the kill leaves half a line.
    {
        QFile journal(ScanJournal::pathFor(QDir(dir.path()).filePath("report.csv")));
        QVERIFY(journal.open(QIODevice::Append));
        journal.write("match\t5\t4");
    }
    Harness second;
    configure(second);
    second.resumeFrom(ids, dir.path());
    // The earlier matches and their ticks are back at once, the failed row stays failed.
    QCOMPARE(second.results.list().patientIds(), QStringList{"1"});
    QVERIFY(second.results.list().node(0).checked);
    QCOMPARE(second.driver.failures().size(), std::size_t(1));
    QVERIFY(second.run());
    // Only the patients not done were visited; the end is that of the scan nobody interrupted.
    QCOMPARE(second.navigations, (QStringList{address("4"), address("5")}));
    QCOMPARE(second.results.list().patientIds(), whole.results.list().patientIds());
    QCOMPARE(second.finishes.constLast(), whole.finishes.constLast());
    QCOMPARE(second.last.matches, whole.last.matches);
    std::vector<std::pair<int, QString>> failedWhole, failedSecond;
    for (const FailedRow &f : whole.driver.failures())
        failedWhole.emplace_back(f.row, f.message);
    for (const FailedRow &f : second.driver.failures())
        failedSecond.emplace_back(f.row, f.message);
    QCOMPARE(failedSecond, failedWhole);
    for (const char *id : {"1", "4", "5"})
        QCOMPARE(Harness::readFile(dir.filePath(QLatin1String(id) + QStringLiteral(".html"))),
                 Harness::readFile(whole.folder.filePath(QLatin1String(id) + QStringLiteral(".html"))));
    // The torn line went, and the journal read back tells the whole story, ticks included.
    const ScanJournal::Contents journal =
        ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(dir.filePath("report.csv"))));
    QVERIFY(!journal.tornLine);
    QCOMPARE(journal.records.size(), std::size_t(6)); // six patients; row 4 repeats patient 2
    QCOMPARE(journal.ticks.value("1"), true);

    // Saving the list keeps the journal while failed rows may still be retried.
    second.session.listSaved();
    QVERIFY(QFile::exists(ScanJournal::pathFor(dir.filePath("report.csv"))));
}

void TestScanDriver::resumeVisitsAgainAMatchWhosePageIsGone()
{
    QTemporaryDir dir;
    const QStringList ids{"1", "2", "3"};
    {
        Harness first;
        first.pages["1"].history = "COHAT";
        first.pages["2"].history = "COHAT";
        first.startWithJournal(ids, dir.path());
        first.runUntilOutcomes(2);
        first.results.setChecked(0, true); // patient 1
    }
    QVERIFY(QFile::remove(dir.filePath("1.html")));
    Harness second;
    second.pages["1"].history = "COHAT";
    second.resumeFrom(ids, dir.path());
    QCOMPARE(second.results.list().patientIds(), QStringList{"2"});
    QVERIFY(second.run());
    QCOMPARE(second.navigations, (QStringList{address("1"), address("3")}));
    QCOMPARE(second.results.list().patientIds(), (QStringList{"2", "1"}));
    QVERIFY(QFile::exists(dir.filePath("1.html")));
    QVERIFY(second.results.list().node(3).checked); // listed again with the tick it had
    QCOMPARE(second.last.matches, 2);
    // Saving the list of a scan that reached its end with nothing to retry ends its journal.
    second.session.listSaved();
    QVERIFY(!QFile::exists(ScanJournal::pathFor(dir.filePath("report.csv"))));
}

void TestScanDriver::retryAfterAResumedScanVisitsOnlyWhatIsLeft()
{
    QTemporaryDir dir;
    const QStringList ids{"1", "2", "3", "4", "2", "1", "5"};
    {
        Harness first;
        first.pages["1"].history = "COHAT";
        first.pages["3"].fillMs = -1;
        first.startWithJournal(ids, dir.path());
        first.runUntilOutcomes(3);
    }
    Harness second;
    second.pages["1"].history = "COHAT";
    second.resumeFrom(ids, dir.path());
    while (second.navigations.isEmpty()) {
        second.step();
        second.clock += kStepMs;
    }
    second.driver.stop(); // while patient 4 is on its way
    QVERIFY(second.driver.hasRowsToRetry());
    second.navigations.clear();
    second.session.retryFailed();
    QVERIFY(second.run());
    // The failed row and the rows never finished; patients 1 and 2 stay done, their repeats passed over.
    QCOMPARE(second.navigations, (QStringList{address("3"), address("4"), address("5")}));
    QCOMPARE(second.results.list().patientIds(), QStringList{"1"});
    QCOMPARE(second.last.matches, 1);
    QCOMPARE(second.finishes.constLast(), std::pair(true, 0));
}

void TestScanDriver::startingAgainKeepsTheEarlierJournal()
{
    const QStringList ids{"1", "2", "3"};
    const auto withProgress = [&](const QString &dir) {
        Harness first;
        first.startWithJournal(ids, dir);
        first.runUntilOutcomes(2);
        return Harness::readFile(ScanJournal::pathFor(QDir(dir).filePath("report.csv")));
    };
    QTemporaryDir dir;
    const QString journalPath = ScanJournal::pathFor(dir.filePath("report.csv"));
    const QString backupPath = ScanJournal::backupPathFor(dir.filePath("report.csv"));
    const QByteArray earlier = withProgress(dir.path());
    QCOMPARE(ScanJournal::parse(earlier).records.size(), std::size_t(2));
    // "Start again" twice, the first stopped before any patient was done: the backup is the journal with progress.
    for (int i = 0; i < 2; ++i) {
        Harness again;
        again.startWithJournal(ids, dir.path());
        again.driver.stop();
    }
    QCOMPARE(Harness::readFile(backupPath), earlier);
    QVERIFY(ScanJournal::parse(Harness::readFile(journalPath)).records.empty());

    // "Start again" on a full disk fails and changes nothing: the earlier scan can still be resumed.
    FullDisk disk;
    const QByteArray onDisk = withProgress(disk.path());
    disk.fill();
    Harness again;
    QVERIFY_THROWS_EXCEPTION(TarvelError, again.startWithJournal(ids, disk.path()));
    QVERIFY(!again.driver.isRunning());
    QCOMPARE(Harness::readFile(ScanJournal::pathFor(QDir(disk.path()).filePath("report.csv"))), onDisk);
}

void TestScanDriver::ticksReachTheJournalAgainOnceThereIsRoom()
{
    FullDisk disk;
    Harness h;
    QList<bool> told; // scanStopped of each journalFailed
    QObject::connect(&h.session, &ScanSession::journalFailed,
                     [&](const QString &, bool stopped) { told << stopped; });
    h.pages["1"].history = "COHAT";
    h.startWithJournal({"1", "2"}, disk.path());
    QVERIFY(h.run());
    disk.fill();
    // Ticked and unticked until a line no longer fits: told once, as ticks, not as a stopped scan.
    for (int i = 0; i < 2000 && told.isEmpty(); ++i)
        h.results.setChecked(0, i % 2 == 0);
    QCOMPARE(told, QList<bool>{false});
    h.results.setChecked(0, false);
    QCOMPARE(told.size(), 1);
    disk.loosen();
    h.results.setChecked(0, true);
    const ScanJournal::Contents journal =
        ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(QDir(disk.path()).filePath("report.csv"))));
    QCOMPARE(journal.ticks.value("1"), true);
    QVERIFY(!journal.tornLine);
    QCOMPARE(told.size(), 1);
}

void TestScanDriver::journalThatCannotBeWrittenStopsTheScan()
{
    // The disk fills up during the scan: the journal's next line that needs more room fails (on a real
    // file system only once the journal grows past the block it has).
    FullDisk disk;
    Harness h;
    QStringList messages;
    QObject::connect(&h.session, &ScanSession::journalFailed, [&](const QString &m) { messages << m; });
    QStringList ids;
    for (int i = 1; i <= 600; ++i)
        ids << QString::number(i);
    h.startWithJournal(ids, disk.path());
    h.runUntilOutcomes(1);
    disk.fill();
    QVERIFY(h.run(3600 * 1000));
    QVERIFY(!h.driver.isRunning());
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("Cannot write file"), qPrintable(messages.first()));
    QCOMPARE(h.finishes.constLast().first, false);
    // Nothing went on past the patient whose line could not be written.
    const int visited = static_cast<int>(h.navigations.size());
    QVERIFY(visited < ids.size());
    const QString journalPath = ScanJournal::pathFor(QDir(disk.path()).filePath("report.csv"));
    QCOMPARE(ScanJournal::parse(Harness::readFile(journalPath)).records.size(), std::size_t(visited - 1));
    QCOMPARE(h.outcomes.size(), visited);
    // Retry with the disk still full stops at the first line again; with room, it takes up the journal where
    // it stopped.
    h.session.retryFailed();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(h.finishes.constLast().first, false);
    disk.loosen();
    h.session.retryFailed();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QCOMPARE(ScanJournal::parse(Harness::readFile(journalPath)).records.size(), std::size_t(ids.size()));
}

void TestScanDriver::fullDiskPausesUntilThereIsRoom()
{
    // Every third patient matches, so each of those needs a page file of its own.
    QStringList ids;
    for (int i = 1; i <= 12; ++i)
        ids << QString::number(i);
    const auto configure = [&](Harness &h) {
        for (int i = 3; i <= 12; i += 3)
            h.pages[QString::number(i)].history = "COHAT " + QString(3000, u'x');
    };
    Harness whole;
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a small file system of its own (run as root)");
    Harness h;
    configure(h);
    QStringList journalErrors;
    QObject::connect(&h.session, &ScanSession::journalFailed, [&](const QString &m) { journalErrors << m; });
    QList<std::pair<int, QString>> pauses;
    QObject::connect(&h.driver, &ScanDriver::storageFailed,
                     [&](int row, const QString &reason) { pauses << std::pair(row, reason); });
    h.startWithJournal(ids, disk.path());
    h.runUntilOutcomes(4); // the first match is stored
    disk.fill();
    QVERIFY(h.run(3600 * 1000));
    // The next match cannot be stored: the scan waits at that row instead of failing it and all after it.
    QCOMPARE(h.driver.state(), ScanDriver::State::Paused);
    QCOMPARE(pauses, (QList<std::pair<int, QString>>{
                         {6, "The disk holding the report is full: free some space, then press Resume."}}));
    QVERIFY(h.driver.failures().empty());
    QVERIFY(journalErrors.isEmpty());
    // Resume with the disk still full pauses at the same row again; with room the scan ends as one that
    // never paused.
    h.driver.resume();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(pauses.size(), 2);
    QCOMPARE(pauses.last().first, 6);
    disk.loosen();
    h.driver.resume();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(h.finishes.constLast(), whole.finishes.constLast());
    QCOMPARE(h.results.list().patientIds(), whole.results.list().patientIds());
    for (const QString &id : whole.results.list().patientIds())
        QCOMPARE(Harness::readFile(disk.filePath(id + ".html")),
                 Harness::readFile(whole.folder.filePath(id + ".html")));
    QVERIFY(journalErrors.isEmpty());
}

void TestScanDriver::readyModeEndsAsFixedMode_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<int>("earliestMs"); // ready mode captures the page no earlier than this after navigating
    QTest::addColumn<bool>("early");     // and before the settle delay

    Page page;
    page.history = "COHAT";
    QTest::newRow("filled 300 ms after navigating") << page << 600 << true;
    Page steps = page;
    steps.placeholder = "Loading...";
    steps.requestUntilMs = 900;
    steps.fillMs = 950;
    QTest::newRow("placeholder, then its request fills it") << steps << 1250 << true;
    Page polling = page;
    polling.requestUntilMs = -2;
    QTest::newRow("a request kept open") << polling << kSettleMs << false;
    Page unloaded = page;
    unloaded.endMs = -1;
    QTest::newRow("load never ends") << unloaded << kSettleMs << false;
    Page late = page;
    late.fillMs = 3000;
    QTest::newRow("filled after the settle delay") << late << 3000 << false;
    Page empty;
    empty.fillMs = -1;
    QTest::newRow("never filled") << empty << -1 << false;
    Page missing;
    missing.hasHistory = false;
    QTest::newRow("no history element") << missing << -1 << false;
    Page notFound;
    notFound.httpStatus = 404;
    QTest::newRow("404") << notFound << -1 << false;
    Page elsewhere;
    elsewhere.landsAt = "patients/view/99";
    QTest::newRow("another patient's page") << elsewhere << -1 << false;
}

void TestScanDriver::readyModeEndsAsFixedMode()
{
    QFETCH(Page, page);
    QFETCH(int, earliestMs);
    QFETCH(bool, early);
    const QStringList ids{"1", "2", "3"};
    Harness fixed, ready;
    ready.driver.setCaptureMode(ScanDriver::CaptureMode::Ready);
    for (Harness *h : {&fixed, &ready}) {
        h->pages["2"] = page;
        h->pages["3"].history = "cohat too";
        h->start(ids);
        QVERIFY(h->run());
    }
    QCOMPARE(ready.outcomes, fixed.outcomes);
    QCOMPARE(ready.results.list().patientIds(), fixed.results.list().patientIds());
    for (const QString &id : fixed.results.list().patientIds())
        QCOMPARE(Harness::readFile(ready.folder.filePath(id + ".html")),
                 Harness::readFile(fixed.folder.filePath(id + ".html")));
    QCOMPARE(ready.failed.size(), fixed.failed.size());
    for (int i = 0; i < fixed.failed.size(); ++i)
        QCOMPARE(ready.failed[i].message, fixed.failed[i].message);
    QCOMPARE(ready.finishes, fixed.finishes);
    // The page in question: captured once it is ready, never before; the settle delay at the latest.
    if (earliestMs >= 0) {
        QCOMPARE(ready.capturedAfter.size(), 3);
        QVERIFY2(ready.capturedAfter[1] >= earliestMs, qPrintable(QString::number(ready.capturedAfter[1])));
        QCOMPARE(ready.capturedAfter[1] < kSettleMs, early);
        QVERIFY(ready.capturedAfter[1] <= std::max(fixed.capturedAfter[1], qint64(earliestMs) + kStepMs));
    }
    // Never slower than the fixed mode.
    QVERIFY2(ready.clock <= fixed.clock, qPrintable(QStringLiteral("%1 > %2").arg(ready.clock).arg(fixed.clock)));
}

void TestScanDriver::pagesAreNeverAskedForCloserThanHalfASecond()
{
    // Pages ready at once, a refused identifier between them, a scan started again right after another.
    Harness h;
    h.driver.setCaptureMode(ScanDriver::CaptureMode::Ready);
    Page quick;
    quick.commitMs = 10;
    quick.endMs = 20;
    quick.fillMs = 0;
    for (const char *id : {"1", "2", "3"})
        h.pages[id] = quick;
    h.start({"1", "a%2fb", "2", "3"});
    QVERIFY(h.run());
    h.start({"1", "2"});
    QVERIFY(h.run());
    QCOMPARE(h.navigations.size(), 5);
    for (int i = 1; i < h.navigatedAt.size(); ++i)
        QVERIFY2(h.navigatedAt[i] - h.navigatedAt[i - 1] >= ScanDriver::kMinRequestGapMs,
                 qPrintable(QStringLiteral("%1 ms").arg(h.navigatedAt[i] - h.navigatedAt[i - 1])));
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
}

void TestScanDriver::busyPageGetsTheFixedAnswerTimeInReadyMode()
{
    // A page too busy to answer the look sent before the settle delay: from the settle delay on it has as long
    // to answer as the fixed mode's look would have had, so the mode fails no page the fixed one keeps.
    constexpr int kAnswerMs = 1000;
    Harness h;
    h.driver.setCaptureMode(ScanDriver::CaptureMode::Ready);
    h.driver.setAnswerTimeout(kAnswerMs);
    h.pages["1"].fillMs = kSettleMs + 1000; // not ready before the settle delay
    quint64 held = 0;
    QObject::disconnect(&h.driver, &ScanDriver::runReadyCheck, nullptr, nullptr);
    QObject::connect(&h.driver, &ScanDriver::runReadyCheck, [&] {
        if (held == 0 && h.clock >= kSettleMs - 200) {
            held = ++h.m_lastRequest; // the page's scripts are busy: this answer comes late
            h.driver.scriptSent(held);
            return;
        }
        h.send(Harness::kReadyCheck);
    });
    h.start({"1", "2"});
    while (held == 0) {
        h.step();
        h.clock += kStepMs;
    }
    QTest::qWait(kAnswerMs * 6 / 10);
    while (h.clock < kSettleMs) { // the settle delay passes while the look is unanswered
        h.step();
        h.clock += kStepMs;
    }
    h.step();
    QTest::qWait(kAnswerMs * 6 / 10); // longer than the look's own answer time, shorter than from the settle
    QVERIFY(h.failed.isEmpty());
    h.clock = kSettleMs + 1000;
    h.session.takeAnswer(h.pageCheckAnswer(true), held);
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"no match", "no match"}));
}

QTEST_GUILESS_MAIN(TestScanDriver)
#include "tst_scandriver.moc"
