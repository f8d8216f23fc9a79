// What the user does with a scan, without a window: the snapshot the window draws through a scan's life, and the
// questions asked when a report is loaded.
#include "FakeScanPage.h"
#include "ResultModel.h"
#include "ScanController.h"
#include "ScanStatus.h"
#include "TarvelError.h"

#include <QQueue>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kBase = QStringLiteral("http://practice.test/");
constexpr int kSettleMs = 2000;
constexpr int kStepMs = 50;

class Answers final : public ScanQuestions {
public:
    QQueue<int> answers; // none left: the question was closed
    QStringList asked;
    int ask(const QString &question, const QStringList &) override
    {
        asked << question;
        return answers.isEmpty() ? -1 : answers.dequeue();
    }
};

struct Harness {
    QTemporaryDir folder; // outlives the session, whose claim on the report is let go as it ends
    ManualScanClock clock;
    QHash<QString, Page> pages;
    FakeScanPage page{kBase, clock, &pages};
    ResultModel results;
    ScanSession session{std::vector<ScanPage *>{&page}, kBase, results, nullptr, &clock};
    ReportTableModel report;
    Answers answers;
    ScanController controller{session, report, answers};
    QList<ScanView> views; // every snapshot told
    QStringList decided;   // "row: outcome" as the session tells the grid
    QStringList waits;     // the notices of a scan that waits ("" when it has none)
    int goesOn = 0;
    qint64 now = 0;

    Harness()
    {
        session.pass().setSettleMs(kSettleMs);
        page.setSettleMs(kSettleMs);
        QObject::connect(&controller, &ScanController::changed, [this](const ScanView &v) { views << v; });
        QObject::connect(&controller, &ScanController::waits, [this](const QString &n) { waits << n; });
        QObject::connect(&controller, &ScanController::goesOn, [this] { ++goesOn; });
        QObject::connect(&session, &ScanSession::rowDecided,
                         [this](int row, ReportTableModel::RowOutcome outcome) {
                             report.setRowOutcome(row, outcome);
                             decided << QStringLiteral("%1: %2").arg(row).arg(int(outcome));
                         });
    }
    QString writeReport(const QStringList &ids, const QString &name = QStringLiteral("report.csv"))
    {
        QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
        for (const QString &id : ids)
            csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(csv.toUtf8()) < 0)
            qFatal("cannot write the report");
        return file.fileName();
    }
    bool load(const QString &path)
    {
        return controller.loadReport(path, {QStringLiteral("COHAT"), {}, false, kBase, kBase});
    }
    // Plays the page and the clock for ms, whatever the scan does meanwhile.
    void play(qint64 ms)
    {
        for (const qint64 until = now + ms; now < until;) {
            now += kStepMs;
            QCoreApplication::processEvents();
            clock.advanceTo(now);
            page.playEvents();
            page.answerScripts();
        }
    }
    // The report of 101 (a page without a history), 102 and 103, stopped with its second row in hand.
    bool stopAtTheSecondRow()
    {
        pages["101"].hasHistory = false;
        if (!load(writeReport({"101", "102", "103"})))
            return false;
        while (controller.view().row < 2 && now < 60000)
            play(kStepMs);
        controller.stop();
        return true;
    }
    // Plays the page and the clock until the scan ends or pauses.
    bool run()
    {
        for (const qint64 until = now + 120000; now < until; now += kStepMs) {
            QCoreApplication::processEvents();
            clock.advanceTo(now);
            page.playEvents();
            page.answerScripts();
            if (!session.isRunning() || session.pass().state() == ScanPass::State::Paused) {
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }
};

} // namespace

class TestScanController final : public QObject {
    Q_OBJECT
private slots:
    void theSnapshotFollowsTheScan();
    void aTermWithSpacesIsAskedAbout_data();
    void aTermWithSpacesIsAskedAbout();
    void anEarlierScanIsAskedAbout_data();
    void anEarlierScanIsAskedAbout();
    void aReportWithoutRowsStartsNothing();
    void anotherReportWhileScanningIsAskedAbout_data();
    void anotherReportWhileScanningIsAskedAbout();
    void thePaceOfAPausedScanMayChange();
    void retrySaysWhatItVisits();
    void aPauseForTarvelTriesAgainByItself();
    void aListOpenedLeavesNothingOfTheScan();
    void theScansWords_data();
    void theScansWords();
};

void TestScanController::theSnapshotFollowsTheScan()
{
    Harness h;
    h.pages["101"].history = "COHAT planned";
    h.pages["102"].password = true; // signed out: the scan pauses here
    h.pages["102"].hasHistory = false;
    h.pages["103"].hasHistory = false; // fails
    QVERIFY(h.load(h.writeReport({"101", "102", "103"})));
    const ScanView started = h.controller.view();
    QCOMPARE(started.phase, ScanView::Phase::Running);
    QVERIFY(started.canStop && started.settingsLocked && !started.canResume && !started.canRetry);
    QCOMPARE(h.goesOn, 1);

    QVERIFY(h.run());
    const ScanView paused = h.controller.view();
    QCOMPARE(paused.phase, ScanView::Phase::Paused);
    QCOMPARE(paused.row, 2);
    QCOMPARE(paused.status, ScanStatus::signInText(2));
    QCOMPARE(paused.waits, ScanView::Waits::SignIn);
    QVERIFY(paused.alert && paused.canResume && paused.canStop && paused.settingsLocked);
    QCOMPARE(h.waits, QStringList{ScanStatus::signInNotification()});

    // Signed in again: Resume goes on from the same row.
    h.pages["102"].password = false;
    h.pages["102"].hasHistory = true;
    h.pages["102"].history = "Weight check";
    h.controller.resumePaused();
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Running);
    QVERIFY(!h.controller.view().canResume);
    QCOMPARE(h.goesOn, 2);
    QVERIFY(h.run());
    const ScanView ended = h.controller.view();
    QCOMPARE(ended.phase, ScanView::Phase::Completed);
    QCOMPARE(ended.complete, QStringLiteral("Complete, 1 failed"));
    QCOMPARE(ended.status, ScanStatus::finishedText(true, 1, ended.row));
    QVERIFY(!ended.alert && !ended.canStop && !ended.canResume && ended.canRetry && !ended.settingsLocked);
    QCOMPARE(h.waits.constLast(), ScanStatus::finishedNotification(1, 1));

    // Retried, and found this time; then stopped mid-way there is nothing to stop.
    h.pages["103"].hasHistory = true;
    h.controller.retry(false);
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Running);
    // A retry counts over the rows it retries.
    QVERIFY2(h.controller.view().status.startsWith(QStringLiteral("Retrying row 3 (1 of 1)")),
             qPrintable(h.controller.view().status));
    QVERIFY(h.controller.view().complete.isEmpty() && !h.controller.view().canRetry);
    QVERIFY(h.run());
    QCOMPARE(h.controller.view().complete, QStringLiteral("Complete"));
    QVERIFY(!h.controller.view().canRetry);
    // Each row's outcome as the grid shows it (1 match, 2 no match, 3 failed, then no match once retried), in
    // its mark's role and in words in its tooltip.
    using Outcome = ReportTableModel::RowOutcome;
    QCOMPARE(h.decided, (QStringList{QStringLiteral("1: %1").arg(int(Outcome::Match)),
                                     QStringLiteral("2: %1").arg(int(Outcome::NoMatch)),
                                     QStringLiteral("3: %1").arg(int(Outcome::Failed)),
                                     QStringLiteral("3: %1").arg(int(Outcome::NoMatch))}));
    QCOMPARE(h.report.index(1, 0).data(ReportTableModel::kOutcomeRole).toInt(), int(Outcome::NoMatch));
    QVERIFY(h.report.index(0, 3).data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("\n\nScan: a match")));
    // Snapshots are told only when something in them changed.
    for (int i = 1; i < h.views.size(); ++i)
        QVERIFY2(!(h.views[i] == h.views[i - 1]), qPrintable(QString::number(i)));

    // Another address: the scans from now on go there; nothing is left to retry against the old one, so nothing
    // else changes.
    h.controller.useAddress(QStringLiteral("http://other.test/"));
    QCOMPARE(h.session.pass().baseAddress(), QStringLiteral("http://other.test/"));
    QCOMPARE(h.controller.view().complete, QStringLiteral("Complete"));

    // With rows left to retry against the old address, they are left: Retry would mix the two in one journal.
    Harness stopped;
    QVERIFY(stopped.stopAtTheSecondRow());
    QVERIFY(stopped.controller.view().canRetry);
    stopped.controller.useAddress(QStringLiteral("http://other.test/"));
    QVERIFY(!stopped.controller.view().canRetry);
    QVERIFY(!stopped.session.pass().hasRowsToRetry());
    QCOMPARE(stopped.controller.view().status,
             ScanStatus::addressChangedText(QStringLiteral("http://other.test/")));
}

void TestScanController::aTermWithSpacesIsAskedAbout_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<int>("answer");      // -1: nothing asked
    QTest::addColumn<QString>("scanned"); // "-": cancelled
    QTest::newRow("as it stands") << "COHAT" << -1 << "COHAT";
    QTest::newRow("without the spaces") << " COHAT " << 0 << "COHAT";
    QTest::newRow("with them") << " COHAT " << 1 << " COHAT ";
    QTest::newRow("cancelled") << "COHAT " << 2 << "-";
    QTest::newRow("the box closed") << "COHAT " << -2 << "-";
}

void TestScanController::aTermWithSpacesIsAskedAbout()
{
    QFETCH(QString, term);
    QFETCH(int, answer);
    QFETCH(QString, scanned);
    Harness h;
    if (answer != -1)
        h.answers.answers.enqueue(answer == -2 ? -1 : answer);
    const std::optional<QString> given = h.controller.termToScan(term);
    QCOMPARE(given.value_or(QStringLiteral("-")), scanned);
    QCOMPARE(h.answers.asked.size(), answer == -1 ? 0 : 1);
    if (answer != -1)
        QCOMPARE(h.answers.asked.constFirst(), ScanStatus::spacedTermQuestion(term, term.trimmed()));
    QVERIFY_THROWS_EXCEPTION(TarvelError, h.controller.termToScan(QStringLiteral("  ")));
}

void TestScanController::anEarlierScanIsAskedAbout_data()
{
    QTest::addColumn<int>("answer");       // to "Resume / Start again / Cancel"
    QTest::addColumn<bool>("loaded");      // the report is loaded
    QTest::addColumn<QString>("termUsed"); // the term the scan goes on with
    QTest::addColumn<int>("visited");      // pages asked for after the answer
    QTest::newRow("resumed with its own term") << 0 << true << "dental" << 1;
    QTest::newRow("started again") << 1 << true << "COHAT" << 2;
    QTest::newRow("cancelled") << 2 << false << "" << 0;
}

void TestScanController::anEarlierScanIsAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(bool, loaded);
    QFETCH(QString, termUsed);
    QFETCH(int, visited);
    Harness h;
    const QString path = h.writeReport({"101", "102"});
    {
        // An earlier scan for another term, stopped after its first row.
        Harness earlier;
        const QString copy = earlier.writeReport({"101", "102"});
        earlier.controller.loadReport(copy, {QStringLiteral("dental"), {}, false, kBase, kBase});
        while (earlier.controller.view().row < 2 && earlier.now < 60000) {
            earlier.now += kStepMs;
            earlier.clock.advanceTo(earlier.now);
            earlier.page.playEvents();
            earlier.page.answerScripts();
        }
        earlier.controller.stop();
        earlier.session.reset({});
        QVERIFY(QFile::copy(ScanJournal::pathFor(copy), ScanJournal::pathFor(path)) ||
                QFile::exists(ScanJournal::pathFor(path)));
    }
    h.answers.answers.enqueue(answer);
    const int before = h.page.navigations.size();
    QCOMPARE(h.load(path), loaded);
    QCOMPARE(h.answers.asked.size(), 1);
    QVERIFY2(h.answers.asked.constFirst().contains(QStringLiteral("stopped at row 2 of 2")),
             qPrintable(h.answers.asked.constFirst()));
    // The term box shows what the scan searches for, the earlier scan's own when it goes on.
    QCOMPARE(h.controller.view().term, termUsed);
    if (loaded)
        QVERIFY(h.run());
    QCOMPARE(h.page.navigations.size() - before, visited);
    QCOMPARE(h.controller.view().phase, loaded ? ScanView::Phase::Completed : ScanView::Phase::None);
}

void TestScanController::aReportWithoutRowsStartsNothing()
{
    Harness h;
    QVERIFY(h.load(h.writeReport({})));
    QCOMPARE(h.controller.view().phase, ScanView::Phase::None);
    QCOMPARE(h.controller.view().status, ScanStatus::noRowsText());
    QVERIFY(!h.session.isRunning());
    QVERIFY(h.page.navigations.isEmpty());
}

void TestScanController::anotherReportWhileScanningIsAskedAbout_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("answer"); // 0: stop and open; 1: cancel; -1: the question closed
    QTest::newRow("running, stop and open") << false << 0;
    QTest::newRow("running, cancelled") << false << 1;
    QTest::newRow("paused, question closed") << true << -1;
    QTest::newRow("paused, stop and open") << true << 0;
}

void TestScanController::anotherReportWhileScanningIsAskedAbout()
{
    QFETCH(bool, paused);
    QFETCH(int, answer);
    Harness h;
    if (paused)
        h.pages["101"].password = true;
    QVERIFY(h.load(h.writeReport({"101", "102", "103"})));
    if (paused)
        QVERIFY(h.run());
    else
        h.play(kStepMs);
    QCOMPARE(h.session.pass().state(), paused ? ScanPass::State::Paused : ScanPass::State::Running);
    const QString other = h.writeReport({"201"}, QStringLiteral("other.csv"));
    h.answers.answers.enqueue(answer);
    QCOMPARE(h.load(other), answer == 0);
    QCOMPARE(h.answers.asked, QStringList{ScanStatus::otherReportQuestion(paused, 1, 3, true)});
    if (answer == 0) {
        QVERIFY(h.run());
        QCOMPARE(h.page.navigations.constLast(), h.page.address("201"));
    } else {
        // Nothing of the scan in hand changed.
        QCOMPARE(h.session.pass().state(), paused ? ScanPass::State::Paused : ScanPass::State::Running);
        QCOMPARE(h.session.table()->cell(ReportTable::kPatientId, 1), QStringLiteral("101"));
    }
}

void TestScanController::thePaceOfAPausedScanMayChange()
{
    // Paused at a sign-in with several pages at once: one at a time from the Resume on; nothing while it runs.
    Harness h;
    h.pages["101"].password = true;
    QVERIFY(h.controller.loadReport(h.writeReport({"101", "102", "103"}),
                                    {QStringLiteral("COHAT"), {}, true, kBase, kBase}));
    QVERIFY(h.run());
    QCOMPARE(h.session.pass().state(), ScanPass::State::Paused);
    QCOMPARE(h.session.pass().pace().mostInFlight(), 1); // one scan view here: several is one
    h.controller.setSeveralAtOnce(false);
    QVERIFY(!h.session.pass().severalAtOnce());
    h.pages.remove("101");
    h.controller.resumePaused();
    h.controller.setSeveralAtOnce(true); // running: kept as it is
    QVERIFY(!h.session.pass().severalAtOnce());
    QVERIFY(h.run());
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Completed);
}

void TestScanController::retrySaysWhatItVisits()
{
    // After the end, Retry visits the failed rows; after a stop, the rows not reached as well.
    Harness h;
    QVERIFY(h.stopAtTheSecondRow());
    QVERIFY(h.controller.view().canRetry);
    QVERIFY(h.controller.view().retryGoesOn);
    h.controller.retry(false);
    QVERIFY(h.run());
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Completed);
    QVERIFY(h.controller.view().canRetry); // 101 failed again
    QVERIFY(!h.controller.view().retryGoesOn);
}

void TestScanController::aPauseForTarvelTriesAgainByItself()
{
    // Tarvel out of reach: the pause counts down and tries again by itself, telling the user once; once Tarvel
    // answers, the scan goes on to its end without anyone pressing Resume.
    Harness h;
    for (const char *id : {"101", "102"}) {
        h.pages[id].landsAt = "chrome-error://chromewebdata/";
        h.pages[id].endMs = 30;
        h.pages[id].networkError = "net::ERR_CONNECTION_REFUSED";
    }
    QVERIFY(h.load(h.writeReport({"101", "102"})));
    QVERIFY(h.run());
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Paused);
    QCOMPARE(h.controller.view().waits, ScanView::Waits::Tarvel);
    QCOMPARE(h.controller.view().tryingAgainIn, ScanController::kTryAgainSeconds);
    QVERIFY(h.controller.view().status.endsWith(ScanStatus::tryingAgainText(ScanController::kTryAgainSeconds)));
    QCOMPARE(h.waits, QStringList{ScanStatus::unreachableNotification()});
    const int asked = h.page.navigations.size();
    h.play(1000 * (ScanController::kTryAgainSeconds - 1));
    QCOMPARE(h.controller.view().tryingAgainIn, 1);
    QCOMPARE(h.page.navigations.size(), asked); // nothing asked for while it counts down
    // Tried again, still out of reach: paused again, and not told again.
    h.play(1000);
    QVERIFY(h.page.navigations.size() > asked);
    QVERIFY(h.run());
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Paused);
    QCOMPARE(h.controller.view().tryingAgainIn, ScanController::kTryAgainSeconds);
    QCOMPARE(h.waits, (QStringList{ScanStatus::unreachableNotification(), QString()}));
    // Tarvel back: the next try goes on to the end.
    for (const char *id : {"101", "102"})
        h.pages[id] = Page();
    h.play(1000 * ScanController::kTryAgainSeconds);
    QVERIFY(h.run());
    QCOMPARE(h.controller.view().phase, ScanView::Phase::Completed);
    QCOMPARE(h.controller.view().complete, QStringLiteral("Complete"));
    QCOMPARE(h.controller.view().tryingAgainIn, -1);
}

void TestScanController::aListOpenedLeavesNothingOfTheScan()
{
    // Stopped with rows never reached (Retry could visit them), then a list opened: nothing is left to retry here,
    // the mark of the scan goes, and the rows listed are drawn anew.
    Harness h;
    QVERIFY(h.stopAtTheSecondRow());
    QVERIFY(h.controller.view().canRetry);
    const int lists = h.controller.view().lists;
    h.controller.forgetScan(QStringLiteral("week.dat"));
    QVERIFY(!h.controller.view().canRetry);
    QVERIFY(h.controller.view().complete.isEmpty());
    // The scan's journal still keeps it for its report: the words say how to go on with it.
    QCOMPARE(h.controller.view().status,
             ScanStatus::listOpenedText(QStringLiteral("week.dat"), QStringLiteral("report.csv")));
    QVERIFY(h.controller.view().status.contains(QStringLiteral("open that report again")));
    QVERIFY(h.controller.view().lists != lists);
    QVERIFY(h.session.pass().failures().empty());
}

void TestScanController::theScansWords_data()
{
    // The wording that changes with what it says: counts, an end reached or not, an earlier scan's kind.
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("expected");
    QTest::newRow("complete") << ScanStatus::finishedText(true, 0, 9) << "Scan complete.";
    QTest::newRow("one failed") << ScanStatus::finishedText(true, 1, 9)
                                << "Scan complete; 1 row failed, listed on the right.";
    QTest::newRow("three failed") << ScanStatus::finishedText(true, 3, 9)
                                  << "Scan complete; 3 rows failed, listed on the right.";
    QTest::newRow("stopped") << ScanStatus::finishedText(false, 3, 9)
                             << "Scan stopped at row 9; the results so far are kept.";
    QTest::newRow("the mark") << ScanStatus::completeMark(0) << "Complete";
    QTest::newRow("the mark, failed") << ScanStatus::completeMark(2) << "Complete, 2 failed";
    QTest::newRow("a report without an open quote") << ScanStatus::reportNote(0) << "";
    QTest::newRow("an open quote")
        << ScanStatus::reportNote(7)
        << "Line 7 of the report opens a quoted field that is never closed: the field ends with its line, and the "
           "lines after it are read as rows of their own.";
    QTest::newRow("binary") << ScanStatus::oddReportQuestion(true, 1)
                            << "This file does not look like a dispensing report: it holds binary data. Load it "
                               "anyway?";
    QTest::newRow("columns")
        << ScanStatus::oddReportQuestion(false, 2)
        << "This file does not look like a dispensing report: it has 2 columns. Load it anyway?";
    ScanJournal::EarlierScan earlier;
    earlier.contents.header.term = QStringLiteral("COHAT");
    earlier.progress.matches = 1;
    earlier.progress.resumeRow = 4;
    earlier.progress.rowsTotal = 10;
    earlier.kind = ScanJournal::EarlierScan::Kind::Completed;
    QTest::newRow("completed earlier")
        << ScanStatus::earlierScanQuestion(earlier, kBase)
        << "An earlier scan of this report for \u201cCOHAT\u201d was completed (1 match). Restore its results, or "
           "start again?";
    earlier.kind = ScanJournal::EarlierScan::Kind::Stopped;
    earlier.progress.matches = 2;
    QTest::newRow("stopped earlier") << ScanStatus::earlierScanQuestion(earlier, kBase)
                                     << "An earlier scan of this report for \u201cCOHAT\u201d stopped at row 4 of "
                                        "10 (2 matches so far). Resume "
                                        "it, or start again?";
    earlier.otherAddress = QStringLiteral("http://127.0.0.1:8080/");
    QTest::newRow("stopped earlier, another address")
        << ScanStatus::earlierScanQuestion(earlier, kBase)
        << "An earlier scan of this report for \u201cCOHAT\u201d stopped at row 4 of 10 (2 matches so far). It "
           "was "
           "made against the Tarvel address http://127.0.0.1:8080/; the address now is http://practice.test/ "
           "(perhaps the same Tarvel, written another way). Go on with it against http://practice.test/, or start "
           "again?";
    ScanProgress retry;
    retry.row = 11;
    retry.reportRows = 40;
    retry.retrying = 5;
    retry.retried = 1;
    retry.failures = 2;
    QTest::newRow("a retry's progress")
        << ScanStatus::progressText(retry) << "Retrying row 11 (2 of 5) \u00b7 0 matches \u00b7 2 failed";
    QTest::newRow("paused, for a question")
        << ScanStatus::stateForQuestion(true, 3, 40) << "A scan is paused (row 3 of 40).";
}

void TestScanController::theScansWords()
{
    QFETCH(QString, said);
    QTEST(said, "expected");
}

QTEST_GUILESS_MAIN(TestScanController)
#include "tst_scancontroller.moc"
