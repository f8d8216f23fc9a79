// A pass over a report, driven by hand: the test plays the browser view, its pages and the clock, and the
// scan session turns the captures into page files, the result list and the journal.
#include "FakeScanPage.h"
#include "FilePaceRecord.h"
#include "FullDisk.h"
#include "ListFile.h"
#include "ResultModel.h"
#include "ScanPass.h"
#include "ScanSession.h"
#include "ScanStatus.h"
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

QString reportCsv(const QStringList &ids)
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids)
        csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
    return csv;
}

std::shared_ptr<const ReportTable> report(const QStringList &ids)
{
    return std::make_shared<const ReportTable>(ReportTable::parse(reportCsv(ids)));
}

QString address(const QString &id)
{
    return kBase + "patients/view/" + id + "#tab_tabHistory";
}

// A visit that comes to its page's outcome at once (on the next tick of the clock, or the page's instantMs after
// it was asked for), for the cases where what a pass does with outcomes is in question, not how a page gets
// there.
class InstantVisit final : public Visit {
public:
    InstantVisit(ScanClock &clock, const Page &page, QObject *parent = nullptr)
        : Visit(parent), m_page(page), m_now(clock, [this] { comeToOutcome(); })
    {
    }
    void start() override { m_now.start(m_page.instantMs); }
    void cancel() override { m_now.stop(); }

private:
    void comeToOutcome()
    {
        if (m_page.networkError.isEmpty())
            emit pageLoaded(m_page.instantMs);
        if (!m_page.networkError.isEmpty())
            emit failed({"Tarvel could not be reached: " + m_page.networkError, FailureRun::Unreachable,
                         m_page.networkError, m_page.networkError.contains("TIMED_OUT")});
        else if (m_page.password)
            emit signInNeeded();
        else if (m_page.basicAuth)
            emit credentialsNeeded();
        else if (m_page.landsAt.startsWith("patients/view/"))
            emit failed({"Tarvel showed another patient's page: " + kBase + m_page.landsAt,
                         FailureRun::OtherPatient, kBase + m_page.landsAt});
        else if (!m_page.landsAt.isEmpty())
            emit failed({"Tarvel showed another page than the patient's: " + kBase + m_page.landsAt,
                         FailureRun::Elsewhere, kBase + m_page.landsAt});
        else if (m_page.httpStatus >= 400)
            emit failed({"Tarvel answered with an error page.", FailureRun::HttpError,
                         QString::number(m_page.httpStatus), m_page.httpStatus == 429 || m_page.httpStatus == 503,
                         m_page.retryAfterMs});
        else if (!m_page.hasHistory)
            emit failed({"The page has no patient history.", FailureRun::NoHistory, {}});
        else if (m_page.fillMs < 0)
            emit historyEmpty();
        else
            emit captured('"' + m_page.history + '"', m_page.captureNote, m_page.captureIncomplete);
    }
    Page m_page;
    ScanTimer m_now;
};

enum class Visits { OfPages, Instant };

// The scan views and the clock, played by hand. Pages are given per patient, shared by the views; others are
// ordinary pages.
struct Harness {
    ManualScanClock scanClock;
    QHash<QString, Page> pages;
    std::vector<std::unique_ptr<FakeScanPage>> views;
    ResultModel results;
    QAbstractItemModelTester tester{&results, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QTemporaryDir folder;
    ScanSession session;
    ScanPass &pass = session.pass();
    FakeScanPage &page = *views.front();
    qint64 clock = 0;

    QStringList navigations; // the patients' pages asked for, in order
    QList<qint64> navigatedAt;
    QList<qint64> &capturedAfter = page.capturedAfter; // ms after its navigation each capture was taken (view 1)
    QList<FailedRow> failed;
    QStringList
        outcomes; // per decided patient, in report order: "match", "no match", "empty" or "failed: <reason>"
    QList<int> signIns;
    QList<std::pair<int, QString>> unreachable;
    QList<std::pair<int, FailureRun>> failingAlike;
    QList<std::pair<bool, int>> finishes;
    QStringList notes; // "row: note" of each capture's note
    ScanProgress last;
    int mostAtOnce = 0; // the most pages in flight at one time

    // viewCount scan views; with more than one, the pass visits several pages at once.
    explicit Harness(Visits visits = Visits::OfPages, int viewCount = 1)
        : session(makeViews(viewCount), kBase, results, nullptr, &scanClock)
    {
        pass.setSettleMs(kSettleMs);
        pass.setSeveralAtOnce(viewCount > 1);
        for (auto &view : views)
            view->setSettleMs(kSettleMs);
        if (visits == Visits::Instant) {
            pass.setVisitFactory([this](ScanPage &page, const VisitRules &, const QString &address,
                                        const QString &) {
                // Its page is asked for as any visit's, which is when Tarvel hears of it.
                page.navigate(address);
                return std::make_unique<InstantVisit>(scanClock,
                                                      FakeScanPage::pageOf(pages, FakeScanPage::idOf(address)));
            });
        }
        QObject::connect(&pass, &ScanPass::pageRequested, [this](int, const QString &address) {
            navigations << address;
            navigatedAt << scanClock.now();
            mostAtOnce = std::max(mostAtOnce, pass.pagesInFlight());
        });
        QObject::connect(&pass, &ScanPass::rowFailed, [this](const FailedRow &f) {
            failed << f;
            outcomes << "failed: " + f.message;
        });
        QObject::connect(&pass, &ScanPass::signInNeeded, [this](int r) { signIns << r; });
        QObject::connect(&pass, &ScanPass::tarvelUnreachable,
                         [this](int r, const QString &reason) { unreachable << std::pair(r, reason); });
        QObject::connect(&pass, &ScanPass::finished, [this](bool c, int f) { finishes << std::pair(c, f); });
        QObject::connect(&pass, &ScanPass::rowNoted, [this](int row, const QString &note) {
            notes << QStringLiteral("%1: %2").arg(row).arg(note);
        });
        QObject::connect(&pass, &ScanPass::progressChanged, [this](const ScanProgress &p) {
            for (int i = last.emptyHistories; i < p.emptyHistories; ++i)
                outcomes << "empty";
            last = p;
        });
        QObject::connect(&session, &ScanSession::searched,
                         [this](int found) { outcomes << (found > 0 ? "match" : "no match"); });
        QObject::connect(&pass, &ScanPass::rowsFailingAlike,
                         [this](int r, FailureRun kind, const QString &) { failingAlike << std::pair(r, kind); });
    }

    std::vector<ScanPage *> makeViews(int count)
    {
        std::vector<ScanPage *> made;
        for (int i = 0; i < count; ++i) {
            views.push_back(std::make_unique<FakeScanPage>(kBase, scanClock, &pages));
            made.push_back(views.back().get());
        }
        return made;
    }

    void start(const QStringList &ids) { session.start(report(ids), "COHAT", folder.path(), {}); }

    // A scan of a report file in dir that keeps its journal beside it.
    ScanJournal::ReportIdentity reportFile(const QStringList &ids, const QString &dir)
    {
        QFile file(QDir(dir).filePath("report.csv"));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the report");
        file.write(reportCsv(ids).toUtf8());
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
        while (outcomes.size() < count && pass.isRunning()) {
            step();
            clock += kStepMs;
        }
    }
    // The clock moves to the harness's time (every timer due fires at its moment), each view plays what happens
    // by then, and the scripts on their way are answered.
    void step()
    {
        QCoreApplication::processEvents(); // what the session tells from the event loop
        scanClock.advanceTo(clock);
        for (auto &view : views) {
            view->playEvents();
            view->answerScripts();
        }
    }
    // Plays the views and the clock until the scan ends or pauses (or maxMs pass).
    bool run(qint64 maxMs = 120000)
    {
        for (const qint64 until = clock + maxMs; clock < until; clock += kStepMs) {
            step();
            if (!pass.isRunning() || pass.state() == ScanPass::State::Paused) {
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }
    PageVisit::State visitState(int row) const
    {
        const auto *visit = qobject_cast<const PageVisit *>(pass.visitOf(row));
        return visit ? visit->state() : PageVisit::State::Done;
    }
};

} // namespace

namespace {

// Thirty patients, every fourth a match, every seventh without a history; the pages end in an order of their own.
QStringList thirty()
{
    QStringList ids;
    for (int i = 1; i <= 30; ++i)
        ids << QString::number(100 + i);
    return ids;
}

void configureThirty(Harness &h)
{
    for (int i = 1; i <= 30; ++i) {
        Page &p = h.pages[QString::number(100 + i)];
        p.instantMs = 2000 + (i * 7919) % 900; // visits end in another order than they began
        if (i % 4 == 0)
            p.history = QStringLiteral("COHAT for %1").arg(i);
        if (i % 7 == 0)
            p.hasHistory = false;
    }
}

QStringList journalRecords(const QString &folder)
{
    QStringList records;
    const ScanJournal::Contents journal =
        ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(QDir(folder).filePath("report.csv"))));
    for (const ScanJournal::Record &r : journal.records)
        records << QStringLiteral("%1 %2 %3 %4").arg(r.row).arg(r.patientId).arg(int(r.outcome)).arg(r.reason);
    return records;
}

// Where a scan cut off and resumed ended otherwise than the scan nobody interrupted (empty: nowhere): the list,
// the end, the failures, every match's page file and the journal read back.
QString differenceFromTheWholeScan(const Harness &whole, const Harness &resumed, const QString &folder)
{
    const auto failures = [](const Harness &h) {
        QStringList rows;
        for (const FailedRow &f : h.pass.failures())
            rows << QStringLiteral("%1 %2").arg(f.row).arg(f.message);
        return rows;
    };
    QStringList wholeIds = whole.results.list().patientIds();
    QStringList resumedIds = resumed.results.list().patientIds();
    // A match visited again is listed after the others: the same patients, perhaps in another order.
    wholeIds.sort();
    resumedIds.sort();
    if (resumedIds != wholeIds)
        return "listed " + resumedIds.join(' ') + ", not " + wholeIds.join(' ');
    if (resumed.finishes.isEmpty() || resumed.finishes.constLast() != whole.finishes.constLast())
        return QStringLiteral("another end");
    if (resumed.last.matches != whole.last.matches)
        return QStringLiteral("%1 matches, not %2").arg(resumed.last.matches).arg(whole.last.matches);
    if (failures(resumed) != failures(whole))
        return "failed rows " + failures(resumed).join(", ") + ", not " + failures(whole).join(", ");
    for (const QString &id : std::as_const(wholeIds)) {
        if (Harness::readFile(QDir(folder).filePath(id + ".html")) !=
            Harness::readFile(whole.folder.filePath(id + ".html")))
            return "the page file of " + id;
    }
    QStringList wholeNotes = whole.notes, resumedNotes = resumed.notes;
    wholeNotes.sort();
    resumedNotes.sort();
    if (resumedNotes != wholeNotes)
        return "notes " + resumedNotes.join(", ") + ", not " + wholeNotes.join(", ");
    // Likewise in the journal.
    QStringList wholeRecords = journalRecords(whole.folder.path());
    QStringList resumedRecords = journalRecords(folder);
    wholeRecords.sort();
    resumedRecords.sort();
    if (resumedRecords != wholeRecords)
        return "journal " + journalRecords(folder).join(", ") + ", not " +
               journalRecords(whole.folder.path()).join(", ");
    if (ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(QDir(folder).filePath("report.csv")))).tornLine)
        return QStringLiteral("a torn line left in the journal");
    return {};
}

} // namespace

class TestScanPass final : public QObject {
    Q_OBJECT
private slots:
    void visitsEveryPatientOnceInOrder();
    void oneRowReport();
    void aTermWholeOnTheScreenIsAMatch();
    void unsafeIdentifierFailsWithoutVisit_data();
    void unsafeIdentifierFailsWithoutVisit();
    void signOutPausesAndResumesSameRow();
    void aRowAskingAloneForASignInFailsAfterResume_data();
    void aRowAskingAloneForASignInFailsAfterResume();
    void anotherPatientsHistoryWordForWordIsLookedAtAgain_data();
    void anotherPatientsHistoryWordForWordIsLookedAtAgain();
    void aCopyOfAnotherHistoryIsToldAfterAResume();
    void unreachableTarvelPausesAndResumesFromFirstRow();
    void unreachableOnTheLastRowsPausesToo_data();
    void unreachableOnTheLastRowsPausesToo();
    void unreachablePauseSurvivesAKillOrAClose_data();
    void unreachablePauseSurvivesAKillOrAClose();
    void fullDiskPausesUntilThereIsRoom_data();
    void fullDiskPausesUntilThereIsRoom();
    void newReportEndsOldScan();
    void stopKeepsWhatWasFound();
    void retryVisitsFailedRowsAndRowsNeverReached_data();
    void retryVisitsFailedRowsAndRowsNeverReached();
    void captureErrorFailsRowAndGoesOn();
    void aCaptureNotWholeWithoutAMatchFails();
    void killedAndResumedEndsAsTheWholeScan_data();
    void killedAndResumedEndsAsTheWholeScan();
    void journalThatCannotBeWrittenStopsTheScan();
    void startingAgainKeepsTheEarlierJournal();
    void ticksReachTheJournalAgainOnceThereIsRoom();
    void pagesAreNeverAskedForCloserThanHalfASecond();
    void rowsFailingAlikePause_data();
    void rowsFailingAlikePause();
    void emptyHistoriesAreNoFailures();
    void outcomesEndingInAnyOrderAreHandedOnInReportOrder();
    void aKillAtAnyStepResumesToTheUninterruptedScan();
    void aSignInAmongPagesInFlightUsesNothingAfterIt();
    void refusalsSlowThePace_data();
    void refusalsSlowThePace();
    void aRefusalHoldsEveryRequestUntilItsWaitIsOver();
    void theViewShownIsTheRowInHands();
    void stopWithPagesInFlight();
    void pagesFollowTheListWhileItsFolderTakesThem();
    void aListSavedMidScanStaysTheScansList();
    void aListSavedMidScanIsKeptAfterAKill();
    void statusLine_data();
    void statusLine();
    void theStatusSaysWhyThePaceIsSlower_data();
    void theStatusSaysWhyThePaceIsSlower();
    void twoCopiesKeepOneGap_data();
    void twoCopiesKeepOneGap();
    void timeLeftCountsVisitingNotWaiting();
};

void TestScanPass::visitsEveryPatientOnceInOrder()
{
    Harness h;
    h.pages["11"].history = "COHAT done";
    h.pages["13"].history = "cohat planned";
    QList<int> rows;
    QObject::connect(&h.pass, &ScanPass::rowStarted, [&](int r) { rows << r; });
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
    QCOMPARE(h.scanClock.armedTimers(), 0);
    // Each patient takes the settle delay, not less: the history is captured when it has passed.
    QVERIFY2(h.clock >= 3 * kSettleMs && h.clock < 3 * kSettleMs + 500, qPrintable(QString::number(h.clock)));
}

void TestScanPass::oneRowReport()
{
    Harness h;
    h.start({"7"});
    QVERIFY(h.run());
    QCOMPARE(h.page.captures, 1);
    QCOMPARE(h.finishes.size(), 1);
    QCOMPARE(h.last.position, 1);
    QCOMPARE(h.last.maximum, 2);

    Harness empty;
    empty.start({});
    QVERIFY(empty.navigations.isEmpty());
    QCOMPARE(empty.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
}

void TestScanPass::aTermWholeOnTheScreenIsAMatch()
{
    Harness h;
    h.pages["21"].history = "Plan: CO&shy;HAT";
    h.pages["22"].history = "<div>CO</div><div>HAT</div>";
    h.pages["23"].history = QString::fromUtf8("Plan: \uFF23\uFF2F\uFF28\uFF21\uFF34");
    h.start({"21", "22", "23"});
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"match", "no match", "match"}));
    QCOMPARE(h.results.list().patientIds(), (QStringList{"21", "23"}));
}

void TestScanPass::unsafeIdentifierFailsWithoutVisit_data()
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

void TestScanPass::unsafeIdentifierFailsWithoutVisit()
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

void TestScanPass::signOutPausesAndResumesSameRow()
{
    Harness h;
    h.pages["51"].landsAt = "login?next=%2Fpatients%2Fview%2F51";
    h.pages["51"].password = true;
    h.start({"51", "52"});
    QVERIFY(h.run());
    QCOMPARE(h.page.captures, 0);
    QCOMPARE(h.signIns, QList<int>{1});
    QCOMPARE(h.pass.state(), ScanPass::State::Paused);
    QCOMPARE(h.scanClock.armedTimers(), 0);
    // Signed in again: the same row is visited anew.
    h.pages.remove("51");
    h.pass.resume();
    QCOMPARE(h.navigations, (QStringList{address("51"), address("51")}));
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"no match", "no match"}));
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
}

void TestScanPass::aRowAskingAloneForASignInFailsAfterResume_data()
{
    QTest::addColumn<bool>("credentials"); // a user name and password (HTTP authentication), else a sign-in form
    QTest::addColumn<int>("views");
    QTest::addColumn<QStringList>("asking"); // the patients whose page asks; "all": every page, after the first
    QTest::addColumn<int>("pauses");
    QTest::addColumn<QStringList>("outcomes");
    const QString form = "failed: Tarvel showed its sign-in form on this patient's page, though not on other "
                         "patients' pages.";
    const QString password = "failed: Tarvel asked for a user name and password for this patient's page.";
    QTest::newRow("sign-in form, one page at a time")
        << false << 1 << QStringList{"62"} << 1 << QStringList{"no match", form, "no match", "no match"};
    QTest::newRow("sign-in form, several at once")
        << false << 4 << QStringList{"62"} << 1 << QStringList{"no match", form, "no match", "no match"};
    QTest::newRow("password, one page at a time")
        << true << 1 << QStringList{"62"} << 1 << QStringList{"no match", password, "no match", "no match"};
    QTest::newRow("password, several at once")
        << true << 4 << QStringList{"62"} << 1 << QStringList{"no match", password, "no match", "no match"};
    // Two patients in a row, each asking for itself: both fail once a third patient's page shows.
    QTest::newRow("two rows in a row") << true << 1 << QStringList{"62", "63"} << 2
                                       << QStringList{"no match", password, password, "no match"};
    // The last row: the page shown before it is asked for again, and shows.
    QTest::newRow("the last row") << true << 1 << QStringList{"64"} << 1
                                  << QStringList{"no match", "no match", "no match", password};
    // Tarvel asks on every page once the scan has paused: it pauses at every Resume, and fails no row.
    QTest::newRow("every page asks, one at a time")
        << true << 1 << QStringList{"all"} << 4 << QStringList{"no match"};
    QTest::newRow("every page asks, several at once")
        << false << 4 << QStringList{"all"} << 4 << QStringList{"no match"};
}

void TestScanPass::aRowAskingAloneForASignInFailsAfterResume()
{
    QFETCH(bool, credentials);
    QFETCH(int, views);
    QFETCH(QStringList, asking);
    QFETCH(int, pauses);
    QFETCH(QStringList, outcomes);
    Harness h(Visits::OfPages, views);
    const QStringList ids{"61", "62", "63", "64"};
    const bool everyPage = asking == QStringList{"all"};
    const auto ask = [&](const QStringList &which) {
        for (const QString &id : which) {
            h.pages[id].basicAuth = credentials;
            h.pages[id].password = !credentials;
        }
    };
    ask(everyPage ? QStringList{"62"} : asking);
    int paused = 0;
    QObject::connect(&h.pass, &ScanPass::signInNeeded, [&] { ++paused; });
    QObject::connect(&h.pass, &ScanPass::credentialsNeeded, [&] { ++paused; });
    h.start(ids);
    QVERIFY(h.run());
    QCOMPARE(paused, 1);
    QCOMPARE(h.pass.currentRow(), everyPage ? 2 : asking.first().toInt() - 60);
    if (everyPage)
        ask(ids);
    // Resume meets the same page: a pause again only when the next patients' pages ask as well.
    for (int resumes = 1; resumes <= 3 && h.pass.state() == ScanPass::State::Paused; ++resumes) {
        h.pass.resume();
        QVERIFY(h.run());
    }
    QCOMPARE(paused, pauses);
    QCOMPARE(h.outcomes, outcomes);
    if (everyPage) {
        QCOMPARE(h.pass.state(), ScanPass::State::Paused);
        QCOMPARE(h.pass.currentRow(), 2);
        QVERIFY(h.failed.isEmpty());
    } else {
        QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, int(asking.size())}}));
    }
}

void TestScanPass::anotherPatientsHistoryWordForWordIsLookedAtAgain_data()
{
    QTest::addColumn<int>("views");
    QTest::addColumn<bool>("ownTheSecondTime"); // the second look shows the patient's own history
    QTest::addColumn<QStringList>("outcomes");
    const QStringList stillTheSame{"match",
                                   "failed: The page showed the same history as patient 71's, also when "
                                   "visited again.",
                                   "no match"};
    const QStringList own{"match", "no match", "no match"};
    QTest::newRow("still the same, one at a time") << 1 << false << stillTheSame;
    QTest::newRow("still the same, several at once") << 4 << false << stillTheSame;
    QTest::newRow("its own the second time, one at a time") << 1 << true << own;
    QTest::newRow("its own the second time, several at once") << 4 << true << own;
}

void TestScanPass::anotherPatientsHistoryWordForWordIsLookedAtAgain()
{
    QFETCH(int, views);
    QFETCH(bool, ownTheSecondTime);
    QFETCH(QStringList, outcomes);
    Harness h(Visits::OfPages, views);
    h.pages["71"].history = "COHAT planned for 71";
    h.pages["72"].history = "COHAT planned for 71"; // the page shows 71's notes first
    int visitsOf72 = 0;
    QObject::connect(&h.pass, &ScanPass::pageRequested, [&](int, const QString &address) {
        if (address == ::address("72") && ++visitsOf72 == 2 && ownTheSecondTime)
            h.pages["72"].history = "weight check for 72";
    });
    h.start({"71", "72", "73"});
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, outcomes);
    QCOMPARE(visitsOf72, 2);
    QCOMPARE(h.results.list().patientIds(), QStringList{"71"});
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, ownTheSecondTime ? 0 : 1}}));
}

void TestScanPass::aCopyOfAnotherHistoryIsToldAfterAResume()
{
    // The scan found 72's page showing 71's history; restored from its journal (the program closed between), a
    // retry of 72 that meets the same copy fails it again, never listing it with 71's notes.
    QTemporaryDir dir;
    const QStringList ids{"71", "72"};
    const QString failed = "failed: The page showed the same history as patient 71's, also when visited again.";
    const auto pages = [](Harness &h) {
        h.pages["71"].history = "COHAT planned for 71";
        h.pages["72"].history = "COHAT planned for 71";
    };
    {
        Harness first(Visits::Instant);
        pages(first);
        first.startWithJournal(ids, dir.path());
        QVERIFY(first.run());
        QCOMPARE(first.outcomes, (QStringList{"match", failed}));
    }
    Harness second(Visits::Instant);
    pages(second);
    second.resumeFrom(ids, dir.path());
    QVERIFY(second.run());
    second.session.retryFailed();
    QVERIFY(second.run());
    QCOMPARE(second.outcomes, QStringList{failed});
    QCOMPARE(second.results.list().patientIds(), QStringList{"71"});
}

void TestScanPass::unreachableTarvelPausesAndResumesFromFirstRow()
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
    QSignalSpy changed(&h.pass, &ScanPass::failuresChanged);
    h.start({"1", "2", "3", "4", "5", "6"});
    QVERIFY(h.run());
    QCOMPARE(h.unreachable, (QList<std::pair<int, QString>>{{3, "net::ERR_CONNECTION_REFUSED"}}));
    QCOMPARE(h.failed.size(), 5);
    // The run is handed back as the scan pauses: only the rows before it stay failed.
    QCOMPARE(h.pass.failures().size(), 2u);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(h.pass.currentRow(), 3);

    // Tarvel is back: the scan goes on from the first row of the run.
    h.pages.clear();
    h.pages["1"] = refused;
    h.pages["2"] = timedOut;
    h.pass.resume();
    QVERIFY(h.run());
    QCOMPARE(h.navigations.mid(5), (QStringList{address("3"), address("4"), address("5"), address("6")}));
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 2}}));
    QCOMPARE(h.pass.failures()[1].row, 2);
}

void TestScanPass::unreachableOnTheLastRowsPausesToo_data()
{
    QTest::addColumn<int>("lastRowsDown");
    QTest::addColumn<bool>("backOnResume");
    QTest::newRow("last row, Tarvel back") << 1 << true;
    QTest::newRow("last two rows, Tarvel back") << 2 << true;
    QTest::newRow("last row, Tarvel still away") << 1 << false;
    QTest::newRow("last two rows, Tarvel still away") << 2 << false;
}

// Too few rows are left for a run, yet the scan must not call itself complete while Tarvel cannot be reached.
void TestScanPass::unreachableOnTheLastRowsPausesToo()
{
    QFETCH(int, lastRowsDown);
    QFETCH(bool, backOnResume);
    const QStringList ids{"1", "2", "3", "4", "5"};
    Harness h(Visits::Instant);
    Page refused;
    refused.networkError = "net::ERR_CONNECTION_REFUSED";
    const QStringList down = ids.mid(ids.size() - lastRowsDown);
    for (const QString &id : down)
        h.pages[id] = refused;
    h.pages["5"].history = "COHAT";
    h.start(ids);
    QVERIFY(h.run());
    const int firstDown = ids.size() - lastRowsDown + 1;
    QCOMPARE(h.pass.state(), ScanPass::State::Paused);
    QCOMPARE(h.finishes.size(), 0);
    QCOMPARE(h.unreachable, (QList<std::pair<int, QString>>{{firstDown, "net::ERR_CONNECTION_REFUSED"}}));
    QCOMPARE(h.pass.failures().size(), 0u);

    if (backOnResume)
        h.pages.clear();
    h.pages["5"].history = "COHAT";
    // Resume until the scan ends: each row still away is tried once more, then stays failed.
    for (int resumes = 0; h.pass.isRunning(); ++resumes) {
        QVERIFY(resumes <= lastRowsDown);
        h.pass.resume();
        QVERIFY(h.run());
    }
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, backOnResume ? 0 : lastRowsDown}}));
    QCOMPARE(h.results.list().patientIds(), backOnResume ? QStringList{"5"} : QStringList());
}

void TestScanPass::unreachablePauseSurvivesAKillOrAClose_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("killed while paused") << false;
    QTest::newRow("closed while paused") << true;
}

void TestScanPass::unreachablePauseSurvivesAKillOrAClose()
{
    QFETCH(bool, closed);
    const QStringList ids{"1", "2", "3", "4", "5", "6", "7"};
    const auto configure = [](Harness &h) {
        h.pages["2"].history = "COHAT";
        h.pages["6"].history = "cohat";
    };
    Harness whole(Visits::Instant);
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    QTemporaryDir dir;
    {
        Harness first(Visits::Instant);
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
            first.pass.stop();
    }
    // Tarvel is back when the report is opened again: the rows of the run are visited, not left failed.
    Harness second(Visits::Instant);
    configure(second);
    second.resumeFrom(ids, dir.path());
    QVERIFY(second.pass.failures().empty());
    QVERIFY(second.run());
    QCOMPARE(second.navigations, (QStringList{address("4"), address("5"), address("6"), address("7")}));
    QCOMPARE(second.finishes.constLast(), whole.finishes.constLast());
    QCOMPARE(second.results.list().patientIds(), whole.results.list().patientIds());
}

void TestScanPass::newReportEndsOldScan()
{
    Harness h;
    h.pages["61"].history = "old page";
    h.start({"61", "62"});
    // Up to the moment the capture of row 1 is on its way.
    h.page.holdCaptures = true;
    for (; h.visitState(1) != PageVisit::State::Capturing && h.clock < 10000; h.clock += kStepMs)
        h.step();
    QCOMPARE(h.visitState(1), PageVisit::State::Capturing);
    const quint64 oldCapture = h.page.lastRequest();
    h.page.dropPendingScripts();
    h.page.holdCaptures = false;
    h.start({"71", "72"});
    QCOMPARE(h.visitState(1), PageVisit::State::Waiting); // a full settle delay for the new row 1
    QCOMPARE(h.navigations.constLast(), address("71"));
    h.page.answer(oldCapture, "\"old page\""); // the old answer finds nobody waiting
    QVERIFY(h.outcomes.isEmpty());
    QCOMPARE(h.pass.currentRow(), 1);
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"no match", "no match"}));
    h.page.answer(oldCapture, "\"old page\"");
    QCOMPARE(h.outcomes.size(), 2);
}

void TestScanPass::stopKeepsWhatWasFound()
{
    Harness h;
    h.pages["81"].history = "COHAT";
    h.start({"81", "82", "83"});
    while (h.outcomes.isEmpty()) {
        h.step();
        h.clock += kStepMs;
    }
    h.pass.stop();
    QCOMPARE(h.scanClock.armedTimers(), 0);
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{false, 0}}));
    // Nothing of the stopped scan moves again: no timer, no late answer.
    h.scanClock.advance(60000);
    h.page.answer(h.page.lastRequest(), "\"late\"");
    QCOMPARE(h.outcomes.size(), 1);
    QCOMPARE(h.navigations.size(), 2);
    QCOMPARE(h.last.matches, 1);
}

void TestScanPass::retryVisitsFailedRowsAndRowsNeverReached_data()
{
    QTest::addColumn<QStringList>("ids"); // patient 92's page has no history the first time
    QTest::addColumn<bool>("stopAfterTheFailure");
    QTest::addColumn<int>("failedBefore");    // as the retry is offered
    QTest::addColumn<QStringList>("retried"); // the pages the retry asks for, in order
    QTest::newRow("after the end: the failed row only")
        << QStringList{"91", "92", "93"} << false << 1 << QStringList{"92"};
    // Row 3 was on its way when the scan stopped, row 4 never reached.
    QTest::newRow("after a stop: the failed row and the rows not finished")
        << QStringList{"91", "92", "93", "94"} << true << 1 << QStringList{"92", "93", "94"};
}

void TestScanPass::retryVisitsFailedRowsAndRowsNeverReached()
{
    QFETCH(QStringList, ids);
    QFETCH(bool, stopAfterTheFailure);
    QFETCH(int, failedBefore);
    QFETCH(QStringList, retried);
    Harness h;
    h.pages["92"].hasHistory = false;
    h.start(ids);
    if (stopAfterTheFailure) {
        while (h.failed.isEmpty()) {
            h.step();
            h.clock += kStepMs;
        }
        h.pass.stop();
    } else {
        QVERIFY(h.run());
        QCOMPARE(h.finishes.constLast(), std::pair(true, 1));
    }
    QVERIFY(h.pass.hasRowsToRetry());
    QCOMPARE(int(h.pass.failures().size()), failedBefore);
    h.navigations.clear();
    h.pages.remove("92"); // Tarvel has the history now
    h.pass.retryFailed();
    QVERIFY(h.run());
    QStringList addresses;
    for (const QString &id : std::as_const(retried))
        addresses << address(id);
    QCOMPARE(h.navigations, addresses);
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QVERIFY(h.pass.failures().empty());
    QVERIFY(!h.pass.hasRowsToRetry());
    // Every row decided once, the failed one twice.
    QCOMPARE(h.outcomes.size(), ids.size() + 1);
}

void TestScanPass::captureErrorFailsRowAndGoesOn()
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

void TestScanPass::aCaptureNotWholeWithoutAMatchFails()
{
    // What was read of a history that did not all come: a match is a match (and says what is missing), no match
    // is no answer, so the row fails, stays failed in the journal, and is visited again by a retry.
    const QString cutShort =
        QStringLiteral("The list in the patient history was read for 400 rows, not to its end.");
    Harness h(Visits::Instant);
    h.pages["101"].history = "Weight check";
    h.pages["101"].captureIncomplete = cutShort;
    h.pages["102"].history = "COHAT planned";
    h.pages["102"].captureNote = h.pages["102"].captureIncomplete = cutShort;
    h.pages["103"].history = "Weight check";
    h.startWithJournal({"101", "102", "103"}, h.folder.path());
    QVERIFY(h.run());
    QCOMPARE(h.outcomes, (QStringList{"failed: " + cutShort, "match", "no match"}));
    QCOMPARE(h.results.list().patientIds(), QStringList{"102"});
    QCOMPARE(h.notes, QStringList{"2: " + cutShort});
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 1}}));
    const ScanJournal::Contents journal =
        ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(h.folder.filePath("report.csv"))));
    QCOMPARE(journal.records.size(), std::size_t(3));
    QCOMPARE(journal.records.front().outcome, ScanJournal::Outcome::Failed);
    QCOMPARE(journal.records.front().reason, cutShort);

    h.pages["101"].captureIncomplete.clear();
    h.pages["101"].history = "COHAT done";
    h.navigations.clear();
    h.session.retryFailed();
    QVERIFY(h.run());
    QCOMPARE(h.results.list().patientIds(), (QStringList{"102", "101"}));
}

void TestScanPass::killedAndResumedEndsAsTheWholeScan_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("matching");   // patients whose history has the term
    QTest::addColumn<QStringList>("empty");      // pages without a history: their rows fail
    QTest::addColumn<int>("killedAfter");        // patients decided before the kill
    QTest::addColumn<QString>("ticked");         // before the kill
    QTest::addColumn<QByteArray>("tornLine");    // what a write cut short by the kill leaves
    QTest::addColumn<QString>("pageGone");       // a match's page file lost before the resume
    QTest::addColumn<QStringList>("backAtOnce"); // listed as soon as the scan resumes
    QTest::addColumn<bool>("stopAndRetry");   // stopped as its first page is on its way, then "Retry failed rows"
    QTest::addColumn<QStringList>("visited"); // by the resumed scan (and its retry), in order
    QTest::addColumn<bool>("journalAfterSave"); // saving the list keeps it while failed rows may be retried

    QTest::newRow("torn line, a repeated patient, a failed row, an unsafe identifier")
        << QStringList{"1", "2", "3", "2", "4", "5", "a%2fb"} << QStringList{"1", "4", "5"} << QStringList{"3"}
        << 3 << "1" << QByteArray("match\t5\t4") << QString() << QStringList{"1"} << false << QStringList{"4", "5"}
        << true;
    QTest::newRow("a match's page file gone: visited again, listed with its tick")
        << QStringList{"1", "2", "3"} << QStringList{"1", "2"} << QStringList{} << 2 << "1" << QByteArray() << "1"
        << QStringList{"2"} << false << QStringList{"1", "3"} << false;
    QTest::newRow("stopped and retried: the failed row and the rows never finished, repeats passed over")
        << QStringList{"1", "2", "3", "4", "2", "1", "5"} << QStringList{"1"} << QStringList{"3"} << 3 << QString()
        << QByteArray() << QString() << QStringList{"1"} << true << QStringList{"4", "3", "4", "5"} << true;
}

void TestScanPass::killedAndResumedEndsAsTheWholeScan()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, matching);
    QFETCH(QStringList, empty);
    QFETCH(int, killedAfter);
    QFETCH(QString, ticked);
    QFETCH(QByteArray, tornLine);
    QFETCH(QString, pageGone);
    QFETCH(QStringList, backAtOnce);
    QFETCH(bool, stopAndRetry);
    QFETCH(QStringList, visited);
    QFETCH(bool, journalAfterSave);
    const auto configure = [&](Harness &h) {
        for (const QString &id : std::as_const(matching))
            h.pages[id].history = (id == "4" ? "cohat for " : "COHAT for ") + id;
        // A note on a capture before the kill comes back with it.
        h.pages[matching.first()].captureNote = QStringLiteral("still changing");
        for (const QString &id : std::as_const(empty))
            h.pages[id].hasHistory = false;
    };
    Harness whole(Visits::Instant);
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    QTemporaryDir dir;
    {
        // No stop: the harness goes as a killed program does.
        Harness first(Visits::Instant);
        configure(first);
        first.startWithJournal(ids, dir.path());
        first.runUntilOutcomes(killedAfter);
        QCOMPARE(first.outcomes.size(), killedAfter);
        if (!ticked.isEmpty())
            first.results.setChecked(first.results.list().patientNode(ticked), true);
    }
    if (!tornLine.isEmpty()) {
        QFile journal(ScanJournal::pathFor(dir.filePath("report.csv")));
        QVERIFY(journal.open(QIODevice::Append));
        QVERIFY(journal.write(tornLine) == tornLine.size());
    }
    if (!pageGone.isEmpty())
        QVERIFY(QFile::remove(dir.filePath(pageGone + ".html")));

    Harness second(Visits::Instant);
    configure(second);
    second.resumeFrom(ids, dir.path());
    QCOMPARE(second.results.list().patientIds(), backAtOnce);
    QCOMPARE(second.pass.failures().size(),
             std::size_t(std::count_if(ids.begin(), ids.begin() + killedAfter,
                                       [&](const QString &id) { return empty.contains(id); })));
    if (stopAndRetry) {
        while (second.navigations.isEmpty()) {
            second.step();
            second.clock += kStepMs;
        }
        second.pass.stop();
        QVERIFY(second.pass.hasRowsToRetry());
        second.session.retryFailed();
    }
    QVERIFY(second.run());
    QCOMPARE(second.navigations, [&] {
        QStringList addresses;
        for (const QString &id : std::as_const(visited))
            addresses << address(id);
        return addresses;
    }());
    const QString difference = differenceFromTheWholeScan(whole, second, dir.path());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (!ticked.isEmpty()) {
        const int at = second.results.list().patientNode(ticked);
        QVERIFY(at >= 0);
        QVERIFY(second.results.list().node(at).checked);
        QCOMPARE(ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(dir.filePath("report.csv"))))
                     .ticks.value(ticked),
                 true);
    }
    second.session.listSaved();
    QCOMPARE(QFile::exists(ScanJournal::pathFor(dir.filePath("report.csv"))), journalAfterSave);
}

void TestScanPass::startingAgainKeepsTheEarlierJournal()
{
    const QStringList ids{"1", "2", "3"};
    const auto withProgress = [&](const QString &dir) {
        Harness first(Visits::Instant);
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
        Harness again(Visits::Instant);
        again.startWithJournal(ids, dir.path());
        again.pass.stop();
    }
    QCOMPARE(Harness::readFile(backupPath), earlier);
    QVERIFY(ScanJournal::parse(Harness::readFile(journalPath)).records.empty());

    // "Start again" on a full disk fails and changes nothing: the earlier scan can still be resumed.
    FullDisk disk;
    const QByteArray onDisk = withProgress(disk.path());
    disk.fill();
    Harness again(Visits::Instant);
    QVERIFY_THROWS_EXCEPTION(TarvelError, again.startWithJournal(ids, disk.path()));
    QVERIFY(!again.pass.isRunning());
    QCOMPARE(Harness::readFile(ScanJournal::pathFor(QDir(disk.path()).filePath("report.csv"))), onDisk);
}

void TestScanPass::ticksReachTheJournalAgainOnceThereIsRoom()
{
    FullDisk disk;
    Harness h(Visits::Instant);
    QList<bool> told; // scanStopped of each journalFailed
    QObject::connect(&h.session, &ScanSession::journalFailed,
                     [&](const QString &, bool stopped) { told << stopped; });
    h.pages["1"].history = "COHAT";
    h.startWithJournal({"1", "2"}, disk.path());
    QVERIFY(h.run());
    disk.fill();
    // Ticked and unticked until a line no longer fits: told once, as ticks, not as a stopped scan.
    for (int i = 0; i < 2000 && told.isEmpty(); ++i) {
        h.results.setChecked(0, i % 2 == 0);
        QCoreApplication::processEvents();
    }
    QCOMPARE(told, QList<bool>{false});
    h.results.setChecked(0, false);
    QCoreApplication::processEvents();
    QCOMPARE(told.size(), 1);
    disk.loosen();
    h.results.setChecked(0, true);
    QCoreApplication::processEvents();
    const ScanJournal::Contents journal =
        ScanJournal::parse(Harness::readFile(ScanJournal::pathFor(QDir(disk.path()).filePath("report.csv"))));
    QCOMPARE(journal.ticks.value("1"), true);
    QVERIFY(!journal.tornLine);
    QCOMPARE(told.size(), 1);
}

void TestScanPass::journalThatCannotBeWrittenStopsTheScan()
{
    // The disk fills up during the scan: the journal's next line that needs more room fails (on a real
    // file system only once the journal grows past the block it has).
    FullDisk disk;
    Harness h(Visits::Instant);
    QStringList messages;
    QObject::connect(&h.session, &ScanSession::journalFailed, [&](const QString &m) { messages << m; });
    QStringList ids;
    for (int i = 1; i <= 600; ++i)
        ids << QString::number(i);
    h.startWithJournal(ids, disk.path());
    h.runUntilOutcomes(1);
    disk.fill();
    QVERIFY(h.run(3600 * 1000));
    QVERIFY(!h.pass.isRunning());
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

void TestScanPass::fullDiskPausesUntilThereIsRoom_data()
{
    QTest::addColumn<int>("views");
    QTest::newRow("one page at a time") << 1;
    QTest::newRow("several at once") << 4;
}

void TestScanPass::fullDiskPausesUntilThereIsRoom()
{
    QFETCH(int, views);
    // Every third patient matches, so each of those needs a page file of its own.
    QStringList ids;
    for (int i = 1; i <= 12; ++i)
        ids << QString::number(i);
    const auto configure = [&](Harness &h) {
        for (int i = 1; i <= 12; ++i)
            h.pages[QString::number(i)].instantMs = 2000; // as long as a page takes: several in flight at once
        for (int i = 3; i <= 12; i += 3)
            h.pages[QString::number(i)].history = QStringLiteral("COHAT %1 ").arg(i) + QString(3000, u'x');
    };
    Harness whole(Visits::Instant);
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a small file system of its own (run as root)");
    Harness h(Visits::Instant, views);
    configure(h);
    QStringList journalErrors;
    QObject::connect(&h.session, &ScanSession::journalFailed, [&](const QString &m) { journalErrors << m; });
    QList<std::pair<int, QString>> pauses;
    QObject::connect(&h.pass, &ScanPass::storageFailed,
                     [&](int row, const QString &reason) { pauses << std::pair(row, reason); });
    h.startWithJournal(ids, disk.path());
    h.runUntilOutcomes(4); // the first match is stored
    disk.fill();
    QVERIFY(h.run(3600 * 1000));
    // The next match cannot be stored: the scan waits at that row instead of failing it and all after it.
    QCOMPARE(h.pass.state(), ScanPass::State::Paused);
    QCOMPARE(pauses, (QList<std::pair<int, QString>>{
                         {6, "The disk holding the report is full: free some space, then press Resume."}}));
    QVERIFY(h.pass.failures().empty());
    QVERIFY(journalErrors.isEmpty());
    // Resume with the disk still full pauses at the same row again; with room the scan ends as one that
    // never paused.
    h.pass.resume();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(pauses.size(), 2);
    QCOMPARE(pauses.last().first, 6);
    disk.loosen();
    h.pass.resume();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(h.finishes.constLast(), whole.finishes.constLast());
    QCOMPARE(h.results.list().patientIds(), whole.results.list().patientIds());
    for (const QString &id : whole.results.list().patientIds())
        QCOMPARE(Harness::readFile(disk.filePath(id + ".html")),
                 Harness::readFile(whole.folder.filePath(id + ".html")));
    QVERIFY(journalErrors.isEmpty());
    QCOMPARE(journalRecords(disk.path()), journalRecords(whole.folder.path()));
    if (views > 1)
        QVERIFY2(h.mostAtOnce > 1, qPrintable(QString::number(h.mostAtOnce)));
}

void TestScanPass::pagesAreNeverAskedForCloserThanHalfASecond()
{
    // Pages ready at once, visited four at a time, a refused identifier between them, a scan started again right
    // after another.
    Harness h(Visits::OfPages, 4);
    Page quick;
    quick.commitMs = 10;
    quick.endMs = 20;
    quick.fillMs = 0;
    for (const char *id : {"1", "2", "3"})
        h.pages[id] = quick;
    QStringList many;
    for (int i = 1; i <= 20; ++i)
        many << QString::number(i);
    h.start(QStringList{"1", "a%2fb"} + many.mid(1));
    QVERIFY(h.run());
    QVERIFY2(h.mostAtOnce > 1, "never more than one page at once");
    h.start({"1", "2"});
    QVERIFY(h.run());
    QCOMPARE(h.navigations.size(), 22);
    for (int i = 1; i < h.navigatedAt.size(); ++i)
        QVERIFY2(h.navigatedAt[i] - h.navigatedAt[i - 1] >= ScanPass::kMinRequestGapMs,
                 qPrintable(QStringLiteral("%1 ms").arg(h.navigatedAt[i] - h.navigatedAt[i - 1])));
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));

    // The view carries the first navigation out late (it was not ready yet): the gap counts from when that
    // page's load began, which is when Tarvel hears of it.
    Harness late;
    late.pass.setSettleMs(350); // the first page is done soon after its late start
    late.pages["1"] = quick;
    late.pages["1"].startMs = 300;
    late.pages["1"].commitMs = 310;
    late.pages["1"].endMs = 320;
    late.pages["2"] = quick;
    late.start({"1", "2"});
    QVERIFY(late.run());
    QCOMPARE(late.page.loadStartedAt.size(), 2);
    QVERIFY2(late.page.loadStartedAt[1] - late.page.loadStartedAt[0] >= ScanPass::kMinRequestGapMs,
             qPrintable(QStringLiteral("%1 ms").arg(late.page.loadStartedAt[1] - late.page.loadStartedAt[0])));

    // Four views, each carrying its navigation out 450 ms late: the loads, which is what Tarvel hears of, are
    // never closer than the gap either.
    Harness slowViews(Visits::OfPages, 4);
    for (const QString &id : many) {
        slowViews.pages[id] = quick;
        slowViews.pages[id].startMs = 450;
        slowViews.pages[id].commitMs = 460;
        slowViews.pages[id].endMs = 470;
    }
    slowViews.start(many);
    QVERIFY(slowViews.run());
    QVERIFY(slowViews.mostAtOnce > 1);
    QList<qint64> heard;
    for (auto &view : slowViews.views)
        heard += view->loadStartedAt;
    std::sort(heard.begin(), heard.end());
    QCOMPARE(heard.size(), many.size());
    for (int i = 1; i < heard.size(); ++i)
        QVERIFY2(heard[i] - heard[i - 1] >= ScanPass::kMinRequestGapMs,
                 qPrintable(QStringLiteral("%1 ms").arg(heard[i] - heard[i - 1])));
}

void TestScanPass::rowsFailingAlikePause_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<int>("kind"); // FailureRun
    Page missing;
    missing.hasHistory = false;
    QTest::newRow("no history to read") << missing << int(FailureRun::NoHistory);
    // A session that ended shows the dashboard, or a sign-on start page, with no password field.
    Page dashboard;
    dashboard.landsAt = "dashboard";
    QTest::newRow("a page elsewhere") << dashboard << int(FailureRun::Elsewhere);
    Page merged;
    merged.landsAt = "patients/view/9999";
    QTest::newRow("another patient's page") << merged << int(FailureRun::OtherPatient);
    // (A page refused as too busy is asked for once more first: see refusalsSlowThePace.)
    Page failing;
    failing.httpStatus = 500;
    QTest::newRow("Tarvel failing to give the page") << failing << int(FailureRun::HttpError);
}

void TestScanPass::rowsFailingAlikePause()
{
    QFETCH(Page, page);
    QFETCH(int, kind);
    const QStringList ids{"1", "2", "3", "4", "5", "6", "7"};
    Harness h(Visits::Instant);
    h.pages["1"].history = "COHAT";
    for (const char *id : {"2", "3", "4", "6"})
        h.pages[id] = page;
    h.startWithJournal(ids, h.folder.path());
    QVERIFY(h.run());
    // Three rows in a row alike: paused at the first, those rows handed back (also in the journal).
    QCOMPARE(h.failingAlike, (QList<std::pair<int, FailureRun>>{{2, FailureRun(kind)}}));
    QCOMPARE(h.pass.state(), ScanPass::State::Paused);
    QVERIFY(h.pass.failures().empty());
    const QString journal = ScanJournal::pathFor(h.folder.filePath("report.csv"));
    QCOMPARE(ScanJournal::parse(Harness::readFile(journal)).records.size(), std::size_t(1));

    // Resume while it goes on: the first of them fails again and stays failed, the scan gets past it; the two
    // after it and row 6 fail on their own, no run of three again.
    h.pass.resume();
    QVERIFY(h.run());
    QVERIFY(!h.pass.isRunning());
    QCOMPARE(h.failingAlike.size(), 1);
    QCOMPARE(h.finishes.constLast(), std::pair(true, 4));
    QCOMPARE(h.navigations.mid(4),
             (QStringList{address("2"), address("3"), address("4"), address("5"), address("6"), address("7")}));
}

void TestScanPass::emptyHistoriesAreNoFailures()
{
    const QStringList ids{"1", "2", "3", "4", "5"};
    QTemporaryDir dir;
    {
        Harness h(Visits::Instant);
        for (const char *id : {"2", "3", "4"})
            h.pages[id].fillMs = -1; // new patients: no notes yet
        h.pages["5"].history = "COHAT";
        h.startWithJournal(ids, dir.path());
        QVERIFY(h.run());
        QCOMPARE(h.outcomes, (QStringList{"no match", "empty", "empty", "empty", "match"}));
        // Not failed, not retried, no pause for three in a row; counted apart.
        QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
        QVERIFY(h.failingAlike.isEmpty());
        QVERIFY(!h.pass.hasRowsToRetry());
        QCOMPARE(h.last.emptyHistories, 3);
        QCOMPARE(h.pass.emptyHistories().size(), std::size_t(3));
        QCOMPARE(h.pass.emptyHistories()[0].row, 2);
    }
    // A restored scan still has them, apart.
    Harness again(Visits::Instant);
    again.resumeFrom(ids, dir.path());
    QVERIFY(again.navigations.isEmpty());
    QCOMPARE(again.pass.emptyHistories().size(), std::size_t(3));
    QVERIFY(again.pass.failures().empty());
}

void TestScanPass::outcomesEndingInAnyOrderAreHandedOnInReportOrder()
{
    Harness one(Visits::Instant), four(Visits::Instant, 4);
    for (Harness *h : {&one, &four}) {
        configureThirty(*h);
        h->startWithJournal(thirty(), h->folder.path());
        QVERIFY(h->run(3600 * 1000));
    }
    QCOMPARE(one.mostAtOnce, 1);
    QCOMPARE(four.mostAtOnce, 4);
    QVERIFY2(four.clock * 2 < one.clock,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(four.clock).arg(one.clock)));
    // The same outcomes in the same order, the same list in the same order, the same journal, the same pages.
    QCOMPARE(four.outcomes, one.outcomes);
    QCOMPARE(four.results.list().patientIds(), one.results.list().patientIds());
    QCOMPARE(journalRecords(four.folder.path()), journalRecords(one.folder.path()));
    for (const QString &id : one.results.list().patientIds())
        QCOMPARE(Harness::readFile(four.folder.filePath(id + ".html")),
                 Harness::readFile(one.folder.filePath(id + ".html")));
    QCOMPARE(four.finishes, one.finishes);
    QCOMPARE(four.last.position, one.last.position);
}

void TestScanPass::aKillAtAnyStepResumesToTheUninterruptedScan()
{
    Harness whole(Visits::Instant, 4);
    configureThirty(whole);
    whole.startWithJournal(thirty(), whole.folder.path());
    QVERIFY(whole.run(3600 * 1000));
    const QStringList wholeRecords = journalRecords(whole.folder.path());
    // The steps at which anything happened: a page asked for, a row decided.
    QList<qint64> moments;
    {
        Harness probe(Visits::Instant, 4);
        configureThirty(probe);
        probe.startWithJournal(thirty(), probe.folder.path());
        for (qint64 step = 1; probe.pass.isRunning(); ++step) {
            const auto before = std::pair(probe.navigations.size(), probe.outcomes.size());
            probe.step();
            probe.clock += kStepMs;
            if (std::pair(probe.navigations.size(), probe.outcomes.size()) != before)
                moments << step;
        }
    }
    QVERIFY(moments.size() > 30);
    // Killed right after each of them in turn (the harness goes without a stop), then resumed.
    for (const qint64 killedAt : std::as_const(moments)) {
        QTemporaryDir dir;
        {
            Harness first(Visits::Instant, 4);
            configureThirty(first);
            first.startWithJournal(thirty(), dir.path());
            for (qint64 i = 0; i < killedAt && first.pass.isRunning(); ++i) {
                first.step();
                first.clock += kStepMs;
            }
        }
        Harness second(Visits::Instant, 4);
        configureThirty(second);
        second.resumeFrom(thirty(), dir.path());
        QVERIFY(second.run(3600 * 1000));
        const QString at = QStringLiteral("killed at step %1: ").arg(killedAt);
        // Nothing was lost, so nothing is visited again: even the order is that of the whole scan.
        QVERIFY2(journalRecords(dir.path()) == wholeRecords, qPrintable(at));
        QVERIFY2(second.results.list().patientIds() == whole.results.list().patientIds(), qPrintable(at));
        const QString difference = differenceFromTheWholeScan(whole, second, dir.path());
        QVERIFY2(difference.isEmpty(), qPrintable(at + difference));
    }
}

void TestScanPass::aSignInAmongPagesInFlightUsesNothingAfterIt()
{
    // Nine quick pages take the pace to four at once; then four slow ones, the third of which asks for a sign-in
    // before the others are done.
    QStringList ids;
    for (int i = 1; i <= 14; ++i)
        ids << QString::number(200 + i);
    const auto configure = [](Harness &h) {
        for (int i = 10; i <= 13; ++i) {
            Page &p = h.pages[QString::number(200 + i)];
            p.instantMs = i == 12 ? 300 : 4000;
            p.history = "COHAT";
        }
    };
    Harness whole(Visits::Instant, 4);
    configure(whole);
    whole.startWithJournal(ids, whole.folder.path());
    QVERIFY(whole.run());

    Harness h(Visits::Instant, 4);
    configure(h);
    h.pages["212"].password = true;
    h.startWithJournal(ids, h.folder.path());
    QVERIFY(h.run());
    QCOMPARE(h.pass.state(), ScanPass::State::Paused);
    // Paused at the first row not decided; none of the four is used, nothing after them asked for.
    QCOMPARE(h.signIns, QList<int>{10});
    QCOMPARE(h.pass.pagesInFlight(), 0);
    QCOMPARE(h.outcomes.size(), 9);
    QCOMPARE(journalRecords(h.folder.path()).size(), 9);
    QVERIFY(!h.navigations.contains(address("214")));
    QCOMPARE(h.scanClock.armedTimers(), 0);
    // Signed in again: every row not decided is visited again, and the end is that of a scan never paused.
    h.pages["212"].password = false;
    h.navigations.clear();
    h.pass.resume();
    QVERIFY(h.run());
    QCOMPARE(h.navigations.mid(0, 4),
             (QStringList{address("210"), address("211"), address("212"), address("213")}));
    QCOMPARE(h.results.list().patientIds(), whole.results.list().patientIds());
    QCOMPARE(journalRecords(h.folder.path()), journalRecords(whole.folder.path()));
    QCOMPARE(h.finishes.constLast(), whole.finishes.constLast());
}

void TestScanPass::refusalsSlowThePace_data()
{
    QTest::addColumn<Page>("slow");       // the page of patient 313, after twelve good ones
    QTest::addColumn<qint64>("waitMs");   // no page is asked for within this long of it (-1: only the gap)
    QTest::addColumn<bool>("askedAgain"); // it is asked for again before its row fails
    QTest::addColumn<int>("gap");         // the gap between two requests after it; -1: below the rate refused
    Page refused;
    refused.httpStatus = 429;
    refused.retryAfterMs = 30000;
    QTest::newRow("429 with Retry-After") << refused << qint64(30000) << true << -1;
    // Naming no wait: a careful one of its own.
    refused.httpStatus = 503;
    refused.retryAfterMs = -1;
    QTest::newRow("503") << refused << qint64(ScanPace::kUnsaidWaitMs) << true << -1;
    Page timedOut;
    timedOut.networkError = "net::ERR_TIMED_OUT";
    QTest::newRow("timed out") << timedOut << qint64(-1) << false << 2 * ScanPass::kMinRequestGapMs;
    // A slow answer halves the pages in flight and leaves the gap: never slower than one page at a time.
    Page slowLoad;
    slowLoad.instantMs = 9000; // many times as long as the pages before
    slowLoad.history = "COHAT";
    QTest::newRow("a much slower load") << slowLoad << qint64(-1) << false << ScanPass::kMinRequestGapMs;
}

void TestScanPass::refusalsSlowThePace()
{
    QFETCH(Page, slow);
    QFETCH(qint64, waitMs);
    QFETCH(bool, askedAgain);
    QFETCH(int, gap);
    QStringList ids;
    for (int i = 1; i <= 40; ++i)
        ids << QString::number(300 + i);
    Harness h(Visits::Instant, 4);
    for (const QString &id : ids)
        h.pages[id].instantMs = 2000;
    h.pages["313"] = slow;
    // A refused page is refused once: asked again, it is given.
    int asked = 0;
    QObject::connect(&h.pass, &ScanPass::pageRequested, [&](int, const QString &address) {
        if (FakeScanPage::idOf(address) == "313" && ++asked == 1 && slow.httpStatus > 0)
            h.pages["313"] = Page();
    });
    int inFlightBefore = 0, inFlightAfter = 0, gapAfter = 0;
    qint64 slowedAt = -1;
    h.startWithJournal(ids, h.folder.path());
    while (h.pass.isRunning() && h.clock < 600000) {
        if (slowedAt < 0 && h.pass.pace().slowDowns() == 0)
            inFlightBefore = h.pass.pace().inFlight();
        h.step();
        if (slowedAt < 0 && h.pass.pace().slowDowns() > 0) {
            slowedAt = h.scanClock.now();
            inFlightAfter = h.pass.pace().inFlight();
            gapAfter = h.pass.pace().gapMs();
        }
        h.clock += kStepMs;
    }
    QCOMPARE(inFlightBefore, 4);
    QVERIFY(slowedAt >= 0);
    QCOMPARE(h.pass.pace().slowDowns(), 1);
    QCOMPARE(inFlightAfter, 2);
    const auto firstAfter =
        std::find_if(h.navigatedAt.cbegin(), h.navigatedAt.cend(), [&](qint64 at) { return at > slowedAt; });
    QVERIFY(firstAfter != h.navigatedAt.cend() && firstAfter != h.navigatedAt.cbegin());
    if (gap >= 0) {
        QCOMPARE(gapAfter, gap);
    } else {
        // Refused: the rest of the pass keeps below the rate of the requests that led to it, never a request
        // closer to the one before than its gap.
        const qint64 windowStart = slowedAt - ScanPace::kRateWindowMs;
        const auto before =
            std::count_if(h.navigatedAt.cbegin(), firstAfter, [&](qint64 at) { return at >= windowStart; });
        const double spacingBefore = double(slowedAt - windowStart) / double(before);
        QVERIFY2(gapAfter >= spacingBefore, qPrintable(QStringLiteral("%1 %2").arg(gapAfter).arg(spacingBefore)));
        for (auto at = firstAfter + 1; at != h.navigatedAt.cend(); ++at)
            QVERIFY2(*at - *(at - 1) >= gapAfter, qPrintable(QString::number(*at - *(at - 1))));
    }
    // Nothing is asked for until Tarvel's wait is over, and the next page not before the gap.
    QVERIFY2(*firstAfter - *(firstAfter - 1) >= gapAfter,
             qPrintable(QString::number(*firstAfter - *(firstAfter - 1))));
    if (waitMs >= 0)
        QVERIFY2(*firstAfter - slowedAt >= waitMs - kStepMs, qPrintable(QString::number(*firstAfter - slowedAt)));
    QCOMPARE(h.navigations.count(address("313")), askedAgain ? 2 : 1);
    QCOMPARE(h.finishes.constLast(), std::pair(true, askedAgain || slow.instantMs > 0 ? 0 : 1));
}

void TestScanPass::aRefusalHoldsEveryRequestUntilItsWaitIsOver()
{
    // Four views, quick pages; the page of patient 408 is refused the first time with "Retry-After: 30".
    QStringList ids;
    for (int i = 1; i <= 20; ++i)
        ids << QString::number(400 + i);
    Harness h(Visits::OfPages, 4);
    Page refused;
    refused.httpStatus = 429;
    refused.hasHistory = false;
    refused.retryAfterMs = 30000;
    h.pages["408"] = refused;
    int asked = 0;
    qint64 refusedAt = -1;
    QObject::connect(&h.pass, &ScanPass::pageRequested, [&](int, const QString &address) {
        if (FakeScanPage::idOf(address) != "408")
            return;
        if (++asked == 1)
            refusedAt = h.scanClock.now() + refused.endMs; // its load ends then
        else
            h.pages["408"] = Page();
    });
    qint64 mostWaiting = 0;
    QObject::connect(&h.pass, &ScanPass::progressChanged,
                     [&](const ScanProgress &p) { mostWaiting = std::max(mostWaiting, p.msWaiting); });
    h.start(ids);
    QVERIFY(h.run(600000));
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QCOMPARE(asked, 2);
    // One question how long to wait, from the view that was refused, half a second after anything asked before.
    QList<qint64> askedWhy;
    for (const auto &view : h.views)
        askedWhy += view->retryAfterAskedAt;
    QCOMPARE(askedWhy.size(), 1);
    const qint64 askAt = askedWhy.constFirst();
    QCOMPARE(askAt, refusedAt + VisitRules::kRetryAfterAskMs);
    QList<qint64> requests = h.navigatedAt;
    for (qint64 at : std::as_const(requests))
        QVERIFY2(at <= askAt - ScanPass::kMinRequestGapMs || at >= askAt + 30000,
                 qPrintable(QStringLiteral("a page asked for at %1, the refusal at %2, the question at %3")
                                .arg(at)
                                .arg(refusedAt)
                                .arg(askAt)));
    // Nothing at all between the refusal and the end of the wait.
    QVERIFY(std::none_of(requests.cbegin(), requests.cend(),
                         [&](qint64 at) { return at > refusedAt && at < askAt + 30000; }));
    // The wait was said.
    QVERIFY2(mostWaiting > 25000, qPrintable(QString::number(mostWaiting)));
    QVERIFY(ScanStatus::progressText([] {
                ScanProgress p;
                p.msWaiting = 29001;
                return p;
            }())
                .endsWith("Tarvel asked the scan to wait: the next page in 30 s"));
}

void TestScanPass::theViewShownIsTheRowInHands()
{
    // Four views; the row in hand's page is the one shown while a view shows it, and at the end the last row's,
    // whatever order the visits end in.
    Harness h(Visits::Instant, 4);
    configureThirty(h);
    QHash<int, int> pageOfRow, rowOfPage;
    QObject::connect(&h.pass, &ScanPass::pageRequested, [&](int row, const QString &, int page) {
        pageOfRow.insert(row, page);
        rowOfPage.insert(page, row);
    });
    h.start(thirty());
    int checked = 0;
    while (h.pass.isRunning() && h.clock < 3600 * 1000) {
        h.step();
        h.clock += kStepMs;
        const int row = h.pass.currentRow();
        if (h.pass.isRunning() && pageOfRow.contains(row) && rowOfPage.value(pageOfRow.value(row)) == row) {
            QVERIFY2(h.pass.pageOfRowInHand() == pageOfRow.value(row),
                     qPrintable(QStringLiteral("row %1 is on page %2, page %3 is shown")
                                    .arg(row)
                                    .arg(pageOfRow.value(row))
                                    .arg(h.pass.pageOfRowInHand())));
            ++checked;
        }
    }
    QVERIFY(checked > 30);
    QCOMPARE(h.pass.pageOfRowInHand(), pageOfRow.value(30));
}

void TestScanPass::stopWithPagesInFlight()
{
    Harness h(Visits::Instant, 4);
    configureThirty(h);
    h.startWithJournal(thirty(), h.folder.path());
    while (h.pass.pagesInFlight() < 4 && h.clock < 600000) {
        h.step();
        h.clock += kStepMs;
    }
    const int decided = h.last.position;
    h.pass.stop();
    QCOMPARE(h.scanClock.armedTimers(), 0);
    QCOMPARE(h.pass.pagesInFlight(), 0);
    // Nothing of what was in flight or waiting for its turn is kept; what was handed on stays.
    QCOMPARE(journalRecords(h.folder.path()).size(), h.outcomes.size());
    QCOMPARE(h.last.position, decided);
    // A retry visits every row not handed on, and ends as a scan never stopped.
    Harness whole(Visits::Instant, 4);
    configureThirty(whole);
    whole.startWithJournal(thirty(), whole.folder.path());
    QVERIFY(whole.run(3600 * 1000));
    const int failedBefore = static_cast<int>(h.pass.failures().size());
    h.session.retryFailed();
    QVERIFY(h.run(3600 * 1000));
    QCOMPARE(h.results.list().patientIds(), whole.results.list().patientIds());
    QCOMPARE(h.pass.failures().size() + failedBefore, whole.pass.failures().size() + failedBefore);
}

void TestScanPass::pagesFollowTheListWhileItsFolderTakesThem()
{
    // The list was saved into a folder of its own while the scan had rows to go: the pages found after are
    // written there too, and, once that folder is gone, beside the report only, the list reading them there.
    Harness h(Visits::Instant);
    for (const char *id : {"1", "2", "3"})
        h.pages[id].history = QStringLiteral("COHAT for ") + id;
    QTemporaryDir lists;
    QStringList told;
    QObject::connect(&h.session, &ScanSession::listFolderFailed, [&](const QString &m) { told << m; });
    h.startWithJournal({"1", "2", "3"}, h.folder.path());
    h.runUntilOutcomes(1);
    h.results.setPagesFolder(lists.path());
    h.runUntilOutcomes(2);
    QVERIFY(QFile::exists(lists.filePath("2.html")));
    QCOMPARE(Harness::readFile(lists.filePath("2.html")), Harness::readFile(h.folder.filePath("2.html")));
    QVERIFY(lists.remove());
    QVERIFY(h.run());
    // Row 3 is a match like the others, stored beside the report; the list reads from there now, and is told.
    QCOMPARE(h.outcomes, (QStringList{"match", "match", "match"}));
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QVERIFY(QFile::exists(h.folder.filePath("3.html")));
    QCOMPARE(h.results.list().pagesFolder(), h.folder.path());
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith("The patient pages found from now on cannot be written beside the list"),
             qPrintable(told.first()));
}

void TestScanPass::statusLine_data()
{
    QTest::addColumn<int>("matches");
    QTest::addColumn<qint64>("msLeft");
    QTest::addColumn<QString>("text");
    QTest::newRow("no estimate yet") << 0 << qint64(-1) << "Row 8 of 36 \u00b7 0 matches \u00b7 2 failed";
    QTest::newRow("nothing left") << 1 << qint64(0)
                                  << "Row 8 of 36 \u00b7 1 match \u00b7 2 failed \u00b7 about a minute left";
    QTest::newRow("under a minute") << 2 << qint64(59999)
                                    << "Row 8 of 36 \u00b7 2 matches \u00b7 2 failed \u00b7 about a minute left";
    QTest::newRow("a minute exactly") << 2 << qint64(60000)
                                      << "Row 8 of 36 \u00b7 2 matches \u00b7 2 failed \u00b7 about a minute left";
    // Rounded up: a user who is told two minutes should not wait three.
    QTest::newRow("just over a minute")
        << 2 << qint64(60001) << "Row 8 of 36 \u00b7 2 matches \u00b7 2 failed \u00b7 about 2 min left";
    QTest::newRow("an hour and a bit") << 2 << qint64(61 * 60000 + 1)
                                       << "Row 8 of 36 \u00b7 2 matches \u00b7 2 failed \u00b7 about 62 min left";
}

void TestScanPass::statusLine()
{
    QFETCH(int, matches);
    QFETCH(qint64, msLeft);
    ScanProgress progress;
    progress.row = 8;
    progress.reportRows = 36;
    progress.matches = matches;
    progress.failures = 2;
    progress.msLeft = msLeft;
    QTEST(ScanStatus::progressText(progress), "text");
}

void TestScanPass::theStatusSaysWhyThePaceIsSlower_data()
{
    QTest::addColumn<int>("why");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<QString>("said");
    QTest::newRow("as fast as it may go") << int(ScanPace::Why::Nothing) << 4 << " \u00b7 3 pages at once";
    QTest::newRow("slow answers") << int(ScanPace::Why::SlowAnswers) << 1
                                  << " \u00b7 Tarvel answers slowly: 1 page at a time";
    QTest::newRow("refused") << int(ScanPace::Why::Refused) << 2
                             << " \u00b7 Tarvel asked for a slower pace: 2 pages at a time";
    QTest::newRow("no answer") << int(ScanPace::Why::NoAnswer) << 1
                               << " \u00b7 Tarvel did not answer in time: 1 page at a time";
}

void TestScanPass::theStatusSaysWhyThePaceIsSlower()
{
    QFETCH(int, why);
    QFETCH(int, allowed);
    QFETCH(QString, said);
    ScanProgress progress;
    progress.row = 8;
    progress.reportRows = 36;
    progress.pagesAtOnce = 3;
    progress.slowerBecause = why;
    progress.pagesAllowed = allowed;
    QCOMPARE(ScanStatus::progressText(progress), "Row 8 of 36 \u00b7 0 matches \u00b7 0 failed" + said);
}

namespace {

// The pace record shared by copies of the program, on a test's clock: the last request, Tarvel's wait, the gap
// learned.
struct SharedPace {
    qint64 last = -1000000, notBefore = -1, learned = 0;
};
class SharedPaceRecord final : public PaceRecord {
public:
    SharedPaceRecord(const ScanClock &clock, std::shared_ptr<SharedPace> pace)
        : m_clock(clock), m_pace(std::move(pace))
    {
    }
    qint64 takeTurn(qint64 gapMs) override
    {
        const qint64 now = m_clock.now();
        const qint64 wait =
            std::max(m_pace->last + std::max(gapMs, m_pace->learned) - now, m_pace->notBefore - now);
        if (wait > 0)
            return wait;
        m_pace->last = now;
        return 0;
    }
    void noteRequest() override { m_pace->last = std::max(m_pace->last, m_clock.now()); }
    void waitFor(qint64 ms) override { m_pace->notBefore = std::max(m_pace->notBefore, m_clock.now() + ms); }
    void learnGap(qint64 gapMs) override { m_pace->learned = std::max(m_pace->learned, gapMs); }

private:
    const ScanClock &m_clock;
    std::shared_ptr<SharedPace> m_pace;
};

} // namespace

void TestScanPass::twoCopiesKeepOneGap_data()
{
    QTest::addColumn<bool>("refused"); // the first copy's third page is refused, "Retry-After: 30"
    QTest::newRow("pages given") << false;
    QTest::newRow("a page refused") << true;
}

void TestScanPass::twoCopiesKeepOneGap()
{
    // Two copies of the program on one computer, each with four scan views, scanning reports of their own through
    // the one signed-in session: together their requests are never closer than one copy's own gap, and a wait
    // Tarvel asked of one holds for the other.
    QFETCH(bool, refused);
    ManualScanClock clock;
    QHash<QString, Page> pages;
    qint64 refusedAt = -1;
    if (refused) {
        pages["103"].httpStatus = 429;
        pages["103"].retryAfterMs = 30000;
    }
    const auto shared = std::make_shared<SharedPace>();
    struct Copy {
        std::vector<std::unique_ptr<FakeScanPage>> views;
        ResultModel results;
        std::unique_ptr<ScanSession> session;
        QTemporaryDir folder;
    };
    Copy copies[2];
    for (int c = 0; c < 2; ++c) {
        std::vector<ScanPage *> views;
        for (int v = 0; v < 4; ++v) {
            copies[c].views.push_back(std::make_unique<FakeScanPage>(kBase, clock, &pages));
            copies[c].views.back()->setSettleMs(kSettleMs);
            views.push_back(copies[c].views.back().get());
        }
        copies[c].session = std::make_unique<ScanSession>(views, kBase, copies[c].results, nullptr, &clock);
        ScanPass &pass = copies[c].session->pass();
        pass.setSettleMs(kSettleMs);
        pass.setSeveralAtOnce(true);
        pass.setPaceRecord(std::make_unique<SharedPaceRecord>(clock, shared));
        QStringList ids;
        for (int i = 1; i <= 12; ++i)
            ids << QString::number(100 * (c + 1) + i);
        copies[c].session->start(report(ids), "COHAT", copies[c].folder.path(), {});
    }
    // Refused once: asked again, it is given.
    int asked = 0;
    QObject::connect(&copies[0].session->pass(), &ScanPass::pageRequested, [&](int, const QString &address) {
        if (FakeScanPage::idOf(address) == "103" && ++asked == 2)
            pages["103"] = Page();
    });
    for (qint64 t = 0; t < 600000 && (copies[0].session->isRunning() || copies[1].session->isRunning());
         t += kStepMs) {
        clock.advanceTo(t);
        for (Copy &copy : copies) {
            for (auto &view : copy.views) {
                view->playEvents();
                view->answerScripts();
            }
        }
        if (refused && refusedAt < 0 && copies[0].session->pass().pace().slowDowns() > 0)
            refusedAt = t;
    }
    QList<qint64> requests;
    for (Copy &copy : copies) {
        QVERIFY(!copy.session->isRunning());
        QVERIFY(copy.session->pass().reachedTheEnd());
        for (auto &view : copy.views)
            requests += view->navigatedAt;
    }
    QCOMPARE(requests.size(), refused ? 25 : 24);
    std::sort(requests.begin(), requests.end());
    for (int i = 1; i < requests.size(); ++i)
        QVERIFY2(requests[i] - requests[i - 1] >= ScanPass::kMinRequestGapMs,
                 qPrintable(QStringLiteral("%1 and %2").arg(requests[i - 1]).arg(requests[i])));
    // Nothing asked of Tarvel by either copy inside the wait it named to one of them.
    for (qint64 at : requests)
        QVERIFY2(!refused || at <= refusedAt || at >= refusedAt + 30000 - kStepMs,
                 qPrintable(QStringLiteral("%1 after the refusal").arg(at - refusedAt)));
    // The record the program keeps beside its profile: one copy's turn, Tarvel's wait told to one copy and the gap
    // one copy learned hold for another.
    QTemporaryDir profile;
    FilePaceRecord one(profile.filePath("tarvel-pace")), other(profile.filePath("tarvel-pace"));
    QCOMPARE(one.takeTurn(500), qint64(0));
    const qint64 waitForOne = other.takeTurn(500);
    QVERIFY2(waitForOne > 0 && waitForOne <= 500, qPrintable(QString::number(waitForOne)));
    one.waitFor(30000);
    QVERIFY(other.takeTurn(500) > 25000);
    QTemporaryDir anotherDay;
    FilePaceRecord learning(anotherDay.filePath("tarvel-pace")), after(anotherDay.filePath("tarvel-pace"));
    learning.learnGap(1250);
    QCOMPARE(after.takeTurn(500), qint64(0));
    const qint64 waitForLearned = learning.takeTurn(500);
    QVERIFY2(waitForLearned > 500 && waitForLearned <= 1250, qPrintable(QString::number(waitForLearned)));
}

void TestScanPass::timeLeftCountsVisitingNotWaiting()
{
    // Ten patients at the fixed pace; a sign-in on the fourth keeps the scan paused for three minutes.
    QStringList ids;
    for (int i = 1; i <= 10; ++i)
        ids << QString::number(40 + i);
    Harness h;
    h.pages["44"].landsAt = "login?next=%2Fpatients%2Fview%2F44";
    h.pages["44"].password = true;
    h.start(ids);
    QVERIFY(h.run());
    QCOMPARE(h.signIns, QList<int>{4});
    h.clock += 3 * 60 * 1000;
    h.step();
    h.pages.remove("44");
    h.pass.resume();
    h.runUntilOutcomes(5);
    // Five done, five left at about the settle delay each (not the three minutes spread over them).
    const qint64 left = h.last.msLeft;
    QVERIFY2(left >= 5 * kSettleMs && left <= 5 * (kSettleMs + 600), qPrintable(QString::number(left)));
    QVERIFY(h.run());
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
}

QTEST_GUILESS_MAIN(TestScanPass)
#include "tst_scanpass.moc"

void TestScanPass::aListSavedMidScanStaysTheScansList()
{
    // The list saved after the first match, a patient ticked then: the matches found later and the tick reach the
    // list's file as they come. Once its folder is gone, the scan says so once and the list is changed since
    // saved.
    Harness h(Visits::Instant);
    const QStringList ids{"1", "2", "3", "4", "5"};
    for (const QString &id : ids)
        h.pages[id].history = "COHAT for " + id;
    QTemporaryDir lists;
    const QString list = lists.filePath("mid.dat");
    QStringList notKept;
    int kept = 0;
    QObject::connect(&h.session, &ScanSession::listNotKept, [&](const QString &m) { notKept << m; });
    QObject::connect(&h.session, &ScanSession::listKept, [&] { ++kept; });
    h.startWithJournal(ids, h.folder.path());
    h.runUntilOutcomes(1);
    ListFile::save(list, h.results.list(), {});
    h.results.setSaved(list);
    h.session.keepListAt(list, {});
    h.results.setChecked(0, true);
    h.runUntilOutcomes(3);
    const auto inFile = [&] {
        ResultModel read;
        ListFile::openInto(list, read);
        QStringList patients;
        for (int node : read.list().children(-1))
            patients << read.list().node(node).text + (read.list().node(node).checked ? "+" : "");
        return patients;
    };
    QCOMPARE(inFile(), (QStringList{"1+", "2", "3"}));
    QVERIFY(!h.results.list().changedSinceSaved());
    QVERIFY(kept >= 3);
    QVERIFY(notKept.isEmpty());
    // The list's folder gone: told once, the file left as it was, the list changed since saved.
    QVERIFY(QDir(lists.path()).removeRecursively());
    QVERIFY(h.run());
    QCoreApplication::processEvents();
    QCOMPARE(notKept.size(), 1);
    QVERIFY2(notKept.constFirst().startsWith("The list \u201cmid.dat\u201d could not be kept up to date"),
             qPrintable(notKept.constFirst()));
    QVERIFY(h.results.list().changedSinceSaved());
    QCOMPARE(h.results.list().patientIds(), ids);
}

void TestScanPass::aListSavedMidScanIsKeptAfterAKill()
{
    // The list saved after the first match, the program gone after the third patient; the report opened again and
    // the scan gone on with: the list is its list again, brought up to date, and takes every later match; once the
    // scan has ended with nothing to retry, its journal's work is done.
    QTemporaryDir dir;
    const QStringList ids{"1", "2", "3", "4", "5", "6"};
    const auto pages = [&](Harness &h) {
        for (const QString &id : ids)
            h.pages[id].history = "COHAT for " + id;
    };
    const QString list = QDir(dir.path()).filePath("mid.dat");
    {
        Harness first(Visits::Instant);
        pages(first);
        first.startWithJournal(ids, dir.path());
        first.runUntilOutcomes(1);
        ListFile::save(list, first.results.list(), {});
        first.results.setSaved(list);
        first.session.keepListAt(list, {});
        first.results.setChecked(0, true);
        first.runUntilOutcomes(3);
    }
    Harness second(Visits::Instant);
    pages(second);
    second.resumeFrom(ids, dir.path());
    QCOMPARE(second.results.list().filePath(), list);
    QVERIFY(second.run());
    ResultModel read;
    ListFile::openInto(list, read);
    QCOMPARE(read.list().patientIds(), ids);
    QVERIFY(read.list().node(0).checked);
    QVERIFY(!second.results.list().changedSinceSaved());
    QVERIFY(!QFile::exists(ScanJournal::pathFor(QDir(dir.path()).filePath("report.csv"))));
}
