// Takes a picture of each page of the real window, for the README and the help documents.
// usage: screenshots OUTPUT_FOLDER [BASE_ADDRESS]
#include "Application.h"
#include "BrowserProfiles.h"
#include "DialogProvider.h"
#include "Tarvel_Doveruve_Main.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    setUpApplication();
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER [BASE_ADDRESS]\n");
        return 2;
    }
    const QDir out(arguments.at(1));
    QDir().mkpath(out.path());
    BrowserProfiles profiles;
    TForm1 window(WindowOptions{arguments.size() > 2 ? arguments.at(2) : configuredBaseAddress()}, profiles,
                  std::make_shared<QtDialogProvider>());
    window.show();
    wait(4000);
    const char *names[] = {"tarvel", "spreadsheet", "results"};
    for (int page = 0; page < 3; ++page) {
        window.JvPageControl1->setCurrentIndex(page);
        wait(1500);
        const QString path = out.filePath(QStringLiteral("page-%1.png").arg(QLatin1String(names[page])));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
