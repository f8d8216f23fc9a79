// One row's visit alone, against pages played by hand on the test's clock: what each kind of page comes to
// (captured, failed and why, a sign-in), in both capture modes, and when.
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

// The view and the clock for visits one after the other, as a pass makes them.
struct VisitHarness {
    ManualScanClock scanClock;
    FakeScanPage page{kBase, scanClock};
    VisitRules rules;
    std::unique_ptr<PageVisit> visit;
    qint64 clock = 0;
    // "captured: <answer>", "history empty", "failed: <reason>" (with " [<run>]" for a failure that makes runs),
    // "sign-in".
    QString outcome;
    bool early = false;            // decided by the ready rules
    std::optional<bool> selfCheck; // what a self-checking visit found
    qint64 endedAt = -1;           // the step it ended in
    qint64 endedOnClock = -1;      // the very moment, on the scan's clock
    int settleDelays = 0;

    explicit VisitHarness(CaptureMode mode, int answerTimeoutMs = 10000)
    {
        rules.base = kBase;
        rules.settleMs = kSettleMs;
        rules.mode = mode;
        rules.answerTimeoutMs = answerTimeoutMs;
        page.setStartupScript(mode == CaptureMode::Ready ? PageScripts::readiness(kSettleMs) : QString());
    }
    // Visits patient id (after previous, the patient visited before, if any).
    void visitPatient(const QString &id, const QString &previous = {})
    {
        outcome.clear();
        early = false;
        selfCheck.reset();
        endedAt = -1;
        scanClock.advanceTo(clock);
        visit = std::make_unique<PageVisit>(page, scanClock, rules, page.address(id),
                                            previous.isEmpty() ? QString() : page.address(previous));
        QObject::connect(visit.get(), &Visit::captured,
                         [this](const QString &answer) { end("captured: " + answer); });
        QObject::connect(visit.get(), &Visit::historyEmpty, [this] { end("history empty"); });
        QObject::connect(visit.get(), &Visit::failed, [this](const VisitFailure &failure) {
            static const char *const runs[] = {"",          "unreachable", "no history", "other patient",
                                               "elsewhere", "http error"};
            const QString run = failure.run == FailureRun::Unreachable ? " [unreachable: " + failure.detail + "]"
                                : failure.run == FailureRun::None
                                    ? QString()
                                    : " [" + QLatin1String(runs[int(failure.run)]) + "]";
            end("failed: " + failure.message + run);
        });
        QObject::connect(visit.get(), &Visit::decidedEarly, [this] { early = true; });
        QObject::connect(visit.get(), &Visit::selfChecked, [this](bool agreed) { selfCheck = agreed; });
        QObject::connect(visit.get(), &Visit::signInNeeded, [this] { end("sign-in"); });
        QObject::connect(visit.get(), &Visit::settleDelayPassed, [this] { ++settleDelays; });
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
    void busyPageGetsTheFixedAnswerTimeInReadyMode();
    void nothingMovesOnceCancelled();
    void readyRulesCheckThemselves_data();
    void readyRulesCheckThemselves();
};

void TestPageVisit::pageStates_data()
{
    // The pages are visited in turn; the last one is the page under test, the ones before it set the scene
    // (what the view shows when its visit begins). Each row runs in both capture modes, which must come to the
    // same outcome, the ready mode never later. earliestMs: in ready mode the page is captured no earlier than
    // that, and before the settle delay exactly when early is set (-1: not checked).
    QTest::addColumn<QList<Page>>("pages");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<bool>("early");
    const QString emptyHistory = QStringLiteral("history empty");
    const auto page = [](auto change) {
        Page p;
        p.history = "COHAT in the history";
        change(p);
        return p;
    };
    const QString captured = QStringLiteral("captured: \"COHAT in the history\"");
    QTest::newRow("filled in time") << QList<Page>{page([](Page &) {})} << captured << 600 << true;
    QTest::newRow("filled late, at 3 s")
        << QList<Page>{page([](Page &p) { p.fillMs = 3000; })} << captured << 3000 << false;
    // Present and empty to the end of the history's time: a patient without notes, no failure (in ready mode
    // as soon as nothing on the page moves at the settle delay). A history that comes later than that is lost.
    QTest::newRow("filled late, at 20 s")
        << QList<Page>{page([](Page &p) { p.fillMs = 20000; })} << emptyHistory << -1 << false;
    QTest::newRow("empty for ever") << QList<Page>{page([](Page &p) { p.fillMs = -1; })} << emptyHistory << -1
                                    << false;
    QTest::newRow("no history element") << QList<Page>{page([](Page &p) { p.hasHistory = false; })}
                                        << "failed: The page has no patient history. [no history]" << -1 << false;
    // Tarvel's own error page for the patient: no need to wait for a history.
    QTest::newRow("not found") << QList<Page>{page([](Page &p) {
        p.httpStatus = 404;
        p.hasHistory = false;
    })} << "failed: Tarvel answered with an error page (HTTP 404)."
                               << -1 << false;
    // Refused or not given by Tarvel: a run of these pauses the scan.
    QTest::newRow("server busy") << QList<Page>{page([](Page &p) {
        p.httpStatus = 503;
        p.hasHistory = false;
    })} << "failed: Tarvel answered with an error page (HTTP 503). [http error]"
                                 << -1 << false;
    // Tarvel's own way of writing the address: another case, a part after the identifier.
    QTest::newRow("address written otherwise")
        << QList<Page>{page([](Page &p) { p.landsAt = "Patients/View/1/history"; })} << captured << 600 << true;
    // The top of the document is there with the history, its tail still arriving: taken once it is whole.
    QTest::newRow("document still arriving") << QList<Page>{page([](Page &p) {
        p.endMs = -1;
        p.documentUntilMs = 4000;
    })} << captured << 4000 << false;
    QTest::newRow("redirect to another patient")
        << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/9503#tab_tabHistory"; })}
        << "failed: Tarvel showed another patient's page: " + kBase +
               "patients/view/9503#tab_tabHistory [other patient]"
        << -1 << false;
    QTest::newRow("redirect to the sign-in page") << QList<Page>{page([](Page &p) {
        p.landsAt = "login?next=%2Fpatients%2Fview%2F1";
        p.hasHistory = false;
        p.password = true;
    })} << "sign-in" << -1 << false;
    // No password field there: only a run of such rows pauses the scan.
    QTest::newRow("single sign-on start page on another host") << QList<Page>{page([](Page &p) {
        p.landsAt = "https://id.example.test/sign-in";
        p.hasHistory = false;
    })} << "failed: Tarvel showed another page than the patient's: https://id.example.test/sign-in [elsewhere]"
                                                               << -1 << false;
    QTest::newRow("dashboard") << QList<Page>{page([](Page &p) {
        p.landsAt = "dashboard";
        p.hasHistory = false;
    })} << "failed: Tarvel showed another page than the patient's: " + kBase + "dashboard [elsewhere]"
                               << -1 << false;
    // A request answered 401 and the page laid a sign-in form over itself, its history still a placeholder.
    QTest::newRow("sign-in laid over the page") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.placeholderBusy = true;
        p.fillMs = -1;
        p.password = true;
    })} << "sign-in" << -1 << false;
    QTest::newRow("placeholder that stays") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.placeholderBusy = true;
        p.fillMs = -1;
    })} << "failed: The patient history still showed only a placeholder after 10 s. [no history]"
                                            << -1 << false;
    QTest::newRow("placeholder for 3 s") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.placeholderBusy = true;
        p.fillMs = 3000;
    })} << captured << 3000 << false;
    QTest::newRow("drawn in a shadow tree")
        << QList<Page>{page([](Page &p) { p.unreadable = true; })}
        << "failed: The patient history is drawn where the scan cannot read it "
           "(inside a frame or a part of the page with a hidden tree of its own). "
           "[no history]"
        << -1 << false;
    // The page puts a query or fragment on its own address: still the patient's page.
    QTest::newRow("query added") << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/1?tab=history"; })}
                                 << captured << 600 << true;
    QTest::newRow("fragment changed") << QList<Page>{page([](Page &p) { p.landsAt = "patients/view/1#notes"; })}
                                      << captured << 600 << true;
    // Filled after the settle delay in two steps: taken once it holds still, whole.
    QTest::newRow("second part after the settle delay") << QList<Page>{page([](Page &p) {
        p.fillMs = 2200;
        p.firstPart = "first part";
        p.secondPartMs = 2700;
    })} << captured << 2700 << false;
    QTest::newRow("sign-in form at the patient's address") << QList<Page>{page([](Page &p) {
        p.hasHistory = false;
        p.password = true;
    })} << "sign-in" << -1 << false;
    // A slow image holds the load up; the history is there all the same (ready mode waits for the load).
    QTest::newRow("load not finished, history present")
        << QList<Page>{page([](Page &p) { p.endMs = -1; })} << captured << kSettleMs << false;
    // The first page never finishes loading; its end arrives while the second page loads.
    QTest::newRow("stale load event of the previous row")
        << QList<Page>{page([](Page &p) { p.endMs = -1; }), page([](Page &p) {
                           p.staleEndMs = 100;
                           p.commitMs = 400;
                           p.endMs = 2500;
                           p.history = "second patient";
                       })}
        << "captured: \"second patient\"" << kSettleMs << false;
    // At the settle time the view still shows the first patient, whose history must not be taken for the
    // second's.
    QTest::newRow("previous page still showing at the settle time")
        << QList<Page>{page([](Page &) {}), page([](Page &p) {
                           p.commitMs = 3000;
                           p.endMs = 3100;
                           p.fillMs = 3200;
                           p.history = "second patient";
                       })}
        << "captured: \"second patient\"" << 3200 << false;
    QTest::newRow("never answers") << QList<Page>{page([](Page &p) {
        p.commitMs = -1;
        p.endMs = -1;
    })} << "failed: Tarvel did not answer within 10 s. [unreachable: no answer within 10 s]"
                                   << -1 << false;
    QTest::newRow("connection refused")
        << QList<Page>{page([](Page &p) {
               p.landsAt = "chrome-error://chromewebdata/";
               p.endMs = 30;
               p.networkError = "net::ERR_CONNECTION_REFUSED";
           })}
        << "failed: Tarvel could not be reached: net::ERR_CONNECTION_REFUSED [unreachable: "
           "net::ERR_CONNECTION_REFUSED]"
        << -1 << false;
    // Ready mode: a placeholder first, then the request of the page's own that fills it.
    QTest::newRow("placeholder, then its request fills it") << QList<Page>{page([](Page &p) {
        p.placeholder = "Loading...";
        p.requestUntilMs = 900;
        p.fillMs = 950;
    })} << captured << 1250 << true;
    QTest::newRow("a request kept open")
        << QList<Page>{page([](Page &p) { p.requestUntilMs = -2; })} << captured << kSettleMs << false;
}

void TestPageVisit::pageStates()
{
    QFETCH(QList<Page>, pages);
    QFETCH(QString, outcome);
    QFETCH(int, earliestMs);
    QFETCH(bool, early);
    VisitHarness fixed(CaptureMode::Fixed), ready(CaptureMode::Ready);
    for (VisitHarness *h : {&fixed, &ready}) {
        QString previous;
        for (int i = 0; i < pages.size(); ++i) {
            const QString id = QString::number(i + 1);
            h->page.pages[id] = pages[i];
            h->visitPatient(id, previous);
            const qint64 navigatedAt = h->clock;
            QVERIFY(h->run());
            h->endedAt -= navigatedAt;
            previous = id;
            if (i + 1 < pages.size())
                h->clock += 500; // the gap a pass leaves between two pages
        }
    }
    QCOMPARE(fixed.outcome, outcome);
    QCOMPARE(ready.outcome, outcome);
    // The fixed mode looks at the settle delay and not before.
    QVERIFY2(fixed.endedAt >= kSettleMs, qPrintable(QString::number(fixed.endedAt)));
    // The ready mode is never slower.
    QVERIFY2(ready.endedAt <= fixed.endedAt,
             qPrintable(QStringLiteral("%1 > %2").arg(ready.endedAt).arg(fixed.endedAt)));
    if (earliestMs >= 0) {
        const qint64 capturedAfter = ready.page.capturedAfter.constLast();
        QVERIFY2(capturedAfter >= earliestMs, qPrintable(QString::number(capturedAfter)));
        QCOMPARE(capturedAfter < kSettleMs, early);
        QVERIFY(capturedAfter <= std::max(fixed.page.capturedAfter.constLast(), qint64(earliestMs) + kStepMs));
    }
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
    VisitHarness h(CaptureMode::Fixed, kAnswerMs);
    qint64 sentAt = -1;
    h.page.fate = [&](FakeScanPage::Script kind) {
        if (kind != FakeScanPage::Script(script) || sentAt >= 0)
            return FakeScanPage::Fate::Answer;
        sentAt = h.scanClock.now();
        return FakeScanPage::Fate(fate);
    };
    h.visitPatient("111");
    QVERIFY(h.run());
    QCOMPARE(h.outcome, QStringLiteral("failed: The patient page gave no answer."));
    // Exactly when the answer time ran out, on the scan's clock.
    QVERIFY(sentAt >= kSettleMs);
    // A capture carries the whole history and has longer.
    const int answerMs = FakeScanPage::Script(script) == FakeScanPage::Script::Capture
                             ? kAnswerMs * VisitRules::kCaptureAnswerTimes
                             : kAnswerMs;
    QCOMPARE(h.endedOnClock, sentAt + answerMs);
    QCOMPARE(h.scanClock.armedTimers(), 0);
}

void TestPageVisit::busyPageGetsTheFixedAnswerTimeInReadyMode()
{
    // A page too busy to answer the look sent before the settle delay: from the settle delay on it has as long
    // to answer as the fixed mode's look would have had, so the mode fails no page the fixed one keeps.
    constexpr int kAnswerMs = 1000;
    VisitHarness h(CaptureMode::Ready, kAnswerMs);
    h.page.pages["1"].fillMs = kSettleMs + 1000; // not ready before the settle delay
    quint64 held = 0;
    h.page.fate = [&](FakeScanPage::Script) {
        if (held == 0 && h.scanClock.now() >= kSettleMs - 200) {
            held = h.page.lastRequest() + 1; // the page's scripts are busy: this answer comes late
            return FakeScanPage::Fate::Hang;
        }
        return FakeScanPage::Fate::Answer;
    };
    h.visitPatient("1");
    for (; held == 0; h.clock += kStepMs)
        h.step();
    // Longer than the look's own answer time, shorter than the answer time from the settle delay.
    h.clock = kSettleMs + kAnswerMs - 100;
    h.step();
    QVERIFY(h.outcome.isEmpty());
    QCOMPARE(h.settleDelays, 1);
    h.page.answer(held, h.page.lookAnswer());
    QVERIFY(h.run());
    QCOMPARE(h.outcome, QStringLiteral("captured: \"plain history\""));
}

void TestPageVisit::nothingMovesOnceCancelled()
{
    VisitHarness h(CaptureMode::Ready);
    h.visitPatient("1");
    h.clock = 400;
    h.step();
    const quint64 pending = h.page.lastRequest();
    h.visit->cancel();
    QCOMPARE(h.scanClock.armedTimers(), 0);
    h.page.answer(pending, h.page.lookAnswer());
    h.clock = 60000;
    h.step();
    QVERIFY(h.outcome.isEmpty());
    QCOMPARE(h.page.navigations.size(), 1);
}

void TestPageVisit::readyRulesCheckThemselves_data()
{
    // A page visited by the ready rules alone, and by a visit that checks them against the fixed rule: what each
    // comes to, and whether the check finds them agreeing.
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("readyAlone");
    QTest::addColumn<bool>("early");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("agreed");
    Page plain;
    plain.history = "COHAT booked";
    QTest::newRow("ready at 600 ms, the same at the settle delay")
        << plain << "captured: \"COHAT booked\"" << true << "captured: \"COHAT booked\"" << true;
    // The second part comes by a step the count does not see, after the quiet time.
    Page steps = plain;
    steps.firstPart = "first part";
    steps.secondPartMs = 1000;
    QTest::newRow("a second part the count does not see")
        << steps << "captured: \"first part\"" << true << "captured: \"COHAT booked\"" << false;
    Page empty;
    empty.fillMs = -1;
    QTest::newRow("empty and idle") << empty << "history empty" << true << "history empty" << true;
    Page slow = plain;
    slow.requestUntilMs = -2; // never quiet: the ready rules decide nothing early
    QTest::newRow("never quiet") << slow << "captured: \"COHAT booked\"" << false << "captured: \"COHAT booked\""
                                 << true;
    Page missing;
    missing.hasHistory = false;
    QTest::newRow("no history") << missing << "failed: The page has no patient history. [no history]" << false
                                << "failed: The page has no patient history. [no history]" << true;
}

void TestPageVisit::readyRulesCheckThemselves()
{
    QFETCH(Page, page);
    QFETCH(QString, readyAlone);
    QFETCH(bool, early);
    QFETCH(QString, checked);
    QFETCH(bool, agreed);
    VisitHarness alone(CaptureMode::Ready);
    alone.page.pages["1"] = page;
    alone.visitPatient("1");
    QVERIFY(alone.run());
    QCOMPARE(alone.outcome, readyAlone);
    QCOMPARE(alone.early, early);
    QVERIFY(!alone.selfCheck.has_value());

    VisitHarness checking(CaptureMode::Ready);
    checking.rules.selfCheck = true;
    checking.page.pages["1"] = page;
    checking.visitPatient("1");
    QVERIFY(checking.run());
    // The fixed rule decides, at its own pace; the ready rules are only compared with it.
    QCOMPARE(checking.outcome, checked);
    QVERIFY(!checking.early);
    QVERIFY(checking.endedAt >= kSettleMs);
    QCOMPARE(checking.selfCheck, std::optional<bool>(agreed));
}

QTEST_GUILESS_MAIN(TestPageVisit)
#include "tst_pagevisit.moc"
