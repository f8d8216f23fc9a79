// Takes a picture of each page of the real window, for the README and the help documents.
// usage: screenshots OUTPUT_FOLDER [BASE_ADDRESS [REPORT_FILE]]
// With a report file, it is loaded as if chosen in the dialog, and the pages are taken again mid-scan. The
// pictures for the help texts are 230 pixels wide as drawn (inside a list in a 300-pixel panel); on a screen of
// twice the pixels (QT_SCALE_FACTOR=2) they are written as the "@2x" copies the help panels draw on such screens.
#include "Application.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "ControlLookup.h"
#include "DialogProvider.h"
#include "Tarvel_Doveruve_Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>

namespace {

// Answers the report dialog with the given file; everything else as the real dialogs do.
class ScriptedDialogs final : public DialogProvider {
public:
    explicit ScriptedDialogs(QString report) : m_report(std::move(report)) {}
    QString openFile(QWidget *, const FileDialogSettings &) override { return m_report; }
    QString saveFile(QWidget *parent, const FileDialogSettings &settings) override
    {
        return m_real.saveFile(parent, settings);
    }
    bool print(QWidget *parent, QPrinter *printer) override { return m_real.print(parent, printer); }
    void showError(QWidget *parent, const QString &message) override { m_real.showError(parent, message); }
    // The real question box; onShown sees it on the screen (and may answer it).
    int ask(QWidget *parent, const QString &question, const QStringList &answers) override
    {
        if (onShown)
            QTimer::singleShot(800, [this] {
                if (QWidget *box = QApplication::activeModalWidget())
                    onShown(*box);
            });
        return m_real.ask(parent, question, answers);
    }
    std::function<void(QWidget &box)> onShown;

private:
    QString m_report;
    QtDialogProvider m_real;
};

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
    // The scan runs on a copy in a folder of its own: a journal left by an earlier run would be offered again.
    QString report;
    if (arguments.size() > 3) {
        QDir scanFolder(out.filePath(QStringLiteral("scan")));
        scanFolder.removeRecursively();
        QDir().mkpath(scanFolder.path());
        report = scanFolder.filePath(QStringLiteral("report.csv"));
        if (!QFile::copy(arguments.at(3), report)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(arguments.at(3)));
            return 2;
        }
    }
    auto dialogs = std::make_shared<ScriptedDialogs>(report);
    // A first start every time: the window opens as it does on a practice's screen the first time.
    WindowOptions options(arguments.size() > 2 ? arguments.at(2) : configuredBaseAddress());
    QDir settings(out.filePath(QStringLiteral("settings")));
    settings.removeRecursively();
    options.placementFolder = settings.path();
    options.placementFallbackFolder = settings.path();
    options.settingsFolder = settings.path();
    TForm1 window(options, profiles, dialogs);
    window.show();
    wait(4000);
    const auto shoot = [&](int page, const QString &name) {
        ctl<QTabWidget>(window, "JvPageControl1")->setCurrentIndex(page);
        wait(1500);
        const QString path = out.filePath(QStringLiteral("%1.png").arg(name));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    if (!shoot(0, QStringLiteral("page-tarvel")) || !shoot(1, QStringLiteral("page-spreadsheet")) ||
        !shoot(2, QStringLiteral("page-results")))
        return 1;
    if (report.isEmpty())
        return 0;
    // Pictures for the help texts: narrow enough for the help panels.
    const qreal ratio = window.devicePixelRatioF() >= 2 ? 2 : 1;
    const auto picture = [&](const QPixmap &pixmap, QString name) {
        if (ratio == 2)
            name.replace(QLatin1String(".png"), QLatin1String("@2x.png"));
        const QString path = out.filePath(name);
        QPixmap scaled = pixmap.scaledToWidth(qRound(230 * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(1);
        if (!scaled.save(path))
            return false;
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    ctl<QTabWidget>(window, "JvPageControl1")->setCurrentIndex(0);
    ctl<BrowserView>(window, "EdgeBrowser1")
        ->ExecuteScript(QStringLiteral("Array.from(document.links).find(a => a.textContent.startsWith('Dispensed "
                                       "products by day')).click()"));
    wait(2500);
    if (!picture(ctl<QFrame>(window, "Panel3")->grab(QRect(0, 0, 560, ctl<QFrame>(window, "Panel3")->height())),
                 QStringLiteral("help-download.png")))
        return 1;
    ctl<QTabWidget>(window, "JvPageControl1")->setCurrentIndex(1);
    window.guarded([&] { window.ActionLoadReportExecute(); });
    wait(7000);
    if (!shoot(1, QStringLiteral("scan-spreadsheet")))
        return 1;
    QFrame *top = ctl<QFrame>(window, "Panel1");
    // Up to the scan's buttons: the help text shows the line of progress, not the options beside it.
    QWidget *retry = ctl<QPushButton>(window, "Button_Retry");
    const int right = retry->mapTo(top, QPoint(retry->width(), 0)).x() + 6;
    if (!picture(top->grab(QRect(0, 0, right, top->height())), QStringLiteral("help-scan.png")))
        return 1;
    wait(12000);
    if (!shoot(1, QStringLiteral("scan-spreadsheet-later")))
        return 1;
    ctl<QTabWidget>(window, "JvPageControl1")->setCurrentIndex(2);
    if (window.results().rowCount() > 0) {
        ctl<QTreeView>(window, "JvCheckTreeView1")->setCurrentIndex(window.results().index(0, 0));
        window.guarded([&] { window.JvCheckTreeView1Click(); });
    }
    if (!shoot(2, QStringLiteral("scan-results")))
        return 1;
    QWidget *page = ctl<QWidget>(window, "TabSheet3_Results");
    // The list and the start of the page beside it, whatever the size of the screen.
    if (!picture(page->grab(QRect(0, 0, qMin(page->width() - 300, 600), qMin(page->height(), 300))),
                 QStringLiteral("help-results.png")))
        return 1;
    // The scan stopped half way, and the report opened again: the question about the earlier scan, answered
    // "Resume".
    window.Button_StopClick();
    bool asked = false;
    dialogs->onShown = [&](QWidget &box) {
        asked = picture(box.grab(), QStringLiteral("help-resume.png"));
        for (QAbstractButton *button : box.findChildren<QAbstractButton *>())
            if (button->text() == QLatin1String("Resume"))
                button->click();
    };
    ctl<QTabWidget>(window, "JvPageControl1")->setCurrentIndex(1);
    window.guarded([&] { window.ActionLoadReportExecute(); });
    wait(1500);
    return asked && shoot(1, QStringLiteral("scan-resumed")) ? 0 : 1;
}
