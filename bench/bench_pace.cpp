// The two paces side by side: the same report of distinct patients scanned one page at a time and several pages
// at once, through the real window and scan views against the stand-in web application. Prints the seconds per
// patient of each and their ratio, the memory of the program with all its processes (PSS, at its peak during
// each scan), and checks that both found the same: the same matches in the same order, byte-identical page
// files, the same failed rows and empty histories.
// usage: bench_pace [PATIENTS [SETTLE_MS [--stepped-fill | --empty-tenth]]]   (defaults 50 and 2000); exit code 1
// when the two scans differ. TARVEL_BENCH_SERVER_ARGS adds arguments for the stand-in ("--rate-limit 1": a Tarvel
// that allows one page a second; "--page-ms 1600": one slow for good); the pages it refused are counted per scan.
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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

struct Scan {
    double seconds = 0;
    int refusals = 0; // pages the stand-in refused as too busy
    double peakPssMB = 0;
    int mostAtOnce = 0;
    QStringList matches;
    QStringList failures;
    QStringList empty;
    QHash<QString, QByteArray> pages;
};

// The parent of a process, from /proc.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and brackets; the last ")" ends it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

// The proportional set size of this process and every process it started (the browser engine's), in MB.
double treePssMB()
{
    const qint64 self = QCoreApplication::applicationPid();
    double kB = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        qint64 ancestor = pid;
        for (int depth = 0; depth < 6 && ancestor > 1 && ancestor != self; ++depth)
            ancestor = parentOf(ancestor);
        if (ancestor != self)
            continue;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                kB += line.mid(4).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kB / 1024.0;
}

// The pages the stand-in refused since it was asked last.
int refusalsSince(const QString &base)
{
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(QUrl(base + QStringLiteral("patients/refusals?reset=1"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->readAll().trimmed().toInt();
}

Scan scanOnce(TForm1 &window, FileDialogs &dialogs, const QString &report, bool several, const QString &base)
{
    refusalsSince(base);
    dialogs.path = report;
    ctl<QCheckBox>(window, "CheckBox_Several_At_Once")->setChecked(several);
    Scan scan;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(&window.scan(), &ScanPass::finished, &loop, &QEventLoop::quit);
    const QMetaObject::Connection pace =
        QObject::connect(&window.scan(), &ScanPass::progressChanged, [&](const ScanProgress &p) {
            scan.mostAtOnce = std::max(scan.mostAtOnce, p.pagesAtOnce);
        });
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { scan.peakPssMB = std::max(scan.peakPssMB, treePssMB()); });
    sample.start(500);
    QElapsedTimer clock;
    clock.start();
    window.guarded([&] { window.ActionLoadReportExecute(); });
    loop.exec();
    scan.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    scan.refusals = refusalsSince(base);
    sample.stop();
    QObject::disconnect(done);
    QObject::disconnect(pace);
    scan.matches = window.results().list().patientIds();
    const QDir folder = QFileInfo(report).absoluteDir();
    for (const QString &id : scan.matches) {
        QFile page(folder.filePath(id + ".html"));
        scan.pages[id] = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray("(missing)");
    }
    for (const FailedRow &failure : window.scan().failures())
        scan.failures << QStringLiteral("%1 %2 %3").arg(failure.row).arg(failure.patientId, failure.message);
    for (const FailedRow &row : window.scan().emptyHistories())
        scan.empty << QString::number(row.row);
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
    const QString fill = argc > 3 ? QString::fromLatin1(argv[3]) : QString();

    QStringList arguments{"--patients", QString::number(patients)};
    if (fill == QLatin1String("--stepped-fill"))
        arguments << "--stepped-fill";
    if (fill == QLatin1String("--empty-tenth")) {
        // Every tenth patient has no notes yet.
        practice::Options options;
        options.patients = patients;
        QStringList empty;
        const practice::PracticeData data(options);
        for (std::size_t i = 9; i < data.patients().size(); i += 10)
            empty << QString::fromStdString(data.patients()[i].id);
        arguments << "--fault"
                  << "empty:" + empty.join(u',');
    }
    for (const QString &extra : qEnvironmentVariable("TARVEL_BENCH_SERVER_ARGS").split(u' ', Qt::SkipEmptyParts))
        arguments << extra;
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

    const Scan one = scanOnce(window, *dialogs, writeReport("one"), false, server.base());
    const Scan several = scanOnce(window, *dialogs, writeReport("several"), true, server.base());
    const bool same = one.matches == several.matches && one.pages == several.pages &&
                      one.failures == several.failures && one.empty == several.empty;
    std::printf("patients %d\nsettle_ms %d\nfill %s\n", patients, settle,
                fill.isEmpty() ? "default" : qPrintable(fill.mid(2)));
    std::printf("one_s_per_patient %.3f\nseveral_s_per_patient %.3f\nratio %.2f\nmost_at_once %d\n",
                one.seconds / patients, several.seconds / patients, several.seconds / one.seconds,
                several.mostAtOnce);
    std::printf("one_refusals %d\nseveral_refusals %d\n", one.refusals, several.refusals);
    std::printf("one_peak_pss_MB %.0f\nseveral_peak_pss_MB %.0f\npss_ratio %.2f\n", one.peakPssMB,
                several.peakPssMB, several.peakPssMB / std::max(1.0, one.peakPssMB));
    std::printf("matches %lld\nfailed %lld\nempty %lld\nidentical %s\n",
                static_cast<long long>(one.matches.size()), static_cast<long long>(one.failures.size()),
                static_cast<long long>(one.empty.size()), same ? "yes" : "NO");
    if (!same) {
        for (const QString &id : one.matches)
            if (one.pages.value(id) != several.pages.value(id))
                std::fprintf(stderr, "page of %s differs\n", qPrintable(id));
        std::fprintf(stderr, "one: %s\nseveral: %s\n", qPrintable(one.matches.join(u' ')),
                     qPrintable(several.matches.join(u' ')));
        std::fprintf(stderr, "one failed: %s\nseveral failed: %s\n", qPrintable(one.failures.join(u'|')),
                     qPrintable(several.failures.join(u'|')));
    }
    return same && dialogs->errors == 0 ? 0 : 1;
}
