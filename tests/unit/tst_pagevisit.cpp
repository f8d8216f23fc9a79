// One row's visit alone, against pages played by hand on the test's clock: what each kind of page comes to
// (captured, failed and why, a sign-in), and when.
#include "FakeScanPage.h"
#include "PageScripts.h"
#include "PageVisit.h"
#include "ScanClock.h"

#include <QtTest>

#include <memory>
#include <optional>

namespace {

const QString kBase = QStringLiteral("http://practice.test/");
constexpr int kSettleMs = 2000;
constexpr int kStepMs = 50;

// The view and the clock for visits one after the other, as a pass makes them on one page.
struct VisitHarness {
    ManualScanClock scanClock;
    FakeScanPage page{kBase, scanClock};
    VisitRules rules;
    std::unique_ptr<PageVisit> visit;
    qint64 clock = 0;
    // "captured: <answer>", "history empty", "failed: <reason>" (with " [<run>]" for a failure that makes runs),
    // "sign-in".
    QString outcome;
    QString note;             // of a capture
    VisitFailure failure;     // of a failed visit
    qint64 endedAt = -1;      // the step it ended in
    qint64 endedOnClock = -1; // the very moment, on the scan's clock
    qint64 loadedAfter = -1;  // what the visit told of its page's load
    int settleDelays = 0;
    // The report's patients, for visits that are told whose page they must show.
    std::shared_ptr<const PatientDirectory> report;

    explicit VisitHarness(int answerTimeoutMs = 10000)
    {
        rules.base = kBase;
        rules.settleMs = kSettleMs;
        rules.answerTimeoutMs = answerTimeoutMs;
        page.setStartupScript(PageScripts::readiness(kSettleMs));
    }
    // Visits patient id (after previous, the patient visited before, if any).
    void visitPatient(const QString &id, const QString &previous = {})
    {
        outcome.clear();
        note.clear();
        endedAt = -1;
        loadedAfter = -1;
        settleDelays = 0;
        scanClock.advanceTo(clock);
        visit = std::make_unique<PageVisit>(page, scanClock, rules, page.address(id),
                                            previous.isEmpty() ? QString() : page.address(previous));
        if (report)
            visit->setPatient(report, id);
        QObject::connect(visit.get(), &Visit::captured,
                         [this](const QString &answer, const QString &why, const QString &incomplete) {
                             note = why;
                             end((incomplete.isEmpty() ? "captured: " : "captured, not whole: ") + answer);
                         });
        QObject::connect(visit.get(), &Visit::historyEmpty, [this] { end("history empty"); });
        QObject::connect(visit.get(), &Visit::failed, [this](const VisitFailure &f) {
            static const char *const runs[] = {"",          "unreachable", "no history", "other patient",
                                               "elsewhere", "http error",  "no answer"};
            const QString run = f.run == FailureRun::Unreachable ? " [unreachable: " + f.detail + "]"
                                : f.run == FailureRun::None      ? QString()
                                                                 : " [" + QLatin1String(runs[int(f.run)]) + "]";
            failure = f;
            end("failed: " + f.message + run);
        });
        QObject::connect(visit.get(), &Visit::signInNeeded, [this] { end("sign-in"); });
        QObject::connect(visit.get(), &Visit::settleDelayPassed, [this] { ++settleDelays; });
        QObject::connect(visit.get(), &Visit::pageLoaded, [this](qint64 ms) { loadedAfter = ms; });
        visit->start();
    }
    void end(const QString &what)
    {
        QVERIFY2(outcome.isEmpty(), qPrintable("a second outcome: " + what));
        outcome = what;
        endedAt = clock;
        endedOnClock = scanClock.now();
    }
    void step() { page.playTo(scanClock, clock); }
    // Plays the view and the clock until the visit ends (or maxMs pass).
    bool run(qint64 maxMs = 120000)
    {
        for (const qint64 until = clock + maxMs; clock < until; clock += kStepMs) {
            step();
            if (!outcome.isEmpty())
                return true;
        }
        return false;
    }
};

} // namespace

class TestPageVisit final : public QObject {
    Q_OBJECT
private slots:
    void pageStates_data();
    void pageStates();
    void unansweredScriptFailsTheRow_data();
    void unansweredScriptFailsTheRow();
    void refusalsAskTheScanToSlowDown_data();
    void refusalsAskTheScanToSlowDown();
    void nothingMovesOnceCancelled();
    void whatAPageAskedIsNotedOnceEachAndBriefly();
    void aHistoryOverPagesIsReadToItsEnd_data();
    void aHistoryOverPagesIsReadToItsEnd();
    void anotherPatientsHistoryIsNeverTaken_data();
    void anotherPatientsHistoryIsNeverTaken();
};

void TestPageVisit::pageStates_data()
{
    // The pages are visited in turn; the last one is the page under test, the ones before it set the scene
    // (what the view shows when its visit begins). Its capture is taken between earliestMs and latestMs after it
    // was asked for (-1: not checked) and never before the settle delay; note: what the capture says of itself.
    QTest::addColumn<QList<Page>>("pages");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");
    QTest::addColumn<QString>("note");
    const QString emptyHistory = QStringLiteral("history empty");
    const auto page = [](auto change) {
        Page p;
        p.history = "COHAT in the history";
        change(p);
        return p;
    };
    const QString captured = QStringLiteral("captured: \"COHAT in the history\"");
    const int settled = kSettleMs + kStepMs; // the look at the settle delay, answered
    QTest::newRow("filled in time") << QList<Page>{page([](Page &) {})} << captured << kSettleMs << settled
                                    << QString();
    QTest::newRow("filled late, at 3 s")
        << QList<Page>{page([](Page &p) { p.fillMs = 3000; })} << captured << 3000 << 3400 << QString();
    // Present and empty, and nothing on the page working: a patient without notes, no failure. A history that
    // comes later than its time is lost.
    QTest::newRow("filled late, at 20 s")
        << QList<Page>{page([](Page &p) { p.fillMs = 20000; })} << emptyHistory << -1 << -1 << QString();
    QTest::newRow("empty for ever") << QList<Page>{page([](Page &p) { p.fillMs = -1; })} << emptyHistory << -1
                                    << -1 << QString();
    QTest::newRow("no history element")
        << QList<Page>{page([](Page &p) { p.hasHistory = false; })}
        << "failed: The page has no patient history. [no history]" << -1 << -1 << QString();
    // Tarvel's own error page for the patient: no need to wait for a history.
    QTest::newRow("not found") << QList<Page>{page([](Page &p) {
        p.httpStatus = 404;
        p.hasHistory = false;
    })} << "failed: Tarvel answered with an error page (HTTP 404)."
                               << -1 << -1 << QString();
    QTest::newRow("server error") << QList<Page>{page([](Page &p) {
        p.httpStatus = 500;
        p.hasHistory = false;
    })} << "failed: Tarvel answered with an error page (HTTP 500). [http error]"
                                  << -1 << -1 << QString();
    // Tarvel's own way of writing the address: another case, a part after the identifier.
    QTest::newRow("address written otherwise")
        << QList<Page>{page([](Page &p) { p.landsAt = "Patients/View/1/history"; })} << captured << kSettleMs
        << settled << QString();
    // The top of the document is there with the history, its tail still arriving: taken once it is whole.
    QTest::newRow("document still arriving") << QList<Page>{page([](Page &p) {
        p.endMs = -1;
        p.documentUntilMs = 4000;
    })} << captured << 4000 << 4400 << QString();
    QTest::newRow("redirect to another patient")
        << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/9503#tab_tabHistory"; })}
        << "failed: Tarvel showed another patient's page: " + kBase +
               "patients/view/9503#tab_tabHistory [other patient]"
        << -1 << -1 << QString();
    QTest::newRow("redirect to the sign-in page") << QList<Page>{page([](Page &p) {
        p.landsAt = "login?next=%2Fpatients%2Fview%2F1";
        p.hasHistory = false;
        p.password = true;
    })} << "sign-in" << -1 << -1 << QString();
    // No password field there: only a run of such rows pauses the scan.
    QTest::newRow("single sign-on start page on another host") << QList<Page>{page([](Page &p) {
        p.landsAt = "https://id.example.test/sign-in";
        p.hasHistory = false;
    })} << "failed: Tarvel showed another page than the patient's: https://id.example.test/sign-in [elsewhere]"
                                                               << -1 << -1 << QString();
    QTest::newRow("dashboard") << QList<Page>{page([](Page &p) {
        p.landsAt = "dashboard";
        p.hasHistory = false;
    })} << "failed: Tarvel showed another page than the patient's: " + kBase + "dashboard [elsewhere]"
                               << -1 << -1 << QString();
    // A request answered 401 and the page laid a sign-in form over itself, its history still a placeholder.
    QTest::newRow("sign-in laid over the page") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.placeholderBusy = true;
        p.fillMs = -1;
        p.password = true;
    })} << "sign-in" << -1 << -1 << QString();
    QTest::newRow("placeholder that stays") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.placeholderBusy = true;
        p.fillMs = -1;
    })} << "failed: The patient history still showed only a placeholder after 10 s. [no history]"
                                            << -1 << -1 << QString();
    QTest::newRow("placeholder for 3 s") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.placeholderBusy = true;
        p.fillMs = 3000;
    })} << captured << 3000 << 3400 << QString();
    QTest::newRow("drawn in a shadow tree")
        << QList<Page>{page([](Page &p) { p.unreadable = true; })}
        << "failed: The patient history is drawn where the scan cannot read it "
           "(inside a frame or a part of the page with a hidden tree of its own). "
           "[no history]"
        << -1 << -1 << QString();
    // The page puts a query or fragment on its own address: still the patient's page.
    QTest::newRow("query added") << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/1?tab=history"; })}
                                 << captured << kSettleMs << settled << QString();
    QTest::newRow("fragment changed") << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/1#notes"; })}
                                      << captured << kSettleMs << settled << QString();
    // Filled after the settle delay in two steps: taken once it holds still, whole.
    QTest::newRow("second part after the settle delay") << QList<Page>{page([](Page &p) {
        p.fillMs = 2200;
        p.firstPart = "first part";
        p.secondPartMs = 2700;
    })} << captured << 2700 << 3100 << QString();
    // Older notes fetched by a second request started 700 ms after the first (an htmx page), answered after
    // the settle delay: the page is working at the settle delay, and is waited for.
    QTest::newRow("a history finished by a second request after the settle delay")
        << QList<Page>{page([](Page &p) {
               p.firstPart = "recent notes";
               p.requestFromMs = 700;
               p.requestUntilMs = 2300;
               p.secondPartMs = 2300;
           })}
        << captured << 2300 << 2800 << QString();
    // A sentence shown until two requests in a row have answered (a Vue page), at 2.5 s.
    QTest::newRow("text shown before the history arrives") << QList<Page>{page([](Page &p) {
        p.placeholder = "No notes recorded for this patient.";
        p.requestFromMs = 1200;
        p.requestUntilMs = 2500;
        p.fillMs = 2500;
    })} << captured << 2500 << 2900 << QString();
    // A request held open for ever (a long poll) while the history holds still: it holds nothing back once it
    // is older than the settle delay.
    QTest::newRow("a long poll") << QList<Page>{page([](Page &p) { p.requestUntilMs = -2; })} << captured
                                 << kSettleMs << 2500 << QString();
    // Something in the history changes more often than it is looked at: taken at the working limit, and the
    // capture says why.
    QTest::newRow("a history still changing at 10 s")
        << QList<Page>{page([](Page &p) { p.tickEveryMs = 200; })} << QString() << 10000 << 10400
        << "The patient history was still changing after 10 s; it was taken as it stood then.";
    // The history says older notes are on their way, however quiet the page: waited for, and if they never come
    // the capture is not whole (a row without a match in it fails).
    QTest::newRow("older notes loading until 3 s") << QList<Page>{page([](Page &p) {
        p.unfinished = "Loading older notes\u2026";
        p.unfinishedUntilMs = 3000;
    })} << captured << 3000 << 3400 << QString();
    QTest::newRow("older notes that never come")
        << QList<Page>{page([](Page &p) { p.unfinished = "Loading older notes\u2026"; })}
        << "captured, not whole: \"COHAT in the history\"" << 10000 << 10400
        << "Part of the patient history did not come: it still said "
           "\u201cLoading older notes\u2026\u201d after 10 s.";
    QTest::newRow("sign-in form at the patient's address") << QList<Page>{page([](Page &p) {
        p.hasHistory = false;
        p.password = true;
    })} << "sign-in" << -1 << -1 << QString();
    // A slow image holds the load up; the history is there all the same.
    QTest::newRow("load not finished, history present")
        << QList<Page>{page([](Page &p) { p.endMs = -1; })} << captured << kSettleMs << settled << QString();
    // The first page never finishes loading; its end arrives while the second page loads.
    QTest::newRow("stale load event of the previous row")
        << QList<Page>{page([](Page &p) { p.endMs = -1; }), page([](Page &p) {
                           p.staleEndMs = 100;
                           p.commitMs = 400;
                           p.endMs = 2500;
                           p.history = "second patient";
                       })}
        << "captured: \"second patient\"" << kSettleMs << 2900 << QString();
    // At the settle time the view still shows the first patient, whose history must not be taken for the
    // second's.
    QTest::newRow("previous page still showing at the settle time")
        << QList<Page>{page([](Page &) {}), page([](Page &p) {
                           p.commitMs = 3000;
                           p.endMs = 3100;
                           p.fillMs = 3200;
                           p.history = "second patient";
                       })}
        << "captured: \"second patient\"" << 3200 << 3600 << QString();
    QTest::newRow("never answers") << QList<Page>{page([](Page &p) {
        p.commitMs = -1;
        p.endMs = -1;
    })} << "failed: Tarvel did not answer within 10 s. [unreachable: no answer within 10 s]"
                                   << -1 << -1 << QString();
    QTest::newRow("connection refused") << QList<Page>{page([](Page &p) {
        p.landsAt = "chrome-error://chromewebdata/";
        p.endMs = 30;
        p.networkError = "net::ERR_CONNECTION_REFUSED";
    })}
                                        << "failed: Tarvel did not answer at that address. [unreachable: "
                                           "net::ERR_CONNECTION_REFUSED]"
                                        << -1 << -1 << QString();
}

void TestPageVisit::pageStates()
{
    QFETCH(QList<Page>, pages);
    QFETCH(QString, outcome);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    QFETCH(QString, note);
    VisitHarness h;
    QString previous;
    for (int i = 0; i < pages.size(); ++i) {
        const QString id = QString::number(i + 1);
        h.page.pages[id] = pages[i];
        h.visitPatient(id, previous);
        const qint64 navigatedAt = h.clock;
        QVERIFY(h.run());
        h.endedAt -= navigatedAt;
        previous = id;
        if (i + 1 < pages.size())
            h.clock += 500; // the gap a pass leaves between two pages
    }
    if (!outcome.isEmpty())
        QCOMPARE(h.outcome, outcome);
    else
        QVERIFY2(h.outcome.startsWith("captured: "), qPrintable(h.outcome));
    QCOMPARE(h.note, note);
    // Never decided before the settle delay.
    QVERIFY2(h.endedAt >= kSettleMs, qPrintable(QString::number(h.endedAt)));
    if (earliestMs >= 0) {
        const qint64 capturedAfter = h.page.capturedAfter.constLast();
        QVERIFY2(capturedAfter >= earliestMs && capturedAfter <= latestMs,
                 qPrintable(QString::number(capturedAfter)));
    }
    QCOMPARE(h.settleDelays, 1);
    QCOMPARE(h.scanClock.armedTimers(), 0);
}

void TestPageVisit::refusalsAskTheScanToSlowDown_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<bool>("slowDown");
    QTest::addColumn<qint64>("retryAfterMs");
    // A refusal is known as its load ends (the pass then asks for nothing more), not at the settle delay; how long
    // to wait is asked half a second later, never closer than that to the page's own request. -1: neither.
    QTest::addColumn<qint64>("tooBusyAt");
    QTest::addColumn<qint64>("askedAt");
    Page busy;
    busy.httpStatus = 429;
    busy.hasHistory = false;
    busy.retryAfterMs = 30000;
    const qint64 loadEnd = busy.endMs, ask = loadEnd + VisitRules::kRetryAfterAskMs;
    QTest::newRow("429 with Retry-After") << busy << true << qint64(30000) << loadEnd << ask;
    busy.retryAfterMs = -1;
    QTest::newRow("429 saying nothing") << busy << true << qint64(-1) << loadEnd << ask;
    busy.httpStatus = 503;
    busy.retryAfterMs = 5000;
    QTest::newRow("503 with Retry-After") << busy << true << qint64(5000) << loadEnd << ask;
    busy.endMs = 2600; // ends after the settle delay: known then
    QTest::newRow("503 ending late") << busy << true << qint64(5000) << qint64(2600)
                                     << qint64(2600 + VisitRules::kRetryAfterAskMs);
    busy.endMs = loadEnd;
    busy.httpStatus = 500;
    QTest::newRow("500 is no refusal") << busy << false << qint64(-1) << qint64(-1) << qint64(-1);
    Page timedOut;
    timedOut.landsAt = "chrome-error://chromewebdata/";
    timedOut.endMs = 30;
    timedOut.networkError = "net::ERR_TIMED_OUT";
    QTest::newRow("timed out") << timedOut << true << qint64(-1) << qint64(-1) << qint64(-1);
    Page silent;
    silent.commitMs = -1;
    silent.endMs = -1;
    QTest::newRow("no answer") << silent << true << qint64(-1) << qint64(-1) << qint64(-1);
}

void TestPageVisit::refusalsAskTheScanToSlowDown()
{
    QFETCH(Page, page);
    VisitHarness h;
    h.page.pages["7"] = page;
    h.visitPatient("7");
    qint64 tooBusyAt = -1;
    QObject::connect(h.visit.get(), &Visit::tooBusy, [&] {
        QCOMPARE(tooBusyAt, -1);
        tooBusyAt = h.scanClock.now();
    });
    QVERIFY(h.run());
    QVERIFY2(h.outcome.startsWith("failed: "), qPrintable(h.outcome));
    QTEST(h.failure.slowDown, "slowDown");
    QTEST(h.failure.retryAfterMs, "retryAfterMs");
    QTEST(tooBusyAt, "tooBusyAt");
    QTEST(h.page.retryAfterAskedAt.isEmpty() ? qint64(-1) : h.page.retryAfterAskedAt.constFirst(), "askedAt");
    QVERIFY(h.page.retryAfterAskedAt.size() <= 1);
    QCOMPARE(h.loadedAfter, -1); // a refused page, an error page, a failed load: none is a page loaded well
}

void TestPageVisit::unansweredScriptFailsTheRow_data()
{
    QTest::addColumn<int>("script"); // FakeScanPage::Script
    QTest::addColumn<int>("fate");   // FakeScanPage::Fate
    using Script = FakeScanPage::Script;
    using Fate = FakeScanPage::Fate;
    // A hung page: no answer ever comes, to the look at the page or to the capture.
    QTest::newRow("look never answered") << int(Script::Look) << int(Fate::Hang);
    QTest::newRow("capture never answered") << int(Script::Capture) << int(Fate::Hang);
    // A view that could not take the script at all (request 0).
    QTest::newRow("look refused") << int(Script::Look) << int(Fate::Refuse);
}

void TestPageVisit::unansweredScriptFailsTheRow()
{
    QFETCH(int, script);
    QFETCH(int, fate);
    constexpr int kAnswerMs = 30;
    VisitHarness h(kAnswerMs);
    qint64 sentAt = -1;
    h.page.fate = [&](FakeScanPage::Script kind) {
        if (kind != FakeScanPage::Script(script) || sentAt >= 0)
            return FakeScanPage::Fate::Answer;
        sentAt = h.scanClock.now();
        return FakeScanPage::Fate(fate);
    };
    h.visitPatient("111");
    QVERIFY(h.run());
    // Three of them in a row pause the scan, as other runs do.
    QCOMPARE(h.outcome, QStringLiteral("failed: The patient page gave no answer. [no answer]"));
    // Exactly when the answer time ran out, on the scan's clock.
    QVERIFY(sentAt >= kSettleMs);
    // A capture carries the whole history and has longer.
    const int answerMs = FakeScanPage::Script(script) == FakeScanPage::Script::Capture
                             ? kAnswerMs * VisitRules::kCaptureAnswerTimes
                             : kAnswerMs;
    QCOMPARE(h.endedOnClock, sentAt + answerMs);
    QCOMPARE(h.scanClock.armedTimers(), 0);
}

void TestPageVisit::nothingMovesOnceCancelled()
{
    VisitHarness h;
    h.page.holdCaptures = true;
    h.visitPatient("1");
    h.clock = kSettleMs;
    h.step();
    const quint64 pending = h.page.lastRequest(); // the capture, on its way
    QCOMPARE(h.visit->state(), PageVisit::State::Capturing);
    h.visit->cancel();
    QCOMPARE(h.scanClock.armedTimers(), 0);
    h.page.holdCaptures = false;
    h.page.answer(pending, h.page.captureAnswer());
    h.clock = 60000;
    h.step();
    QVERIFY(h.outcome.isEmpty());
    QCOMPARE(h.page.navigations.size(), 1);
}

void TestPageVisit::whatAPageAskedIsNotedOnceEachAndBriefly()
{
    // A page that asks the same thing again and again (a reminder on a timer) or a great many things: each thing
    // once, the first few, and a line that there was more.
    VisitHarness h;
    h.visitPatient("1");
    h.clock = 200;
    h.step();
    for (int i = 0; i < 30; ++i)
        emit h.page.askedAPerson(QStringLiteral("alert"), QStringLiteral("Reminder due"));
    for (int i = 0; i < 10; ++i)
        emit h.page.askedAPerson(QStringLiteral("confirm"), QStringLiteral("Question %1?").arg(i));
    emit h.page.askedAPerson(QStringLiteral("files"), QString());
    QVERIFY(h.run());
    QCOMPARE(h.note.split(u'\n'),
             (QStringList{"The patient page showed a message (\u201cReminder due\u201d); it was closed unread.",
                          "The patient page asked \u201cQuestion 0?\u201d; the scan answered Cancel.",
                          "The patient page asked \u201cQuestion 1?\u201d; the scan answered Cancel.",
                          "The patient page asked \u201cQuestion 2?\u201d; the scan answered Cancel.",
                          "The patient page asked \u201cQuestion 3?\u201d; the scan answered Cancel.",
                          "The patient page asked more of a person; the scan answered it alike."}));
}

QTEST_GUILESS_MAIN(TestPageVisit)
#include "tst_pagevisit.moc"

void TestPageVisit::anotherPatientsHistoryIsNeverTaken_data()
{
    // The page of Rex (6520); the report also has Bella (6518). The visit ends so, and the history it took (if
    // any) was taken between earliestMs and latestMs after the page was asked for.
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");
    QTest::addColumn<int>("reloads"); // loads past a service worker
    const auto rex = [](auto change) {
        Page p;
        p.header = "Rex (6520) - Tarvel";
        p.history = "Rex (6520): weight check";
        change(p);
        return p;
    };
    const QString own = QStringLiteral("captured: \"Rex (6520): weight check\"");
    const QString other =
        QStringLiteral("failed: The page showed another patient's history (Bella, 6518). [other patient]");
    QTest::newRow("its own") << rex([](Page &) {}) << own << kSettleMs << kSettleMs + 100 << 0;
    // A worker answers from its cache (the last patient's notes): the page is loaded past it, then taken.
    QTest::newRow("a worker's copy") << rex([](Page &p) { p.workerCopy = "Bella (6518): COHAT done"; }) << own
                                     << kSettleMs << 2 * kSettleMs + 100 << 1;
    // The page shows a copy it kept of the last patient's history, and its own 2.6 s after the request.
    QTest::newRow("a kept copy first") << rex([](Page &p) {
        p.firstPart = "Bella (6518): COHAT done";
        p.secondPartMs = 2600;
    }) << own << 2600 << 3200 << 0;
    QTest::newRow("another patient's for ever")
        << rex([](Page &p) { p.history = "Bella (6518): COHAT done"; }) << other << -1 << -1 << 0;
    QTest::newRow("another patient's page")
        << rex([](Page &p) { p.header = "Bella (6518) - Tarvel"; }) << other << -1 << -1 << 0;
    QTest::newRow("another patient's page, empty") << rex([](Page &p) {
        p.header = "Bella (6518) - Tarvel";
        p.fillMs = -1;
    }) << other << -1 << -1 << 0;
    // A page that names nobody is taken as the page at the patient's address.
    QTest::newRow("naming nobody") << rex([](Page &p) {
        p.header.clear();
        p.history = "weight check";
    }) << "captured: \"weight check\""
                                   << kSettleMs << kSettleMs + 100 << 0;
}

void TestPageVisit::anotherPatientsHistoryIsNeverTaken()
{
    QFETCH(Page, page);
    QFETCH(QString, outcome);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    QFETCH(int, reloads);
    VisitHarness h;
    h.page.pages["6520"] = page;
    h.report = std::make_shared<const PatientDirectory>(
        std::vector<PatientNames>{{"6520", "Rex", "Lee"}, {"6518", "Bella", "Moss"}});
    h.visitPatient("6520");
    QVERIFY(h.run());
    QCOMPARE(h.outcome, outcome);
    QCOMPARE(h.page.reloadsFromNetwork, reloads);
    if (earliestMs >= 0) {
        const qint64 capturedAfter = h.page.capturedAfter.constLast() + (reloads > 0 ? kSettleMs : 0);
        QVERIFY2(capturedAfter >= earliestMs && capturedAfter <= latestMs,
                 qPrintable(QString::number(capturedAfter)));
    } else {
        QCOMPARE(h.page.captures, 0);
    }
}

void TestPageVisit::aHistoryOverPagesIsReadToItsEnd_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("loads"); // pages asked for
    Page three;
    three.historyPages = QStringList{"Note 1; ", "Note 2; ", "Note 3: COHAT"};
    QTest::newRow("three pages") << three << "captured: \"Note 1; Note 2; Note 3: COHAT\"" << 3;
    Page one;
    one.historyPages = QStringList{"Note 1 only"};
    QTest::newRow("one page of one") << one << "captured: \"Note 1 only\"" << 1;
    // "Page 1 of 3" with no link on among the patient's own pages: never a history read in part.
    Page stuck = three;
    stuck.noNextLink = true;
    QTest::newRow("no way on")
        << stuck
        << "failed: The patient history goes on over 3 pages (\u201cPage 1 of 3\u201d), and "
           "the scan found no link to page 2 among the patient's own pages: part of it was "
           "not read."
        << 1;
    Page many;
    for (int i = 1; i <= VisitRules::kMostHistoryPages + 1; ++i)
        many.historyPages << QStringLiteral("Note %1; ").arg(i);
    QTest::newRow("too many pages")
        << many
        << "failed: The patient history goes on over more than 30 pages; the scan read "
           "the first 30."
        << VisitRules::kMostHistoryPages;
}

void TestPageVisit::aHistoryOverPagesIsReadToItsEnd()
{
    QFETCH(Page, page);
    QFETCH(QString, outcome);
    QFETCH(int, loads);
    VisitHarness h;
    h.page.pages["7"] = page;
    h.visitPatient("7");
    QVERIFY(h.run());
    QCOMPARE(h.outcome, outcome);
    QCOMPARE(h.page.navigations.size(), loads);
    // Each page is given its own settle delay: never taken before it.
    for (qint64 after : std::as_const(h.page.capturedAfter))
        QVERIFY2(after >= kSettleMs, qPrintable(QString::number(after)));
}
