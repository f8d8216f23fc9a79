#include "Application.h"
#include "BrowserProfiles.h"
#include "DialogProvider.h"
#include "Tarvel_Doveruve_Main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    setUpApplication();

    // The profiles are declared first so they outlive the window's pages.
    BrowserProfiles profiles;
    TForm1 Form1(WindowOptions{configuredBaseAddress()}, profiles, std::make_shared<QtDialogProvider>());
    Form1.show();
    return application.exec();
}
