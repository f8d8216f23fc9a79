// The rules of a scan that live apart from the pass, on times given by hand: the pace (pages in flight, the gap,
// slowing down and coming back), the order outcomes are handed on in, the time left, and whose page it is.
#include "PageScripts.h"
#include "PageVisit.h"
#include "PatientIdentity.h"
#include "ReportOrder.h"
#include "ScanPace.h"
#include "TimeLeft.h"

#include <QtTest>

#include <deque>

class TestScanRules final : public QObject {
    Q_OBJECT
private slots:
    void paceGrowsWhilePagesLoadWell();
    void paceSlowsDown_data();
    void paceSlowsDown();
    void oneAtATimeStaysSo();
    void aTarvelSlowForGoodIsTheNewNormal();
    void theRateALimiterAllowsIsLearned_data();
    void theRateALimiterAllowsIsLearned();
    void retryAfterIsReadInEitherForm_data();
    void retryAfterIsReadInEitherForm();
    void outcomesAreHandedOnInReportOrder();
    void timeLeftCountsOnlyTheTimeSpentVisiting();
    void aPageNamingAnotherPatientIsNotThisPatients_data();
    void aPageNamingAnotherPatientIsNotThisPatients();
};

namespace {

// Loads of count pages asked for from at on, each taking loadMs; the time after the last.
qint64 loadsWell(ScanPace &pace, qint64 at, int count, qint64 loadMs = 2100)
{
    for (int i = 0; i < count; ++i, at += 500)
        pace.loaded(at, loadMs);
    return at;
}

} // namespace

void TestScanRules::paceGrowsWhilePagesLoadWell()
{
    ScanPace pace(4);
    QCOMPARE(pace.inFlight(), 1); // a careful start
    QCOMPARE(pace.gapMs(), ScanPace::kMinGapMs);
    QCOMPARE(pace.nextRequestAt(-1), 0);
    QCOMPARE(pace.nextRequestAt(1000), 1500);
    qint64 at = 0;
    QList<int> seen;
    for (int i = 0; i < 4; ++i) {
        at = loadsWell(pace, at, 1);
        seen << pace.inFlight();
    }
    // One more page in flight with every good load, never more than the most.
    QCOMPARE(seen, (QList<int>{2, 3, 4, 4}));
}

void TestScanRules::paceSlowsDown_data()
{
    QTest::addColumn<int>("why");          // 0: refused, naming no wait; 1: refused, asked to wait 30 s; 2: a load
                                           // three times as slow as pages take now; 3: no answer in time
    QTest::addColumn<int>("gap");          // the gap between two requests after it
    QTest::addColumn<qint64>("notBefore"); // the next request, the last having gone at 20000
    QTest::addColumn<int>("reason");       // ScanPace::Why
    // Refused: a careful wait of 10 s from the refusal, where Tarvel named none.
    QTest::newRow("refused") << 0 << 2 * ScanPace::kMinGapMs << qint64(30000) << int(ScanPace::Why::Refused);
    QTest::newRow("refused, asked to wait 30 s")
        << 1 << 2 * ScanPace::kMinGapMs << qint64(50000) << int(ScanPace::Why::Refused);
    // Slow answers halve the pages in flight; the gap stays: one page at a time is never slower than that.
    QTest::newRow("a load three times as slow")
        << 2 << ScanPace::kMinGapMs << qint64(20500) << int(ScanPace::Why::SlowAnswers);
    QTest::newRow("no answer in time") << 3 << 2 * ScanPace::kMinGapMs << qint64(21000)
                                       << int(ScanPace::Why::NoAnswer);
}

void TestScanRules::paceSlowsDown()
{
    QFETCH(int, why);
    ScanPace pace(4);
    loadsWell(pace, 0, 3);
    QCOMPARE(pace.inFlight(), 4);
    QCOMPARE(pace.why(), ScanPace::Why::Nothing);
    const qint64 at = 20000;
    switch (why) {
    case 0:
        pace.refused(19000, at);
        pace.askedToWait(at, -1);
        break;
    case 1:
        pace.refused(19000, at);
        pace.askedToWait(at, 30000);
        break;
    case 2: pace.loaded(19000 - 8000, 9000); break; // told when it ended, at 20000
    default: pace.timedOut(19000, at); break;
    }
    QCOMPARE(pace.slowDowns(), 1);
    QCOMPARE(pace.inFlight(), 2);
    QTEST(pace.gapMs(), "gap");
    QTEST(pace.nextRequestAt(20000), "notBefore");
    QTEST(int(pace.why()), "reason");
    // The other pages asked for at the old pace come back refused too: one slow-down for all of them.
    pace.refused(19500, 20200);
    pace.timedOut(18000, 20300);
    QCOMPARE(pace.slowDowns(), 1);
    QCOMPARE(pace.inFlight(), 2);
    // Good loads again bring the pace back, slowly now: every page in flight again, the gap back to the least,
    // but never under the rate Tarvel refused (no rate was seen here: the gap it went to), whose reason stays.
    const bool refused = why < 2;
    qint64 t = 60000;
    while (pace.inFlight() < 4 || pace.gapMs() > (refused ? 2 : 1) * ScanPace::kMinGapMs) {
        pace.loaded(t += 1000, 2100);
        QVERIFY(t < 200000);
    }
    for (int i = 0; i < 20; ++i)
        pace.loaded(t += 1000, 2100);
    QCOMPARE(pace.gapMs(), (refused ? 2 : 1) * ScanPace::kMinGapMs);
    QCOMPARE(pace.why(), refused ? ScanPace::Why::Refused : ScanPace::Why::Nothing);
}

void TestScanRules::oneAtATimeStaysSo()
{
    ScanPace pace(1);
    loadsWell(pace, 0, 30);
    QCOMPARE(pace.inFlight(), 1);
    QCOMPARE(pace.gapMs(), ScanPace::kMinGapMs);
    // Pages slow for good: one page at a time stays so, no gap added, no reason given.
    for (qint64 t = 60000; t < 90000; t += 2000)
        pace.loaded(t, 1600);
    QCOMPARE(pace.gapMs(), ScanPace::kMinGapMs);
    QCOMPARE(pace.why(), ScanPace::Why::Nothing);
    // Refused, it still waits as long as Tarvel asks.
    pace.refused(100000, 101000);
    pace.askedToWait(101000, 5000);
    QCOMPARE(pace.inFlight(), 1);
    QCOMPARE(pace.nextRequestAt(101000), 106000);
}

void TestScanRules::aTarvelSlowForGoodIsTheNewNormal()
{
    // Pages at 300 ms, then Tarvel answers at 1.6 s for good: one slow-down at the change, then the pace comes
    // back to its most and says nothing more of it.
    ScanPace pace(4);
    qint64 t = loadsWell(pace, 0, 6, 300);
    QCOMPARE(pace.inFlight(), 4);
    for (int i = 0; i < 60; ++i, t += 500)
        pace.loaded(t, 1600);
    QCOMPARE(pace.slowDowns(), 1);
    QCOMPARE(pace.inFlight(), 4);
    QCOMPARE(pace.gapMs(), ScanPace::kMinGapMs);
    QCOMPARE(pace.why(), ScanPace::Why::Nothing);
}

namespace {

// A scan of patients against a Tarvel that refuses a page when it has given perSecond pages in the last second
// (429, naming a wait of 1 s): each page's visit takes loadMs to load and settleMs in all, a refused one is asked
// for again once the pace lets it. How many were refused, and the seconds per patient.
struct Run {
    int refusals = 0;
    double secondsPerPatient = 0;
};
Run scanAgainstALimiter(int mostInFlight, int patients, int perSecond, qint64 loadMs = 300, qint64 settleMs = 2000)
{
    ScanPace pace(mostInFlight);
    std::deque<qint64> given; // the pages the limiter gave, in its last second
    struct Flight {
        qint64 askedAt, endsAt;
        bool refused;
    };
    std::vector<Flight> flights;
    Run run;
    int done = 0, toAsk = patients;
    qint64 last = -1, t = 0;
    for (; done < patients && t < 3600 * 1000; t += 10) {
        for (auto f = flights.begin(); f != flights.end();) {
            if (f->endsAt > t) {
                ++f;
                continue;
            }
            if (f->refused) {
                // Refused at its load; its wait read with the visit's own careful delay, then asked again.
                pace.askedToWait(t, 1000);
                ++toAsk;
            } else {
                ++done;
            }
            f = flights.erase(f);
        }
        const bool waitingForAWait =
            std::any_of(flights.cbegin(), flights.cend(), [](const Flight &f) { return f.refused; });
        if (toAsk > 0 && !waitingForAWait && int(flights.size()) < pace.inFlight() &&
            t >= pace.nextRequestAt(last)) {
            last = t;
            pace.requested(t);
            --toAsk;
            while (!given.empty() && given.front() <= t - 1000)
                given.pop_front();
            const bool refused = int(given.size()) >= perSecond;
            if (refused) {
                ++run.refusals;
                pace.refused(t, t + 50);
                flights.push_back({t, t + VisitRules::kRetryAfterAskMs, true});
            } else {
                given.push_back(t);
                pace.loaded(t, loadMs);
                flights.push_back({t, t + settleMs, false});
            }
        }
    }
    run.secondsPerPatient = double(t) / 1000.0 / patients;
    return run;
}

} // namespace

void TestScanRules::theRateALimiterAllowsIsLearned_data()
{
    QTest::addColumn<int>("perSecond");
    QTest::newRow("one page a second") << 1;
    QTest::newRow("two pages a second") << 2;
}

void TestScanRules::theRateALimiterAllowsIsLearned()
{
    // Several at once learns the rate at a refusal or two and keeps below it, and is never slower than one page at
    // a time, which such a Tarvel never refuses.
    QFETCH(int, perSecond);
    const Run one = scanAgainstALimiter(1, 300, perSecond);
    const Run several = scanAgainstALimiter(4, 300, perSecond);
    qInfo("%d a second: one at a time %.2f s a patient, %d refused; several %.2f s a patient, %d refused",
          perSecond, one.secondsPerPatient, one.refusals, several.secondsPerPatient, several.refusals);
    QCOMPARE(one.refusals, 0);
    QVERIFY2(several.refusals <= 3, qPrintable(QString::number(several.refusals)));
    QVERIFY(several.secondsPerPatient <= one.secondsPerPatient);
}

void TestScanRules::retryAfterIsReadInEitherForm_data()
{
    QTest::addColumn<QString>("answer"); // what retry-after.js answered
    QTest::addColumn<qint64>("ms");
    QTest::newRow("seconds") << R"({"value":"3","date":""})" << qint64(3000);
    // A date is counted from the date of the same answer, Tarvel's own clock, whatever this computer's says.
    QTest::newRow("a date")
        << R"({"value":"Mon, 14 Dec 2026 09:00:05 GMT","date":"Mon, 14 Dec 2026 09:00:00 GMT"})" << qint64(5000);
    QTest::newRow("a date, the answer's own not given")
        << R"({"value":"Mon, 14 Dec 2026 09:00:05 GMT","date":""})" << qint64(4000); // now is 09:00:01
    QTest::newRow("a date gone by")
        << R"({"value":"Mon, 14 Dec 2026 08:59:00 GMT","date":"Mon, 14 Dec 2026 09:00:00 GMT"})" << qint64(0);
    QTest::newRow("nothing said") << "null" << qint64(-1);
    QTest::newRow("nonsense") << R"({"value":"soon","date":""})" << qint64(-1);
    QTest::newRow("a test page's milliseconds") << "2500" << qint64(2500);
}

void TestScanRules::retryAfterIsReadInEitherForm()
{
    QFETCH(QString, answer);
    QFETCH(qint64, ms);
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 1), Qt::UTC);
    QCOMPARE(PageScripts::parseRetryAfter(answer, now), ms);
}

void TestScanRules::outcomesAreHandedOnInReportOrder()
{
    ReportOrder<QString> order;
    order.restart(0);
    QStringList handedOn;
    const auto handOn = [&] {
        while (order.ready()) {
            handedOn << order.front();
            order.handedOn();
        }
    };
    // Ending in the order 2, 0, 3, 1, 5, 4.
    for (const int place : {2, 0, 3, 1, 5, 4}) {
        order.put(static_cast<std::size_t>(place), QString::number(place));
        handOn();
    }
    QCOMPARE(handedOn, (QStringList{"0", "1", "2", "3", "4", "5"}));
    QCOMPARE(order.next(), std::size_t(6));
    // A word on a place handed on already is nobody's; a later word on a waiting place replaces the earlier.
    order.put(3, "late");
    order.put(7, "first word");
    order.put(7, "second word");
    QCOMPARE(order.held(), std::size_t(1));
    QVERIFY(!order.ready());
    // Starting again from a place forgets everything held.
    order.restart(6);
    QCOMPARE(order.held(), std::size_t(0));
    order.put(6, "six");
    handOn();
    QCOMPARE(handedOn.constLast(), QStringLiteral("six"));
}

void TestScanRules::timeLeftCountsOnlyTheTimeSpentVisiting()
{
    TimeLeft left;
    left.start(1000);
    // Before there is a pace: the guess for each patient.
    QCOMPARE(left.msLeft(1000, 0, 10, 2000), 20000);
    QCOMPARE(left.msLeft(3000, 1, 9, 2000), 18000);
    // Ten patients in 5 s of visiting, then a pause of three minutes, then five more in 2.5 s.
    left.pause(6000);
    QCOMPARE(left.workedMs(60000), 5000);
    left.resume(186000);
    QCOMPARE(left.msLeft(188500, 15, 5, 2000), 5 * (7500 / 15));
    QCOMPARE(left.workedMs(188500), 7500);
    // Paused twice over: counted once.
    left.pause(190000);
    left.pause(195000);
    left.resume(200000);
    QCOMPARE(left.workedMs(200000), 9000);
}

QTEST_GUILESS_MAIN(TestScanRules)
#include "tst_scanrules.moc"

void TestScanRules::aPageNamingAnotherPatientIsNotThisPatients_data()
{
    // The report's patients: Rex (6520) of Ann Lee, Bella (6518) of Jo Moss, another Bella (6521) of Kim Stone.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("self");
    QTest::addColumn<QString>("other"); // the patient the page shows instead; empty: none
    QTest::newRow("this patient") << "Rex (6520) - Tarvel\nClient: Ann Lee"
                                  << "6520"
                                  << "";
    QTest::newRow("another patient") << "Bella (6518) - Tarvel\nClient: Jo Moss"
                                     << "6520"
                                     << "6518";
    QTest::newRow("this one beside another") << "Rex (6520), seen with Bella (6518)"
                                             << "6520"
                                             << "";
    QTest::newRow("nobody") << "Patient history - Tarvel"
                            << "6520"
                            << "";
    // An identifier alone may be any number in a note; and a number is a word of its own.
    QTest::newRow("a number that is an identifier") << "ALT 6518 U/L"
                                                    << "6520"
                                                    << "";
    QTest::newRow("part of a longer number") << "Bella (65181)"
                                             << "6520"
                                             << "";
    // This patient's name beside another's: named; unless the other is a namesake, told apart by identifier.
    QTest::newRow("another's identifier, this one's name") << "Bella (6518) and Rex"
                                                           << "6520"
                                                           << "";
    QTest::newRow("same name, other identifier") << "Bella (6518)"
                                                 << "6521"
                                                 << "6518";
    // Without identifiers, the patient's name and the client's together; a namesake told apart by the client's.
    QTest::newRow("names only") << "Bella - Moss family"
                                << "6520"
                                << "6518";
    QTest::newRow("a name alone") << "Bella"
                                  << "6520"
                                  << "";
    QTest::newRow("a namesake's page") << "Bella (Jo Moss)"
                                       << "6521"
                                       << "6518";
    QTest::newRow("this one, a namesake's client") << "Bella (Kim Stone)"
                                                   << "6521"
                                                   << "";
    QTest::newRow("letter case and marks") << "BELLA [6518]"
                                           << "6520"
                                           << "6518";
    QTest::newRow("a patient not in the report") << "Bella (6518)"
                                                 << "7000"
                                                 << "";
    QTest::newRow("empty") << ""
                           << "6520"
                           << "";
}

void TestScanRules::aPageNamingAnotherPatientIsNotThisPatients()
{
    QFETCH(QString, text);
    QFETCH(QString, self);
    QFETCH(QString, other);
    const PatientDirectory report(
        {{"6520", "Rex", "Lee"}, {"6518", "Bella", "Moss"}, {"6521", "Bella", "Stone"}, {"6520", "Rex", "Lee"}});
    const PatientNames *shown = report.otherNamedIn(text, self);
    QCOMPARE(shown ? shown->id : QString(), other);
}
