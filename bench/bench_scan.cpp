// The scan's own cost per row beyond the settle delay: a real scan of distinct patients through the real
// window and scan view against the stand-in web application.
// usage: bench_scan [ROWS [SETTLE_MS]]   (defaults 50 and 2000)
#include "Application.h"
#include "BrowserProfiles.h"
#include "DialogProvider.h"
#include "ScanDriver.h"
#include "Tarvel_Doveruve_Main.h"
#include "practice_data.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class ReportDialog final : public DialogProvider {
public:
    explicit ReportDialog(QString report) : m_report(std::move(report)) {}
    QString openFile(QWidget *, const FileDialogSettings &) override { return m_report; }
    QString saveFile(QWidget *, const FileDialogSettings &) override { return {}; }
    bool print(QWidget *, QPrinter *) override { return false; }
    void showError(QWidget *, const QString &message) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
    }

private:
    QString m_report;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    setUpApplication();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 50;
    const int settle = argc > 2 ? std::atoi(argv[2]) : 2000;

    QProcess server;
    server.start(QStringLiteral(PRACTICE_SERVER_PATH),
                 {"--port", "0", "--auto-sign-in", "--stop-on-stdin-eof", "--fill-delay", "50", "--patients",
                  QString::number(rows)});
    if (!server.waitForStarted() || !server.waitForReadyRead(10000))
        qFatal("the stand-in web application did not start");
    const QString base = QString::fromUtf8(server.readLine()).section(u' ', 2).trimmed();

    practice::Options options;
    options.patients = rows;
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    const practice::PracticeData data(options);
    for (const practice::Patient &p : data.patients())
        csv += QStringLiteral("1,A,B,%1,C\r\n").arg(QString::fromStdString(p.id));
    QTemporaryDir folder;
    QFile report(folder.filePath("report.csv"));
    if (!report.open(QIODevice::WriteOnly))
        qFatal("cannot write the report");
    report.write(csv.toUtf8());
    report.close();

    BrowserProfiles profiles;
    TForm1 window(WindowOptions{base, settle}, profiles, std::make_shared<ReportDialog>(report.fileName()));
    window.show();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit); // let the views start and sign in
    loop.exec();

    int captures = 0;
    QObject::connect(&window.scan(), &ScanDriver::runCapture, [&] { ++captures; });
    QObject::connect(&window.scan(), &ScanDriver::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    window.guarded([&] { window.ActionLoadReportExecute(); });
    loop.exec();
    const double total = static_cast<double>(clock.elapsed());
    // Each capture beyond one per row was a second ask, with a settle delay of its own.
    const double waits = static_cast<double>(captures) * settle;
    std::printf("rows %d\nsettle_ms %d\ncaptures %d\nfailed %zu\ntotal_ms %.0f\nper_row_overhead_ms %.2f\n", rows,
                settle, captures, window.scan().failures().size(), total, (total - waits) / rows);
    server.closeWriteChannel();
    if (!server.waitForFinished(3000)) // a page held back on purpose may keep it busy
        server.kill();
    server.waitForFinished(3000);
    return 0;
}
