// A scan killed again and again: a report scanned once without interruption, then once more with the
// program killed (SIGKILL) at random moments and started again each time with "Resume" answered, until the
// scan completes. Checks that both end with the same matches, byte-identical page files and the same failed
// rows, that no patient is listed twice, and that no patient's page was asked for more than twice as often
// as in the uninterrupted scan (the stand-in's request log tells).
// usage: crash_resume [ROWS [SETTLE_MS [KILLS]]]   (defaults 300, 150 and 5); exit code 0 when every check
// holds. Run with --child BASE REPORT SETTLE_MS it is one run of the program that a kill may cut short.
#include "Application.h"
#include "BenchSupport.h"
#include "BrowserProfiles.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"
#include "practice_data.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kFaultEvery = 10;

// Answers "Resume" (or "Restore") to the question about the earlier scan.
class ResumingDialogs final : public DialogProvider {
public:
    // The one path is returned for both opening and saving.
    explicit ResumingDialogs(QString path) : m_path(std::move(path)) {}
    QString openFile(QWidget *, const FileDialogSettings &) override { return m_path; }
    QString saveFile(QWidget *, const FileDialogSettings &) override { return m_path; }
    // Printing is declined.
    bool print(QWidget *, QPrinter *) override { return false; }
    // Errors are only printed and counted; runChild exits with 1 when any occurred.
    void showError(QWidget *, const QString &message) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
        ++errors;
    }
    // Returns index 0, the first answer offered, whatever the question; the question is logged to
    // stderr, which runToTheEnd prints when a run fails.
    int ask(QWidget *, const QString &question, const QStringList &) override
    {
        std::fprintf(stderr, "asked: %s\n", qPrintable(question));
        return 0;
    }
    int errors = 0;

private:
    QString m_path;
};

// One run of the program: load the report (resuming what the journal holds), scan to the end, print what it
// found: "match ID" and "failed ROW ID REASON" lines.
int runChild(int argc, char *argv[])
{
    runHeadless();
    QApplication application(argc, argv);
    setUpApplication();
    // argv[1] is "--child", checked by main together with argc == 5, so the base, report and
    // settle delay are argv[2] to argv[4].
    const QString base = QString::fromLocal8Bit(argv[2]);
    const QString reportPath = QString::fromLocal8Bit(argv[3]);
    const int settle = std::atoi(argv[4]);
    BrowserProfiles profiles;
    auto dialogs = std::make_shared<ResumingDialogs>(reportPath);
    WindowOptions options(base, settle);
    // The placement folder sits beside the report, so every run started on the same report shares
    // it.
    options.placementFolder = QFileInfo(reportPath).absoluteDir().filePath("placement");
    TForm1 window(options, profiles, dialogs);
    window.show();
    QEventLoop loop;
    // One second for the views to start and sign in before the report is loaded.
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    bool completed = false;
    // Records whether the scan reached its end; this must be connected before the load, which
    // starts the scan.
    QObject::connect(&window.scan(), &ScanPass::finished, [&](bool done, int) {
        completed = done;
        loop.quit();
    });
    window.guarded([&] { window.ActionLoadReportExecute(); });
    // The loop is entered only while a scan runs; otherwise completed keeps whatever a finished
    // signal already set, false if none came, and the run exits with 1.
    if (window.scan().isRunning())
        loop.exec();
    // A non-zero exit makes runToTheEnd print this child's stderr and report no outcome.
    if (!completed || dialogs->errors > 0)
        return 1;
    for (const QString &id : window.results().list().patientIds())
        std::printf("match %s\n", qPrintable(id));
    for (const FailedRow &failure : window.scan().failures())
        std::printf(
            "failed %d %s %s\n", failure.row, qPrintable(failure.patientId),
            qPrintable(QString(failure.message).replace(base, QLatin1String("BASE/")))); // runs differ in port
    // Flushing before returning makes sure every line reaches the parent's pipe.
    std::fflush(stdout);
    return 0;
}

struct Outcome {
    QStringList matches;
    QStringList failures;
};

// Lines other than "match " and "failed " are ignored; the prefixes are cut off, six and seven
// characters, leaving "ID" and "ROW ID REASON".
Outcome outcomeOf(const QByteArray &output)
{
    Outcome outcome;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("match "))
            outcome.matches << QString::fromUtf8(line.mid(6));
        else if (line.startsWith("failed "))
            outcome.failures << QString::fromUtf8(line.mid(7));
    }
    return outcome;
}

QProcess *startChild(const QString &base, const QString &report, int settle)
{
    // The caller owns the process; both callers wrap it in a unique_ptr.
    auto *child = new QProcess;
    // Separate channels keep the child's stderr (errors, questions asked) out of the stdout lines
    // parsed as its outcome.
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->setReadChannel(QProcess::StandardOutput);
    // Starts this same executable with "--child" and three arguments, which makes argc 5 in the
    // child.
    child->start(QCoreApplication::applicationFilePath(), {"--child", base, report, QString::number(settle)});
    if (!child->waitForStarted())
        qFatal("the program did not start");
    return child;
}

// Runs the program to the end of its scan; its outcome, or nothing when it failed.
std::optional<Outcome> runToTheEnd(const QString &base, const QString &report, int settle)
{
    std::unique_ptr<QProcess> child(startChild(base, report, settle));
    // Up to thirty minutes for the scan; a timeout or a non-zero exit both count as failure.
    if (!child->waitForFinished(30 * 60 * 1000) || child->exitCode() != 0) {
        std::fprintf(stderr, "%s", child->readAllStandardError().constData());
        return std::nullopt;
    }
    return outcomeOf(child->readAllStandardOutput());
}

QHash<QString, int> requestsPerPatient(const QString &logPath)
{
    QHash<QString, int> counts;
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.isEmpty())
                ++counts[QString::fromUtf8(line)];
    return counts;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as "(missing)", so the comparison still has bytes to compare.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

int main(int argc, char *argv[])
{
    // Child mode is chosen before any application object exists, because runChild creates its own
    // QApplication.
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 300;
    const int settle = argc > 2 ? std::atoi(argv[2]) : 150;
    const int kills = argc > 3 ? std::atoi(argv[3]) : 5;

    practice::Options data;
    // Fewer patients than rows, so some patients fill more than one row: the default 300 rows give
    // 200 patients; integer division makes 100 rows give 66.
    data.patients = rows * 2 / 3;
    data.rows = rows;
    const std::string csv = practice::PracticeData(data).reportCsv();
    QTemporaryDir folder;
    const QString whole = folder.filePath("whole"), killed = folder.filePath("killed");
    // The same report goes into two folders, so each scan writes its page files and journal beside
    // its own copy and the pages can be compared byte for byte.
    for (const QString &dir : {whole, killed}) {
        QDir().mkpath(dir);
        QFile report(QDir(dir).filePath("report.csv"));
        if (!report.open(QIODevice::WriteOnly))
            qFatal("cannot write the report");
        report.write(csv.data(), static_cast<qint64>(csv.size()));
    }
    const QStringList serverArguments{"--fill-delay",  "30",
                                      "--slow-ms",     "10000",
                                      "--patients",    QString::number(data.patients),
                                      "--fault-every", QString::number(kFaultEvery)};

    QElapsedTimer clock;
    clock.start();
    std::optional<Outcome> reference;
    {
        // Each scan gets a server of its own inside its block, logging requests to its own file.
        const StandIn server(serverArguments + QStringList{"--request-log", folder.filePath("whole.log")});
        reference = runToTheEnd(server.base(), QDir(whole).filePath("report.csv"), settle);
    }
    if (!reference)
        qFatal("the uninterrupted scan did not complete");
    // The uninterrupted duration sets the range over which the kills are spread.
    const qint64 wholeMs = clock.elapsed();
    std::printf("uninterrupted scan: %lld matches, %lld failed rows, %.0f s\n",
                static_cast<long long>(reference->matches.size()),
                static_cast<long long>(reference->failures.size()), clock.elapsed() / 1000.0);

    clock.restart();
    std::optional<Outcome> resumed;
    int killsLanded = 0;
    {
        const StandIn server(serverArguments + QStringList{"--request-log", folder.filePath("killed.log")});
        const QString report = QDir(killed).filePath("report.csv");
        for (int k = 1; k <= kills; ++k) {
            std::unique_ptr<QProcess> child(startChild(server.base(), report, settle));
            // Spread over the scan: a start takes about 2.5 s, the kills share what the whole scan took.
            const int wait =
                2500 +
                static_cast<int>(QRandomGenerator::global()->bounded(std::max<qint64>(1000, wholeMs / kills)));
            // A child that finishes before its kill ends the loop; the run to the end below still
            // happens.
            if (child->waitForFinished(wait)) {
                std::printf("run %d ended by itself before its kill at %d ms\n", k, wait);
                break;
            }
            ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
            child->waitForFinished();
            ++killsLanded;
            // The journal file beside the report shows how much the killed run had recorded.
            std::printf("run %d killed after %d ms; journal %lld bytes\n", k, wait,
                        static_cast<long long>(QFileInfo(report + ".scan-journal").size()));
        }
        // A final run with no kill; its dialogs answer the question about the earlier scan with
        // the first choice.
        resumed = runToTheEnd(server.base(), report, settle);
    }
    if (!resumed)
        qFatal("the resumed scan did not complete");
    std::printf("killed %d times, then resumed to the end: %lld matches, %lld failed rows, %.0f s in all\n",
                killsLanded, static_cast<long long>(resumed->matches.size()),
                static_cast<long long>(resumed->failures.size()), clock.elapsed() / 1000.0);

    // Sorted copies compare the matches regardless of order, but with their counts; duplicates are
    // checked separately.
    QStringList sortedReference = reference->matches, sortedResumed = resumed->matches;
    sortedReference.sort();
    sortedResumed.sort();
    const bool sameMatches = sortedReference == sortedResumed;
    // A set drops duplicates, so its size equals the list's only when no patient is listed twice.
    const bool listedOnce =
        QSet<QString>(resumed->matches.begin(), resumed->matches.end()).size() == resumed->matches.size();
    int pagesDiffering = 0;
    // Each bool adds 0 or 1, counting the reference matches whose page files differ between the
    // two folders.
    for (const QString &id : reference->matches)
        pagesDiffering +=
            fileBytes(QDir(whole).filePath(id + ".html")) != fileBytes(QDir(killed).filePath(id + ".html"));
    QStringList failedReference = reference->failures, failedResumed = resumed->failures;
    failedReference.sort();
    failedResumed.sort();
    const bool sameFailures = failedReference == failedResumed;
    const QHash<QString, int> visitsWhole = requestsPerPatient(folder.filePath("whole.log"));
    const QHash<QString, int> visitsKilled = requestsPerPatient(folder.filePath("killed.log"));
    int visitedMoreThanTwice = 0, visitedTwice = 0;
    // Only patients in the uninterrupted log are checked: one asked for once there and three times
    // here adds to both counts, twice here only to the first.
    for (auto it = visitsWhole.cbegin(); it != visitsWhole.cend(); ++it) {
        const int times = visitsKilled.value(it.key());
        visitedTwice += times > it.value();
        visitedMoreThanTwice += times > 2 * it.value();
    }

    std::printf("matches: %s; listed twice: %s; page files differing: %d\n", sameMatches ? "identical" : "DIFFER",
                listedOnce ? "none" : "SOME", pagesDiffering);
    std::printf("failed rows: %s\n", sameFailures ? "identical" : "DIFFER");
    // Failures are listed in both directions, so a difference shows which scan had each row.
    for (const QString &failure : failedReference)
        if (!failedResumed.contains(failure))
            std::printf("  only without kills: %s\n", qPrintable(failure));
    for (const QString &failure : failedResumed)
        if (!failedReference.contains(failure))
            std::printf("  only with kills: %s\n", qPrintable(failure));
    std::printf("patients asked for again after a kill: %d; more than twice: %d\n", visitedTwice,
                visitedMoreThanTwice);
    // Exit 0 only when all five checks hold.
    return sameMatches && listedOnce && pagesDiffering == 0 && sameFailures && visitedMoreThanTwice == 0 ? 0 : 1;
}
