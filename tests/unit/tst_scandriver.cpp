// The scan's order of events, driven by hand: the test plays the browser view and the clock.
#include "ScanDriver.h"

#include <QTimer>
#include <QtTest>

namespace {

const QString kBase = QStringLiteral("http://practice.test/");

std::shared_ptr<const ReportTable> report(const QStringList &ids)
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids)
        csv += QStringLiteral("1,Ann,Lee,%1,Rex\r\n").arg(id);
    return std::make_shared<const ReportTable>(ReportTable::parse(csv));
}

// Records what the driver asks of the view and of the window.
struct Harness {
    QTimer timer;
    ScanDriver driver{timer, kBase};
    QStringList navigations;
    int captures = 0;
    QList<int> rows;
    QList<FailedRow> failed;
    QList<int> signIns;
    QList<std::pair<bool, int>> finishes;
    ScanProgress last;

    Harness()
    {
        timer.setSingleShot(true);
        timer.setInterval(60000); // the test plays the clock
        QObject::connect(&driver, &ScanDriver::navigate, [this](const QString &a) { navigations << a; });
        QObject::connect(&driver, &ScanDriver::runCapture, [this] { driver.captureSent(++captures); });
        QObject::connect(&driver, &ScanDriver::rowStarted, [this](int r) { rows << r; });
        QObject::connect(&driver, &ScanDriver::rowFailed, [this](const FailedRow &f) { failed << f; });
        QObject::connect(&driver, &ScanDriver::signInNeeded, [this](int r) { signIns << r; });
        QObject::connect(&driver, &ScanDriver::finished, [this](bool c, int f) { finishes << std::pair(c, f); });
        QObject::connect(&driver, &ScanDriver::progressChanged, [this](const ScanProgress &p) { last = p; });
    }
    // The page of the last navigation loads, the delay passes, and the page answers.
    void loadAndWait(const QString &loadedAt = {})
    {
        driver.pageLoadEnded(QUrl(loadedAt.isEmpty() ? navigations.constLast() : loadedAt));
        QVERIFY(timer.isActive());
        driver.settleDelayElapsed();
    }
    // The view answers the latest capture request (each request is numbered by the count so far).
    bool take(const QString &json) { return driver.takeAnswer(json, captures); }
    void answer(const QString &json, bool matched = false)
    {
        if (take(json))
            driver.captureProcessed(matched);
    }
};

QString address(const QString &id)
{
    return kBase + "patients/view/" + id + "#tab_tabHistory";
}

} // namespace

class TestScanDriver final : public QObject {
    Q_OBJECT
private slots:
    void visitsEveryPatientOnceInOrder();
    void oneRowReport();
    void missingHistoryIsAskedAgainThenFails();
    void lateHistoryIsCapturedOnSecondAsk();
    void pageThatNeverLoadsFails();
    void unsafeIdentifierFailsWithoutVisit();
    void signOutPausesAndResumesSameRow();
    void newReportEndsOldScan();
    void stopKeepsWhatWasFound();
    void retryVisitsOnlyFailedRows();
    void captureErrorFailsRowAndGoesOn();
    void unansweredCaptureFailsRowAndGoesOn();
};

void TestScanDriver::visitsEveryPatientOnceInOrder()
{
    Harness h;
    h.driver.start(report({"11", "12", "12", "13", "11"}));
    QCOMPARE(h.navigations, QStringList{address("11")});
    QVERIFY(h.timer.isActive());
    h.loadAndWait();
    QCOMPARE(h.captures, 1);
    QVERIFY(!h.timer.isActive());
    h.answer("\"x\"", true);
    h.loadAndWait();
    h.answer("\"x\"");
    // Row 3 repeats patient 12: passed over at once, straight on to row 4.
    QCOMPARE(h.navigations, (QStringList{address("11"), address("12"), address("13")}));
    QCOMPARE(h.rows, (QList<int>{1, 2, 3, 4}));
    h.loadAndWait();
    h.answer("\"x\"", true);
    QCOMPARE(h.rows, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(h.captures, 3);
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
    QCOMPARE(h.last.position, 5);
    QCOMPARE(h.last.maximum, 6);
    QCOMPARE(h.last.matches, 2);
    QVERIFY(!h.timer.isActive());
    QVERIFY(!h.driver.isRunning());
}

void TestScanDriver::oneRowReport()
{
    Harness h;
    h.driver.start(report({"7"}));
    h.loadAndWait();
    h.answer("\"x\"");
    QCOMPARE(h.captures, 1);
    QCOMPARE(h.finishes.size(), 1);
    QCOMPARE(h.last.position, 1);
    QCOMPARE(h.last.maximum, 2);

    Harness empty;
    empty.driver.start(report({}));
    QVERIFY(empty.navigations.isEmpty());
}

void TestScanDriver::missingHistoryIsAskedAgainThenFails()
{
    Harness h;
    h.driver.start(report({"21", "22"}));
    h.loadAndWait();
    QVERIFY(!h.take("null"));
    QVERIFY(h.timer.isActive()); // another settle delay, same page, no new navigation
    QCOMPARE(h.navigations.size(), 1);
    h.driver.settleDelayElapsed();
    QCOMPARE(h.captures, 2);
    QVERIFY(!h.take("null"));
    QCOMPARE(h.failed.size(), 1);
    QCOMPARE(h.failed[0].row, 1);
    QCOMPARE(h.failed[0].patientId, QStringLiteral("21"));
    QCOMPARE(h.navigations.constLast(), address("22"));
}

void TestScanDriver::lateHistoryIsCapturedOnSecondAsk()
{
    // Both a missing element and an empty one may only be late.
    for (const QString &first : {QStringLiteral("null"), QStringLiteral("\"\"")}) {
        Harness h;
        h.driver.start(report({"21"}));
        h.loadAndWait();
        QVERIFY(!h.take(first));
        h.driver.settleDelayElapsed();
        QVERIFY(h.take("\"filled late\""));
        h.driver.captureProcessed(true);
        QVERIFY(h.failed.isEmpty());
        QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 0}}));
    }
    // A history that stays empty is a patient without history, not a failure.
    Harness h;
    h.driver.start(report({"22"}));
    h.loadAndWait();
    QVERIFY(!h.take("\"\""));
    h.driver.settleDelayElapsed();
    QVERIFY(h.take("\"\""));
    h.driver.captureProcessed(false);
    QVERIFY(h.failed.isEmpty());
}

void TestScanDriver::pageThatNeverLoadsFails()
{
    Harness h;
    h.driver.start(report({"31", "32"}));
    h.driver.settleDelayElapsed(); // nothing loaded yet: wait once more
    QCOMPARE(h.captures, 0);
    QVERIFY(h.timer.isActive());
    h.driver.settleDelayElapsed();
    QCOMPARE(h.captures, 0);
    QCOMPARE(h.failed.size(), 1);
    QCOMPARE(h.navigations.constLast(), address("32"));
}

void TestScanDriver::unsafeIdentifierFailsWithoutVisit()
{
    Harness h;
    h.driver.start(report({"../etc", "41", ""}));
    QCOMPARE(h.failed.size(), 1);
    QCOMPARE(h.failed[0].patientId, QStringLiteral("../etc"));
    QCOMPARE(h.navigations, QStringList{address("41")});
    h.loadAndWait();
    h.answer("\"x\"");
    // The empty identifier is an ordinary one.
    QCOMPARE(h.navigations.constLast(), address(""));
}

void TestScanDriver::signOutPausesAndResumesSameRow()
{
    Harness h;
    h.driver.start(report({"51", "52"}));
    h.loadAndWait(kBase + "login?next=%2Fpatients%2Fview%2F51");
    QCOMPARE(h.captures, 0);
    QCOMPARE(h.signIns, QList<int>{1});
    QCOMPARE(h.driver.state(), ScanDriver::State::Paused);
    QVERIFY(!h.timer.isActive());
    h.driver.resume();
    QCOMPARE(h.navigations, (QStringList{address("51"), address("51")}));
    h.loadAndWait();
    QCOMPARE(h.captures, 1);
}

void TestScanDriver::newReportEndsOldScan()
{
    Harness h;
    h.driver.start(report({"61", "62"}));
    h.loadAndWait();
    QCOMPARE(h.captures, 1); // the old scan's answer is still on its way
    h.driver.start(report({"71", "72"}));
    QVERIFY(h.timer.isActive()); // a full settle delay for the new row 1
    QCOMPARE(h.navigations.constLast(), address("71"));
    QVERIFY(!h.driver.takeAnswer("\"old page\"", 1)); // the old answer finds nobody waiting
    QCOMPARE(h.driver.currentRow(), 1);
    h.loadAndWait();
    // Even while the new row waits for its own answer, the old one is told apart by its request.
    QVERIFY(!h.driver.takeAnswer("\"old page\"", 1));
    QVERIFY(h.take("\"new page\""));
}

void TestScanDriver::stopKeepsWhatWasFound()
{
    Harness h;
    h.driver.start(report({"81", "82", "83"}));
    h.loadAndWait();
    h.answer("\"x\"", true);
    h.driver.stop();
    QVERIFY(!h.timer.isActive());
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{false, 0}}));
    h.driver.settleDelayElapsed();
    QVERIFY(!h.take("\"late\""));
    QCOMPARE(h.navigations.size(), 2);
}

void TestScanDriver::retryVisitsOnlyFailedRows()
{
    Harness h;
    h.driver.start(report({"91", "92", "93"}));
    h.loadAndWait();
    h.answer("\"x\"");
    h.driver.settleDelayElapsed(); // 92 never loads
    h.driver.settleDelayElapsed();
    h.loadAndWait();
    h.answer("\"x\"");
    QCOMPARE(h.finishes.constLast(), std::pair(true, 1));
    h.navigations.clear();
    h.driver.retryFailed();
    QCOMPARE(h.navigations, QStringList{address("92")});
    h.loadAndWait();
    h.answer("\"x\"", true);
    QCOMPARE(h.finishes.constLast(), std::pair(true, 0));
    QVERIFY(h.driver.failures().empty());
}

void TestScanDriver::captureErrorFailsRowAndGoesOn()
{
    Harness h;
    h.driver.start(report({"101", "102"}));
    h.loadAndWait();
    QVERIFY(h.take("\"%zz\""));
    h.driver.captureFailed("Invalid URL encoded character (%zz) at position 0");
    QCOMPARE(h.failed.size(), 1);
    QCOMPARE(h.failed[0].message, QStringLiteral("Invalid URL encoded character (%zz) at position 0"));
    QCOMPARE(h.navigations.constLast(), address("102"));
}

void TestScanDriver::unansweredCaptureFailsRowAndGoesOn()
{
    Harness h;
    h.driver.setAnswerTimeout(30);
    h.driver.start(report({"111", "112"}));
    h.loadAndWait();
    QCOMPARE(h.captures, 1);
    QTRY_COMPARE(h.failed.size(), 1); // a hung page: no answer ever comes
    QCOMPARE(h.failed[0].patientId, QStringLiteral("111"));
    QCOMPARE(h.navigations.constLast(), address("112"));
    QVERIFY(!h.driver.takeAnswer("\"too late\"", 1));
    h.loadAndWait();
    h.answer("\"x\"");
    QCOMPARE(h.finishes, (QList<std::pair<bool, int>>{{true, 1}}));

    // A view that could not take the script (request 0) is timed out the same way.
    Harness notReady;
    notReady.driver.setAnswerTimeout(30);
    QObject::disconnect(&notReady.driver, &ScanDriver::runCapture, nullptr, nullptr);
    QObject::connect(&notReady.driver, &ScanDriver::runCapture, [&] { notReady.driver.captureSent(0); });
    notReady.driver.start(report({"121"}));
    notReady.loadAndWait();
    QVERIFY(!notReady.driver.takeAnswer("\"x\"", 0));
    QTRY_COMPARE(notReady.failed.size(), 1);
}

QTEST_GUILESS_MAIN(TestScanDriver)
#include "tst_scandriver.moc"
