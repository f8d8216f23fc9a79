// The scan's own cost per row beyond the settle delay, one page at a time: a real scan of distinct patients
// through the real window and scan view against the stand-in web application.
// usage: bench_scan [ROWS [SETTLE_MS]]   (defaults 50 and 2000)
#include "Application.h"
#include "BenchSupport.h"
#include "BrowserProfiles.h"
#include "ControlLookup.h"
#include "DialogProvider.h"
#include "PatientReport.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    runHeadless();
    QApplication application(argc, argv);
    setUpApplication();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 50;
    const int settle = argc > 2 ? std::atoi(argv[2]) : 2000;

    const StandIn server({"--fill-delay", "50", "--patients", QString::number(rows)});
    const QString base = server.base();

    QTemporaryDir folder;
    const QString report = writePatientReport(folder.filePath("report.csv"), rows);

    BrowserProfiles profiles;
    WindowOptions options{base, settle};
    options.placementFolder = folder.filePath("placement");
    TForm1 window(options, profiles, std::make_shared<FileDialogs>(report));
    ctl<QCheckBox>(window, "CheckBox_Several_At_Once")->setChecked(false);
    window.show();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit); // let the views start and sign in
    loop.exec();

    int captures = 0;
    QObject::connect(&window.scan(), &ScanPass::captureRequested, [&] { ++captures; });
    QObject::connect(&window.scan(), &ScanPass::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    window.guarded([&] { window.ActionLoadReportExecute(); });
    loop.exec();
    const double total = static_cast<double>(clock.elapsed());
    // Each capture beyond one per row was a second ask, with a settle delay of its own.
    const double waits = static_cast<double>(captures) * settle;
    std::printf("rows %d\nsettle_ms %d\ncaptures %d\nfailed %zu\ntotal_ms %.0f\nper_row_overhead_ms %.2f\n", rows,
                settle, captures, window.scan().failures().size(), total, (total - waits) / rows);
    return 0;
}
