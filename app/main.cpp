#include "Application.h"
#include "BrowserProfiles.h"
#include "DialogProvider.h"
#include "Tarvel_Doveruve_Main.h"

#include "PlacementFile.h"
#include "TarvelAddress.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QSessionManager>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

// A session that ends (log-out, shutdown, "kill") closes the window properly, so its placement is kept.
void closeOnTerminate(TForm1 &window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        window.closeForSessionEnd();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace
#endif

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    setUpApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate(
        "main", "Finds the patients of a dispensing report whose history in Tarvel mentions a term."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption addressOption(
        QStringLiteral("tarvel-address"),
        QApplication::translate("main",
                                "The practice's Tarvel address, for example "
                                "https://region7.tarvel.example/ (otherwise: [Tarvel] Address= in %1 beside "
                                "the program, otherwise the address the program was built with).")
            .arg(QLatin1String(PlacementFile::kFileName)),
        QStringLiteral("URL"));
    parser.addOption(addressOption);
    parser.process(application);

    // The address: the command line's, then the settings file's beside the program, then the build's own (none
    // in the package for every practice: the window asks at first start).
    const TarvelAddress::Resolved address = TarvelAddress::resolve(
        parser.isSet(addressOption) ? std::optional<QString>(parser.value(addressOption)) : std::nullopt,
        QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(PlacementFile::kFileName)),
        configuredBaseAddress());
    if (!address.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(address.error));
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), address.error);
        return 2;
    }

    // The profiles are declared first so they outlive the window's pages.
    BrowserProfiles profiles;
    WindowOptions options(address.address);
    options.addressFromCommandLine = parser.isSet(addressOption);
    TForm1 Form1(options, profiles, std::make_shared<QtDialogProvider>());
#ifdef Q_OS_UNIX
    closeOnTerminate(Form1);
#endif
    // Log-off and shut-down arrive this way too (on Windows as well): stop the scan at once, without asking.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &Form1,
                     [&Form1](QSessionManager &) { Form1.sessionEnding(); });
    Form1.show();
    return application.exec();
}
