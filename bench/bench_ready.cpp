// The two ways of capturing side by side: the same report of distinct patients scanned once with the fixed
// settle delay and once with "Capture as soon as each page is ready", through the real window and scan view
// against the stand-in web application. Prints the seconds per patient of each and their ratio, and checks
// that both found the same: the same matches, byte-identical page files, the same failed rows.
// usage: bench_ready [PATIENTS [SETTLE_MS [--stepped-fill]]]   (defaults 50 and 2000); exit code 1 when the
// two scans differ.
#include "Application.h"
#include "BenchSupport.h"
#include "BrowserProfiles.h"
#include "ControlLookup.h"
#include "PatientReport.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

struct Scan {
    double seconds = 0;
    QStringList matches;
    QStringList failures;
    QHash<QString, QByteArray> pages;
};

Scan scanOnce(TForm1 &window, FileDialogs &dialogs, const QString &report, bool ready)
{
    dialogs.path = report;
    ctl<QCheckBox>(window, "CheckBox_Capture_When_Ready")->setChecked(ready);
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(&window.scan(), &ScanPass::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    window.guarded([&] { window.ActionLoadReportExecute(); });
    loop.exec();
    QObject::disconnect(done);
    Scan scan;
    scan.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    scan.matches = window.results().list().patientIds();
    const QDir folder = QFileInfo(report).absoluteDir();
    for (const QString &id : scan.matches) {
        QFile page(folder.filePath(id + ".html"));
        scan.pages[id] = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray("(missing)");
    }
    for (const FailedRow &failure : window.scan().failures())
        scan.failures << QStringLiteral("%1 %2 %3").arg(failure.row).arg(failure.patientId, failure.message);
    return scan;
}

} // namespace

int main(int argc, char *argv[])
{
    runHeadless();
    QApplication application(argc, argv);
    setUpApplication();
    const int patients = argc > 1 ? std::atoi(argv[1]) : 50;
    const int settle = argc > 2 ? std::atoi(argv[2]) : 2000;
    const bool stepped = argc > 3 && qstrcmp(argv[3], "--stepped-fill") == 0;

    QStringList arguments{"--patients", QString::number(patients)};
    if (stepped)
        arguments << "--stepped-fill";
    const StandIn server(arguments);

    QTemporaryDir folder;
    const auto writeReport = [&](const QString &name) {
        QDir().mkpath(folder.filePath(name));
        return writePatientReport(folder.filePath(name + "/report.csv"), patients);
    };

    BrowserProfiles profiles;
    auto dialogs = std::make_shared<FileDialogs>(QString());
    WindowOptions windowOptions(server.base(), settle);
    windowOptions.placementFolder = folder.filePath("placement");
    TForm1 window(windowOptions, profiles, dialogs);
    window.show();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit); // let the views start and sign in
    loop.exec();

    const Scan fixed = scanOnce(window, *dialogs, writeReport("fixed"), false);
    const Scan ready = scanOnce(window, *dialogs, writeReport("ready"), true);
    const bool same =
        fixed.matches == ready.matches && fixed.pages == ready.pages && fixed.failures == ready.failures;
    std::printf("patients %d\nsettle_ms %d\nfill %s\n", patients, settle, stepped ? "stepped" : "default");
    std::printf("fixed_s_per_patient %.3f\nready_s_per_patient %.3f\nratio %.2f\n", fixed.seconds / patients,
                ready.seconds / patients, ready.seconds / fixed.seconds);
    std::printf("matches %lld\nfailed %lld\nidentical %s\n", static_cast<long long>(fixed.matches.size()),
                static_cast<long long>(fixed.failures.size()), same ? "yes" : "NO");
    if (!same) {
        for (const QString &id : fixed.matches)
            if (fixed.pages.value(id) != ready.pages.value(id))
                std::fprintf(stderr, "page of %s differs\n", qPrintable(id));
        std::fprintf(stderr, "fixed: %s\nready: %s\n", qPrintable(fixed.matches.join(u' ')),
                     qPrintable(ready.matches.join(u' ')));
        std::fprintf(stderr, "fixed failed: %s\nready failed: %s\n", qPrintable(fixed.failures.join(u'|')),
                     qPrintable(ready.failures.join(u'|')));
    }
    return same && dialogs->errors == 0 ? 0 : 1;
}
