// A long scan under faults: 2,000 report rows against the stand-in web application with a short settle
// delay and every tenth patient faulty in turn (missing element, 404, 500, an answer after 10 s, a dropped
// connection, a redirect to another patient, an image that takes 6 s). Checks that the scan completes,
// that every patient whose page cannot give its history is a reported failure and no other row is (the
// page with the slow image still gives it), that every match has its node group and page file, and that
// memory settles.
// usage: soak_scan [ROWS [SETTLE_MS]]   (defaults 2000 and 150); exit code 0 when every check holds.
#include "Application.h"
#include "BenchSupport.h"
#include "BrowserProfiles.h"
#include "ControlLookup.h"
#include "DialogProvider.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"
#include "practice_data.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kFaultEvery = 10;

} // namespace

int main(int argc, char *argv[])
{
    runHeadless();
    QApplication application(argc, argv);
    setUpApplication();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int settle = argc > 2 ? std::atoi(argv[2]) : 150;

    practice::Options options;
    options.patients = rows * 2 / 3;
    options.rows = rows;
    const practice::PracticeData data(options);
    QTemporaryDir folder;
    QFile report(folder.filePath("soak.csv"));
    if (!report.open(QIODevice::WriteOnly))
        qFatal("cannot write the report");
    const std::string csv = data.reportCsv();
    report.write(csv.data(), static_cast<qint64>(csv.size()));
    report.close();

    const StandIn server({"--fill-delay", "30", "--slow-ms", "10000", "--patients",
                          QString::number(options.patients), "--fault-every", QString::number(kFaultEvery)});
    const QString base = server.base();

    BrowserProfiles profiles;
    auto dialogs = std::make_shared<FileDialogs>(report.fileName());
    WindowOptions windowOptions(base, settle);
    windowOptions.placementFolder = folder.filePath("placement");
    TForm1 window(windowOptions, profiles, dialogs);
    window.show();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();

    double memoryAt200 = -1;
    int rowsSeen = 0;
    QObject::connect(&window.scan(), &ScanPass::rowStarted, [&](int row) {
        rowsSeen = row;
        if (row == 200 && memoryAt200 < 0)
            memoryAt200 = statusMB();
        if (row % 250 == 0)
            std::fprintf(stderr, "row %d, %.0f MB\n", row, statusMB());
    });
    bool completed = false;
    QObject::connect(&window.scan(), &ScanPass::finished, [&](bool done, int) {
        completed = done;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    window.guarded([&] { window.ActionLoadReportExecute(); });
    loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    // Let the engine finish what the last pages left, then measure.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const double memoryAtEnd = statusMB();

    // What the checks expect, from the same data the server serves.
    const ReportTable &table = *window.scan().table();
    QSet<QString> faulty, matching, seen;
    for (int r = 1; r < table.rowCount(); ++r) {
        const QString id = table.cell(ReportTable::kPatientId, r);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (practice::failsRow(practice::cyclicFault(id.toInt() - 6500, kFaultEvery)))
            faulty.insert(id);
        else if (QString::fromStdString(data.find(id.toStdString())->historyHtml)
                     .contains(QStringLiteral("cohat"), Qt::CaseInsensitive))
            matching.insert(id);
    }
    QSet<QString> failed;
    for (const FailedRow &failure : window.scan().failures())
        failed.insert(failure.patientId);
    QSet<QString> listed;
    int groupsWithoutTwoChildren = 0, missingPages = 0;
    const ResultList &results = window.results().list();
    for (int patient : results.children(-1)) {
        const QString id = results.node(patient).text;
        listed.insert(id);
        groupsWithoutTwoChildren += results.children(patient).size() != 2;
        missingPages += !QFile::exists(folder.filePath(id + ".html"));
    }
    const bool failuresRight = failed == faulty && window.scan().failures().size() == std::size_t(faulty.size());
    const bool matchesRight = listed == matching && groupsWithoutTwoChildren == 0 && missingPages == 0;
    const double growth = memoryAt200 > 0 ? (memoryAtEnd - memoryAt200) / memoryAt200 * 100 : 0;
    const bool memoryRight = growth <= 10.0;

    std::printf("rows %d (%lld patients), settle %d ms, %.0f s\n", table.dataRowCount(),
                static_cast<long long>(seen.size()), settle, seconds);
    std::printf("completed %s\n", completed ? "yes" : "NO");
    std::printf("failed rows %zu, faulty patients %lld: %s\n", window.scan().failures().size(),
                static_cast<long long>(faulty.size()), failuresRight ? "match" : "DIFFER");
    std::printf("matches %lld, expected %lld, groups without two children %d, missing page files %d: %s\n",
                static_cast<long long>(listed.size()), static_cast<long long>(matching.size()),
                groupsWithoutTwoChildren, missingPages, matchesRight ? "ok" : "WRONG");
    std::printf("memory after 200 rows %.0f MB, after the scan %.0f MB, growth %.1f%%: %s\n", memoryAt200,
                memoryAtEnd, growth, memoryRight ? "ok" : "TOO MUCH");
    std::printf("error boxes %d\n", dialogs->errors);
    return completed && failuresRight && matchesRight && memoryRight && dialogs->errors == 0 ? 0 : 1;
}
